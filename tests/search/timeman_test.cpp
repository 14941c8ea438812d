// SPDX-License-Identifier: GPL-3.0-or-later
// Time management: the target, reserve and hard limit that a clock situation gives, and the
// clock check inside the search (when it stops on time, on "stop" and on a node limit).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "board/board.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

// Saves the go limits and clock state the tests write, and puts them back afterwards.
class TimeState : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override {
        saved_go_mode_ = searcher.go_mode, saved_timed_ = searcher.timed_search, saved_increment_ = searcher.increment;
        saved_time_left_[0] = searcher.time_left[0], saved_time_left_[1] = searcher.time_left[1];
        saved_moves_to_go_[0] = searcher.moves_to_go[0], saved_moves_to_go_[1] = searcher.moves_to_go[1];
        saved_phase_ = searcher.root_phase, saved_iteration_ = ev.iteration_depth;
        saved_queens_[0] = pos.type_count[WHITE][QUEEN], saved_queens_[1] = pos.type_count[BLACK][QUEEN];
    }
    void TearDown() override {
        searcher.go_mode = saved_go_mode_, searcher.timed_search = saved_timed_, searcher.increment = saved_increment_;
        searcher.time_left[0] = saved_time_left_[0], searcher.time_left[1] = saved_time_left_[1];
        searcher.moves_to_go[0] = saved_moves_to_go_[0], searcher.moves_to_go[1] = saved_moves_to_go_[1];
        searcher.root_phase = saved_phase_, ev.iteration_depth = saved_iteration_;
        pos.type_count[WHITE][QUEEN] = saved_queens_[0], pos.type_count[BLACK][QUEEN] = saved_queens_[1];
        searcher.time_target = searcher.time_reserve = searcher.time_limit = 0;
        searcher.time_ceiling = -1;
        searcher.stop_search = searcher.stop_requested = searcher.pondering = searcher.fail_low_pending = quit_requested = searcher.stop_received = 0;
        searcher.node_limit = searcher.node_cap = 0;
        pos.nodes = searcher.next_poll = 0;
    }

private:
    uint8_t saved_go_mode_;
    int32_t saved_timed_, saved_increment_, saved_time_left_[2];
    int16_t saved_moves_to_go_[2];
    int8_t saved_phase_, saved_iteration_, saved_queens_[2];
};

// ---------------------------------------------------------------------------------------
// allocate_time: one row per clock situation (centiseconds)
// ---------------------------------------------------------------------------------------

