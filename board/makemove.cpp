// SPDX-License-Identifier: GPL-3.0-or-later
// makemove.cpp: plays a generated Move on the position tables and takes it back. Both
// update every derived table incrementally; the keys, ep_square and the irreversible-move
// mark come back from the move's GameRecord. Castling has its own routine, whose test mode
// serves the generator.
#include "board.h"

// Moves the man of colour c and type t on `from` to `to` and empties `from`; `to` must be
// empty in the bitboards.
static inline void move_man(Position& pos, int c, int t, int from, int to) {
    const uint64_t b = square_bit(from) | square_bit(to);
    pos.color_bits[c] ^= b;
    pos.type_bits[t] ^= b;
    pos.board_color[to] = uint8_t(c);
    pos.board_piece[to] = uint8_t(t);
    pos.board_color[from] = EMPTY;
    pos.board_piece[from] = NONE;
}

// The same for whatever stands on `from`.
static inline void move_board_entry(Position& pos, int from, int to) {
    move_man(pos, pos.board_color[from], pos.board_piece[from], from, to);
}

// Adds a piece of colour c and type t on sq to the bitboards, or takes it off.
static inline void toggle_bits(Position& pos, int c, int t, int sq) {
    pos.color_bits[c] ^= square_bit(sq);
    pos.type_bits[t] ^= square_bit(sq);
}

static inline void toggle_keys(Position& pos, int c, int t, int sq) {
    pos.key_index ^= zobrist_keys[c][t][sq][0];
    pos.key_check ^= zobrist_keys[c][t][sq][1];
}

// Adds `delta` to the attack counts of colour c at the two capture squares of a pawn on sq.
static inline void pawn_attacks(Position& pos, int c, int sq, int delta) {
    pos.pawn_attack_count[c][pawn_capture_a[c][sq]] += uint8_t(delta);
    pos.pawn_attack_count[c][pawn_capture_b[c][sq]] += uint8_t(delta);
}

// Removes `sq` from a list whose last used entry is `count` (closing the gap, each later man
// one entry down) or appends it at the end. Each man is carried down in a register with its
// index, one at a time: the list is short, and written as a copy the compiler would call the
// library for it.
static inline void list_update(Position& pos, uint8_t* list, int8_t& count, int sq, int mode) {
    if (mode == 1) {
        const int n = --count;
        int j = pos.list_index[sq];
        for (uint8_t s = list[j + 1]; j <= n; s = list[++j + 1]) {
            list[j] = s;
            pos.list_index[s] = uint8_t(j);
        }
    } else {
        const int n = ++count;
        list[n] = uint8_t(sq);
        pos.list_index[sq] = uint8_t(n);
    }
}

// Moves the man on sq to the end of its pawn or piece list, each later man one entry down.
void move_to_list_end(Position& pos, int sq) {
    const int c = pos.board_color[sq];
    const bool pawn = pos.board_piece[sq] == PAWN;
    uint8_t* list = pawn ? pos.pawn_list[c] : pos.piece_list[c];
    int8_t& count = pawn ? pos.pawn_count[c] : pos.piece_count[c];
    list_update(pos, list, count, sq, 1);
    list_update(pos, list, count, sq, 0);
}

// Removes `sq` from the colour's piece list (closing the gap) or appends it at the end.
void piece_list_update(Position& pos, int side, int sq, int mode) {
    list_update(pos, pos.piece_list[side], pos.piece_count[side], sq, mode);
}

// The same on the pawn list.
void pawn_list_update(Position& pos, int side, int sq, int mode) {
    list_update(pos, pos.pawn_list[side], pos.pawn_count[side], sq, mode);
}

bool castling_path_safe(Position& pos, int side, int wing) {
    const int o = side ^ 1;
    uint64_t path = pos.castle_path[side][wing];
    if (!pos.chess960) {
        // The corner rook shields no square of the king's way
        for (; path; path &= path - 1)
            if (square_attacked(pos, __builtin_ctzll(path), o)) return false;
        return true;
    }
    // In Chess960 the rook may shield one of them, the king's own included: test with it lifted
    const int rook = pos.castle_rook[side][wing];
    toggle_bits(pos, side, ROOK, rook);
    bool safe = true;
    for (; path && safe; path &= path - 1) safe = !square_attacked(pos, __builtin_ctzll(path), o);
    toggle_bits(pos, side, ROOK, rook);
    return safe;
}

