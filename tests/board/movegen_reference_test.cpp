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
void reference_add(std::vector<Move>& out, int from, int to, uint32_t flags, int last_to) {
    const int side = board_color[from];
    const uint16_t p = pack_move(from, to);
    int s;
    if (p == hash_move)
        s = 5000;
    else if (board_color[to] != EMPTY)
        s = capture_value[board_piece[to]] - board_piece[from] + (to == last_to ? 50 : 0);
    else if (p == killer1[ply])
        s = 100;
    else if (p == killer2[ply])
        s = 50;
    else
        s = history[side][p];
    if (board_piece[from] == PAWN) {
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
std::vector<std::pair<int, uint32_t>> reference_candidates(int from) {
    const int side = board_color[from], o = side ^ 1;
    std::vector<std::pair<int, uint32_t>> found;
    if (board_piece[from] == PAWN) {
        for (int p : pawn_pushes(side, from)) {
            if (board_color[p] != EMPTY) break;
            found.push_back({p, MOVE_QUIET});
        }
        for (int c : pawn_captures(side, from))
            if (board_color[c] == o) found.push_back({c, MOVE_CAPTURE});
        return found;
    }
    for (const std::vector<int>& ray : piece_rays(board_piece[from], from))
        for (int n : ray) {
            if (board_color[n] == EMPTY) {
                found.push_back({n, MOVE_QUIET});
                continue;
            }
            if (board_color[n] == o) found.push_back({n, MOVE_CAPTURE});
            break;
        }
    return found;
}

// The men of `side` in generation order: pieces from the end of the list (king last), then
// pawns from the end of theirs.
std::vector<int> generation_order(int side) {
    std::vector<int> men;
    for (int i = piece_count[side]; i >= 0; i--) men.push_back(piece_list[side][i]);
    for (int i = pawn_count[side]; i >= 1; i--) men.push_back(pawn_list[side][i]);
    return men;
}

std::vector<int> en_passant_capturers(int side) {
    std::vector<int> found;
    if (ep_square > 0)
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN) found.push_back(q);
    return found;
}

std::vector<Move> reference_moves(int side) {
    std::vector<Move> out;
    for (int from : generation_order(side))
        for (const auto& [to, flags] : reference_candidates(from)) reference_add(out, from, to, flags, last_to_square);
    const int k = piece_list[side][0];
    if (has_castled[side] == 0)
        for (int to : {k + 2, k - 2})
            if (castle_move(side, k, to, 0)) reference_add(out, k, to, MOVE_CASTLE, last_to_square);
    for (int q : en_passant_capturers(side)) reference_add(out, q, ep_square, MOVE_EN_PASSANT, last_to_square);
    return out;
}

// Each candidate is made, tested and taken back, which counts a node, sets last_to_square
// and puts a captured piece at the end of its list.
std::vector<Move> reference_legal_moves(int side) {
    std::vector<Move> out;
    auto try_candidate = [&](int from, int to, uint32_t flags) {
        const Move m{uint8_t(from), uint8_t(to), 0, flags};
        nodes++;
        make_move(side, &m);
        const bool legal = !square_attacked(piece_list[side][0], side ^ 1);
        unmake_move(side, &m);
        if (legal) reference_add(out, from, to, flags, to);
    };
    for (int from : generation_order(side))
        for (const auto& [to, flags] : reference_candidates(from)) try_candidate(from, to, flags);
    for (int q : en_passant_capturers(side)) try_candidate(q, ep_square, MOVE_EN_PASSANT);
    return out;
}

// The quiescence lists: captures by victim minus mover, queen promotions, en passant at 100,
// and (with_checks) quiet piece moves to unguarded squares that may check, scored by type.
std::vector<Move> reference_quiescence_moves(int side, bool with_checks) {
    const int o = side ^ 1, K = piece_list[o][0];
    std::vector<Move> out;
    auto capture = [&](int from, int to, int bonus, uint32_t flags) {
        const uint16_t p = pack_move(from, to);
        const int s = p == hash_move ? 5000
                                     : capture_value[board_piece[to]] - board_piece[from] + (to == last_to_square ? 50 : 0);
        out.push_back({uint8_t(from), uint8_t(to), int16_t(s + bonus), flags});
    };
    for (int from : generation_order(side)) {
        const int k = board_piece[from];
        const bool last_rank_ahead = k == PAWN && (rank_of(from) == 6 - 5 * side);
        for (const auto& [to, flags] : reference_candidates(from)) {
            if (flags == MOVE_CAPTURE) {
                if (last_rank_ahead)
                    capture(from, to, 860, MOVE_PROMOTION | QUEEN);
                else
                    capture(from, to, 0, MOVE_CAPTURE);
            } else if (last_rank_ahead) {
                out.push_back({uint8_t(from), uint8_t(to), 860, MOVE_PROMOTION | QUEEN});
            } else if (with_checks && k != PAWN && k != KING && pawn_attack_count[o][to] == 0 &&
                       may_give_check_from(k, to, K)) {
                const int s = pack_move(from, to) == hash_move ? 5000 : k;
                out.push_back({uint8_t(from), uint8_t(to), int16_t(s), MOVE_QUIET});
            }
        }
    }
    for (int q : en_passant_capturers(side)) out.push_back({uint8_t(q), uint8_t(ep_square), 100, MOVE_EN_PASSANT});
    return out;
}

// ---------------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------------

std::string listing(const std::vector<Move>& moves) {
    std::string out;
    for (const Move& m : moves)
        out += move_string(m) + "/" + std::to_string(m.score) + "/" + std::to_string(m.flags) + " ";
    return out;
}

std::vector<Move> current_list() {
    return std::vector<Move>(move_stack + ply_first_move[ply], move_stack + ply_first_move[ply + 1]);
}

// What a legal generation may change besides the list: the order of both colours' lists,
// last_to_square and the node count, written out.
std::string side_effects() {
    std::string out;
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i <= piece_count[c]; i++) out += square_name(piece_list[c][i]) + " ";
        for (int i = 1; i <= pawn_count[c]; i++) out += square_name(pawn_list[c][i]) + " ";
        out += "| ";
    }
    return out + "last " + std::to_string(last_to_square) + ", nodes " + std::to_string(nodes);
}

