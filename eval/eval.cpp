// SPDX-License-Identifier: GPL-3.0-or-later
// eval.cpp: the evaluation driver. It picks a path by game phase and material, applies the
// lazy bound, consults and fills the evaluation cache (score_table), and leaves eval_threat,
// ply_material and last_positional for the search. The terms come from the term modules.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "eval.h"

__thread EvalState ev;

// 2^64 / size rounded up; the low 64 bits of magic x key then hold the fraction key / size,
// and its product with the size has the remainder as its high 64 bits.
void set_score_slot_divisor() {
    ev.score_slot_divisor = ev.score_table_size;
    ev.score_slot_magic = ~uint64_t(0) / ev.score_slot_divisor + 1;
}

// Lazy-margin widening by the rank of a passer's most advanced pawn, ranks 1 to 8.
static const int16_t passer_margin_by_rank[2][8] = {
    {0, 10, 20, 60, 120, 240, 300, 0},  // white
    {0, 300, 240, 120, 60, 20, 10, 0},  // black
};

// Game phase from the piece material of both sides: 0 opening .. 3 endgame.
static uint8_t phase_of(int total_piece_material) {
    if (total_piece_material >= 5301) return 0;
    if (total_piece_material >= 4200) return 1;
    if (total_piece_material >= 1770) return 2;
    return 3;
}

// Flags byte of the cache: the side to move and the four unmoved king/rook pairs.
uint8_t score_entry_flags(const Position& pos, int side) {
    uint8_t flags = uint8_t(side);
    if (pos.square_move_count[4] == 0) {
        if (pos.square_move_count[7] == 0) flags |= 0x04;
        if (pos.square_move_count[0] == 0) flags |= 0x08;
    }
    if (pos.square_move_count[60] == 0) {
        if (pos.square_move_count[63] == 0) flags |= 0x10;
        if (pos.square_move_count[56] == 0) flags |= 0x20;
    }
    return flags;
}

// The lazy-margin widening for a passer of `color` on `file`, from the rank of its most
// advanced pawn there.
int passer_lazy_margin(const Position& pos, int color, int file) {
    return file_pawns(pos, color, file) ? passer_margin_by_rank[color][front_pawn_rank(pos, color, file)] : 0;
}

// Widens the lazy margin by the passers of `color` until the bound no longer decides the
// window; returns the widened margin.
static int widen_for_passers(const Position& pos, int color, int margin, int lazy, int bound, bool above) {
    if (!(ev.passer_flags & (1 << color))) return margin;
    for (int f = 0; f < 8; f++) {
        if (pos.pawns_on_file[color][f] == 0 || !(ev.pawn_file_info[color][f] & 0x8)) continue;
        margin += passer_lazy_margin(pos, color, f);
        if (above ? lazy - margin <= bound : lazy + margin >= bound) break;
    }
    return margin;
}

// Sets eval_threat from the hanging pieces, weak pawns and king danger of both sides. The
// endgame path leaves the king-danger conditions out.
static inline void compute_eval_threat(int side, bool endgame) {
    const int o = side ^ 1;
    const bool danger_o = !endgame && ev.king_danger_flag[o] != 0;
    if (ev.hanging_pieces[side] > 0 || (!endgame && ev.king_danger_flag[side] != 0))
        ev.eval_threat = danger_o ? 41 : 31;
    else if (ev.weak_pawns[side] > 0 && ev.hanging_pieces[o] == 0 && ev.weak_pawns[side] > ev.weak_pawns[o])
        ev.eval_threat = danger_o ? 40 : 30;
    else
        ev.eval_threat = danger_o ? -40 : 0;
}

// Writes the cache entry of the current position (e, the slot its probe found).
static void store_score(const Position& pos, ScoreEntry& e, int side, int score) {
    e.lock = pos.key_check;
    e.score = int16_t(score);
    e.flags = score_entry_flags(pos, side);
    e.threat = ev.eval_threat;
}

