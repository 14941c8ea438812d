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
static bool check_candidate(Position& pos, int to, int opponent) {
    const int type = pos.board_piece[to];
    if (pos.pawn_attack_count[opponent][to] != 0 || type == PAWN || type == KING) return false;
    return may_give_check_from(type, to, pos.piece_list[opponent][0]);
}

// Searches captures from the position, `side` to move, at quiescence depth qdepth; returns
// the fail-soft score for `side` (0 once the search is stopped).
int16_t quiesce(Position& pos, int side, int qdepth, int alpha, int beta, int known_check) {
    const int o = side ^ 1;

    // 1. Entry: clock, per-ply state, the hard ply limit
    if (clock_check_stops(pos)) return 0;
    searcher.quiesce_nodes++;
    searcher.null_count[pos.ply + 1] = searcher.null_count[pos.ply - 1];
    searcher.extension_count[pos.ply] = 0;
    if (pos.ply >= searcher.max_ply) return int16_t(beta);
    if (pos.ply > searcher.seldepth) searcher.seldepth = pos.ply;
    searcher.ply_flags[pos.ply] = 0;
    ordering.hash_move = 0;

    // 2. Transposition probe, any depth
    const HashEntry entry = tt_read(tt_entry(pos, side));
    if (entry.check == pos.key_check) {
        const int s = tt_score_from_entry(pos, entry.score);
        const int bound = entry.flags & 7;
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER && s >= beta) || (bound == BOUND_UPPER && s <= alpha))
            return int16_t(s);
        ordering.hash_move = entry.move;
    }

    // 3. Check and the delta margin
    const bool in_check = known_check >= 0 ? known_check != 0 : square_attacked(pos, pos.piece_list[side][0], o) != 0;
    if (in_check) searcher.ply_flags[pos.ply] |= PLY_IN_CHECK;
    int margin = pos.piece_material[WHITE] + pos.piece_material[BLACK] <= queen_value_setting ? 700 : 50;

    // 4. Static score, stand pat and the move list
    uint8_t exact;
    int e, best;
    bool checks_mode = false, searched = false;
    if (in_check) {
        e = evaluate(pos, side, 1, alpha, beta, &exact);
        generate_moves(pos, side);
        if (pos.ply_first_move[pos.ply + 1] == pos.ply_first_move[pos.ply]) return int16_t(pos.ply - MATE);
        best = NO_SCORE;
        margin = 200;
    } else {
        e = evaluate(pos, side, -qdepth, alpha, beta, &exact);
        if (e > alpha) {
            if (e >= beta) return int16_t(e);
            alpha = e;
        }
        checks_mode = pos.ply < searcher.extension_limit && pos.type_count[side][QUEEN] > 0 &&
                      pos.piece_material[side] > queen_value_setting &&
                      ((searcher.ply_flags[pos.ply - 1] & PLY_IN_CHECK) || std::abs(ev.eval_threat) >= 40 ||
                       (qdepth == 0 && searcher.null_count[pos.ply] != 0 && searcher.null_count[pos.ply] != searcher.null_count[pos.ply - 2] &&
                        pos.piece_material[side] > bishop_value_setting + queen_value_setting));
        if (checks_mode)
            generate_captures_and_checks(pos, side);
        else
            generate_captures(pos, side);
        if (pos.ply_first_move[pos.ply + 1] == pos.ply_first_move[pos.ply]) return int16_t(e);
        best = e;
        searched = true;
    }

    // 5. Move loop, best generation score first
    const int stand_pat_alpha = alpha;
    int best_from = 0, best_to = 0;
    if (in_check)
        prefetch_evasion_children(pos, side);
    else if (checks_mode)
        prefetch_list_children(pos, side);
    else
        prefetch_capture_children(pos, side, alpha - e - margin);
    const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1] - 1;
    PickState pick;
    for (int i = first; i <= last; i++) {
        pick_next(pos, pick, i, last);
        Move* m = &pos.move_stack[i];

        // 5.1 Delta pruning and the pawn-attack filter, before the move is made
        if (!checks_mode && (!in_check || (searched && best > -MATE_BOUND))) {
            const int v = piece_value[pos.board_piece[m->to]];
            const bool enough = v + e + margin >= alpha || (m->flags & MOVE_PROMOTION);
            const bool safe = pos.pawn_attack_count[o][m->to] == 0 || piece_value[pos.board_piece[m->from]] <= v + 100;
            if (!enough || !safe) continue;
        }

        // 5.2 Make it; an illegal move scores as mated
        make_move(pos, side, m);
        pos.nodes++;
        if (made_move_is_illegal(pos, side, m, in_check)) {
            m->score = int16_t(pos.ply - MATE);
            unmake_move(pos, side, m);
            continue;
        }

        // 5.3 Checks mode: quiet moves and poor captures only when they give check safely
        int reply_check = -1;  // whether the reply is made in check, when tested here
        if (checks_mode) {
            const int captured = pos.game_history[pos.game_ply].captured_type;
            const bool worth = ((m->flags & MOVE_CAPTURE) && piece_value[captured] + e + margin >= alpha) ||
                               (m->flags & MOVE_PROMOTION);
            if (!worth) {
                bool gives_check = false;
                if (!(m->flags & MOVE_CAPTURE) || check_candidate(pos, m->to, o))
                    gives_check = square_attacked(pos, pos.piece_list[o][0], side);
                if (!gives_check || (!square_attacked(pos, m->to, side) && square_attacked(pos, m->to, o))) {
                    m->score = int16_t(alpha);
                    unmake_move(pos, side, m);
                    continue;
                }
                reply_check = 1;
            }
        }

        // 5.4 Search the reply
        pos.ply++;
        const int s = -quiesce(pos, o, qdepth + 1, -beta, -alpha, reply_check);
        pos.ply--;
        m->score = int16_t(s);
        unmake_move(pos, side, m);
        searched = true;
        if (searcher.stop_search) return 0;

        // 5.5 New best, cut-off
        if (s > best) {
            best = s;
            best_from = m->from, best_to = m->to;
            if (s > alpha) {
                if (s >= beta) {
                    tt_store(pos, side, s, -qdepth, m->from, m->to, 0, BOUND_LOWER);
                    return int16_t(s);
                }
                alpha = s;
            }
        }
    }

    // 6. End of the loop
    if (!searched) return int16_t(pos.ply - MATE);
    if (alpha == stand_pat_alpha) return int16_t(best);
    tt_store(pos, side, best, -qdepth, best_from, best_to, 0, BOUND_LOWER);
    return int16_t(best);
}
