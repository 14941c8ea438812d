// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation driver on top of the terms: the side-to-move and engine-side bonuses and
// the material-imbalance terms (by hand on symmetric positions, where the terms cancel, and
// as the difference between the returned and the stored score elsewhere), the centre and
// the phase-2 queen rules over the term totals, the endgame paths and the pawnless draws.
// Then the shortcuts (Knowledge none, quiescence in check, the lazy bound) and the
// evaluation cache: what hits, and what a hit returns.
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
void set_eval_position(Position& pos, const char* fen, int engine) {
    start_search_test(pos, fen);
    ev.engine_color = uint8_t(engine);
}

int eval_full(Position& pos, int side, uint8_t* exact = nullptr) {
    uint8_t flag = 0xAA;
    const int score = evaluate(pos, side, 0, -FULL_WINDOW, FULL_WINDOW, &flag);
    if (exact) *exact = flag;
    return score;
}

ScoreEntry& cache_entry(Position& pos) { return score_entry(pos); }

// ---------------------------------------------------------------------------------------
// Scores worked out by hand
// ---------------------------------------------------------------------------------------

// The positional total of colour c that the terms put together (step by step the driver
// adds these to eval_score; king attack and mobility are already scaled when it returns).
int term_total(int c) {
    return ev.king_attack[c] + ev.king_safety[c] + ev.threat_score[c] + ev.piece_score[c] + ev.space_score[c] +
           ev.mobility_count[c] + ev.pawn_score[c] + ev.passer_score[c];
}

struct EvalCase {
    const char* name;
    const char* fen;
    int side, engine;
    int expected;
};

// Values: pawn 100, knight 315, bishop 320, rook 525, queen 1000; a full set of pieces is
// 3320. Every row is colour-symmetric, so the terms cancel and the bonuses are what is left,
// or its ending has a rule that sets the positional scores outright. The arithmetic of each
// row is in its comment.
const EvalCase eval_cases[] = {
    // Equal material: the side to move gets 3, the engine 7 for its queen; the rest cancels
    {"StartWhiteEngineWhite", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, WHITE, 10},
    {"StartBlackEngineBlack", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, BLACK, 10},
    {"StartBlackEngineWhite", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, WHITE, 3 - 7},
    {"CentrePawnsEngineNotToMove", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", WHITE, BLACK,
     3 - 7},
    // No queens (phase 1): the engine gets nothing more
    {"Queenless", "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", WHITE, WHITE, 3},
    {"QueenlessBlackToMove", "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0 1", BLACK, WHITE, 3},
    // Phase 2, a queen each and equal pawns: the halved positional scores still cancel
    {"QueenEnding", "3qk3/ppp5/8/8/8/8/PPP5/3QK3 w - - 0 1", WHITE, WHITE, 3 + 7},
    // A lone queen against queen and bishop without pawns is held: white 0, black -200.
    // Black leads by 320 and gains 35; white gets (6 - 0) x 5 and loses 320 / 7 for its
    // pieces. -320 + 200 + (3 + 7 + 30 - 45) - 35
    {"QueenAgainstQueenAndBishop", "3qkb2/8/8/8/8/8/8/3QK3 w - - 0 1", WHITE, WHITE, -160},
    // Phase 3 keeps the bonus inside the score: a rook ending and a pawn ending with a pawn
    // each on the a-file, neither passed, the kings no nearer to either pawn
    {"RookEnding", "r3k3/p7/8/8/8/8/P7/R3K3 w - - 0 1", WHITE, WHITE, 3},
    {"RookEndingBlackToMove", "r3k3/p7/8/8/8/8/P7/R3K3 b - - 0 1", BLACK, WHITE, 3},
    {"PawnEnding", "4k3/p7/8/8/8/8/P7/4K3 w - - 0 1", WHITE, WHITE, 3},
    {"PawnEndingBlackToMove", "4k3/p7/8/8/8/8/P7/4K3 b - - 0 1", BLACK, BLACK, 3},
    // Against a bare king the mating terms replace the bonuses. Rook: 3 x (70 - 7 between
    // the kings) + 60 for the king on e8
    {"RookAgainstKing", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE, WHITE, 525 + 249},
    {"RookAgainstKingBlackToMove", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", BLACK, WHITE, -525 - 249},
    // Bishop and knight, dark-squared bishop: 10 for the king on e8, less the distance 7
    {"BishopAndKnight", "4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", WHITE, WHITE, 635 + 3},
};

TEST(EvalScore, WorkedOutByHand) {
    Position pos;
    SearchSettingsGuard settings;
    for (const EvalCase& c : eval_cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, c.engine);
        uint8_t exact;
        EXPECT_EQ(eval_full(pos, c.side, &exact), c.expected);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(ev.ply_material[pos.ply], pos.material[c.side] - pos.material[c.side ^ 1]);
        EXPECT_EQ(ev.eval_threat, cache_entry(pos).threat);
    }
}

