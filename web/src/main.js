// SPDX-License-Identifier: GPL-3.0-or-later
// main.js: the page. A game against Tamsk (the engine in a Web Worker, engine.js) on a
// chessground board, with chess.js keeping the rules, the SAN moves and the PGN; and an
// analysis mode in which the engine shows its best lines for whatever is on the board.
import { Chessground } from 'chessground';
import { Chess, DEFAULT_POSITION } from 'chess.js';
import { Engine } from './engine.js';
import { scoreText, whiteCentipawns, whiteShare } from './score.js';

// Tunables of the page
const ELO_LEVELS = [1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000];
const ANALYSIS_REDRAW_MS = 100;  // the analysis lines are redrawn at most this often

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------------------
// State: the game and what the engine is doing with it
// ---------------------------------------------------------------------------------------

const state = {
  game: new Chess(),
  startFen: DEFAULT_POSITION,
  human: 'w',               // the colour the player moves in a game
  orientation: 'white',
  mode: 'play',             // 'play': against the engine; 'analyse': the player moves both sides
  analysing: false,         // an analysis search runs
  generation: 0,            // raised at every change of the board: older search results are stale
  evals: [],                // evals[ply]: score in centipawns from White's side after `ply` moves
  lines: [],                // the analysis lines shown, by multipv index
  pendingPromotion: null,   // {from, to} while the promotion choice is open
};

const engine = new Engine('engine/tamsk.js');
window.tamsk = { engine, state, board: null };  // for the browser tests and the curious

const board = Chessground($('board'), {
  orientation: 'white',
  coordinates: true,
  animation: { enabled: true, duration: 150 },
  highlight: { lastMove: true, check: true },
  premovable: { enabled: false },
  draggable: { enabled: true, showGhost: true },
  selectable: { enabled: true },
  movable: { free: false, showDests: true, events: { after: onBoardMove } },
});
window.tamsk.board = board;

// ---------------------------------------------------------------------------------------
// Scores
// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------
// The board and the game
// ---------------------------------------------------------------------------------------

function legalDests() {
  const dests = new Map();
  for (const m of state.game.moves({ verbose: true })) {
    if (!dests.has(m.from)) dests.set(m.from, []);
    dests.get(m.from).push(m.to);
  }
  return dests;
}

function gameOver() { return state.game.isGameOver(); }

// The colour the player may move now, or undefined.
function movableColor() {
  if (gameOver() || state.pendingPromotion) return undefined;
  const turn = state.game.turn();
  if (state.mode === 'play' && (turn !== state.human || engine.searching)) return undefined;
  return turn === 'w' ? 'white' : 'black';
}

function resultText() {
  const g = state.game;
  if (g.isCheckmate()) return (g.turn() === 'w' ? 'Black' : 'White') + ' wins by checkmate';
  if (g.isStalemate()) return 'Draw by stalemate';
  if (g.isInsufficientMaterial()) return 'Draw: insufficient material';
  if (g.isThreefoldRepetition()) return 'Draw by threefold repetition';
  if (g.isDrawByFiftyMoves()) return 'Draw by the fifty-move rule';
  return '';
}

function resultCode() {
  const g = state.game;
  if (g.isCheckmate()) return g.turn() === 'w' ? '0-1' : '1-0';
  return g.isDraw() || g.isStalemate() ? '1/2-1/2' : '*';
}

// Coordinate moves (e2e4, e7e8q) from the start position, for the engine.
function coordinateMoves() { return state.game.history({ verbose: true }).map((m) => m.lan); }

function drawBoard() {
  const g = state.game;
  const history = g.history({ verbose: true });
  const last = history[history.length - 1];
  const color = movableColor();
  board.set({
    fen: g.fen(),
    orientation: state.orientation,
    turnColor: g.turn() === 'w' ? 'white' : 'black',
    check: g.inCheck(),
    lastMove: last ? [last.from, last.to] : undefined,
    movable: { color, dests: color ? legalDests() : new Map() },
  });
}

function drawMoves() {
  const list = $('moves');
  list.textContent = '';
  const history = state.game.history({ verbose: true });
  const firstBlack = new Chess(state.startFen).turn() === 'b';
  let number = Number(state.startFen.split(' ')[5] || 1);
  let item = null;
  history.forEach((m, i) => {
    const white = (i % 2 === 0) !== firstBlack;
    if (white || item === null) {
      item = document.createElement('li');
      item.value = number;
      list.appendChild(item);
      if (!white) item.appendChild(moveSpan('...', -1));
    }
    item.appendChild(moveSpan(m.san, i + 1));
    if (!white) number++;
  });
  list.scrollTop = list.scrollHeight;
}

