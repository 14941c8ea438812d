// SPDX-License-Identifier: GPL-3.0-or-later
// ordering.cpp: the killer moves and the history tables that the generators use to order
// quiet moves, and their updates on refutations; the pickers that take the moves of a list
// best first (two moves or four a step with SSE2).
#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search.h"

// Clears the killers and sets every history entry to -HISTORY_OFFSET (start of a search).
void reset_killers_and_history() {
    std::memset(ordering.killer1, 0, sizeof ordering.killer1);
    std::memset(ordering.killer2, 0, sizeof ordering.killer2);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < HISTORY_SIZE; i++) ordering.history[side][i] = -HISTORY_OFFSET;
    ordering.hash_move = 0;
}

// Records a quiet move that refuted the node (or was its best move) at `depth`: it becomes
// killer1 (the old one moves to killer2), and its history entry rises by depth squared while
// it is below -2048.
void update_killers_and_history(Position& pos, int side, int from, int to, int depth) {
    const uint16_t m = pack_move(from, to);
    if (m != ordering.killer1[pos.ply]) {
        ordering.killer2[pos.ply] = ordering.killer1[pos.ply];
        ordering.killer1[pos.ply] = m;
    }
    int16_t& h = ordering.history[side][m];
    if (h < -2048) h = int16_t(h + depth * depth);
}

// Makes the previous main line the first choice at every ply of the next iteration.
void set_killers_from_pv() {
    bool in_line = true;
    for (int p = 1; p <= MAX_PLY; p++) {
        if (searcher.pv_moves[p] == 0) in_line = false;
        ordering.killer1[p] = in_line ? searcher.pv_moves[p] : 0;
        ordering.killer2[p] = 0;
    }
}

// The highest score of the moves m[0..count), count >= 1.
[[gnu::always_inline]] static inline int top_score(const Move* m, int count) {
#if defined(__SSE2__)
    // A Move is 8 bytes with its score in 16-bit lane 1, so a vector holds two moves with
    // their scores in lanes 1 and 5; the lane-wise maximum over the list leaves the best even
    // move's score in lane 1 and the best odd move's in lane 5 (the other lanes collect
    // maxima of squares and flags that are not read).
    static_assert(sizeof(Move) == 8 && offsetof(Move, score) == 2, "scores sit in lanes 1 and 5");
    if (count >= 4) {
        const int pairs = count / 2;
        const __m128i* v = reinterpret_cast<const __m128i*>(m);
        __m128i top = _mm_loadu_si128(v), other = _mm_loadu_si128(v + 1);
        int k = 2;
        for (; k + 1 < pairs; k += 2) {
            top = _mm_max_epi16(top, _mm_loadu_si128(v + k));
            other = _mm_max_epi16(other, _mm_loadu_si128(v + k + 1));
        }
        if (k < pairs) top = _mm_max_epi16(top, _mm_loadu_si128(v + k));
        top = _mm_max_epi16(top, other);
        const int high = std::max(int16_t(_mm_extract_epi16(top, 1)), int16_t(_mm_extract_epi16(top, 5)));
        return (count & 1) ? std::max(high, int(m[count - 1].score)) : high;
    }
#endif
    int high = m[0].score;
    for (int i = 1; i < count; i++) high = std::max(high, int(m[i].score));
    return high;
}

// Swaps the highest-scored Move of move_stack[first..last] to `first`; the earliest wins ties.
void pick_best(Position& pos, int first, int last) {
    const Move* m = &pos.move_stack[first];
    const int count = last - first + 1;
    if (count < 2) return;
    const int high = top_score(m, count);
    int best = count - 1;  // the last move, when no pair holds the top score
#if defined(__SSE2__)
    // The first move with it: two moves a step, lanes 1 and 5 of the comparison
    const __m128i wanted = _mm_set1_epi16(int16_t(high));
    const __m128i* v = reinterpret_cast<const __m128i*>(m);
    for (int k = 0; k < count / 2; k++) {
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(v + k), wanted)) & 0x0C0C;
        if (hits) {
            best = 2 * k + ((hits & 0x0C) ? 0 : 1);
            break;
        }
    }
#else
    for (int i = 0; i < count; i++)
        if (m[i].score == high) {
            best = i;
            break;
        }
#endif
    if (best != 0) swap_moves(pos, first, first + best);
}

// The slow path of pick_next: the top score of move_stack[first..last], the mask of the moves
// that hold it, and the first of them swapped to `first`.
void pick_top_group(Position& pos, PickState& p, int first, int last) {
    const int count = last - first + 1;
    if (count > 64) {
        pick_best(pos, first, last);
        return;
    }
    const Move* m = &pos.move_stack[first];
    uint64_t mask = 0;
#if defined(__SSE2__)
    if (count >= 4) {
        // Four moves a vector: their low halves (squares, and the score in the top 16 bits of
        // each 32-bit lane) side by side; the last vector overlaps the one before when the
        // count is not a multiple of four. One pass takes the lane-wise maximum, the second
        // compares: the sign bit of each 32-bit lane is its score's comparison.
        __m128i low[16];
        const int quads = (count + 3) / 4;
        auto quad_at = [&](int q) { return q + 1 < quads ? 4 * q : count - 4; };
        __m128i top = _mm_set1_epi16(INT16_MIN);
        for (int q = 0; q < quads; q++) {
            const int at = quad_at(q);
            const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at)));
            const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at + 2)));
            low[q] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            top = _mm_max_epi16(top, low[q]);
        }
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(1, 0, 3, 2)));
        top = _mm_max_epi16(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i wanted = _mm_set1_epi16(int16_t(_mm_extract_epi16(top, 1)));
        for (int q = 0; q < quads; q++)
            mask |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi16(low[q], wanted)))) << quad_at(q);
    } else
#endif
    {
        const int high = top_score(m, count);
        for (int k = 0; k < count; k++)
            if (m[k].score == high) mask |= uint64_t(1) << k;
    }
    const int best = __builtin_ctzll(mask);
    p.ties = mask & (mask - 1);
    p.base = first;
    if (best != 0) swap_moves(pos, first, first + best);
}
