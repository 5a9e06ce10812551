// Browser test of the web security page while `orvo`, in a process of its own, changes the tables:
// a grant, a withdrawal, a new user and a removed group show after a reload and after switching
// tabs, with the selection, the opened items and the scroll position kept, at desktop width.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const toolBinary = process.env.ORVO_TOOL ?? path.join(root, 'build/apps/orvo/orvo');
const ExtraUsers = 40; // enough that the users tree scrolls

const demo = useDemo('orvo-e2e-fresh-', {
  prepare: (database) => {
    orvo(database, 'group', 'add', 'Temps');
    for (let i = 0; i < ExtraUsers; ++i)
      orvo(database, 'user', 'add', `user${String(i).padStart(2, '0')}`, { input: 'quiet meadow lantern\n' });
  },
});

function orvo(database, ...args) {
  const options = typeof args.at(-1) === 'object' ? args.pop() : {};
  execFileSync(toolBinary, ['--db', `sqlite:${database}`, ...args], { input: options.input ?? '' });
}

const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);
const childItem = (page, tree, parent, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="2"][preceding-sibling::li[@aria-level="1"][1]/${itemButton(parent)}]/${itemButton(name)}`);
const selected = (page, tree) => page.locator(`#${tree} [aria-selected="true"] .iw-tvitem`).textContent();
const scrollTop = (page, tree) => page.$eval(`#${tree} .iw-tree-scroll`, (box) => box.scrollTop);

describe('web security page following changes made elsewhere', { concurrency: false }, () => {
  test('changes made by orvo show after a reload and a tab switch, with the view kept', async () => {
    const context = await demo.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
    await page.goto(demo.server.url);
    await login(page, 'alice', 'alice-pw');
    await submit(page, page.locator('#btSecurity'));

    const bob = treeItem(page, 'tvUsers', 'bob');
    await afterUpdate(page, async () => page.locator(`#${await bob.getAttribute('id')}_toggle`).click());
    assert.equal(await childItem(page, 'tvUsers', 'bob', 'Orders.Edit').count(), 1);
    // Scrolled down a little; the click on dave tells the server where the rows stand.
    await page.$eval('#tvUsers .iw-tree-scroll', (box) => { box.scrollTop = 48; });
    await afterUpdate(page, () => treeItem(page, 'tvUsers', 'dave').click());
    const top = await scrollTop(page, 'tvUsers');
    assert.equal(top, 48);

    orvo(demo.database, 'grant', 'user', 'dave', 'Orders.View');
    orvo(demo.database, 'revoke', 'user', 'bob', 'Orders.Edit');
    orvo(demo.database, 'user', 'add', 'aaron', { input: 'quiet meadow lantern\n' });
    orvo(demo.database, 'group', 'remove', 'Temps');

    await page.reload();
    assert.equal(await selected(page, 'tvUsers'), 'dave');
    assert.equal(await scrollTop(page, 'tvUsers'), top);
    assert.equal(await childItem(page, 'tvUsers', 'bob', 'Orders.Edit').count(), 0, 'the withdrawn grant is gone');
    await afterUpdate(page, () => page.$eval('#tvUsers .iw-tree-scroll', (box) => { box.scrollTop = 10000; }));
    assert.equal(await treeItem(page, 'tvUsers', 'aaron').count(), 1, 'the new user is listed');
    const dave = treeItem(page, 'tvUsers', 'dave');
    await afterUpdate(page, () => page.$eval('#tvUsers .iw-tree-scroll', (box) => { box.scrollTop = 0; }));
    await afterUpdate(page, async () => page.locator(`#${await dave.getAttribute('id')}_toggle`).click());
    assert.equal(await childItem(page, 'tvUsers', 'dave', 'Orders.View').count(), 1, 'the new grant shows');

    await submit(page, page.locator('.iw-tab', { hasText: 'Groups' }));
    assert.equal(await treeItem(page, 'tvGroups', 'Temps').count(), 0, 'the removed group is gone');
    assert.equal(await treeItem(page, 'tvGroups', 'Staff').count(), 1);
    await context.close();
  });
});
