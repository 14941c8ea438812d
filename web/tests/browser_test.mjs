// SPDX-License-Identifier: GPL-3.0-or-later
// browser_test.mjs: the page and the browser engine in a real Chromium (headless, driven
// by puppeteer-core over the DevTools protocol), served by Python's static file server as a
// visitor would get it.
//   node --test web/tests/browser_test.mjs   with the environment:
//   TAMSK_SITE        the folder web/build.sh made (required)
//   TAMSK_BENCH_TOTAL the node total of the native `tamsk bench` (default 10752621)
//   TAMSK_SCREENSHOT  where the screenshot of the page goes (default: in TAMSK_SITE's parent)
//   TAMSK_CHROMIUM    the browser (default: chromium, chromium-browser or google-chrome on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import puppeteer from 'puppeteer-core';
import { Chess } from 'chess.js';

const SITE = process.env.TAMSK_SITE;
const BENCH_TOTAL = Number(process.env.TAMSK_BENCH_TOTAL || 10752621);
const SCREENSHOT = process.env.TAMSK_SCREENSHOT || path.join(path.dirname(path.resolve(SITE || '.')), 'tamsk-page.png');
const MOVES_TO_PLAY = 10;      // full moves of the game played by clicks
const ENGINE_MOVETIME = '500'; // the engine's time per move in the game, milliseconds
const STOP_LIMIT_MS = 200;     // "stop" to "bestmove"

let server, browser, page, baseUrl, userDir;
const consoleErrors = [];

function findChromium() {
  if (process.env.TAMSK_CHROMIUM) return process.env.TAMSK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no Chromium found: set TAMSK_CHROMIUM');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

async function waitForServer(url, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch (e) { /* not yet */ }
    if (Date.now() > end) throw new Error('the static server did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

before(async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'TAMSK_SITE must name a folder built by web/build.sh');
  const port = await freePort();
  server = spawn('python3', ['-m', 'http.server', '-d', SITE, '--bind', '127.0.0.1', String(port)], { stdio: 'ignore' });
  baseUrl = `http://127.0.0.1:${port}/`;
  await waitForServer(baseUrl, 10000);
  userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsk-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDir}`,
    // Offline: every host but this machine is unknown, so a load from the network would fail
    // with a console error
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, args, userDataDir: userDir });
  page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 760 });
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('requestfailed', (r) => consoleErrors.push('failed to load ' + r.url()));
  await page.goto(baseUrl, { waitUntil: 'load' });
  await page.evaluate(() => window.tamsk.engine.ready);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (userDir) fs.rmSync(userDir, { recursive: true, force: true });
});

// ---------------------------------------------------------------------------------------
// Helpers on the page
// ---------------------------------------------------------------------------------------

// The centre of a square of #board in page coordinates, for the board's orientation.
async function squareCentre(square) {
  return page.evaluate((sq) => {
    const r = document.getElementById('board').getBoundingClientRect();
    const white = window.tamsk.state.orientation === 'white';
    const file = sq.charCodeAt(0) - 97, rank = Number(sq[1]) - 1;
    const col = white ? file : 7 - file, row = white ? 7 - rank : rank;
    return { x: r.left + (col + 0.5) * r.width / 8, y: r.top + (row + 0.5) * r.height / 8 };
  }, square);
}

async function clickSquare(square) {
  const p = await squareCentre(square);
  await page.mouse.click(p.x, p.y);
}

// The piece chessground shows on a square ("white pawn"), or null.
function pieceShown(square) {
  return page.evaluate((sq) => {
    for (const el of document.querySelectorAll('#board cg-board piece'))
      if (el.cgKey === sq && !el.classList.contains('ghost') && !el.classList.contains('fading')) return el.className.replace(/ ?anim/, '').trim();
    return null;
  }, square);
}

const historyOnPage = () => page.evaluate(() => window.tamsk.state.game.history({ verbose: true }).map((m) => ({ lan: m.lan, san: m.san, from: m.from, to: m.to, color: m.color, piece: m.piece, promotion: m.promotion })));
const text = (selector) => page.$eval(selector, (el) => el.textContent);

// Replays the page's moves on chess.js here: every one must be legal from the start position.
function replay(moves, fen) {
  const g = new Chess(fen);
  for (const m of moves) g.move({ from: m.lan.slice(0, 2), to: m.lan.slice(2, 4), promotion: m.lan[4] });
  return g;
}

const ROLE = { p: 'pawn', n: 'knight', b: 'bishop', r: 'rook', q: 'queen', k: 'king' };

// Waits until the page's game has `plies` moves (the engine answered) and its search ended.
async function waitForPlies(plies, ms = 30000) {
  await page.waitForFunction((n) => window.tamsk.state.game.history().length >= n && !window.tamsk.engine.searching, { timeout: ms }, plies);
  await new Promise((r) => setTimeout(r, 250));  // the board's animation of the last move
}

// A separate engine worker on the page: sends lines, collects the answers up to a line that
// matches `until`.
async function workerSession(lines, until, ms) {
  return page.evaluate(async (lines, until, ms) => {
    const w = new Worker('engine/tamsk.js');
    const seen = [];
    const done = new Promise((resolve) => {
      const timer = setTimeout(() => resolve('timeout'), ms);
      w.onmessage = (e) => {
        seen.push(String(e.data));
        if (new RegExp(until).test(String(e.data))) { clearTimeout(timer); resolve('done'); }
      };
    });
    for (const l of lines) w.postMessage(l);
    const how = await done;
    w.terminate();
    return { how, seen };
  }, lines, until, ms);
}

// ---------------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------------

test('the page loads its engine without a console error', async () => {
  assert.match(await text('#status'), /to move/);
  assert.equal(await text('#fen'), 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
  for (const id of ['#board', '#moves', '#fen', '#analysis', '#status', '#new-game', '#takeback', '#flip', '#analyse', '#stop'])
    assert.ok(await page.$(id), id + ' is on the page');
  // White at the bottom: a1 in the lower left corner holds a white rook
  assert.equal(await pieceShown('a1'), 'white rook');
  const a1 = await squareCentre('a1'), h8 = await squareCentre('h8');
  assert.ok(a1.x < h8.x && a1.y > h8.y, 'a1 lower left, h8 upper right');
  assert.deepEqual(consoleErrors, []);
});

test('opened from a file, the page says how to serve it', async () => {
  const filePage = await browser.newPage();
  await filePage.goto('file://' + path.resolve(SITE, 'index.html'), { waitUntil: 'load' });
  assert.match(await filePage.$eval('#status', (el) => el.textContent), /python3 -m http.server/);
  await filePage.close();
});

test('the browser engine announces no file options and no threads', async () => {
  const { how, seen } = await workerSession(['uci'], '^uciok$', 20000);
  assert.equal(how, 'done');
  const options = seen.filter((l) => l.startsWith('option name ')).map((l) => l.split(' type ')[0].slice(12));
  for (const name of ['Hash', 'MultiPV', 'UCI_LimitStrength', 'UCI_Elo', 'Move Overhead']) assert.ok(options.includes(name), name);
  for (const name of ['Threads', 'Learn', 'Use_Engine_Book', 'SyzygyPath', 'SyzygyProbeDepth', 'Syzygy50MoveRule', 'SyzygyProbeLimit'])
    assert.ok(!options.includes(name), name + ' is not announced');
});

test('bench in the worker gives the native node total', async () => {
  const { how, seen } = await workerSession(['bench'], '^Nodes searched: ', 240000);
  assert.equal(how, 'done', 'the bench ended');
  assert.equal(seen[seen.length - 1], `Nodes searched: ${BENCH_TOTAL}`);
  const speed = seen.find((l) => / nodes \d+ nps$/.test(l));
  console.log(`# browser bench: ${speed}`);
});

