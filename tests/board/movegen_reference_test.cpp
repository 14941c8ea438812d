// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation against a plain reference: every generator's list (moves, order, scores,
// flags) and the legal generator's side effects (nodes, last_to_square, list order) equal
// those of a square-by-square walk along the rays (written out in support/board_helpers) that
// scores each move by the rules written out in full. Positions come from seeded random games, with random ordering
// tables (hash move, killers, history, last move square) at every one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "search/search.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

// ---------------------------------------------------------------------------------------
// The reference generators
// ---------------------------------------------------------------------------------------

// The ordering score rules of the main generators, and the promotion block.
void reference_add(Position& pos, std::vector<Move>& out, int from, int to, uint32_t flags, int last_to) {
    const int side = pos.board_color[from];
    const uint16_t p = pack_move(from, to);
    int s;
    if (p == ordering.hash_move)
        s = 5000;
    else if (pos.board_color[to] != EMPTY)
        s = capture_value[pos.board_piece[to]] - pos.board_piece[from] + (to == last_to ? 50 : 0);
    else if (p == ordering.killer1[pos.ply])
        s = 100;
    else if (p == ordering.killer2[pos.ply])
        s = 50;
    else
        s = ordering.history[side][p];
    if (pos.board_piece[from] == PAWN) {
        const int r = rank_of(to);
        if (r == 0 || r == 7) {
            const int t = s < 1 ? 1000 : s + 1000;
            for (const auto& [piece, less] : {std::pair{QUEEN, 0}, {KNIGHT, 750}, {BISHOP, 750}, {ROOK, 550}})
                out.push_back({uint8_t(from), uint8_t(to), int16_t(t - less), MOVE_PROMOTION | uint32_t(piece)});
            return;
        }
        if (r == 1 || r == 6) {
            flags |= MOVE_PAWN_ADVANCE;
            s = s < 1 ? 750 : s + 750;
        } else if (r == (side == WHITE ? 5 : 2)) {
            flags |= MOVE_PAWN_ADVANCE;
        }
    }
    out.push_back({uint8_t(from), uint8_t(to), int16_t(s), flags});
}

// The candidates of the piece or pawn on `from` in walking order, as (to, flags) pairs: a
// ray ends at its first occupied square, taken when it holds an enemy man.
std::vector<std::pair<int, uint32_t>> reference_candidates(Position& pos, int from) {
    const int side = pos.board_color[from], o = side ^ 1;
    std::vector<std::pair<int, uint32_t>> found;
    if (pos.board_piece[from] == PAWN) {
        for (int p : pawn_pushes(side, from)) {
            if (pos.board_color[p] != EMPTY) break;
            found.push_back({p, MOVE_QUIET});
        }
        for (int c : pawn_captures(side, from))
            if (pos.board_color[c] == o) found.push_back({c, MOVE_CAPTURE});
        return found;
    }
    for (const std::vector<int>& ray : piece_rays(pos.board_piece[from], from))
        for (int n : ray) {
            if (pos.board_color[n] == EMPTY) {
                found.push_back({n, MOVE_QUIET});
                continue;
            }
            if (pos.board_color[n] == o) found.push_back({n, MOVE_CAPTURE});
            break;
        }
    return found;
}

// The men of `side` in generation order: pieces from the end of the list (king last), then
// pawns from the end of theirs.
std::vector<int> generation_order(Position& pos, int side) {
    std::vector<int> men;
    for (int i = pos.piece_count[side]; i >= 0; i--) men.push_back(pos.piece_list[side][i]);
    for (int i = pos.pawn_count[side]; i >= 1; i--) men.push_back(pos.pawn_list[side][i]);
    return men;
}

std::vector<int> en_passant_capturers(Position& pos, int side) {
    std::vector<int> found;
    if (pos.ep_square > 0)
        for (int q : {int(ep_capturer_a[pos.ep_square]), int(ep_capturer_b[pos.ep_square])})
            if (pos.board_color[q] == side && pos.board_piece[q] == PAWN) found.push_back(q);
    return found;
}

std::vector<Move> reference_moves(Position& pos, int side) {
    std::vector<Move> out;
    for (int from : generation_order(pos, side))
        for (const auto& [to, flags] : reference_candidates(pos, from))
            reference_add(pos, out, from, to, flags, pos.last_to_square);
    const int k = pos.piece_list[side][0];
    if (pos.has_castled[side] == 0)
        for (int to : {k + 2, k - 2})
            if (castle_move(pos, side, k, to, 0)) reference_add(pos, out, k, to, MOVE_CASTLE, pos.last_to_square);
    for (int q : en_passant_capturers(pos, side))
        reference_add(pos, out, q, pos.ep_square, MOVE_EN_PASSANT, pos.last_to_square);
    return out;
}

