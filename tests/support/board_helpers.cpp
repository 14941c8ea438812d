// SPDX-License-Identifier: GPL-3.0-or-later
// board_helpers.cpp: move lists, move lookup, table snapshots and the random player of the
// board tests.
#include "board_helpers.h"

#include <cstring>

// Reads just the first two characters and does not check them; h8 gives 7 * 8 + 7 = 63. Text after
// them is ignored, so a longer move text yields its from-square.
int square_of(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

std::string square_name(int sq) { return {char('a' + file_of(sq)), char('1' + rank_of(sq))}; }

// move_to_text leaves its result in the shared move_text; returning a std::string copies it, so
// the text outlives the next call.
std::string move_string(Position& pos, const Move& m) {
    move_to_text(pos, m.from, m.to, m.flags);
    return move_text[0];
}

std::vector<Move> pseudo_legal_moves(Position& pos, int side) {
    generate_moves(pos, side);
    // The moves of a ply occupy the half-open range from its own ply_first_move entry to that of
    // the next ply. They are copied so that callers can make moves and generate again without
    // losing the list they walk.
    return std::vector<Move>(pos.move_stack + pos.ply_first_move[pos.ply],
                             pos.move_stack + pos.ply_first_move[pos.ply + 1]);
}

bool is_legal(Position& pos, int side, const Move& m) {
    make_move(pos, side, &m);
    // Entry 0 of the piece list is the king. It is read after the move is made, so a king move is
    // tested on its new square.
    const bool safe = !square_attacked(pos, pos.piece_list[side][0], side ^ 1);
    // The verdict is stored first, because the position must be restored before the function
    // returns.
    unmake_move(pos, side, &m);
    return safe;
}

std::vector<Move> legal_moves(Position& pos, int side) {
    std::vector<Move> legal;
    for (const Move& m : pseudo_legal_moves(pos, side))
        if (is_legal(pos, side, m)) legal.push_back(m);
    return legal;
}

// Searches the pseudo-legal moves, so the move found may still leave the king attacked; callers
// who care ask is_legal. out is untouched when the result is false.
bool find_move(Position& pos, int side, const std::string& text, Move& out) {
    for (const Move& m : pseudo_legal_moves(pos, side))
        if (move_string(pos, m) == text) {
            out = m;
            return true;
        }
    return false;
}

BoardSnapshot take_snapshot(Position& pos) {
    // Starts uninitialised, so each field has to be filled below. A new field needs a line here
    // and one in snapshot_difference, or a change in it goes unnoticed.
    BoardSnapshot s;
    std::memcpy(s.board_piece, pos.board_piece, sizeof s.board_piece);
    std::memcpy(s.board_color, pos.board_color, sizeof s.board_color);
    s.key_index = pos.key_index, s.key_check = pos.key_check, s.pawn_key = pos.pawn_key;
    s.ep_square = pos.ep_square;
    s.last_irreversible_ply = pos.last_irreversible_ply, s.game_ply = pos.game_ply;
    std::memcpy(s.has_castled, pos.has_castled, sizeof s.has_castled);
    std::memcpy(s.square_move_count, pos.square_move_count, sizeof s.square_move_count);
    std::memcpy(s.piece_count, pos.piece_count, sizeof s.piece_count);
    std::memcpy(s.pawn_count, pos.pawn_count, sizeof s.pawn_count);
    std::memcpy(s.material, pos.material, sizeof s.material);
    std::memcpy(s.piece_material, pos.piece_material, sizeof s.piece_material);
    std::memcpy(s.pawns_on_file, pos.pawns_on_file, sizeof s.pawns_on_file);
    std::memcpy(s.pawn_rank_sum, pos.pawn_rank_sum, sizeof s.pawn_rank_sum);
    // Copied colour by colour, 64 entries each, because a row of the position also holds the sink
    // entry and one copy across both rows would shift the second.
    for (int c = 0; c < 2; c++) std::memcpy(s.pawn_attack_count[c], pos.pawn_attack_count[c], 64);
    std::memcpy(s.type_count, pos.type_count, sizeof s.type_count);
    return s;
}

std::string snapshot_difference(const BoardSnapshot& a, const BoardSnapshot& b) {
// Compares field by field and not the whole struct at once, since padding bytes between the fields
// have no defined value. The # operator turns the field into the name that is returned.
#define TAMSK_SAME(field) \
    if (std::memcmp(&a.field, &b.field, sizeof a.field) != 0) return #field;
    TAMSK_SAME(board_piece) TAMSK_SAME(board_color) TAMSK_SAME(key_index) TAMSK_SAME(key_check)
    TAMSK_SAME(pawn_key) TAMSK_SAME(ep_square) TAMSK_SAME(last_irreversible_ply) TAMSK_SAME(game_ply)
    TAMSK_SAME(has_castled) TAMSK_SAME(square_move_count) TAMSK_SAME(piece_count) TAMSK_SAME(pawn_count)
    TAMSK_SAME(material) TAMSK_SAME(piece_material) TAMSK_SAME(pawns_on_file) TAMSK_SAME(pawn_rank_sum)
    TAMSK_SAME(pawn_attack_count) TAMSK_SAME(type_count)
#undef TAMSK_SAME
    return "";
}

void refresh_type_count(Position& pos) {
    for (int c = 0; c < 2; c++) {
        for (int t = KNIGHT; t <= QUEEN; t++) pos.type_count[c][t] = 0;
        pos.type_count[c][PAWN] = pos.pawn_count[c];
        // Starts at 1 because entry 0 is the king, and includes piece_count itself. Pawns are not
        // in this count and come from pawn_count above.
        for (int i = 1; i <= pos.piece_count[c]; i++) pos.type_count[c][pos.board_piece[pos.piece_list[c][i]]] += 1;
    }
}

bool type_count_matches_board(Position& pos) {
    int counted[2][8] = {};
    // Empty squares must be skipped, as the colour is used as an array index. Kings are counted
    // too but lie outside the range compared below.
    for (int s = 0; s < 64; s++)
        if (pos.board_color[s] != EMPTY) counted[pos.board_color[s]][pos.board_piece[s]] += 1;
    for (int c = 0; c < 2; c++)
        for (int t = PAWN; t <= QUEEN; t++)
            if (pos.type_count[c][t] != counted[c][t]) return false;
    return true;
}

// A const object at namespace scope would be local to this file; the extern declaration in the
// header makes it visible to the tests.
const std::vector<const char*> random_play_starts = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",  // both sides castle at once
    "1n2k3/PPP5/8/8/8/8/5ppp/3K2N1 w - - 0 1",             // promotions on both sides
    "r3k2r/1P4P1/8/2pPp3/8/8/1p4p1/R3K2R w KQkq c6 0 1",  // promotions into the corners
    "4k3/5p2/8/1pPpP3/3p1pPp/8/2P1P3/4K3 w - b6 0 1",     // en passant on both sides
};

