// SPDX-License-Identifier: GPL-3.0-or-later
// extensions.cpp: the rules that lengthen forcing lines by a ply, and the perpetual-check
// draw. They run at node entry (recaptures, pawn endings, queen approach, advanced pawns,
// checks at the horizon, undefended blockers), at a single reply to check, and after a move
// raised alpha (the threat re-search and the singular extension).
#include <cstdlib>

#include "../eval/eval.h"
#include "search.h"

// Value of the piece captured by the move k records back (k = 0: the move into this node).
static int captured_value(Position& pos, int k) {
    const int idx = pos.game_ply - k;
    return idx >= 1 ? piece_value[pos.game_history[idx].captured_type] : 0;
}

// Expected score of the side to move at the current ply (odd plies: the engine).
static int expected_here(Position& pos) { return searcher.expected_score[(pos.ply & 1) ? 0 : 1]; }

// Tells whether the pawn that just reached its sixth or seventh rank (on last_to_square) is
// worth extending for: always on the seventh; on the sixth when nothing stands in front of
// it and its own pawns guard the square at least as often as the enemy's.
static bool advanced_pawn_passes(Position& pos) {
    const int q = pos.last_to_square;
    if (q < 0) return false;
    const int c = pos.board_color[q];
    if (c == EMPTY) return false;
    const int relative_rank = c == WHITE ? rank_of(q) : 7 - rank_of(q);
    if (relative_rank == 6) return true;
    const int front = c == WHITE ? q + 8 : q - 8;
    if (pos.board_piece[front] == PAWN) return false;
    return pos.pawn_attack_count[c][q] >= pos.pawn_attack_count[c ^ 1][q];
}

static void extend(Position& pos, SearchNode& n, bool marked) {
    n.depth++;
    searcher.extension_count[pos.ply]++;
    if (marked) searcher.recapture_extended[pos.ply] = 1;
    searcher.search_stats.entry_extensions++;
}

// The recapture variants while ply < extension_limit; true when one extended.
static bool recapture_extensions(Position& pos, SearchNode& n) {
    const int side = n.side, o = side ^ 1;
    const int v0 = captured_value(pos, 0), v1 = captured_value(pos, 1);
    const int here = searcher.recapture_square[pos.ply - 1];
    if (here == searcher.recapture_square[pos.ply - 2]) {
        // a) The same square twice
        if (searcher.recapture_extended[pos.ply - 1] == 0) {
            const int capture_sq = here - 1;
            const int k = pos.piece_list[o][0];
            const int fixed = (k == 0 || k == 1 || k == 2) ? 1 : 0;  // b1 by a king on a1..c1, else a1
            if (std::abs(v0 - v1) < 20 && ev.ply_material[pos.ply] <= 50) {
                extend(pos, n, true);
                return true;
            }
            if (pos.type_count[side][QUEEN] > 0 && !(searcher.ply_flags[pos.ply - 1] & PLY_IN_CHECK) &&
                pos.piece_count[side] > 2 && ev.ply_material[pos.ply] <= 50 && distance_max[capture_sq][fixed] != 0) {
                extend(pos, n, true);
                return true;
            }
            if (v0 > v1 + 20 && (v1 > pawn_value_setting || v0 <= rook_value_setting) &&
                pos.material[side] + 40 < pos.material[o] && pos.ply <= ev.iteration_depth) {
                extend(pos, n, true);
                return true;
            }
        }
        if (pos.ply > 4 && here == searcher.recapture_square[pos.ply - 4] && std::abs(v0 - captured_value(pos, 3)) < 20 &&
            searcher.recapture_extended[pos.ply - 2] == 0 && ev.ply_material[pos.ply] <= 50) {
            extend(pos, n, true);
            return true;
        }
    } else if (searcher.recapture_square[pos.ply - 2] != 0 && std::abs(v0 - v1) < 20 && v0 > pawn_value_setting &&
               ev.ply_material[pos.ply] <= 50 && searcher.recapture_extended[pos.ply - 1] == 0) {
        // b) Captures on two different squares that even out
        extend(pos, n, true);
        return true;
    }
    return false;
}

