// SPDX-License-Identifier: GPL-3.0-or-later
// Strength levels: the level table read across the scale, the noisy choice among the lines
// with its bounds, and a weakened search run directly, which must hand every option it
// borrowed back and play one of its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search.h"
#include "search/strength.h"
#include "support/search_state.h"

namespace {

// ---------------------------------------------------------------------------------------
// Levels
// ---------------------------------------------------------------------------------------

// Weaker levels never search deeper or longer, nor choose with less noise, than stronger
// ones; the top of the scale (and beyond it) is the engine's own search.
TEST(StrengthLevels, WeakenSteadilyDownTheScale) {
    StrengthParams prev = strength_params(STRENGTH_ELO_MIN - 500);
    const StrengthParams lowest = strength_params(STRENGTH_ELO_MIN);
    EXPECT_GE(lowest.last_iteration, 2);
    EXPECT_GT(lowest.node_cap, 0u);
    EXPECT_GT(lowest.lines, 1);
    EXPECT_GT(lowest.noise, 0);
    for (int elo = STRENGTH_ELO_MIN - 500; elo < STRENGTH_ELO_MAX; elo += 7) {
        SCOPED_TRACE(elo);
        const StrengthParams p = strength_params(elo);
        EXPECT_GE(p.last_iteration, prev.last_iteration);
        EXPECT_GE(p.node_cap, prev.node_cap);
        EXPECT_GT(p.node_cap, 0u);
        EXPECT_LE(p.lines, prev.lines);
        EXPECT_GE(p.lines, 1);
        EXPECT_LE(p.noise, prev.noise);
        EXPECT_LE(p.max_loss, prev.max_loss);
        prev = p;
    }
    for (int elo : {STRENGTH_ELO_MAX, STRENGTH_ELO_MAX + 1000}) {
        const StrengthParams top = strength_params(elo);
        EXPECT_EQ(top.last_iteration, MAX_PLY) << elo;
        EXPECT_EQ(top.node_cap, 0u) << elo;
        EXPECT_EQ(top.lines, 1) << elo;
        EXPECT_EQ(top.noise, 0) << elo;
    }
}

// ---------------------------------------------------------------------------------------
// The choice among the lines
// ---------------------------------------------------------------------------------------

// A random source that hands out a fixed sequence, one value per call.
std::vector<uint32_t> draws;
size_t next_draw;
uint32_t fixed_random() { return next_draw < draws.size() ? draws[next_draw++] : 0; }

struct ChoiceCase {
    const char* name;
    std::vector<int> scores;  // best first
    std::vector<bool> hangs;  // empty: none hangs
    int difficulty;           // percent
    StrengthParams params;
    std::vector<uint32_t> draws;
    int expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class StrengthChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(StrengthChoice, PicksTheHighestScorePlusNoiseWithinTheBounds) {
    const ChoiceCase& c = GetParam();
    draws = c.draws;
    next_draw = 0;
    bool hangs[8] = {};
    for (size_t i = 0; i < c.hangs.size(); i++) hangs[i] = c.hangs[i];
    EXPECT_EQ(choose_strength_line(c.scores.data(), c.hangs.empty() ? nullptr : hangs, int(c.scores.size()), c.params,
                                   c.difficulty, fixed_random),
              c.expected);
}

const StrengthParams weak{2, 4000, 6, 200, 220};
const StrengthParams middling{4, 60000, 3, 70, 100};
const StrengthParams full{MAX_PLY, 0, 1, 0, 0};

// The draws: one per candidate line, and before it one for the hanging-line chance (percent,
// draw % 100) when the line hangs.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrengthChoice,
    ::testing::Values(
        ChoiceCase{"NoNoiseKeepsTheBest", {40, 30, 20}, {}, 100, {4, 60000, 3, 0, 100}, {}, 0},
        ChoiceCase{"NoiseLiftsAWorseLine", {40, 30, 20}, {}, 100, middling, {0, 5, 69}, 2},
        ChoiceCase{"NoiseTooSmallToOvertake", {40, 30, -20}, {}, 100, middling, {50, 55, 69}, 0},
        ChoiceCase{"BeyondTheLossBoundNever", {40, -70}, {}, 100, middling, {0, 69}, 0},
        ChoiceCase{"OnlyTheLevelsLinesCount", {40, 39, 38, 37}, {}, 100, middling, {0, 0, 0, 69}, 0},
        // A quiet position halves the noise (69 % 35 = 34 falls short); a sharp one doubles
        // the loss bound and the noise (100 % 140)
        ChoiceCase{"QuietPositionLessNoise", {40, 0}, {}, 50, middling, {0, 69}, 0},
        ChoiceCase{"SharpPositionWiderBound", {40, -90}, {}, 200, middling, {0, 139}, 1},
        ChoiceCase{"SharpPositionStillBounded", {40, -170}, {}, 200, middling, {0, 139}, 0},
        ChoiceCase{"LostSideMayErrWidely", {-400, -550}, {}, 130, weak, {0, 259}, 1},
        ChoiceCase{"NoMoveIntoALostPosition", {-100, -310}, {}, 200, weak, {0, 399}, 0},
        ChoiceCase{"AMateIsNotGivenUp", {9990, 300}, {}, 200, weak, {0, 399}, 0},
        ChoiceCase{"NoMateWalkedInto", {0, -9990}, {}, 200, weak, {0, 399}, 0},
        // weak's noise 200 gives hanging lines a chance of 10 percent
        ChoiceCase{"HangingLineSkipped", {40, 30}, {false, true}, 100, weak, {0, 10, 199}, 0},
        ChoiceCase{"HangingLineByChance", {40, 30}, {false, true}, 100, weak, {0, 9, 199}, 1},
        ChoiceCase{"OtherLinesStillCount", {40, 30, 20}, {false, true, false}, 100, weak, {0, 50, 199}, 2},
        ChoiceCase{"FullStrengthPlaysTheBest", {40, 39}, {}, 200, full, {0, 199}, 0},
        ChoiceCase{"SingleLine", {40}, {}, 100, weak, {0}, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The difficulty rises with the moves to weigh, the captures and checks, a lost score and a
// short clock, falls in a quiet level position, and stays within its bounds.
TEST(StrengthChoice, DifficultyFollowsThePosition) {
    const PositionDemand middlegame{35, 3, false, -1};
    const int base = position_difficulty(middlegame, 20);
    EXPECT_GT(base, 90);
    EXPECT_LT(base, 125);
    struct Case {
        const char* name;
        PositionDemand demand;
        int score;
        bool harder;
    };
    const Case cases[] = {
        {"more moves", {50, 3, false, -1}, 20, true},
        {"fewer moves", {15, 3, false, -1}, 20, false},
        {"more captures and checks", {35, 8, false, -1}, 20, true},
        {"in check", {35, 3, true, -1}, 20, true},
        {"quiet and level", {35, 1, false, -1}, 20, false},
        {"lost", {35, 3, false, -1}, -400, true},
        {"short clock", {35, 3, false, 100}, 20, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(position_difficulty(c.demand, c.score) > base, c.harder) << c.name;
    EXPECT_EQ(position_difficulty({200, 40, true, 0}, -1000), STRENGTH_DIFFICULTY_MAX);
    EXPECT_EQ(position_difficulty({1, 0, false, -1}, 0), STRENGTH_DIFFICULTY_MIN);
    // A clock not running (movetime, depth) does not press
    EXPECT_EQ(position_difficulty({35, 3, false, -1}, 20), position_difficulty({35, 3, false, 5000}, 20));
}

// ---------------------------------------------------------------------------------------
// What a move leaves hanging
// ---------------------------------------------------------------------------------------

struct HangCase {
    const char* fen;
    const char* move;  // coordinate notation
    int material;      // centipawns (piece_value)
};

// The two-ply material count: the move's capture, the opponent's best capture in reply, the
// side's best answer; the position is left as it was.
TEST(StrengthHang, CountsWhatTheReplyTakes) {
    Position pos;
    start_search_test(pos, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");  // the piece values are set
    const int P = piece_value[PAWN], N = piece_value[KNIGHT], R = piece_value[ROOK], Q = piece_value[QUEEN];
    const HangCase cases[] = {
        {"4k3/8/3p4/8/4N3/8/8/4K3 w - - 0 1", "e4c5", -N},                 // into a pawn's capture
        {"4k3/8/3p4/8/4N3/8/8/4K3 w - - 0 1", "e4g5", 0},                  // to a safe square
        {"4k3/8/3p4/8/4N3/8/8/4K3 w - - 0 1", "e4d6", P},                  // takes a loose pawn
        {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", P - Q},             // takes a defended pawn
        {"4k3/8/2p5/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", P - R + P},       // ... and retakes
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", Q - P},                // promotes
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", Q - P - Q},          // where the rook takes
        {"4k3/8/8/8/8/5b2/q7/4K3 b - - 0 1", "a2e2", 0},                   // mates: nothing is taken
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        start_search_test(pos, c.fen);
        const int side = pos.side_to_move;
        generate_legal_moves(pos, side);
        const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1];
        int found = -1;
        for (int i = first; i < last; i++) {
            const Move& m = pos.move_stack[i];
            move_to_text(pos, m.from, m.to, m.flags);
            if (std::string(move_text[0]) == c.move) found = i;
        }
        ASSERT_GE(found, 0);
        char before[128], after[128];
        position_to_fen(pos, before, sizeof before);
        EXPECT_EQ(material_after_reply(pos, pos.move_stack[found]), c.material);
        position_to_fen(pos, after, sizeof after);
        EXPECT_STREQ(after, before);
        EXPECT_TRUE(position_is_consistent(pos));
        EXPECT_EQ(pos.ply, 1);
    }
}

// The clock-seeded source does not repeat itself.
TEST(StrengthChoice, RandomSourceVaries) {
    const uint32_t first = strength_random();
    bool differs = false;
    for (int i = 0; i < 8 && !differs; i++) differs = strength_random() != first;
    EXPECT_TRUE(differs);
}

// ---------------------------------------------------------------------------------------
// A weakened search
// ---------------------------------------------------------------------------------------

class StrengthSearch : public ::testing::Test {
protected:
    SearchSettingsGuard settings_;
    Position pos;  // the position the test sets up and searches
};

// The search borrows MultiPV, its mode, the node limit and the learning switch; all of
// them are the user's again after "bestmove", at every weakened level, and the move played is the
// first move of the last main line shown.
TEST_F(StrengthSearch, HandsTheOptionsBackAndShowsTheMovePlayed) {
    for (int elo : {STRENGTH_ELO_MIN, 1400, 1700, STRENGTH_ELO_MAX - 1}) {
        SCOPED_TRACE(elo);
        start_search_test(pos, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
        limit_strength = 1;
        strength_elo = elo;
        multipv_count = 2, multipv_exact = 1, learn_enabled = 1;
        const std::string out = think_to_depth(pos, 4);
        EXPECT_EQ(multipv_count, 2);
        EXPECT_EQ(multipv_exact, 1);
        EXPECT_EQ(learn_enabled, 1);
        EXPECT_EQ(searcher.node_limit, 0u);
        learn_enabled = 0;

        const size_t best = out.rfind("bestmove ");
        ASSERT_NE(best, std::string::npos) << out;
        const std::string move = out.substr(best + 9, out.find_first_of(" \n", best + 9) - best - 9);
        const size_t info = out.rfind("info depth", best);
        ASSERT_NE(info, std::string::npos) << out;
        const std::string last_info = out.substr(info, out.find('\n', info) - info);
        EXPECT_NE(last_info.find(" pv " + move), std::string::npos) << out;
        EXPECT_EQ(last_info.find("multipv"), std::string::npos) << out;
    }
}

}  // namespace
