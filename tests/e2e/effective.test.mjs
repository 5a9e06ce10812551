// Browser tests of the security page's Effective tab: a user's permissions with their sources, a
// permission's holders with the disabled one greyed and marked, the user picker's search by name or
// full name with its disabled users marked and its count, and the tab at the width of a phone, where
// its trees stack at full width. Debian's chromium, driven by playwright-core, against orvo-web on a
// fresh demo database.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';

const Desktop = { width: 1024, height: 768 };
const Phone = { width: 390, height: 844 };

const demo = useDemo('orvo-e2e-effective-');

async function openEffective(viewport) {
  const context = await demo.browser.newContext({ viewport, isMobile: viewport === Phone, hasTouch: viewport === Phone });
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  await page.goto(demo.server.url);
  await login(page, 'alice', 'alice-pw');
  await submit(page, page.locator('#btSecurity'));
  await submit(page, page.locator('.iw-tab', { hasText: 'Effective' }));
  return page;
}

const item = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//*[contains(concat(" ", @class, " "), " iw-tvitem ")][starts-with(normalize-space(.), "${name}")]`);
const captions = (page, tree) =>
  page.$$eval(`#${tree} .iw-tvitem`, (buttons) => buttons.map((b) => b.textContent.trim()));

async function pick(page, tree, name) {
  await afterUpdate(page, () => item(page, tree, name).first().click());
}

for (const [width, viewport] of [['desktop width', Desktop], ['390 px', Phone]]) {
  describe(`the Effective tab at ${width}`, { concurrency: false }, () => {
    test('a pick shows the permissions or the holders with their sources', async () => {
      const page = await openEffective(viewport);
      assert.equal(await page.locator('#lbEffective').innerText(), 'Pick a user or a permission.');
      await pick(page, 'tvEffectiveUsers', 'bob');
      assert.equal(await page.locator('#lbEffective').innerText(), 'Permissions of bob');
      assert.deepEqual(await captions(page, 'tvEffective'), [
        'Orders.Edit \u2014 direct', 'Orders.View \u2014 via Staff', 'Orders.Create \u2014 via Staff',
        'Reports.View \u2014 via Staff', 'Orders.Notes \u2014 via Staff']);

      await pick(page, 'tvEffectivePermissions', 'Orders.View');
      assert.equal(await page.locator('#lbEffective').innerText(), 'Holders of Orders.View');
      assert.deepEqual(await captions(page, 'tvEffective'), [
        'alice \u2014 via Staff', 'bob \u2014 via Staff', 'carol (disabled) \u2014 via Staff']);
      const colour = (name) => item(page, 'tvEffective', name).evaluate((b) => getComputedStyle(b).color);
      assert.notEqual(await colour('carol'), await colour('bob'), 'the disabled holder is greyed');

      // The user picker searches full names too ("Carol Gone"), greys the disabled user with a
      // note for screen readers and says under it how many users it lists.
      assert.match(await page.locator('#lbEffectiveUsersCount').innerText(), /^\d+ users, [1-9]\d* disabled$/);
      const search = page.locator('#tvEffectiveUsersSearch');
      await search.click();
      await search.pressSequentially('GONE');
      // Each key is an update of its own: wait for the one of the whole text.
      await page.waitForFunction(() => document.querySelector('#tvEffectiveUsers .iw-tree-rows').dataset.rows === '1');
      assert.deepEqual(await captions(page, 'tvEffectiveUsers'), ['carol']);
      const carol = await page.$eval('#tvEffectiveUsers [role="treeitem"]', (row) => ({
        note: row.querySelector('.iw-sr-only')?.textContent.trim(),
        color: getComputedStyle(row.querySelector('.iw-tvitem')).color,
      }));
      assert.deepEqual(carol, { note: '(disabled)', color: 'rgb(107, 107, 107)' });
      await page.context().close();
    });
  });
}

test('at 390 px the tab\'s trees stack in one column at full width, nothing wider than the screen', async () => {
  const page = await openEffective(Phone);
  const boxes = [];
  for (const tree of ['tvEffectiveUsers', 'tvEffectivePermissions', 'tvEffective'])
    boxes.push(await page.locator(`#${tree}`).boundingBox());
  for (let i = 1; i < boxes.length; ++i)
    assert.ok(boxes[i].y >= boxes[i - 1].y + boxes[i - 1].height, `tree ${i} below tree ${i - 1}`);
  for (const box of boxes) assert.ok(box.x >= 0 && box.x + box.width <= Phone.width, JSON.stringify(box));
  assert.ok(Math.min(...boxes.map((b) => b.width)) > Phone.width * 0.8, 'at full width');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await page.context().close();
});
