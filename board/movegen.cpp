// movegen.cpp: the move generators. Every move gets its ordering score when it is appended
// (add_move), so the search only picks the best remaining one. Lists go to the current
// ply's slice of move_stack; the quiescence generators write their own fixed scores.
#include <initializer_list>

#include "board.h"

// Appends one Move to the current ply's list.
static inline void push_move(int from, int to, int score, uint32_t flags) {
    Move& m = move_stack[ply_first_move[ply + 1]++];
    m.from = uint8_t(from);
    m.to = uint8_t(to);
    m.score = int16_t(score);
    m.flags = flags;
}

// Starts the current ply's list empty.
static inline void start_list() { ply_first_move[ply + 1] = ply_first_move[ply]; }

// Scores a move and appends it: the hash move first, then killers and history for quiet
// moves, victim value minus mover code for captures (more on a recapture), pawn promotions
// and advances raised on top. A promotion appends all four pieces, queen first.
void add_move(int from, int to, uint32_t flags, int opponent) {
    const uint16_t packed = pack_move(from, to);
    int s;
    if (packed == hash_move)
        s = 5000;
    else if (board_color[to] == EMPTY)
        s = packed == killer1[ply] ? 100 : packed == killer2[ply] ? 50 : history[opponent ^ 1][packed];
    else
        s = capture_value[board_piece[to]] - board_piece[from] + (to == last_to_square ? 50 : 0);

    if (board_piece[from] == PAWN) {
        const int r = rank_of(to);
        if (r == 0 || r == 7) {
            const int t = s < 1 ? 1000 : s + 1000;
            push_move(from, to, t, MOVE_PROMOTION | QUEEN);
            push_move(from, to, t - 750, MOVE_PROMOTION | KNIGHT);
            push_move(from, to, t - 750, MOVE_PROMOTION | BISHOP);
            push_move(from, to, t - 550, MOVE_PROMOTION | ROOK);
            return;
        }
        if (r == 1 || r == 6) {
            flags |= MOVE_PAWN_ADVANCE;
            s = s < 1 ? 750 : s + 750;
        } else if (r == (board_color[from] == WHITE ? 5 : 2)) {
            flags |= MOVE_PAWN_ADVANCE;
        }
    }
    push_move(from, to, s, flags);
}

// Appends the pseudo-legal moves of the piece on `from` by walking its rays. `Legal` makes
// and takes back each candidate first and drops those that leave the own king attacked.
template <bool Legal>
static inline void walk_piece_moves(int from, int side, int opponent) {
    auto add = [&](int to, uint32_t flags) {
        if (!Legal || !move_is_illegal(from, to, flags)) add_move(from, to, flags, opponent);
    };
    if (board_piece[from] == PAWN) {
        const int k = pawn_kind[side];
        const int p1 = ray_next[k][from][from];
        if (board_color[p1] == EMPTY) {
            add(p1, MOVE_QUIET);
            const int p2 = ray_next[k][from][p1];
            if (board_color[p2] == EMPTY) add(p2, MOVE_QUIET);
        }
        const int c1 = ray_skip[k][from][from];
        if (board_color[c1] == opponent) add(c1, MOVE_CAPTURE);
        const int c2 = ray_skip[k][from][c1];
        if (board_color[c2] == opponent) add(c2, MOVE_CAPTURE);
        return;
    }
    const uint8_t(*next)[64] = ray_next[board_piece[from]];
    const uint8_t(*skip)[64] = ray_skip[board_piece[from]];
    int n = next[from][from];
    do {
        if (board_color[n] == EMPTY) {
            add(n, MOVE_QUIET);
            n = next[from][n];
        } else {
            if (board_color[n] == opponent) add(n, MOVE_CAPTURE);
            n = skip[from][n];
        }
    } while (n != from);
}

void generate_piece_moves(int from, int side, int opponent) { walk_piece_moves<false>(from, side, opponent); }

void generate_legal_piece_moves(int from, int side, int opponent) { walk_piece_moves<true>(from, side, opponent); }

// Appends every pseudo-legal move of `side`: pieces (king last), pawns, castling, en passant.
void generate_moves(int side) {
    const int opponent = side ^ 1;
    start_list();
    for (int i = piece_count[side]; i >= 0; i--) walk_piece_moves<false>(piece_list[side][i], side, opponent);
    for (int i = pawn_count[side]; i >= 1; i--) walk_piece_moves<false>(pawn_list[side][i], side, opponent);
    if (has_castled[side] == 0) {
        const int k = piece_list[side][0];
        if (castle_move(side, k, k + 2, 0)) add_move(k, k + 2, MOVE_CASTLE, opponent);
        if (castle_move(side, k, k - 2, 0)) add_move(k, k - 2, MOVE_CASTLE, opponent);
    }
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN) add_move(q, ep_square, MOVE_EN_PASSANT, opponent);
    }
}

