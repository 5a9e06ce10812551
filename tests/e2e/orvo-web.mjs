// What the browser tests, the proxy test and the browser benchmark share: finding programs on PATH
// and starting and stopping orvo-web on a free port of 127.0.0.1.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';

// The program's full path on PATH, or '' when it is not there.
export function findProgram(program) {
  return execFileSync('sh', ['-c', `command -v ${program} || true`], { encoding: 'utf8' }).trim();
}

// The same, failing when the program is missing.
export function which(program) {
  const found = findProgram(program);
  assert.ok(found, `${program} is not on PATH (./scripts/test installs it)`);
  return found;
}

// Starts the orvo-web binary with args and a free port; resolves with the child, its address and
// its port once it prints them.
export function startOrvoWeb(binary, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [...args, '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => reject(new Error(`orvo-web did not start:\n${output}`)), 30000);
    const read = (chunk) => {
      output += chunk;
      const match = output.match(/on (http:\/\/127\.0\.0\.1:(\d+)\/)/);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1], port: Number(match[2]) });
      }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`orvo-web ended (${code}):\n${output}`));
    });
  });
}
