// SPDX-License-Identifier: GPL-3.0-or-later
// measure_speed.mjs: the browser engine's speed against the native engine's on the same
// machine and the same bench (40 positions, depth 8). Runs, in turn for each round, the
// native `tamsk bench`, the page's engine in Chromium (`bench` from the command line of the
// worker) and, when given, a build without Asyncify (TAMSK_ASYNCIFY=OFF), whose difference
// to the page's engine is what hearing input during a search costs. Prints the nodes per
// second of every run and the medians.
//   node web/tests/measure_speed.mjs NATIVE_TAMSK SITE_DIR [NO_ASYNCIFY_BUILD_DIR] [ROUNDS]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import puppeteer from 'puppeteer-core';

const [native, site, plain, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
if (!native || !site) {
  console.error('usage: node web/tests/measure_speed.mjs NATIVE_TAMSK SITE_DIR [NO_ASYNCIFY_BUILD_DIR] [ROUNDS]');
  process.exit(2);
}

// A folder served beside the site with the build without Asyncify, when there is one
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsk-speed-'));
fs.cpSync(site, path.join(root, 'site'), { recursive: true });
if (plain) {
  fs.mkdirSync(path.join(root, 'plain'));
  for (const f of ['tamsk.js', 'tamsk.wasm']) fs.copyFileSync(path.join(plain, f), path.join(root, 'plain', f));
  fs.copyFileSync(path.join(site, 'index.html'), path.join(root, 'plain', 'index.html'));
}
const port = await new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const server = spawn('python3', ['-m', 'http.server', '-d', root, '--bind', '127.0.0.1', String(port)], { stdio: 'ignore' });
process.on('exit', () => server.kill());  // also when a run fails
await new Promise((r) => setTimeout(r, 1000));

const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsk-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${userDir}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.TAMSK_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(), headless: false, args, userDataDir: userDir });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${port}/site/licenses/index.html`);

// The bench of a worker script in the browser: its "N nodes M nps" line.
async function browserBench(script) {
  return page.evaluate((script) => new Promise((resolve) => {
    const w = new Worker(script + '?bench');
    w.onmessage = (e) => {
      const m = /^(\d+) nodes (\d+) nps$/.exec(String(e.data));
      if (m) { w.terminate(); resolve({ nodes: Number(m[1]), nps: Number(m[2]) }); }
    };
  }), script);
}

function nativeBench() {
  const out = execFileSync(native, ['bench'], { encoding: 'utf8' });
  const m = /^(\d+) nodes (\d+) nps$/m.exec(out);
  return { nodes: Number(m[1]), nps: Number(m[2]) };
}

const runs = { native: [], browser: [], plain: [] };
for (let r = 1; r <= rounds; r++) {
  const n = nativeBench();
  const b = await browserBench(`/site/engine/tamsk.js`);
  const p = plain ? await browserBench(`/plain/tamsk.js`) : null;
  runs.native.push(n.nps), runs.browser.push(b.nps);
  if (p) runs.plain.push(p.nps);
  console.log(`round ${r}: native ${n.nps} nps (${n.nodes} nodes), browser ${b.nps} nps (${b.nodes} nodes)` +
    (p ? `, browser without Asyncify ${p.nps} nps (${p.nodes} nodes)` : ''));
}
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const mn = median(runs.native), mb = median(runs.browser);
console.log(`median: native ${mn} nps, browser ${mb} nps: ${(100 * mb / mn).toFixed(1)}% of native`);
if (plain) {
  const mp = median(runs.plain);
  console.log(`median without Asyncify ${mp} nps: Asyncify costs ${(100 * (1 - mb / mp)).toFixed(1)}%`);
}
await browser.close();
server.kill();
fs.rmSync(root, { recursive: true, force: true });
fs.rmSync(userDir, { recursive: true, force: true });
