// Accessibility of the demo web application: axe-core on every page the demo has, keyboard-only
// use of the users tree, where the focus goes, Escape on a message, and the pages at the width of
// a phone (390 x 844). Debian's chromium, driven by playwright-core, against orvo-web on a fresh
// demo database.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { afterUpdate, login, submit, useDemo } from './demo-fixture.mjs';

const require = createRequire(import.meta.url);
const axeSource = require('axe-core').source;

const Desktop = { width: 1024, height: 768 };
const Phone = { width: 390, height: 844 };

const demo = useDemo('orvo-e2e-a11y-');

async function newPage(viewport = Desktop) {
  const context = await demo.browser.newContext({ viewport, isMobile: viewport === Phone, hasTouch: viewport === Phone });
  const page = await context.newPage();
  page.on('pageerror', (error) => assert.fail(`script error on the page: ${error}`));
  await page.goto(demo.server.url);
  return page;
}

// Presses a key whose event goes to the server (a posting or an async one) and waits for the page
// that answers it.
function pressAndWait(page, key) {
  return afterUpdate(page, () => page.keyboard.press(key));
}

// The serious and critical violations axe-core finds on the page as it stands, one line each.
// axe's default rules, and WCAG 2.2 AA (target size among them) besides them.
const AxeDefault = {};
const Wcag22 = { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] } };

async function axeViolations(page, options = AxeDefault) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate((o) => window.axe.run(document, o), options);
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

// Every page of the demo in turn, as an administrator reaches it; Visit(name, page) is called on
// each with the page as it stands.
async function everyPage(page, visit) {
  await visit('login page', page);
  await page.fill('#edUserName', 'alice');
  await page.fill('#edPassword', 'wrong');
  await submit(page, page.locator('#btLogin'));
  await visit('login page with its error', page);
  await login(page, 'alice', 'alice-pw');
  await visit('home page', page);

  await submit(page, page.locator('#btSecurity'));
  await visit('security settings: users', page);
  await submit(page, page.locator('#btAddUser'));
  await visit('user editor', page);
  await page.fill('#edPassword', 'one');
  await page.fill('#edVerify', 'two');
  await submit(page, page.locator('#cbOK'));
  await visit('user editor with a message', page);
  await page.keyboard.press('Escape');
  await submit(page, page.locator('#btCancel'));
  for (const tab of ['Groups', 'Membership']) {
    await submit(page, page.locator('.iw-tab', { hasText: tab }));
    await visit(`security settings: ${tab.toLowerCase()}`, page);
    if (tab === 'Groups') {
      await submit(page, page.locator('#btAddGroup'));
      await visit('group editor', page);
      await submit(page, page.locator('#btCancel'));
    }
  }
  // The Effective tab, before and after a pick of a user and of a permission.
  await submit(page, page.locator('.iw-tab', { hasText: 'Effective' }));
  await visit('security settings: effective', page);
  await afterUpdate(page, () => page.locator('#tvEffectiveUsers button.iw-tvitem', { hasText: 'bob' }).click());
  await visit('security settings: effective, a user picked', page);
  await afterUpdate(page, () =>
    page.locator('#tvEffectivePermissions button.iw-tvitem', { hasText: 'Orders.View' }).click());
  await visit('security settings: effective, a permission picked', page);
  await submit(page, page.locator('.iw-tab', { hasText: 'Membership' }));
  await submit(page, page.locator('#btCloseMembers'));

  await submit(page, page.locator('#btChangePassword'));
  await visit('change-password page', page);
  await submit(page, page.locator('#btCancel'));

  await submit(page, page.locator('#btFormPolicies'));
  await visit('form-policy designer', page);
  await page.locator('#edAddPolicy').pressSequentially('Security.Admin');
  await page.waitForFunction(() => !document.getElementById('btAddPolicy').disabled);
  await submit(page, page.locator('#btAddPolicy'));
  assert.match(await page.locator('#lbWarning').innerText(), /Policyname already exists\./);
  await visit('form-policy designer with its warning', page);
  await submit(page, page.locator('#btCancel'));
}

