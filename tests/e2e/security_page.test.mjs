// Browser tests of the web security page with more users than its trees show at once: the rows
// follow the scroll position, the position and the focus stay where they were across clicks and
// posts, the search narrows a tree, and a confirmation for an item below the fold shows that item.
// Debian's chromium, driven by playwright-core, against orvo-web on a fresh demo database to which
// sqlite3 adds 400 users.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';
import { which } from './orvo-web.mjs';

const ExtraUsers = 400; // user0000 ... user0399; every third holds Reports.View
const RowHeight = 24;

// Adds the extra users and their grants once the server has made the demo tables and accounts.
function addUsers(database) {
  execFileSync(which('sqlite3'), [database], {
    input: `.timeout 10000
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${ExtraUsers - 1})
INSERT INTO Users (UserName, FullName, Password, AccessCount, Enabled) SELECT printf('user%04d', i), '', 'x', 0, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 3 FROM n WHERE i < ${ExtraUsers - 3})
INSERT INTO UserPermissions (Permission, UserName) SELECT 'Reports.View', printf('user%04d', i) FROM n;
`,
  });
}

const demo = useDemo('orvo-e2e-scale-', { prepare: addUsers });

async function openSecurity() {
  const context = await demo.browser.newContext({ viewport: { width: 720, height: 360 } });
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  await page.goto(demo.server.url);
  await login(page, 'alice', 'alice-pw');
  await submit(page, page.locator('#btSecurity'));
  assert.equal(await page.title(), 'Security Settings');
  return page;
}

const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);
const childItem = (page, tree, parent, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="2"][preceding-sibling::li[@aria-level="1"][1]/${itemButton(parent)}]/${itemButton(name)}`);

const scrollTop = (page, tree) => page.$eval(`#${tree} .iw-tree-scroll`, (box) => box.scrollTop);
const rowsInfo = (page, tree) =>
  page.$eval(`#${tree} .iw-tree-rows`, (rows) => ({
    first: Number(rows.dataset.first),
    count: Number(rows.dataset.count),
    total: Number(rows.dataset.rows),
    sent: rows.querySelectorAll('li').length,
  }));

// Scrolls the tree's rows as the user's wheel would, and waits for the rows of that place.
async function scrollTree(page, tree, top) {
  await afterUpdate(page, () =>
    page.$eval(`#${tree} .iw-tree-scroll`, (box, to) => { box.scrollTop = to; }, top));
  const { first, count } = await rowsInfo(page, tree);
  assert.ok(first * RowHeight <= top && top < (first + count) * RowHeight, 'the rows in view were sent');
}

// Whether the element lies wholly inside the tree's scrolling box.
async function inView(page, tree, locator) {
  const box = await page.locator(`#${tree} .iw-tree-scroll`).boundingBox();
  const item = await locator.boundingBox();
  return !!item && item.y >= box.y && item.y + item.height <= box.y + box.height;
}