// Tells whether the last seven (or, with a queen as the only piece, ten) moves of the side
// all gave check, the opponent never captured in between, and its last five moves were made
// with one piece: a perpetual check.
static bool perpetual_check(Position& pos, const SearchNode& n) {
    if (n.alpha > 0 || n.in_check || searcher.check_count[pos.ply - 1] <= 6) return false;
    const bool lone_queen = pos.piece_material[n.side] == queen_value_setting;
    if (lone_queen && searcher.check_count[pos.ply - 1] <= 9) return false;
    const int deepest = lone_queen ? 19 : 13;
    for (int k = 1; k <= deepest; k += 2) {
        const int p = pos.ply - k;
        if (p < 0 || !(searcher.ply_flags[p] & PLY_IN_CHECK) || searcher.recapture_square[p] != 0) return false;
    }
    const int G = pos.game_ply;
    if (G - 9 < 1) return false;
    for (int k = 9; k >= 3; k -= 2)
        if (packed_to(pos.game_history[G - k].move) != packed_from(pos.game_history[G - k + 2].move)) return false;
    return true;
}

// Runs the extension rules at node entry; true when the node ends as a perpetual-check draw.
bool entry_extensions(Position& pos, SearchNode& n) {
    const int side = n.side, o = side ^ 1;
    const GameRecord& last = pos.game_history[pos.game_ply];
    uint8_t exact;

    if (pos.ply < searcher.extension_limit) {
        // 1. Recaptures, and the capture into a pawn ending
        if (searcher.recapture_square[pos.ply - 1] != 0 && searcher.extension_count[pos.ply - 1] < 2) {
            recapture_extensions(pos, n);
            if (pos.piece_material[WHITE] == 0 && pos.piece_material[BLACK] == 0 &&
                captured_value(pos, 0) >= knight_value_setting && ev.ply_material[pos.ply] <= 150)
                extend(pos, n, false);
        }
        // 2. A queen that just came next to the king's neighbourhood unopposed
        if (searcher.extension_count[pos.ply] == 0 && pos.last_to_square != NO_SQUARE &&
            pos.board_piece[pos.last_to_square] == QUEEN &&
            distance_max[pos.piece_list[side][0]][pos.last_to_square] <= 2 &&
            !square_attacked(pos, pos.last_to_square, side)) {
            extend(pos, n, false);
            n.queen_threat = true;
        }
        // 3. A pawn on its sixth or seventh rank that holds up
        if ((last.flags & MOVE_PAWN_ADVANCE) && searcher.extension_count[pos.ply] == 0) {
            const int e = evaluate(pos, side, 0, n.alpha, n.beta, &exact);
            if (e >= expected_here(pos) && advanced_pawn_passes(pos)) {
                searcher.ply_flags[pos.ply] |= PLY_PAWN_PUSH_EXTENDED;
                extend(pos, n, false);
            }
        }
    } else {
        // 1. Deep recapture of an even exchange
        const int here = searcher.recapture_square[pos.ply - 1];
        if (here != 0 && here == searcher.recapture_square[pos.ply - 2] &&
            std::abs(captured_value(pos, 0) - captured_value(pos, 1)) < 20 && searcher.recapture_extended[pos.ply - 1] == 0 &&
            searcher.extension_count[pos.ply - 1] == 0 && ev.ply_material[pos.ply] <= 50 && pos.ply <= 2 * ev.iteration_depth)
            extend(pos, n, true);
        // 2. Deep advanced pawn in a thin position; the mark stays even without an extension
        if ((last.flags & MOVE_PAWN_ADVANCE) && searcher.extension_count[pos.ply] == 0 &&
            pos.piece_material[WHITE] + pos.piece_material[BLACK] < 1770 && pos.ply < 2 * searcher.extension_limit &&
            advanced_pawn_passes(pos)) {
            searcher.ply_flags[pos.ply] |= PLY_PAWN_PUSH_EXTENDED;
            if (evaluate(pos, side, 0, n.alpha, n.beta, &exact) >= expected_here(pos)) extend(pos, n, false);
        }
    }

    // Perpetual check
    if (perpetual_check(pos, n)) {
        searcher.search_stats.perpetual_draws++;
        return true;
    }

    // Check continuation at the horizon: the opponent just got out of check
    const bool opponent_was_in_check = (searcher.ply_flags[pos.ply - 1] & PLY_IN_CHECK) != 0;
    if (n.depth == 0 && opponent_was_in_check && n.alpha <= 0 && searcher.check_count[pos.ply - 1] < 9) {
        bool allowed = true;
        if (pos.ply > searcher.extension_limit) {
            allowed = searcher.check_count[pos.ply - 1] > 3 && pos.ply >= 7 && (searcher.ply_flags[pos.ply - 3] & PLY_IN_CHECK) &&
                      (searcher.ply_flags[pos.ply - 5] & PLY_IN_CHECK) && (searcher.ply_flags[pos.ply - 7] & PLY_IN_CHECK);
        }
        // Record 0 is never written: after the first move from a set-up position it reads as
        // an empty record (to-square 0), so a root in check is continued too.
        if (allowed &&
            packed_to(pos.game_history[pos.game_ply].move) != packed_to(pos.game_history[pos.game_ply - 1].move) &&
            evaluate(pos, side, 0, n.alpha, n.beta, &exact) < n.beta) {
            n.depth = 1;
            searcher.extension_count[pos.ply]++;
            searcher.search_stats.horizon_checks++;
        }
    }

    // A piece that blocked the check and stands undefended
    if (searcher.extension_count[pos.ply] == 0 && opponent_was_in_check && pos.last_to_square != NO_SQUARE &&
        pos.board_piece[pos.last_to_square] != KING && searcher.recapture_square[pos.ply - 1] == 0 &&
        searcher.extension_count[pos.ply - 1] < 2 && ev.ply_material[pos.ply] <= 150 &&
        !square_attacked(pos, pos.last_to_square, o)) {
        extend(pos, n, false);
        searcher.search_stats.blocker_extensions++;
    }
    return false;
}

