// movegen.cpp: the move generators. Every move gets its ordering score when it is appended
// (add_move), so the search only picks the best remaining one. Lists go to the current
// ply's slice of move_stack; the quiescence generators write their own fixed scores.
#include <initializer_list>

#include "board.h"

// Writes one Move at `out` and returns the next free entry.
static inline Move* put_move(Move* out, int from, int to, int score, uint32_t flags) {
    *out = Move{uint8_t(from), uint8_t(to), int16_t(score), flags};
    return out + 1;
}

// The first free entry of the current ply's list, and the end of the list once it is written.
static inline Move* list_start() { return move_stack + ply_first_move[ply]; }
static inline Move* list_end() { return move_stack + ply_first_move[ply + 1]; }
static inline void close_list(const Move* end) { ply_first_move[ply + 1] = uint16_t(end - move_stack); }

// What add_move scores with, read once for a whole list: the hash move, the ply's killers,
// the history of the side to move and the square of the last move.
struct Scoring {
    uint16_t hash, killer_a, killer_b;
    const int16_t* history;
    int last_to;
};

static inline Scoring scoring_for(int opponent) {
    return {hash_move, killer1[ply], killer2[ply], history[opponent ^ 1], last_to_square};
}

// Scores a move and appends it: the hash move first, then killers and history for quiet
// moves, victim value minus mover code for captures (more on a recapture to `last_to`), pawn
// promotions and advances raised on top. A promotion appends all four pieces, queen first.
static inline Move* scored_move(Move* out, const Scoring& sc, int from, int to, uint32_t flags, int last_to) {
    const uint16_t packed = pack_move(from, to);
    int s;
    if (packed == sc.hash)
        s = 5000;
    else if (board_color[to] == EMPTY)
        s = packed == sc.killer_a ? 100 : packed == sc.killer_b ? 50 : sc.history[packed];
    else
        s = capture_value[board_piece[to]] - board_piece[from] + (to == last_to ? 50 : 0);

    if (board_piece[from] == PAWN) {
        const int r = rank_of(to);
        if (r == 0 || r == 7) {
            const int t = s < 1 ? 1000 : s + 1000;
            out = put_move(out, from, to, t, MOVE_PROMOTION | QUEEN);
            out = put_move(out, from, to, t - 750, MOVE_PROMOTION | KNIGHT);
            out = put_move(out, from, to, t - 750, MOVE_PROMOTION | BISHOP);
            return put_move(out, from, to, t - 550, MOVE_PROMOTION | ROOK);
        }
        if (r == 1 || r == 6) {
            flags |= MOVE_PAWN_ADVANCE;
            s = s < 1 ? 750 : s + 750;
        } else if (r == (board_color[from] == WHITE ? 5 : 2)) {
            flags |= MOVE_PAWN_ADVANCE;
        }
    }
    return put_move(out, from, to, s, flags);
}

void add_move(int from, int to, uint32_t flags, int opponent) {
    close_list(scored_move(list_end(), scoring_for(opponent), from, to, flags, last_to_square));
}