// Castling, for the Move from the king's square to castle_to (the king's destination, or
// in Chess960 the rook's square): the wing is the side of the king the to-square lies on.
// Mode 0 tests the right and the path (returns 1 when castling is possible), mode 1 makes
// it, mode 2 takes it back. The king ends on the g- or c-file, the rook on the f- or d-file;
// in Chess960 either may already stand there, or on the other's target.
int16_t castle_move(Position& pos, int side, int king_from, int to, int mode) {
    const int wing = to > king_from ? CASTLE_H_SIDE : CASTLE_A_SIDE;
    const int rook_from = pos.castle_rook[side][wing];
    const int base = side == WHITE ? 0 : 56;
    const int king_to = base + (wing == CASTLE_H_SIDE ? 6 : 2), rook_to = base + (wing == CASTLE_H_SIDE ? 5 : 3);

    if (mode == 0) {
        if (king_from != pos.castle_king[side] || to != pos.castle_to[side][wing] || !castling_right(pos, side, wing))
            return 0;
        if (occupied_bits(pos) & pos.castle_empty[side][wing]) return 0;
        return castling_path_safe(pos, side, wing);
    }

    // Both men leave their squares before either arrives: the targets may overlap the starts
    int kf = king_from, kt = king_to, rf = rook_from, rt = rook_to;
    if (mode == 1) {
        pos.square_move_count[king_from] += 1;
        pos.has_castled[side] = 1;
        pos.square_move_count[rook_from] += 1;
    } else {
        pos.has_castled[side] = 0;
        pos.square_move_count[king_from] -= 1;
        pos.square_move_count[rook_from] -= 1;
        kf = king_to, kt = king_from, rf = rook_to, rt = rook_from;
    }
    const int rook_index = pos.list_index[rf];
    toggle_bits(pos, side, KING, kf);
    toggle_bits(pos, side, ROOK, rf);
    pos.board_color[kf] = pos.board_color[rf] = EMPTY;
    pos.board_piece[kf] = pos.board_piece[rf] = NONE;
    toggle_bits(pos, side, KING, kt);
    toggle_bits(pos, side, ROOK, rt);
    pos.board_color[kt] = pos.board_color[rt] = uint8_t(side);
    pos.board_piece[kt] = KING;
    pos.board_piece[rt] = ROOK;
    pos.list_index[kt] = 0;
    pos.list_index[rt] = uint8_t(rook_index);
    pos.piece_list[side][0] = uint8_t(kt);
    pos.piece_list[side][rook_index] = uint8_t(rt);
    if (mode == 1) {
        toggle_keys(pos, side, KING, king_from);
        toggle_keys(pos, side, KING, king_to);
        toggle_keys(pos, side, ROOK, rook_from);
        toggle_keys(pos, side, ROOK, rook_to);
    }
    return 1;
}

// What a quiet move of a piece or a pawn does besides the lists: nothing captured in the
// record, the board entry moved, the keys and the move count of `from`.
static inline void move_quietly(Position& pos, int side, int t, int from, int to, GameRecord& R) {
    R.captured_type = NONE;
    R.captured_color = EMPTY;
    move_board_entry(pos, from, to);
    toggle_keys(pos, side, t, from);
    toggle_keys(pos, side, t, to);
    pos.square_move_count[from] += 1;
}

// Writes the GameRecord of a move from `from` to `to` at the new game_ply (the capture
// fields are left to the caller) and clears the en-passant square.
static inline GameRecord& open_record(Position& pos, int from, int to, uint32_t flags) {
    GameRecord& R = pos.game_history[++pos.game_ply];
    R.saved_ep_square = pos.ep_square;
    R.saved_last_irreversible_ply = pos.last_irreversible_ply;
    R.saved_key_index = pos.key_index;
    R.saved_key_check = pos.key_check;
    R.saved_pawn_key = pos.pawn_key;
    R.move = pack_move(from, to);
    R.flags = flags;
    pos.ep_square = NO_SQUARE;
    pos.last_to_square = int8_t(to);
    return R;
}