// Each candidate is made, tested and taken back, which counts a node, sets last_to_square
// and puts a captured piece at the end of its list.
std::vector<Move> reference_legal_moves(Position& pos, int side) {
    std::vector<Move> out;
    auto try_candidate = [&](int from, int to, uint32_t flags) {
        const Move m{uint8_t(from), uint8_t(to), 0, flags};
        pos.nodes++;
        make_move(pos, side, &m);
        const bool legal = !square_attacked(pos, pos.piece_list[side][0], side ^ 1);
        unmake_move(pos, side, &m);
        if (legal) reference_add(pos, out, from, to, flags, to);
    };
    for (int from : generation_order(pos, side))
        for (const auto& [to, flags] : reference_candidates(pos, from)) try_candidate(from, to, flags);
    for (int q : en_passant_capturers(pos, side)) try_candidate(q, pos.ep_square, MOVE_EN_PASSANT);
    return out;
}

// The quiescence lists: captures by victim minus mover, queen promotions, en passant at 100,
// and (with_checks) quiet piece moves to unguarded squares that may check, scored by type.
std::vector<Move> reference_quiescence_moves(Position& pos, int side, bool with_checks) {
    const int o = side ^ 1, K = pos.piece_list[o][0];
    std::vector<Move> out;
    auto capture = [&](int from, int to, int bonus, uint32_t flags) {
        const uint16_t p = pack_move(from, to);
        const int s = p == ordering.hash_move ? 5000
                                     : capture_value[pos.board_piece[to]] - pos.board_piece[from] +
                                           (to == pos.last_to_square ? 50 : 0);
        out.push_back({uint8_t(from), uint8_t(to), int16_t(s + bonus), flags});
    };
    for (int from : generation_order(pos, side)) {
        const int k = pos.board_piece[from];
        const bool last_rank_ahead = k == PAWN && (rank_of(from) == 6 - 5 * side);
        for (const auto& [to, flags] : reference_candidates(pos, from)) {
            if (flags == MOVE_CAPTURE) {
                if (last_rank_ahead)
                    capture(from, to, 860, MOVE_PROMOTION | QUEEN);
                else
                    capture(from, to, 0, MOVE_CAPTURE);
            } else if (last_rank_ahead) {
                out.push_back({uint8_t(from), uint8_t(to), 860, MOVE_PROMOTION | QUEEN});
            } else if (with_checks && k != PAWN && k != KING && pos.pawn_attack_count[o][to] == 0 &&
                       may_give_check_from(k, to, K)) {
                const int s = pack_move(from, to) == ordering.hash_move ? 5000 : k;
                out.push_back({uint8_t(from), uint8_t(to), int16_t(s), MOVE_QUIET});
            }
        }
    }
    for (int q : en_passant_capturers(pos, side))
        out.push_back({uint8_t(q), uint8_t(pos.ep_square), 100, MOVE_EN_PASSANT});
    return out;
}

// ---------------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------------

std::string listing(Position& pos, const std::vector<Move>& moves) {
    std::string out;
    for (const Move& m : moves)
        out += move_string(pos, m) + "/" + std::to_string(m.score) + "/" + std::to_string(m.flags) + " ";
    return out;
}

std::vector<Move> current_list(Position& pos) {
    return std::vector<Move>(pos.move_stack + pos.ply_first_move[pos.ply],
                             pos.move_stack + pos.ply_first_move[pos.ply + 1]);
}

// What a legal generation may change besides the list: the order of both colours' lists,
// last_to_square and the node count, written out.
std::string side_effects(Position& pos) {
    std::string out;
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i <= pos.piece_count[c]; i++) out += square_name(pos.piece_list[c][i]) + " ";
        for (int i = 1; i <= pos.pawn_count[c]; i++) out += square_name(pos.pawn_list[c][i]) + " ";
        out += "| ";
    }
    return out + "last " + std::to_string(pos.last_to_square) + ", nodes " + std::to_string(pos.nodes);
}

// Puts the lists, last_to_square and the node count back as they were.
struct ListState {
    uint8_t piece_list[2][64], pawn_list[2][64], list_index[64];
    int8_t last_to;
    uint32_t nodes;
};

ListState save_lists(Position& pos) {
    ListState e;
    std::memcpy(e.piece_list, pos.piece_list, sizeof e.piece_list);
    std::memcpy(e.pawn_list, pos.pawn_list, sizeof e.pawn_list);
    std::memcpy(e.list_index, pos.list_index, sizeof e.list_index);
    e.last_to = pos.last_to_square;
    e.nodes = pos.nodes;
    return e;
}

void restore_lists(Position& pos, const ListState& e) {
    std::memcpy(pos.piece_list, e.piece_list, sizeof e.piece_list);
    std::memcpy(pos.pawn_list, e.pawn_list, sizeof e.pawn_list);
    std::memcpy(pos.list_index, e.list_index, sizeof e.list_index);
    pos.last_to_square = e.last_to;
    pos.nodes = e.nodes;
}

