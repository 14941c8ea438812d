// SPDX-License-Identifier: GPL-3.0-or-later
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
static inline Move* list_start(Position& pos) { return pos.move_stack + pos.ply_first_move[pos.ply]; }
static inline Move* list_end(Position& pos) { return pos.move_stack + pos.ply_first_move[pos.ply + 1]; }
static inline void close_list(Position& pos, const Move* end) {
    pos.ply_first_move[pos.ply + 1] = uint16_t(end - pos.move_stack);
}

// What the generators score with, read once for a whole list: the hash move, the ply's
// killers, the history of the side to move and the square of the last move.
struct Scoring {
    uint16_t hash, killer_a, killer_b;
    int16_t* history;
    int last_to;
};

static inline Scoring scoring_for(Position& pos, int opponent) {
    return {ordering.hash_move, ordering.killer1[pos.ply], ordering.killer2[pos.ply], ordering.history[opponent ^ 1], pos.last_to_square};
}

// While the main generators write a list, the history entries of the second killer, the
// first killer and the hash move hold their scores (50, 100, 5000; the later one wins when
// two are the same move), so a quiet move is scored with the one lookup history[from*64+to].
// The entries get their values back when the list is done. All three are packed moves.
class QuietScores {
public:
    explicit QuietScores(const Scoring& sc)
        : h_(sc.history), hash_(sc.hash), a_(sc.killer_a), b_(sc.killer_b), saved_hash_(h_[hash_]),
          saved_a_(h_[a_]), saved_b_(h_[b_]) {
        h_[b_] = 50;
        h_[a_] = 100;
        h_[hash_] = 5000;
    }
    ~QuietScores() {
        h_[hash_] = saved_hash_;
        h_[a_] = saved_a_;
        h_[b_] = saved_b_;
    }
    QuietScores(const QuietScores&) = delete;
    QuietScores& operator=(const QuietScores&) = delete;

private:
    int16_t* h_;
    uint16_t hash_, a_, b_;
    int16_t saved_hash_, saved_a_, saved_b_;
};

// The ordering score of a move before the pawn rules, under QuietScores: the hash move first,
// then killers and history for a quiet move (one lookup), victim value minus the mover's code
// for a capture, more on a recapture to `last_to`.
static inline int move_score(Position& pos, const Scoring& sc, int from, int to, int mover, bool quiet, int last_to) {
    if (quiet) return sc.history[from * 64 + to];  // the packed move, as a plain index
    if (pack_move(from, to) == sc.hash) return 5000;
    return capture_value[pos.board_piece[to]] - mover + (to == last_to ? 50 : 0);
}

// Scores a pawn move of `side` and appends it: on the last rank all four promotions, queen
// first; to the seventh rank (counted from the side's first) the advance flag and 750 more,
// at least 750; to the sixth the flag alone.
static inline Move* scored_pawn_move(Position& pos, Move* out, const Scoring& sc, int side, int from, int to,
                                     uint32_t flags, int last_to) {
    int s = move_score(pos, sc, from, to, PAWN, !(flags & MOVE_CAPTURE), last_to);
    const int r = side == WHITE ? rank_of(to) : 7 - rank_of(to);
    if (r == 7) {
        const int t = s < 1 ? 1000 : s + 1000;
        out = put_move(out, from, to, t, MOVE_PROMOTION | QUEEN);
        out = put_move(out, from, to, t - 750, MOVE_PROMOTION | KNIGHT);
        out = put_move(out, from, to, t - 750, MOVE_PROMOTION | BISHOP);
        return put_move(out, from, to, t - 550, MOVE_PROMOTION | ROOK);
    }
    if (r == 6) {
        flags |= MOVE_PAWN_ADVANCE;
        s = s < 1 ? 750 : s + 750;
    } else if (r == 5) {
        flags |= MOVE_PAWN_ADVANCE;
    }
    return put_move(out, from, to, s, flags);
}

// Scores a move of a piece other than a pawn and appends it.
static inline Move* scored_piece_move(Position& pos, Move* out, const Scoring& sc, int from, int to, int type,
                                      uint32_t flags, int last_to) {
    return put_move(out, from, to, move_score(pos, sc, from, to, type, !(flags & MOVE_CAPTURE), last_to), flags);
}

