// SPDX-License-Identifier: GPL-3.0-or-later
// The "info" lines of a running search, byte for byte: score texts, the figures, the main
// line and the MultiPV layout. Each case sets the search's counters and captures stdout.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "search/search.h"
#include "search/syzygy.h"
#include "shell/shell.h"

namespace {

// ---------------------------------------------------------------------------------------
// score_text
// ---------------------------------------------------------------------------------------

struct ScoreCase {
    int score;
    const char* text;
};
// GoogleTest finds this overload through the type's namespace and prints the score when a case
// fails; without it the failure message would show the raw bytes of the struct.
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.score; }

class ScoreText : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreText, CentipawnsOrMovesToMate) {
    char out[32];
    score_text(GetParam().score, out, sizeof out);
    EXPECT_STREQ(out, GetParam().text);
}

// From 9000 on, either way, the text counts moves, taken from the plies left to 10000. A winning
// side's odd ply rounds up: 9997 is 3 plies, so mate 2. A losing side's rounds down: -9997 is also
// 3 plies but gives mate -1, and -9999 gives mate 0. 8999 and -8999 pin the last centipawn values.
INSTANTIATE_TEST_SUITE_P(Scores, ScoreText,
                         ::testing::Values(ScoreCase{0, "score cp 0"}, ScoreCase{35, "score cp 35"},
                                           ScoreCase{-35, "score cp -35"}, ScoreCase{8999, "score cp 8999"},
                                           ScoreCase{-8999, "score cp -8999"}, ScoreCase{9000, "score mate 500"},
                                           ScoreCase{-9000, "score mate -500"}, ScoreCase{9999, "score mate 1"},
                                           ScoreCase{9998, "score mate 1"}, ScoreCase{9997, "score mate 2"},
                                           ScoreCase{9996, "score mate 2"}, ScoreCase{-9999, "score mate 0"},
                                           ScoreCase{-9998, "score mate -1"}, ScoreCase{-9997, "score mate -1"},
                                           ScoreCase{-9996, "score mate -2"}, ScoreCase{-9995, "score mate -2"}));

// ---------------------------------------------------------------------------------------
// report_line and report_current_move
// ---------------------------------------------------------------------------------------

uint16_t mv(const char* text) {
    // Squares count from a1 = 0 along the ranks, so "e2e4" packs 4 + 8 * 1 = 12 and 4 + 8 * 3 =
    // 28. Exactly four characters are read and none is checked; a promotion piece has to go into
    // the flags array instead.
    return pack_move((text[0] - 'a') + 8 * (text[1] - '1'), (text[2] - 'a') + 8 * (text[3] - '1'));
}

// Saves and restores every counter the reports read.
class SearchReport : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override {
        // The mask is replaced without touching the tables themselves, so the real value must come
        // back in TearDown before other tests index the tables with it.
        saved_tt_mask_ = tt_mask;
        // A mask of 1023 means 1024 slots in each of the two tables, so hashfull is measured
        // against 2048 entries. Elapsed time is in hundredths of a second, and at 0 the expected
        // nps is 0.
        ev.iteration_depth = 4, searcher.seldepth = 0, pos.nodes = 1000, searcher.elapsed = 0, tt_set_filled(0), tt_mask = 1023;
        searcher.lines = searcher.lines_asked = 1;
        std::memset(searcher.pv_moves, 0, sizeof searcher.pv_moves);
        std::memset(searcher.pv_flags, 0, sizeof searcher.pv_flags);
        clear_multipv_rows();
    }
    void TearDown() override {
        tt_mask = saved_tt_mask_;
        // Only the mask returns to its earlier value; these fields go to fixed idle values,
        // whatever they held before the test.
        tt_set_filled(0), pos.nodes = 0, searcher.elapsed = 0, ev.iteration_depth = 0, searcher.seldepth = 0, searcher.lines = searcher.lines_asked = 1;
    }
    // Lines start at index 1 and end with a zero move: three moves fill 1 to 3 and the zero goes
    // to 4, so the array needs two entries more than the moves. Flags are not touched, so a test
    // that wants promotion letters sets them separately.
    static void set_line(uint16_t* line, const std::vector<const char*>& moves) {
        for (size_t i = 0; i < moves.size(); i++) line[i + 1] = mv(moves[i]);
        line[moves.size() + 1] = 0;
    }
    // Passes no flags, so the line prints with the promotion letters of searcher.pv_flags.
    // GoogleTest allows one stdout capture at a time, so each capture has to be collected before
    // the next begins.
    std::string report(int score) {
        testing::internal::CaptureStdout();
        report_line(pos, score, searcher.pv_moves);
        return testing::internal::GetCapturedStdout();
    }
    uint32_t saved_tt_mask_ = 0;
};