// Tells whether the only legal reply to a check extends the node.
bool single_reply_extends(Position& pos, const Move& reply) {
    const bool in_range =
        pos.ply < searcher.extension_limit || ((searcher.ply_flags[pos.ply - 2] & PLY_IN_CHECK) && pos.ply < 2 * searcher.extension_limit);
    const int gain = pos.board_color[reply.to] != EMPTY ? piece_value[pos.board_piece[reply.to]] : 0;
    const bool extends = in_range && searcher.extension_count[pos.ply] < 2 && ev.ply_material[pos.ply] + gain >= -50;
    if (extends) searcher.search_stats.single_replies++;
    return extends;
}

// Searches move m again at the node's full depth with one more extension counted; returns
// its score. The threat re-search counts the move's node again (count_node), the singular
// one does not.
static int research_full_depth(Position& pos, SearchNode& n, Move* m, bool count_node) {
    make_move(pos, n.side, m);
    if (count_node) pos.nodes++;
    set_recapture_square(pos, *m);
    searcher.extension_count[pos.ply]++;
    pos.ply++;
    const int s = -search(pos, n.side ^ 1, n.depth, -n.beta, -n.alpha, 0, n.no_multicut);
    pos.ply--;
    searcher.extension_count[pos.ply]--;
    unmake_move(pos, n.side, m);
    m->score = int16_t(s);
    return s;
}

// The threat check: a null move at this node searched against a bound a little below the
// move's score. Returns true when it reveals a threat (the move is then searched again).
static bool threat_check(Position& pos, SearchNode& n, int s) {
    const int o = n.side ^ 1;
    int bound;
    if (forward_pruning == 0) {
        const int x = expected_here(pos);
        bound = n.alpha < x - 100 ? s - 70 : n.alpha - 70;
    } else {
        bound = n.alpha - 500;
    }
    if (bound < -MATE_BOUND) bound = -MATE_BOUND;

    const uint16_t saved_hash_move = ordering.hash_move;
    const int8_t saved_last_to = pos.last_to_square;
    const int16_t saved_count = searcher.extension_count[pos.ply + 1];
    const uint16_t saved_flags = searcher.ply_flags[pos.ply + 1];
    make_null_move(pos);
    searcher.recapture_square[pos.ply] = 0;
    pos.nodes++;
    searcher.search_stats.threat_checks++;
    pos.ply++;
    const int v = -search(pos, o, n.depth - 3, -bound - 1, -bound, 2, n.no_multicut);
    pos.ply--;
    unmake_null_move(pos);
    ordering.hash_move = saved_hash_move;
    pos.last_to_square = saved_last_to;
    searcher.extension_count[pos.ply + 1] = saved_count;
    searcher.ply_flags[pos.ply + 1] = saved_flags;

    if (v > bound) return false;
    n.threat = true;
    if (v < -MATE_BOUND)
        searcher.ply_flags[pos.ply] |= PLY_MATE_THREAT;
    else if (v < ev.ply_material[pos.ply] - 150)
        searcher.ply_flags[pos.ply] |= PLY_MATERIAL_THREAT;
    return true;
}

