// SPDX-License-Identifier: GPL-3.0-or-later
// modern.cpp: the modern node search, the second way of searching below the root (option
// Search_Mode "modern"). Principal variation search with late move reductions, a
// reduced null move, static pruning at shallow depths, exchange pruning, singular
// extensions, and its own ordering memory: killers, counter moves, history and
// continuation history with gravity. It shares the move generators, the evaluation, the
// transposition tables and the quiescence search with the classic search.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../eval/eval.h"
#include "search.h"
#include "syzygy.h"

// Tunables of the modern search (depths in plies, margins in centipawns).
constexpr int RFP_DEPTH = 8;               // reverse futility only this shallow
constexpr int RFP_MARGIN = 75;             // per ply of depth
constexpr int NULL_MIN_DEPTH = 2;          // the null move from this depth on
constexpr int NULL_BASE_R = 3;             // reduction: base, + depth / NULL_DEPTH_DIVISOR,
constexpr int NULL_DEPTH_DIVISOR = 4;      // + (eval - beta) / NULL_EVAL_DIVISOR (at most 3)
constexpr int NULL_EVAL_DIVISOR = 200;
constexpr int NULL_VERIFY_DEPTH = 12;      // from this depth a null-move cut is verified
constexpr int IIR_DEPTH = 4;               // without a hash move, nodes this deep search one ply less
constexpr int LMP_DEPTH = 8;               // late move pruning this shallow
constexpr int FUTILITY_DEPTH = 8;          // futility of quiet moves this shallow (reduced depth)
constexpr int FUTILITY_BASE = 100;
constexpr int FUTILITY_PER_PLY = 110;
constexpr int SEE_QUIET_MARGIN = 25;       // quiet moves losing more than this * depth^2 are pruned
constexpr int SEE_CAPTURE_MARGIN = 90;     // captures losing more than this * depth are pruned
constexpr int SEE_PRUNE_DEPTH = 8;
constexpr int LMR_MIN_DEPTH = 3;
constexpr int HISTORY_MAX = 16384;         // history entries stay within +-HISTORY_MAX
constexpr int HISTORY_LMR_DIVISOR = 8192;  // history that changes the reduction by one ply
constexpr int SINGULAR_DEPTH = 8;          // singular extension from this depth on
constexpr int SINGULAR_TT_SLACK = 3;       // the hash entry at most this much shallower
constexpr int QS_DELTA_MARGIN = 200;       // quiescence: a capture this far short of alpha is futile

// Ordering scores (the Move score is 16 bits)
constexpr int ORDER_HASH = 32000;
constexpr int ORDER_GOOD_CAPTURE = 24000;  // + victim value - mover
constexpr int ORDER_KILLER1 = 22000;
constexpr int ORDER_KILLER2 = 21000;
constexpr int ORDER_COUNTER = 20000;
constexpr int ORDER_QUIET_LIMIT = 15000;   // quiet moves lie within +-this
constexpr int ORDER_BAD_CAPTURE = -20000;  // + victim value
constexpr int ORDER_UNDER_PROMOTION = -25000;

// Piece values of the exchange evaluation, by type.
static const int see_value[7] = {0, 100, 320, 330, 500, 950, 20000};

// Reductions by depth and move number, 64 x 64 (16 KB), filled once at start-up.
static int8_t lmr_table[64][64];
static const bool lmr_ready = [] {
    for (int d = 1; d < 64; d++)
        for (int m = 1; m < 64; m++) lmr_table[d][m] = int8_t(0.75 + std::log(double(d)) * std::log(double(m)) / 2.25);
    return true;
}();

// What the modern search keeps per ply.
struct ModernPly {
    int static_eval;         // NO_SCORE in check
    int16_t* cont_row;       // continuation history row of the move made at this ply
    uint16_t excluded;       // the move left out by a singular test at this node
    uint16_t move;           // the move being searched from this ply
};

