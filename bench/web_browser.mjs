// The web security page measured in the browser: Debian's chromium, driven by playwright-core,
// against orvo-web on a database with the rows of bench_web's scale and the demo accounts.
//
//   node bench/web_browser.mjs [SCALE] [ROUNDS] [--identity]
//
// SCALE is 10k (default), 100k or 100kx10. --identity asks the server for answers that are not
// compressed (the browser asks for Brotli or gzip), to time the page without the front's encoding.
// Each round opens the page anew (a post of the home page's "Security" button, so Execute and the
// first rendering run again) and times it to the browser's load event, then times the clicks on
// it: select a user half-way down the list, expand it, type into the search box, scroll far down.
// A click is timed in the page, from the click to the next frame after the answer has been
// applied. Memory is the server process's resident size once the administrator's page is up, less
// what it was before the administrator logged in: after the first showing, and the most over the
// rounds (each closes the page and opens a new one, whose refills reuse what the allocator kept).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { startOrvoWeb, which } from '../tests/e2e/orvo-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ORVO_BUILD_DIR ?? path.join(root, 'build');
const args = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const identity = process.argv.includes('--identity');
const scale = args[0] ?? '10k';
const rounds = Number(args[1] ?? 5);
const users = { '10k': 10000, '100k': 100000, '100kx10': 100000 }[scale];
assert.ok(users, `no scale ${scale} (10k, 100k, 100kx10)`);
const RowHeight = 24; // the trees' rows (TIWTreeView::RowHeight)
const startServer = (database, extra = []) =>
  startOrvoWeb(path.join(build, 'apps/orvo-web/orvo-web'), ['--db', `sqlite:${database}`, ...extra]);



function stop(server) {
  return new Promise((resolve) => {
    server.child.removeAllListeners('exit');
    server.child.on('exit', resolve);
    server.child.kill('SIGTERM');
  });
}

const residentMB = (pid) => {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
};

// The demo accounts first (alice administers), then every row of bench_web's database.
async function makeDatabase(dir) {
  const bench = execFileSync(path.join(build, 'bench/bench_web'), ['--make-database', scale], { encoding: 'utf8' }).trim();
  const database = path.join(dir, 'web.db');
  await stop(await startServer(database, ['--demo-data']));
  // bench_web's random rows repeat some pairs, which the unique indexes of new tables refuse: they
  // become plain indexes on the same columns, as in bench_web's own database.
  const unique = execFileSync(which('sqlite3'), [database,
    "SELECT name || char(9) || sql FROM sqlite_master WHERE type = 'index' AND sql LIKE 'CREATE UNIQUE INDEX%'"],
  { encoding: 'utf8' }).split('\n').filter(Boolean).map((line) => line.split('\t'));
  const plain = unique.map(([name, sql]) => `DROP INDEX "${name}";\n${sql.replace(/^CREATE UNIQUE INDEX/, 'CREATE INDEX')};`);
  execFileSync(which('sqlite3'), [database], {
    input: `.timeout 10000
ATTACH '${bench}' AS b;
BEGIN;
${plain.join('\n')}
INSERT INTO Users (UserName, Password, AccessCount, Enabled) SELECT UserName, Password, AccessCount, Enabled FROM b.Users ORDER BY ID;
INSERT INTO UserPermissions (Permission, UserName) SELECT Permission, UserName FROM b.UserPermissions ORDER BY ID;
INSERT INTO Groups (GroupName) SELECT GroupName FROM b.Groups ORDER BY ID;
INSERT INTO GroupPermissions (Permission, UserName) SELECT Permission, UserName FROM b.GroupPermissions ORDER BY ID;
INSERT INTO GroupMembership (UserName, GroupName) SELECT UserName, GroupName FROM b.GroupMembership ORDER BY ID;
INSERT INTO Permissions (Permission) SELECT Permission FROM b.Permissions ORDER BY ID;
COMMIT;
`,
  });
  return database;
}