// Plays a move of make_move other than a quiet piece move, record first, then by the first
// flag set. Kept out of make_move so the frequent quiet piece move runs lean.
[[gnu::noinline]] static void make_other_move(Position& pos, int side, int from, int to, int t, uint32_t flags) {
    GameRecord& R = open_record(pos, from, to, flags);
    const int o = side ^ 1;
    if (flags & MOVE_QUIET) {  // a pawn's
        const int i = pos.list_index[from];
        pos.list_index[to] = uint8_t(i);
        pos.last_irreversible_ply = pos.game_ply;
        pos.pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to) - rank_of(from));
        pawn_attacks(pos, side, from, -1);
        pawn_attacks(pos, side, to, +1);
        if (to - from == 16) pos.ep_square = int8_t(from + 8);
        if (from - to == 16) pos.ep_square = int8_t(from - 8);
        pos.pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];
        pos.pawn_list[side][i] = uint8_t(to);
        move_quietly(pos, side, t, from, to, R);
    } else if (flags & MOVE_CAPTURE) {
        pos.last_irreversible_ply = pos.game_ply;
        const int v = pos.board_piece[to], vc = pos.board_color[to];
        R.captured_type = uint8_t(v);
        R.captured_color = uint8_t(vc);
        toggle_bits(pos, vc, v, to);
        if (v == PAWN) {
            pos.pawn_rank_sum[vc][file_of(to)] -= int8_t(rank_of(to));
            pos.pawns_on_file[vc][file_of(to)] -= 1;
            pawn_attacks(pos, vc, to, -1);
            pos.pawn_key ^= zobrist_keys[o][PAWN][to][1];
            pawn_list_update(pos, vc, to, 1);
        } else {
            piece_list_update(pos, vc, to, 1);
            pos.piece_material[o] -= piece_value[v];
        }
        const int i = pos.list_index[from];
        pos.list_index[to] = uint8_t(i);
        if (t == PAWN) {
            pos.pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
            pos.pawns_on_file[side][file_of(from)] -= 1;
            pos.pawns_on_file[side][file_of(to)] += 1;
            pos.pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to));
            pawn_attacks(pos, side, from, -1);
            pawn_attacks(pos, side, to, +1);
            pos.pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];
            pos.pawn_list[side][i] = uint8_t(to);
        } else {
            pos.piece_list[side][i] = uint8_t(to);
        }
        pos.material[o] -= piece_value[v];
        pos.type_count[o][v] -= 1;
        move_man(pos, side, t, from, to);
        pos.square_move_count[to] += 1;
        toggle_keys(pos, o, v, to);
        toggle_keys(pos, side, t, from);
        toggle_keys(pos, side, t, to);
        pos.square_move_count[from] += 1;
    } else if (flags & MOVE_EN_PASSANT) {
        pos.last_irreversible_ply = pos.game_ply;
        R.captured_type = PAWN;
        R.captured_color = uint8_t(o);
        const int cs = rank_of(to) == 5 ? to - 8 : to + 8;
        pawn_list_update(pos, o, cs, 1);
        toggle_bits(pos, o, PAWN, cs);
        pos.board_color[cs] = EMPTY;
        pos.board_piece[cs] = NONE;
        pos.pawn_rank_sum[o][file_of(to)] -= int8_t(rank_of(cs));
        pos.pawns_on_file[o][file_of(to)] -= 1;
        pawn_attacks(pos, o, cs, -1);
        toggle_keys(pos, o, PAWN, cs);
        pos.pawn_key ^= zobrist_keys[o][PAWN][cs][1];

        pos.pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
        pos.pawns_on_file[side][file_of(from)] -= 1;
        pos.pawns_on_file[side][file_of(to)] += 1;
        pawn_attacks(pos, side, from, -1);
        pawn_attacks(pos, side, to, +1);
        pos.pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to));
        pos.pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];

        move_board_entry(pos, from, to);
        pos.list_index[to] = pos.list_index[from];
        pos.pawn_list[side][pos.list_index[to]] = uint8_t(to);
        pos.material[o] -= piece_value[PAWN];
        pos.type_count[o][PAWN] -= 1;
        toggle_keys(pos, side, PAWN, from);
        toggle_keys(pos, side, PAWN, to);
    } else if (flags & MOVE_CASTLE) {
        R.captured_type = NONE;
        R.captured_color = uint8_t(side);
        castle_move(pos, side, from, to, 1);
    } else if (flags & MOVE_PROMOTION) {
        const int P = flags & PIECE_MASK;
        pos.last_irreversible_ply = pos.game_ply;
        const int v = pos.board_piece[to], vc = pos.board_color[to];
        R.captured_type = uint8_t(v);
        R.captured_color = uint8_t(vc);
        if (vc != EMPTY) {
            toggle_bits(pos, vc, v, to);
            piece_list_update(pos, vc, to, 1);
            pos.material[o] -= piece_value[v];
            pos.piece_material[o] -= piece_value[v];
            pos.type_count[o][v] -= 1;
            toggle_keys(pos, o, v, to);
            pos.square_move_count[to] += 1;
        }
        pos.board_color[to] = pos.board_color[from];
        pos.board_piece[to] = uint8_t(P);
        toggle_bits(pos, side, PAWN, from);
        toggle_bits(pos, side, P, to);
        pawn_list_update(pos, side, from, 1);
        pawn_attacks(pos, side, from, -1);
        piece_list_update(pos, side, to, 0);
        pos.board_color[from] = EMPTY;
        pos.board_piece[from] = NONE;
        pos.pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
        pos.pawns_on_file[side][file_of(from)] -= 1;
        pos.pawn_key ^= zobrist_keys[side][PAWN][from][1];
        pos.type_count[side][PAWN] -= 1;
        pos.type_count[side][P] += 1;
        pos.material[side] += piece_value[P] - pawn_value_setting;
        pos.piece_material[side] += piece_value[P];
        toggle_keys(pos, side, PAWN, from);
        toggle_keys(pos, side, P, to);
        pos.square_move_count[from] += 1;
    }
}