function moveSpan(text, ply) {
  const span = document.createElement('span');
  span.className = 'move';
  span.textContent = text;
  if (ply > 0) span.dataset.ply = ply;
  return span;
}

function drawStatus() {
  const result = resultText();
  let text;
  if (result) text = result + '.';
  else if (state.pendingPromotion) text = 'Choose the piece to promote to.';
  else if (state.mode === 'analyse') text = state.analysing ? 'Analysing...' : 'Analysis board: move either side.';
  else if (engine.searching) text = 'Tamsk is thinking...';
  else text = (state.game.turn() === 'w' ? 'White' : 'Black') + ' to move: your move.';
  if (!result && state.game.inCheck()) text = 'Check. ' + text;
  $('status').textContent = text;
  $('fen').textContent = state.game.fen();
  $('stop').disabled = !engine.searching;
  $('play').disabled = state.mode !== 'analyse';
}

function pgnText() {
  const g = new Chess();
  if (state.startFen !== DEFAULT_POSITION) {
    g.load(state.startFen);
    g.setHeader('SetUp', '1');
    g.setHeader('FEN', state.startFen);
  }
  g.setHeader('Event', state.mode === 'play' ? 'Game against Tamsk' : 'Analysis');
  g.setHeader('Date', new Date().toISOString().slice(0, 10).replace(/-/g, '.'));
  g.setHeader('White', state.mode === 'play' && state.human === 'b' ? 'Tamsk' : state.mode === 'play' ? 'Player' : '?');
  g.setHeader('Black', state.mode === 'play' && state.human === 'w' ? 'Tamsk' : state.mode === 'play' ? 'Player' : '?');
  for (const m of state.game.history({ verbose: true })) g.move(m.san);
  g.setHeader('Result', resultCode());
  return g.pgn();
}

function drawEvaluation() {
  // The bar: the latest score known for this position or before it
  const ply = state.game.history().length;
  let cp = null;
  for (let p = ply; p >= 0 && cp === null; p--) if (state.evals[p] !== undefined) cp = state.evals[p];
  const share = cp === null ? 0.5 : whiteShare(cp);
  const bar = $('eval-bar');
  bar.classList.toggle('flipped', state.orientation === 'black');
  bar.querySelector('.white-share').style.height = (share * 100).toFixed(1) + '%';
  const label = bar.querySelector('.label');
  label.textContent = cp === null ? '' : Math.abs(cp) >= 9000 ? '#' : (Math.abs(cp) / 100).toFixed(1);
  label.className = 'label ' + (cp !== null && cp < 0 ? 'black-side' : 'white-side');
  drawGraph();
}

// The evaluation over the game: one point per ply with a score; the area between the curve
// and the middle line is light where White is better, dark where Black is.
function drawGraph() {
  const svg = $('graph');
  const W = 600, H = 120;
  const plies = Math.max(state.game.history().length, 10);
  const points = [];
  state.evals.forEach((cp, ply) => {
    if (cp !== undefined && ply <= state.game.history().length)
      points.push([(ply / plies) * W, H - whiteShare(cp) * H]);
  });
  let shapes = `<defs><clipPath id="graph-top"><rect x="0" y="0" width="${W}" height="${H / 2}"/></clipPath>` +
    `<clipPath id="graph-bottom"><rect x="0" y="${H / 2}" width="${W}" height="${H / 2}"/></clipPath></defs>` +
    `<rect x="0" y="0" width="${W}" height="${H}" class="graph-bg"/>`;
  for (let p = 10; p < plies; p += 10) shapes += `<line x1="${(p / plies) * W}" y1="0" x2="${(p / plies) * W}" y2="${H}" class="graph-grid"/>`;
  if (points.length > 0) {
    const line = points.map((p) => p[0].toFixed(1) + ',' + p[1].toFixed(1)).join(' ');
    const first = points[0], last = points[points.length - 1];
    const area = `${first[0].toFixed(1)},${H / 2} ${line} ${last[0].toFixed(1)},${H / 2}`;
    shapes += `<polygon class="graph-white" clip-path="url(#graph-top)" points="${area}"/>`;
    shapes += `<polygon class="graph-black" clip-path="url(#graph-bottom)" points="${area}"/>`;
    shapes += `<polyline class="graph-line" points="${line}"/>`;
  }
  shapes += `<line x1="0" y1="${H / 2}" x2="${W}" y2="${H / 2}" class="graph-mid"/>`;
  const now = (state.game.history().length / plies) * W;
  shapes += `<line x1="${now}" y1="0" x2="${now}" y2="${H}" class="graph-now"/>`;
  svg.innerHTML = shapes;
}

// Everything that shows the game, after any change of it.
function redraw() {
  drawBoard();
  drawMoves();
  drawStatus();
  drawEvaluation();
  $('pgn').value = pgnText();
}

