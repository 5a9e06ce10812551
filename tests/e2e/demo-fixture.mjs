// What the browser tests of the demo share: orvo-web on a fresh demo database with Chromium for the
// whole test file, and the two ways a page answers a control (a posting, an async update).
import { after, before } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { startOrvoWeb, which } from './orvo-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const serverBinary = process.env.ORVO_WEB ?? path.join(root, 'build/apps/orvo-web/orvo-web');
export const shots = process.env.ORVO_SCREENSHOT_DIR ?? path.join(root, 'build/screenshots');

// Registers the file's hooks: a folder of its own (named from prefix) with the demo database,
// orvo-web on it, then prepare(database) if given (the server has made the tables by then), then
// Chromium. The object's folder, database, server and browser are set once the hooks have run.
export function useDemo(prefix, { prepare } = {}) {
  const demo = {};
  before(async () => {
    demo.folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    demo.database = path.join(demo.folder, 'demo.db');
    demo.server = await startOrvoWeb(serverBinary, ['--db', `sqlite:${demo.database}`, '--demo-data']);
    if (prepare) await prepare(demo.database);
    demo.browser = await chromium.launch({
      executablePath: which('chromium'),
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run'],
    });
    fs.mkdirSync(shots, { recursive: true });
  });
  after(async () => {
    if (demo.browser) await demo.browser.close();
    if (demo.server) {
      demo.server.child.removeAllListeners('exit');
      demo.server.child.kill('SIGTERM');
    }
    if (demo.folder) fs.rmSync(demo.folder, { recursive: true, force: true });
  });
  return demo;
}

// Clicks a control that posts the page and waits for the page that answers it.
export async function submit(page, locator) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), locator.click()]);
}

// Runs act (a click or a key whose event goes async) and waits until the page has the answer.
export async function afterUpdate(page, act) {
  await page.evaluate(() => {
    window.iwUpdated = false;
    document.getElementById('iwform').addEventListener('iw:updated', () => { window.iwUpdated = true; }, { once: true });
  });
  await act();
  // The first answer, and then every event the action queued (each key typed sends one).
  await page.waitForFunction(() => window.iwUpdated && !document.getElementById('iwform').hasAttribute('aria-busy'));
}

// Logs in on the demo's login page.
export async function login(page, user, password) {
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', password);
  await submit(page, page.locator('#btLogin'));
}