static void clear_counters() {
    for (int c = 0; c < 2; c++) {
        ev.hanging_pieces[c] = ev.weak_pawns[c] = ev.king_danger_flag[c] = 0;
        ev.piece_score[c] = ev.threat_score[c] = ev.king_safety[c] = ev.king_attack[c] = ev.space_score[c] = 0;
    }
}

// Tells whether a pawnless ending is a bare-material draw.
static bool pawnless_draw(const Position& pos) {
    const int pm[2] = {pos.piece_material[WHITE], pos.piece_material[BLACK]};
    if (pm[0] == 0 && pm[1] == 0) return true;
    if (pm[0] == 0 || pm[1] == 0) {
        const int c = pm[0] == 0 ? BLACK : WHITE;  // the side with pieces
        if (pm[c] < rook_value_setting) return true;
        if (pos.piece_count[c] == 2) {
            const int a = pos.piece_list[c][1], b = pos.piece_list[c][2];
            if (pm[c] == 2 * knight_value_setting && pos.board_piece[a] == KNIGHT && pos.board_piece[b] == KNIGHT)
                return true;
            if (pos.board_piece[a] == BISHOP && pos.board_piece[b] == BISHOP && square_color[a] == square_color[b])
                return true;
        }
        return false;
    }
    if (pm[0] < rook_value_setting && pm[1] < rook_value_setting) return true;
    return pm[0] == pm[1] && pm[0] <= queen_value_setting;
}

// Phase-2 adjustments: queen endings are halved and lose for too few pawns; a lone queen
// against a queen and a minor piece without pawns is held.
static void phase_two_adjustments(const Position& pos) {
    if (pos.piece_material[WHITE] == queen_value_setting && pos.piece_material[BLACK] == queen_value_setting) {
        ev.eval_score[WHITE] >>= 1;
        ev.eval_score[BLACK] >>= 1;
        if (pos.material[WHITE] != pos.material[BLACK]) {
            const int c = pos.material[WHITE] > pos.material[BLACK] ? WHITE : BLACK;
            if (pos.pawn_count[c] < 5) ev.eval_score[c] -= 20;
            if (pos.pawn_count[c] < 4) ev.eval_score[c] -= 20;
            if (pos.pawn_count[c] == 1) {
                const int p = pos.pawn_list[c][1];
                const int relative_rank = c == WHITE ? rank_of(p) : 7 - rank_of(p);
                if (relative_rank >= 4 && distance_max[pos.piece_list[c][0]][p] <= 2)
                    ev.eval_score[c] += 30;
                else
                    ev.eval_score[c] -= 10;
            }
        }
    }
    if (pos.pawn_count[WHITE] == 0 && pos.pawn_count[BLACK] == 0) {
        for (int c = 0; c < 2; c++) {
            const int o = c ^ 1;
            if (pos.material[c] == queen_value_setting && pos.material[o] > queen_value_setting &&
                pos.material[o] <= queen_value_setting + bishop_value_setting) {
                ev.eval_score[c] = 0;
                ev.eval_score[o] = -200;
            }
        }
    }
}