// The board changed (a move, a takeback, a new game, a loaded position): old searches are
// stale, and the engine moves, analyses or waits as the mode asks.
function boardChanged() {
  state.generation++;
  state.pendingPromotion = null;
  $('promotion').hidden = true;
  state.lines = [];
  drawAnalysis();
  redraw();
  if (gameOver()) {
    if (engine.searching) engine.stop();
    state.analysing = false;
    drawStatus();
    return;
  }
  if (state.mode === 'analyse' && state.analysing) startAnalysis();
  else if (state.mode === 'play' && state.game.turn() !== state.human) engineMove();
  else if (engine.searching) engine.stop().then(drawStatus);
}

function onBoardMove(from, to) {
  const piece = state.game.get(from);
  const lastRank = piece && piece.type === 'p' && (to[1] === '8' || to[1] === '1');
  if (lastRank) {
    state.pendingPromotion = { from, to };
    $('promotion').hidden = false;
    drawStatus();
    return;
  }
  playMove({ from, to });
}

function playMove(move) {
  try {
    state.game.move(move);
  } catch (e) {
    redraw();  // not legal: the board goes back
    return;
  }
  boardChanged();
}

for (const button of document.querySelectorAll('#promotion button')) {
  button.addEventListener('click', () => {
    const move = state.pendingPromotion;
    state.pendingPromotion = null;
    $('promotion').hidden = true;
    if (move) playMove({ ...move, promotion: button.dataset.piece });
  });
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && state.pendingPromotion) {
    state.pendingPromotion = null;
    $('promotion').hidden = true;
    redraw();
  }
});

// ---------------------------------------------------------------------------------------
// The engine: its move in a game, and the analysis
// ---------------------------------------------------------------------------------------

async function engineMove() {
  const generation = state.generation;
  const ply = state.game.history().length;
  const whiteToMove = state.game.turn() === 'w';
  const movetime = Number($('movetime').value);
  engine.setOption('MultiPV', '1');
  applyStrength();
  const search = engine.go(state.startFen, coordinateMoves(), `movetime ${movetime}`, (info) => {
    if (generation === state.generation && info.multipv === 1) {
      state.evals[ply] = whiteCentipawns(info.score, whiteToMove);
      drawEvaluation();
    }
  });
  drawBoard();
  drawStatus();
  const result = await search;
  if (generation !== state.generation || !result || !result.bestmove || result.bestmove === '(none)') {
    drawStatus();
    return;
  }
  const m = result.bestmove;
  try {
    state.game.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
  } catch (e) {
    console.error('engine move not legal: ' + m);
    drawStatus();
    return;
  }
  boardChanged();
}

let analysisRedrawDue = false;

function startAnalysis() {
  const generation = state.generation;
  const whiteToMove = state.game.turn() === 'w';
  const fen = state.game.fen();
  const ply = state.game.history().length;
  state.analysing = true;
  state.lines = [];
  engine.setOption('MultiPV', $('multipv').value);
  engine.setOption('UCI_LimitStrength', 'false');  // the analysis is always at full strength
  const search = engine.go(state.startFen, coordinateMoves(), 'infinite', (info) => {
    if (generation !== state.generation) return;
    state.lines[info.multipv - 1] = { ...info, fen, whiteToMove };
    if (info.multipv === 1) state.evals[ply] = whiteCentipawns(info.score, whiteToMove);
    if (!analysisRedrawDue) {
      analysisRedrawDue = true;
      setTimeout(() => {
        analysisRedrawDue = false;
        drawAnalysis();
        drawEvaluation();
      }, ANALYSIS_REDRAW_MS);
    }
  });
  drawStatus();
  search.then(() => {
    if (generation !== state.generation) return;
    state.analysing = false;
    drawAnalysis();
    drawStatus();
  });
}

// The SAN of a coordinate line from `fen`, with move numbers; stops at a move it cannot play.
function sanLine(fen, pv) {
  const g = new Chess(fen);
  const words = [];
  for (const m of pv) {
    const moveNumber = g.moveNumber();
    const white = g.turn() === 'w';
    let made;
    try {
      made = g.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
    } catch (e) {
      break;
    }
    if (white) words.push(moveNumber + '.');
    else if (words.length === 0) words.push(moveNumber + '...');
    words.push(made.san);
  }
  return words.join(' ');
}

