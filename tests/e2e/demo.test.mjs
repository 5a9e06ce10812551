// Browser tests of the demo web application: Debian's chromium, driven by playwright-core,
// against the real orvo-web server on a free port of 127.0.0.1 and a fresh demo database.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { afterUpdate, login, serverBinary, shots, submit, useDemo } from './demo-fixture.mjs';

const demo = useDemo('orvo-e2e-');

// A fresh browser session (no cookies) on the login page.
async function newPage() {
  const context = await demo.browser.newContext({ viewport: { width: 720, height: 360 } });
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  await page.goto(demo.server.url);
  return page;
}

async function logout(page) {
  await submit(page, page.locator('#btLogout'));
}

// Clicks a control whose event goes async (a tree item) and waits until the page has the answer.
function asyncClick(page, locator) {
  return afterUpdate(page, () => locator.click());
}

// An item by its shown name (a selected item's name sits in the highlight span); a tree's rows
// are one list, each row with its level, children after their parent.
const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);
const childItem = (page, tree, parent, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[@aria-level="2"][preceding-sibling::li[@aria-level="1"][1]/${itemButton(parent)}]/${itemButton(name)}`);

// Closes the message box the page shows, as a user does.
async function dismissMessage(page, pattern) {
  const box = page.locator('.iw-message');
  assert.match(await box.innerText(), pattern);
  await box.locator('.iw-message-ok').click();
  assert.equal(await box.count(), 0);
}

async function openSecurity(page, tab) {
  await submit(page, page.locator('#btSecurity'));
  assert.equal(await page.title(), 'Security Settings');
  if (tab) await submit(page, page.locator('.iw-tab', { hasText: tab }));
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `web-${name}.png`) });
}

describe('demo web application', { concurrency: false }, () => {
  test('each user sees the home page the stored policies give', async () => {
    const page = await newPage();
    assert.equal(await page.title(), 'Orvo demo: log in');
    await shot(page, 'login');
    await login(page, 'alice', 'wrong');
    assert.match(await page.locator('#lbError').innerText(), /Wrong user name or password\./);
    await login(page, 'carol', 'carol-pw');
    assert.match(await page.locator('#lbError').innerText(), /Wrong user name or password\./); // disabled

    await login(page, 'alice', 'alice-pw');
    assert.match(await page.locator('#lbWelcome').innerText(), /Welcome, Alice Admin/);
    await shot(page, 'home-alice');
    assert.equal(await page.locator('#btNewOrder').isDisabled(), true);
    assert.equal(await page.locator('#btSecurity').isVisible(), true);
    assert.equal(await page.locator('#btDeleteOrder').isVisible(), true);
    // The async key-up event updates the count while the entry keeps its focus and text.
    await page.locator('#edOrderNote').pressSequentially('rush');
    await page.waitForFunction(() => document.getElementById('lbNoteLength').textContent === '4 characters');
    assert.equal(await page.locator('#edOrderNote').inputValue(), 'rush');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'edOrderNote');
    await logout(page);

    await login(page, 'bob', 'bob-pw');
    assert.equal(await page.locator('#btNewOrder').isEnabled(), true);
    assert.equal(await page.locator('#btSecurity').count(), 1);
    assert.equal(await page.locator('#btSecurity').isVisible(), false);
    await submit(page, page.locator('#btNewOrder'));
    assert.match(await page.locator('#lbStatus').innerText(), /A new order was created\./);
    await logout(page);

    // Enter in the password entry presses the default button, "Log in".
    await page.fill('#edUserName', 'dave');
    await page.fill('#edPassword', 'dave-pw');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.press('#edPassword', 'Enter')]);
    await shot(page, 'home-dave');
    assert.equal(await page.locator('#btNewOrder').isDisabled(), true);
    assert.equal(await page.locator('#btReports').isDisabled(), true);
    assert.equal(await page.locator('#edOrderNote').getAttribute('readonly'), '');
    await page.context().close();
  });

  test('an administrator adds a user through the editor, who can then log in', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await openSecurity(page);
    await shot(page, 'security-users');
    await submit(page, page.locator('#btAddUser'));
    assert.equal(await page.title(), 'Edit User');
    await page.fill('#edUserName', 'erin ');
    await page.fill('#edFullName', 'Erin <Editor>');
    await page.fill('#edPassword', 'velvet harbor maple');
    await page.fill('#edVerify', 'erin-typo');
    await submit(page, page.locator('#cbOK'));
    await dismissMessage(page, /Passwords do not match\./);
    assert.equal(await page.locator('#edPassword').inputValue(), ''); // never sent back
    // The one name rule: nothing is trimmed behind the administrator's back.
    await page.fill('#edPassword', 'velvet harbor maple');
    await page.fill('#edVerify', 'velvet harbor maple');
    await submit(page, page.locator('#cbOK'));
    await dismissMessage(page, /A user name cannot begin or end with a blank/);
    await page.fill('#edUserName', 'erin');
    // The password rule says why and what would do.
    await page.fill('#edPassword', 'erin-pw');
    await page.fill('#edVerify', 'erin-pw');
    await submit(page, page.locator('#cbOK'));
    await dismissMessage(page, /Use at least 8 characters; a few unrelated words make a strong password\./);
    await page.fill('#edPassword', 'velvet harbor maple');
    await page.fill('#edVerify', 'velvet harbor maple');
    await shot(page, 'edit-user');
    await submit(page, page.locator('#cbOK'));
    assert.equal(await page.title(), 'Security Settings');
    assert.equal(await treeItem(page, 'tvUsers', 'erin').count(), 1);
    await submit(page, page.locator('#btClose'));
    await logout(page);

    await login(page, 'erin', 'velvet harbor maple');
    assert.match(await page.locator('#lbWelcome').innerText(), /Welcome, Erin <Editor>/);
    await page.context().close();
  });

  test('an administrator grants and removes a permission, and a No changes nothing', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await openSecurity(page);
    await asyncClick(page, treeItem(page, 'tvUsers', 'dave'));
    assert.equal(await page.locator('#btRemove').isEnabled(), true);
    await asyncClick(page, treeItem(page, 'tvPermissions', 'Orders.Edit'));
    await submit(page, page.locator('#btAddPermisson'));
    assert.equal(await childItem(page, 'tvUsers', 'dave', 'Orders.Edit').count(), 1);

    // Declined: no request goes out and the user stays.
    let posts = 0;
    page.on('request', (request) => { if (request.method() === 'POST') posts += 1; });
    await asyncClick(page, treeItem(page, 'tvUsers', 'dave'));
    posts = 0;
    page.once('dialog', (dialog) => {
      // The question, and on a line of its own the user who would go.
      assert.equal(dialog.message(), 'Are you sure you want to remove the selected User?\ndave');
      dialog.dismiss();
    });
    await page.locator('#btRemove').click();
    await page.waitForTimeout(300);
    assert.equal(posts, 0);
    await page.goto(demo.server.url); // the page as the server has it now
    assert.equal(await treeItem(page, 'tvUsers', 'dave').count(), 1);

    await asyncClick(page, childItem(page, 'tvUsers', 'dave', 'Orders.Edit'));
    page.once('dialog', (dialog) => {
      assert.equal(dialog.message(), 'Are you sure you want to remove the selected Permission?\nOrders.Edit');
      dialog.accept();
    });
    await submit(page, page.locator('#btRemovePermission'));
    assert.equal(await childItem(page, 'tvUsers', 'dave', 'Orders.Edit').count(), 0);
    await page.context().close();
  });

  test('an administrator adds and removes a membership', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await openSecurity(page, 'Groups');
    await shot(page, 'security-groups');
    await submit(page, page.locator('.iw-tab', { hasText: 'Membership' }));
    await asyncClick(page, treeItem(page, 'tvUserMembers', 'dave'));
    await asyncClick(page, treeItem(page, 'tvGroupMembers', 'Admins'));
    await submit(page, page.locator('#btAddPermMembers'));
    assert.equal(await childItem(page, 'tvGroupMembers', 'Admins', 'dave').count(), 1);
    await shot(page, 'security-membership');

    await asyncClick(page, childItem(page, 'tvGroupMembers', 'Admins', 'dave'));
    page.once('dialog', (dialog) => dialog.accept());
    await submit(page, page.locator('#btRemovePermMembers'));
    assert.equal(await childItem(page, 'tvGroupMembers', 'Admins', 'dave').count(), 0);
    assert.equal(await childItem(page, 'tvGroupMembers', 'Admins', 'alice').count(), 1);
    await page.context().close();
  });

  test('a user changes the password and logs in with the new one only', async () => {
    const page = await newPage();
    await login(page, 'bob', 'bob-pw');
    await submit(page, page.locator('#btChangePassword'));
    assert.equal(await page.title(), 'Change Password');
    await page.fill('#edCurrentPassword', 'not-it');
    await page.fill('#edNewPassword', 'quiet meadow lantern');
    await page.fill('#edConfirmPassword', 'quiet meadow lantern');
    await submit(page, page.locator('#btOK'));
    await dismissMessage(page, /The current password is not correct/);
    await page.fill('#edCurrentPassword', 'bob-pw');
    await page.fill('#edNewPassword', 'bob-new');
    await page.fill('#edConfirmPassword', 'bob-new');
    await submit(page, page.locator('#btOK'));
    await dismissMessage(page, /The password is too short\. Use at least 8 characters/);
    await page.fill('#edCurrentPassword', 'bob-pw');
    await page.fill('#edNewPassword', 'quiet meadow lantern');
    await page.fill('#edConfirmPassword', 'quiet meadow lantern');
    await shot(page, 'change-password');
    await submit(page, page.locator('#btOK'));
    assert.equal(await page.title(), 'Orvo demo: orders');
    await logout(page);

    await login(page, 'bob', 'bob-pw');
    assert.match(await page.locator('#lbError').innerText(), /Wrong user name or password\./);
    await login(page, 'bob', 'quiet meadow lantern');
    assert.match(await page.locator('#lbWelcome').innerText(), /Welcome, Bob Builder/);
    await page.context().close();
  });

  test('a second server on the same port stops with an error', () => {
    const { port } = new URL(demo.server.url);
    const second = spawnSync(serverBinary, ['--db', `sqlite:${demo.database}`, '--listen', `127.0.0.1:${port}`],
      { encoding: 'utf8', timeout: 30000 });
    assert.notEqual(second.status, 0);
    assert.match(second.stderr, new RegExp(`Cannot listen on 127\\.0\\.0\\.1:${port}: the port is already in use`));
  });

  test('an administrator designs a policy of the home page, which others then meet', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    assert.equal(await page.locator('#btReports').isVisible(), true);
    await submit(page, page.locator('#btFormPolicies'));
    assert.equal(await page.title(), 'Form Policy');
    // The home page's controls, not the designer's own button.
    assert.equal(await childItem(page, 'tvComponents', 'TIWButton', 'btReports').count(), 1);
    assert.equal(await childItem(page, 'tvComponents', 'TIWButton', 'btFormPolicies').count(), 0);

    // "Add Policy" waits for a name, typed into the entry while the page stays.
    assert.equal(await page.locator('#btAddPolicy').isDisabled(), true);
    await page.locator('#edAddPolicy').pressSequentially('Reports.Export');
    await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
    await submit(page, page.locator('#btAddPolicy'));
    assert.equal(await treeItem(page, 'tvPolicies', 'Reports.Export').count(), 1);
    await submit(page, page.locator('input[name="rgPolicyType"][value="1"]')); // show/hide
    assert.equal(await page.locator('input[name="rgPolicyType"][value="1"]').isChecked(), true);
    await submit(page, childItem(page, 'tvComponents', 'TIWButton', 'btReports'));
    await submit(page, page.locator('#btAddComp'));
    assert.equal(await childItem(page, 'tvPolicies', 'Reports.Export', 'btReports').count(), 1);
    // The new policy and the chosen component in view.
    await page.evaluate(() => {
      for (const id of ['tvPolicies', 'tvComponents']) {
        const tree = document.getElementById(id);
        const selected = [...tree.querySelectorAll('.iw-tvitem')].find((item) => item.querySelector('span'));
        if (selected) tree.scrollTop = selected.offsetTop - tree.clientHeight / 2;
      }
    });
    await shot(page, 'form-policies');
    await submit(page, page.locator('#btOK'));

    // Back on the home page, the new policy applies at once: alice lacks the permission too.
    assert.equal(await page.title(), 'Orvo demo: orders');
    assert.equal(await page.locator('#btReports').count(), 1);
    assert.equal(await page.locator('#btReports').isVisible(), false);
    await logout(page);
    await login(page, 'bob', 'quiet meadow lantern'); // changed by the test before
    assert.equal(await page.locator('#btReports').isVisible(), false);
    assert.equal(await page.locator('#btFormPolicies').isVisible(), false); // administrators only
    await logout(page);

    // Holding the permission, alice sees the control again.
    await login(page, 'alice', 'alice-pw');
    await openSecurity(page);
    await asyncClick(page, treeItem(page, 'tvUsers', 'alice'));
    await asyncClick(page, treeItem(page, 'tvPermissions', 'Reports.Export'));
    await submit(page, page.locator('#btAddPermisson'));
    await submit(page, page.locator('#btClose'));
    assert.equal(await page.locator('#btReports').isVisible(), true);

    // "Delete Policy" answered No sends nothing and keeps the policy; Yes deletes its record.
    await submit(page, page.locator('#btFormPolicies'));
    await submit(page, treeItem(page, 'tvPolicies', 'Reports.Export'));
    let posts = 0;
    page.on('request', (request) => { if (request.method() === 'POST') posts += 1; });
    page.once('dialog', (dialog) => {
      assert.equal(dialog.message(), 'Are you sure you want to delete the selected Policy?');
      dialog.dismiss();
    });
    await page.locator('#btDelPolicy').click();
    await page.waitForTimeout(300);
    assert.equal(posts, 0);
    await page.goto(demo.server.url);
    assert.equal(await treeItem(page, 'tvPolicies', 'Reports.Export').count(), 1);
    page.once('dialog', (dialog) => dialog.accept());
    await submit(page, page.locator('#btDelPolicy'));
    assert.equal(await treeItem(page, 'tvPolicies', 'Reports.Export').count(), 0);
    await submit(page, page.locator('#btCancel')); // the record is gone all the same
    await submit(page, page.locator('#btFormPolicies'));
    assert.equal(await treeItem(page, 'tvPolicies', 'Reports.Export').count(), 0);
    assert.equal(await treeItem(page, 'tvPolicies', 'Security.Admin').count(), 1);
    await submit(page, page.locator('#btCancel'));
    await logout(page);
    await login(page, 'bob', 'quiet meadow lantern');
    assert.equal(await page.locator('#btReports').isVisible(), true);
    await page.context().close();
  });
});