// Where the terms do not cancel, the bonuses show as the difference between the returned
// score and the stored one, which holds the material balance and the positional total only.
TEST(EvalScore, BonusesComeOnTopOfTheStoredScore) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int side, engine;
        int bonus;  // eval_bonus of the side less the opponent's, worked out by hand
    } cases[] = {
        // The side to move and engine: 3 + 7
        {"CentrePawn", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", BLACK, BLACK, 10},
        // A knight up: the leader gains min(35, (3320 - 3005) / 40) = 7; the trailer's pieces
        // are 315 short: -(315 / 7) = -45. (3 + 7 + 7) + 45
        {"KnightUpEngineLeads", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, WHITE, 62},
        // The engine behind keeps its queen, so no -15: (3 + 7) - (7 - 45)
        {"KnightUpEngineTrails", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, BLACK, 48},
        // The trailer to move: (3 - 45) - (7 + 7)
        {"KnightDownToMove", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, WHITE, -56},
        // No queens, the engine trails: -15 for it. Phase 1. The leader gains
        // (3320 - 2005) / 40 = 32. (3 + 32) - (-15 - 45)
        {"QueenlessEngineTrails", "rnb1kb1r/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", WHITE, BLACK, 95},
        // Bishop and knight against a rook: black's pieces 110 short, below 130: -75. White
        // leads by 110 and gains (3320 - 2685) / 40 = 15. (3 + 7 + 15) + 75
        {"SmallPieceDeficit", "r2qkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w Kkq - 0 1", WHITE, WHITE, 100},
        // Phase 2, black a pawn up with four pawns: white gets (6 - 4) x 5 = 10, black gains
        // 35. (3 + 7 + 10) - 35
        {"QueenEndingFewPawns", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", WHITE, WHITE, -15},
        // White a pawn up with one pawn: white gains 35, black gets (6 - 1) x 5 = 25
        {"QueenEndingOnePawn", "3qk3/8/8/4P3/4K3/8/8/3Q4 w - - 0 1", WHITE, WHITE, 45 - 25},
        {"QueenEndingOnePawnBlack", "3q4/8/8/4k3/4p3/8/8/3QK3 b - - 0 1", BLACK, BLACK, 45 - 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, c.engine);
        uint8_t exact;
        const int score = eval_full(pos, c.side, &exact);
        const int balance = pos.material[c.side] - pos.material[c.side ^ 1];
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(score - cache_entry(pos).score, c.bonus);
        EXPECT_EQ(cache_entry(pos).score, balance + ev.last_positional);
        EXPECT_EQ(ev.last_positional, ev.eval_score[c.side] - ev.eval_score[c.side ^ 1]);
        EXPECT_EQ(ev.eval_threat, cache_entry(pos).threat);
    }
}

// The centre squares come on top of the terms; in phase 2 with a queen each, the total is
// halved and the side ahead in material pays for having few pawns, unless its one pawn is
// far advanced with its king beside it.
TEST(EvalScore, CentreAndQueenEndingRulesOverTheTerms) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int centre[2];  // centre points of white and black
        bool halved;
        int adjust[2];  // the queen-ending rules, after the halving
    } cases[] = {
        // Phase 1 (no development terms): e4 is held by a pawn, no piece reaches d4, d5, e5
        {"PawnOnE4", "rnb1kbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 0 1", {2, 0}, false, {0, 0}},
        // The white queen alone reaches d4 and d5 (3 each). Black leads with four pawns: -20
        {"FewPawns", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", {6, 0}, true, {0, -20}},
        // e4 and e5 held (2 each), d4 and d5 reached by both queens. One pawn on the fifth
        // with its king beside it: -20 - 20 + 30
        {"EscortedPawn", "3qk3/8/8/4P3/4K3/8/8/3Q4 w - - 0 1", {4, 0}, true, {-10, 0}},
        {"EscortedPawnBlack", "3q4/8/8/4k3/4p3/8/8/3QK3 b - - 0 1", {0, 4}, true, {0, -10}},
        // The king far away: -20 - 20 - 10; only e5 is held, e4 reached by nobody
        {"LonePawn", "3qk3/8/8/4P3/8/8/8/K2Q4 w - - 0 1", {2, 0}, true, {-50, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, pos.side_to_move);
        eval_full(pos, pos.side_to_move);
        for (int colour = 0; colour < 2; colour++) {
            const int sum = c.centre[colour] + term_total(colour);
            EXPECT_EQ(ev.eval_score[colour], (c.halved ? sum >> 1 : sum) + c.adjust[colour]) << colour;
        }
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
    Position pos;
    SearchSettingsGuard settings;
    for (const DrawCase& c : pawnless_draws) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, WHITE);
        uint8_t exact;
        EXPECT_EQ(eval_full(pos, pos.side_to_move, &exact), 0);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(cache_entry(pos).flags, SCORE_ENTRY_EMPTY);
    }
}

