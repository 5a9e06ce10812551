// Browser tests of what the web security page adds to its trees: the users' searches match full
// names, disabled users are greyed and named "(disabled)" for screen readers, each tree says how
// many items it holds, and permissions nobody is granted are marked; at the desktop width and on a
// phone. Debian's chromium, driven by playwright-core, against orvo-web on a demo database to which
// sqlite3 adds two users (one disabled) and a permission nobody holds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';
import { which } from './orvo-web.mjs';

function addRows(database) {
  execFileSync(which('sqlite3'), [database], {
    input: `.timeout 10000
INSERT INTO Users (UserName, FullName, Password, AccessCount, Enabled) VALUES ('zeta', 'Zacharias Quill', 'x', 0, 1);
INSERT INTO Users (UserName, FullName, Password, AccessCount, Enabled) VALUES ('omega', 'Olga Quist', 'x', 0, 0);
INSERT INTO Permissions (Permission) VALUES ('Unused.Right');
`,
  });
}

const demo = useDemo('orvo-e2e-find-', { prepare: addRows });

const Viewports = [['desktop', { width: 1280, height: 800 }], ['390 px', { width: 390, height: 844 }]];

async function openSecurity(viewport) {
  const context = await demo.browser.newContext({ viewport });
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  await page.goto(demo.server.url);
  await login(page, 'alice', 'alice-pw');
  await submit(page, page.locator('#btSecurity'));
  assert.equal(await page.title(), 'Security Settings');
  return page;
}

// The rows a tree shows: each item's text (screen readers' text included), its colour, and whether
// its marks for screen readers take no room on the screen.
const rowsOf = (page, tree) =>
  page.$$eval(`#${tree} [role="treeitem"]`, (rows) =>
    rows.map((row) => ({
      text: [...row.children].filter((c) => !c.classList.contains('iw-tree-toggle')).map((c) => c.textContent).join(''),
      color: getComputedStyle(row.querySelector('.iw-tvitem')).color,
      marksHidden: [...row.querySelectorAll('.iw-sr-only')].every((m) => m.getBoundingClientRect().width <= 1),
    })));

// Types the text into the tree's search box and waits until the tree shows Rows rows.
async function search(page, tree, text, rows) {
  const box = page.locator(`#${tree}Search`);
  await box.click();
  await box.fill('');
  await afterUpdate(page, () => box.pressSequentially(text));
  await page.waitForFunction(([id, count]) => document.querySelector(`#${id} .iw-tree-rows`).dataset.rows === count,
    [tree, String(rows)]);
}

describe('web security page: find and see', { concurrency: false }, () => {
  for (const [width, viewport] of Viewports) {
    test(`full names, disabled users, counts and unheld permissions (${width})`, async () => {
      const page = await openSecurity(viewport);
      const count = page.locator('#lbUsersCount');
      assert.match(await count.innerText(), /^\d+ users, [1-9]\d* disabled$/);
      const box = await count.boundingBox();
      assert.ok(box && box.x >= 0 && box.x + box.width <= viewport.width, `the count fits: ${JSON.stringify(box)}`);

      await search(page, 'tvUsers', 'quill', 1);
      assert.deepEqual((await rowsOf(page, 'tvUsers')).map((r) => r.text), ['zeta']);
      await search(page, 'tvUsers', 'QUIST', 1);
      const [omega] = await rowsOf(page, 'tvUsers');
      // The mark is for screen readers; the eye sees the grey.
      assert.deepEqual(omega, { text: 'omega (disabled)', color: 'rgb(107, 107, 107)', marksHidden: true });

      const unheld = (await rowsOf(page, 'tvPermissions')).find((r) => r.text.startsWith('Unused.Right'));
      assert.deepEqual(unheld && [unheld.text, unheld.color], ['Unused.Right (held by no one)', 'rgb(107, 107, 107)']);
      assert.match(await page.locator('#lbPermissionsCount').innerText(), /^\d+ permissions, [1-9]\d* held by no one$/);

      // The membership tab's user list matches full names and marks the disabled user too.
      await submit(page, page.locator('.iw-tab', { hasText: 'Membership' }));
      await search(page, 'tvUserMembers', 'olga', 1);
      assert.deepEqual((await rowsOf(page, 'tvUserMembers')).map((r) => r.text), ['omega (disabled)']);
      assert.match(await page.locator('#lbUserMembersCount').innerText(), /users, [1-9]\d* disabled$/);
      await page.context().close();
    });
  }
});