struct ReportCase {
    const char* name;
    int8_t iteration_depth, seldepth;
    uint32_t nodes;
    int32_t elapsed;
    uint32_t tt_used;
    int score;
    const char* expected;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter interface to the existing fixture, so the parameterised cases share its SetUp
// and TearDown with the plain TEST_F cases.
class ReportLine : public SearchReport, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportLine, PrintsTheFiguresAndTheMainLine) {
    const ReportCase& c = GetParam();
    // These override the values from SetUp, which has already run; an empty expected text means
    // that nothing at all may be printed.
    ev.iteration_depth = c.iteration_depth, searcher.seldepth = c.seldepth, pos.nodes = c.nodes, searcher.elapsed = c.elapsed;
    tt_set_filled(c.tt_used);
    set_line(searcher.pv_moves, {"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(report(c.score), c.expected);
}

// Ordinary scores are silent at iteration 2 and printed from 4, while mate scores print even at
// iteration 1. A seldepth below the shown depth is raised to it. Hashfull is in thousandths of
// both tables: 512 of 2048 gives 250. 3000000000 nodes do not fit a signed 32-bit integer, so a
// signed conversion anywhere would show up as a wrong figure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    ::testing::Values(
        ReportCase{"EarlyIterationSilent", 2, 0, 1000, 0, 0, 35, ""},
        ReportCase{"NoScoreSilent", 6, 0, 1000, 0, 0, NO_SCORE, ""},
        ReportCase{"DepthIsIterationPlusTwo", 4, 0, 1000, 0, 0, 35,
                   "info depth 6 seldepth 6 time 0 nodes 1000 nps 0 hashfull 0 score cp 35 pv e2e4 e7e5 g1f3\n"},
        ReportCase{"DeeperSeldepthShown", 4, 11, 1000, 0, 0, -20,
                   "info depth 6 seldepth 11 time 0 nodes 1000 nps 0 hashfull 0 score cp -20 pv e2e4 e7e5 g1f3\n"},
        ReportCase{"EarlyMateShown", 1, 0, 10, 0, 0, 9999,
                   "info depth 3 seldepth 3 time 0 nodes 10 nps 0 hashfull 0 score mate 1 pv e2e4 e7e5 g1f3\n"},
        ReportCase{"EarlyMatedShown", 2, 0, 10, 0, 0, -9000,
                   "info depth 4 seldepth 4 time 0 nodes 10 nps 0 hashfull 0 score mate -500 pv e2e4 e7e5 g1f3\n"},
        // 100000 nodes in half a second: 200000 a second
        ReportCase{"NpsFromTheNodesSearched", 5, 0, 100000, 50, 512, 12,
                   "info depth 7 seldepth 7 time 500 nodes 100000 nps 200000 hashfull 250 score cp 12 pv e2e4 e7e5 "
                   "g1f3\n"},
        ReportCase{"CountsBeyondTheSignedRange", 5, 0, 3000000000u, 1000, 2048, 0,
                   "info depth 7 seldepth 7 time 10000 nodes 3000000000 nps 300000000 hashfull 1000 score cp 0 pv "
                   "e2e4 e7e5 g1f3\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST_F(SearchReport, PromotionsCarryTheirLetterInTheLine) {
    set_line(searcher.pv_moves, {"e7e8", "a2a1"});
    // Flags share the index of their move, so entry 1 belongs to e7e8. The letter is lower case
    // for both sides.
    searcher.pv_flags[1] = MOVE_PROMOTION | QUEEN;
    searcher.pv_flags[2] = MOVE_PROMOTION | KNIGHT;
    EXPECT_EQ(report(50), "info depth 6 seldepth 6 time 0 nodes 1000 nps 0 hashfull 0 score cp 50 pv e7e8q a2a1n\n");
}

// A line of its own (the root move that failed high) prints with its own flags, whatever
// the main line holds: no letter borrowed from a promotion of the main line, and its own
// promotion letter kept.
TEST_F(SearchReport, ALineOfItsOwnCarriesItsOwnPromotionLetters) {
    struct Case {
        const char* move;
        uint16_t own_flags, main_flags;
        const char* expected;
    };
    // The cases cover a promotion only in the main line, only in the line itself, and in both with
    // different pieces, where the line's rook must win over the main line's queen.
    const Case cases[] = {
        {"c6c7", 0, MOVE_PROMOTION | KNIGHT, "pv c6c7\n"},
        {"g7g8", MOVE_PROMOTION | QUEEN, 0, "pv g7g8q\n"},
        {"b2b1", MOVE_PROMOTION | ROOK, MOVE_PROMOTION | QUEEN, "pv b2b1r\n"},
    };
    for (const Case& c : cases) {
        set_line(searcher.pv_moves, {"e7e8"});
        searcher.pv_flags[1] = c.main_flags;
        // Zero filling also ends the line: only entry 1 is set below, so entry 2 is the closing
        // zero move.
        uint16_t line[PLY_TABLE_SIZE] = {0}, flags[PLY_TABLE_SIZE] = {0};
        line[1] = mv(c.move);
        flags[1] = c.own_flags;
        testing::internal::CaptureStdout();
        report_line(pos, 50, line, flags);
        const std::string out = testing::internal::GetCapturedStdout();
        // The newline in the expected text matters: "pv c6c7" alone would also match a line with a
        // wrongly added letter.
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.move << ": " << out;
    }
}

TEST_F(SearchReport, PrintsTheWholeLongestLine) {
    // Fills the table to its last entry and leaves no closing zero, so the report has to stop at
    // the table's end by itself.
    for (int i = 1; i < PLY_TABLE_SIZE; i++) searcher.pv_moves[i] = mv(i % 2 ? "g1f3" : "g8f6");
    const std::string out = report(0);
    const size_t pv = out.find(" pv ");
    ASSERT_NE(pv, std::string::npos);
    std::istringstream words(out.substr(pv + 4));
    std::string w;
    int count = 0;
    while (words >> w) count++;
    // Entry 0 holds no move, hence one less than the table size.
    EXPECT_EQ(count, PLY_TABLE_SIZE - 1);
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(SearchReport, MultiPvAtTheFirstIterationUsesTheSingleForm) {
    searcher.lines = searcher.lines_asked = 3;
    ev.iteration_depth = 1;
    set_line(searcher.pv_moves, {"e2e4"});
    // The mate score is what gets a line printed this early; three lines are asked for, yet no
    // "multipv" field may appear.
    EXPECT_EQ(report(9999), "info depth 3 seldepth 3 time 0 nodes 1000 nps 0 hashfull 0 score mate 1 pv e2e4\n");
}

// Every row carries the main line's figures, with single blanks, so that a GUI can group the
// rows by depth.
TEST_F(SearchReport, MultiPvLinesFollowTheMainLineWithItsFigures) {
    searcher.lines = searcher.lines_asked = 3;
    ev.iteration_depth = 4;
    searcher.legal_root_moves = 20;
    set_line(searcher.pv_moves, {"e2e4", "e7e5"});
    // Row 1 comes from the main line and the score passed in; multipv_lines[1] and [2] supply rows
    // 2 and 3 with their own moves, flags and scores.
    set_line(searcher.multipv_lines[1].moves, {"d2d4", "d7d5"});
    searcher.multipv_lines[1].score = -5;
    set_line(searcher.multipv_lines[2].moves, {"b7b8"});
    searcher.multipv_lines[2].flags[1] = MOVE_PROMOTION | ROOK;
    searcher.multipv_lines[2].score = 9997;
    searcher.seldepth = 9, searcher.elapsed = 200;  // 1000 nodes in 2 s: 500 a second
    EXPECT_EQ(report(20),
              "info depth 6 seldepth 9 time 2000 nodes 1000 nps 500 hashfull 0 score cp 20 multipv 1 pv e2e4 e7e5\n"
              "info depth 6 seldepth 9 time 2000 nodes 1000 nps 500 hashfull 0 score cp -5 multipv 2 pv d2d4 d7d5\n"
              "info depth 6 seldepth 9 time 2000 nodes 1000 nps 500 hashfull 0 score mate 2 multipv 3 pv b7b8r\n");
}

// With UCI_ShowWDL on, every score, the further rows' too, carries " wdl W D L" right after
// it: the model's figures for the root's material, a mate's outright, the tables' verdict
// on the root over the score.
TEST_F(SearchReport, WinDrawLossFollowsEveryScoreWhenAsked) {
    // The fixture does not reset these three globals, so the test puts them back itself. The
    // checks in between are EXPECTs, which do not leave the function, so the restoring lines are
    // reached after a failed check too.
    const uint8_t saved_show = show_wdl;
    const int saved_result = syzygy_root_result;
    const int8_t saved_material = ev.root_material;
    show_wdl = 1;
    ev.root_material = 40;
    syzygy_root_result = TABLE_RESULT_NONE;
    const auto text = [](const WinDrawLoss& r) {
        return " wdl " + std::to_string(r.win) + " " + std::to_string(r.draw) + " " + std::to_string(r.loss) + " ";
    };
    set_line(searcher.pv_moves, {"e2e4", "e7e5"});
    // The expected figures come from wdl_model itself, so this checks their place in the line and
    // the score and material used, not the model's numbers.
    EXPECT_EQ(report(35), "info depth 6 seldepth 6 time 0 nodes 1000 nps 0 hashfull 0 score cp 35" +
                              text(wdl_model(35, 40)) + "pv e2e4 e7e5\n");
    EXPECT_NE(report(9997).find("score mate 2 wdl 1000 0 0 pv"), std::string::npos);
    EXPECT_NE(report(-9996).find("score mate -2 wdl 0 0 1000 pv"), std::string::npos);
    syzygy_root_result = TABLE_RESULT_DRAW;
    EXPECT_NE(report(35).find("score cp 35 wdl 0 1000 0 pv"), std::string::npos);
    // The draw verdict would otherwise override the model in the rows checked next.
    syzygy_root_result = TABLE_RESULT_NONE;

    searcher.lines = searcher.lines_asked = 2;
    searcher.legal_root_moves = 20;
    set_line(searcher.multipv_lines[1].moves, {"d2d4"});
    searcher.multipv_lines[1].score = -120;
    const std::string rows = report(20);
    EXPECT_NE(rows.find("score cp 20" + text(wdl_model(20, 40)) + "multipv 1 pv e2e4"), std::string::npos) << rows;
    EXPECT_NE(rows.find("score cp -120" + text(wdl_model(-120, 40)) + "multipv 2 pv d2d4"), std::string::npos) << rows;

    show_wdl = saved_show;
    syzygy_root_result = saved_result;
    ev.root_material = saved_material;
}

// The line before "bestmove": shown after iterations too early to report, not again when the
// last report showed it with the same counts, again when the nodes, the score or the line
// changed since (a search stopped between two reports ends with the nodes it searched).
TEST_F(SearchReport, FinalLineIsShownOnce) {
    const auto final_report = [this](int score) {
        testing::internal::CaptureStdout();
        report_final_line(pos, score, searcher.pv_moves);
        return testing::internal::GetCapturedStdout();
    };
    set_line(searcher.pv_moves, {"e2e4", "e7e5"});
    // Forgets the line shown last, so that each half of the test starts as a new search would.
    reset_search_output();
    ev.iteration_depth = 3;  // shows depth 5, an iteration that reports nothing by itself
    EXPECT_EQ(report(35), "");
    EXPECT_EQ(final_report(35), "info depth 5 seldepth 5 time 0 nodes 1000 nps 0 hashfull 0 score cp 35 pv e2e4 e7e5\n");
    EXPECT_EQ(final_report(35), "");

    reset_search_output();
    ev.iteration_depth = 4;
    EXPECT_NE(report(35), "");
    EXPECT_EQ(final_report(35), "");
    // This score differs from the 35 shown last, so the silence here is due to NO_SCORE and not to
    // the check for a repeated line.
    EXPECT_EQ(final_report(NO_SCORE), "");
    // From here one thing changes at a time, first the nodes, then the line, then the score, and
    // each change alone must bring the line out again.
    pos.nodes = 1500;
    EXPECT_EQ(final_report(35), "info depth 6 seldepth 6 time 0 nodes 1500 nps 0 hashfull 0 score cp 35 pv e2e4 e7e5\n");
    set_line(searcher.pv_moves, {"d2d4"});
    EXPECT_EQ(final_report(35), "info depth 6 seldepth 6 time 0 nodes 1500 nps 0 hashfull 0 score cp 35 pv d2d4\n");
    EXPECT_EQ(final_report(-40), "info depth 6 seldepth 6 time 0 nodes 1500 nps 0 hashfull 0 score cp -40 pv d2d4\n");
}

TEST_F(SearchReport, CurrentMoveOnlyAfterOneSecondAndWithoutPromotionLetter) {
    ev.iteration_depth = 3, searcher.seldepth = 9, pos.nodes = 40000, tt_set_filled(1024);
    searcher.elapsed = 80;
    testing::internal::CaptureStdout();
    // Squares 52 and 60 are e7 and e8, and 3 is the move number to print. At 80 hundredths of a
    // second nothing may appear.
    report_current_move(pos, 52, 60, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The nps figure depends on the order of the arithmetic: 40000 / 101 is cut to 396, and times
    // 100 gives 39600, whereas multiplying first would give 39603. The 1024 filled entries of 2048
    // give hashfull 500.
    searcher.elapsed = 101;
    testing::internal::CaptureStdout();
    report_current_move(pos, 52, 60, 3);  // e7e8, a promotion, named without its letter
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info currmove e7e8 currmovenumber 3 depth 5 seldepth 9 nodes 40000 nps 39600 hashfull 500\n");
}

}  // namespace