// Plays the Move for `side`, writing one GameRecord at the new game_ply. A quiet piece move,
// the most frequent kind, is played here; every other kind in make_other_move, which writes
// its own record, so that this path saves no registers for it.
void make_move(Position& pos, int side, const Move* m) {
    const int from = m->from, to = m->to;
    const int t = pos.board_piece[from];
    const uint32_t flags = m->flags;
    if (!(flags & MOVE_QUIET) || t == PAWN) {
        make_other_move(pos, side, from, to, t, flags);
        ASSERT_POSITION_CONSISTENT(pos);
        return;
    }

    // A quiet piece move
    GameRecord& R = open_record(pos, from, to, flags);
    const int i = pos.list_index[from];
    pos.list_index[to] = uint8_t(i);
    pos.piece_list[side][i] = uint8_t(to);
    move_quietly(pos, side, t, from, to, R);
    ASSERT_POSITION_CONSISTENT(pos);
}

// Restores what the GameRecord at game_ply saved (the keys, the en-passant square and the
// irreversible-move mark) and steps back to the record before it.
static inline void close_record(Position& pos) {
    const GameRecord& R = pos.game_history[pos.game_ply];
    pos.last_irreversible_ply = R.saved_last_irreversible_ply;
    pos.key_index = R.saved_key_index;
    pos.key_check = R.saved_key_check;
    pos.pawn_key = R.saved_pawn_key;
    pos.ep_square = R.saved_ep_square;
    pos.game_ply -= 1;
}