// Scores any move and appends it (castling and en passant score as quiet moves).
static inline Move* scored_move(Position& pos, Move* out, const Scoring& sc, int from, int to, uint32_t flags,
                                int last_to) {
    if (pos.board_piece[from] == PAWN)
        return scored_pawn_move(pos, out, sc, pos.board_color[from], from, to, flags, last_to);
    return scored_piece_move(pos, out, sc, from, to, pos.board_piece[from], flags, last_to);
}

void add_move(Position& pos, int from, int to, uint32_t flags, int opponent) {
    const Scoring sc = scoring_for(pos, opponent);
    const QuietScores quiet_scores(sc);
    close_list(pos, scored_move(pos, list_end(pos), sc, from, to, flags, pos.last_to_square));
}

// The knight's or the king's targets from each square in walking order (board.h's steps), packed one to a byte
// from the low end: square | 0x40, so a zero byte ends the list. 1 KB.
struct StepLists {
    uint64_t knight[64], king[64];
};

static constexpr uint64_t packed_targets(int sq, const Step* offsets) {
    uint64_t list = 0;
    int shift = 0;
    for (int i = 0; i < 8; i++) {
        const int f = (sq & 7) + offsets[i].df, r = (sq >> 3) + offsets[i].dr;
        if (f < 0 || f > 7 || r < 0 || r > 7) continue;
        list |= uint64_t(0x40 | (r * 8 + f)) << shift;
        shift += 8;
    }
    return list;
}

static constexpr StepLists build_step_lists() {
    StepLists lists{};
    for (int sq = 0; sq < 64; sq++) {
        lists.knight[sq] = packed_targets(sq, knight_steps);
        lists.king[sq] = packed_targets(sq, queen_steps);
    }
    return lists;
}

static constexpr StepLists step_lists = build_step_lists();

// Calls visit(to) for each square of a packed target list, in its order, that is in `targets`.
template <class Visit>
static inline void visit_steps(uint64_t list, uint64_t targets, Visit&& visit) {
    for (; list; list >>= 8) {
        const int n = int(list & 63);
        if (targets & square_bit(n)) visit(n);
    }
}

// Which empty squares a walk reports: all of them, those in a mask, or none.
enum QuietMode { ALL_QUIET, SOME_QUIET, NO_QUIET };

constexpr int ray_step[8] = {1, 8, -1, -8, 7, 9, -7, -9};  // ray_bits directions

// Calls quiet(n) for the squares of `q`, which lie on one ray, lowest first when `Rising`.
template <bool Rising, class Quiet>
static inline void quiet_in_order(uint64_t q, Quiet&& quiet) {
    while (q) {
        const int n = Rising ? __builtin_ctzll(q) : 63 - __builtin_clzll(q);
        q ^= square_bit(n);
        quiet(n);
    }
}

// Walks ray D (ray_bits numbering) from `from` outward, nearest square first as the ray walk
// does: quiet(n) for the empty squares up to the first man (in `quiet_squares` with
// SOME_QUIET), then capture(n) for that man when it is in `enemy`.
template <int D, QuietMode Mode, class Quiet, class Capture>
static inline void walk_ray(int from, uint64_t occupied, uint64_t enemy, uint64_t quiet_squares, Quiet&& quiet,
                            Capture&& capture) {
    constexpr int step = ray_step[D];
    constexpr bool rising = step > 0;
    const uint64_t ray = ray_bits[D][from];
    const uint64_t blockers = ray & occupied;
    auto nearest = [&] { return rising ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers); };
    if (Mode == ALL_QUIET) {
        if (ray == 0) return;
        // Up to the nearest man, or one step past the edge of the board
        const int stop = blockers ? nearest() : (rising ? 63 - __builtin_clzll(ray) : __builtin_ctzll(ray)) + step;
        for (int n = from + step; n != stop; n += step) quiet(n);
        if (blockers && (enemy & square_bit(stop))) capture(stop);
        return;
    }
    if (blockers == 0) {
        if (Mode == SOME_QUIET) quiet_in_order<rising>(ray & quiet_squares, quiet);
        return;
    }
    const int n = nearest();
    if (Mode == SOME_QUIET) quiet_in_order<rising>(between_bits[from][n] & quiet_squares, quiet);
    if (enemy & square_bit(n)) capture(n);
}