// Puts the lists, last_to_square and the node count back as they were.
struct ListState {
    uint8_t piece_list[2][64], pawn_list[2][64], list_index[64];
    int8_t last_to;
    uint32_t nodes;
};

ListState save_lists() {
    ListState e;
    std::memcpy(e.piece_list, piece_list, sizeof e.piece_list);
    std::memcpy(e.pawn_list, pawn_list, sizeof e.pawn_list);
    std::memcpy(e.list_index, list_index, sizeof e.list_index);
    e.last_to = last_to_square;
    e.nodes = nodes;
    return e;
}

void restore_lists(const ListState& e) {
    std::memcpy(piece_list, e.piece_list, sizeof e.piece_list);
    std::memcpy(pawn_list, e.pawn_list, sizeof e.pawn_list);
    std::memcpy(list_index, e.list_index, sizeof e.list_index);
    last_to_square = e.last_to;
    nodes = e.nodes;
}

// Compares all four generators with the reference in the current position.
void compare_generators(int side) {
    generate_moves(side);
    ASSERT_EQ(listing(current_list()), listing(reference_moves(side))) << "generate_moves";
    generate_captures(side);
    ASSERT_EQ(listing(current_list()), listing(reference_quiescence_moves(side, false))) << "generate_captures";
    generate_captures_and_checks(side);
    ASSERT_EQ(listing(current_list()), listing(reference_quiescence_moves(side, true)))
        << "generate_captures_and_checks";

    const ListState before = save_lists();
    const std::vector<Move> expected = reference_legal_moves(side);
    const std::string expected_effects = side_effects();
    restore_lists(before);
    generate_legal_moves(side);
    ASSERT_EQ(listing(current_list()), listing(expected)) << "generate_legal_moves";
    ASSERT_EQ(side_effects(), expected_effects) << "generate_legal_moves side effects";
    ASSERT_TRUE(position_is_consistent());
}

// Random ordering tables: the hash move and the killers among the generated moves or
// unrelated, the history random, the last move's square on an enemy man or anywhere.
void randomise_ordering(RandomPlayer& dice, int side, const std::vector<Move>& moves) {
    auto some_move = [&]() -> uint16_t {
        if (dice.next(4) == 0 || moves.empty()) return uint16_t(dice.next(4096));
        const Move& m = moves[dice.next(uint32_t(moves.size()))];
        return pack_move(m.from, m.to);
    };
    hash_move = dice.next(3) ? some_move() : 0;
    killer1[ply] = some_move();
    killer2[ply] = dice.next(5) ? some_move() : killer1[ply];
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 4096; i++) history[c][i] = int16_t(int(dice.next(4000)) - 2000);
    if (dice.next(2)) {
        last_to_square = int8_t(dice.next(64));
    } else {
        const int o = side ^ 1;
        last_to_square = int8_t(piece_list[o][dice.next(uint32_t(piece_count[o]) + 1)]);
    }
    if (dice.next(4) == 0) last_to_square = NO_SQUARE;
}

TEST(GeneratorsMatchTheReference, RandomGames) {
    RandomPlayer dice(2024);
    int positions = 0, in_check = 0;
    for (const char* start : random_play_starts) {
        for (int game = 0; game < 12; game++) {
            ASSERT_EQ(set_position(start), 1) << start;
            int side = side_to_move;
            for (int move = 0; move < 80; move++) {
                SCOPED_TRACE(std::string(start) + ", game " + std::to_string(game) + ", move " + std::to_string(move));
                const std::vector<Move> legal = legal_moves(side);
                if (legal.empty()) break;
                randomise_ordering(dice, side, legal);
                compare_generators(side);
                if (HasFatalFailure()) return;
                positions++;
                in_check += square_attacked(piece_list[side][0], side ^ 1);
                const Move m = dice.choose(legal);
                make_move(side, &m);
                side ^= 1;
            }
        }
    }
    reset_killers_and_history();
    hash_move = 0;
    EXPECT_GT(positions, 5000);
    EXPECT_GT(in_check, 200);  // the legal generator met many checks
}

// A king in check with its own men on every square beside it has no candidate, so the legal
// generator's last candidate is another piece's (or a pawn's): random games seldom reach it.
// With captures of men other than the checker (each victim moves to the end of its list),
// blocked pawns and a capture of the checker.
TEST(GeneratorsMatchTheReference, ChecksOnAShutInKing) {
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
        ASSERT_EQ(set_position(fen), 1) << fen_error;
        const int side = side_to_move;
        ASSERT_TRUE(square_attacked(piece_list[side][0], side ^ 1));
        for (int trial = 0; trial < 4; trial++) {
            randomise_ordering(dice, side, legal_moves(side));
            compare_generators(side);
            if (HasFatalFailure()) return;
        }
    }
    reset_killers_and_history();
    hash_move = 0;
}

}  // namespace
