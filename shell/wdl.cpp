// SPDX-License-Identifier: GPL-3.0-or-later
// wdl.cpp: the expected wins, draws and losses per mille that the "info" lines carry with
// UCI_ShowWDL on. A mate or a result of the endgame tables gives its figure outright; any
// other score goes through a model fitted to the engine's own games (tools/fit_wdl.py,
// doc/wdl.md): the chance of a win is a logistic function of the score, whose midpoint and
// width depend on the material left on the board, and the chance of a loss the same
// function of the negated score; a draw is what remains.
#include <cmath>

#include "../search/search.h"
#include "../search/syzygy.h"
#include "shell.h"

// The fitted model. With m the material on the board (pawn 1, knight and bishop 3, rook 5,
// queen 9, both sides, held to WDL_MATERIAL_MIN..WDL_MATERIAL_MAX) and t = m / 58, the
// midpoint is a(t) = A[0] + A[1] t + A[2] t^2 + A[3] t^3 centipawns and the width b(t)
// likewise from B; P(win) = 1 / (1 + exp((a - score) / b)), P(loss) = 1 / (1 + exp((a +
// score) / b)).
static const double WDL_A[4] = {288.955, -221.954, -81.491, 103.802};
static const double WDL_B[4] = {80.593, 24.884, 15.200, -1.016};
constexpr int WDL_MATERIAL_MIN = 10;
constexpr int WDL_MATERIAL_MAX = 78;
constexpr double WDL_MATERIAL_SCALE = 58.0;

// The per-mille figure of a chance, rounded to the nearest.
static int per_mille(double p) { return int(std::lround(1000.0 * p)); }

WinDrawLoss wdl_model(int score, int material) {
    const int m = material < WDL_MATERIAL_MIN ? WDL_MATERIAL_MIN : material > WDL_MATERIAL_MAX ? WDL_MATERIAL_MAX : material;
    const double t = m / WDL_MATERIAL_SCALE;
    const double a = ((WDL_A[3] * t + WDL_A[2]) * t + WDL_A[1]) * t + WDL_A[0];
    const double b = ((WDL_B[3] * t + WDL_B[2]) * t + WDL_B[1]) * t + WDL_B[0];
    WinDrawLoss r;
    r.win = per_mille(1.0 / (1.0 + std::exp((a - score) / b)));
    r.loss = per_mille(1.0 / (1.0 + std::exp((a + score) / b)));
    if (r.win + r.loss > 1000) {  // only for a midpoint below 0, which no fit gives
        if (score >= 0) r.win = 1000 - r.loss;
        else r.loss = 1000 - r.win;
    }
    r.draw = 1000 - r.win - r.loss;
    return r;
}

WinDrawLoss wdl_of_report(int score, int material, int table_result) {
    if (table_result == TABLE_RESULT_WIN) return {1000, 0, 0};
    if (table_result == TABLE_RESULT_DRAW) return {0, 1000, 0};
    if (table_result == TABLE_RESULT_LOSS) return {0, 0, 1000};
    if (score >= MATE_BOUND || (is_tablebase_score(score) && score > 0)) return {1000, 0, 0};
    if (score <= -MATE_BOUND || (is_tablebase_score(score) && score < 0)) return {0, 0, 1000};
    return wdl_model(score, material);
}
