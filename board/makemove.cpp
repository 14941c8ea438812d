// SPDX-License-Identifier: GPL-3.0-or-later
// makemove.cpp: plays a generated Move on the position tables and takes it back. Both
// update every derived table incrementally; the keys, ep_square and the irreversible-move
// mark come back from the move's GameRecord. Castling has its own routine, whose test mode
// serves the generator.
#include "board.h"

// Moves the man of colour c and type t on `from` to `to` and empties `from`; `to` must be
// empty in the bitboards.
static inline void move_man(int c, int t, int from, int to) {
    const uint64_t b = square_bit(from) | square_bit(to);
    color_bits[c] ^= b;
    type_bits[t] ^= b;
    board_color[to] = uint8_t(c);
    board_piece[to] = uint8_t(t);
    board_color[from] = EMPTY;
    board_piece[from] = NONE;
}

// The same for whatever stands on `from`.
static inline void move_board_entry(int from, int to) { move_man(board_color[from], board_piece[from], from, to); }

// Adds a piece of colour c and type t on sq to the bitboards, or takes it off.
static inline void toggle_bits(int c, int t, int sq) {
    color_bits[c] ^= square_bit(sq);
    type_bits[t] ^= square_bit(sq);
}

static inline void toggle_keys(int c, int t, int sq) {
    key_index ^= zobrist_keys[c][t][sq][0];
    key_check ^= zobrist_keys[c][t][sq][1];
}

// Adds `delta` to the attack counts of colour c at the two capture squares of a pawn on sq.
static inline void pawn_attacks(int c, int sq, int delta) {
    pawn_attack_count[c][pawn_capture_a[c][sq]] += uint8_t(delta);
    pawn_attack_count[c][pawn_capture_b[c][sq]] += uint8_t(delta);
}

// Removes `sq` from a list whose last used entry is `count` (closing the gap, each later man
// one entry down) or appends it at the end. Each man is carried down in a register with its
// index, one at a time: the list is short, and written as a copy the compiler would call the
// library for it.
static inline void list_update(uint8_t* list, int8_t& count, int sq, int mode) {
    if (mode == 1) {
        const int n = --count;
        int j = list_index[sq];
        for (uint8_t s = list[j + 1]; j <= n; s = list[++j + 1]) {
            list[j] = s;
            list_index[s] = uint8_t(j);
        }
    } else {
        const int n = ++count;
        list[n] = uint8_t(sq);
        list_index[sq] = uint8_t(n);
    }
}

// Moves the man on sq to the end of its pawn or piece list, each later man one entry down.
void move_to_list_end(int sq) {
    const int c = board_color[sq];
    const bool pawn = board_piece[sq] == PAWN;
    uint8_t* list = pawn ? pawn_list[c] : piece_list[c];
    int8_t& count = pawn ? pawn_count[c] : piece_count[c];
    list_update(list, count, sq, 1);
    list_update(list, count, sq, 0);
}

// Removes `sq` from the colour's piece list (closing the gap) or appends it at the end.
void piece_list_update(int side, int sq, int mode) { list_update(piece_list[side], piece_count[side], sq, mode); }

// The same on the pawn list.
void pawn_list_update(int side, int sq, int mode) { list_update(pawn_list[side], pawn_count[side], sq, mode); }

// Castling. Mode 0 tests the right and the path (returns 1 when castling is possible), mode 1
// makes it, mode 2 takes it back. The rook goes h-file to f-file or a-file to d-file.
int16_t castle_move(int side, int king_from, int king_to, int mode) {
    const bool king_side = king_to > king_from;
    const int rook_from = king_side ? king_from + 3 : king_from - 4;
    const int rook_to = king_side ? king_to - 1 : king_to + 1;

    if (mode == 0) {
        if (king_from != king_home[side]) return 0;
        if (board_piece[king_from] != KING || board_color[king_from] != side) return 0;
        if (board_piece[rook_from] != ROOK || board_color[rook_from] != side) return 0;
        if (square_move_count[king_from] != 0 || square_move_count[rook_from] != 0) return 0;
        if (board_color[king_to] != EMPTY || board_color[rook_to] != EMPTY || board_color[king_to - 1] != EMPTY)
            return 0;
        const int o = side ^ 1;
        if (square_attacked(king_from, o) || square_attacked(king_to, o) || square_attacked(rook_to, o)) return 0;
        return 1;
    }

    int kf = king_from, kt = king_to, rf = rook_from, rt = rook_to;
    if (mode == 1) {
        square_move_count[king_from] += 1;
        has_castled[side] = 1;
        square_move_count[rook_from] += 1;
    } else {
        has_castled[side] = 0;
        square_move_count[king_from] -= 1;
        square_move_count[rook_from] -= 1;
        kf = king_to, kt = king_from, rf = rook_to, rt = rook_from;
    }
    move_board_entry(kf, kt);
    list_index[kt] = 0;
    move_board_entry(rf, rt);
    list_index[rt] = list_index[rf];
    piece_list[side][0] = uint8_t(kt);
    piece_list[side][list_index[rt]] = uint8_t(rt);
    if (mode == 1) {
        toggle_keys(side, KING, king_from);
        toggle_keys(side, KING, king_to);
        toggle_keys(side, ROOK, rook_from);
        toggle_keys(side, ROOK, rook_to);
    }
    return 1;
}