// Appends the pseudo-legal moves of the piece on `from` by walking its rays. `Legal` tests
// each candidate first and drops those that leave the own king attacked; the test leaves
// last_to_square at the candidate's square, so that is the recapture square it scores with.
// `evasions` (see evasion_squares) lets the test settle most candidates in check at once.
template <bool Legal>
static inline Move* walk_piece_moves(Move* out, const Scoring& sc, int from, int side, int opponent,
                                     uint64_t evasions = ALL_SQUARES) {
    auto add = [&](int to, uint32_t flags) {
        if (!Legal)
            out = scored_move(out, sc, from, to, flags, sc.last_to);
        else if (!move_is_illegal(from, to, flags, evasions))
            out = scored_move(out, sc, from, to, flags, to);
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
        return out;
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
    return out;
}

void generate_piece_moves(int from, int side, int opponent) {
    close_list(walk_piece_moves<false>(list_end(), scoring_for(opponent), from, side, opponent));
}

void generate_legal_piece_moves(int from, int side, int opponent) {
    close_list(walk_piece_moves<true>(list_end(), scoring_for(opponent), from, side, opponent,
                                      evasion_squares(side)));
}

// Appends every pseudo-legal move of `side`: pieces (king last), pawns, castling, en passant.
void generate_moves(int side) {
    const int opponent = side ^ 1;
    const Scoring sc = scoring_for(opponent);
    Move* out = list_start();
    for (int i = piece_count[side]; i >= 0; i--)
        out = walk_piece_moves<false>(out, sc, piece_list[side][i], side, opponent);
    for (int i = pawn_count[side]; i >= 1; i--)
        out = walk_piece_moves<false>(out, sc, pawn_list[side][i], side, opponent);
    if (has_castled[side] == 0) {
        const int k = piece_list[side][0];
        if (castle_move(side, k, k + 2, 0)) out = scored_move(out, sc, k, k + 2, MOVE_CASTLE, sc.last_to);
        if (castle_move(side, k, k - 2, 0)) out = scored_move(out, sc, k, k - 2, MOVE_CASTLE, sc.last_to);
    }
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN)
                out = scored_move(out, sc, q, ep_square, MOVE_EN_PASSANT, sc.last_to);
    }
    close_list(out);
}

// The legal moves of `side` without castling; used when `side` is in check.
void generate_legal_moves(int side) {
    const int opponent = side ^ 1;
    const Scoring sc = scoring_for(opponent);
    const uint64_t evasions = evasion_squares(side);
    Move* out = list_start();
    for (int i = piece_count[side]; i >= 0; i--)
        out = walk_piece_moves<true>(out, sc, piece_list[side][i], side, opponent, evasions);
    for (int i = pawn_count[side]; i >= 1; i--)
        out = walk_piece_moves<true>(out, sc, pawn_list[side][i], side, opponent, evasions);
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN && !move_is_illegal(q, ep_square, MOVE_EN_PASSANT))
                out = scored_move(out, sc, q, ep_square, MOVE_EN_PASSANT, ep_square);
    }
    close_list(out);
}

// The squares a move of a piece other than the king must reach to get `side` out of check:
// the checker's square and those between it and the king; none in double check, and every
// square when `side` is not in check. A move elsewhere leaves the checker attacking the king.
uint64_t evasion_squares(int side) {
    const int k = piece_list[side][0];
    const uint64_t enemy = color_bits[side ^ 1];
    // An enemy pawn checks from a square a pawn of ours on the king's square would attack
    const uint64_t checkers = enemy & ((pawn_attacks_of(side, square_bit(k)) & type_bits[PAWN]) |
                                       (knight_bits[k] & type_bits[KNIGHT]) | line_attackers(k, enemy, occupied_bits()));
    if (checkers == 0) return ALL_SQUARES;
    if (checkers & (checkers - 1)) return 0;
    return checkers | between_bits[k][__builtin_ctzll(checkers)];
}

