// Browser tests of the security page's question before a change that reaches many users: the first
// press says whom the change reaches and changes nothing, the second asks in the browser with that
// text, a dismissed question sends nothing and an accepted one makes the change. Debian's chromium,
// driven by playwright-core, against orvo-web on a fresh demo database to which sqlite3 adds 25
// members of Staff, at desktop width and at 390 px.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { afterUpdate, login, shots, submit, useDemo } from './demo-fixture.mjs';
import { which } from './orvo-web.mjs';

const ExtraMembers = 25; // member00 ... member24, with alice, bob and carol (disabled): 28 in Staff

function addMembers(database) {
  execFileSync(which('sqlite3'), [database], {
    input: `.timeout 10000
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${ExtraMembers - 1})
INSERT INTO Users (UserName, FullName, Password, AccessCount, Enabled) SELECT printf('member%02d', i), '', 'x', 0, 1 FROM n;
INSERT INTO GroupMembership (UserName, GroupName) SELECT UserName, 'Staff' FROM Users WHERE UserName LIKE 'member%';
`,
  });
}

const demo = useDemo('orvo-e2e-impact-', { prepare: addMembers });

const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]/ul/li/${itemButton(name)}` +
    ` | //div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);
const childItem = (page, tree, parent, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[${itemButton(parent)}]/ul//${itemButton(name)}` +
    ` | //div[@id="${tree}"]//li[@aria-level="2"][preceding-sibling::li[@aria-level="1"][1]/${itemButton(parent)}]/${itemButton(name)}`);

async function feedback(page, text) {
  await page.waitForFunction((expected) => document.getElementById('iw-feedback').textContent === expected, text,
    { timeout: 5000 }).catch(() => {});
  return page.locator('#iw-feedback').textContent();
}

// The message of the next dialog, answered with answer ('accept' or 'dismiss').
function nextDialog(page, answer) {
  return new Promise((resolve) => page.once('dialog', async (dialog) => {
    const message = dialog.message();
    await dialog[answer]();
    resolve(message);
  }));
}

describe('impact before a change', { concurrency: false }, () => {
  // bob holds Orders.Edit directly, alice Orders.Delete through Admins.
  for (const { width, height, permission } of [
    { width: 1280, height: 800, permission: 'Orders.Edit' },
    { width: 390, height: 844, permission: 'Orders.Delete' },
  ]) {
    test(`at ${width} px a grant to 28 users asks first and a dismissed question changes nothing`, async () => {
      const context = await demo.browser.newContext({ viewport: { width, height } });
      const page = await context.newPage();
      page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
      await page.goto(demo.server.url);
      await login(page, 'alice', 'alice-pw');
      await submit(page, page.locator('#btSecurity'));
      await submit(page, page.locator('.iw-tab', { hasText: 'Groups' }));
      await afterUpdate(page, () => treeItem(page, 'tvGroups', 'Staff').click());
      await afterUpdate(page, () => treeItem(page, 'tvPermGroups', permission).click());
      const reach = `Granting ${permission} to Staff gives it to 28 users (1 holds it already; 1 of them is disabled).`;

      await submit(page, page.locator('#btAddPermGroup'));
      assert.equal(await feedback(page, `${reach} Press "Add Permisson" again to go ahead.`),
        `${reach} Press "Add Permisson" again to go ahead.`);
      assert.equal(await childItem(page, 'tvGroups', 'Staff', permission).count(), 0);
      await page.screenshot({ path: path.join(shots, `web-impact-question-${width}.png`), fullPage: true });

      const dismissed = nextDialog(page, 'dismiss');
      await page.locator('#btAddPermGroup').click();
      assert.equal(await dismissed, `${reach}\nGo ahead?`);
      assert.equal(await childItem(page, 'tvGroups', 'Staff', permission).count(), 0, 'nothing was sent');

      const accepted = nextDialog(page, 'accept');
      await submit(page, page.locator('#btAddPermGroup'));
      assert.equal(await accepted, `${reach}\nGo ahead?`);
      const done = `Granted ${permission} to the group Staff. ${reach}`;
      assert.equal(await feedback(page, done), done);
      assert.equal(await childItem(page, 'tvGroups', 'Staff', permission).count(), 1);
      await context.close();
    });
  }
});
