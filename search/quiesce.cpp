// SPDX-License-Identifier: GPL-3.0-or-later
// quiesce.cpp: the quiescence search below the horizon. Captures (and, in checks mode,
// quiet checking moves) are searched until the position is quiet; the side to move may
// stand pat on its static score. Probes the transposition tables without a depth test.
#include <cstdlib>

#include "../eval/eval.h"
#include "search.h"

// Tells whether a capture that failed the margin may still give check from its destination
// and is worth the attack test: no enemy pawn guards the square, and the piece (not a pawn
// or king) stands on a line toward the enemy king.
static bool check_candidate(int to, int opponent) {
    const int type = board_piece[to];
    if (pawn_attack_count[opponent][to] != 0 || type == PAWN || type == KING) return false;
    return may_give_check_from(type, to, piece_list[opponent][0]);
}

// Searches captures from the position, `side` to move, at quiescence depth qdepth; returns
// the fail-soft score for `side` (0 once the search is stopped).
int16_t quiesce(int side, int qdepth, int alpha, int beta, int known_check) {
    const int o = side ^ 1;

    // 1. Entry: clock, per-ply state, the hard ply limit
    if (clock_check_stops()) return 0;
    quiesce_nodes++;
    null_count[ply + 1] = null_count[ply - 1];
    extension_count[ply] = 0;
    if (ply >= max_ply) return int16_t(beta);
    if (ply > seldepth) seldepth = ply;
    ply_flags[ply] = 0;
    hash_move = 0;

    // 2. Transposition probe, any depth
    const HashEntry* entry = tt_entry(side);
    if (entry->check == key_check) {
        const int s = tt_score_from_entry(entry->score);
        const int bound = entry->flags & 7;
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER && s >= beta) || (bound == BOUND_UPPER && s <= alpha))
            return int16_t(s);
        hash_move = entry->move;
    }

    // 3-4. Check and the delta margin
    const bool in_check = known_check >= 0 ? known_check != 0 : square_attacked(piece_list[side][0], o) != 0;
    if (in_check) ply_flags[ply] |= PLY_IN_CHECK;
    int margin = piece_material[WHITE] + piece_material[BLACK] <= queen_value_setting ? 700 : 50;

    // 5-6. Static score, stand pat and the move list
    uint8_t exact;
    int e, best;
    bool checks_mode = false, searched = false;
    if (in_check) {
        e = evaluate(side, 1, alpha, beta, &exact);
        generate_moves(side);
        if (ply_first_move[ply + 1] == ply_first_move[ply]) return int16_t(ply - MATE);
        best = NO_SCORE;
        margin = 200;
    } else {
        e = evaluate(side, -qdepth, alpha, beta, &exact);
        if (e > alpha) {
            if (e >= beta) return int16_t(e);
            alpha = e;
        }
        checks_mode = ply < extension_limit && type_count[side][QUEEN] > 0 &&
                      piece_material[side] > queen_value_setting &&
                      ((ply_flags[ply - 1] & PLY_IN_CHECK) || std::abs(eval_threat) >= 40 ||
                       (qdepth == 0 && null_count[ply] != 0 && null_count[ply] != null_count[ply - 2] &&
                        piece_material[side] > bishop_value_setting + queen_value_setting));
        if (checks_mode)
            generate_captures_and_checks(side);
        else
            generate_captures(side);
        if (ply_first_move[ply + 1] == ply_first_move[ply]) return int16_t(e);
        best = e;
        searched = true;
    }

    // 7-8. Move loop, best generation score first
    const int stand_pat_alpha = alpha;
    int best_from = 0, best_to = 0;
    if (in_check)
        prefetch_evasion_children(side);
    else if (checks_mode)
        prefetch_list_children(side);
    else
        prefetch_capture_children(side, alpha - e - margin);
    const int first = ply_first_move[ply], last = ply_first_move[ply + 1] - 1;
    PickState pick;
    for (int i = first; i <= last; i++) {
        pick_next(pick, i, last);
        Move* m = &move_stack[i];

        // 8.1 Delta pruning and the pawn-attack filter, before the move is made
        if (!checks_mode && (!in_check || (searched && best > -MATE_BOUND))) {
            const int v = piece_value[board_piece[m->to]];
            const bool enough = v + e + margin >= alpha || (m->flags & MOVE_PROMOTION);
            const bool safe = pawn_attack_count[o][m->to] == 0 || piece_value[board_piece[m->from]] <= v + 100;
            if (!enough || !safe) continue;
        }

        // 8.2 Make it; an illegal move scores as mated
        make_move(side, m);
        nodes++;
        if (made_move_is_illegal(side, m, in_check)) {
            m->score = int16_t(ply - MATE);
            unmake_move(side, m);
            continue;
        }

        // 8.3 Checks mode: quiet moves and poor captures only when they give check safely
        int reply_check = -1;  // whether the reply is made in check, when tested here
        if (checks_mode) {
            const int captured = game_history[game_ply].captured_type;
            const bool worth = ((m->flags & MOVE_CAPTURE) && piece_value[captured] + e + margin >= alpha) ||
                               (m->flags & MOVE_PROMOTION);
            if (!worth) {
                bool gives_check = false;
                if (!(m->flags & MOVE_CAPTURE) || check_candidate(m->to, o))
                    gives_check = square_attacked(piece_list[o][0], side);
                if (!gives_check || (!square_attacked(m->to, side) && square_attacked(m->to, o))) {
                    m->score = int16_t(alpha);
                    unmake_move(side, m);
                    continue;
                }
                reply_check = 1;
            }
        }

        // 8.4 Search the reply
        ply++;
        const int s = -quiesce(o, qdepth + 1, -beta, -alpha, reply_check);
        ply--;
        m->score = int16_t(s);
        unmake_move(side, m);
        searched = true;
        if (stop_search) return 0;

        // 8.5 New best, cut-off
        if (s > best) {
            best = s;
            best_from = m->from, best_to = m->to;
            if (s > alpha) {
                if (s >= beta) {
                    tt_store(side, s, -qdepth, m->from, m->to, 0, BOUND_LOWER);
                    return int16_t(s);
                }
                alpha = s;
            }
        }
    }

    // 9. End of the loop
    if (!searched) return int16_t(ply - MATE);
    if (alpha == stand_pat_alpha) return int16_t(best);
    tt_store(side, best, -qdepth, best_from, best_to, 0, BOUND_LOWER);
    return int16_t(best);
}