struct BalanceCase {
    const char* name;
    const char* fen;
    int balance;  // with the values of the option in force
};

TEST(EvalKnowledgeNone, EveryCallIsTheMaterialBalance) {
    Position pos;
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
        set_eval_position(pos, c.fen, WHITE);
        uint8_t exact;
        EXPECT_EQ(eval_full(pos, pos.side_to_move, &exact), c.balance);
        EXPECT_EQ(exact, 0);
        EXPECT_EQ(cache_entry(pos).flags, SCORE_ENTRY_EMPTY);
    }
}

// A quiescence node in check gets the bare material balance while more than 700 of material
// (pawns included) is on the board, and stores nothing; at 700 or less, and for a node not
// in check, the evaluation is the one any other caller gets.
TEST(EvalInCheckHint, MaterialBalanceAbove700) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        bool shortcut;
        int balance;
    } cases[] = {
        {"StartPosition", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, 0},
        {"KnightUp", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, 315},
        {"KnightDown", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", true, -315},
        {"EightPawns", "4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", true, 0},
        {"SevenPawns", "4k3/ppp5/8/8/8/8/PPPP4/4K3 w - - 0 1", false, 100},
        {"RookOnly", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 525},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, WHITE);
        const int side = pos.side_to_move;
        const int full = eval_full(pos, side);
        clear_score_table();
        uint8_t exact = 0xAA;
        const int in_check = evaluate(pos, side, 1, -FULL_WINDOW, FULL_WINDOW, &exact);
        if (c.shortcut) {
            EXPECT_EQ(in_check, c.balance);
            EXPECT_EQ(exact, 0);
            EXPECT_EQ(cache_entry(pos).flags, SCORE_ENTRY_EMPTY);
        } else {
            EXPECT_EQ(in_check, full);
            EXPECT_EQ(exact, 1);
        }
        EXPECT_EQ(ev.ply_material[pos.ply], c.balance);
        clear_score_table();
        EXPECT_EQ(evaluate(pos, side, -2, -FULL_WINDOW, FULL_WINDOW, &exact), full);
        EXPECT_EQ(exact, 1);
    }
}

// ---------------------------------------------------------------------------------------
// Lazy bound
// ---------------------------------------------------------------------------------------