// Takes back a move of unmake_move other than a quiet piece move, by the first flag set,
// then closes its record.
[[gnu::noinline]] static void unmake_other_move(Position& pos, int side, int from, int to, uint32_t flags) {
    const GameRecord& R = pos.game_history[pos.game_ply];
    const int o = side ^ 1;
    if (flags & (MOVE_QUIET | MOVE_CAPTURE)) {
        const bool capture = !(flags & MOVE_QUIET);
        const int t = pos.board_piece[to];
        move_man(pos, side, t, to, from);
        const int i = pos.list_index[to];
        pos.list_index[from] = uint8_t(i);
        if (t == PAWN) {
            if (capture) {
                pos.pawn_rank_sum[side][file_of(to)] -= int8_t(rank_of(to));
                pos.pawns_on_file[side][file_of(to)] -= 1;
                pos.pawns_on_file[side][file_of(from)] += 1;
                pos.pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
            } else {
                pos.pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from) - rank_of(to));
            }
            pos.pawn_list[side][i] = uint8_t(from);
            pawn_attacks(pos, side, from, +1);
            pawn_attacks(pos, side, to, -1);
        } else {
            pos.piece_list[side][i] = uint8_t(from);
        }
        pos.board_color[to] = R.captured_color;
        pos.board_piece[to] = R.captured_type;
        if (capture) {
            const int v = R.captured_type, vc = R.captured_color;
            toggle_bits(pos, vc, v, to);
            if (v == PAWN) {
                pos.pawns_on_file[vc][file_of(to)] += 1;
                pos.pawn_rank_sum[vc][file_of(to)] += int8_t(rank_of(to));
                pawn_list_update(pos, vc, to, 0);
                pawn_attacks(pos, vc, to, +1);
            } else {
                piece_list_update(pos, vc, to, 0);
                pos.piece_material[o] += piece_value[v];
            }
            pos.material[o] += piece_value[v];
            pos.type_count[o][v] += 1;
            pos.square_move_count[to] -= 1;
        }
        pos.square_move_count[from] -= 1;
    } else if (flags & MOVE_EN_PASSANT) {
        const int vc = R.captured_color;
        const int cs = rank_of(to) == 5 ? to - 8 : to + 8;
        move_board_entry(pos, to, from);
        pos.list_index[from] = pos.list_index[to];
        pos.pawn_list[side][pos.list_index[from]] = uint8_t(from);
        pos.pawns_on_file[vc][file_of(to)] += 1;
        pos.board_color[cs] = uint8_t(vc);
        pos.board_piece[cs] = R.captured_type;
        toggle_bits(pos, vc, PAWN, cs);
        pawn_list_update(pos, vc, cs, 0);
        pawn_attacks(pos, vc, cs, +1);
        pos.pawn_rank_sum[vc][file_of(to)] += int8_t(rank_of(cs));
        pos.material[o] += piece_value[R.captured_type];
        pos.type_count[o][R.captured_type] += 1;
        pos.pawn_rank_sum[side][file_of(to)] -= int8_t(rank_of(to));
        pos.pawns_on_file[side][file_of(to)] -= 1;
        pos.pawns_on_file[side][file_of(from)] += 1;
        pos.pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
        pawn_attacks(pos, side, to, -1);
        pawn_attacks(pos, side, from, +1);
    } else if (flags & MOVE_CASTLE) {
        castle_move(pos, side, from, to, 2);
    } else if (flags & MOVE_PROMOTION) {
        const int P = flags & PIECE_MASK;
        pos.board_color[from] = pos.board_color[to];
        pos.board_piece[from] = PAWN;
        toggle_bits(pos, side, PAWN, from);
        toggle_bits(pos, side, P, to);
        pawn_list_update(pos, side, from, 0);
        piece_list_update(pos, side, to, 1);
        pos.type_count[side][P] -= 1;
        pos.board_color[to] = R.captured_color;
        pos.board_piece[to] = R.captured_type;
        pos.pawns_on_file[side][file_of(from)] += 1;
        pos.pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
        pawn_attacks(pos, side, from, +1);
        pos.type_count[side][PAWN] += 1;
        pos.material[side] += pawn_value_setting - piece_value[P];
        pos.piece_material[side] -= piece_value[P];
        if (R.captured_color != EMPTY) {
            toggle_bits(pos, R.captured_color, R.captured_type, to);
            piece_list_update(pos, R.captured_color, to, 0);
            pos.material[o] += piece_value[R.captured_type];
            pos.piece_material[o] += piece_value[R.captured_type];
            pos.type_count[o][R.captured_type] += 1;
            pos.square_move_count[to] -= 1;
        }
        pos.square_move_count[from] -= 1;
    }
    close_record(pos);
}

// Takes back the most recent make_move of `side` with the same Move. A quiet piece move is
// taken back here; every other kind in unmake_other_move, which closes its own record.
void unmake_move(Position& pos, int side, const Move* m) {
    const int from = m->from, to = m->to;
    const uint32_t flags = m->flags;
    const int t = pos.board_piece[to];
    if (!(flags & MOVE_QUIET) || t == PAWN) {
        unmake_other_move(pos, side, from, to, flags);
        ASSERT_POSITION_CONSISTENT(pos);
        return;
    }
    move_man(pos, side, t, to, from);
    const int i = pos.list_index[to];
    pos.list_index[from] = uint8_t(i);
    pos.piece_list[side][i] = uint8_t(from);
    pos.square_move_count[from] -= 1;
    close_record(pos);
    ASSERT_POSITION_CONSISTENT(pos);
}
