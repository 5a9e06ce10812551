// A visitor who waits on the login page while other addresses flood it, and the server's memory.
//
//   node bench/login_page_flood.mjs [SECONDS [ADDRESSES [CONNECTIONS]]] [-- ORVO-WEB OPTIONS]
//       (defaults: 60 s, 100 addresses, 2 keep-alive connections each)
//
// Starts orvo-web (build/apps/orvo-web/orvo-web, ORVO_BUILD_DIR stands in for build/) on a fresh
// demo database. A visitor from 127.0.0.2 loads the login page; then ADDRESSES x CONNECTIONS
// clients (127.0.3.x, 127.0.4.x ...) load the page without a cookie as fast as they are answered,
// for SECONDS; then the visitor, the flood still going, logs in as alice with the page loaded
// before the flood and follows the redirect, which must greet her. Printed: the flood's pages per
// second and failures, the visitor's login (status, time, greeting), the server's sessions are
// not visible from outside, so its resident memory before, at most during, and after the flood.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startOrvoWeb } from '../tests/e2e/orvo-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ORVO_BUILD_DIR ?? path.join(root, 'build');
const split = process.argv.indexOf('--');
const own = split < 0 ? process.argv.slice(2) : process.argv.slice(2, split);
const extra = split < 0 ? [] : process.argv.slice(split + 1);
const seconds = Number(own[0] ?? 60);
const addresses = Number(own[1] ?? 100);
const connections = Number(own[2] ?? 2);

const residentMiB = (pid) => {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
};

function request(port, agent, method, target, headers = {}, body = null) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, agent, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', (e) => resolve({ status: 0, headers: {}, body: String(e) }));
    if (body) req.write(body);
    req.end();
  });
}

const agentFrom = (address, sockets = 1) =>
  new http.Agent({ keepAlive: true, maxSockets: sockets, localAddress: address });
const fields = (html) =>
  Object.fromEntries([...html.matchAll(/<input type="hidden" name="(__\w+)" value="([^"]*)">/g)].map((m) => [m[1], m[2]]));
const cookieOf = (res) => (res.headers['set-cookie'] ?? [])[0]?.split(';')[0] ?? '';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-flood-'));
const server = await startOrvoWeb(path.join(build, 'apps/orvo-web/orvo-web'), [
  '--db', `sqlite:${path.join(dir, 'demo.db')}`, '--demo-data', '--log-file', path.join(dir, 'log'), ...extra]);
try {
  const pid = server.child.pid;
  const visitor = agentFrom('127.0.0.2');
  const page = await request(server.port, visitor, 'GET', '/');
  assert.equal(page.status, 200);
  const visitorCookie = cookieOf(page);
  const form = fields(page.body);
  const before = residentMiB(pid);

  let pages = 0;
  let failed = 0;
  let most = before;
  let running = true;
  const flooders = [];
  for (let a = 0; a < addresses; a++) {
    const agent = agentFrom(`127.0.${3 + Math.floor(a / 250)}.${1 + (a % 250)}`, connections);
    for (let c = 0; c < connections; c++)
      flooders.push((async () => {
        while (running) {
          const r = await request(server.port, agent, 'GET', '/');
          if (r.status === 200) pages++;
          else failed++;
        }
      })());
  }
  const sampler = setInterval(() => { most = Math.max(most, residentMiB(pid)); }, 250);
  const start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const flooded = (Date.now() - start) / 1000;

  const body = new URLSearchParams({ ...form, edUserName: 'alice', edPassword: 'alice-pw', __event: 'btLogin:click' });
  const loginStart = Date.now();
  const login = await request(server.port, visitor, 'POST', '/',
    { Cookie: visitorCookie, 'Content-Type': 'application/x-www-form-urlencoded' }, body.toString());
  const session = cookieOf(login) || visitorCookie;
  const home = await request(server.port, visitor, 'GET', '/', { Cookie: session });
  const loginMs = Date.now() - loginStart;
  const greeted = home.body.includes('Orvo demo: orders');
  const during = residentMiB(pid);
  running = false;
  await Promise.all(flooders);
  clearInterval(sampler);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const after = residentMiB(pid);

  console.log(`flood: ${addresses} addresses x ${connections} connections for ${flooded.toFixed(1)} s: ` +
    `${pages} pages (${Math.round(pages / flooded)}/s), ${failed} failed`);
  console.log(`visitor: login page loaded ${seconds} s before; login ${login.status}, ` +
    `${loginMs} ms to the page after it, ${greeted ? 'greeted' : 'NOT greeted'}`);
  console.log(`server resident memory: before ${before.toFixed(1)} MiB, at most ${most.toFixed(1)} MiB during, ` +
    `${during.toFixed(1)} MiB at the login, ${after.toFixed(1)} MiB after`);
  process.exitCode = login.status === 303 && greeted ? 0 : 1;
} finally {
  server.child.kill('SIGTERM');
  fs.rmSync(dir, { recursive: true, force: true });
}