// The singular test: every other move searched a little below alpha at reduced depth; when
// none reaches the bound, the move is searched again one ply deeper. Returns its score.
static int singular_extension(Position& pos, SearchNode& n, Move* m, int s) {
    const int side = n.side;
    const bool combination = (engine_flags & COMBINATION_SEARCH_FLAG) != 0;
    const int child_extensions = searcher.extension_count[pos.ply + 1] + searcher.extension_count[pos.ply];
    if (forward_pruning == 2 || n.depth <= 5 || (combination && (pos.ply & 1)) ||
        !(searcher.null_count[pos.ply] == 0 || searcher.null_count[pos.ply] < searcher.null_count[pos.ply - 1]) ||
        !(child_extensions == 0 || (child_extensions == 1 && n.in_check)) || n.alpha != n.loop_alpha)
        return s;

    searcher.search_stats.singular_tests++;
    int sb = n.alpha - 50;
    if (sb < -MATE_BOUND) sb = -MATE_BOUND;
    if (sb > MATE_BOUND) sb = MATE_BOUND;
    const int current = int(m - pos.move_stack);
    for (int i = n.first; i <= n.last; i++) {
        if (i == current) continue;
        if (i > current) pick_best(pos, i, n.last);
        Move* t = &pos.move_stack[i];
        if (i < current && t->score < sb) continue;
        const int v = search_child(pos, side, t, n.depth - 4, sb, sb + 1, n.no_multicut, false);
        if (v == ILLEGAL_MOVE_SCORE) {
            t->score = int16_t(pos.ply - MATE);
            continue;
        }
        if (searcher.stop_search) return s;
        if (v >= sb + 1) return s;
    }
    searcher.search_stats.singular_extensions++;
    return research_full_depth(pos, n, m, false);
}

// Runs the threat re-search and then the singular extension for move m, whose score s
// raised alpha. Returns the move's score (re-searched or not).
int move_loop_extensions(Position& pos, SearchNode& n, Move* m, int s) {
    const int side = n.side, o = side ^ 1;

    // Group 1: no extension at all
    if (pos.ply >= searcher.extension_limit || s >= MATE_BOUND) return s;

    // Group 2: no threat checks at this node any more
    const bool combination = (engine_flags & COMBINATION_SEARCH_FLAG) != 0;
    if (n.null_score == THREAT_CHECKS_DONE || n.depth <= 3 || searcher.extension_count[pos.ply] != 0 ||
        (searcher.ply_flags[pos.ply] & PLY_PAWN_PUSH_EXTENDED) || n.queen_threat || pos.material[side] + 40 < pos.material[o] ||
        (searcher.null_count[pos.ply] != 0 && searcher.null_count[pos.ply] >= searcher.null_count[pos.ply - 1]) ||
        (combination && ((pos.ply & 1) || s < n.beta))) {
        n.null_score = THREAT_CHECKS_DONE;
        return singular_extension(pos, n, m, s);
    }

    // Group 3: the reply was extended already
    const bool child_in_check = (searcher.ply_flags[pos.ply + 1] & PLY_IN_CHECK) != 0;
    const int child_extensions = searcher.extension_count[pos.ply + 1];
    if (child_extensions != 0 && !(child_extensions == 1 && child_in_check)) return singular_extension(pos, n, m, s);

    // 1. A known mate threat re-searches at once; otherwise one threat check per node
    if (n.null_score != NULL_MATE_THREAT) {
        n.null_score = THREAT_CHECKS_DONE;
        if (n.after_null) return singular_extension(pos, n, m, s);
        if (!threat_check(pos, n, s)) return singular_extension(pos, n, m, s);
        n.null_score = NULL_MATE_THREAT;
        if (searcher.stop_search) return s;
    }

    // 2. The threat re-search
    searcher.search_stats.threat_researches++;
    return research_full_depth(pos, n, m, true);
}