// From iteration 2 on, a middle-game bound of material balance + pawn structure + quick king
// danger + bonuses, 90 outside the caller's window, is returned as it is: not exact, no
// threat, nothing cached. The windows are placed around the bound the first lazy return
// shows, so each row sits on the side of the margin its name says.
TEST(EvalLazyBound, ReturnsTheBoundOutsideTheWindowFromIteration2) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int side;
        int bonus;  // eval_bonus of the side less the opponent's, worked out by hand
    } fixtures[] = {
        // A knight up, engine white: (3 + 7 + 7) + 45 (see BonusesComeOnTopOfTheStoredScore)
        {"KnightUp", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", WHITE, 62},
        // A knight down and to move: (3 - 45) - (7 + 7)
        {"KnightDown", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", BLACK, -56},
    };
    struct Window {
        const char* name;
        int iteration, alpha, beta;  // alpha and beta relative to the bound
        int lazy;                    // -1 bound - 90, +1 bound + 90, 0 full evaluation
    };
    const Window windows[] = {
        {"FarAboveBeta", 2, -400, -300, -1},
        {"JustAboveBetaPlusMargin", 2, -200, -91, -1},
        {"AtBetaPlusMargin", 2, -200, -90, 0},
        {"InsideTheMargin", 2, -50, 50, 0},
        {"AtAlphaMinusMargin", 2, 90, 200, 0},
        {"JustBelowAlphaMinusMargin", 2, 91, 200, 1},
        {"DeepIterationBelowAlpha", 9, 300, 400, 1},
        {"FirstIterationNeverLazy", 1, -400, -300, 0},
        {"RootEvaluationNeverLazy", 0, 300, 400, 0},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        set_eval_position(pos, f.fen, WHITE);
        const int full = eval_full(pos, f.side);
        const int o = f.side ^ 1;
        const int balance = pos.material[f.side] - pos.material[o];

        // The bound, from the accumulators the lazy test read
        set_eval_position(pos, f.fen, WHITE);
        ev.iteration_depth = 2;
        uint8_t exact = 0xAA;
        const int first = evaluate(pos, f.side, 0, -INFINITE_SCORE, -2000, &exact);
        ASSERT_EQ(exact, 0);
        EXPECT_EQ(ev.pawn_score[f.side], ev.pawn_score[o]);  // the pawns are the same
        const int bound = balance + (ev.pawn_score[f.side] - ev.pawn_score[o]) +
                          (ev.king_danger_estimate[f.side] - ev.king_danger_estimate[o]) + f.bonus;
        EXPECT_EQ(first, bound - 90);

        for (const Window& w : windows) {
            SCOPED_TRACE(w.name);
            set_eval_position(pos, f.fen, WHITE);
            ev.iteration_depth = int8_t(w.iteration);
            ev.eval_threat = 17;
            exact = 0xAA;
            const int score = evaluate(pos, f.side, 0, bound + w.alpha, bound + w.beta, &exact);
            EXPECT_EQ(score, w.lazy == 0 ? full : bound + 90 * w.lazy);
            EXPECT_EQ(exact, w.lazy == 0 ? 1 : 0);
            if (w.lazy != 0) {
                EXPECT_EQ(ev.eval_threat, 0);
            }
            EXPECT_EQ(cache_entry(pos).flags == SCORE_ENTRY_EMPTY, w.lazy != 0);
        }
    }
}

// Passed pawns of the colour the bound would favour widen the margin file by file from the
// a-file, by the rank of the passer's front pawn, until the bound no longer decides the
// window. Black's passers: a5 (60) and b3 (240); white has none. Phase 2, black two pawns
// up with five: it gains min(35, 1270 / 40) = 31; the engine plays white and has its queen.
TEST(EvalLazyBound, PassersWidenTheMarginFileByFile) {
    Position pos;
    SearchSettingsGuard settings;
    const char* const fen_white = "r2qk2r/5ppp/8/p7/8/1p6/5PPP/R2QK2R w KQkq - 0 1";
    const char* const fen_black = "r2qk2r/5ppp/8/p7/8/1p6/5PPP/R2QK2R b KQkq - 0 1";
    const struct {
        const char* name;
        const char* fen;
        int side;
        int bonus;          // eval_bonus of the side less the opponent's
        int alpha, beta;    // relative to the bound
        int lazy;           // the returned bound relative to the bound, 0 for a full evaluation
    } cases[] = {
        // White to move, above beta: black's passers widen
        {"AtOnePasserMargin", fen_white, WHITE, 3 + 7 - 31, -300, -91, 0},
        {"PastTheFirstPasser", fen_white, WHITE, 3 + 7 - 31, -400, -151, 0},
        {"AtBothPassersMargin", fen_white, WHITE, 3 + 7 - 31, -500, -390, 0},
        {"PastBothPassers", fen_white, WHITE, 3 + 7 - 31, -500, -391, -390},
        // White to move, below alpha: white has no passer to widen with
        {"NoOwnPasser", fen_white, WHITE, 3 + 7 - 31, 91, 200, 90},
        // Black to move: below alpha its own passers widen, above beta nothing does
        {"OwnPassersBelowAlpha", fen_black, BLACK, 3 + 31 - 7, 151, 300, 0},
        {"PastOwnPassers", fen_black, BLACK, 3 + 31 - 7, 391, 500, 390},
        {"NoEnemyPasser", fen_black, BLACK, 3 + 31 - 7, -200, -91, -90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, WHITE);
        const int full = eval_full(pos, c.side);
        const int o = c.side ^ 1;

        set_eval_position(pos, c.fen, WHITE);
        ev.iteration_depth = 2;
        uint8_t exact = 0xAA;
        evaluate(pos, c.side, 0, -INFINITE_SCORE, -3000, &exact);  // the accumulators of the bound
        ASSERT_EQ(exact, 0);
        const int bound = pos.material[c.side] - pos.material[o] + (ev.pawn_score[c.side] - ev.pawn_score[o]) +
                          (ev.king_danger_estimate[c.side] - ev.king_danger_estimate[o]) + c.bonus;

        set_eval_position(pos, c.fen, WHITE);
        ev.iteration_depth = 2;
        const int score = evaluate(pos, c.side, 0, bound + c.alpha, bound + c.beta, &exact);
        EXPECT_EQ(score, c.lazy == 0 ? full : bound + c.lazy);
        EXPECT_EQ(exact, c.lazy == 0 ? 1 : 0);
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
    Position pos;
    SearchSettingsGuard settings;
    set_eval_position(pos, start_fen, WHITE);
    ASSERT_EQ(eval_full(pos, WHITE), 10);
    ScoreEntry& e = cache_entry(pos);
    EXPECT_EQ(e.lock, pos.key_check);
    EXPECT_EQ(e.flags, 0x3C);  // white to move, all four king and rook pairs unmoved
    EXPECT_EQ(e.score, 0);     // without the bonuses
    e.score = int16_t(e.score + MARK);
    e.threat = 31;
    uint8_t exact = 0;
    EXPECT_EQ(eval_full(pos, WHITE, &exact), 10 + MARK);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(ev.eval_threat, 31);
}

// Positions that share the keys but not the side to move or the castling state have their
// own entries: after the first position's entry is marked, the second position still
// evaluates to what it does on an empty cache.
TEST(EvalCache, OtherSideOrCastlingStateNeverHits) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"SideToMove", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"NoCastling", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"},
        {"WhiteKingsideRook", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Qkq - 0 1"},
        {"WhiteQueensideRook", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Kkq - 0 1"},
        {"BlackKingsideRook", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1"},
        {"BlackQueensideRook", start_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk - 0 1"},
        {"EndgameSideToMove", "4k3/pppp4/8/8/8/8/PPP5/R3K3 w - - 0 1", "4k3/pppp4/8/8/8/8/PPP5/R3K3 b - - 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.second, WHITE);
        const int fresh = eval_full(pos, pos.side_to_move);

        set_eval_position(pos, c.first, WHITE);
        eval_full(pos, pos.side_to_move);
        const uint32_t first_key = pos.key_index;
        const uint8_t first_flags = cache_entry(pos).flags;
        cache_entry(pos).score = int16_t(cache_entry(pos).score + MARK);
        ASSERT_EQ(set_position(pos, c.second), 1);
        prepare_evaluation(pos);
        ASSERT_EQ(pos.key_index, first_key);  // the same slot
        EXPECT_NE(score_entry_flags(pos, pos.side_to_move), first_flags);
        uint8_t exact = 0;
        EXPECT_EQ(eval_full(pos, pos.side_to_move, &exact), fresh);
        EXPECT_EQ(exact, 1);
    }
}

// The bonuses are not cached in phases 0 to 2: a hit after the root bonus changed moves by
// exactly the change, as a fresh evaluation does. In phase 3 the stored score has them
// inside and is returned as it is, although a fresh evaluation would move, except where the
// ending's rule replaces the bonuses.
TEST(EvalCache, RootBonusChangeOnAHit) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int side, engine;
        int bonus_change;
        int fresh_shift, hit_shift;  // what the change moves a fresh evaluation and a hit by
    } cases[] = {
        {"MiddleGameEngineToMove", start_fen, WHITE, WHITE, 20, 20, 20},
        {"MiddleGameEngineNotToMove", start_fen, WHITE, BLACK, 20, -20, -20},
        {"MiddleGameNegativeBonus", "3qk3/pppp4/8/8/8/8/PPP5/3QK3 w - - 0 1", WHITE, WHITE, -5, -5, -5},
        {"EndgameBonusInside", "4k3/pppp4/8/8/8/8/PPP5/R3K3 w - - 0 1", WHITE, WHITE, 20, 20, 0},
        {"EndgameBonusInsideEngineNotToMove", "4k3/pppp4/8/8/8/8/PPP5/R3K3 b - - 0 1", BLACK, WHITE, 20, -20, 0},
        {"EndgameBonusReplaced", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE, WHITE, 20, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_eval_position(pos, c.fen, c.engine);
        ev.root_move_bonus[1] = int16_t(c.bonus_change);
        const int fresh = eval_full(pos, c.side);

        set_eval_position(pos, c.fen, c.engine);
        const int first = eval_full(pos, c.side);
        EXPECT_EQ(fresh - first, c.fresh_shift);
        cache_entry(pos).score = int16_t(cache_entry(pos).score + MARK);
        ev.root_move_bonus[1] = int16_t(c.bonus_change);
        uint8_t exact = 0;
        EXPECT_EQ(eval_full(pos, c.side, &exact), first + c.hit_shift + MARK);
        EXPECT_EQ(exact, 1);
    }
}

TEST(EvalCache, ClearEmptiesEveryEntry) {
    Position pos;
    SearchSettingsGuard settings;
    set_eval_position(pos, start_fen, WHITE);
    eval_full(pos, WHITE);
    cache_entry(pos).threat = 41;
    clear_score_table();
    for (uint32_t i = 0; i < ev.score_table_size; i++) {
        ASSERT_EQ(score_table_entry(i).flags, SCORE_ENTRY_EMPTY) << i;
        ASSERT_EQ(score_table_entry(i).threat, 0) << i;
    }
    EXPECT_EQ(eval_full(pos, WHITE), 10);
}

// ---------------------------------------------------------------------------------------
// prepare_evaluation
// ---------------------------------------------------------------------------------------

// The slot comes from a multiplication; it must be the remainder for every size the Hash
// option or the command line can give, including after the size changes.
TEST(EvalCache, SlotIsTheKeyModuloTheSize) {
    const uint32_t saved = ev.score_table_size;
    const uint32_t sizes[] = {1, 2, 3, 7, 50000, 100000, 524288, 699051, 1048576, 58720256, 0xFFFFFFFFu};
    for (uint32_t size : sizes) {
        ev.score_table_size = size;
        uint32_t key = 0x9E3779B9u;
        const uint32_t edges[] = {0, 1, size - 1, size, size + 1, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (uint32_t k : edges) EXPECT_EQ(score_slot(k), k % size) << "size " << size << " key " << k;
        for (int i = 0; i < 10000; i++) {
            key = key * 1664525u + 1013904223u;
            ASSERT_EQ(score_slot(key), key % size) << "size " << size << " key " << key;
        }
    }
    ev.score_table_size = saved;
}

TEST(PrepareEvaluation, CountsPiecesPhaseAndRootCastling) {
    Position pos;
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
        set_eval_position(pos, c.fen, WHITE);
        pos.type_count[WHITE][KNIGHT] = pos.type_count[BLACK][QUEEN] = 9;  // stale counts are recounted
        ev.game_phase = 0xFF;
        prepare_evaluation(pos);
        for (int side = 0; side < 2; side++) {
            EXPECT_EQ(pos.type_count[side][KNIGHT], c.knights[side]) << side;
            EXPECT_EQ(pos.type_count[side][QUEEN], c.queens[side]) << side;
            EXPECT_EQ(pos.type_count[side][PAWN], c.pawns[side]) << side;
            EXPECT_EQ(ev.root_castling[side], c.castling[side]) << side;
        }
        EXPECT_EQ(ev.game_phase, c.phase);
    }
}

// ---------------------------------------------------------------------------------------
// The console command
// ---------------------------------------------------------------------------------------

// "eval" shows a fresh evaluation for the side to move, as the engine's own side and with
// no root bonus, even when the cache holds the position, and leaves the engine side and root
// bonus as they were.
TEST(EvalCommand, ShowsAFreshEvaluationOfTheSideToMove) {
    Position pos;
    SearchSettingsGuard settings;
    const char* const fens[] = {
        start_fen,
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
        "4k3/pppp4/8/8/8/8/PPP5/R3K3 b - - 0 1",
        "4k3/8/8/8/8/8/8/R3K3 b - - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);  // the engine plays the side to move, no root bonus
        const int fresh = eval_full(pos, pos.side_to_move);
        cache_entry(pos).score = int16_t(cache_entry(pos).score + MARK);
        ev.engine_color = uint8_t(pos.side_to_move ^ 1);
        ev.root_move_bonus[1] = 40;
        testing::internal::CaptureStdout();
        command_eval(pos);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string final_line = "Final evaluation: " + std::to_string(fresh) + " (side to move)";
        EXPECT_NE(out.find(final_line), std::string::npos) << out;
        EXPECT_NE(out.find("Complete: yes"), std::string::npos) << out;
        EXPECT_EQ(ev.engine_color, pos.side_to_move ^ 1);
        EXPECT_EQ(ev.root_move_bonus[1], 40);
    }
}

// ---------------------------------------------------------------------------------------
// The bound on every score
// ---------------------------------------------------------------------------------------

// Eight or nine queens put the material alone beyond the tablebase and mate scores. Every
// path of the driver gives at most EVAL_LIMIT either way: the full evaluation, the cache hit
// after it, Knowledge none, the material-only score in check and the lazy bound on both
// sides of a window; a side that is that far ahead gets exactly the limit.
TEST(EvalBound, EveryPathStaysWithinTheLimit) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* fen;
        int sign;  // +1: the side to move has the queens, -1: the other side has them
    } cases[] = {
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", +1},
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 b - - 0 1", -1},
        {"1k6/pppppppp/8/8/8/QQQQQQQQ/Q7/6K1 w - - 0 1", +1},
        {"1k6/pppppppp/8/8/8/QQQQQQQQ/Q7/6K1 b - - 0 1", -1},
        {"qqqqqqqq/q7/8/8/8/8/PPPPPPPP/K6k b - - 0 1", +1},
        {"7k/8/1Q6/8/8/QQQQQQQQ/8/K7 b - - 0 1", -1},  // black in check
    };
    const struct {
        const char* name;
        int iteration, alpha, beta, check_hint;
        bool knowledge_none;
    } paths[] = {
        {"Full", 0, -FULL_WINDOW, FULL_WINDOW, 0, false},
        {"KnowledgeNone", 0, -FULL_WINDOW, FULL_WINDOW, 0, true},
        {"InCheck", 0, -FULL_WINDOW, FULL_WINDOW, 1, false},
        {"LazyAboveBeta", 2, -FULL_WINDOW, -FULL_WINDOW + 1, 0, false},
        {"LazyBelowAlpha", 2, FULL_WINDOW - 1, FULL_WINDOW, 0, false},
    };
    for (const auto& c : cases) {
        for (const auto& p : paths) {
            SCOPED_TRACE(std::string(c.fen) + " " + p.name);
            set_eval_position(pos, c.fen, pos.side_to_move);
            ev.iteration_depth = int8_t(p.iteration);
            engine_flags = p.knowledge_none ? KNOWLEDGE_NONE_FLAG : 0;
            uint8_t exact;
            const int side = pos.side_to_move;
            const int first = evaluate(pos, side, p.check_hint, p.alpha, p.beta, &exact);
            const int again = evaluate(pos, side, p.check_hint, p.alpha, p.beta, &exact);  // a cache hit after a full one
            for (const int score : {first, again}) {
                EXPECT_LE(score, EVAL_LIMIT);
                EXPECT_GE(score, -EVAL_LIMIT);
            }
            EXPECT_EQ(first, c.sign * EVAL_LIMIT);
        }
    }
}

}  // namespace
