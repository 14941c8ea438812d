// The evaluation driver with the term modules still counting zero: the side-to-move and
// engine-side bonuses, the material-imbalance terms, the centre, the bishop pair, the
// phase-2 queen rules, the endgame paths and the pawnless draws, worked out by hand. Then
// the shortcuts (Knowledge none, quiescence in check, the lazy bound) and the evaluation
// cache: what hits, and what a hit returns.
#include <gtest/gtest.h>

#include <string>

#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

constexpr int FULL_WINDOW = INFINITE_SCORE;

// Sets up the position for one evaluation: the engine plays `engine`, no root bonus, no
// iteration running (so no lazy bound), an empty cache.
void set_eval_position(const char* fen, int engine) {
    start_search_test(fen);
    engine_color = uint8_t(engine);
}

int eval_full(int side, uint8_t* exact = nullptr) {
    uint8_t flag = 0xAA;
    const int score = evaluate(side, 0, -FULL_WINDOW, FULL_WINDOW, &flag);
    if (exact) *exact = flag;
    return score;
}

ScoreEntry& cache_entry() { return score_table[key_index % score_table_size]; }

// ---------------------------------------------------------------------------------------
// Scores worked out by hand
// ---------------------------------------------------------------------------------------

struct EvalCase {
    const char* name;
    const char* fen;
    int side, engine;
    int expected;
};