// Walks rays First..Last of a slider on `from` in ray order (see walk_ray).
template <int First, int Last, QuietMode Mode, class Quiet, class Capture>
static inline void walk_rays(int from, uint64_t occupied, uint64_t enemy, uint64_t quiet_squares, Quiet&& quiet,
                             Capture&& capture) {
    walk_ray<First, Mode>(from, occupied, enemy, quiet_squares, quiet, capture);
    if constexpr (First < Last) walk_rays<First + 1, Last, Mode>(from, occupied, enemy, quiet_squares, quiet, capture);
}

// Visits the moves of the knight, bishop, rook, queen or king of `type` on `from` in the order
// of its ray walk: quiet(n) for the empty squares (see QuietMode), capture(n) for enemy men.
// With NO_QUIET a piece that reaches no enemy man whatever stands between is passed over.
template <QuietMode Mode, class Quiet, class Capture>
static inline void visit_piece_moves(int type, int from, uint64_t own, uint64_t enemy, uint64_t quiet_squares,
                                     Quiet&& quiet, Capture&& capture) {
    const uint64_t occupied = own | enemy;
    const uint64_t step_targets = enemy | (Mode == NO_QUIET ? 0 : Mode == ALL_QUIET ? ~occupied : ~occupied & quiet_squares);
    auto step = [&](int n) {
        if (enemy & square_bit(n))
            capture(n);
        else
            quiet(n);
    };
    switch (type) {
        case KNIGHT:
            if (Mode != NO_QUIET || (knight_bits[from] & enemy)) visit_steps(step_lists.knight[from], step_targets, step);
            break;
        case KING:
            if (Mode != NO_QUIET || (king_bits[from] & enemy)) visit_steps(step_lists.king[from], step_targets, step);
            break;
        case BISHOP:
            if (Mode != NO_QUIET || (diagonal_bits[from] & enemy))
                walk_rays<4, 7, Mode>(from, occupied, enemy, quiet_squares, quiet, capture);
            break;
        case ROOK:
            if (Mode != NO_QUIET || (straight_bits[from] & enemy))
                walk_rays<0, 3, Mode>(from, occupied, enemy, quiet_squares, quiet, capture);
            break;
        default:
            if (Mode != NO_QUIET || ((diagonal_bits[from] | straight_bits[from]) & enemy))
                walk_rays<0, 7, Mode>(from, occupied, enemy, quiet_squares, quiet, capture);
            break;
    }
}

// move_is_illegal for a move that is neither castling nor a promotion (a pawn move to the
// last rank passes as a plain move), tested without being made; inline in the legal walks.
[[gnu::always_inline]] static inline int16_t plain_move_is_illegal(Position& pos, int from, int to, uint32_t flags,
                                                                   uint64_t evasions) {
    pos.nodes++;
    const bool stays_in_check =
        !(evasions & square_bit(to)) && !(flags & MOVE_EN_PASSANT) && pos.board_piece[from] != KING;
    const int16_t r = stays_in_check || move_exposes_king(pos, from, to, flags);
    pos.last_to_square = int8_t(to);
    const int victim = (flags & MOVE_EN_PASSANT) ? (rank_of(to) == 5 ? to - 8 : to + 8) : to;
    if (pos.board_color[victim] != EMPTY) move_to_list_end(pos, victim);
    return r;
}

// The candidate moves of a pawn, in generation order: one step, two steps from the start
// rank, then the captures toward file a first for white, toward file h first for black.
// `Legal` and `evasions` as in walk_piece_moves.
template <bool Legal>
static inline Move* walk_pawn_moves(Position& pos, Move* out, const Scoring& sc, int from, int side, uint64_t empty,
                                    uint64_t enemy, uint64_t evasions = ALL_SQUARES) {
    auto add = [&](int to, uint32_t flags) {
        if (!Legal)
            out = scored_pawn_move(pos, out, sc, side, from, to, flags, sc.last_to);
        else if (!plain_move_is_illegal(pos, from, to, flags, evasions))
            out = scored_pawn_move(pos, out, sc, side, from, to, flags, to);
    };
    const int step = side == WHITE ? 8 : -8;
    if (empty & square_bit(from + step)) {
        add(from + step, MOVE_QUIET);
        const int start_rank = side == WHITE ? 1 : 6;
        if (rank_of(from) == start_rank && (empty & square_bit(from + 2 * step))) add(from + 2 * step, MOVE_QUIET);
    }
    uint64_t captures = pawn_attacks_of(side, square_bit(from)) & enemy;
    while (captures) {
        const int to = side == WHITE ? __builtin_ctzll(captures) : 63 - __builtin_clzll(captures);
        captures ^= square_bit(to);
        add(to, MOVE_CAPTURE);
    }
    return out;
}

