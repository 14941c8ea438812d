// SPDX-License-Identifier: GPL-3.0-or-later
// The win/draw/loss figures: the model's shape over scores and material (the figures sum to
// 1000, a win grows and a loss shrinks with the score, a score and its negation mirror each
// other, an even score draws far more often in an ending than with every piece on the
// board, as the engine's games show), and what overrides it: mates, tablebase scores and the
// tables' verdict on the root.
#include <gtest/gtest.h>

#include "search/search.h"
#include "search/syzygy.h"
#include "shell/shell.h"

namespace {

TEST(WdlModel, FiguresSumToAThousandAndFollowTheScore) {
    for (int material = 0; material <= 100; material += 5) {
        SCOPED_TRACE(material);
        WinDrawLoss last = wdl_model(-EVAL_LIMIT, material);
        for (int score = -EVAL_LIMIT; score <= EVAL_LIMIT; score += 25) {
            const WinDrawLoss r = wdl_model(score, material), m = wdl_model(-score, material);
            EXPECT_EQ(r.win + r.draw + r.loss, 1000) << score;
            EXPECT_GE(r.win, 0) << score;
            EXPECT_GE(r.draw, 0) << score;
            EXPECT_GE(r.loss, 0) << score;
            EXPECT_GE(r.win, last.win) << score;
            EXPECT_LE(r.loss, last.loss) << score;
            EXPECT_EQ(r.win, m.loss) << score;
            last = r;
        }
        EXPECT_EQ(wdl_model(EVAL_LIMIT, material).win, 1000);
        EXPECT_EQ(wdl_model(-EVAL_LIMIT, material).loss, 1000);
        const WinDrawLoss even = wdl_model(0, material);
        EXPECT_EQ(even.win, even.loss);
    }
    EXPECT_GT(wdl_model(0, 20).draw, 2 * wdl_model(0, 78).draw);
}

TEST(WdlReport, MatesTablesAndTheRootVerdictGiveTheirFigures) {
    const struct {
        int score, table_result;
        WinDrawLoss expected;
    } cases[] = {
        {MATE - 1, TABLE_RESULT_NONE, {1000, 0, 0}},
        {MATE_BOUND, TABLE_RESULT_NONE, {1000, 0, 0}},
        {-MATE + 2, TABLE_RESULT_NONE, {0, 0, 1000}},
        {-MATE_BOUND, TABLE_RESULT_NONE, {0, 0, 1000}},
        {TABLEBASE_WIN - 3, TABLE_RESULT_NONE, {1000, 0, 0}},
        {-(TABLEBASE_WIN - 3), TABLE_RESULT_NONE, {0, 0, 1000}},
        {120, TABLE_RESULT_DRAW, {0, 1000, 0}},  // a cursed win under the fifty-move rule
        {0, TABLE_RESULT_WIN, {1000, 0, 0}},
        {-5, TABLE_RESULT_LOSS, {0, 0, 1000}},
    };
    for (const auto& c : cases) {
        const WinDrawLoss r = wdl_of_report(c.score, 30, c.table_result);
        EXPECT_EQ(r.win, c.expected.win) << c.score << " " << c.table_result;
        EXPECT_EQ(r.draw, c.expected.draw) << c.score << " " << c.table_result;
        EXPECT_EQ(r.loss, c.expected.loss) << c.score << " " << c.table_result;
    }
    const WinDrawLoss model = wdl_model(80, 30), shown = wdl_of_report(80, 30, TABLE_RESULT_NONE);
    EXPECT_EQ(shown.win, model.win);
    EXPECT_EQ(shown.loss, model.loss);
}

}  // namespace
