// SPDX-License-Identifier: GPL-3.0-or-later
// score.js: the engine's scores as the page shows them. The engine scores from the side to
// move; the page always from White's side.

const GRAPH_CLIP_CP = 1000;  // the graph and the bar show scores up to 10 pawns

// The score of an info line in centipawns from White's side; a mate counts as 100 pawns
// less a centipawn per move to it (mate 0: the side to move is mated). `whiteToMove`: the
// side the engine searched for.
export function whiteCentipawns(score, whiteToMove) {
  const cp = score.cp !== undefined ? score.cp : Math.sign(score.mate || -1) * (10000 - Math.abs(score.mate));
  return whiteToMove ? cp : -cp;
}

// A score as people read it, from White's side: +0.35, -1.20, #3, #-2.
export function scoreText(score, whiteToMove) {
  if (score.mate !== undefined) {
    const m = whiteToMove ? score.mate : -score.mate;
    return '#' + m;
  }
  const cp = whiteToMove ? score.cp : -score.cp;
  return (cp > 0 ? '+' : cp < 0 ? '-' : '') + (Math.abs(cp) / 100).toFixed(2);
}

// The share of the bar (and the height in the graph) a score gets: 0 lost for White, 1 won.
export function whiteShare(cp) {
  const clipped = Math.max(-GRAPH_CLIP_CP, Math.min(GRAPH_CLIP_CP, cp));
  return 1 / (1 + Math.exp(-clipped / 250));
}