// Input reaching a running search: each case starts a search, sends lines during it (an
// entry "@N" waits N ms) and checks the answers; what was sent stands in the transcript as
// "> line", so that each answer can be placed before or after it.
const INPUT_CASES = [
  { name: 'isready is answered while the search goes on, stop ends it',
    lines: ['position startpos', 'go infinite', '@300', 'isready', '@300', 'stop'],
    expect: (at) => {
      assert.ok(at('readyok') > at('> isready') && at('readyok') < at('> stop'), 'readyok during the search');
      assert.ok(at('bestmove') > at('> stop'), 'the search went on until stop');
    } },
  { name: 'ponderhit turns a ponder search into one bound by the clock',
    lines: ['position startpos moves e2e4', 'go ponder wtime 2000 btime 2000', '@400', 'ponderhit'],
    expect: (at) => assert.ok(at('bestmove') > at('> ponderhit'), 'the search ended by itself after ponderhit') },
  { name: 'quit stops the search, which still answers',
    lines: ['position startpos', 'go infinite', '@300', 'quit', '@300', 'isready'],
    expect: (at) => {
      assert.ok(at('bestmove') > at('> quit'), 'bestmove after quit');
      assert.equal(at('readyok'), -1, 'nothing is read after quit');
    } },
];

for (const c of INPUT_CASES) {
  test('input during a search: ' + c.name, async () => {
    const seen = await page.evaluate(async (lines) => {
      const w = new Worker('engine/tamsk.js');
      const seen = [];
      w.onmessage = (e) => seen.push(String(e.data));
      for (const l of lines) {
        if (l.startsWith('@')) {
          await new Promise((r) => setTimeout(r, Number(l.slice(1))));
        } else {
          seen.push('> ' + l);
          w.postMessage(l);
        }
      }
      await new Promise((r) => setTimeout(r, 2500));
      w.terminate();
      return seen;
    }, c.lines);
    // The place of the first line that starts with `start`, -1 when there is none
    c.expect((start) => seen.findIndex((l) => l.startsWith(start)));
  });
}

