// Two orvo-web on one PostgreSQL database behind Debian's nginx with sticky sessions, as the
// README describes running it for real: a login through the proxy, a grant withdrawn by another
// process taking effect at the next request, and one instance stopped while the other keeps its
// sessions. Plain HTTP requests; no browser is needed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { findProgram, startOrvoWeb } from './orvo-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const serverBinary = process.env.ORVO_WEB ?? path.join(root, 'build/apps/orvo-web/orvo-web');
const startServer = (args) => startOrvoWeb(serverBinary, args);
const toolBinary = process.env.ORVO_TOOL ?? path.join(root, 'build/apps/orvo/orvo');
const pgUrl = process.env.ORVO_TEST_PG_URL;
const required = process.env.ORVO_REQUIRE_PG === '1';

const nginx = findProgram('nginx') || (fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : '');
const missing = !pgUrl ? 'ORVO_TEST_PG_URL is not set' : !nginx ? 'nginx is not installed' : '';
if (missing && required) throw new Error(`the proxy test needs what is missing: ${missing}`);

let tmp;
let database;
let proxy;
const instances = {};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}


function stopServer(instance) {
  if (!instance || instance.child.exitCode !== null) return Promise.resolve();
  instance.child.removeAllListeners('exit');
  return new Promise((resolve) => {
    instance.child.once('exit', resolve);
    instance.child.kill('SIGTERM');
  });
}

function nginxConfig(dir, port, a, b) {
  // The route cookie names the instance that answered; a value that names none goes to the pair,
  // so no client can point the proxy anywhere else.
  return `
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
${process.getuid() === 0 ? 'user root;' : ''}
events { worker_connections 128; }
http {
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  upstream orvo { server 127.0.0.1:${a}; server 127.0.0.1:${b}; }
  map $cookie_orvo_route $orvo_backend { a 127.0.0.1:${a}; b 127.0.0.1:${b}; default orvo; }
  map $upstream_addr $orvo_route { 127.0.0.1:${a} a; 127.0.0.1:${b} b; default ""; }
  server {
    listen 127.0.0.1:${port};
    location / {
      proxy_pass http://$orvo_backend;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $remote_addr;
      add_header Set-Cookie "orvo_route=$orvo_route; Path=/; HttpOnly; SameSite=Strict" always;
    }
  }
}
`;
}

async function waitForPort(port) {
  for (let i = 0; i < 100; i += 1) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`nothing listens on ${port}`);
}

// A browser session through one base URL: keeps its cookies and its page's hidden fields.
class Visitor {
  constructor(base) {
    this.base = base;
    this.cookies = new Map();
    this.fields = {};
  }

  async request(method, body) {
    const headers = { cookie: [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ') };
    if (body) headers['content-type'] = 'application/x-www-form-urlencoded';
    const response = await fetch(this.base, { method, headers, body, redirect: 'manual' });
    for (const line of response.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      const value = pair.slice(at + 1);
      if (value && !/Max-Age=0/i.test(line)) this.cookies.set(pair.slice(0, at), value);
      else this.cookies.delete(pair.slice(0, at));
    }
    const text = await response.text();
    for (const name of ['__token', '__form', '__seq']) {
      const match = text.match(new RegExp(`name="${name}" value="([^"]*)"`));
      if (match) this.fields[name] = match[1];
    }
    return { status: response.status, text };
  }

  get() { return this.request('GET'); }

  // A post is answered with a redirect to the page, which a browser then fetches.
  async post(event, values = {}) {
    const answer = await this.request('POST', new URLSearchParams({ ...this.fields, __event: event, ...values }).toString());
    return answer.status === 303 ? this.get() : answer;
  }
}

before(async () => {
  if (missing) return;
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-proxy-'));
  fs.chmodSync(tmp, 0o755);
  database = `orvo_proxy_${process.pid}`;
  execFileSync('psql', [pgUrl, '-qc', `CREATE DATABASE ${database}`]);
  const url = pgUrl.replace(/\/[^/]*$/, `/${database}`);
  // Behind the proxy every client comes from its address: the per-address limits are the proxy's.
  const common = ['--db', url, '--trusted-proxy', '127.0.0.1'];
  instances.a = await startServer([...common, '--demo-data']);
  instances.b = await startServer(common);
  instances.url = url;
  const port = await freePort();
  fs.writeFileSync(path.join(tmp, 'nginx.conf'), nginxConfig(tmp, port, instances.a.port, instances.b.port));
  proxy = spawn(nginx, ['-p', tmp, '-c', path.join(tmp, 'nginx.conf')], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  proxy.stderr.on('data', (chunk) => { errors += chunk; });
  proxy.on('exit', (code) => { if (code) console.error(`nginx ended (${code}): ${errors}`); });
  await waitForPort(port);
  instances.proxy = `http://127.0.0.1:${port}/`;
});

after(async () => {
  if (proxy && proxy.exitCode === null) {
    proxy.removeAllListeners('exit');
    await new Promise((resolve) => { proxy.once('exit', resolve); proxy.kill('SIGQUIT'); });
  }
  await stopServer(instances.a);
  await stopServer(instances.b);
  if (database) execFileSync('psql', [pgUrl, '-qc', `DROP DATABASE IF EXISTS ${database}`]);
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

test('two instances behind a proxy share the database and keep their own sessions', { skip: missing || false },
  async () => {
    const bob = new Visitor(instances.proxy);
    let page = await bob.get();
    assert.equal(page.status, 200);
    assert.match(page.text, /<title>Orvo demo: log in<\/title>/);
    const route = bob.cookies.get('orvo_route');
    assert.match(route ?? '', /^[ab]$/, 'the proxy names the instance');
    page = await bob.post('btLogin:click', { edUserName: 'bob', edPassword: 'bob-pw' });
    assert.match(page.text, /Welcome, Bob Builder/);
    assert.equal(bob.cookies.get('orvo_route'), route, 'the session stays on its instance');
    assert.doesNotMatch(page.text, /id="btNewOrder"[^>]*disabled/);

    // Another process withdraws the grant: the next request follows it.
    execFileSync(toolBinary, ['--db', instances.url, 'revoke', 'user', 'bob', 'Orders.Edit']);
    page = await bob.get();
    assert.match(page.text, /Welcome, Bob Builder/);
    assert.match(page.text, /id="btNewOrder"[^>]*disabled/);

    // A visitor served by the other instance logs in there; that instance is then stopped.
    const other = route === 'a' ? 'b' : 'a';
    const alice = new Visitor(instances.proxy);
    alice.cookies.set('orvo_route', other);
    await alice.get();
    page = await alice.post('btLogin:click', { edUserName: 'alice', edPassword: 'alice-pw' });
    assert.match(page.text, /Welcome, Alice Admin/);
    assert.equal(alice.cookies.get('orvo_route'), other);
    await stopServer(instances[other]);

    page = await bob.post('');
    assert.equal(page.status, 200);
    assert.match(page.text, /Welcome, Bob Builder/, 'the running instance kept its session');
    page = await bob.post('btNewOrder:click');
    assert.match(page.text, /That control is not available on the current page\. Nothing was changed\./,
      'the withdrawn grant holds');
    // A new visitor is served by the instance that runs, whatever its cookie says.
    const carol = new Visitor(instances.proxy);
    carol.cookies.set('orvo_route', 'nonsense');
    assert.equal((await carol.get()).status, 200);
  });
