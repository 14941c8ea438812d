// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation: the walking order and the board's bitboards, the order in which moves are
// generated (the search's tie-break), their ordering scores and flags, castling conditions,
// the quiescence and the legal generators, and the bound on the moves one position can produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "search/search.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

uint16_t packed(const char* text) { return text ? pack_move(square_of(text), square_of(text + 2)) : 0; }

// "g1f3 g1h3 ..." for a list of moves.
std::string texts(Position& pos, const std::vector<Move>& moves) {
    std::string out;
    for (const Move& m : moves) out += (out.empty() ? "" : " ") + move_string(pos, m);
    return out;
}

// "b7b8q/1000/8 ..." (text, score, flags in hex) for the moves that leave `from`.
std::string scored_moves_from(Position& pos, const std::vector<Move>& moves, const char* from) {
    std::string out;
    for (const Move& m : moves) {
        if (m.from != square_of(from)) continue;
        char flags[16];
        std::snprintf(flags, sizeof flags, "%x", unsigned(m.flags));
        out += (out.empty() ? "" : " ") + move_string(pos, m) + "/" + std::to_string(m.score) + "/" + flags;
    }
    return out;
}

// Sets up a position with clean ordering tables: no hash move, no killers, every history
// entry at -32000 as at the start of a search, no previous move.
void set_ordering_position(Position& pos, const char* fen) {
    ASSERT_EQ(set_position(pos, fen), 1) << fen << ": " << fen_error;
    reset_killers_and_history();
    pos.last_to_square = NO_SQUARE;
}

std::vector<Move> moves_of_list(Position& pos) {
    return std::vector<Move>(pos.move_stack + pos.ply_first_move[pos.ply],
                             pos.move_stack + pos.ply_first_move[pos.ply + 1]);
}

// ---------------------------------------------------------------------------------------
// Ray tables
// ---------------------------------------------------------------------------------------

// The walking order as text: every square ("next") and the first square of each ray
// ("skip"); for a pawn its pushes and its captures.
std::string names(const std::vector<int>& squares) {
    std::string out;
    for (int q : squares) out += (out.empty() ? "" : " ") + square_name(q);
    return out;
}