struct AllocationCase {
    const char* name;
    uint8_t mode;
    int side;
    int32_t own, opponent, inc;  // T, O, I
    int16_t to_go;               // M
    int8_t phase;                // F, 0 opening .. 3 endgame
    bool opponent_queen;
    int32_t target, reserve, limit;
};
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class Allocation : public TimeState, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(Allocation, GivesTargetReserveAndLimit) {
    const AllocationCase& c = GetParam();
    searcher.go_mode = c.mode;
    searcher.timed_search = c.mode == GO_DEPTH || c.mode == GO_INFINITE ? 0 : 1;
    searcher.time_left[c.side] = c.own;
    searcher.time_left[c.side ^ 1] = c.opponent;
    searcher.increment = c.inc;
    searcher.moves_to_go[0] = searcher.moves_to_go[1] = c.to_go;
    searcher.root_phase = c.phase;
    pos.type_count[c.side ^ 1][QUEEN] = c.opponent_queen ? 1 : 0;
    pos.type_count[c.side][QUEEN] = c.opponent_queen ? 0 : 1;  // only the opponent's queen counts
    searcher.time_target = searcher.time_reserve = searcher.time_limit = -1;

    allocate_time(pos, c.side);

    EXPECT_EQ(searcher.time_target, c.target);
    EXPECT_EQ(searcher.time_reserve, c.reserve);
    EXPECT_EQ(searcher.time_limit, c.limit);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ClockSituations, Allocation, ::testing::Values(
    //              name                          mode          side   T      O      I    M  F  queen  target reserve limit
    // The clock: base target by phase, above the short clock
    AllocationCase{"ShortClockMiddlegame",        GO_CLOCK,     0,    500,   500,    0,  1, 2, true,     8,    0,     8},
    AllocationCase{"EndgameBelow60Seconds",       GO_CLOCK,     0,   5000,  5000,    0,  1, 3, true,   192,  768,   960},
    AllocationCase{"EndgameFrom60Seconds",        GO_CLOCK,     0,   9000,  9000,    0,  1, 3, true,   409, 1636,  2045},
    AllocationCase{"LateMiddlegameQueenLeft",     GO_CLOCK,     0,  12000, 12000,    0,  1, 2, true,   500, 2000,  2500},
    AllocationCase{"LateMiddlegameQueenGone",     GO_CLOCK,     0,  12000, 12000,    0,  1, 2, false,  461, 1844,  2305},
    AllocationCase{"OwnQueenDoesNotCount",        GO_CLOCK,     1,  12000, 12000,    0,  1, 2, false,  461, 1844,  2305},
    AllocationCase{"Middlegame",                  GO_CLOCK,     0,  12000, 12000,    0,  1, 1, true,   428, 1712,  2140},
    AllocationCase{"OpeningSixthMore",            GO_CLOCK,     0,  12000, 12000,    0,  1, 0, true,   499, 1996,  2495},
    AllocationCase{"SmallTargetOnALongClock",     GO_CLOCK,     0,   9000,  9000,    0,  1, 1, true,   421, 1684,  2105},
    AllocationCase{"BlackReadsItsOwnClock",       GO_CLOCK,     1,  12000, 12000,    0,  1, 1, true,   428, 1712,  2140},
    // The short clock: finer fractions, and only here the increment counts
    AllocationCase{"ShortClockWithIncrement",     GO_CLOCK,     0,   3000,  3000,  200,  1, 1, true,   275, 1100,  1375},
    AllocationCase{"IncrementAtMostHalfTheRest",  GO_CLOCK,     0,    600,   600, 1000,  1, 1, true,   305,    0,   305},
    AllocationCase{"IncrementIgnoredLongClock",   GO_CLOCK,     0,   6000,  6000,  500,  1, 3, true,   272, 1088,  1360},
    AllocationCase{"FifteenSeconds",              GO_CLOCK,     0,   1500,  1500,    0,  1, 2, true,    33,  132,   165},
    AllocationCase{"ReserveOnlyAbove13Seconds",   GO_CLOCK,     0,   1300,  1300,    0,  1, 2, true,    28,    0,    28},
    AllocationCase{"ReserveJustAbove13Seconds",   GO_CLOCK,     0,   1301,  1301,    0,  1, 2, true,    28,  112,   140},
    AllocationCase{"TenSeconds",                  GO_CLOCK,     0,   1000,  1000,    0,  1, 2, true,    20,    0,    20},
    AllocationCase{"BothClocksEmpty",             GO_CLOCK,     0,      0,     0,    0,  1, 2, true,     0,    0,     0},
    // The opponent's clock, small targets: ahead gives more, behind gives less
    // (a lead earns at most the plan again: 8 + 8, not 8 + 150)
    AllocationCase{"AheadSmallTarget",            GO_CLOCK,     0,    500,   200,    0,  1, 2, true,    16,    0,    16},
    AllocationCase{"AheadMediumTarget",           GO_CLOCK,     0,   9000,  8000,    0,  1, 1, true,   521, 2084,  2605},
    AllocationCase{"AheadByMoreThan10Seconds",    GO_CLOCK,     0,   9000,  7000,    0,  1, 1, true,   621, 2484,  3105},
    AllocationCase{"OpponentHasTwiceAsMuch",      GO_CLOCK,     0,   3000,  6000,    0,  1, 2, true,    37,  148,   185},
    AllocationCase{"BehindFourToThree",           GO_CLOCK,     0,   3000,  4000,    0,  1, 2, true,    50,  200,   250},
    AllocationCase{"BehindFourToThreeShort",      GO_CLOCK,     0,   1200,  1600,    0,  1, 2, true,    13,    0,    13},
    AllocationCase{"BehindFiveToFour",            GO_CLOCK,     0,   4000,  5000,    0,  1, 2, true,    75,  300,   375},
    AllocationCase{"BehindFiveToFourShort",       GO_CLOCK,     0,    800,  1000,    0,  1, 2, true,    11,    0,    11},
    // The last half second of a clock is never planned away; below it less than the increment
    AllocationCase{"LeadBonusAtMostThePlan",      GO_CLOCK,     0,    118,     5,    5,  1, 2, true,    12,    0,    12},
    AllocationCase{"CushionCapsTheIncrement",     GO_CLOCK,     0,     80,    80,  100,  1, 2, true,    30,    0,    30},
    AllocationCase{"CushionBelowHalfASecond",     GO_CLOCK,     0,     40,    40,    5,  1, 2, true,     2,    0,     2},
    AllocationCase{"CushionOnMovesToGo",          GO_MOVESTOGO, 0,     80,    80,    0,  1, 1, true,    30,    0,    30},
    AllocationCase{"MovetimeTakesNoCushion",      GO_MOVETIME,  0,     30,    30,    0,  1, 2, true,    30,    0,    30},
    // Moves to go
    AllocationCase{"LastMoveBeforeTheControl",    GO_MOVESTOGO, 0,   6000,  6000,    0,  1, 0, true,  3000, 1500,  4500},
    AllocationCase{"NoMovesToGoCountsAsOne",      GO_MOVESTOGO, 0,   6000,  6000,    0,  0, 0, true,  3000, 1500,  4500},
    AllocationCase{"TwentyToGoOpening",           GO_MOVESTOGO, 0,   6000,  6000,    0, 20, 0, true,   360, 1440,  1800},
    AllocationCase{"TwentyToGoMiddlegame",        GO_MOVESTOGO, 0,   6000,  6000,    0, 20, 1, true,   330, 1320,  1650},
    AllocationCase{"TwentyToGoEndgame",           GO_MOVESTOGO, 0,   6000,  6000,    0, 20, 2, true,   300, 1200,  1500},
    // The opponent's clock, large targets
    AllocationCase{"LargeTargetEven",             GO_MOVESTOGO, 0,  10000,  8000,    0,  1, 1, true,  5000, 2500,  7500},
    AllocationCase{"LargeTargetAhead",            GO_MOVESTOGO, 0,  10000,  4000,    0,  1, 1, true,  5100, 2450,  7550},
    AllocationCase{"LargeTargetFarAhead",         GO_MOVESTOGO, 0,  10000,  3000,    0,  1, 1, true,  5200, 2400,  7600},
    AllocationCase{"LargeTargetOpponentDouble",   GO_MOVESTOGO, 0,  10000, 20000,    0,  1, 1, true,  2500, 3750,  6250},
    AllocationCase{"LargeTargetBehind",           GO_MOVESTOGO, 0,  10000, 14000,    0,  1, 1, true,  3334, 3333,  6667},
    // Fixed time per move: the movetime itself, nothing held back
    AllocationCase{"Movetime2Seconds",            GO_MOVETIME,  0,    200,   200,    0,  1, 2, true,   200,    0,   200},
    AllocationCase{"Movetime20SecondsNoReserve",  GO_MOVETIME,  0,   2000,  2000,    0,  1, 2, true,  2000,    0,  2000},
    // Untimed searches
    AllocationCase{"DepthAllocatesNothing",       GO_DEPTH,     0,   5000,  5000,    0,  1, 2, true,     0,    0,     0},
    AllocationCase{"InfiniteHasNoEnd",            GO_INFINITE,  0,   5000,  5000,    0,  1, 2, true, 999999900, 0,   0}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TimeState, MovesToGoBelowOneIsStoredAsOne) {
    searcher.go_mode = GO_MOVESTOGO;
    searcher.timed_search = 1;
    searcher.time_left[BLACK] = searcher.time_left[WHITE] = 6000;
    searcher.moves_to_go[BLACK] = searcher.moves_to_go[WHITE] = -3;
    searcher.root_phase = 1;
    allocate_time(pos, BLACK);
    EXPECT_EQ(searcher.moves_to_go[BLACK], 1);
    EXPECT_EQ(searcher.time_target, 3000);
}

// A GUI's view of a long game on increment: each move costs the target and a little more
// (the last poll interval, the pipes). The clock must settle well above empty, also when the
// opponent is nearly out of time and the engine spends its lead.
TEST_F(TimeState, KeepsACushionThroughALongGameOnIncrement) {
    constexpr int32_t OVERHEAD = 3, INC = 5;  // centiseconds
    for (const int32_t opponent : {-1, 10}) {  // -1: the opponent's clock mirrors the engine's
        SCOPED_TRACE(opponent);
        searcher.go_mode = GO_CLOCK;
        searcher.root_phase = 2;
        searcher.increment = INC;
        int32_t clock = 500, lowest = clock;
        for (int move = 0; move < 300; move++) {
            searcher.timed_search = 1;
            searcher.time_left[WHITE] = clock;
            searcher.time_left[BLACK] = opponent < 0 ? clock : opponent;
            allocate_time(pos, WHITE);
            clock -= searcher.time_target + OVERHEAD;
            ASSERT_GT(clock, 0) << "lost on time at move " << move + 1;
            clock += INC;
            if (clock < lowest) lowest = clock;
        }
        EXPECT_GE(lowest, 45) << "the clock ran down to " << lowest << " cs";
    }
}

// ---------------------------------------------------------------------------------------
// Move Overhead: milliseconds of every move that the interface and the network take
// ---------------------------------------------------------------------------------------

struct OverheadCase {
    const char* name;
    uint8_t mode;
    int32_t own, inc;  // T, I (the opponent's clock equals T)
    int8_t phase;
    int32_t overhead;  // milliseconds
    int32_t target, reserve, limit, ceiling;
};
void PrintTo(const OverheadCase& c, std::ostream* os) { *os << c.name; }

class OverheadAllocation : public TimeState, public ::testing::WithParamInterface<OverheadCase> {
protected:
    void TearDown() override {
        move_overhead = 0;
        TimeState::TearDown();
    }
};

// The overhead comes off the target, the hard limit and the ceiling, never below two
// centiseconds (and never raising a bound that was lower); the reserve between target and
// limit stays as it was. Untimed searches keep their bounds.
TEST_P(OverheadAllocation, KeepsTheOverheadBackFromEveryBound) {
    const OverheadCase& c = GetParam();
    searcher.go_mode = c.mode;
    searcher.timed_search = c.mode == GO_DEPTH || c.mode == GO_INFINITE ? 0 : 1;
    searcher.time_left[WHITE] = searcher.time_left[BLACK] = c.own;
    searcher.increment = c.inc;
    searcher.moves_to_go[0] = searcher.moves_to_go[1] = 1;
    searcher.root_phase = c.phase;
    pos.type_count[BLACK][QUEEN] = 1;
    move_overhead = c.overhead;

    allocate_time(pos, WHITE);

    EXPECT_EQ(searcher.time_target, c.target);
    EXPECT_EQ(searcher.time_reserve, c.reserve);
    EXPECT_EQ(searcher.time_limit, c.limit);
    EXPECT_EQ(searcher.time_ceiling, c.ceiling);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Overheads, OverheadAllocation, ::testing::Values(
    //            name                           mode          T       I  F  overhead  target reserve limit ceiling
    OverheadCase{"NoneLeavesTheClockAlone",      GO_CLOCK,     12000,  0, 1,       0,    428,  1712, 2140, 2140},
    OverheadCase{"ClockTenthOfASecond",          GO_CLOCK,     12000,  0, 1,     100,    418,  1712, 2130, 2130},
    OverheadCase{"PartOfACentisecondCounts",     GO_CLOCK,     12000,  0, 1,       5,    427,  1712, 2139, 2139},
    OverheadCase{"CeilingFromTheClock",          GO_CLOCK,      1000,  0, 2,     100,     10,     0,   10,   52},
    OverheadCase{"TargetAtItsLeast",             GO_CLOCK,      5000,  0, 3,    3000,      2,   658,  660,  660},
    OverheadCase{"ShortClockAtItsLeast",         GO_CLOCK,        40,  5, 2,    1000,      2,     0,    2,    2},
    OverheadCase{"MovesToGo",                    GO_MOVESTOGO,  6000,  0, 0,     500,   2950,  1500, 4450, 4450},
    OverheadCase{"MovetimeToo",                  GO_MOVETIME,    200,  0, 2,     300,    170,     0,  170,  170},
    OverheadCase{"MovetimeShorterThanOverhead",  GO_MOVETIME,     20,  0, 2,    5000,      2,     0,    2,    2},
    OverheadCase{"MovetimeBelowTheLeast",        GO_MOVETIME,      1,  0, 2,     100,      1,     0,    1,    1},
    OverheadCase{"DepthKeepsNothing",            GO_DEPTH,      5000,  0, 2,    1000,      0,     0,    0,   -1},
    OverheadCase{"InfiniteKeepsNoEnd",           GO_INFINITE,   5000,  0, 2,    1000, 999999900,  0,    0,   -1}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// A long game on increment where every move costs the interface a fixed delay on top of
// the engine's time: with Move Overhead set to that delay the clock settles above empty.
TEST_F(TimeState, MoveOverheadKeepsTheClockThroughAGameWithDelays) {
    constexpr int32_t DELAY = 80, INC = 100;  // centiseconds
    move_overhead = DELAY * 10;
    searcher.go_mode = GO_CLOCK;
    searcher.root_phase = 2;
    searcher.increment = INC;
    int32_t clock = 1000, lowest = clock;
    for (int move = 0; move < 300; move++) {
        searcher.timed_search = 1;
        searcher.time_left[WHITE] = searcher.time_left[BLACK] = clock;
        allocate_time(pos, WHITE);
        clock -= searcher.time_target + DELAY;
        ASSERT_GT(clock, 0) << "lost on time at move " << move + 1;
        clock += INC;
        if (clock < lowest) lowest = clock;
    }
    move_overhead = 0;
    EXPECT_GE(lowest, 45) << "the clock ran down to " << lowest << " cs";
}

TEST_F(TimeState, InfiniteClearsTheTimedFlag) {
    searcher.go_mode = GO_INFINITE;
    searcher.timed_search = 1;
    allocate_time(pos, WHITE);
    EXPECT_EQ(searcher.timed_search, 0);
}

// ---------------------------------------------------------------------------------------
// clock_check_stops: standard input is an empty pipe, so the poll finds nothing to read
// unless a test writes a line into it.
// ---------------------------------------------------------------------------------------

class ClockCheck : public TimeState {
protected:
    void SetUp() override {
        TimeState::SetUp();
        install_shell_output();  // the search polls the input through the shell, as in the engine
        saved_stdin_ = dup(0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        dup2(p[0], 0);
        close(p[0]);
        writer_ = p[1];
        reset_input();
        saved_blocked_ = searcher.input_blocked;
        searcher.input_blocked = 0;
        searcher.go_mode = GO_CLOCK;
        searcher.timed_search = 1;
        searcher.time_target = 1000;
        searcher.time_limit = 2000;
    }
    void TearDown() override {
        close(writer_);
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
        reset_input();
        searcher.input_blocked = saved_blocked_;
        TimeState::TearDown();
    }
    // Makes the next poll find `cs` centiseconds elapsed since the search started.
    static void set_elapsed(int32_t cs) { searcher.start_time = int32_t(tick_count() / 10) - cs; }
    // Puts the search in `iteration` with `count` nodes, due to poll, `cs` after its start.
    void due_to_poll(int8_t iteration, uint32_t count, int32_t cs) {
        ev.iteration_depth = iteration;
        pos.nodes = count;
        searcher.next_poll = count - 1;
        set_elapsed(cs);
    }
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(writer_, text.data(), text.size()), ssize_t(text.size()));
    }

    int saved_stdin_ = -1;
    int writer_ = -1;
    uint8_t saved_blocked_ = 0;
};

struct ClockCheckCase {
    const char* name;
    int8_t iteration;
    int32_t elapsed;     // target 1000, hard limit 2000
    int32_t timed;
    uint8_t fail_low, ponder, stop_asked;
    uint32_t limit_of_nodes, node_count;
    bool stops;
    uint8_t stop_asked_after;
};
void PrintTo(const ClockCheckCase& c, std::ostream* os) { *os << c.name; }

class ClockCheckRule : public ClockCheck, public ::testing::WithParamInterface<ClockCheckCase> {};

TEST_P(ClockCheckRule, StopsOnlyWhenTheRulesSay) {
    const ClockCheckCase& c = GetParam();
    searcher.timed_search = c.timed;
    searcher.fail_low_pending = c.fail_low;
    searcher.pondering = c.ponder;
    searcher.stop_requested = c.stop_asked;
    searcher.node_cap = c.limit_of_nodes;
    due_to_poll(c.iteration, c.node_count, c.elapsed);

    EXPECT_EQ(clock_check_stops(pos), c.stops);
    EXPECT_EQ(searcher.stop_search, c.stops ? 1 : 0);
    EXPECT_EQ(searcher.stop_requested, c.stop_asked_after);
    EXPECT_GE(searcher.elapsed, c.elapsed);  // the check refreshed the clock
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, ClockCheckRule, ::testing::Values(
    //             name                              iter  elapsed timed fl  pond stop  node_limit nodes   stops  stop after
    ClockCheckCase{"FirstThreeIterationsRunOnTime",     1,  5000,   1,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"ThirdIterationRunsOnTime",          3,  5000,   1,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"StopWaitsForTheFourthIteration",    3,     0,   1,   0,  0,   1,        0,  60000, false, 1},
    ClockCheckCase{"StopActsFromTheFourthIteration",    4,     0,   1,   0,  0,   1,        0,  60000, true,  0},
    ClockCheckCase{"StopActsInAnUntimedSearch",         9,     0,   0,   0,  0,   1,        0,  60000, true,  0},
    ClockCheckCase{"BeforeTheTargetGoesOn",             6,   500,   1,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"TargetReachedFromIterationSix",     6,  1500,   1,   0,  0,   0,        0,  60000, true,  0},
    ClockCheckCase{"IterationFourRunsToTheLimit",       4,  1500,   1,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"IterationFiveRunsToTheLimit",       5,  1500,   1,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"IterationFourStopsAtTheLimit",      4,  2500,   1,   0,  0,   0,        0,  60000, true,  0},
    ClockCheckCase{"FailLowWaitsForTheLimit",           8,  1500,   1,   1,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"FailLowStopsAtTheLimit",            8,  2500,   1,   1,  0,   0,        0,  60000, true,  0},
    ClockCheckCase{"PonderingNeverStopsOnTime",         8,  9000,   1,   0,  1,   0,        0,  60000, false, 0},
    ClockCheckCase{"UntimedNeverStopsOnTime",           8,  9000,   0,   0,  0,   0,        0,  60000, false, 0},
    ClockCheckCase{"NodeLimitStopsInIterationOne",      1,     0,   0,   0,  0,   0,    20000,  20001, true,  0},
    ClockCheckCase{"NodeLimitNotYetReached",            6,     0,   0,   0,  0,   0,   100000,  60000, false, 0},
    ClockCheckCase{"NodeLimitStopsAPonderSearch",       6,     0,   0,   0,  1,   0,    50000,  60000, true,  0}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// On a clock the first iterations may take no more than the hard limit or a sixteenth of the
// clock, whichever is more; with a fixed time per move no more than that time; the untimed
// modes have no ceiling.
struct CeilingCase {
    const char* name;
    uint8_t mode;
    int32_t own;   // T, both clocks alike, no increment
    int16_t to_go;
    int8_t phase;
    int32_t ceiling;
};
void PrintTo(const CeilingCase& c, std::ostream* os) { *os << c.name; }

class Ceiling : public TimeState, public ::testing::WithParamInterface<CeilingCase> {};

TEST_P(Ceiling, IsTheLimitOrASixteenthOfTheClock) {
    const CeilingCase& c = GetParam();
    searcher.go_mode = c.mode;
    searcher.timed_search = c.mode == GO_DEPTH || c.mode == GO_INFINITE ? 0 : 1;
    searcher.time_left[0] = searcher.time_left[1] = c.own;
    searcher.increment = 0;
    searcher.moves_to_go[0] = searcher.moves_to_go[1] = c.to_go;
    searcher.root_phase = c.phase;
    pos.type_count[BLACK][QUEEN] = 1;
    allocate_time(pos, WHITE);
    EXPECT_EQ(searcher.time_ceiling, c.ceiling);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, Ceiling, ::testing::Values(
    //          name                     mode          T      M  F  ceiling
    CeilingCase{"ShortClockSixteenth",   GO_CLOCK,       500,  1, 2,    31},  // limit 8
    CeilingCase{"LongClockLimit",        GO_CLOCK,     12000,  1, 1,  2140},  // 12000 / 16 = 750
    CeilingCase{"EmptyClock",            GO_CLOCK,         0,  1, 2,     0},
    CeilingCase{"MovesToGoLimit",        GO_MOVESTOGO,  6000,  1, 0,  4500},
    CeilingCase{"MovetimeItsTime",       GO_MOVETIME,    200,  1, 2,   200},
    CeilingCase{"DepthNone",             GO_DEPTH,      5000,  1, 2,    -1},
    CeilingCase{"InfiniteNone",          GO_INFINITE,   5000,  1, 2,    -1}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

struct CeilingCheckCase {
    const char* name;
    int8_t iteration;
    int32_t elapsed, ceiling;
    uint8_t ponder;
    bool stops;
};
void PrintTo(const CeilingCheckCase& c, std::ostream* os) { *os << c.name; }

class CeilingCheck : public ClockCheck, public ::testing::WithParamInterface<CeilingCheckCase> {};

// The ceiling holds from the first node: it cuts the one-ply pass and the first iterations,
// which no other time rule cuts, but not a ponder search.

TEST_P(CeilingCheck, CutsTheEarlyIterationsOnlyAtTheCeiling) {
    const CeilingCheckCase& c = GetParam();
    searcher.time_ceiling = c.ceiling;
    searcher.pondering = c.ponder;
    due_to_poll(c.iteration, 60000, c.elapsed);
    EXPECT_EQ(clock_check_stops(pos), c.stops);
    EXPECT_EQ(searcher.stop_search, c.stops ? 1 : 0);
    EXPECT_EQ(search_limit_reached(pos), c.stops);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, CeilingCheck, ::testing::Values(
    //               name                          iter elapsed ceiling pond stops
    CeilingCheckCase{"CutsIterationTwo",             2,    60,    50,   0,  true},
    CeilingCheckCase{"CutsIterationThreeAtIt",       3,    50,    50,   0,  true},
    CeilingCheckCase{"BelowItGoesOn",                3,    40,    50,   0,  false},
    CeilingCheckCase{"CutsTheOnePlyPass",            1,    60,    50,   0,  true},
    CeilingCheckCase{"PonderingIgnoresIt",           3,    60,    50,   1,  false},
    CeilingCheckCase{"NoCeilingNoCut",               3,  5000,    -1,   0,  false}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(ClockCheck, NoPollBeforeNextPoll) {
    ev.iteration_depth = 8;
    searcher.stop_requested = 1;
    pos.nodes = 1000;
    searcher.next_poll = 1000;
    set_elapsed(5000);
    searcher.elapsed = 0;
    EXPECT_FALSE(clock_check_stops(pos));
    EXPECT_EQ(searcher.elapsed, 0);  // the clock was not read
    EXPECT_EQ(searcher.stop_requested, 1);
    EXPECT_EQ(searcher.stop_search, 0);
}

// "stop" read by the poll in an early iteration unwinds the search at once but is acted on
// by the clock check only from iteration 4 on; in a later iteration the same poll stops.
TEST_F(ClockCheck, StopLineReadByThePoll) {
    for (int8_t iteration : {2, 5}) {
        SCOPED_TRACE(int(iteration));
        searcher.stop_search = searcher.stop_requested = searcher.pondering = 0;
        reset_input();
        write_line("stop");
        searcher.pondering = 1;
        due_to_poll(iteration, 60000, 0);
        EXPECT_EQ(clock_check_stops(pos), iteration > 3);
        EXPECT_EQ(searcher.stop_search, 1);
        EXPECT_EQ(searcher.stop_requested, iteration > 3 ? 0 : 1);
        EXPECT_EQ(searcher.pondering, 0);
    }
}

// "ponderhit" puts a pondering search under the clock: the same check that went on while
// pondering stops once the line is read.
TEST_F(ClockCheck, PonderhitPutsTheSearchUnderTheClock) {
    searcher.pondering = 1;
    due_to_poll(8, 60000, 1500);
    EXPECT_FALSE(clock_check_stops(pos));
    write_line("ponderhit");
    pos.nodes = 120000;
    EXPECT_TRUE(clock_check_stops(pos));
    EXPECT_EQ(searcher.pondering, 0);
}

// "isready" is answered by the poll and the search goes on.
TEST_F(ClockCheck, IsreadyDoesNotStop) {
    due_to_poll(8, 60000, 0);
    write_line("isready");
    testing::internal::CaptureStdout();
    const bool stopped = clock_check_stops(pos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
    EXPECT_FALSE(stopped);
    EXPECT_EQ(searcher.stop_search, 0);
}

}  // namespace