// The modern search's memory of one thread: history by mover and squares, counter moves
// by the previous move's piece and destination, continuation history by the previous move
// and the move (800 KB), the killers and the per-ply records. Allocated at a thread's first
// modern search.
struct ModernTables {
    int16_t history[2][HISTORY_SIZE];
    uint16_t counter[2][8 * 64];
    int16_t cont[2][8][64][8 * 64];
    uint16_t killers[PLY_TABLE_SIZE][2];
    ModernPly ss[PLY_TABLE_SIZE + 2];
    int null_verify_ply;     // null moves of null_verify_side are off below this ply
    int null_verify_side;
};
static __thread ModernTables* mt = nullptr;
static int16_t empty_cont_row[8 * 64];  // the row after a null move: read as zeros, never written

// Empties the per-ply records and the killers.
static void clear_plies(ModernTables& t) {
    std::memset(t.killers, 0, sizeof t.killers);
    for (ModernPly& p : t.ss) p = ModernPly{NO_SCORE, empty_cont_row, 0, 0};
    t.null_verify_ply = 0;
    t.null_verify_side = 0;
}

static ModernTables& tables() {
    if (!mt) {
        mt = static_cast<ModernTables*>(std::calloc(1, sizeof(ModernTables)));
        if (!mt) std::abort();
        clear_plies(*mt);
    }
    return *mt;
}

void modern_new_game() {
    if (!mt) return;  // fresh tables are empty
    std::memset(mt, 0, sizeof *mt);
    clear_plies(*mt);
}

void modern_begin_search() {
    ModernTables& t = tables();
    for (auto& side : t.history)
        for (int16_t& h : side) h = int16_t(h / 2);
    clear_plies(t);
}

void modern_release_thread() {
    std::free(mt);
    mt = nullptr;
}

// ---------------------------------------------------------------------------------------
// Static exchange evaluation
// ---------------------------------------------------------------------------------------

// The men of both colours on `occupied` that attack sq.
static uint64_t attackers_to(const Position& pos, int sq, uint64_t occupied) {
    const uint64_t b = square_bit(sq);
    const uint64_t pawns = (pawn_attacks_of(BLACK, b) & pos.color_bits[WHITE]) | (pawn_attacks_of(WHITE, b) & pos.color_bits[BLACK]);
    return ((pawns & pos.type_bits[PAWN]) | (knight_bits[sq] & pos.type_bits[KNIGHT]) | (king_bits[sq] & pos.type_bits[KING]) |
            line_attackers(pos, sq, occupied, occupied)) &
           occupied;
}

// Tells whether the exchange that m starts on its destination wins at least `threshold`
// for the mover, both sides recapturing with their least valuable man and either side free
// to stop. Castling, en passant and promotions count as even.
bool see_at_least(const Position& pos, const Move& m, int threshold) {
    if (m.flags & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION)) return threshold <= 0;
    const int from = m.from, to = m.to;
    // margin: how far the side that captured last stands above its goal if the exchange
    // stops now, seen from the side about to recapture with the sign turned each step
    int margin = see_value[pos.board_piece[to]] - threshold;
    if (margin < 0) return false;  // even the victim alone does not reach the threshold
    margin = see_value[pos.board_piece[from]] - margin;
    if (margin <= 0) return true;  // losing the mover afterwards still keeps the threshold
    uint64_t occupied = occupied_bits(pos) ^ square_bit(from) ^ square_bit(to);
    uint64_t attackers = attackers_to(pos, to, occupied);
    int side = pos.board_color[from];
    int mover_ahead = 1;  // 1 while the exchange as it stands reaches the threshold
    for (;;) {
        side ^= 1;
        attackers &= occupied;
        const uint64_t own = attackers & pos.color_bits[side];
        if (!own) break;
        mover_ahead ^= 1;
        int type = PAWN;
        uint64_t b = 0;
        for (; type < KING; type++)
            if ((b = own & pos.type_bits[type])) break;
        // The king recaptures only when the other side has nothing left to take it with
        if (type == KING) return (attackers & pos.color_bits[side ^ 1]) ? !mover_ahead : mover_ahead;
        margin = see_value[type] - margin;
        if (margin < mover_ahead) break;  // the recapturing side is done: stopping suits it
        occupied ^= b & (~b + 1);
        if (type != KNIGHT) attackers |= line_attackers(pos, to, occupied, occupied);
    }
    return mover_ahead != 0;
}

