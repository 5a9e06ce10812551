// Browser tests of rights that move with a rename and go with a removal, the confirmations that
// name what would go, and the History page that records it all: Debian's chromium, driven by
// playwright-core, against orvo-web on a fresh demo database.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';

const demo = useDemo('orvo-rights-');

const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);

async function feedback(page, text) {
  await page.waitForFunction((expected) => document.getElementById('iw-feedback').textContent === expected, text,
    { timeout: 5000 }).catch(() => {});
  return page.locator('#iw-feedback').textContent();
}

async function securityPage(page, tab) {
  await page.goto(demo.server.url);
  await login(page, 'alice', 'alice-pw');
  await submit(page, page.locator('#btSecurity'));
  if (tab) await submit(page, page.locator('.iw-tab', { hasText: tab }));
}

describe('rights follow renames and removals', { concurrency: false }, () => {
  test('a group renamed in the editor keeps its grants and members, and the line says so', async () => {
    const page = await demo.browser.newPage();
    await securityPage(page, 'Groups');
    await afterUpdate(page, () => treeItem(page, 'tvGroups', 'Staff').click());
    await submit(page, page.locator('#btEditGroup'));
    await page.fill('#edGroupName', 'Team');
    await submit(page, page.locator('#cbOK'));
    assert.equal(await feedback(page, 'Saved the group Team; its 4 grants and 3 memberships went with it.'),
      'Saved the group Team; its 4 grants and 3 memberships went with it.');
    assert.equal(await treeItem(page, 'tvGroups', 'Team').count(), 1);
    await page.close();
  });

  test('the membership tab\'s Remove names the account it deletes and says what went', async () => {
    const page = await demo.browser.newPage();
    await securityPage(page, 'Membership');
    await afterUpdate(page, () => treeItem(page, 'tvUserMembers', 'bob').click());
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      dialog.accept();
    });
    await submit(page, page.locator('#btRemoveMembers'));
    assert.equal(asked, 'Are you sure you want to remove the selected User?\nbob');
    assert.equal(await feedback(page, 'Removed the user bob; its 1 grant and 1 membership went with it.'),
      'Removed the user bob; its 1 grant and 1 membership went with it.');
    assert.equal(await treeItem(page, 'tvUserMembers', 'bob').count(), 0);
    await page.close();
  });

  test('the History page lists the changes and logins, newest first, and its search narrows them', async () => {
    const page = await demo.browser.newPage();
    await page.goto(demo.server.url);
    await login(page, 'alice', 'alice-pw');
    await submit(page, page.locator('#btHistory'));
    assert.equal(await page.title(), 'History');
    const rows = page.locator('#tvHistory .iw-tvitem');
    const first = await rows.first().textContent();
    assert.match(first, /login-success \| user alice/);
    const all = await page.locator('#tvHistory').textContent();
    assert.match(all, /group-renamed \| group Staff \| group Team/);
    assert.match(all, /user-removed \| user bob/);
    assert.doesNotMatch(all, /bob-pw|alice-pw|\$argon2id\$/);
    await afterUpdate(page, () => page.locator('#edSearch').pressSequentially('Team'));
    const narrowed = await page.locator('#tvHistory').textContent();
    assert.doesNotMatch(narrowed, /user-removed/);
    assert.match(narrowed, /group-renamed/);
    await page.close();
  });
});
