// Browser tests of what the web pages say after a command, and of posts, redirects and reloads:
// Debian's chromium, driven by playwright-core, against orvo-web on a fresh demo database.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { afterUpdate, login, shots, submit, useDemo } from './demo-fixture.mjs';

const staleNote = 'This page had changed since it was shown, so nothing was changed. Here is the current one.';

const demo = useDemo('orvo-feedback-');

// A page of a fresh browser session that fails on a script error or on any dialog but a
// confirmation the test expects (a resubmit prompt would be one).
async function newPage(context) {
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  page.on('dialog', (dialog) => assert.fail(`unexpected dialog: ${dialog.message()}`));
  return page;
}

function asyncClick(page, locator) {
  return afterUpdate(page, () => locator.click());
}

const itemButton = (name) => `button[contains(@class,"iw-tvitem")][normalize-space(.)="${name}"]`;
const treeItem = (page, tree, name) =>
  page.locator(`xpath=//div[@id="${tree}"]/ul/li/${itemButton(name)}` +
    ` | //div[@id="${tree}"]//li[@aria-level="1"]/${itemButton(name)}`);
const childItem = (page, tree, parent, name) =>
  page.locator(`xpath=//div[@id="${tree}"]//li[${itemButton(parent)}]/ul//${itemButton(name)}` +
    ` | //div[@id="${tree}"]//li[@aria-level="2"][preceding-sibling::li[@aria-level="1"][1]/${itemButton(parent)}]/${itemButton(name)}`);

// The feedback line once it reads text (the page writes a line it came with again after loading,
// so that it is announced).
async function feedback(page, text) {
  await page.waitForFunction((expected) => document.getElementById('iw-feedback').textContent === expected, text,
    { timeout: 5000 }).catch(() => {});
  return page.locator('#iw-feedback').textContent();
}

async function securityPageAsAlice(page) {
  await page.goto(demo.server.url);
  await login(page, 'alice', 'alice-pw');
  await submit(page, page.locator('#btSecurity'));
  assert.equal(await page.title(), 'Security Settings');
}

async function selectGrant(page, user, permission) {
  await asyncClick(page, treeItem(page, 'tvUsers', user));
  await asyncClick(page, treeItem(page, 'tvPermissions', permission));
}

describe('feedback, redirects and reloads', { concurrency: false }, () => {
  test('a grant says what it did, a second one why it did nothing, and the line is a live region', async () => {
    const context = await demo.browser.newContext({ viewport: { width: 720, height: 420 } });
    const page = await newPage(context);
    await securityPageAsAlice(page);
    const line = page.locator('#iw-feedback');
    assert.equal(await line.getAttribute('role'), 'status');
    assert.equal(await line.getAttribute('aria-live'), 'polite');
    assert.equal(await line.textContent(), '');

    await selectGrant(page, 'carol', 'Orders.Edit');
    await submit(page, page.locator('#btAddPermisson'));
    assert.equal(await feedback(page, 'Granted Orders.Edit to carol.'), 'Granted Orders.Edit to carol.');
    assert.equal(await childItem(page, 'tvUsers', 'carol', 'Orders.Edit').count(), 1);
    await page.screenshot({ path: path.join(shots, 'web-feedback-line.png') });

    await submit(page, page.locator('#btAddPermisson'));
    assert.equal(await feedback(page, 'carol holds Orders.Edit already.'), 'carol holds Orders.Edit already.');
    assert.equal(await childItem(page, 'tvUsers', 'carol', 'Orders.Edit').count(), 1);
    await context.close();
  });

  test('Refresh and Back after a command send nothing again and show the current page', async () => {
    const context = await demo.browser.newContext({ viewport: { width: 720, height: 420 } });
    const page = await newPage(context);
    await securityPageAsAlice(page);
    await selectGrant(page, 'dave', 'Orders.View');
    await submit(page, page.locator('#btAddPermisson'));
    const granted = 'Granted Orders.View to dave.';
    assert.equal(await feedback(page, granted), granted);

    // Had the grant run again, the line would say that dave holds it already.
    const reloaded = await page.reload({ waitUntil: 'load' });
    assert.equal(reloaded.request().method(), 'GET');
    assert.equal(reloaded.status(), 200);
    assert.equal(await feedback(page, granted), granted);
    assert.equal(await childItem(page, 'tvUsers', 'dave', 'Orders.View').count(), 1);

    const back = await page.goBack({ waitUntil: 'load' });
    if (back) assert.equal(back.request().method(), 'GET');
    assert.equal(await page.title(), 'Security Settings');
    assert.equal(await feedback(page, granted), granted);
    assert.equal(await childItem(page, 'tvUsers', 'dave', 'Orders.View').count(), 1, 'the page is the current one');
    await context.close();
  });

  test('a post from an older tab changes nothing and shows the current page with a note', async () => {
    const context = await demo.browser.newContext({ viewport: { width: 720, height: 420 } });
    const older = await newPage(context);
    await securityPageAsAlice(older);
    await selectGrant(older, 'bob', 'Reports.View');
    // The same session in a second tab: the first tab's page is no longer the current one.
    const newer = await newPage(context);
    await newer.goto(demo.server.url);
    assert.equal(await newer.title(), 'Security Settings');

    await submit(older, older.locator('#btAddPermisson'));
    assert.equal(await older.title(), 'Security Settings');
    assert.equal(await feedback(older, staleNote), staleNote);
    assert.equal(await childItem(older, 'tvUsers', 'bob', 'Reports.View').count(), 0, 'nothing was granted');

    // The page it shows now is current: the same command goes through.
    await submit(older, older.locator('#btAddPermisson'));
    assert.equal(await feedback(older, 'Granted Reports.View to bob.'), 'Granted Reports.View to bob.');
    await context.close();
  });

  test('the pages have an icon', async () => {
    const answer = await fetch(new URL('/favicon.ico', demo.server.url));
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'image/x-icon');
    const context = await demo.browser.newContext();
    const page = await newPage(context);
    await page.goto(demo.server.url);
    const href = await page.locator('link[rel="icon"]').getAttribute('href');
    assert.equal((await fetch(new URL(href, demo.server.url))).status, 200);
    await context.close();
  });
});