test(`a game of ${MOVES_TO_PLAY} moves played by clicks, each engine reply legal and shown`, async () => {
  await page.select('#color', 'w');
  await page.select('#strength', 'full');
  await page.select('#movetime', ENGINE_MOVETIME);
  await page.click('#new-game');
  await page.waitForFunction(() => /your move/.test(document.getElementById('status').textContent));
  // The player's moves come from a quick search of a second engine, so that the game is a game
  const helper = await page.evaluateHandle(() => {
    const w = new Worker('engine/tamsk.js');
    w.best = null;
    w.onmessage = (e) => { if (String(e.data).startsWith('bestmove')) w.best = String(e.data).split(' ')[1]; };
    return w;
  });
  for (let move = 1; move <= MOVES_TO_PLAY; move++) {
    const before = await historyOnPage();
    const moves = before.map((m) => m.lan);
    await page.evaluate((w, moves) => {
      w.best = null;
      w.postMessage('position startpos' + (moves.length ? ' moves ' + moves.join(' ') : ''));
      w.postMessage('go depth 5');
    }, helper, moves);
    await page.waitForFunction((w) => w.best !== null, { timeout: 30000 }, helper);
    const choice = await page.evaluate((w) => w.best, helper);
    await clickSquare(choice.slice(0, 2));
    await clickSquare(choice.slice(2, 4));
    if (choice.length > 4) await page.click(`#promotion button[data-piece="${choice[4]}"]`);
    await waitForPlies(before.length + 2);
    const history = await historyOnPage();
    assert.equal(history[before.length].lan, choice, 'the clicked move was played');
    // The engine's reply: legal from the position before it, on the board and in #moves
    const reply = history[before.length + 1];
    const g = replay(history.slice(0, before.length + 1));
    assert.doesNotThrow(() => g.move({ from: reply.lan.slice(0, 2), to: reply.lan.slice(2, 4), promotion: reply.lan[4] }), 'legal reply ' + reply.lan);
    assert.equal(await pieceShown(reply.to), `black ${ROLE[reply.promotion || reply.piece]}`);
    assert.equal(await pieceShown(reply.from), null);
    assert.ok((await text('#moves')).includes(reply.san), '#moves shows ' + reply.san);
    assert.equal(await text('#fen'), g.fen());
  }
  const pgn = await page.$eval('#pgn', (el) => el.value);
  const check = new Chess();
  check.loadPgn(pgn);
  assert.equal(check.history().length, 2 * MOVES_TO_PLAY, 'the PGN holds the game');
});