describe('web security page with many users', { concurrency: false }, () => {
  test('a tree sends what can be seen and keeps its place and the focus across clicks and posts', async () => {
    const page = await openSecurity();
    const first = await rowsInfo(page, 'tvUsers');
    assert.equal(first.total, 4 + ExtraUsers); // top-level items only until one is expanded
    assert.ok(first.sent < 100, `a window of rows, not ${first.sent}`);

    await scrollTree(page, 'tvUsers', 300 * RowHeight);
    const top = await scrollTop(page, 'tvUsers');
    const user = treeItem(page, 'tvUsers', 'user0300');
    assert.ok(await inView(page, 'tvUsers', user));

    await afterUpdate(page, () => user.click());
    const userId = await user.getAttribute('id');
    assert.equal(await scrollTop(page, 'tvUsers'), top);
    // The focus is on the item (its row), as the keyboard leaves it.
    assert.equal(await page.evaluate(() => document.activeElement.id), `${userId}_row`);
    assert.equal(await page.locator('#btRemove').isEnabled(), true);

    const toggle = page.locator(`#${userId}_toggle`);
    await afterUpdate(page, () => toggle.click());
    assert.equal(await childItem(page, 'tvUsers', 'user0300', 'Reports.View').count(), 1);
    assert.equal(await scrollTop(page, 'tvUsers'), top);
    assert.equal(await page.evaluate(() => document.activeElement.id), `${userId}_row`);

    // A post renders the page anew: the rows stand where they were and the button keeps the focus.
    await afterUpdate(page, () => treeItem(page, 'tvPermissions', 'Orders.Edit').click());
    await submit(page, page.locator('#btAddPermisson'));
    assert.equal(await scrollTop(page, 'tvUsers'), top);
    assert.equal(await childItem(page, 'tvUsers', 'user0300', 'Orders.Edit').count(), 1);
    assert.ok(await inView(page, 'tvUsers', treeItem(page, 'tvUsers', 'user0300')));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btAddPermisson');
    await page.context().close();
  });

  test('End and Home reach rows the page does not hold yet', async () => {
    const page = await openSecurity();
    const press = (key) => afterUpdate(page, () => page.keyboard.press(key));
    const focused = () => page.evaluate(() => document.activeElement.querySelector('.iw-tvitem')?.textContent);
    await page.locator('#tvUsersSearch').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'alice');
    assert.ok((await rowsInfo(page, 'tvUsers')).count < 4 + ExtraUsers);
    await press('End');
    assert.equal(await focused(), 'user0399');
    assert.ok((await rowsInfo(page, 'tvUsers')).first > 0, 'the rows at the end were sent');
    assert.ok(await inView(page, 'tvUsers', treeItem(page, 'tvUsers', 'user0399')));
    await press('ArrowUp');
    assert.equal(await focused(), 'user0398');
    assert.equal(await page.getAttribute('#tvUsers [aria-selected="true"]', 'aria-posinset'), String(4 + ExtraUsers - 1));
    await press('Home');
    assert.equal(await focused(), 'alice');
    assert.equal((await rowsInfo(page, 'tvUsers')).first, 0);
    await page.context().close();
  });

  test('the search box narrows its tree to the names containing the text, letter case ignored', async () => {
    const page = await openSecurity();
    const search = page.locator('#tvUsersSearch');
    await search.click();
    await afterUpdate(page, () => search.pressSequentially('USER012'));
    await page.waitForFunction(() => document.querySelector('#tvUsers .iw-tree-rows').dataset.rows === '10');
    const names = await page.$$eval('#tvUsers .iw-tvitem', (items) => items.map((i) => i.textContent));
    assert.deepEqual(names, Array.from({ length: 10 }, (_, i) => `user012${i}`));
    // Typing went on while the answers came: the entry kept its focus and its text.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tvUsersSearch');
    assert.equal(await search.inputValue(), 'USER012');

    await search.fill('');
    await afterUpdate(page, () => search.press('Backspace'));
    assert.equal((await rowsInfo(page, 'tvUsers')).total, 4 + ExtraUsers);
    await page.context().close();
  });

  test('a confirmation for an item below the fold shows that item', async () => {
    const page = await openSecurity();
    await scrollTree(page, 'tvUsers', 380 * RowHeight);
    const user = treeItem(page, 'tvUsers', 'user0390');
    await afterUpdate(page, () => user.click());
    // The confirmation is asked as the button is pressed, on the page as it stands now.
    assert.ok(await inView(page, 'tvUsers', user), 'the selected user is in sight');
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      dialog.dismiss();
    });
    await page.locator('#btRemove').click();
    await page.waitForTimeout(200);
    assert.equal(asked, 'Are you sure you want to remove the selected User?\nuser0390');
    assert.ok(await inView(page, 'tvUsers', user));

    // Agreed: the user goes, and the rows stay where they were.
    const top = await scrollTop(page, 'tvUsers');
    page.once('dialog', (dialog) => dialog.accept());
    await submit(page, page.locator('#btRemove'));
    assert.equal(await treeItem(page, 'tvUsers', 'user0390').count(), 0);
    assert.equal(await scrollTop(page, 'tvUsers'), top);
    assert.ok(await inView(page, 'tvUsers', treeItem(page, 'tvUsers', 'user0391')));
    await page.context().close();
  });
});