// The list must not be empty, because next(0) would divide by zero. The reference returned points
// into the caller's vector and is valid only as long as that is.
const Move& RandomPlayer::choose(const std::vector<Move>& moves) {
    std::vector<const Move*> special;
    for (const Move& m : moves)
        if (m.flags & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION)) special.push_back(&m);
    // The coin is tossed only when a special move exists. If it fails, the draw below is over all
    // moves, special ones included: with 2 special among 30 moves the chance is 1/2 + 1/2 * 2/30,
    // about 53%.
    if (!special.empty() && next(2) == 0) return *special[next(uint32_t(special.size()))];
    return moves[next(uint32_t(moves.size()))];
}

// The square one step (df, dr) from sq, or -1 off the board.
static int step_from(int sq, int df, int dr) {
    // File and rank are tested separately, because a bare square number would wrap: one step right
    // of h4 (31) would become a5 (32).
    const int f = file_of(sq) + df, r = rank_of(sq) + dr;
    return f < 0 || f > 7 || r < 0 || r > 7 ? -1 : r * 8 + f;
}

std::vector<int> ray_squares(int from, Step step, bool leaper) {
    std::vector<int> ray;
    // Runs to the edge without regard to other men. The step must not be (0, 0), or the loop would
    // not end for a rider.
    for (int q = step_from(from, step.df, step.dr); q >= 0; q = step_from(q, step.df, step.dr)) {
        ray.push_back(q);
        if (leaper) break;
    }
    return ray;
}

std::vector<std::vector<int>> piece_rays(int piece, int from) {
    const Step* steps = piece == KNIGHT ? knight_steps : queen_steps;
    const int first = piece == BISHOP ? 4 : 0, last = piece == ROOK ? 4 : 8;
    std::vector<std::vector<int>> rays;
    for (int d = first; d < last; d++) {
        std::vector<int> ray = ray_squares(from, steps[d], piece == KNIGHT || piece == KING);
        // Directions that leave the board at once give no entry: a rook on a1 has two rays of
        // seven squares, not four.
        if (!ray.empty()) rays.push_back(ray);
    }
    return rays;
}

std::vector<int> pawn_pushes(int side, int from) {
    const int dr = side == WHITE ? 1 : -1;
    std::vector<int> pushes;
    const int p1 = step_from(from, 0, dr);
    if (p1 >= 0) pushes.push_back(p1);
    const int p2 = p1 >= 0 ? step_from(p1, 0, dr) : -1;
    // Ranks count from 0, so the start ranks are 1 and 6: a white pawn on e2 (12) gets 20 and 28,
    // one on e3 (20) only 28.
    if (p2 >= 0 && rank_of(from) == (side == WHITE ? 1 : 6)) pushes.push_back(p2);
    return pushes;
}

std::vector<int> pawn_captures(int side, int from) {
    const int dr = side == WHITE ? 1 : -1;
    std::vector<int> captures;
    // The order depends on the side: a white pawn on e4 (28) gives d5 (35), then f5 (37), while a
    // black one on e5 (36) gives f4 (29), then d4 (27). A pawn on the a- or h-file gets one
    // square.
    for (int df : {-dr, dr}) {
        const int q = step_from(from, df, dr);
        if (q >= 0) captures.push_back(q);
    }
    return captures;
}