test('analysis shows up to three lines that deepen, follows the board, and stop ends it within 200 ms', async () => {
  await page.select('#multipv', '3');
  await page.click('#analyse');
  const depths = [];
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const lines = await page.$$eval('#analysis .line', (rows) => rows.map((r) => ({ depth: Number(r.dataset.depth), text: r.textContent })));
    if (lines.length === 3 && (depths.length === 0 || lines[0].depth > depths[depths.length - 1])) depths.push(lines[0].depth);
    if (depths.length >= 3) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(depths.length >= 3, 'three increasing depths seen: ' + depths.join(', '));
  const rows = await page.$$eval('#analysis .line', (rs) => rs.map((r) => [r.querySelector('.score').textContent, r.querySelector('.pv').textContent]));
  assert.equal(rows.length, 3);
  const fen = await text('#fen');
  for (const [score, line] of rows) {
    assert.match(score, /^([+-]?\d+\.\d\d|#-?\d+)$/);
    const firstSan = line.replace(/^\d+\.(\.\.)?\s*/, '').split(' ')[0];
    assert.doesNotThrow(() => new Chess(fen).move(firstSan), 'the line starts with a legal move: ' + line);
  }
  assert.ok(await page.$eval('#graph', (svg) => svg.querySelector('.graph-line') !== null), 'the graph has a curve');
  await page.screenshot({ path: SCREENSHOT, fullPage: true });
  console.log(`# screenshot: ${SCREENSHOT}`);

  // A move on the board: the analysis goes on for the new position (Black to move now)
  const before = (await historyOnPage()).length;
  const best = await page.evaluate(() => window.tamsk.state.lines[0].pv[0]);
  await clickSquare(best.slice(0, 2));
  await clickSquare(best.slice(2, 4));
  if (best.length > 4) await page.click(`#promotion button[data-piece="${best[4]}"]`);
  await page.waitForFunction((n) => window.tamsk.state.game.history().length === n + 1, {}, before);
  await page.waitForFunction(() => document.querySelectorAll('#analysis .line').length > 0 && window.tamsk.engine.searching, { timeout: 20000 });
  const newLine = await page.$eval('#analysis .line .pv', (el) => el.textContent);
  assert.match(newLine, /^\d+\.\.\. /, 'the line is Black\'s: ' + newLine);

  await page.click('#stop');
  await page.waitForFunction(() => !window.tamsk.engine.searching, { timeout: 5000 });
  const stopMs = await page.evaluate(() => window.tamsk.engine.lastStopMs);
  console.log(`# stop to bestmove: ${stopMs.toFixed(1)} ms`);
  assert.ok(stopMs < STOP_LIMIT_MS, `stopped in ${stopMs} ms`);
  assert.match(await text('#status'), /Analysis board/);
});

test('a game as Black at an Elo level started during an analysis: the engine plays at that level', async () => {
  await page.select('#movetime', ENGINE_MOVETIME);
  await page.click('#analyse');
  await page.waitForFunction(() => document.querySelectorAll('#analysis .line').length > 0, { timeout: 20000 });
  await page.select('#strength', '1200');
  await page.select('#color', 'b');
  await page.click('#new-game');
  await waitForPlies(1);
  // The options reach the engine after the analysis stopped, before the search for its move
  const sent = await page.evaluate(() => window.tamsk.engine.sent);
  const go = sent.lastIndexOf('go movetime ' + ENGINE_MOVETIME), stop = sent.lastIndexOf('stop');
  const between = sent.slice(stop, go);
  for (const line of ['setoption name MultiPV value 1', 'setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1200'])
    assert.ok(between.includes(line), line + ' between stop and go: ' + between.join(' | '));
  const [first] = await historyOnPage();
  assert.equal(first.color, 'w');
  assert.doesNotThrow(() => new Chess().move(first.san));
  assert.equal(await page.evaluate(() => window.tamsk.state.orientation), 'black', 'Black at the bottom');
  assert.match(await text('#status'), /your move/);
  await page.select('#strength', 'full');
});

test('a move by dragging, a take-back and the flip', async () => {
  await page.select('#color', 'w');
  await page.click('#new-game');
  await page.waitForFunction(() => /your move/.test(document.getElementById('status').textContent));
  const from = await squareCentre('g1'), to = await squareCentre('f3');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
  await waitForPlies(2);
  assert.equal((await historyOnPage())[0].san, 'Nf3');
  assert.equal(await pieceShown('f3'), 'white knight');
  await page.click('#takeback');
  assert.equal((await historyOnPage()).length, 0, 'the take-back returns to the player\'s turn');
  assert.equal(await pieceShown('g1'), 'white knight');
  await page.click('#flip');
  const a1 = await page.evaluate(() => window.tamsk.state.orientation);
  assert.equal(a1, 'black');
  await page.click('#flip');
});

test('promotion by choice, and the result of every way a game ends', async () => {
  await page.click('details summary');  // the PGN and FEN box
  // A pawn on the seventh rank: a7-a8 offers the choice; a knight is taken
  await page.$eval('#paste', (el) => { el.value = '7k/P6p/8/8/8/8/7P/K7 w - - 0 1'; });
  await page.click('#load');
  await page.waitForFunction(() => /your move/.test(document.getElementById('status').textContent));
  await clickSquare('a7');
  await clickSquare('a8');
  await page.waitForSelector('#promotion:not([hidden])');
  await page.click('#promotion button[data-piece="n"]');
  await waitForPlies(2);
  const history = await historyOnPage();
  assert.equal(history[0].san, 'a8=N');
  assert.ok((await text('#moves')).includes('a8=N'));
  assert.doesNotThrow(() => replay(history, '7k/P6p/8/8/8/8/7P/K7 w - - 0 1'));
  if (history[1].to !== 'a8') assert.equal(await pieceShown('a8'), 'white knight');

  // Game ends: a pasted game or position shows its result in #status
  const ENDINGS = [
    { paste: '1. f3 e5 2. g4 Qh4#', status: /Black wins by checkmate/ },
    { paste: '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', status: /stalemate/ },
    { paste: '8/8/8/4k3/8/8/3K4/8 w - - 0 1', status: /insufficient material/ },
    { paste: '8/8/8/4k3/8/8/3KR3/8 w - - 100 80', status: /fifty-move/ },
    { paste: '1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8', status: /repetition/ },
  ];
  for (const e of ENDINGS) {
    await page.$eval('#paste', (el, v) => { el.value = v; }, e.paste);
    await page.click('#load');
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('status').textContent), { timeout: 5000 }, e.status.source);
    assert.equal(await page.evaluate(() => window.tamsk.engine.searching), false, 'the engine does not search a finished game');
  }
  assert.deepEqual(consoleErrors, [], 'no console error during the tests');
});