// Appends the pseudo-legal moves of the piece (not a pawn) on `from` in the order of its ray
// walk. `Legal` tests each candidate first and drops those that leave the own king attacked;
// the test leaves last_to_square at the candidate's square, so that is the recapture square it
// scores with. `evasions` (see evasion_squares) lets the test settle most candidates in check
// at once.
template <bool Legal>
static inline Move* walk_piece_moves(Position& pos, Move* out, const Scoring& sc, int from, uint64_t own,
                                     uint64_t enemy, uint64_t evasions = ALL_SQUARES) {
    const int type = pos.board_piece[from];
    auto add = [&](int to, uint32_t flags) {
        if (!Legal)
            out = scored_piece_move(pos, out, sc, from, to, type, flags, sc.last_to);
        else if (!plain_move_is_illegal(pos, from, to, flags, evasions))
            out = scored_piece_move(pos, out, sc, from, to, type, flags, to);
    };
    visit_piece_moves<ALL_QUIET>(
        type, from, own, enemy, ALL_SQUARES, [&](int n) { add(n, MOVE_QUIET); }, [&](int n) { add(n, MOVE_CAPTURE); });
    return out;
}

// Appends the moves of the man on `from`, pawn or piece.
template <bool Legal>
static inline Move* walk_man_moves(Position& pos, Move* out, const Scoring& sc, int from, int side,
                                   uint64_t evasions = ALL_SQUARES) {
    const uint64_t own = pos.color_bits[side], enemy = pos.color_bits[side ^ 1];
    if (pos.board_piece[from] == PAWN)
        return walk_pawn_moves<Legal>(pos, out, sc, from, side, ~(own | enemy), enemy, evasions);
    return walk_piece_moves<Legal>(pos, out, sc, from, own, enemy, evasions);
}

void generate_piece_moves(Position& pos, int from, int side, int opponent) {
    const Scoring sc = scoring_for(pos, opponent);
    const QuietScores quiet_scores(sc);
    close_list(pos, walk_man_moves<false>(pos, list_end(pos), sc, from, side));
}

void generate_legal_piece_moves(Position& pos, int from, int side, int opponent) {
    const Scoring sc = scoring_for(pos, opponent);
    const QuietScores quiet_scores(sc);
    close_list(pos, walk_man_moves<true>(pos, list_end(pos), sc, from, side, evasion_squares(pos, side)));
}

// Appends every pseudo-legal move of `side`: pieces (king last), pawns, castling, en passant.
void generate_moves(Position& pos, int side) {
    const int opponent = side ^ 1;
    const Scoring sc = scoring_for(pos, opponent);
    const QuietScores quiet_scores(sc);
    const uint64_t own = pos.color_bits[side], enemy = pos.color_bits[opponent], empty = ~(own | enemy);
    Move* out = list_start(pos);
    for (int i = pos.piece_count[side]; i >= 0; i--)
        out = walk_piece_moves<false>(pos, out, sc, pos.piece_list[side][i], own, enemy);
    for (int i = pos.pawn_count[side]; i >= 1; i--)
        out = walk_pawn_moves<false>(pos, out, sc, pos.pawn_list[side][i], side, empty, enemy);
    // Castling, the h-side first: a king that has not left its home square, its rook at
    // home and unmoved, the squares between empty and the king's way unattacked
    const int k = pos.piece_list[side][0];
    if (pos.has_castled[side] == 0 && k == pos.castle_king[side] && pos.square_move_count[k] == 0) {
        const uint64_t occupied = own | enemy;
        for (int wing = CASTLE_H_SIDE; wing <= CASTLE_A_SIDE; wing++) {
            const int r = pos.castle_rook[side][wing];
            if (r == NO_SQUARE || (occupied & pos.castle_empty[side][wing]) || pos.board_piece[r] != ROOK ||
                pos.board_color[r] != side || pos.square_move_count[r] != 0 || !castling_path_safe(pos, side, wing))
                continue;
            out = scored_move(pos, out, sc, k, pos.castle_to[side][wing], MOVE_CASTLE, sc.last_to);
        }
    }
    if (pos.ep_square > 0) {
        for (int q : {int(ep_capturer_a[pos.ep_square]), int(ep_capturer_b[pos.ep_square])})
            if (pos.board_color[q] == side && pos.board_piece[q] == PAWN)
                out = scored_move(pos, out, sc, q, pos.ep_square, MOVE_EN_PASSANT, sc.last_to);
    }
    close_list(pos, out);
}