// Returns non-zero when the move leaves its own king attacked. Counts one node. The position
// afterwards is the one a made and taken-back move leaves: last_to_square is `to`, and a
// captured piece stands last in its list (the move order of later lists depends on both).
// With `evasions` from evasion_squares, a move of another piece than the king to a square
// outside them (en passant aside, which may take the checker elsewhere) is illegal at once.
int16_t move_is_illegal(int from, int to, uint32_t flags, uint64_t evasions) {
    nodes++;
    if (!(flags & (MOVE_CASTLE | MOVE_PROMOTION))) {
        const bool stays_in_check =
            !(evasions & square_bit(to)) && !(flags & MOVE_EN_PASSANT) && board_piece[from] != KING;
        const int16_t r = stays_in_check || move_exposes_king(from, to, flags);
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
static inline int capture_score(const Scoring& sc, int s, int n) {
    if (pack_move(s, n) == sc.hash) return 5000;
    return capture_value[board_piece[n]] - board_piece[s] + (n == sc.last_to ? 50 : 0);
}

// Appends the captures of the piece on s whose kind walks single steps (knight, king): the
// steps in ray order, after a bitboard test that there is one at all.
static inline Move* step_captures(Move* out, const Scoring& sc, int s, int kind, uint64_t targets, int o) {
    if (targets == 0) return out;
    const uint8_t(*next)[64] = ray_next[kind];
    for (int n = next[s][s]; n != s; n = next[s][n])
        if (board_color[n] == o) out = put_move(out, s, n, capture_score(sc, s, n), MOVE_CAPTURE);
    return out;
}

// Appends the captures of a slider on s along the rays first_ray..last_ray (ray_bits order,
// which is the order of the walk): the first piece on each ray, when it is the enemy's.
static inline Move* slider_captures(Move* out, const Scoring& sc, int s, int first_ray, int last_ray,
                                    uint64_t occupied, uint64_t enemy) {
    for (int d = first_ray; d <= last_ray; d++) {
        const uint64_t blockers = ray_bits[d][s] & occupied;
        if (blockers == 0) continue;
        const int n = (d & 2) ? 63 - __builtin_clzll(blockers) : __builtin_ctzll(blockers);
        if (enemy & square_bit(n)) out = put_move(out, s, n, capture_score(sc, s, n), MOVE_CAPTURE);
    }
    return out;
}

// Captures, queen promotions and en-passant captures, plus (WithChecks) quiet piece moves to
// squares no enemy pawn guards from which the piece may give check. Captures only find the
// first piece on each ray from the bitboards; with checks the rays are walked square by square.
template <bool WithChecks>
static void generate_quiescence_moves(int side) {
    const int o = side ^ 1;
    const int K = piece_list[o][0];
    const Scoring sc = scoring_for(o);
    const uint64_t enemy = color_bits[o], occupied = occupied_bits();
    Move* out = list_start();

    // 1. Pieces, king last
    for (int i = piece_count[side]; i >= 0; i--) {
        const int s = piece_list[side][i], k = board_piece[s];
        if (!WithChecks) {
            switch (k) {
                case KNIGHT: out = step_captures(out, sc, s, KNIGHT, knight_bits[s] & enemy, o); break;
                case KING: out = step_captures(out, sc, s, KING, king_bits[s] & enemy, o); break;
                case BISHOP:
                    if (diagonal_bits[s] & enemy) out = slider_captures(out, sc, s, 4, 7, occupied, enemy);
                    break;
                case ROOK:
                    if (straight_bits[s] & enemy) out = slider_captures(out, sc, s, 0, 3, occupied, enemy);
                    break;
                default:
                    if ((diagonal_bits[s] | straight_bits[s]) & enemy)
                        out = slider_captures(out, sc, s, 0, 7, occupied, enemy);
                    break;
            }
            continue;
        }
        const uint8_t(*next)[64] = ray_next[k];
        const uint8_t(*skip)[64] = ray_skip[k];
        int n = next[s][s];
        do {
            if (board_color[n] == EMPTY) {
                if (k != KING && pawn_attack_count[o][n] == 0 && may_give_check_from(k, n, K))
                    out = put_move(out, s, n, pack_move(s, n) == sc.hash ? 5000 : k, MOVE_QUIET);
                n = next[s][n];
            } else {
                if (board_color[n] == o) out = put_move(out, s, n, capture_score(sc, s, n), MOVE_CAPTURE);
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
            out = put_move(out, s, p, 860, MOVE_PROMOTION | QUEEN);
        const int c1 = ray_skip[k][s][s];
        const int c2 = ray_skip[k][s][c1];
        for (int c : {c1, c2}) {
            if (board_color[c] != o) continue;
            if (rank_of(c) == 0 || rank_of(c) == 7)
                out = put_move(out, s, c, capture_score(sc, s, c) + 860, MOVE_PROMOTION | QUEEN);
            else
                out = put_move(out, s, c, capture_score(sc, s, c), MOVE_CAPTURE);
        }
    }

    // 3. En passant
    if (ep_square > 0) {
        for (int q : {int(ep_capturer_a[ep_square]), int(ep_capturer_b[ep_square])})
            if (board_color[q] == side && board_piece[q] == PAWN)
                out = put_move(out, q, ep_square, 100, MOVE_EN_PASSANT);
    }
    close_list(out);
}

void generate_captures(int side) { generate_quiescence_moves<false>(side); }

void generate_captures_and_checks(int side) { generate_quiescence_moves<true>(side); }