// What a quiet move of a piece or a pawn does besides the lists: nothing captured in the
// record, the board entry moved, the keys and the move count of `from`.
static inline void move_quietly(int side, int t, int from, int to, GameRecord& R) {
    R.captured_type = NONE;
    R.captured_color = EMPTY;
    move_board_entry(from, to);
    toggle_keys(side, t, from);
    toggle_keys(side, t, to);
    square_move_count[from] += 1;
}

// Writes the GameRecord of a move from `from` to `to` at the new game_ply (the capture
// fields are left to the caller) and clears the en-passant square.
static inline GameRecord& open_record(int from, int to, uint32_t flags) {
    GameRecord& R = game_history[++game_ply];
    R.saved_ep_square = ep_square;
    R.saved_last_irreversible_ply = last_irreversible_ply;
    R.saved_key_index = key_index;
    R.saved_key_check = key_check;
    R.saved_pawn_key = pawn_key;
    R.move = pack_move(from, to);
    R.flags = flags;
    ep_square = NO_SQUARE;
    last_to_square = int8_t(to);
    return R;
}

// Plays a move of make_move other than a quiet piece move, record first, then by the first
// flag set. Kept out of make_move so the frequent quiet piece move runs lean.
[[gnu::noinline]] static void make_other_move(int side, int from, int to, int t, uint32_t flags) {
    GameRecord& R = open_record(from, to, flags);
    const int o = side ^ 1;
    if (flags & MOVE_QUIET) {  // a pawn's
        const int i = list_index[from];
        list_index[to] = uint8_t(i);
        last_irreversible_ply = game_ply;
        pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to) - rank_of(from));
        pawn_attacks(side, from, -1);
        pawn_attacks(side, to, +1);
        if (to - from == 16) ep_square = int8_t(from + 8);
        if (from - to == 16) ep_square = int8_t(from - 8);
        pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];
        pawn_list[side][i] = uint8_t(to);
        move_quietly(side, t, from, to, R);
    } else if (flags & MOVE_CAPTURE) {
        last_irreversible_ply = game_ply;
        const int v = board_piece[to], vc = board_color[to];
        R.captured_type = uint8_t(v);
        R.captured_color = uint8_t(vc);
        toggle_bits(vc, v, to);
        if (v == PAWN) {
            pawn_rank_sum[vc][file_of(to)] -= int8_t(rank_of(to));
            pawns_on_file[vc][file_of(to)] -= 1;
            pawn_attacks(vc, to, -1);
            pawn_key ^= zobrist_keys[o][PAWN][to][1];
            pawn_list_update(vc, to, 1);
        } else {
            piece_list_update(vc, to, 1);
            piece_material[o] -= piece_value[v];
        }
        const int i = list_index[from];
        list_index[to] = uint8_t(i);
        if (t == PAWN) {
            pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
            pawns_on_file[side][file_of(from)] -= 1;
            pawns_on_file[side][file_of(to)] += 1;
            pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to));
            pawn_attacks(side, from, -1);
            pawn_attacks(side, to, +1);
            pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];
            pawn_list[side][i] = uint8_t(to);
        } else {
            piece_list[side][i] = uint8_t(to);
        }
        material[o] -= piece_value[v];
        type_count[o][v] -= 1;
        move_man(side, t, from, to);
        square_move_count[to] += 1;
        toggle_keys(o, v, to);
        toggle_keys(side, t, from);
        toggle_keys(side, t, to);
        square_move_count[from] += 1;
    } else if (flags & MOVE_EN_PASSANT) {
        last_irreversible_ply = game_ply;
        R.captured_type = PAWN;
        R.captured_color = uint8_t(o);
        const int cs = rank_of(to) == 5 ? to - 8 : to + 8;
        pawn_list_update(o, cs, 1);
        toggle_bits(o, PAWN, cs);
        board_color[cs] = EMPTY;
        board_piece[cs] = NONE;
        pawn_rank_sum[o][file_of(to)] -= int8_t(rank_of(cs));
        pawns_on_file[o][file_of(to)] -= 1;
        pawn_attacks(o, cs, -1);
        toggle_keys(o, PAWN, cs);
        pawn_key ^= zobrist_keys[o][PAWN][cs][1];

        pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
        pawns_on_file[side][file_of(from)] -= 1;
        pawns_on_file[side][file_of(to)] += 1;
        pawn_attacks(side, from, -1);
        pawn_attacks(side, to, +1);
        pawn_rank_sum[side][file_of(to)] += int8_t(rank_of(to));
        pawn_key ^= zobrist_keys[side][PAWN][from][1] ^ zobrist_keys[side][PAWN][to][1];

        move_board_entry(from, to);
        list_index[to] = list_index[from];
        pawn_list[side][list_index[to]] = uint8_t(to);
        material[o] -= piece_value[PAWN];
        type_count[o][PAWN] -= 1;
        toggle_keys(side, PAWN, from);
        toggle_keys(side, PAWN, to);
    } else if (flags & MOVE_CASTLE) {
        R.captured_type = NONE;
        R.captured_color = uint8_t(side);
        castle_move(side, from, to, 1);
    } else if (flags & MOVE_PROMOTION) {
        const int P = flags & PIECE_MASK;
        last_irreversible_ply = game_ply;
        const int v = board_piece[to], vc = board_color[to];
        R.captured_type = uint8_t(v);
        R.captured_color = uint8_t(vc);
        if (vc != EMPTY) {
            toggle_bits(vc, v, to);
            piece_list_update(vc, to, 1);
            material[o] -= piece_value[v];
            piece_material[o] -= piece_value[v];
            type_count[o][v] -= 1;
            toggle_keys(o, v, to);
            square_move_count[to] += 1;
        }
        board_color[to] = board_color[from];
        board_piece[to] = uint8_t(P);
        toggle_bits(side, PAWN, from);
        toggle_bits(side, P, to);
        pawn_list_update(side, from, 1);
        pawn_attacks(side, from, -1);
        piece_list_update(side, to, 0);
        board_color[from] = EMPTY;
        board_piece[from] = NONE;
        pawn_rank_sum[side][file_of(from)] -= int8_t(rank_of(from));
        pawns_on_file[side][file_of(from)] -= 1;
        pawn_key ^= zobrist_keys[side][PAWN][from][1];
        type_count[side][PAWN] -= 1;
        type_count[side][P] += 1;
        material[side] += piece_value[P] - pawn_value_setting;
        piece_material[side] += piece_value[P];
        toggle_keys(side, PAWN, from);
        toggle_keys(side, P, to);
        square_move_count[from] += 1;
    }
}

