// SPDX-License-Identifier: GPL-3.0-or-later
// alphabeta.cpp: search, the recursive fail-soft alpha-beta search below the root, with
// draw detection, transposition probes, an adaptive null move that also detects threats,
// static cut-offs, futility, multi-cut, an ordering scout and the extension rules.
#include <cstring>

#include "../eval/eval.h"
#include "search.h"
#include "syzygy.h"


enum HashState { HASH_NONE, HASH_SHALLOW_CUT, HASH_MOVE_ONLY };

// Tunables of the search below the root.
constexpr int COMBINATION_NULL_R = 4;         // plies: null-move reduction with Combination_Search
constexpr int NULL_R_DEEP = 3;                // plies: automatic reduction at deep nodes
constexpr int NULL_R_SHALLOW = 2;             // plies: automatic reduction elsewhere
constexpr int NULL_R_DEEP_DEPTH = 8;          // plies: deeper nodes take the deep reduction
constexpr int NULL_R_PIECES_DEPTH = 5;        // plies: deeper nodes with more than two pieces too
constexpr int NULL_MIN_DEPTH = 2;             // plies: the null move is tried deeper than this
constexpr int NULL_ENDGAME_DEPTH = 6;         // plies: with little material, only this shallow
constexpr int THREAT_MARGIN = 150;            // centipawns below the material balance that a
                                              // failed null move must fall to reveal a threat
constexpr int STATIC_CUT_DEPTH = 2;           // plies: a static cut-off returns at once this shallow
constexpr int STATIC_CUT_THREAT_LIMIT = 30;   // centipawns: eval_threat that still allows one
constexpr int FUTILITY_MARGIN = 60;           // centipawns, futility at depth 1
constexpr int FUTILITY_NO_QUEEN_MARGIN = 50;  // centipawns added when the opponent lacks a queen's material
constexpr int MULTICUT_REDUCTION = 4;         // plies: the multi-cut searches this much shallower
constexpr int MULTICUT_PROBE_DEPTH = 4;       // plies: at or below it a multi-cut search is a reduced probe
constexpr int SCOUT_MIN_DEPTH = 4;            // plies: the ordering scout runs deeper than this
constexpr int SCOUT_REDUCTION = 3;            // plies: the scout searches this much shallower
constexpr int SCOUT_FIRST_SCORE = 5000;       // ordering score of the move the scout found to raise alpha

// A draw inside the tree is worth +contempt to the engine.
int draw_score(int side) { return side == ev.engine_color ? contempt : -contempt; }

// Passes the move: writes an empty game record; the keys stay (the tables are per side).
void make_null_move(Position& pos) {
    GameRecord& R = pos.game_history[++pos.game_ply];
    R.move = 0;
    R.captured_type = NONE;
    R.captured_color = EMPTY;
    R.flags = 0;
    R.saved_last_irreversible_ply = pos.last_irreversible_ply;
    R.saved_key_index = pos.key_index;
    R.saved_key_check = pos.key_check;
    R.saved_pawn_key = pos.pawn_key;
    R.saved_ep_square = pos.ep_square;
    pos.ep_square = NO_SQUARE;
    pos.last_to_square = NO_SQUARE;
    pos.last_irreversible_ply = pos.game_ply;
}

void unmake_null_move(Position& pos) {
    const GameRecord& R = pos.game_history[pos.game_ply];
    pos.last_irreversible_ply = R.saved_last_irreversible_ply;
    pos.ep_square = R.saved_ep_square;
    pos.game_ply--;
}

int search_child(Position& pos, int side, Move* m, int depth, int alpha, int beta, int no_multicut, bool count_null) {
    make_move(pos, side, m);
    if (made_move_is_illegal(pos, side, m, (searcher.ply_flags[pos.ply] & PLY_IN_CHECK) != 0)) {
        unmake_move(pos, side, m);
        return ILLEGAL_MOVE_SCORE;
    }
    set_recapture_square(pos, *m);
    if (count_null) searcher.null_count[pos.ply + 1]++;
    pos.ply++;
    const int v = -search(pos, side ^ 1, depth, -beta, -alpha, 0, no_multicut);
    pos.ply--;
    if (count_null) searcher.null_count[pos.ply + 1]--;
    unmake_move(pos, side, m);
    return v;
}