// The squares ray D (ray_bits numbering) from `from` reaches over `occupied`: up to and with
// the nearest man. A sentinel bit past the end of the walk stands for the edge, whose ray
// onward is empty.
template <int D>
static inline uint64_t ray_reach(int from, uint64_t occupied) {
    const uint64_t ray = ray_bits[D][from], blockers = ray & occupied;
    const int nearest = ray_step[D] > 0 ? __builtin_ctzll(blockers | square_bit(63)) : 63 - __builtin_clzll(blockers | 1);
    return ray ^ ray_bits[D][nearest];
}

template <int First, int Last>
static inline uint64_t rays_reach(int from, uint64_t occupied) {
    if constexpr (First < Last) return ray_reach<First>(from, occupied) | rays_reach<First + 1, Last>(from, occupied);
    return ray_reach<First>(from, occupied);
}

// The squares the knight, bishop, rook or queen of `type` on `from` attacks over `occupied`.
static inline uint64_t piece_reach(int type, int from, uint64_t occupied) {
    switch (type) {
        case KNIGHT: return knight_bits[from];
        case BISHOP: return rays_reach<4, 7>(from, occupied);
        case ROOK: return rays_reach<0, 3>(from, occupied);
        default: return rays_reach<0, 7>(from, occupied);
    }
}

// Appends the legal moves of the piece (neither king nor pawn) on `from` when its side is in
// check, with the same side effects as testing each pseudo-legal candidate in walk order
// (walk_piece_moves<true>): one node each, each captured man moved to the end of its list.
// Only the candidates on `evasions` can be legal, so the others are counted in one go and
// the walk visits just the evasion squares and the captures. Returns whether the piece had a
// candidate at all.
static inline Move* piece_evasions(Position& pos, Move* out, const Scoring& sc, int from, uint64_t own, uint64_t enemy,
                                   uint64_t evasions, bool& any) {
    const int type = pos.board_piece[from];
    const uint64_t candidates = piece_reach(type, from, own | enemy) & ~own;
    pos.nodes += uint32_t(count_squares(candidates));
    any = candidates != 0;
    if (!(candidates & (evasions | enemy))) return out;
    auto quiet = [&](int n) {
        if (!move_exposes_king(pos, from, n, MOVE_QUIET))
            out = scored_piece_move(pos, out, sc, from, n, type, MOVE_QUIET, n);
    };
    auto capture = [&](int n) {
        const bool legal = (evasions & square_bit(n)) && !move_exposes_king(pos, from, n, MOVE_CAPTURE);
        move_to_list_end(pos, n);
        if (legal) out = scored_piece_move(pos, out, sc, from, n, type, MOVE_CAPTURE, n);
    };
    visit_piece_moves<SOME_QUIET>(type, from, own, enemy, evasions, quiet, capture);
    return out;
}

// The last square, in walk order, that the piece (not a pawn) on `from` may move to.
static inline int last_candidate(Position& pos, int from, uint64_t own, uint64_t enemy) {
    int last = NO_SQUARE;
    auto visit = [&](int n) { last = n; };
    visit_piece_moves<ALL_QUIET>(pos.board_piece[from], from, own, enemy, ALL_SQUARES, visit, visit);
    return last;
}