// ---------------------------------------------------------------------------------------
// Ordering memory
// ---------------------------------------------------------------------------------------

// The continuation history row of a move just made by `side`: the reply's moves index it.
static inline int16_t* cont_row_of(ModernTables& t, int side, int type, int to) { return t.cont[side][type][to]; }

static inline void gravity(int16_t& entry, int bonus) {
    const int b = bonus > HISTORY_MAX ? HISTORY_MAX : bonus < -HISTORY_MAX ? -HISTORY_MAX : bonus;
    entry = int16_t(entry + b - entry * std::abs(b) / HISTORY_MAX);
}

static inline int history_bonus(int depth) { return depth > 13 ? 1800 : depth * depth * 8 + depth * 32; }

// The quiet-move score: history and the two continuation rows.
static inline int quiet_history(ModernTables& t, int side, int ply, int type, int from, int to) {
    return t.history[side][from * 64 + to] + t.ss[ply - 1].cont_row[type * 64 + to] + t.ss[ply - 2].cont_row[type * 64 + to];
}

static void update_quiet(ModernTables& t, int side, int ply, int type, int from, int to, int bonus) {
    gravity(t.history[side][from * 64 + to], bonus);
    if (t.ss[ply - 1].cont_row != empty_cont_row) gravity(t.ss[ply - 1].cont_row[type * 64 + to], bonus);
    if (t.ss[ply - 2].cont_row != empty_cont_row) gravity(t.ss[ply - 2].cont_row[type * 64 + to], bonus);
}

// ---------------------------------------------------------------------------------------
// The node search
// ---------------------------------------------------------------------------------------

// Scores the node's list for picking: hash move, good captures, killers, counter move,
// quiet moves by history, losing captures, under-promotions.
static void score_moves(Position& pos, ModernTables& t, int side, int first, int last, uint16_t hash_move, uint16_t counter) {
    const int ply = pos.ply;
    const uint16_t k1 = t.killers[ply][0], k2 = t.killers[ply][1];
    for (int i = first; i <= last; i++) {
        Move& m = pos.move_stack[i];
        const uint16_t pm = pack_move(m.from, m.to);
        int s;
        if (pm == hash_move && !((m.flags & MOVE_PROMOTION) && (m.flags & PIECE_MASK) != QUEEN)) {
            s = ORDER_HASH;
        } else if (m.flags & MOVE_PROMOTION) {
            s = (m.flags & PIECE_MASK) == QUEEN ? ORDER_GOOD_CAPTURE + see_value[QUEEN] + capture_value[pos.board_piece[m.to]] : ORDER_UNDER_PROMOTION;
        } else if (m.flags & (MOVE_CAPTURE | MOVE_EN_PASSANT)) {
            const int victim = capture_value[pos.board_piece[m.to]];
            s = see_at_least(pos, m, 0) ? ORDER_GOOD_CAPTURE + victim - pos.board_piece[m.from] : ORDER_BAD_CAPTURE + victim;
        } else if (pm == k1) {
            s = ORDER_KILLER1;
        } else if (pm == k2) {
            s = ORDER_KILLER2;
        } else if (pm == counter) {
            s = ORDER_COUNTER;
        } else {
            const int type = pos.board_piece[m.from];
            s = quiet_history(t, side, ply, type, m.from, m.to) / 3;
            s = s > ORDER_QUIET_LIMIT ? ORDER_QUIET_LIMIT : s < -ORDER_QUIET_LIMIT ? -ORDER_QUIET_LIMIT : s;
        }
        m.score = int16_t(s);
    }
}