// Returns the fail-soft score of the position for `side` searched to `depth` plies; 0 when
// the search was stopped meanwhile (the caller must not trust it).
int16_t search(Position& pos, int side, int depth, int alpha, int beta, int after_null, int no_multicut) {
    const int o = side ^ 1;
    SearchNode n{side, depth, alpha, beta, after_null, no_multicut, false, false, false, NULL_NOT_TRIED, 0, 0, 0};

    // 1. Entry. The node's list starts empty now: the null move's subtree generates above it
    // before the node generates its own moves.
    searcher.null_count[pos.ply + 1] = searcher.null_count[pos.ply - 1];
    pos.ply_first_move[pos.ply + 1] = pos.ply_first_move[pos.ply];
    if (clock_check_stops(pos)) return 0;
    searcher.extension_count[pos.ply] = 0;
    searcher.recapture_extended[pos.ply] = 0;
    searcher.ply_flags[pos.ply] = 0;

    // 2. Draws by repetition (one earlier occurrence counts) and the fifty-move rule
    // (a FEN's clock may put the last capture or pawn move before the first record)
    if (pos.game_ply - 3 > pos.last_irreversible_ply &&
        (repetitions(pos, pos.game_ply + 1, 1) != 0 || fifty_move_limit_reached(pos)))
        return int16_t(draw_score(side));

    // 3. Check extension
    searcher.check_count[pos.ply] = searcher.check_count[pos.ply - 2];
    if (!after_null && square_attacked(pos, pos.piece_list[side][0], o)) {
        n.in_check = true;
        searcher.ply_flags[pos.ply] |= PLY_IN_CHECK;
        n.depth++;
        searcher.extension_count[pos.ply]++;
        searcher.check_count[pos.ply]++;
    }

    // 4. Bookkeeping and mate distance
    ev.ply_material[pos.ply] = int16_t(pos.material[side] - pos.material[o]);
    if (pos.ply >= searcher.max_ply) return int16_t(beta);
    if (pos.ply > searcher.seldepth) searcher.seldepth = pos.ply;
    if (alpha + pos.ply > MATE - 2) return int16_t(bound_evaluation(ev.ply_material[pos.ply]));

    // 5. Extension rules, then the horizon
    if (entry_extensions(pos, n)) return int16_t(draw_score(side));
    if (n.depth <= 0) return quiesce(pos, side, 0, alpha, beta, after_null ? -1 : n.in_check);

    // 6. Null-move reduction
    int R;
    if ((engine_flags & COMBINATION_SEARCH_FLAG) && searcher.first_root_move) {
        R = COMBINATION_NULL_R;
    } else if (nullmove_r) {
        R = nullmove_r;
    } else {
        R = (n.depth > NULL_R_DEEP_DEPTH || (n.depth > NULL_R_PIECES_DEPTH && pos.piece_count[side] > 2)) ? NULL_R_DEEP
                                                                                               : NULL_R_SHALLOW;
        if (searcher.first_root_move && pos.ply % 2 == 0) R++;
    }
    searcher.null_reduction[side] = int8_t(R);

    // 7. Transposition probe
    ordering.hash_move = 0;
    HashState hash_state = HASH_NONE;
    const HashEntry entry = tt_read(tt_entry(pos, side));
    if (entry.check == pos.key_check) {
        if (entry.flags & TT_MATERIAL_THREAT) {
            searcher.ply_flags[pos.ply] |= PLY_MATERIAL_THREAT;
            n.threat = true;
        } else if (entry.flags & TT_MATE_THREAT) {
            searcher.ply_flags[pos.ply] |= PLY_MATE_THREAT;
            n.threat = true;
        }
        const int bound = entry.flags & 7;
        if (bound != BOUND_LOWER && n.depth - R - 1 <= entry.depth && entry.score < beta) n.threat = true;
        if (entry.depth >= n.depth) {
            const int s = tt_score_from_entry(pos, entry.score);
            if (bound == BOUND_EXACT || (bound == BOUND_LOWER && s >= beta) || (bound == BOUND_UPPER && s <= alpha))
                return int16_t(s);
            ordering.hash_move = entry.move;
            if (ordering.hash_move) hash_state = HASH_MOVE_ONLY;
        } else {
            ordering.hash_move = entry.move;
            if (entry.score >= beta && bound != BOUND_UPPER)
                hash_state = HASH_SHALLOW_CUT;
            else if (ordering.hash_move)
                hash_state = HASH_MOVE_ONLY;
        }
    }

    // 8. Endgame tables: a result they prove ends the node
    if (syzygy_probe_wanted(pos, n.depth, after_null)) {
        int s;
        if (syzygy_probe_search(pos, side, n.depth, s)) return int16_t(s);
    }

    // 9. Null move
    if (!after_null && n.depth > NULL_MIN_DEPTH && !n.in_check && !n.threat &&
        (searcher.null_count[pos.ply - 1] == 0 || searcher.null_count[pos.ply - 1] < searcher.null_count[pos.ply - 2]) && pos.piece_material[side] > 0 &&
        (pos.piece_material[WHITE] + pos.piece_material[BLACK] > 2 * rook_value_setting || n.depth <= NULL_ENDGAME_DEPTH)) {
        const uint16_t saved_hash_move = ordering.hash_move;
        const int8_t saved_last_to = pos.last_to_square;
        make_null_move(pos);
        searcher.recapture_square[pos.ply] = 0;
        pos.nodes++;
        searcher.null_count[pos.ply + 1]++;
        pos.ply++;
        const int v = n.depth > R + 1 ? -search(pos, o, n.depth - R - 1, -beta, -alpha, 1, no_multicut)
                                      : -quiesce(pos, o, 0, -beta, -alpha, 0);
        pos.ply--;
        searcher.null_count[pos.ply + 1]--;
        unmake_null_move(pos);
        ordering.hash_move = saved_hash_move;
        pos.last_to_square = saved_last_to;
        if (searcher.stop_search) return 0;
        n.null_score = v;
        if (v >= beta) {
            tt_store_null(pos, side, v, n.depth);
            return int16_t(v);
        }
        if (v < ev.ply_material[pos.ply] - THREAT_MARGIN) {
            n.threat = true;
            if (v < -MATE_BOUND) {
                searcher.ply_flags[pos.ply] |= PLY_MATE_THREAT;
                n.null_score = NULL_MATE_THREAT;
            } else {
                searcher.ply_flags[pos.ply] |= PLY_MATERIAL_THREAT;
            }
        }
    }

    // 10. Move generation, static cut-off and futility, multi-cut
    int futility_base = NO_SCORE;
    bool futile_skip = false;
    bool generated = false;
    uint8_t exact;
    // Static cut-off: returns the node's result at depth <= STATIC_CUT_DEPTH, else NO_SCORE;
    // deeper, the node searches one ply less. At depth 1 it also sets up futility.
    auto static_step = [&]() -> int {
        const int e = evaluate(pos, side, 0, alpha, beta, &exact);
        if (e >= beta && ev.eval_threat < STATIC_CUT_THREAT_LIMIT) {
            if (n.depth <= STATIC_CUT_DEPTH) return e;
            n.depth--;
        } else if (e < beta && n.depth == 1) {
            const int no_queen = pos.piece_material[o] < queen_value_setting ? FUTILITY_NO_QUEEN_MARGIN : 0;
            futility_base = e + FUTILITY_MARGIN + no_queen;
            if (futility_base >= alpha) futility_base = NO_SCORE;
        }
        return NO_SCORE;
    };
    if (n.in_check) {
        generate_legal_moves(pos, side);
        prefetch_list_children(pos, side);
        generated = true;
        const int count = pos.ply_first_move[pos.ply + 1] - pos.ply_first_move[pos.ply];
        if (count == 0) return int16_t(pos.ply - MATE);
        if (count == 1 && single_reply_extends(pos, pos.move_stack[pos.ply_first_move[pos.ply]])) {
            n.depth++;
            searcher.extension_count[pos.ply]++;
        }
        n.null_score = THREAT_CHECKS_DONE;
    } else if (n.depth <= STATIC_CUT_DEPTH) {
        const int cut = static_step();
        if (cut != NO_SCORE) return int16_t(cut);
    } else if (hash_state == HASH_SHALLOW_CUT) {
        bool multicut_ran = false;
        int cuts = 0;
        if (no_multicut == 0 && searcher.ply_flags[pos.ply] == 0 && pos.piece_material[side] > 0) {
            multicut_ran = true;
            generate_moves(pos, side);
            prefetch_list_children(pos, side);
            generated = true;
            const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1] - 1;
            PickState pick;
            for (int i = first; i <= last; i++) {
                pick_next(pos, pick, i, last);
                Move* m = &pos.move_stack[i];
                if (i == first && pack_move(m->from, m->to) == ordering.hash_move) {
                    cuts++;
                    continue;
                }
                const int v = search_child(pos, side, m, n.depth - MULTICUT_REDUCTION, beta - 1, beta, 1,
                                           n.depth <= MULTICUT_PROBE_DEPTH);
                m->score = int16_t(v);
                if (searcher.stop_search) return 0;
                if (v >= beta) {
                    if (cuts > 0) return int16_t(v);
                    cuts++;
                }
            }
        }
        if ((!multicut_ran || cuts < 2) && searcher.ply_flags[pos.ply] == 0) static_step();
    }
    if (!generated) {
        generate_moves(pos, side);
        prefetch_list_children(pos, side, futility_base != NO_SCORE ? alpha - futility_base : NO_SCORE);
    }
    n.first = pos.ply_first_move[pos.ply];
    n.last = pos.ply_first_move[pos.ply + 1] - 1;
    if (n.last < n.first) return int16_t(draw_score(side));

    // 11. Ordering scout for nodes without a usable entry
    if (hash_state == HASH_NONE && n.depth > SCOUT_MIN_DEPTH) {
        PickState pick;
        for (int i = n.first; i <= n.last; i++) {
            pick_next(pos, pick, i, n.last);
            Move* m = &pos.move_stack[i];
            const int v = search_child(pos, side, m, n.depth - SCOUT_REDUCTION, alpha, beta, no_multicut, false);
            m->score = int16_t(v);
            if (searcher.stop_search) return 0;
            if (v > alpha) {
                m->score = SCOUT_FIRST_SCORE;
                break;
            }
        }
    }

    // 12. Move loop
    const int entry_alpha = alpha;
    n.loop_alpha = alpha;
    int best = NO_SCORE, best_from = 0, best_to = 0;
    uint32_t best_flags = 0;
    const int enemy_king = pos.piece_list[o][0];
    PickState pick;
    for (int i = n.first; i <= n.last; i++) {
        pick_next(pos, pick, i, n.last);
        Move* m = &pos.move_stack[i];
        pos.nodes++;

        // 12.1 Futility before the move: quiet moves that cannot give check are skipped
        if (futility_base != NO_SCORE) {
            const bool keep =
                ((m->flags & MOVE_CAPTURE) && piece_value[pos.board_piece[m->to]] + futility_base >= alpha) ||
                (m->flags & (MOVE_PROMOTION | MOVE_PAWN_ADVANCE));
            if (!keep && !may_give_check_from(pos.board_piece[m->from], m->to, enemy_king)) {
                futile_skip = true;
                continue;
            }
        }

        // 12.2 Make it; an illegal move scores as mated
        make_move(pos, side, m);
        if (made_move_is_illegal(pos, side, m, n.in_check)) {
            m->score = int16_t(pos.ply - MATE);
            unmake_move(pos, side, m);
            continue;
        }

        // 12.3 Futility after the move: only captures worth it, pawn pushes and checks
        if (futility_base != NO_SCORE) {
            const int captured = pos.game_history[pos.game_ply].captured_type;
            const bool keep = (captured != NONE && piece_value[captured] + futility_base >= alpha) ||
                              (m->flags & (MOVE_PROMOTION | MOVE_PAWN_ADVANCE)) ||
                              square_attacked(pos, pos.piece_list[o][0], side);
            if (!keep) {
                unmake_move(pos, side, m);
                futile_skip = true;
                continue;
            }
        }

        // 12.4 Search the reply
        set_recapture_square(pos, *m);
        pos.ply++;
        int s = -search(pos, o, n.depth - 1, -beta, -alpha, 0, no_multicut);
        pos.ply--;
        m->score = int16_t(s);
        unmake_move(pos, side, m);

        // 12.5 Threat and singular re-searches; the singular test picks and scores moves
        // further down the list, so the picking starts afresh
        if (s > alpha && !searcher.stop_search) {
            n.alpha = alpha;
            s = move_loop_extensions(pos, n, m, s);
            pick = PickState();
        }

        // 12.6 Stop, new best, cut-off
        if (searcher.stop_search) return 0;
        if (s > best) {
            best = s;
            best_from = m->from, best_to = m->to, best_flags = m->flags;
            if (s > alpha) {
                if (s >= beta) {
                    // 13. Fail high
                    if (!(m->flags & MOVE_CAPTURE)) update_killers_and_history(pos, side, m->from, m->to, n.depth);
                    tt_store(pos, side, s, n.depth, m->from, m->to, n.threat, BOUND_LOWER);
                    return int16_t(s);
                }
                alpha = s;
            }
        }
    }

    // 14. End of the move loop
    if (best == NO_SCORE) {
        if (n.in_check) return int16_t(pos.ply - MATE);
        if (futile_skip) return int16_t(futility_base);
        return int16_t(draw_score(side));
    }
    if (alpha == entry_alpha) {
        tt_store(pos, side, best, n.depth, 0, 0, n.threat, BOUND_UPPER);
        return int16_t(best);
    }
    if (!(best_flags & MOVE_CAPTURE)) update_killers_and_history(pos, side, best_from, best_to, n.depth);
    tt_store(pos, side, best, n.depth, best_from, best_to, n.threat, futile_skip ? BOUND_LOWER : BOUND_EXACT);
    return int16_t(best);
}