// Plays the Move for `side`, writing one GameRecord at the new game_ply. A quiet piece move,
// the most frequent kind, is played here; every other kind in make_other_move, which writes
// its own record, so that this path saves no registers for it.
void make_move(int side, const Move* m) {
    const int from = m->from, to = m->to;
    const int t = board_piece[from];
    const uint32_t flags = m->flags;
    if (!(flags & MOVE_QUIET) || t == PAWN) {
        make_other_move(side, from, to, t, flags);
        return;
    }

    // A quiet piece move
    GameRecord& R = open_record(from, to, flags);
    const int i = list_index[from];
    list_index[to] = uint8_t(i);
    piece_list[side][i] = uint8_t(to);
    move_quietly(side, t, from, to, R);
}

// Restores what the GameRecord at game_ply saved (the keys, the en-passant square and the
// irreversible-move mark) and steps back to the record before it.
static inline void close_record() {
    const GameRecord& R = game_history[game_ply];
    last_irreversible_ply = R.saved_last_irreversible_ply;
    key_index = R.saved_key_index;
    key_check = R.saved_key_check;
    pawn_key = R.saved_pawn_key;
    ep_square = R.saved_ep_square;
    game_ply -= 1;
}

// Takes back a move of unmake_move other than a quiet piece move, by the first flag set,
// then closes its record.
[[gnu::noinline]] static void unmake_other_move(int side, int from, int to, uint32_t flags) {
    const GameRecord& R = game_history[game_ply];
    const int o = side ^ 1;
    if (flags & (MOVE_QUIET | MOVE_CAPTURE)) {
        const bool capture = !(flags & MOVE_QUIET);
        const int t = board_piece[to];
        move_man(side, t, to, from);
        const int i = list_index[to];
        list_index[from] = uint8_t(i);
        if (t == PAWN) {
            if (capture) {
                pawn_rank_sum[side][file_of(to)] -= int8_t(rank_of(to));
                pawns_on_file[side][file_of(to)] -= 1;
                pawns_on_file[side][file_of(from)] += 1;
                pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
            } else {
                pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from) - rank_of(to));
            }
            pawn_list[side][i] = uint8_t(from);
            pawn_attacks(side, from, +1);
            pawn_attacks(side, to, -1);
        } else {
            piece_list[side][i] = uint8_t(from);
        }
        board_color[to] = R.captured_color;
        board_piece[to] = R.captured_type;
        if (capture) {
            const int v = R.captured_type, vc = R.captured_color;
            toggle_bits(vc, v, to);
            if (v == PAWN) {
                pawns_on_file[vc][file_of(to)] += 1;
                pawn_rank_sum[vc][file_of(to)] += int8_t(rank_of(to));
                pawn_list_update(vc, to, 0);
                pawn_attacks(vc, to, +1);
            } else {
                piece_list_update(vc, to, 0);
                piece_material[o] += piece_value[v];
            }
            material[o] += piece_value[v];
            type_count[o][v] += 1;
            square_move_count[to] -= 1;
        }
        square_move_count[from] -= 1;
    } else if (flags & MOVE_EN_PASSANT) {
        const int vc = R.captured_color;
        const int cs = rank_of(to) == 5 ? to - 8 : to + 8;
        move_board_entry(to, from);
        list_index[from] = list_index[to];
        pawn_list[side][list_index[from]] = uint8_t(from);
        pawns_on_file[vc][file_of(to)] += 1;
        board_color[cs] = uint8_t(vc);
        board_piece[cs] = R.captured_type;
        toggle_bits(vc, PAWN, cs);
        pawn_list_update(vc, cs, 0);
        pawn_attacks(vc, cs, +1);
        pawn_rank_sum[vc][file_of(to)] += int8_t(rank_of(cs));
        material[o] += piece_value[R.captured_type];
        type_count[o][R.captured_type] += 1;
        pawn_rank_sum[side][file_of(to)] -= int8_t(rank_of(to));
        pawns_on_file[side][file_of(to)] -= 1;
        pawns_on_file[side][file_of(from)] += 1;
        pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
        pawn_attacks(side, to, -1);
        pawn_attacks(side, from, +1);
    } else if (flags & MOVE_CASTLE) {
        castle_move(side, from, to, 2);
    } else if (flags & MOVE_PROMOTION) {
        const int P = flags & PIECE_MASK;
        board_color[from] = board_color[to];
        board_piece[from] = PAWN;
        toggle_bits(side, PAWN, from);
        toggle_bits(side, P, to);
        pawn_list_update(side, from, 0);
        piece_list_update(side, to, 1);
        type_count[side][P] -= 1;
        board_color[to] = R.captured_color;
        board_piece[to] = R.captured_type;
        pawns_on_file[side][file_of(from)] += 1;
        pawn_rank_sum[side][file_of(from)] += int8_t(rank_of(from));
        pawn_attacks(side, from, +1);
        type_count[side][PAWN] += 1;
        material[side] += pawn_value_setting - piece_value[P];
        piece_material[side] -= piece_value[P];
        if (R.captured_color != EMPTY) {
            toggle_bits(R.captured_color, R.captured_type, to);
            piece_list_update(R.captured_color, to, 0);
            material[o] += piece_value[R.captured_type];
            piece_material[o] += piece_value[R.captured_type];
            type_count[o][R.captured_type] += 1;
            square_move_count[to] -= 1;
        }
        square_move_count[from] -= 1;
    }
    close_record();
}

// Takes back the most recent make_move of `side` with the same Move. A quiet piece move is
// taken back here; every other kind in unmake_other_move, which closes its own record.
void unmake_move(int side, const Move* m) {
    const int from = m->from, to = m->to;
    const uint32_t flags = m->flags;
    const int t = board_piece[to];
    if (!(flags & MOVE_QUIET) || t == PAWN) {
        unmake_other_move(side, from, to, flags);
        return;
    }
    move_man(side, t, to, from);
    const int i = list_index[to];
    list_index[from] = uint8_t(i);
    piece_list[side][i] = uint8_t(from);
    square_move_count[from] -= 1;
    close_record();
}
