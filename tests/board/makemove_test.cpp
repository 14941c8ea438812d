// SPDX-License-Identifier: GPL-3.0-or-later
// make_move and unmake_move: what each kind of move changes beyond the board (en-passant
// square, irreversible mark, move counts, castling state, the game record), list order
// after a take-back, and long random games in which every make and unmake is checked
// against a fresh rebuild of the tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

// Sets up a position, counts its types as the search does, and finds a move by its text.
Move prepare(Position& pos, const char* fen, const char* move) {
    EXPECT_EQ(set_position(pos, fen), 1) << fen << ": " << fen_error;
    refresh_type_count(pos);
    Move m{};
    EXPECT_TRUE(find_move(pos, pos.side_to_move, move, m)) << move;
    return m;
}

// "e2+1 e4+1" for the squares whose move count differs between two snapshots.
std::string move_count_changes(const BoardSnapshot& before, const BoardSnapshot& after) {
    std::string out;
    for (int s = 0; s < 64; s++) {
        const int d = after.square_move_count[s] - before.square_move_count[s];
        if (d) out += (out.empty() ? "" : " ") + square_name(s) + (d > 0 ? "+" : "") + std::to_string(d);
    }
    return out;
}

struct MakeCase {
    const char* fen;
    const char* move;
    const char* ep;        // en-passant square after the move, "-" for none
    bool irreversible;     // last_irreversible_ply becomes the new game_ply
    const char* counts;    // square_move_count changes
    int material_change[2];
    int captured_type;     // as the game record keeps it
    int captured_color;
    bool castles;          // has_castled of the mover becomes 1
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const CORNERS = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
const char* const OPEN_CORNERS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";

const MakeCase make_cases[] = {
    {START, "e2e4", "e3", true, "e2+1", {0, 0}, NONE, EMPTY, false},
    {START, "e2e3", "-", true, "e2+1", {0, 0}, NONE, EMPTY, false},
    {START, "g1f3", "-", false, "g1+1", {0, 0}, NONE, EMPTY, false},
    {AFTER_E4, "d7d5", "d6", true, "d7+1", {0, 0}, NONE, EMPTY, false},
    {AFTER_E4, "b8c6", "-", false, "b8+1", {0, 0}, NONE, EMPTY, false},
    // Castling counts both start squares; the record names the mover's own colour
    {CORNERS, "e1g1", "-", false, "e1+1 h1+1", {0, 0}, NONE, WHITE, true},
    {CORNERS, "e1c1", "-", false, "a1+1 e1+1", {0, 0}, NONE, WHITE, true},
    {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", "e8c8", "-", false, "a8+1 e8+1", {0, 0}, NONE, BLACK, true},
    {CORNERS, "e1f1", "-", false, "e1+1", {0, 0}, NONE, EMPTY, false},
    // Captures count on both squares; a capture on a corner ends that corner's castling
    {OPEN_CORNERS, "a1a8", "-", true, "a1+1 a8+1", {0, -525}, ROOK, BLACK, false},
    {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", "-", true, "e4+1 d5+1", {0, -100}, PAWN, BLACK, false},
    {"4k3/8/8/8/8/8/3n4/4K3 w - - 0 1", "e1d2", "-", true, "e1+1 d2+1", {0, -315}, KNIGHT, BLACK, false},
    {"4k3/8/8/8/8/2b5/3P4/4K3 b - - 0 1", "c3d2", "-", true, "d2+1 c3+1", {-100, 0}, PAWN, WHITE, false},
    // En passant changes no move count
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "-", true, "", {0, -100}, PAWN, BLACK, false},
    {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", "-", true, "", {-100, 0}, PAWN, WHITE, false},
    // Promotions, plain and capturing
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", "-", true, "b7+1", {900, 0}, NONE, EMPTY, false},
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", "-", true, "b7+1", {215, 0}, NONE, EMPTY, false},
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", "-", true, "b7+1 a8+1", {900, -525}, ROOK, BLACK, false},
    {"4k3/8/8/8/8/8/6p1/4K2R b - - 0 1", "g2h1r", "-", true, "h1+1 g2+1", {-525, 425}, ROOK, WHITE, false},
};

TEST(MakeMove, EffectsAndTakeBack) {
    Position pos;
    for (const MakeCase& c : make_cases) {
        SCOPED_TRACE(std::string(c.move) + " in " + c.fen);
        const Move m = prepare(pos, c.fen, c.move);
        const int side = pos.side_to_move;
        const BoardSnapshot before = take_snapshot(pos);

        make_move(pos, side, &m);
        const BoardSnapshot after = take_snapshot(pos);
        EXPECT_TRUE(position_is_consistent(pos));
        EXPECT_TRUE(type_count_matches_board(pos));
        EXPECT_EQ(pos.game_ply, before.game_ply + 1);
        EXPECT_EQ(pos.ep_square, c.ep[0] == '-' ? NO_SQUARE : square_of(c.ep));
        EXPECT_EQ(pos.last_irreversible_ply, c.irreversible ? pos.game_ply : before.last_irreversible_ply);
        EXPECT_EQ(move_count_changes(before, after), c.counts);
        EXPECT_EQ(pos.material[WHITE] - before.material[WHITE], c.material_change[WHITE]);
        EXPECT_EQ(pos.material[BLACK] - before.material[BLACK], c.material_change[BLACK]);
        EXPECT_EQ(pos.has_castled[side], c.castles ? 1 : 0);
        EXPECT_EQ(pos.last_to_square, m.to);
        const GameRecord& r = pos.game_history[pos.game_ply];
        EXPECT_EQ(r.move, pack_move(m.from, m.to));
        EXPECT_EQ(r.flags, m.flags);
        EXPECT_EQ(r.captured_type, c.captured_type);
        EXPECT_EQ(r.captured_color, c.captured_color);
        EXPECT_EQ(r.saved_key_index, before.key_index);
        EXPECT_EQ(r.saved_key_check, before.key_check);
        EXPECT_EQ(r.saved_pawn_key, before.pawn_key);
        EXPECT_EQ(r.saved_ep_square, before.ep_square);
        EXPECT_EQ(r.saved_last_irreversible_ply, before.last_irreversible_ply);

        unmake_move(pos, side, &m);
        EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
        EXPECT_TRUE(position_is_consistent(pos));
        EXPECT_EQ(pos.last_to_square, m.to);  // the take-back leaves it
    }
}

// A captured piece and a pawn that promoted come back at the end of their lists.
TEST(MakeMove, TakeBackAppendsToTheLists) {
    Position pos;
    const Move m = prepare(pos, "rn2k3/1P4P1/8/8/8/8/8/4K1N1 w - - 0 1", "b7a8q");
    const auto list = [](const uint8_t* entries, int first, int last) {
        std::string out;
        for (int i = first; i <= last; i++) out += (out.empty() ? "" : " ") + square_name(entries[i]);
        return out;
    };
    ASSERT_EQ(list(pos.pawn_list[WHITE], 1, pos.pawn_count[WHITE]), "b7 g7");
    ASSERT_EQ(list(pos.piece_list[BLACK], 0, pos.piece_count[BLACK]), "e8 a8 b8");

    make_move(pos, WHITE, &m);
    EXPECT_EQ(list(pos.pawn_list[WHITE], 1, pos.pawn_count[WHITE]), "g7");
    EXPECT_EQ(list(pos.piece_list[WHITE], 0, pos.piece_count[WHITE]), "e1 g1 a8");
    EXPECT_EQ(list(pos.piece_list[BLACK], 0, pos.piece_count[BLACK]), "e8 b8");
    EXPECT_EQ(pos.type_count[WHITE][QUEEN], 1);
    EXPECT_EQ(pos.type_count[WHITE][PAWN], 1);
    EXPECT_EQ(pos.type_count[BLACK][ROOK], 0);

    unmake_move(pos, WHITE, &m);
    EXPECT_EQ(list(pos.pawn_list[WHITE], 1, pos.pawn_count[WHITE]), "g7 b7");
    EXPECT_EQ(list(pos.piece_list[WHITE], 0, pos.piece_count[WHITE]), "e1 g1");
    EXPECT_EQ(list(pos.piece_list[BLACK], 0, pos.piece_count[BLACK]), "e8 b8 a8");
    EXPECT_TRUE(position_is_consistent(pos));
}

// The consistency check the random games rely on notices a table out of step.
TEST(PositionIsConsistent, NoticesEachKindOfDamage) {
    Position pos;
    const struct {
        const char* what;
        void (*damage)(Position& pos);
    } cases[] = {
        {"key_index", [](Position& pos) { pos.key_index ^= 1; }},
        {"key_check", [](Position& pos) { pos.key_check ^= 0x100; }},
        {"pawn_key", [](Position& pos) { pos.pawn_key ^= 0x8000; }},
        {"material", [](Position& pos) { pos.material[BLACK] += 1; }},
        {"piece_material", [](Position& pos) { pos.piece_material[WHITE] -= 1; }},
        {"pawns_on_file", [](Position& pos) { pos.pawns_on_file[WHITE][4] += 1; }},
        {"pawn_rank_sum", [](Position& pos) { pos.pawn_rank_sum[BLACK][0] -= 1; }},
        {"pawn_attack_count", [](Position& pos) { pos.pawn_attack_count[WHITE][20] -= 1; }},
        {"pawn_count", [](Position& pos) { pos.pawn_count[BLACK] -= 1; }},
        {"piece_list", [](Position& pos) { pos.piece_list[WHITE][1] = 2; }},
        {"list_index", [](Position& pos) { pos.list_index[12] = 3; }},
        {"king entry", [](Position& pos) { pos.piece_list[BLACK][0] = 59; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(set_position(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
        ASSERT_TRUE(position_is_consistent(pos));
        c.damage(pos);
        EXPECT_FALSE(position_is_consistent(pos));
    }
}

// Random games from positions rich in castling, en passant and promotions. At every
// position each pseudo-legal move is made and taken back; after the make the tables must
// equal a fresh rebuild and the king must be attacked exactly when move_exposes_king said so
// beforehand (and, out of check, when move_left_king_attacked says so afterwards); after the
// take-back everything must be as before. The game then
// goes on with a random legal move, and at its end every move is taken back in turn,
// each take-back restoring the position as it was.
TEST(MakeMove, RandomGamesKeepTheTablesConsistent) {
    Position pos;
    constexpr int GAMES_PER_START = 6, MAX_PLIES = 120;
    RandomPlayer player(314159);
    long makes = 0, castles = 0, en_passants = 0, promotions = 0;
    for (const char* start : random_play_starts) {
        for (int game = 0; game < GAMES_PER_START; game++) {
            ASSERT_EQ(set_position(pos, start), 1) << start;
            refresh_type_count(pos);
            int side = pos.side_to_move;
            std::vector<Move> played;
            std::vector<BoardSnapshot> positions;
            std::string moves;
            for (int n = 0; n < MAX_PLIES; n++) {
                SCOPED_TRACE(std::string(start) + " moves" + moves);
                const BoardSnapshot here = take_snapshot(pos);
                std::vector<Move> legal;
                const bool in_check = square_attacked(pos, pos.piece_list[side][0], side ^ 1);
                for (const Move& m : pseudo_legal_moves(pos, side)) {
                    const bool exposes = !(m.flags & MOVE_CASTLE) && move_exposes_king(pos, m.from, m.to, m.flags);
                    make_move(pos, side, &m);
                    makes++;
                    ASSERT_TRUE(position_is_consistent(pos)) << "after " << move_string(pos, m);
                    ASSERT_TRUE(type_count_matches_board(pos)) << "after " << move_string(pos, m);
                    const bool attacked = square_attacked(pos, pos.piece_list[side][0], side ^ 1);
                    if (!(m.flags & MOVE_CASTLE)) {
                        ASSERT_EQ(exposes, attacked) << move_string(pos, m);
                    }
                    if (!in_check) {
                        ASSERT_EQ(move_left_king_attacked(pos, side, &m), attacked) << move_string(pos, m);
                    }
                    if (!attacked) legal.push_back(m);
                    unmake_move(pos, side, &m);
                    ASSERT_EQ(snapshot_difference(here, take_snapshot(pos)), "")
                        << "taking back " << move_string(pos, m);
                    ASSERT_TRUE(position_is_consistent(pos)) << "taking back " << move_string(pos, m);
                }
                if (legal.empty()) break;
                const Move m = player.choose(legal);
                castles += (m.flags & MOVE_CASTLE) != 0;
                en_passants += (m.flags & MOVE_EN_PASSANT) != 0;
                promotions += (m.flags & MOVE_PROMOTION) != 0;
                moves += " " + move_string(pos, m);
                positions.push_back(here);
                played.push_back(m);
                make_move(pos, side, &m);
                side ^= 1;
            }
            while (!played.empty()) {
                side ^= 1;
                unmake_move(pos, side, &played.back());
                ASSERT_EQ(snapshot_difference(positions.back(), take_snapshot(pos)), "")
                    << "taking back " << move_string(pos, played.back()) << " of " << start << moves;
                ASSERT_TRUE(position_is_consistent(pos));
                ASSERT_TRUE(type_count_matches_board(pos));
                played.pop_back();
                positions.pop_back();
            }
        }
    }
    std::printf("%ld makes; played %ld castlings, %ld en-passant captures, %ld promotions\n", makes, castles,
                en_passants, promotions);
    // The games must have reached every kind of move, and plenty of them
    EXPECT_GT(makes, 10000);
    EXPECT_GT(castles, 10);
    EXPECT_GT(en_passants, 10);
    EXPECT_GT(promotions, 10);
}

}  // namespace