// The legal moves of `side` without castling; used when `side` is in check.
void generate_legal_moves(Position& pos, int side) {
    const int opponent = side ^ 1;
    const Scoring sc = scoring_for(pos, opponent);
    const QuietScores quiet_scores(sc);
    const uint64_t evasions = evasion_squares(pos, side);
    const uint64_t own = pos.color_bits[side], enemy = pos.color_bits[opponent], empty = ~(own | enemy);
    Move* out = list_start(pos);
    // Pieces before the king. The candidate test leaves last_to_square at the last candidate,
    // which is the king's when it has one (a step to any square but its own men's).
    int last_from = NO_SQUARE;
    for (int i = pos.piece_count[side]; i >= 1; i--) {
        bool any;
        out = piece_evasions(pos, out, sc, pos.piece_list[side][i], own, enemy, evasions, any);
        if (any) last_from = pos.piece_list[side][i];
    }
    const int k = pos.piece_list[side][0];
    if (last_from != NO_SQUARE && !(king_bits[k] & ~own))
        pos.last_to_square = int8_t(last_candidate(pos, last_from, own, enemy));
    out = walk_piece_moves<true>(pos, out, sc, k, own, enemy, evasions);
    for (int i = pos.pawn_count[side]; i >= 1; i--)
        out = walk_pawn_moves<true>(pos, out, sc, pos.pawn_list[side][i], side, empty, enemy, evasions);
    if (pos.ep_square > 0) {
        for (int q : {int(ep_capturer_a[pos.ep_square]), int(ep_capturer_b[pos.ep_square])})
            if (pos.board_color[q] == side && pos.board_piece[q] == PAWN &&
                !move_is_illegal(pos, q, pos.ep_square, MOVE_EN_PASSANT))
                out = scored_move(pos, out, sc, q, pos.ep_square, MOVE_EN_PASSANT, pos.ep_square);
    }
    close_list(pos, out);
}

// The squares a move of a piece other than the king must reach to get `side` out of check:
// the checker's square and those between it and the king; none in double check, and every
// square when `side` is not in check. A move elsewhere leaves the checker attacking the king.
uint64_t evasion_squares(const Position& pos, int side) {
    const int k = pos.piece_list[side][0];
    const uint64_t enemy = pos.color_bits[side ^ 1];
    // An enemy pawn checks from a square a pawn of ours on the king's square would attack
    const uint64_t checkers =
        enemy & ((pawn_attacks_of(side, square_bit(k)) & pos.type_bits[PAWN]) |
                 (knight_bits[k] & pos.type_bits[KNIGHT]) | line_attackers(pos, k, enemy, occupied_bits(pos)));
    if (checkers == 0) return ALL_SQUARES;
    if (checkers & (checkers - 1)) return 0;
    return checkers | between_bits[k][__builtin_ctzll(checkers)];
}

// Returns non-zero when the move leaves its own king attacked. Counts one node. The position
// afterwards is the one a made and taken-back move leaves: last_to_square is `to`, and a
// captured piece stands last in its list (the move order of later lists depends on both).
// With `evasions` from evasion_squares, a move of another piece than the king to a square
// outside them (en passant aside, which may take the checker elsewhere) is illegal at once.
int16_t move_is_illegal(Position& pos, int from, int to, uint32_t flags, uint64_t evasions) {
    if (!(flags & (MOVE_CASTLE | MOVE_PROMOTION))) return plain_move_is_illegal(pos, from, to, flags, evasions);
    pos.nodes++;
    const int c = pos.board_color[from];
    const Move m = {uint8_t(from), uint8_t(to), 0, flags};
    make_move(pos, c, &m);
    const int16_t r = square_attacked(pos, pos.piece_list[c][0], c ^ 1);
    unmake_move(pos, c, &m);
    return r;
}

// Capture score of the quiescence generators: hash move first, else victim minus mover,
// plus the recapture bonus.
static inline int capture_score(Position& pos, const Scoring& sc, int s, int n) {
    if (pack_move(s, n) == sc.hash) return 5000;
    return capture_value[pos.board_piece[n]] - pos.board_piece[s] + (n == sc.last_to ? 50 : 0);
}