// The legal moves of `side` without castling; used when `side` is in check.
void generate_legal_moves(int side) {
    const int opponent = side ^ 1;
    start_list();
    for (int i = piece_count[side]; i >= 0; i--) walk_piece_moves<true>(piece_list[side][i], side, opponent);
    for (int i = pawn_count[side]; i >= 1; i--) walk_piece_moves<true>(pawn_list[side][i], side, opponent);
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN && !move_is_illegal(q, ep_square, MOVE_EN_PASSANT))
                add_move(q, ep_square, MOVE_EN_PASSANT, opponent);
    }
}

// Returns non-zero when the move leaves its own king attacked. Counts one node. The position
// afterwards is the one a made and taken-back move leaves: last_to_square is `to`, and a
// captured piece stands last in its list (the move order of later lists depends on both).
int16_t move_is_illegal(int from, int to, uint32_t flags) {
    nodes++;
    if (!(flags & (MOVE_CASTLE | MOVE_PROMOTION))) {
        const int16_t r = move_exposes_king(from, to, flags);
        last_to_square = int8_t(to);
        const int victim = (flags & MOVE_EN_PASSANT) ? (rank_of(to) == 5 ? to - 8 : to + 8) : to;
        const int vc = board_color[victim];
        if (vc != EMPTY) {
            if (board_piece[victim] == PAWN) {
                pawn_list_update(vc, victim, 1);
                pawn_list_update(vc, victim, 0);
            } else {
                piece_list_update(vc, victim, 1);
                piece_list_update(vc, victim, 0);
            }
        }
        return r;
    }
    const int c = board_color[from];
    const Move m = {uint8_t(from), uint8_t(to), 0, flags};
    make_move(c, &m);
    const int16_t r = square_attacked(piece_list[c][0], c ^ 1);
    unmake_move(c, &m);
    return r;
}

// Capture score of the quiescence generators: hash move first, else victim minus mover,
// plus the recapture bonus.
static inline int capture_score(int s, int n) {
    if (pack_move(s, n) == hash_move) return 5000;
    return capture_value[board_piece[n]] - board_piece[s] + (n == last_to_square ? 50 : 0);
}

// Captures, queen promotions and en-passant captures, plus (WithChecks) quiet piece moves to
// squares no enemy pawn guards from which the piece may give check.
template <bool WithChecks>
static void generate_quiescence_moves(int side) {
    const int o = side ^ 1;
    const int K = piece_list[o][0];
    start_list();

    // 1. Pieces, king last
    for (int i = piece_count[side]; i >= 0; i--) {
        const int s = piece_list[side][i], k = board_piece[s];
        const uint8_t(*next)[64] = ray_next[k];
        const uint8_t(*skip)[64] = ray_skip[k];
        int n = next[s][s];
        do {
            if (board_color[n] == EMPTY) {
                if (WithChecks && k != KING && pawn_attack_count[o][n] == 0 && may_give_check_from(k, n, K))
                    push_move(s, n, pack_move(s, n) == hash_move ? 5000 : k, MOVE_QUIET);
                n = next[s][n];
            } else {
                if (board_color[n] == o) push_move(s, n, capture_score(s, n), MOVE_CAPTURE);
                n = skip[s][n];
            }
        } while (n != s);
    }

    // 2. Pawns: queen promotions by push, captures (queen promotions on the last rank)
    const int k = pawn_kind[side];
    for (int i = pawn_count[side]; i >= 1; i--) {
        const int s = pawn_list[side][i];
        const int p = ray_next[k][s][s];
        if (board_color[p] == EMPTY && (rank_of(p) == 0 || rank_of(p) == 7))
            push_move(s, p, 860, MOVE_PROMOTION | QUEEN);
        const int c1 = ray_skip[k][s][s];
        const int c2 = ray_skip[k][s][c1];
        for (int c : {c1, c2}) {
            if (board_color[c] != o) continue;
            if (rank_of(c) == 0 || rank_of(c) == 7)
                push_move(s, c, capture_score(s, c) + 860, MOVE_PROMOTION | QUEEN);
            else
                push_move(s, c, capture_score(s, c), MOVE_CAPTURE);
        }
    }

    // 3. En passant
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN) push_move(q, ep_square, 100, MOVE_EN_PASSANT);
    }
}

void generate_captures(int side) { generate_quiescence_moves<false>(side); }

void generate_captures_and_checks(int side) { generate_quiescence_moves<true>(side); }