async function submit(page, locator) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 120000 }), locator.click()]);
}

// Runs an action on the page's tvUsers and resolves with the milliseconds from it to the next frame
// after the answer was applied.
const timed = (page, action, value) =>
  page.evaluate(
    ([what, arg]) =>
      new Promise((resolve) => {
        const form = document.getElementById('iwform');
        const start = performance.now();
        form.addEventListener('iw:updated', () => requestAnimationFrame(() => resolve(performance.now() - start)),
          { once: true });
        const search = document.getElementById('tvUsersSearch');
        switch (what) {
          case 'scroll':
            document.querySelector('#tvUsers .iw-tree-scroll').scrollTop = arg;
            break;
          case 'select':
            document.evaluate(`//div[@id="tvUsers"]//button[contains(@class,"iw-tvitem")][normalize-space(.)="${arg}"]`,
              document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();
            break;
          case 'expand':
            document.querySelector('#tvUsers li[aria-selected] .iw-tree-toggle').click();
            break;
          case 'search':
            search.value = arg;
            search.dispatchEvent(new KeyboardEvent('keyup', { key: arg.slice(-1) || 'Backspace', bubbles: true }));
            break;
          default:
            throw new Error(what);
        }
      }),
    [action, value],
  );

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
};
const fmt = (s) => `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)}`;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-browser-'));
let server;
let browser;
try {
  const database = await makeDatabase(tmp);
  server = await startServer(database);
  browser = await chromium.launch({
    executablePath: which('chromium'),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run'],
  });
  const page = await (await browser.newContext({ viewport: { width: 720, height: 360 } })).newPage();
  page.on('pageerror', (error) => { throw error; });
  if (identity) await page.setExtraHTTPHeaders({ 'Accept-Encoding': 'identity' });
  await page.goto(server.url);
  const before = residentMB(server.child.pid);
  await page.fill('#edUserName', 'alice');
  await page.fill('#edPassword', 'alice-pw');
  await submit(page, page.locator('#btLogin'));

  const times = { show: [], select: [], expand: [], search: [], scroll: [] };
  const memory = [];
  let bytes = 0;
  for (let round = 0; round < rounds; round += 1) {
    await submit(page, page.locator('#btSecurity'));
    const nav = await page.evaluate(() => performance.getEntriesByType('navigation')[0].toJSON());
    times.show.push(nav.loadEventEnd);
    bytes = nav.decodedBodySize;
    memory.push(residentMB(server.child.pid) - before);

    // Half-way down: scroll there (the rows follow), then select, expand, search, scroll.
    const half = Math.floor(users / 2);
    await timed(page, 'scroll', half * RowHeight);
    times.select.push(await timed(page, 'select', `user${half - 4 + (round % 4)}`));
    times.expand.push(await timed(page, 'expand'));
    times.search.push(await timed(page, 'search', `user${4 + round}`));
    await timed(page, 'search', '');
    times.scroll.push(await timed(page, 'scroll', (users - 200 - round) * RowHeight));
    await submit(page, page.locator('#btClose'));
  }
  console.log(`web security page in Chromium, ${scale}, ${rounds} rounds${identity ? ', answers not compressed' : ''}` +
    ' (min / median / max, ms)');
  console.log(`  first showing to the load event  ${fmt(stats(times.show))}   (page ${(bytes / 1024).toFixed(0)} KiB)`);
  for (const kind of ['select', 'expand', 'search', 'scroll'])
    console.log(`  click: ${kind.padEnd(26)} ${fmt(stats(times[kind]))}`);
  console.log(`  server memory of the administrator's session (resident): ${memory[0].toFixed(1)} MB after the ` +
    `first showing, at most ${Math.max(...memory).toFixed(1)} MB over the rounds`);
} finally {
  if (browser) await browser.close();
  if (server) await stop(server);
  fs.rmSync(tmp, { recursive: true, force: true });
}