// The squares within two king steps of sq: where a knight may check a king on sq from.
static inline uint64_t within_two_steps(int sq) {
    constexpr uint64_t FILE_A = 0x0101010101010101ull, FILE_H = FILE_A << 7;
    uint64_t b = king_bits[sq] | square_bit(sq);
    b |= ((b << 1) & ~FILE_A) | ((b >> 1) & ~FILE_H);
    return b | (b << 8) | (b >> 8);
}

// Captures, queen promotions and en-passant captures, plus (WithChecks) quiet piece moves to
// squares no enemy pawn guards from which the piece may give check.
template <bool WithChecks>
static void generate_quiescence_moves(Position& pos, int side) {
    const int o = side ^ 1;
    const Scoring sc = scoring_for(pos, o);
    const uint64_t own = pos.color_bits[side], enemy = pos.color_bits[o], empty = ~(own | enemy);
    Move* out = list_start(pos);

    // 1. Pieces, king last. A quiet move may check from the king's lines or, for a knight, from
    // within two king steps (pieces in between are not looked at); never the king's own.
    uint64_t check_squares[7] = {};
    if (WithChecks) {
        const int K = pos.piece_list[o][0];
        const uint64_t unguarded = ~pawn_attacks_of(o, enemy & pos.type_bits[PAWN]);
        check_squares[KNIGHT] = within_two_steps(K) & unguarded;
        check_squares[BISHOP] = diagonal_bits[K] & unguarded;
        check_squares[ROOK] = straight_bits[K] & unguarded;
        check_squares[QUEEN] = check_squares[BISHOP] | check_squares[ROOK];
    }
    for (int i = pos.piece_count[side]; i >= 0; i--) {
        const int s = pos.piece_list[side][i], k = pos.board_piece[s];
        auto quiet = [&](int n) { out = put_move(out, s, n, pack_move(s, n) == sc.hash ? 5000 : k, MOVE_QUIET); };
        auto capture = [&](int n) { out = put_move(out, s, n, capture_score(pos, sc, s, n), MOVE_CAPTURE); };
        visit_piece_moves<WithChecks ? SOME_QUIET : NO_QUIET>(k, s, own, enemy, check_squares[k], quiet, capture);
    }

    // 2. Pawns: queen promotions by push, captures (queen promotions on the last rank). Only
    // the pawns that have one are looked up in the list, whose order the moves follow.
    const uint64_t pawns = own & pos.type_bits[PAWN];
    const uint64_t last_rank = side == WHITE ? 0xFF00000000000000ull : 0xFFull;
    const int step = side == WHITE ? 8 : -8;
    const uint64_t promoting = pawns & (side == WHITE ? (empty & last_rank) >> 8 : (empty & last_rank) << 8);
    uint64_t busy = promoting | (pawns & pawn_attacks_of(o, enemy));
    for (int i = pos.pawn_count[side]; busy; i--) {
        const int s = pos.pawn_list[side][i];
        if (!(busy & square_bit(s))) continue;
        busy ^= square_bit(s);
        if (promoting & square_bit(s)) out = put_move(out, s, s + step, 860, MOVE_PROMOTION | QUEEN);
        uint64_t captures = pawn_attacks_of(side, square_bit(s)) & enemy;
        while (captures) {
            const int c = side == WHITE ? __builtin_ctzll(captures) : 63 - __builtin_clzll(captures);
            captures ^= square_bit(c);
            if (last_rank & square_bit(c))
                out = put_move(out, s, c, capture_score(pos, sc, s, c) + 860, MOVE_PROMOTION | QUEEN);
            else
                out = put_move(out, s, c, capture_score(pos, sc, s, c), MOVE_CAPTURE);
        }
    }

    // 3. En passant
    if (pos.ep_square > 0) {
        for (int q : {int(ep_capturer_a[pos.ep_square]), int(ep_capturer_b[pos.ep_square])})
            if (pos.board_color[q] == side && pos.board_piece[q] == PAWN)
                out = put_move(out, q, pos.ep_square, 100, MOVE_EN_PASSANT);
    }
    close_list(pos, out);
}

void generate_captures(Position& pos, int side) { generate_quiescence_moves<false>(pos, side); }

void generate_captures_and_checks(Position& pos, int side) { generate_quiescence_moves<true>(pos, side); }