// The static score of the position for `side` (the side to move) in centipawns, not yet
// bounded. *exact is 1 for a complete evaluation or cache hit, 0 for the material balance
// or a lazy bound. check_hint > 0 marks a quiescence node in check.
static inline int evaluate_unbounded(Position& pos, int side, int check_hint, int alpha, int beta, uint8_t* exact) {
    const int o = side ^ 1;
    const int balance = pos.material[side] - pos.material[o];

    // 1. Per-call results
    ev.ply_material[pos.ply] = int16_t(balance);
    ev.eval_side = uint8_t(side);
    ev.game_phase = phase_of(pos.piece_material[WHITE] + pos.piece_material[BLACK]);
    ev.eval_threat = 0;
    *exact = 0;

    // 2. Material only: Knowledge none, or in check with material on the board
    if ((engine_flags & KNOWLEDGE_NONE_FLAG) || (check_hint > 0 && pos.material[WHITE] + pos.material[BLACK] > 700))
        return int16_t(balance);

    // 3. Prepare the accumulators and the bonuses the cache does not keep
    for (int c = 0; c < 2; c++) {
        ev.eval_score[c] = ev.king_danger_estimate[c] = ev.pawn_score[c] = ev.passer_score[c] = ev.mobility_count[c] = 0;
        ev.pawn_file_min[c] = ev.pawn_file_max[c] = 0xFF;
    }
    reset_king_tropism();
    ev.eval_bonus[o] = 0;
    ev.eval_bonus[side] = 3;
    ev.eval_bonus[ev.engine_color] += ev.root_move_bonus[1];
    if (pos.type_count[ev.engine_color][QUEEN] > 0) ev.eval_bonus[ev.engine_color] += 7;
    if (std::abs(pos.material[WHITE] - pos.material[BLACK]) > 80) {
        const int L = pos.material[WHITE] > pos.material[BLACK] ? WHITE : BLACK, T = L ^ 1;
        const int gain = (3320 - pos.piece_material[T]) / 40;
        ev.eval_bonus[L] += int16_t(gain < 35 ? gain : 35);
        if (pos.pawn_count[L] < 5) ev.eval_bonus[T] += int16_t((6 - pos.pawn_count[L]) * 5);
        if (T == ev.engine_color && pos.type_count[T][QUEEN] == 0) ev.eval_bonus[T] -= 15;
    }
    if (ev.game_phase != 3) {
        // One side at most is behind in pieces
        const int gap = pos.piece_material[WHITE] - pos.piece_material[BLACK];
        const int c = gap < 0 ? WHITE : BLACK, deficit = gap < 0 ? -gap : gap;
        if (deficit > 90) ev.eval_bonus[c] += int16_t(deficit < 130 ? -75 : -(deficit / 7));
    }

    // 4. Cache probe; the middle-game entries exclude the bonuses
    ScoreEntry& hit = score_entry(pos);
    ev.eval_cache_probes++;
    if (hit.lock == pos.key_check && hit.flags == score_entry_flags(pos, side)) {
        ev.eval_cache_hits++;
        ev.eval_threat = hit.threat;
        *exact = 1;
        if (ev.game_phase <= 2) return int16_t(hit.score - ev.eval_bonus[o] + ev.eval_bonus[side]);
        return hit.score;
    }

    // 5. Endgame paths
    if (ev.game_phase == 3) {
        // The bonus goes inside eval_score here
        ev.eval_score[WHITE] = ev.eval_bonus[WHITE];
        ev.eval_score[BLACK] = ev.eval_bonus[BLACK];
        clear_counters();
        *exact = 1;
        int result;
        if (pos.pawn_count[WHITE] == 0 && pos.pawn_count[BLACK] == 0) {
            if (pawnless_draw(pos)) return 0;
            evaluate_pawnless(pos, side);
            ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
            result = balance + ev.last_positional;
        } else if (pos.piece_material[WHITE] == 0 && pos.piece_material[BLACK] == 0) {
            evaluate_pawn_ending(pos, side);
            ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
            const bool one_side_pawns = pos.pawn_count[WHITE] == 0 || pos.pawn_count[BLACK] == 0;
            result = one_side_pawns ? ev.last_positional : balance + ev.last_positional;
        } else {
            int16_t score;  // a lazy bound, or the scaled result with last_positional set
            if (evaluate_piece_ending(pos, side, alpha, beta, &score)) {
                ev.eval_lazy_returns++;
                *exact = 0;
                return score;
            }
            compute_eval_threat(side, true);
            result = score;
        }
        store_score(pos, hit, side, result);
        return int16_t(result);
    }

    // 6. Middle-game lazy bound
    evaluate_pawns(pos);
    if (ev.iteration_depth > 1) {
        king_danger_estimate_term(pos);
        const int lazy = balance + (ev.pawn_score[side] - ev.pawn_score[o]) +
                         (ev.king_danger_estimate[side] - ev.king_danger_estimate[o]) + (ev.eval_bonus[side] - ev.eval_bonus[o]);
        int margin = 90;
        if (lazy - margin > beta) {
            margin = widen_for_passers(pos, o, margin, lazy, beta, true);
            if (lazy - margin > beta) {
                ev.eval_lazy_returns++;
                return int16_t(lazy - margin);
            }
        } else if (lazy + margin < alpha) {
            margin = widen_for_passers(pos, side, margin, lazy, alpha, false);
            if (lazy + margin < alpha) {
                ev.eval_lazy_returns++;
                return int16_t(lazy + margin);
            }
        }
    }

    // 7. Full evaluation, part 1: maps, passers, pawns, pieces, bishop pair, king safety
    *exact = 1;
    clear_counters();
    build_king_maps(pos);
    build_piece_map(pos, side);
    build_piece_map(pos, o);
    reset_piece_flags();
    ev.promo_moves[WHITE] = ev.promo_moves[BLACK] = 20;
    if (ev.passer_flags) evaluate_passers(pos);
    pawn_piece_terms(pos, WHITE);
    pawn_piece_terms(pos, BLACK);
    const uint64_t attacked[2] = {attacked_squares(pos, WHITE), attacked_squares(pos, BLACK)};
    for (int c = 0; c < 2; c++) {
        // A piece no enemy piece or pawn attacks and no enemy slider waits behind scores
        // nothing in attacked_piece_term
        const uint64_t hit = attacked[c ^ 1];
        for (int i = pos.piece_count[c]; i >= 1; i--) {
            const int s = pos.piece_list[c][i], t = pos.board_piece[s];
            ev.piece_score[c] += t == KNIGHT   ? knight_term(pos, s)
                              : t == BISHOP ? bishop_term(pos, s)
                              : t == ROOK   ? rook_term(pos, s)
                                            : queen_term(pos, s);
            if (((hit >> s) & 1) || ev.discovery_threat[s]) ev.threat_score[c] += attacked_piece_term(pos, s, t);
        }
    }
    const int centre_pawns =
        pos.pawns_on_file[0][3] + pos.pawns_on_file[0][4] + pos.pawns_on_file[1][3] + pos.pawns_on_file[1][4];
    for (int c = 0; c < 2; c++)
        if (pos.type_count[c][BISHOP] > 1) ev.piece_score[c] += int16_t(19 - 3 * centre_pawns);
    for (int c = 0; c < 2; c++) {
        const int ks = king_safety_term(pos, c, attacked[c ^ 1]);
        ev.king_safety[c] = int16_t(ks < 0 ? ks : 0);
    }

    // 8. Full evaluation, part 2: threats, centre, development, totals
    compute_eval_threat(side, false);
    if (ev.weak_pawns[side] > 1) ev.threat_score[side] -= int16_t(3 * ev.weak_pawns[side] * ev.weak_pawns[side]);
    if (ev.hanging_pieces[side] > 1) ev.threat_score[side] -= int16_t(5 * ev.hanging_pieces[side] * ev.hanging_pieces[side]);
    for (int sq : {27, 28, 35, 36}) {  // d4, e4, d5, e5
        if (pos.board_color[sq] != EMPTY) {
            ev.eval_score[pos.board_color[sq]] += 2;
            continue;
        }
        if (ev.attack_count[WHITE][sq] && !ev.attack_count[BLACK][sq] && !pos.pawn_attack_count[BLACK][sq])
            ev.eval_score[WHITE] += 3;
        if (ev.attack_count[BLACK][sq] && !ev.attack_count[WHITE][sq] && !pos.pawn_attack_count[WHITE][sq])
            ev.eval_score[BLACK] += 3;
    }
    if (ev.game_phase == 0) {
        development_term(pos, WHITE);
        development_term(pos, BLACK);
    }
    for (int c = 0; c < 2; c++) {
        ev.king_attack[c] *= 3;
        ev.mobility_count[c] *= 2;
        ev.eval_score[c] += int16_t(ev.king_attack[c] + ev.king_safety[c] + ev.threat_score[c] + ev.piece_score[c] + ev.space_score[c] +
                                 ev.mobility_count[c] + ev.pawn_score[c] + ev.passer_score[c]);
    }
    if (ev.game_phase == 2) phase_two_adjustments(pos);

    // 9. Store the score without the bonuses, return it with them
    ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
    store_score(pos, hit, side, balance + ev.last_positional);
    return int16_t(balance + ev.last_positional + ev.eval_bonus[side] - ev.eval_bonus[o]);
}