TEST(RayTables, WalkOrder) {
    const struct {
        int piece, side;
        const char* from;
        const char* next;  // every square in walking order
        const char* skip;  // the first square of each ray (pawns: the capture squares)
    } cases[] = {
        {ROOK, WHITE, "a1", "b1 c1 d1 e1 f1 g1 h1 a2 a3 a4 a5 a6 a7 a8", "b1 a2"},
        {QUEEN, WHITE, "d4",
         "e4 f4 g4 h4 d5 d6 d7 d8 c4 b4 a4 d3 d2 d1 c5 b6 a7 e5 f6 g7 h8 e3 f2 g1 c3 b2 a1",
         "e4 d5 c4 d3 c5 e5 e3 c3"},
        {BISHOP, WHITE, "h1", "g2 f3 e4 d5 c6 b7 a8", "g2"},
        {KNIGHT, WHITE, "g1", "e2 f3 h3", "e2 f3 h3"},
        {KNIGHT, WHITE, "d4", "b5 f3 f5 b3 c6 e2 e6 c2", "b5 f3 f5 b3 c6 e2 e6 c2"},
        {KING, WHITE, "e1", "f1 e2 d1 d2 f2", "f1 e2 d1 d2 f2"},
        {PAWN, WHITE, "e2", "e3 e4", "d3 f3"},
        {PAWN, WHITE, "e3", "e4", "d4 f4"},
        {PAWN, WHITE, "a2", "a3 a4", "b3"},
        {PAWN, WHITE, "h7", "h8", "g8"},
        {PAWN, BLACK, "e7", "e6 e5", "f6 d6"},
        {PAWN, BLACK, "h2", "h1", "g1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("piece " + std::to_string(c.piece) + " from " + c.from);
        const int from = square_of(c.from);
        std::vector<int> next, skip;
        if (c.piece == PAWN) {
            next = pawn_pushes(c.side, from), skip = pawn_captures(c.side, from);
        } else {
            for (const std::vector<int>& ray : piece_rays(c.piece, from)) {
                next.insert(next.end(), ray.begin(), ray.end());
                skip.push_back(ray.front());
            }
        }
        EXPECT_EQ(names(next), c.next);
        EXPECT_EQ(names(skip), c.skip);
    }
}

// The bitboards the generators and the evaluation read hold the squares of the walks: each
// of the queen's rays, the rook's and bishop's lines, the knight's jumps, the king's steps,
// and the squares between a square and each square of its rays.
TEST(RayTables, BitboardsHoldTheWalks) {
    Position pos;
    init_engine_tables(pos);
    auto bits = [](const std::vector<std::vector<int>>& rays) {
        uint64_t b = 0;
        for (const std::vector<int>& ray : rays)
            for (int q : ray) b |= square_bit(q);
        return b;
    };
    for (int sq = 0; sq < 64; sq++) {
        SCOPED_TRACE(square_name(sq));
        EXPECT_EQ(knight_bits[sq], bits(piece_rays(KNIGHT, sq)));
        EXPECT_EQ(king_bits[sq], bits(piece_rays(KING, sq)));
        EXPECT_EQ(straight_bits[sq], bits(piece_rays(ROOK, sq)));
        EXPECT_EQ(diagonal_bits[sq], bits(piece_rays(BISHOP, sq)));
        for (int dir = 0; dir < 8; dir++) {
            const std::vector<int> ray = ray_squares(sq, queen_steps[dir], false);
            EXPECT_EQ(ray_bits[dir][sq], bits({ray})) << "direction " << dir;
            uint64_t between = 0;
            for (int q : ray) {
                EXPECT_EQ(between_bits[sq][q], between) << square_name(q);
                between |= square_bit(q);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Order and scores of generate_moves
// ---------------------------------------------------------------------------------------

TEST(GenerateMoves, StartPositionOrder) {
    Position pos;
    set_ordering_position(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const std::vector<Move> moves = pseudo_legal_moves(pos, WHITE);
    EXPECT_EQ(texts(pos, moves),
              "g1f3 g1h3 b1a3 b1c3 h2h3 h2h4 g2g3 g2g4 f2f3 f2f4 e2e3 e2e4 d2d3 d2d4 c2c3 c2c4 b2b3 b2b4 a2a3 a2a4");
    for (const Move& m : moves) {
        EXPECT_EQ(m.flags, MOVE_QUIET) << move_string(pos, m);
        EXPECT_EQ(m.score, -32000) << move_string(pos, m);
    }
    set_ordering_position(pos, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(texts(pos, pseudo_legal_moves(pos, BLACK)).substr(0, 39), "g8h6 g8f6 b8c6 b8a6 h7h6 h7h5 g7g6 g7g5");
}

// One row per scoring rule; the runner sets the ordering tables the row names.
struct ScoreCase {
    const char* fen;
    const char* move;
    int score;
    uint32_t flags;
    const char* hash = nullptr;
    const char* killer1 = nullptr;
    const char* killer2 = nullptr;
    int history = -32000;  // the move's own history entry
    const char* last_to = nullptr;
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const PAWN_TAKES_QUEEN = "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1";
const char* const ADVANCES = "4k3/8/4P3/3P4/8/8/8/4K3 w - - 0 1";
const char* const BLACK_ADVANCES = "4k3/8/8/8/3p4/4p3/8/K7 b - - 0 1";

const ScoreCase score_cases[] = {
    // Quiet moves: hash move, killers, history
    {START, "g1f3", -32000, MOVE_QUIET},
    {START, "g1f3", 77, MOVE_QUIET, nullptr, nullptr, nullptr, 77},
    {START, "g1f3", 100, MOVE_QUIET, nullptr, "g1f3", "g1h3"},
    {START, "g1f3", 50, MOVE_QUIET, nullptr, "g1h3", "g1f3"},
    {START, "g1f3", 5000, MOVE_QUIET, "g1f3", "g1f3"},
    // Captures: victim value minus the mover's code, a bishop at the knight's value, a recapture
    // bonus; killers and history do not touch captures
    {PAWN_TAKES_QUEEN, "e4d5", 999, MOVE_CAPTURE},
    {PAWN_TAKES_QUEEN, "e4d5", 999, MOVE_CAPTURE, nullptr, "e4d5", nullptr, 500},
    {PAWN_TAKES_QUEEN, "e4d5", 1049, MOVE_CAPTURE, nullptr, nullptr, nullptr, -32000, "d5"},
    {PAWN_TAKES_QUEEN, "e4d5", 5000, MOVE_CAPTURE, "e4d5"},
    {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 95, MOVE_CAPTURE},
    {"4k3/8/8/3b4/8/4N3/8/4K3 w - - 0 1", "e3d5", 313, MOVE_CAPTURE},
    {"4k3/8/8/3b4/8/4N3/8/4K3 w - - 0 1", "e3d5", 363, MOVE_CAPTURE, nullptr, nullptr, nullptr, -32000, "d5"},
    {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", 523, MOVE_CAPTURE},
    // Pawn advances: to the seventh rank +750 (at least 750), to the sixth only the flag
    {ADVANCES, "e6e7", 750, MOVE_QUIET | MOVE_PAWN_ADVANCE},
    {ADVANCES, "e6e7", 760, MOVE_QUIET | MOVE_PAWN_ADVANCE, nullptr, nullptr, nullptr, 10},
    {ADVANCES, "e6e7", 850, MOVE_QUIET | MOVE_PAWN_ADVANCE, nullptr, "e6e7"},
    {ADVANCES, "e6e7", 5750, MOVE_QUIET | MOVE_PAWN_ADVANCE, "e6e7"},
    {ADVANCES, "d5d6", -32000, MOVE_QUIET | MOVE_PAWN_ADVANCE},
    {ADVANCES, "d5d6", 100, MOVE_QUIET | MOVE_PAWN_ADVANCE, nullptr, "d5d6"},
    {BLACK_ADVANCES, "e3e2", 750, MOVE_QUIET | MOVE_PAWN_ADVANCE},
    {BLACK_ADVANCES, "d4d3", -32000, MOVE_QUIET | MOVE_PAWN_ADVANCE},
    {"2k5/3n4/4P3/8/8/8/8/4K3 w - - 0 1", "e6d7", 314 + 750, MOVE_CAPTURE | MOVE_PAWN_ADVANCE},
    {"4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", "e5e6", -32000, MOVE_QUIET | MOVE_PAWN_ADVANCE},
    {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4e5", -32000, MOVE_QUIET},
    // En passant and castling land on empty squares and score as quiet moves
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", -32000, MOVE_EN_PASSANT | MOVE_PAWN_ADVANCE},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100, MOVE_EN_PASSANT | MOVE_PAWN_ADVANCE, nullptr, "e5d6"},
    {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", -32000, MOVE_EN_PASSANT | MOVE_PAWN_ADVANCE},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", -32000, MOVE_CASTLE},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 5000, MOVE_CASTLE, "e1g1"},
};

TEST(GenerateMoves, OrderingScoresAndFlags) {
    Position pos;
    for (const ScoreCase& c : score_cases) {
        SCOPED_TRACE(std::string(c.move) + " in " + c.fen);
        set_ordering_position(pos, c.fen);
        const int side = pos.side_to_move;
        ordering.hash_move = packed(c.hash);
        ordering.killer1[pos.ply] = packed(c.killer1);
        ordering.killer2[pos.ply] = packed(c.killer2);
        ordering.history[side][packed(c.move)] = int16_t(c.history);
        if (c.last_to) pos.last_to_square = int8_t(square_of(c.last_to));
        Move m;
        ASSERT_TRUE(find_move(pos, side, c.move, m));
        EXPECT_EQ(m.score, c.score);
        EXPECT_EQ(m.flags, c.flags);
    }
}

// A pawn reaching the last rank appends four moves: queen, knight, bishop, rook.
TEST(GenerateMoves, PromotionBlock) {
    Position pos;
    const char* const fen = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
    const struct {
        const char* hash;
        int history;  // of b7b8
        const char* expected;
    } cases[] = {
        {nullptr, -32000,
         "b7b8q/1000/d b7b8n/250/a b7b8b/250/b b7b8r/450/c b7a8q/1524/d b7a8n/774/a b7a8b/774/b b7a8r/974/c"},
        {nullptr, 30,
         "b7b8q/1030/d b7b8n/280/a b7b8b/280/b b7b8r/480/c b7a8q/1524/d b7a8n/774/a b7a8b/774/b b7a8r/974/c"},
        {"b7b8", -32000,
         "b7b8q/6000/d b7b8n/5250/a b7b8b/5250/b b7b8r/5450/c b7a8q/1524/d b7a8n/774/a b7a8b/774/b b7a8r/974/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hash ? c.hash : "no hash move");
        set_ordering_position(pos, fen);
        ordering.hash_move = packed(c.hash);
        ordering.history[WHITE][packed("b7b8")] = int16_t(c.history);
        EXPECT_EQ(scored_moves_from(pos, pseudo_legal_moves(pos, WHITE), "b7"), c.expected);
    }
    // Black promotes on the first rank in the same order
    set_ordering_position(pos, "4k3/8/8/8/8/8/6p1/4K2R b - - 0 1");
    EXPECT_EQ(scored_moves_from(pos, pseudo_legal_moves(pos, BLACK), "g2"),
              "g2g1q/1000/d g2g1n/250/a g2g1b/250/b g2g1r/450/c g2h1q/1524/d g2h1n/774/a g2h1b/774/b g2h1r/974/c");
}

// En-passant captures come last, the capturer toward file a first, and only while the
// en-passant square is set.
TEST(GenerateMoves, EnPassantOrder) {
    Position pos;
    set_ordering_position(pos, "4k3/8/8/3PpP2/8/8/8/4K3 w - e6 0 1");
    std::vector<Move> moves = pseudo_legal_moves(pos, WHITE);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(move_string(pos, moves[moves.size() - 2]) + " " + move_string(pos, moves.back()), "d5e6 f5e6");
    EXPECT_EQ(moves.back().flags, MOVE_EN_PASSANT | MOVE_PAWN_ADVANCE);
    pos.ep_square = NO_SQUARE;
    for (const Move& m : pseudo_legal_moves(pos, WHITE)) EXPECT_FALSE(m.flags & MOVE_EN_PASSANT) << move_string(pos, m);

    set_ordering_position(pos, "4k3/8/8/8/1pPp4/8/8/4K3 b - c3 0 1");
    moves = pseudo_legal_moves(pos, BLACK);
    EXPECT_EQ(move_string(pos, moves[moves.size() - 2]) + " " + move_string(pos, moves.back()), "b4c3 d4c3");
}

// The castling moves generated, by the board and the rights, in generation order.
TEST(GenerateMoves, CastlingConditions) {
    Position pos;
    const struct {
        const char* fen;
        const char* moves;  // played first (coordinate texts)
        bool castled;       // has_castled set for the side to move
        const char* expected;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", false, "e1g1 e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "", false, "e8g8 e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", true, ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1", "", false, "e1c1"},
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, "e1g1 e1c1"},  // b1 attacked: no matter
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, "e1c1"},         // f1 attacked
        {"4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, "e1c1"},        // g1 attacked
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, "e1g1"},         // d1 attacked
        {"2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, "e1g1"},        // c1 attacked
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", false, ""},            // in check
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "", false, "e1g1"},         // b1 occupied
        {"4k3/8/8/8/8/8/8/R1B1K1NR w KQ - 0 1", "", false, ""},           // c1 and g1 occupied
        {"4k3/8/8/8/8/8/8/R3K1R1 w KQ - 0 1", "", false, "e1c1"},         // no rook on h1
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "h1h2 e8d8 h2h1 d8e8", false, "e1c1"},  // rook went back
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1f1 e8d8 f1e1 d8e8", false, ""},      // king went back
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8 e8d7 a8a1 d7e8", false, "e1g1"},  // rook made a capture
        {"r3k3/8/8/r7/8/8/6B1/4K3 b q - 0 1", "", false, "e8c8"},
        {"r3k3/8/8/r7/8/8/6B1/4K3 w q - 0 1", "g2a8 a5a8 e1d1", false, ""},  // a new rook on a8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " after \"" + c.moves + "\"");
        set_ordering_position(pos, c.fen);
        int side = pos.side_to_move;
        std::istringstream played(c.moves);
        for (std::string text; played >> text;) {
            Move m;
            ASSERT_TRUE(find_move(pos, side, text, m)) << text;
            make_move(pos, side, &m);
            side ^= 1;
        }
        if (c.castled) pos.has_castled[side] = 1;
        std::vector<Move> castles;
        for (const Move& m : pseudo_legal_moves(pos, side))
            if (m.flags & MOVE_CASTLE) castles.push_back(m);
        EXPECT_EQ(texts(pos, castles), c.expected);
    }
}

// ---------------------------------------------------------------------------------------
// Quiescence generators
// ---------------------------------------------------------------------------------------

TEST(QuiescenceGenerators, MovesAndScores) {
    Position pos;
    const struct {
        const char* fen;
        bool with_checks;
        const char* from;
        const char* expected;
        const char* hash = nullptr;
        const char* last_to = nullptr;
    } cases[] = {
        // Only the queen promotion, 860 whatever the hash move; no plain push, no advance bit
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", false, "b7", "b7b8q/860/d b7a8q/1384/d"},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", true, "b7", "b7b8q/860/d b7a8q/1384/d"},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", false, "b7", "b7b8q/860/d b7a8q/5860/d", "b7a8"},
        {"4k3/8/4P3/8/8/8/8/4K3 w - - 0 1", true, "e6", ""},
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", false, "e4", "e4d5/999/200"},
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", false, "e4", "e4d5/1049/200", nullptr, "d5"},
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", false, "e4", "e4d5/5000/200", "e4d5"},
        {"2k5/3n4/4P3/8/8/8/8/4K3 w - - 0 1", false, "e6", "e6d7/314/200"},
        // En passant always scores 100
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "e5", "e5d6/100/20"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "e5", "e5d6/100/20", "e5d6", "d6"},
        // Checks by geometry: pieces between the square and the king are not looked at
        {"2n3k1/8/8/8/8/8/8/R6K w - - 0 1", false, "a1", ""},
        {"2n3k1/8/8/8/8/8/8/R6K w - - 0 1", true, "a1", "a1g1/4/40 a1a8/4/40"},
        {"2n3k1/8/8/8/8/8/8/R6K w - - 0 1", true, "a1", "a1g1/4/40 a1a8/5000/40", "a1a8"},
        {"6k1/8/8/8/5N2/8/8/7K w - - 0 1", true, "f4", "f4e6/2/40 f4g6/2/40"},
        {"6k1/8/8/8/8/8/8/Q6K w - - 0 1", true, "a1", "a1g1/5/40 a1a2/5/40 a1a8/5/40 a1g7/5/40 a1h8/5/40"},
        // ... but never onto a square an enemy pawn guards (b3 guards a2)
        {"6k1/8/8/8/8/1p6/8/Q6K w - - 0 1", true, "a1", "a1g1/5/40 a1a8/5/40 a1g7/5/40 a1h8/5/40"},
        {"6k1/8/8/8/8/8/8/1B5K w - - 0 1", true, "b1", "b1a2/3/40 b1h7/3/40"},
        {"6k1/8/8/8/8/8/8/6KR w - - 0 1", true, "g1", ""},  // the king gets no quiet moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.with_checks ? " with checks in " : " in ") + c.fen);
        set_ordering_position(pos, c.fen);
        ordering.hash_move = packed(c.hash);
        if (c.last_to) pos.last_to_square = int8_t(square_of(c.last_to));
        if (c.with_checks)
            generate_captures_and_checks(pos, pos.side_to_move);
        else
            generate_captures(pos, pos.side_to_move);
        EXPECT_EQ(scored_moves_from(pos, moves_of_list(pos), c.from), c.expected);
    }
}

// ---------------------------------------------------------------------------------------
// Legal generators
// ---------------------------------------------------------------------------------------

// generate_legal_moves gives the legal moves of generate_moves in the same order, minus
// castling; each candidate costs one node, and since every candidate is made before it is
// scored, each capture carries the recapture bonus.
TEST(GenerateLegalMoves, SameMovesAsTheFilteredPseudoLegalList) {
    Position pos;
    const char* const fens[] = {
        "4k3/8/8/8/1b6/P7/2P5/R3K2R w KQ - 0 1",            // bishop check: capture, block, king
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",                // an en-passant capture ends the check
        "4k3/8/8/8/8/2n5/4r3/R3K2R w KQ - 0 1",             // double check: king moves only
        "4k3/4r3/8/8/8/8/4B3/R3K2R w KQ - 0 1",             // a pinned bishop, castling rights
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/8/3N4/2B2p2/4K2R w K - 0 1",             // a pawn checks the king on its first rank
        "7k/8/8/8/8/8/1p6/K1N5 w - - 0 1",                  // a pawn checks from the h-side edge file
        "r3k3/8/8/8/8/2B5/8/4K3 w - - 0 1",                 // no check: the filter lets all through
        "4k3/8/8/8/8/5n2/3B4/R3K2b w - - 0 1",              // knight check, a bishop could capture it
        "3rk3/8/8/8/8/8/Q7/1q2K2R w - - 0 1",                // a rank check blocked between or taken
        "3rk3/8/8/8/1b6/8/3N4/3RK3 w - - 0 1",              // a check while another piece is pinned
        "4k3/8/4q3/8/8/8/1n2N3/4K3 w - - 0 1",              // the blocker of the file is pinned
        "8/8/8/8/k2Pp2Q/8/8/4K3 b - d3 0 1",                // en passant would expose the king
        "4k3/8/8/1q6/8/8/3P4/4K3 w - - 0 1",                // a pawn blocks with its double step
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",  // mate: nothing helps
        "4k3/8/8/8/8/8/5n2/R3K1r1 w Q - 0 1",               // double check by knight and rook
        "4K3/8/8/8/8/8/1N6/4k1R1 b - - 0 1",                // black in check on its first rank
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        set_ordering_position(pos, fen);
        const int side = pos.side_to_move;
        std::vector<Move> expected;
        int candidates = 0;
        for (Move m : pseudo_legal_moves(pos, side)) {
            if (m.flags & MOVE_CASTLE) continue;
            candidates++;
            if (!is_legal(pos, side, m)) continue;
            if (m.flags & MOVE_CAPTURE) m.score = int16_t(m.score + 50);
            expected.push_back(m);
        }
        pos.last_to_square = NO_SQUARE;
        const uint32_t nodes_before = pos.nodes;
        generate_legal_moves(pos, side);
        const std::vector<Move> legal = moves_of_list(pos);
        EXPECT_EQ(pos.nodes - nodes_before, uint32_t(candidates));
        ASSERT_EQ(texts(pos, legal), texts(pos, expected));
        for (size_t i = 0; i < legal.size(); i++) {
            EXPECT_EQ(legal[i].score, expected[i].score) << move_string(pos, legal[i]);
            EXPECT_EQ(legal[i].flags, expected[i].flags) << move_string(pos, legal[i]);
        }
        EXPECT_TRUE(position_is_consistent(pos));
    }
}

// The legal generator tests its candidates without making them, yet it must leave the lists
// as making and taking back each candidate would: a captured piece goes to the end of its
// list, and later lists are generated in list order. The reference makes every candidate
// the generator tries, in its order (a pawn move to the last rank once, as a plain move).
TEST(GenerateLegalMoves, LeavesTheListsAsMakingEachCandidateWould) {
    Position pos;
    const char* const fens[] = {
        "4k3/8/8/8/1b6/P7/2P5/R3K2R w KQ - 0 1",            // the checking bishop can be taken
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",                // en passant takes the checker
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "1n1qk3/2P5/8/b7/8/8/5PPP/r3K2R w K - 0 1",         // promotions by capture, in check
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        set_ordering_position(pos, fen);
        const int side = pos.side_to_move;
        std::vector<Move> tried;
        for (const Move& m : pseudo_legal_moves(pos, side)) {
            if (m.flags & MOVE_CASTLE) continue;
            if (m.flags & MOVE_PROMOTION) {
                if ((m.flags & PIECE_MASK) != QUEEN) continue;
                tried.push_back({m.from, m.to, 0, pos.board_color[m.to] == EMPTY ? MOVE_QUIET : MOVE_CAPTURE});
            } else {
                tried.push_back(m);
            }
        }
        for (const Move& m : tried) {
            make_move(pos, side, &m);
            unmake_move(pos, side, &m);
        }
        uint8_t pieces[2][64], pawns[2][64];
        std::memcpy(pieces, pos.piece_list, sizeof pieces);
        std::memcpy(pawns, pos.pawn_list, sizeof pawns);
        const int8_t last_to = pos.last_to_square;

        set_ordering_position(pos, fen);
        generate_legal_moves(pos, side);
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(std::memcmp(pieces[c], pos.piece_list[c], size_t(pos.piece_count[c]) + 1), 0)
                << "piece list " << c;
            EXPECT_EQ(std::memcmp(pawns[c] + 1, pos.pawn_list[c] + 1, size_t(pos.pawn_count[c])), 0)
                << "pawn list " << c;
        }
        EXPECT_EQ(pos.last_to_square, last_to);
    }
}

// After the call last_to_square is the to-square of the last candidate tried.
TEST(GenerateLegalMoves, LeavesTheLastCandidatesSquare) {
    Position pos;
    set_ordering_position(pos, "4k3/8/8/8/8/8/3p4/4K3 w - - 0 1");  // the king is the only piece
    generate_legal_moves(pos, WHITE);
    EXPECT_EQ(texts(pos, moves_of_list(pos)), "e1f1 e1e2 e1d1 e1d2 e1f2");
    EXPECT_EQ(moves_of_list(pos)[3].score, 100 - 6 + 50);
    EXPECT_EQ(pos.last_to_square, square_of("f2"));
}

// ---------------------------------------------------------------------------------------
// The move stack
// ---------------------------------------------------------------------------------------

// No placement can make one position produce more than MAX_POSITION_MOVES, so the move
// stack holds a full list at every ply. Tried on crowded artificial positions and on many
// random ones full of queens and promoting pawns; black's king hides behind its own men.
TEST(GenerateMoves, StaysWithinTheMoveStackBound) {
    Position pos;
    static_assert(MOVE_STACK_SIZE >= (MAX_PLY + 2) * MAX_POSITION_MOVES, "a list per ply must fit");
    const char* const crowded[] = {
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
        "knrbqrbn/pp1PPPPP/Q2Q2Q1/2Q2Q2/Q2Q2Q1/2Q2Q2/Q2Q2Q1/2Q1KQ2 w - - 0 1",
        "kn6/ppPPPPPP/QQ6/8/8/8/8/4K3 w - - 0 1",
    };
    for (const char* fen : crowded) {
        SCOPED_TRACE(fen);
        ASSERT_EQ(set_position(pos, fen), 1) << fen_error;
        const size_t count = pseudo_legal_moves(pos, pos.side_to_move).size();
        EXPECT_LE(count, size_t(MAX_POSITION_MOVES));
    }

    init_engine_tables(pos);
    RandomPlayer dice(7);
    size_t most = 0;
    for (int trial = 0; trial < 3000; trial++) {
        // Black: king a8 shut in by the b8 knight and the a7 and b7 pawns, pieces to be taken
        // on the rest of the eighth rank. White: pawns on the seventh, a king and 8 to 27 queens.
        std::string board(64, '.');
        board[56] = 'k', board[57] = 'n', board[48] = 'p', board[49] = 'p';
        for (int sq = 58; sq < 64; sq++)
            if (dice.next(2)) board[sq] = "rbnq"[dice.next(4)];
        for (int sq = 50; sq < 56; sq++)
            if (dice.next(2)) board[sq] = 'P';
        const int white_men = 9 + int(dice.next(20));
        for (int placed = 0; placed < white_men;) {
            const int sq = int(dice.next(48));  // ranks 1 to 6
            if (board[sq] != '.') continue;
            board[sq] = placed++ == 0 ? 'K' : 'Q';
        }
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            for (int file = 0; file < 8; file++) {
                const char b = board[rank * 8 + file];
                if (b != '.')
                    fen += b;
                else if (!fen.empty() && fen.back() >= '1' && fen.back() <= '7')
                    fen.back()++;
                else
                    fen += '1';
            }
            if (rank) fen += '/';
        }
        ASSERT_EQ(load_fen(pos, ("setboard " + fen + " w - - 0 1").c_str()), 1) << fen << ": " << fen_error;
        const size_t count = pseudo_legal_moves(pos, WHITE).size();
        if (count > most) most = count;
        ASSERT_LE(count, size_t(MAX_POSITION_MOVES)) << fen;
    }
    EXPECT_GT(most, 150u);  // the random positions were crowded enough to mean something
}

}  // namespace