// Tells whether the quiet move m of `side` checks the enemy king on king_sq directly (a
// discovered check is not seen), from the position before it.
static bool gives_direct_check(const Position& pos, int side, const Move& m, int king_sq) {
    const uint64_t king = square_bit(king_sq);
    const uint64_t occupied = occupied_bits(pos) ^ square_bit(m.from);
    switch (pos.board_piece[m.from]) {
        case PAWN: return (pawn_attacks_of(side, square_bit(m.to)) & king) != 0;
        case KNIGHT: return (knight_bits[m.to] & king) != 0;
        case BISHOP: return (diagonal_bits[m.to] & king) && !(between_bits[m.to][king_sq] & occupied);
        case ROOK: return (straight_bits[m.to] & king) && !(between_bits[m.to][king_sq] & occupied);
        case QUEEN: return ((diagonal_bits[m.to] | straight_bits[m.to]) & king) && !(between_bits[m.to][king_sq] & occupied);
        default: return false;
    }
}

static inline bool is_quiet(const Move& m) { return !(m.flags & (MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT)); }

// The quiescence search of the modern search: captures and promotions that do not lose
// material by exchange, best victim first, with the static score to stand on; every
// evasion when in check. Probes and stores the tables like the classic quiescence search.
static int qnode(Position& pos, int side, int alpha, int beta, int qdepth) {
    const int o = side ^ 1;
    const int ply = pos.ply;

    // 1. Entry: clock, per-ply state, the ply limit
    if (clock_check_stops(pos)) return 0;
    searcher.quiesce_nodes++;
    searcher.null_count[ply + 1] = searcher.null_count[ply - 1];
    searcher.extension_count[ply] = 0;
    pos.ply_first_move[ply + 1] = pos.ply_first_move[ply];
    if (ply > searcher.seldepth) searcher.seldepth = int8_t(ply);
    const bool in_check = square_attacked(pos, pos.piece_list[side][0], o) != 0;
    searcher.ply_flags[ply] = in_check ? PLY_IN_CHECK : 0;
    uint8_t exact;
    if (ply >= searcher.max_ply) return in_check ? draw_score(side) : evaluate(pos, side, 0, alpha, beta, &exact);

    // 2. Transposition probe, any depth
    ordering.hash_move = 0;
    const HashEntry entry = tt_read(tt_entry(pos, side));
    if (entry.check == pos.key_check && entry.depth != TT_EMPTY_DEPTH) {
        const int s = tt_score_from_entry(pos, entry.score);
        const int bound = entry.flags & 7;
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER && s >= beta) || (bound == BOUND_UPPER && s <= alpha)) return s;
        ordering.hash_move = entry.move;
    }

    // 3. Stand pat, then the list
    int best = NO_SCORE, e = NO_SCORE;
    const int entry_alpha = alpha;
    if (in_check) {
        generate_legal_moves(pos, side);
    } else {
        e = evaluate(pos, side, 0, alpha, beta, &exact);
        if (e >= beta) return e;
        if (e > alpha) alpha = e;
        best = e;
        generate_captures(pos, side);
    }

    // 4. Move loop
    const int first = pos.ply_first_move[ply], last = pos.ply_first_move[ply + 1] - 1;
    int best_from = 0, best_to = 0, legal = 0;
    PickState pick;
    for (int i = first; i <= last; i++) {
        pick_next(pos, pick, i, last);
        Move* m = &pos.move_stack[i];
        // 4.1 Futile and losing captures are left out (not in check)
        if (!in_check) {
            const bool promotion = (m->flags & MOVE_PROMOTION) != 0;
            if (promotion && (m->flags & PIECE_MASK) != QUEEN) continue;
            if (!promotion && e + see_value[pos.board_piece[m->to]] + QS_DELTA_MARGIN < alpha) continue;
            if (!see_at_least(pos, *m, 0)) continue;
        }
        // 4.2 Make it; an illegal move is passed over
        make_move(pos, side, m);
        if (made_move_is_illegal(pos, side, m, in_check)) {
            unmake_move(pos, side, m);
            continue;
        }
        pos.nodes++;
        legal++;
        pos.ply++;
        const int s = -qnode(pos, o, -beta, -alpha, qdepth + 1);
        pos.ply--;
        unmake_move(pos, side, m);
        if (searcher.stop_search) return 0;
        if (s > best) {
            best = s;
            best_from = m->from, best_to = m->to;
            if (s > alpha) {
                if (s >= beta) {
                    tt_store_modern(pos, side, s, -qdepth, pack_move(m->from, m->to), BOUND_LOWER);
                    return s;
                }
                alpha = s;
            }
        }
    }

    // 5. Mated, or the best found
    if (in_check && legal == 0) return ply - MATE;
    if (alpha > entry_alpha)
        tt_store_modern(pos, side, best, -qdepth, pack_move(best_from, best_to), BOUND_EXACT);
    else if (best > NO_SCORE)
        tt_store_modern(pos, side, best, -qdepth, 0, BOUND_UPPER);
    return best;
}