describe('accessibility of the demo web application', { concurrency: false }, () => {
  // WCAG 2.2's rules (target size included) at both widths.
  for (const [width, viewport, rules] of [['desktop', Desktop, Wcag22], ['390 px', Phone, Wcag22]]) {
    test(`axe-core finds no serious or critical violation on any page (${width})`, async () => {
      const page = await newPage(viewport);
      const found = [];
      await everyPage(page, async (name, current) => {
        for (const line of await axeViolations(current, rules)) found.push(`${name}: ${line}`);
      });
      assert.deepEqual(found, []);
      await page.context().close();
    });
  }

  test('the login page\'s longest message wraps inside the form', async () => {
    const page = await newPage();
    const box = await page.evaluate(() => {
      const label = document.getElementById('lbError');
      label.textContent = 'Too many failed logins. Please wait 59 minutes before trying again.';
      const region = label.parentElement.getBoundingClientRect();
      const own = label.getBoundingClientRect();
      return { right: own.right, bottom: own.bottom, regionRight: region.right, regionBottom: region.bottom,
        cut: label.scrollWidth > label.clientWidth };
    });
    assert.ok(!box.cut && box.right <= box.regionRight && box.bottom <= box.regionBottom, JSON.stringify(box));
    await page.context().close();
  });

  test('the login entry has the focus when the login page opens', async () => {
    const page = await newPage();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'edUserName');
    await page.keyboard.type('alice');
    await page.keyboard.press('Tab');
    await page.keyboard.type('alice-pw');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.keyboard.press('Enter')]);
    assert.equal(await page.title(), 'Orvo demo: orders');
    await page.context().close();
  });

  test('Escape closes a message and gives the focus back', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await submit(page, page.locator('#btChangePassword'));
    await page.fill('#edCurrentPassword', 'not-it');
    await page.fill('#edNewPassword', 'new');
    await page.fill('#edConfirmPassword', 'new');
    await submit(page, page.locator('#btOK'));
    const box = page.locator('.iw-message');
    assert.equal(await box.count(), 1);
    assert.equal(await page.evaluate(() => document.activeElement.className), 'iw-message-ok');
    await page.keyboard.press('Escape');
    assert.equal(await box.count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btOK');
    await page.context().close();
  });

  test('the control that was used keeps the focus across a post', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await submit(page, page.locator('#btFormPolicies'));
    const policy = page.locator('#tvPolicies .iw-tvitem', { hasText: 'Security.Admin' });
    // The item with the focus, by its button's id.
    const focusedItem = () => page.evaluate(() => {
      const item = document.activeElement.closest('[role="treeitem"]');
      return item ? item.querySelector('.iw-tvitem').id : '';
    });
    const first = await policy.getAttribute('id');
    await submit(page, policy);
    assert.equal(await focusedItem(), first);
    // Whole trees post their clicks: the arrows move the focus, Space selects.
    await page.keyboard.press('ArrowDown');
    const next = await focusedItem();
    assert.notEqual(next, first);
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.keyboard.press(' ')]);
    assert.equal(await focusedItem(), next);
    assert.equal(await page.$eval(`#${next}`, (button) => button.parentElement.getAttribute('aria-selected')), 'true');
    await submit(page, policy);
    await submit(page, page.locator('#rgPolicyType_2'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'rgPolicyType_2');
    await page.context().close();
  });

  test('the users tree works with the keyboard alone', async () => {
    const page = await newPage();
    await login(page, 'alice', 'alice-pw');
    await submit(page, page.locator('#btSecurity'));
    const focused = () => page.evaluate(() => {
      const item = document.activeElement.closest('[role="treeitem"]');
      return item ? item.querySelector('.iw-tvitem').textContent : `(${document.activeElement.id})`;
    });
    const selected = () => page.$$eval('#tvUsers [role="treeitem"][aria-selected="true"] .iw-tvitem',
      (items) => items.map((i) => i.textContent));
    // The tree is one Tab stop, after its search box.
    await page.locator('#tvUsersSearch').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'alice');
    assert.equal(await page.$$eval('#tvUsers [role="treeitem"][tabindex="0"]', (items) => items.length), 1);

    await pressAndWait(page, 'ArrowDown');
    assert.equal(await focused(), 'bob');
    assert.deepEqual(await selected(), ['bob']);
    assert.equal(await page.locator('#btRemove').isEnabled(), true);
    await pressAndWait(page, 'End');
    assert.deepEqual([await focused(), await selected()], ['dave', ['dave']]);
    await pressAndWait(page, 'Home');
    assert.deepEqual([await focused(), await selected()], ['alice', ['alice']]);
    await pressAndWait(page, 'ArrowDown');
    // Right opens bob, Right again goes to his permission, Left back to him, Left closes him.
    const bob = '#tvUsers [role="treeitem"][aria-selected="true"]';
    await pressAndWait(page, 'ArrowRight');
    assert.equal(await page.getAttribute(bob, 'aria-expanded'), 'true');
    assert.equal(await focused(), 'bob');
    await pressAndWait(page, 'ArrowRight');
    assert.deepEqual([await focused(), await selected()], ['Orders.Edit', ['Orders.Edit']]);
    assert.equal(await page.getAttribute(bob, 'aria-level'), '2');
    assert.equal(await page.locator('#btRemovePermission').isEnabled(), true);
    await pressAndWait(page, 'ArrowLeft');
    assert.deepEqual([await focused(), await selected()], ['bob', ['bob']]);
    await pressAndWait(page, 'ArrowLeft');
    assert.equal(await page.getAttribute(bob, 'aria-expanded'), 'false');

    // Enter opens the editor on the selected user.
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.keyboard.press('Enter')]);
    assert.equal(await page.title(), 'Edit User');
    assert.equal(await page.locator('#edUserName').inputValue(), 'bob');
    await page.context().close();
  });

  test('at 390 x 844 every page fits the width and its controls can be used', async () => {
    const page = await newPage(Phone);
    const overflow = [];
    await everyPage(page, async (name, current) => {
      // Reflowed, not scaled: targets of 24 x 24 px or more, text of 12 px or more.
      const small = await current.evaluate(() => {
        const found = [];
        const page = document.querySelector('.iw-page');
        if (page && getComputedStyle(page).transform !== 'none') found.push('the page is scaled');
        const zoomOf = (e) => {
          let z = 1;
          for (let at = e; at; at = at.parentElement) z *= parseFloat(getComputedStyle(at).zoom) || 1;
          return z;
        };
        // A form that fits keeps its design (axe judges its targets with their spacing); a reflowed one
        // has every target at full size.
        const reflowed = document.documentElement.classList.contains('iw-reflow');
        for (const control of reflowed ? document.querySelectorAll('#iwform button:not(.iw-default), #iwform input:not([type="hidden"]), [role="treeitem"]') : []) {
          const b = control.getBoundingClientRect();
          if (b.width === 0 || control.closest('[hidden]')) continue;
          if (b.height < 24 || b.width < 24) found.push(`#${control.id || control.textContent} is ${b.width} x ${b.height}`);
        }
        for (const element of document.querySelectorAll('#iwform *')) {
          if (!element.childNodes.length || ![...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
          if (element.closest('[hidden]') || element.getBoundingClientRect().width === 0) continue;
          const px = parseFloat(getComputedStyle(element).fontSize) * zoomOf(element);
          if (px < 12) found.push(`"${element.textContent.trim().slice(0, 20)}" at ${px} px`);
        }
        return found;
      });
      for (const line of small) overflow.push(`${name}: ${line}`);
      const { scrollWidth, width } = await current.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        width: window.innerWidth,
      }));
      if (scrollWidth > width) overflow.push(`${name}: ${scrollWidth} > ${width}`);
      // The control furthest to the right is in view, and a tap there reaches it.
      const far = await current.evaluate(() => {
        let best = null;
        for (const control of document.querySelectorAll('#iwform button:not(.iw-default), #iwform input:not([type="hidden"])')) {
          const box = control.getBoundingClientRect();
          if (box.width === 0 || control.closest('[hidden]')) continue;
          if (!best || box.right > best.right) best = { id: control.id, right: box.right, x: box.left + box.width / 2, y: box.top + box.height / 2 };
        }
        return best;
      });
      if (!far) return;
      if (far.right > width) overflow.push(`${name}: #${far.id} ends at ${far.right}`);
      const hit = await current.evaluate(({ x, y }) => {
        const element = document.elementFromPoint(x, y);
        return element ? element.closest('button, input, label')?.id ?? element.id : '';
      }, far);
      if (far.id && hit !== far.id) overflow.push(`${name}: a tap on #${far.id} reaches #${hit}`);
    });
    assert.deepEqual(overflow, []);

    // A real tap on a button at the right edge does what a click does.
    await submit(page, page.locator('#btSecurity'));
    const close = await page.locator('#btClose').boundingBox();
    assert.ok(close.x + close.width <= Phone.width, 'Close is within the screen');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('#btClose').tap()]);
    assert.equal(await page.title(), 'Orvo demo: orders');
    await page.context().close();
  });
});
