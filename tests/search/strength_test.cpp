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
    EXPECT_EQ(choose_strength_line(c.scores.data(), int(c.scores.size()), c.params, fixed_random), c.expected);
}

const StrengthParams weak{2, 4000, 6, 200, 220};
const StrengthParams middling{4, 60000, 3, 70, 100};
const StrengthParams full{MAX_PLY, 0, 1, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, StrengthChoice,
    ::testing::Values(
        ChoiceCase{"NoNoiseKeepsTheBest", {40, 30, 20}, {4, 60000, 3, 0, 100}, {}, 0},
        ChoiceCase{"NoiseLiftsAWorseLine", {40, 30, 20}, middling, {0, 5, 69}, 2},
        ChoiceCase{"NoiseTooSmallToOvertake", {40, 30, -20}, middling, {50, 55, 69}, 0},
        ChoiceCase{"BeyondTheLossBoundNever", {40, -70}, middling, {0, 69}, 0},
        ChoiceCase{"OnlyTheLevelsLinesCount", {40, 39, 38, 37}, middling, {0, 0, 0, 69}, 0},
        ChoiceCase{"LostSideLosesLittle", {-400, -450}, weak, {0, 199}, 0},
        ChoiceCase{"LostSideMayStillVary", {-400, -420}, weak, {0, 199}, 1},
        ChoiceCase{"NoMoveIntoALostPosition", {-100, -310}, weak, {0, 199}, 0},
        ChoiceCase{"AMateIsNotGivenUp", {9990, 300}, weak, {0, 199}, 0},
        ChoiceCase{"NoMateWalkedInto", {0, -9990}, weak, {0, 199}, 0},
        ChoiceCase{"FullStrengthPlaysTheBest", {40, 39}, full, {0, 199}, 0},
        ChoiceCase{"SingleLine", {40}, weak, {0}, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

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