template <bool PV>
static int node(Position& pos, int side, int depth, int alpha, int beta);

// Searches the reply to the move just made at this ply (pos.ply is the mover's).
template <bool PV>
static inline int child(Position& pos, int side, int depth, int alpha, int beta) {
    pos.ply++;
    const int v = -node<PV>(pos, side ^ 1, depth, -beta, -alpha);
    pos.ply--;
    return v;
}

template <bool PV>
static int node(Position& pos, int side, int depth, int alpha, int beta) {
    const int o = side ^ 1;
    ModernTables& t = *mt;
    const int ply = pos.ply;
    ModernPly& here = t.ss[ply];
    const uint16_t excluded = here.excluded;

    // 1. Horizon
    if (depth <= 0) return qnode(pos, side, alpha, beta, 0);

    // 2. Entry: the list starts empty, the clock, the per-ply state quiesce and the stores read
    searcher.null_count[ply + 1] = searcher.null_count[ply - 1];
    pos.ply_first_move[ply + 1] = pos.ply_first_move[ply];
    if (clock_check_stops(pos)) return 0;
    searcher.extension_count[ply] = 0;
    if (ply > searcher.seldepth) searcher.seldepth = int8_t(ply);

    // The continuation row of the move that led here
    {
        const GameRecord& last = pos.game_history[pos.game_ply];
        t.ss[ply - 1].cont_row = last.move ? cont_row_of(t, o, pos.board_piece[packed_to(last.move)], packed_to(last.move)) : empty_cont_row;
    }

    // 3. Draws by repetition (one earlier occurrence) and the fifty-move rule; the ply limit
    if (excluded == 0) {
        const int G = pos.game_ply, L = pos.last_irreversible_ply;
        if (G - 3 > L) {
            for (int i = G - 3; i > L; i -= 2)
                if (pos.game_history[i].saved_key_index == pos.key_index) return draw_score(side);
            if (G - L >= 100) return draw_score(side);
        }
    }
    const bool in_check = square_attacked(pos, pos.piece_list[side][0], o) != 0;
    searcher.ply_flags[ply] = in_check ? PLY_IN_CHECK : 0;
    if (ply >= searcher.max_ply) {
        uint8_t exact;
        return in_check ? draw_score(side) : evaluate(pos, side, 0, alpha, beta, &exact);
    }

    // 4. Mate distance: no line from here beats a mate already found nearer the root
    {
        const int lo = ply - MATE, hi = MATE - ply - 1;
        if (alpha < lo) alpha = lo;
        if (beta > hi) beta = hi;
        if (alpha >= beta) return alpha;
    }

    // 5. Transposition probe: cut-offs at non-PV nodes only
    uint16_t hash_move = 0;
    int tt_score = NO_SCORE, tt_depth = TT_EMPTY_DEPTH, tt_bound = 0;
    if (excluded == 0) {
        const HashEntry entry = tt_read(tt_entry(pos, side));
        if (entry.check == pos.key_check && entry.depth != TT_EMPTY_DEPTH) {
            hash_move = entry.move;
            tt_score = tt_score_from_entry(pos, entry.score);
            tt_depth = entry.depth;
            tt_bound = entry.flags & 7;
            if (!PV && tt_depth >= depth &&
                (tt_bound == BOUND_EXACT || (tt_bound == BOUND_LOWER && tt_score >= beta) || (tt_bound == BOUND_UPPER && tt_score <= alpha)))
                return tt_score;
        }
    }

    // 6. Endgame tables
    if (excluded == 0 && syzygy_probe_wanted(pos, depth, 0)) {
        int s;
        if (syzygy_probe_search(pos, side, depth, s)) return s;
    }

    // 7. Static score; the hash score sharpens it when its bound allows
    int eval = NO_SCORE;
    bool improving = false;
    if (!in_check) {
        uint8_t exact;
        eval = excluded ? here.static_eval : evaluate(pos, side, 0, alpha, beta, &exact);
        here.static_eval = eval;
        if (tt_score != NO_SCORE && std::abs(tt_score) < MATE_BOUND &&
            ((tt_bound == BOUND_LOWER && tt_score > eval) || (tt_bound == BOUND_UPPER && tt_score < eval) || tt_bound == BOUND_EXACT))
            eval = tt_score;
        const int before = t.ss[ply - 2].static_eval;
        improving = before != NO_SCORE && here.static_eval > before;
    } else {
        here.static_eval = NO_SCORE;
    }
    t.ss[ply + 1].excluded = 0;
    t.killers[ply + 1][0] = t.killers[ply + 1][1] = 0;

    // 8. Reverse futility: far enough above beta at a shallow node, the side stands on it
    //    (not when beta says the side is mated: the static score cannot refute a mate)
    if (!PV && !in_check && excluded == 0 && depth <= RFP_DEPTH && eval - RFP_MARGIN * (depth - improving) >= beta &&
        eval < MATE_BOUND && beta > -MATE_BOUND)
        return eval;

    // 9. Null move, reduced by depth and by the margin over beta; verified when deep
    if (!PV && !in_check && excluded == 0 && depth >= NULL_MIN_DEPTH && eval >= beta && beta > -MATE_BOUND &&
        pos.game_history[pos.game_ply].move != 0 &&
        pos.piece_material[side] > 0 && (ply >= t.null_verify_ply || side != t.null_verify_side)) {
        int R = NULL_BASE_R + depth / NULL_DEPTH_DIVISOR;
        const int over = (eval - beta) / NULL_EVAL_DIVISOR;
        R += over > 3 ? 3 : over;
        const int8_t saved_last_to = pos.last_to_square;
        make_null_move(pos);
        searcher.recapture_square[ply] = 0;
        pos.nodes++;
        searcher.null_count[ply + 1]++;
        here.move = 0;
        int v = child<false>(pos, side, depth - R - 1, beta - 1, beta);
        searcher.null_count[ply + 1]--;
        unmake_null_move(pos);
        pos.last_to_square = saved_last_to;
        if (searcher.stop_search) return 0;
        if (v >= beta) {
            if (v >= MATE_BOUND) v = beta;  // passing proves no mate
            if (depth < NULL_VERIFY_DEPTH || t.null_verify_ply != 0) return v;
            // Verification: the same reduced search without null moves for this side
            t.null_verify_ply = ply + 3 * (depth - R - 1) / 4;
            t.null_verify_side = side;
            const int w = node<false>(pos, side, depth - R - 1, beta - 1, beta);
            t.null_verify_ply = 0;
            if (searcher.stop_search) return 0;
            if (w >= beta) return v;
        }
    }

    // 10. Internal iterative reduction: a node without a hash move searches one ply less
    if (hash_move == 0 && depth >= IIR_DEPTH && (PV || excluded == 0)) depth--;

    // 11. Singular extension test of the hash move, before this ply's list is generated
    //     (the test searches the node again without it, in the same place)
    int singular_extension = 0;
    if (excluded == 0 && depth >= SINGULAR_DEPTH && hash_move != 0 && tt_depth >= depth - SINGULAR_TT_SLACK &&
        (tt_bound & BOUND_LOWER || tt_bound == BOUND_EXACT) && std::abs(tt_score) < MATE_BOUND && ply < 2 * ev.iteration_depth + 4) {
        const int sb = tt_score - 2 * depth;
        here.excluded = hash_move;
        const int v = node<false>(pos, side, (depth - 1) / 2, sb - 1, sb);
        here.excluded = 0;
        searcher.ply_flags[ply] = in_check ? PLY_IN_CHECK : 0;
        searcher.null_count[ply + 1] = searcher.null_count[ply - 1];
        pos.ply_first_move[ply + 1] = pos.ply_first_move[ply];
        if (!in_check) here.static_eval = eval;  // restore the node's own (sharpened is fine)
        t.ss[ply + 1].excluded = 0;
        if (searcher.stop_search) return 0;
        if (v < sb) {
            singular_extension = 1;
        } else if (sb >= beta) {
            return sb;  // several moves beat beta: a cut without searching them
        } else if (tt_score >= beta) {
            singular_extension = -1;
        }
    }

    // 12. Move generation and ordering
    ordering.hash_move = hash_move;
    if (in_check)
        generate_legal_moves(pos, side);
    else
        generate_moves(pos, side);
    const int first = pos.ply_first_move[ply], last = pos.ply_first_move[ply + 1] - 1;
    uint16_t counter = 0;
    int prev_type = 0, prev_to = 0;
    {
        const GameRecord& lr = pos.game_history[pos.game_ply];
        if (lr.move) {
            prev_to = packed_to(lr.move);
            prev_type = pos.board_piece[prev_to];
            counter = t.counter[side][prev_type * 64 + prev_to];
        }
    }
    score_moves(pos, t, side, first, last, hash_move, counter);
    prefetch_list_children(pos, side);

    // 13. Move loop
    const int entry_alpha = alpha;
    int best = NO_SCORE, best_from = 0, best_to = 0;
    uint32_t best_flags = 0;
    int move_count = 0;
    bool skip_quiets = false;
    uint16_t quiets_tried[64];
    int quiet_count = 0;
    const int enemy_king = pos.piece_list[o][0];
    PickState pick;
    for (int i = first; i <= last; i++) {
        pick_next(pos, pick, i, last);
        Move* m = &pos.move_stack[i];
        const uint16_t pm = pack_move(m->from, m->to);
        if (pm == excluded) continue;
        const bool quiet = is_quiet(*m);
        const bool killer_or_counter = m->score >= ORDER_COUNTER && m->score < ORDER_GOOD_CAPTURE;
        const int type = pos.board_piece[m->from];
        const int hist = quiet ? quiet_history(t, side, ply, type, m->from, m->to) : 0;

        // 13.1 Pruning at shallow depth, once a line that escapes mate is known
        const int lmr_depth_guess = depth - 1 - lmr_table[depth < 64 ? depth : 63][move_count < 64 ? move_count : 63];
        if (best > -MATE_BOUND && pos.piece_material[side] > 0) {
            if (quiet && !gives_direct_check(pos, side, *m, enemy_king)) {
                // a quiet check is never pruned for being late or futile
                if (skip_quiets) continue;
                if (depth <= LMP_DEPTH && move_count >= (3 + depth * depth) / (improving ? 1 : 2)) {
                    skip_quiets = true;
                    continue;
                }
                if (!in_check && lmr_depth_guess <= FUTILITY_DEPTH &&
                    eval + FUTILITY_BASE + FUTILITY_PER_PLY * (lmr_depth_guess > 0 ? lmr_depth_guess : 0) <= alpha)
                    continue;
                if (lmr_depth_guess <= SEE_PRUNE_DEPTH &&
                    !see_at_least(pos, *m, -SEE_QUIET_MARGIN * (lmr_depth_guess > 0 ? lmr_depth_guess * lmr_depth_guess : 0)))
                    continue;
            } else if (!quiet && depth <= SEE_PRUNE_DEPTH && m->score < ORDER_KILLER2 &&
                       !see_at_least(pos, *m, -SEE_CAPTURE_MARGIN * depth)) {
                continue;
            }
        }

        // 13.2 Make it; illegal moves are passed over
        make_move(pos, side, m);
        if (made_move_is_illegal(pos, side, m, in_check)) {
            unmake_move(pos, side, m);
            continue;
        }
        pos.nodes++;
        move_count++;
        const bool gives_check = square_attacked(pos, pos.piece_list[o][0], side) != 0;
        here.move = pm;
        set_recapture_square(pos, *m);

        // 13.3 Extensions: checks, and the singular hash move
        int ext = 0;
        if (pm == hash_move && singular_extension != 0)
            ext = singular_extension;
        else if (gives_check && ply < 2 * ev.iteration_depth + 4)
            ext = 1;
        const int new_depth = depth - 1 + ext;

        // 13.4 Late move reductions, re-searched when the reduced search beats alpha
        int s;
        if (depth >= LMR_MIN_DEPTH && move_count > 1 + (PV ? 1 : 0) && (quiet || m->score < ORDER_KILLER2)) {
            int r = lmr_table[depth < 64 ? depth : 63][move_count < 64 ? move_count : 63];
            if (!PV) r++;
            if (killer_or_counter) r--;
            if (gives_check) r--;
            if (improving) r--;
            if (quiet) r -= hist / HISTORY_LMR_DIVISOR;
            else r--;  // a losing capture still deserves a look
            int d = new_depth - r;
            if (d > new_depth) d = new_depth;
            if (d < 1) d = 1;
            s = child<false>(pos, side, d, alpha, PV ? alpha + 1 : beta);
            if (PV) {
                if (s > alpha && d < new_depth) s = child<false>(pos, side, new_depth, alpha, alpha + 1);
                if (s > alpha && s < beta) s = child<true>(pos, side, new_depth, alpha, beta);
            } else if (s > alpha && d < new_depth) {
                s = child<false>(pos, side, new_depth, alpha, beta);
            }
        } else if (PV && move_count > 1) {
            s = child<false>(pos, side, new_depth, alpha, alpha + 1);
            if (s > alpha && s < beta) s = child<true>(pos, side, new_depth, alpha, beta);
        } else {
            s = PV ? child<true>(pos, side, new_depth, alpha, beta) : child<false>(pos, side, new_depth, alpha, beta);
        }
        unmake_move(pos, side, m);
        if (searcher.stop_search) return 0;

        // 13.5 New best, cut-off
        if (s > best) {
            best = s;
            best_from = m->from, best_to = m->to, best_flags = m->flags;
            if (s > alpha) {
                if (s >= beta) break;
                alpha = s;
            }
        }
        if (quiet && quiet_count < 64) quiets_tried[quiet_count++] = pm;
    }

    // 14. No legal move: mate or stalemate (a singular test reports a fail low)
    if (move_count == 0) {
        if (excluded) return alpha;
        return in_check ? ply - MATE : draw_score(side);
    }

    // 15. Ordering memory: a quiet cut-off move gains, the quiet moves tried before it lose
    if (best >= beta && !(best_flags & (MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT))) {
        const uint16_t bm = pack_move(best_from, best_to);
        const int bonus = history_bonus(depth);
        if (t.killers[ply][0] != bm) {
            t.killers[ply][1] = t.killers[ply][0];
            t.killers[ply][0] = bm;
        }
        if (prev_type) t.counter[side][prev_type * 64 + prev_to] = bm;
        update_quiet(t, side, ply, pos.board_piece[best_from], best_from, best_to, bonus);
        for (int k = 0; k < quiet_count; k++) {
            const int f = packed_from(quiets_tried[k]), to = packed_to(quiets_tried[k]);
            update_quiet(t, side, ply, pos.board_piece[f], f, to, -bonus);
        }
    }

    // 16. Store
    if (excluded == 0) {
        const int bound = best >= beta ? BOUND_LOWER : (PV && best > entry_alpha) ? BOUND_EXACT : BOUND_UPPER;
        tt_store_modern(pos, side, best, depth, bound == BOUND_UPPER ? 0 : pack_move(best_from, best_to), bound);
    }
    return best;
}

int modern_search(Position& pos, int side, int depth, int alpha, int beta, bool pv) {
    tables();
    return pv ? node<true>(pos, side, depth, alpha, beta) : node<false>(pos, side, depth, alpha, beta);
}