// Every path's score (material only, cache hit, lazy bound, endgame, full) is bounded in one
// place; the cache keeps the unbounded score, bounded again whenever it is read.
int16_t evaluate(Position& pos, int side, int check_hint, int alpha, int beta, uint8_t* exact) {
    return int16_t(bound_evaluation(evaluate_unbounded(pos, side, check_hint, alpha, beta, exact)));
}

// Recounts type_count from the lists, recomputes the game phase, the root material and each
// colour's root castling flag (not castled, king and a corner rook unmoved on their squares).
void prepare_evaluation(Position& pos) {
    int material = 0;
    for (int c = 0; c < 2; c++) {
        for (int t = PAWN; t <= QUEEN; t++) pos.type_count[c][t] = 0;
        pos.type_count[c][PAWN] = pos.pawn_count[c];
        for (int i = 1; i <= pos.piece_count[c]; i++) pos.type_count[c][pos.board_piece[pos.piece_list[c][i]]]++;
        const int8_t* n = pos.type_count[c];
        material += n[PAWN] + 3 * (n[KNIGHT] + n[BISHOP]) + 5 * n[ROOK] + 9 * n[QUEEN];
        const int k = king_home[c];
        auto unmoved_rook = [&](int sq) {
            return pos.board_piece[sq] == ROOK && pos.board_color[sq] == c && pos.square_move_count[sq] == 0;
        };
        ev.root_castling[c] = pos.has_castled[c] == 0 && pos.board_piece[k] == KING && pos.board_color[k] == c &&
                           pos.square_move_count[k] == 0 && (unmoved_rook(k - 4) || unmoved_rook(k + 3));
    }
    ev.game_phase = phase_of(pos.piece_material[WHITE] + pos.piece_material[BLACK]);
    ev.root_material = int8_t(material < 127 ? material : 127);
}

