// SPDX-License-Identifier: GPL-3.0-or-later
// score_test.mjs: the page's reading of the engine's info lines and its scores from White's
// side (node --test web/tests/score_test.mjs; no browser needed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseInfo } from '../src/engine.js';
import { scoreText, whiteCentipawns, whiteShare } from '../src/score.js';

test('info lines: the fields the page reads, and the lines without a score', () => {
  const CASES = [
    ['info depth 12 seldepth 30 time 812 nodes 2920000 nps 3596059 hashfull 310 score cp 35 pv e2e4 e7e5 g1f3',
      { depth: 12, multipv: 1, score: { cp: 35 }, nodes: 2920000, nps: 3596059, pv: ['e2e4', 'e7e5', 'g1f3'] }],
    ['info depth 9 seldepth 21 time 300 nodes 900000 nps 3000000 hashfull 80 multipv 3 score cp -41 pv c1g5 d8d7',
      { depth: 9, multipv: 3, score: { cp: -41 }, pv: ['c1g5', 'd8d7'] }],
    ['info depth 7 seldepth 9 time 10 nodes 5000 nps 500000 hashfull 1 score mate -2 pv h7h8 g6g7',
      { depth: 7, score: { mate: -2 }, pv: ['h7h8', 'g6g7'] }],
    ['info depth 15 seldepth 33 time 4000 nodes 8101514 nps 2025300 hashfull 505 score cp 22 lowerbound pv d2d4',
      { depth: 15, score: { cp: 22 }, bound: 'lowerbound', pv: ['d2d4'] }],
    ['info currmove e2e4 currmovenumber 1 depth 14 seldepth 30 nodes 4000000 nps 3000000 hashfull 400', null],
    ['info string searchmoves: e9e4 is not a legal move, skipped', null],
    ['bestmove e2e4 ponder e7e5', null],
  ];
  for (const [line, want] of CASES) {
    const got = parseInfo(line);
    if (want === null) assert.equal(got, null, line);
    else for (const [key, value] of Object.entries(want)) assert.deepEqual(got[key], value, line + ': ' + key);
  }
});

test('scores from White\'s side: the engine\'s view turned for Black to move', () => {
  const CASES = [
    // score, white to move, text, centipawns
    [{ cp: 35 }, true, '+0.35', 35],
    [{ cp: 35 }, false, '-0.35', -35],
    [{ cp: -120 }, false, '+1.20', 120],
    [{ cp: 0 }, true, '0.00', 0],
    [{ mate: 3 }, true, '#3', 9997],
    [{ mate: 3 }, false, '#-3', -9997],
    [{ mate: -2 }, false, '#2', 9998],
    [{ mate: 0 }, true, '#0', -10000],
  ];
  for (const [score, whiteToMove, text, cp] of CASES) {
    assert.equal(scoreText(score, whiteToMove), text, JSON.stringify(score) + (whiteToMove ? ' white' : ' black'));
    assert.equal(whiteCentipawns(score, whiteToMove), cp, JSON.stringify(score) + (whiteToMove ? ' white' : ' black'));
  }
});

test('the bar: even at 0, more for White as the score rises, clipped at 10 pawns', () => {
  assert.equal(whiteShare(0), 0.5);
  assert.ok(whiteShare(100) > 0.5 && whiteShare(100) < whiteShare(300));
  assert.equal(whiteShare(-100), 1 - whiteShare(100));
  assert.equal(whiteShare(9997), whiteShare(1000));
  assert.ok(whiteShare(1000) < 1 && whiteShare(-1000) > 0);
});