function drawAnalysis() {
  const box = $('analysis');
  box.textContent = '';
  const count = Number($('multipv').value);
  state.lines.slice(0, count).forEach((line) => {
    if (!line) return;
    const row = document.createElement('div');
    row.className = 'line';
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(line.score, line.whiteToMove);
    const depth = document.createElement('span');
    depth.className = 'depth';
    depth.textContent = 'depth ' + line.depth;
    const moves = document.createElement('span');
    moves.className = 'pv';
    moves.textContent = sanLine(line.fen, line.pv);
    row.dataset.depth = line.depth;
    row.append(score, depth, moves);
    box.appendChild(row);
  });
  // The first move of each line as an arrow on the board, the best one the boldest
  const shapes = [];
  state.lines.slice(0, count).forEach((line, i) => {
    if (line && line.pv.length > 0 && line.fen === state.game.fen())
      shapes.push({ orig: line.pv[0].slice(0, 2), dest: line.pv[0].slice(2, 4), brush: i === 0 ? 'green' : 'paleGreen' });
  });
  board.setAutoShapes(shapes);
  if (state.lines[0] && state.lines[0].nps) {
    const speed = document.createElement('div');
    speed.className = 'speed';
    speed.textContent = `${(state.lines[0].nodes / 1e6).toFixed(1)} M nodes, ${(state.lines[0].nps / 1e6).toFixed(2)} M nodes/s`;
    box.appendChild(speed);
  }
}

// ---------------------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------------------

function newGame() {
  state.game = new Chess();
  state.startFen = DEFAULT_POSITION;
  const chosen = $('color').value;
  state.human = chosen === 'random' ? (Math.random() < 0.5 ? 'w' : 'b') : chosen;
  state.orientation = state.human === 'w' ? 'white' : 'black';
  state.mode = 'play';
  state.analysing = false;
  state.evals = [];
  boardChanged();
}

function takeBack() {
  const g = state.game;
  if (g.history().length === 0) return;
  if (state.mode === 'play') {
    // Back to the player's last turn: the engine's reply and the player's move
    if (engine.searching || g.turn() !== state.human) g.undo();
    else {
      g.undo();
      if (g.history().length > 0 && g.turn() !== state.human) g.undo();
    }
    if (g.turn() !== state.human) state.human = g.turn();  // a game the engine began
  } else {
    g.undo();
  }
  state.evals.length = Math.min(state.evals.length, g.history().length + 1);
  boardChanged();
}

function loadPasted() {
  const text = $('paste').value.trim();
  const report = $('load-result');
  if (!text) return;
  const g = new Chess();
  let start = DEFAULT_POSITION;
  try {
    if (/^[1-8pnbrqkPNBRQK/]+ [wb] /.test(text)) {
      g.load(text);
      start = g.fen();
    } else {
      g.loadPgn(text);
      const headers = g.getHeaders();
      if (headers.FEN) start = headers.FEN;
    }
  } catch (e) {
    report.textContent = 'Not a FEN or PGN I can read: ' + e.message;
    return;
  }
  report.textContent = 'Loaded.';
  state.game = g;
  state.startFen = start;
  state.human = g.turn();
  state.orientation = state.human === 'w' ? 'white' : 'black';
  state.evals = [];
  boardChanged();
}

function fillStrength() {
  const select = $('strength');
  select.add(new Option('full', 'full', true, true));
  for (const elo of ELO_LEVELS) select.add(new Option('Elo ' + elo, String(elo)));
}

function applyStrength() {
  const value = $('strength').value;
  engine.setOption('UCI_LimitStrength', value === 'full' ? 'false' : 'true');
  if (value !== 'full') engine.setOption('UCI_Elo', value);
}

$('new-game').addEventListener('click', newGame);
$('takeback').addEventListener('click', takeBack);
$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  redraw();
});
$('analyse').addEventListener('click', () => {
  state.mode = 'analyse';
  state.generation++;  // a move the engine was thinking about in a game is not played
  if (!gameOver()) startAnalysis();
  drawBoard();
  drawStatus();
});
$('stop').addEventListener('click', () => {
  // In a game, the engine plays the best move it has found so far
  engine.stop().then(() => {
    state.analysing = false;
    drawStatus();
  });
});
$('play').addEventListener('click', () => {
  state.mode = 'play';
  state.analysing = false;
  state.human = state.game.turn();
  state.generation++;
  engine.stop().then(() => { drawBoard(); drawStatus(); });
  redraw();
});
$('multipv').addEventListener('change', () => {
  if (!state.analysing) return;
  state.generation++;
  startAnalysis();
});
$('load').addEventListener('click', loadPasted);
$('copy-pgn').addEventListener('click', async () => {
  const text = $('pgn').value;
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    $('pgn').select();
    document.execCommand('copy');
  }
});

engine.onChange = drawStatus;
engine.onError = (message) => {
  $('status').textContent = 'The engine stopped: ' + message;
  console.error('engine: ' + message);
};
fillStrength();
redraw();
engine.ready.then(() => {
  drawStatus();
  if (state.mode === 'play' && state.game.turn() !== state.human) engineMove();
});