// Empties the evaluation cache.
void clear_score_table() {
    if (!ev.score_table) return;
    ev.score_table_clears++;
    for (uint32_t i = 0; i < ev.score_table_size; i++) {
        ScoreEntry& e = score_table_entry(i);
        e.flags = SCORE_ENTRY_EMPTY;
        e.threat = 0;
    }
}

bool own_evaluation_caches(uint32_t score_entries) {
    if (!ev.pawn_hash) {
        ev.pawn_hash = static_cast<PawnEntry*>(std::calloc(pawn_hash_mask + 1, sizeof(PawnEntry)));
        if (!ev.pawn_hash) return false;
    }
    if (!ev.score_table || ev.score_table_size != score_entries) {
        std::free(ev.score_table);
        ev.score_table = static_cast<ScoreEntry*>(std::malloc(size_t(score_entries) * sizeof(ScoreEntry)));
        if (!ev.score_table) return false;
        ev.score_table_size = score_entries;
        ev.score_stride = sizeof(ScoreEntry);
        clear_score_table();
    }
    return true;
}

void copy_root_evaluation(const EvalState& from) {
    ev.engine_color = from.engine_color;
    ev.iteration_depth = from.iteration_depth;
    std::memcpy(ev.root_move_bonus, from.root_move_bonus, sizeof ev.root_move_bonus);
    std::memcpy(ev.ply_material, from.ply_material, sizeof ev.ply_material);
    ev.game_phase = from.game_phase;
    std::memcpy(ev.root_castling, from.root_castling, sizeof ev.root_castling);
}

void release_evaluation_caches() {
    std::free(ev.pawn_hash);
    std::free(ev.score_table);
    ev.pawn_hash = nullptr;
    ev.score_table = nullptr;
}