// Values: pawn 100, knight 315, bishop 320, rook 525, queen 1000; a full set of pieces is
// 3320. The arithmetic of each row is in its comment.
const EvalCase eval_cases[] = {
    // Equal material: the side to move gets 3, the engine 7 for its queen; the bishop pairs
    // (19 - 3 x 4 centre pawns) cancel.
    {"StartWhiteEngineWhite", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, WHITE, 10},
    {"StartBlackEngineBlack", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, BLACK, 10},
    {"StartBlackEngineWhite", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, WHITE, 3 - 7},
    // The pawn on e4 holds a centre square: 2 for white
    {"CentrePawn", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", BLACK, BLACK, 10 - 2},
    // A knight up: the leader gains min(35, (3320 - 3005) / 40) = 7; the trailer's pieces
    // are 315 short: -(315 / 7) = -45. 315 + (3 + 7 + 7) + 45
    {"KnightUpEngineLeads", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, WHITE, 377},
    // The same with the engine behind (it keeps its queen, so no -15): 315 + (3 + 7) - (7 - 45)
    {"KnightUpEngineTrails", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, BLACK, 363},
    // No queens, the engine trails: -15 for the trailing engine without a queen. Phase 1.
    // Leader gains (3320 - 2005) / 40 = 32. 315 + (3 + 32) - (-15 - 45)
    {"QueenlessEngineTrails", "rnb1kb1r/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", WHITE, BLACK, 410},
    // Bishop and knight against a rook: black's pieces 110 short, below 130: -75. White
    // keeps the bishop pair (7), black has one bishop. 110 + 7 + (3 + 7 + 15) + 75
    {"SmallPieceDeficit", "r2qkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w Kkq - 0 1", WHITE, WHITE, 217},
    // Phase 2, a queen each, black a pawn up with four pawns: halved positional, black -20
    // for fewer than five pawns; white gets (6 - 4) x 5 = 10. -100 + 20 + (3 + 7 + 10) - 35
    {"QueenEndingFewPawns", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", WHITE, WHITE, -95},
    // One pawn on the fifth rank with its king beside it: the centre gives 4, halved 2;
    // -20 -20 +30. Black gets (6 - 1) x 5 = 25. 100 - 8 + (3 + 7 + 35) - 25
    {"QueenEndingEscortedPawn", "3qk3/8/8/4P3/4K3/8/8/3Q4 w - - 0 1", WHITE, WHITE, 112},
    {"QueenEndingEscortedPawnBlack", "3q4/8/8/4k3/4p3/8/8/3QK3 b - - 0 1", BLACK, BLACK, 112},
    // The same pawn with its king far away: 1 - 20 - 20 - 10. 100 - 49 + 45 - 25
    {"QueenEndingLonePawn", "3qk3/8/8/4P3/8/8/8/K2Q4 w - - 0 1", WHITE, WHITE, 71},
    // A lone queen against queen and bishop without pawns is held: white 0, black -200.
    // White's pieces 320 short: -45; white gets (6 - 0) x 5. -320 + 200 + (3 + 7 + 30 - 45) - 35
    {"QueenAgainstQueenAndBishop", "3qkb2/8/8/8/8/8/8/3QK3 w - - 0 1", WHITE, WHITE, -160},
    // Phase 3 keeps the bonuses inside the score; no piece-deficit terms there
    // Rook and pawns: 425 + (3 + 35) - (6 - 3) x 5
    {"RookAndPawnsEnding", "4k3/pppp4/8/8/8/8/PPP5/R3K3 w - - 0 1", WHITE, WHITE, 448},
    // Pawn ending, both sides with pawns: 100 + 38 - 15
    {"PawnEndingBothSides", "4k3/pp6/8/8/8/8/PPP5/4K3 w - - 0 1", WHITE, WHITE, 123},
    // Pawn ending, one side with pawns: the positional difference alone, 38 - 20
    {"PawnEndingOneSide", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", WHITE, WHITE, 18},
    // Pawnless endings that are not draws: balance + 38 - 30
    {"RookAgainstKing", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE, WHITE, 533},
    {"RookAgainstKingBlackToMove", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", BLACK, WHITE, -525 + (3 + 30) - 35},
    {"BishopsOfBothColours", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", WHITE, WHITE, 648},
    {"BishopAndKnight", "4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", WHITE, WHITE, 643},
    {"RookAgainstBishop", "4kb2/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE, WHITE, 213},
};

TEST(EvalScore, WorkedOutByHand) {
    SearchSettingsGuard settings;
    for (const EvalCase& c : eval_cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, c.engine);
        uint8_t exact;
        EXPECT_EQ(eval_full(c.side, &exact), c.expected);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(ply_material[ply], material[c.side] - material[c.side ^ 1]);
        EXPECT_EQ(eval_threat, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Pawnless draws and the material-only shortcuts
// ---------------------------------------------------------------------------------------

struct DrawCase {
    const char* name;
    const char* fen;
};

const DrawCase pawnless_draws[] = {
    {"KingAgainstKing", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
    {"TwoKnights", "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1"},
    {"LoneKnight", "4k3/8/8/8/8/8/8/4KN2 w - - 0 1"},
    {"LoneBishopForBlack", "4kb2/8/8/8/8/8/8/4K3 w - - 0 1"},
    {"BishopsOnDarkSquares", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1"},
    {"MinorAgainstMinor", "4kn2/8/8/8/8/8/8/2B1K3 b - - 0 1"},
    {"RookAgainstRook", "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
};

TEST(EvalPawnlessDraw, ScoresZeroAndStoresNothing) {
    SearchSettingsGuard settings;
    for (const DrawCase& c : pawnless_draws) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, WHITE);
        uint8_t exact;
        EXPECT_EQ(eval_full(side_to_move, &exact), 0);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(cache_entry().flags, SCORE_ENTRY_EMPTY);
    }
}

struct BalanceCase {
    const char* name;
    const char* fen;
    int balance;  // with the values of the option in force
};

TEST(EvalKnowledgeNone, EveryCallIsTheMaterialBalance) {
    SearchSettingsGuard settings;
    engine_flags = KNOWLEDGE_NONE_FLAG;  // before the set-up: new_game takes its piece values
    const BalanceCase cases[] = {
        {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        {"KnightUp", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 330},
        {"KnightDown", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -330},
        {"RookAgainstKing", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 490},
        {"KingAgainstKing", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, WHITE);
        uint8_t exact;
        EXPECT_EQ(eval_full(side_to_move, &exact), c.balance);
        EXPECT_EQ(exact, 0);
        EXPECT_EQ(cache_entry().flags, SCORE_ENTRY_EMPTY);
    }
}

TEST(EvalInCheckHint, MaterialBalanceAbove700) {
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int in_check;  // with a positive hint
        uint8_t exact;
        int full;      // with a negative hint, as a quiescence node not in check passes
    } cases[] = {
        {"StartPosition", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 10},
        {"KnightUp", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 315, 0, 377},
        // 525 on the board: the full evaluation runs
        {"RookOnly", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 533, 1, 533},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, WHITE);
        uint8_t exact = 0xAA;
        EXPECT_EQ(evaluate(WHITE, 1, -FULL_WINDOW, FULL_WINDOW, &exact), c.in_check);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(evaluate(WHITE, -2, -FULL_WINDOW, FULL_WINDOW, &exact), c.full);
        EXPECT_EQ(exact, 1);
    }
}

// ---------------------------------------------------------------------------------------
// Lazy bound
// ---------------------------------------------------------------------------------------

TEST(EvalLazyBound, ReturnsTheBoundOutsideTheWindowFromIteration2) {
    SearchSettingsGuard settings;
    const char* knight_up = "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";  // full: 377
    const struct {
        const char* name;
        int iteration, alpha, beta;
        int expected;
        uint8_t exact;
    } cases[] = {
        {"AboveBeta", 2, -100, 200, 377 - 90, 0},
        {"BelowAlpha", 2, 500, 600, 377 + 90, 0},
        {"InsideTheMargin", 2, 300, 400, 377, 1},
        {"JustAboveBetaPlusMargin", 2, 200, 286, 377 - 90, 0},
        {"AtBetaPlusMargin", 2, 200, 287, 377, 1},
        {"FirstIterationNeverLazy", 1, -100, 200, 377, 1},
        {"RootEvaluationNeverLazy", 0, 500, 600, 377, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(knight_up, WHITE);
        iteration_depth = int8_t(c.iteration);
        eval_threat = 17;
        uint8_t exact;
        EXPECT_EQ(evaluate(WHITE, 0, c.alpha, c.beta, &exact), c.expected);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(eval_threat, 0);
        // A lazy bound is not cached
        EXPECT_EQ(cache_entry().flags == SCORE_ENTRY_EMPTY, c.exact == 0);
    }
}

// ---------------------------------------------------------------------------------------
// Evaluation cache
// ---------------------------------------------------------------------------------------

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A stored entry shows itself: its score is moved by a marker that a fresh evaluation
// could not produce.
constexpr int MARK = 1000;

TEST(EvalCache, AHitReturnsTheStoredScoreAndThreat) {
    SearchSettingsGuard settings;
    set_eval_position(start_fen, WHITE);
    ASSERT_EQ(eval_full(WHITE), 10);
    ScoreEntry& e = cache_entry();
    EXPECT_EQ(e.lock, key_check);
    EXPECT_EQ(e.flags, 0x3C);  // white to move, all four king and rook pairs unmoved
    EXPECT_EQ(e.score, 0);     // without the bonuses
    e.score = int16_t(e.score + MARK);
    e.threat = 31;
    uint8_t exact = 0;
    EXPECT_EQ(eval_full(WHITE, &exact), 10 + MARK);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(eval_threat, 31);
}

// Positions that share the keys but not the side to move or the castling state have their
// own entries: an evaluation of one never returns the other's.
TEST(EvalCache, OtherSideOrCastlingStateNeverHits) {
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* first;
        const char* second;
        int second_expected;
    } cases[] = {
        {"SideToMove", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 3 - 7},
        {"NoCastling", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", 10},
        {"OneCastlingRight", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk - 0 1", 10},
        {"EndgameSideToMove", "4k3/pppp4/8/8/8/8/PPP5/R3K3 w - - 0 1", "4k3/pppp4/8/8/8/8/PPP5/R3K3 b - - 0 1",
         -425 + 3 - 35 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.first, WHITE);
        eval_full(side_to_move);
        const uint32_t first_key = key_index;
        cache_entry().score = int16_t(cache_entry().score + MARK);
        ASSERT_EQ(set_position(c.second), 1);
        prepare_evaluation();
        ASSERT_EQ(key_index, first_key);  // the same slot
        EXPECT_EQ(eval_full(side_to_move), c.second_expected);
    }
}

// The bonuses are not cached in phases 0 to 2: a hit after the root bonus changed moves by
// exactly the change. In phase 3 the stored score has them inside and is returned as it is.
TEST(EvalCache, RootBonusChangeOnAHit) {
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int side, engine;
        int bonus_change;
        int first, second;
    } cases[] = {
        {"MiddleGameEngineToMove", start_fen, WHITE, WHITE, 20, 10, 10 + 20 + MARK},
        {"MiddleGameEngineNotToMove", start_fen, WHITE, BLACK, 20, 3 - 7, 3 - 7 - 20 + MARK},
        {"MiddleGameNegativeBonus", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", WHITE, WHITE, -5, -95, -95 - 5 + MARK},
        {"Endgame", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE, WHITE, 20, 533, 533 + MARK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, c.engine);
        EXPECT_EQ(eval_full(c.side), c.first);
        cache_entry().score = int16_t(cache_entry().score + MARK);
        root_move_bonus[1] = int16_t(c.bonus_change);
        uint8_t exact = 0;
        EXPECT_EQ(eval_full(c.side, &exact), c.second);
        EXPECT_EQ(exact, 1);
    }
}

TEST(EvalCache, ClearEmptiesEveryEntry) {
    SearchSettingsGuard settings;
    set_eval_position(start_fen, WHITE);
    eval_full(WHITE);
    cache_entry().threat = 41;
    clear_score_table();
    for (uint32_t i = 0; i < score_table_size; i++) {
        ASSERT_EQ(score_table[i].flags, SCORE_ENTRY_EMPTY) << i;
        ASSERT_EQ(score_table[i].threat, 0) << i;
    }
    EXPECT_EQ(eval_full(WHITE), 10);
}

// ---------------------------------------------------------------------------------------
// prepare_evaluation
// ---------------------------------------------------------------------------------------

TEST(PrepareEvaluation, CountsPiecesPhaseAndRootCastling) {
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int knights[2], queens[2], pawns[2];
        int phase;
        uint8_t castling[2];
    } cases[] = {
        {"Start", start_fen, {2, 2}, {1, 1}, {8, 8}, 0, {1, 1}},
        {"KnightUpNoCastling", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", {2, 1}, {1, 1}, {8, 8}, 0,
         {0, 0}},
        {"OnlyQueensideRights", "r3k2r/8/8/8/8/8/8/R3K2R w Qq - 0 1", {0, 0}, {0, 0}, {0, 0}, 2, {1, 1}},
        {"KingsAwayFromHome", "r4rk1/8/8/8/8/8/8/R4RK1 w - - 0 1", {0, 0}, {0, 0}, {0, 0}, 2, {0, 0}},
        {"QueenEnding", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", {0, 0}, {1, 1}, {3, 4}, 2, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(c.fen, WHITE);
        type_count[WHITE][KNIGHT] = type_count[BLACK][QUEEN] = 9;  // stale counts are recounted
        game_phase = 0xFF;
        prepare_evaluation();
        for (int side = 0; side < 2; side++) {
            EXPECT_EQ(type_count[side][KNIGHT], c.knights[side]) << side;
            EXPECT_EQ(type_count[side][QUEEN], c.queens[side]) << side;
            EXPECT_EQ(type_count[side][PAWN], c.pawns[side]) << side;
            EXPECT_EQ(root_castling[side], c.castling[side]) << side;
        }
        EXPECT_EQ(game_phase, c.phase);
    }
}

// ---------------------------------------------------------------------------------------
// The console command
// ---------------------------------------------------------------------------------------

// "eval" shows a fresh evaluation for the side to move even when the cache holds the
// position, and leaves the engine side and root bonus as they were.
TEST(EvalCommand, ShowsAFreshEvaluationOfTheSideToMove) {
    SearchSettingsGuard settings;
    const struct {
        const char* fen;
        const char* final_line;
    } cases[] = {
        {start_fen, "Final evaluation: 10 (side to move)"},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "Final evaluation: 8 (side to move)"},
        // The engine is the side to move here: black trails without a queen, -15.
        // -525 + (3 + 30 - 15) - 35
        {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "Final evaluation: -542 (side to move)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        set_eval_position(c.fen, WHITE);
        eval_full(side_to_move);
        cache_entry().score = int16_t(cache_entry().score + MARK);
        engine_color = uint8_t(side_to_move ^ 1);
        root_move_bonus[1] = 40;
        testing::internal::CaptureStdout();
        command_eval();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.final_line), std::string::npos) << out;
        EXPECT_NE(out.find("Complete: yes"), std::string::npos) << out;
        EXPECT_EQ(engine_color, side_to_move ^ 1);
        EXPECT_EQ(root_move_bonus[1], 40);
    }
}

}  // namespace