// Compares all four generators with the reference in the current position.
void compare_generators(Position& pos, int side) {
    generate_moves(pos, side);
    ASSERT_EQ(listing(pos, current_list(pos)), listing(pos, reference_moves(pos, side))) << "generate_moves";
    generate_captures(pos, side);
    ASSERT_EQ(listing(pos, current_list(pos)), listing(pos, reference_quiescence_moves(pos, side, false)))
        << "generate_captures";
    generate_captures_and_checks(pos, side);
    ASSERT_EQ(listing(pos, current_list(pos)), listing(pos, reference_quiescence_moves(pos, side, true)))
        << "generate_captures_and_checks";

    const ListState before = save_lists(pos);
    const std::vector<Move> expected = reference_legal_moves(pos, side);
    const std::string expected_effects = side_effects(pos);
    restore_lists(pos, before);
    generate_legal_moves(pos, side);
    ASSERT_EQ(listing(pos, current_list(pos)), listing(pos, expected)) << "generate_legal_moves";
    ASSERT_EQ(side_effects(pos), expected_effects) << "generate_legal_moves side effects";
    ASSERT_TRUE(position_is_consistent(pos));
}

// Random ordering tables: the hash move and the killers among the generated moves or
// unrelated, the history random, the last move's square on an enemy man or anywhere.
void randomise_ordering(Position& pos, RandomPlayer& dice, int side, const std::vector<Move>& moves) {
    auto some_move = [&]() -> uint16_t {
        if (dice.next(4) == 0 || moves.empty()) return uint16_t(dice.next(4096));
        const Move& m = moves[dice.next(uint32_t(moves.size()))];
        return pack_move(m.from, m.to);
    };
    ordering.hash_move = dice.next(3) ? some_move() : 0;
    ordering.killer1[pos.ply] = some_move();
    ordering.killer2[pos.ply] = dice.next(5) ? some_move() : ordering.killer1[pos.ply];
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 4096; i++) ordering.history[c][i] = int16_t(int(dice.next(4000)) - 2000);
    if (dice.next(2)) {
        pos.last_to_square = int8_t(dice.next(64));
    } else {
        const int o = side ^ 1;
        pos.last_to_square = int8_t(pos.piece_list[o][dice.next(uint32_t(pos.piece_count[o]) + 1)]);
    }
    if (dice.next(4) == 0) pos.last_to_square = NO_SQUARE;
}

TEST(GeneratorsMatchTheReference, RandomGames) {
    Position pos;
    RandomPlayer dice(2024);
    int positions = 0, in_check = 0;
    for (const char* start : random_play_starts) {
        for (int game = 0; game < 12; game++) {
            ASSERT_EQ(set_position(pos, start), 1) << start;
            int side = pos.side_to_move;
            for (int move = 0; move < 80; move++) {
                SCOPED_TRACE(std::string(start) + ", game " + std::to_string(game) + ", move " + std::to_string(move));
                const std::vector<Move> legal = legal_moves(pos, side);
                if (legal.empty()) break;
                randomise_ordering(pos, dice, side, legal);
                compare_generators(pos, side);
                if (HasFatalFailure()) return;
                positions++;
                in_check += square_attacked(pos, pos.piece_list[side][0], side ^ 1);
                const Move m = dice.choose(legal);
                make_move(pos, side, &m);
                side ^= 1;
            }
        }
    }
    reset_killers_and_history();
    ordering.hash_move = 0;
    EXPECT_GT(positions, 5000);
    EXPECT_GT(in_check, 200);  // the legal generator met many checks
}

// A king in check with its own men on every square beside it has no candidate, so the legal
// generator's last candidate is another piece's (or a pawn's): random games seldom reach it.
// With captures of men other than the checker (each victim moves to the end of its list),
// blocked pawns and a capture of the checker.
TEST(GeneratorsMatchTheReference, ChecksOnAShutInKing) {
    Position pos;
    const char* const positions[] = {
        "4k3/8/8/8/8/8/5nBN/6RK w - - 0 1",
        "4k3/8/8/3p4/p7/P7/Q4nBN/6RK w - - 0 1",
        "4k3/8/2r5/3p4/p5b1/P1N5/Q4nBN/6RK w - - 0 1",
        "4k3/8/2r5/3p4/p5b1/P1N4P/Q4nBN/6RK w - - 0 1",
        "6rk/q4Nbn/p7/P7/8/3P4/8/4K3 b - - 0 1",
    };
    RandomPlayer dice(11);
    for (const char* fen : positions) {
        SCOPED_TRACE(fen);
        ASSERT_EQ(set_position(pos, fen), 1) << fen_error;
        const int side = pos.side_to_move;
        ASSERT_TRUE(square_attacked(pos, pos.piece_list[side][0], side ^ 1));
        for (int trial = 0; trial < 4; trial++) {
            randomise_ordering(pos, dice, side, legal_moves(pos, side));
            compare_generators(pos, side);
            if (HasFatalFailure()) return;
        }
    }
    reset_killers_and_history();
    ordering.hash_move = 0;
}

}  // namespace
