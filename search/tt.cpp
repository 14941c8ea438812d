// SPDX-License-Identifier: GPL-3.0-or-later
// tt.cpp: the two transposition tables (one per side to move), their store routine with
// its replacement rule, the null-move store, the store of learned positions, clearing, the
// age (known only here) and the prefetch of a list's child entries. The probes are made by
// their users (search, quiesce, the root and the main-line walk).
#include <atomic>
#include <cstring>

#include "../book/book.h"
#include "search.h"
#include "threads.h"

HashEntry* tt[2];
uint32_t tt_stride = sizeof(HashEntry);
uint32_t tt_mask = 131071;

// Entries filled since the last clear, each thread counting its own stores into empty
// entries (index: the thread's helper_id, 0 the main thread, which also counts the learned
// records), so that no two threads write one counter; tt_filled adds them up. Two threads
// filling the same empty entry at once may both count it.
static std::atomic<uint32_t> tt_fills[MAX_THREADS];

// Counts an entry filled by this thread: only this thread writes its counter, so a plain
// increment of it is enough.
static inline void count_fill() {
    std::atomic<uint32_t>& fills = tt_fills[searcher.helper_id];
    fills.store(fills.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint32_t tt_filled() {
    uint32_t total = 0;
    for (const std::atomic<uint32_t>& fills : tt_fills) total += fills.load(std::memory_order_relaxed);
    return total;
}

void tt_set_filled(uint32_t count) {
    for (std::atomic<uint32_t>& fills : tt_fills) fills.store(0, std::memory_order_relaxed);
    tt_fills[0].store(count, std::memory_order_relaxed);
}

// The age of the entries. A game starts at age 0; each search raises it by one, and each
// move played raises it too, up to one past the wrap point. The search that finds it above
// TT_AGE_WRAP wraps round: every entry's age goes back to 0 and the search runs at age 1,
// so the entries of the searches before stay replaceable. Rather than rewriting every
// entry, a reset is counted (tt_games, itself wrapping at 256): an entry whose game is not
// the current count reads as age 0.
constexpr uint8_t TT_AGE_WRAP = 250;       // the highest age a search runs with
constexpr uint8_t TT_FIRST_AGE = 1;        // the age of the first search after a wrap
constexpr uint8_t TT_CLEARED_AGE = 1;      // the age an emptied entry carries
constexpr uint8_t TT_LEARNED_AGE = 32;     // the age of the entries loaded from the learning file
static uint8_t tt_age;                     // the current search's age
static uint8_t tt_games;                   // age resets so far (mod 256)

// The file's bound byte is the tables' exact bound.
static_assert(LEARN_BOUND_EXACT == BOUND_EXACT);

int tt_entry_age(const HashEntry* e) { return e->game == tt_games ? e->age : 0; }
void tt_set_age(HashEntry* e, uint8_t age) { e->age = age, e->game = tt_games; }
int tt_search_age() { return tt_age; }
void tt_set_search_age(uint8_t age) { tt_age = age; }

// Replacement: a deeper or equal store, or any store over an entry of an older search.
static inline bool tt_replaceable(const HashEntry& e, int depth) {
    return depth >= e.depth || tt_age > tt_entry_age(&e);
}

// Stores a search result for the current position, `side` to move. `score` is relative to
// the root; mate scores are made relative to the node. An upper bound keeps the move of an
// entry of the same position. The entry is read and written whole, once each.
void tt_store(Position& pos, int side, int score, int depth, int from, int to, int copy_threat, int bound) {
    // 1. The entry; a check-extended node at its second extension stores one ply shallower
    HashEntry* slot = tt_entry(pos, side);
    const HashEntry old = tt_read(slot);
    if ((searcher.ply_flags[pos.ply] & PLY_IN_CHECK) && searcher.extension_count[pos.ply] > 1) depth -= 1;

    // 2. Replacement rule and fill count
    if (!tt_replaceable(old, depth)) return;
    if (old.depth == TT_EMPTY_DEPTH) count_fill();

    // 3. The new entry; the old threat bits are dropped
    HashEntry e;
    e.check = pos.key_check;
    e.move = bound == BOUND_UPPER ? (old.check == pos.key_check ? old.move : 0) : pack_move(from, to);
    e.score = int16_t(tt_score_to_entry(pos, score));
    uint8_t flags = uint8_t(bound);
    if (copy_threat) {
        if (searcher.ply_flags[pos.ply] & PLY_MATE_THREAT)
            flags |= TT_MATE_THREAT;
        else if (searcher.ply_flags[pos.ply] & PLY_MATERIAL_THREAT)
            flags |= TT_MATERIAL_THREAT;
    }
    e.flags = flags;
    e.depth = int8_t(depth);
    tt_set_age(&e, tt_age);
    tt_write(slot, e);
}

// The modern search's store: its results replace an entry of the same search unless that
// one is more than MODERN_REPLACE_SLACK plies deeper, and always when exact. The move stays
// when the store has none and the entry belongs to this position. No threat bits.
constexpr int MODERN_REPLACE_SLACK = 3;  // plies
void tt_store_modern(Position& pos, int side, int score, int depth, uint16_t move, int bound) {
    HashEntry* slot = tt_entry(pos, side);
    const HashEntry old = tt_read(slot);
    if (bound != BOUND_EXACT && depth + MODERN_REPLACE_SLACK < old.depth && tt_age <= tt_entry_age(&old)) return;
    if (old.depth == TT_EMPTY_DEPTH) count_fill();
    HashEntry e;
    e.check = pos.key_check;
    e.move = move != 0 || old.check != pos.key_check ? move : old.move;
    e.score = int16_t(tt_score_to_entry(pos, score));
    e.flags = uint8_t(bound);
    e.depth = int8_t(depth);
    tt_set_age(&e, tt_age);
    tt_write(slot, e);
}

// Stores the fail-high of a null move: a lower bound without threat bits; the move stays
// when the entry already belongs to this position.
void tt_store_null(Position& pos, int side, int score, int depth) {
    HashEntry* slot = tt_entry(pos, side);
    const HashEntry old = tt_read(slot);
    if (!tt_replaceable(old, depth)) return;
    if (old.depth == TT_EMPTY_DEPTH) count_fill();
    HashEntry e;
    e.check = pos.key_check;
    e.move = old.check == pos.key_check ? old.move : 0;
    e.score = int16_t(tt_score_to_entry(pos, score));
    e.flags = BOUND_LOWER;
    e.depth = int8_t(depth);
    tt_set_age(&e, tt_age);
    tt_write(slot, e);
}

// Empties both tables.
void tt_clear() {
    for (int side = 0; side < 2; side++) {
        if (!tt[side]) continue;
        for (uint32_t i = 0; i <= tt_mask; i++)
            *tt_slot(side, i) = HashEntry{0, 0, 0, 0, TT_EMPTY_DEPTH, TT_CLEARED_AGE, tt_games};
    }
    tt_set_filled(0);
}

// Sets the age of every entry of both tables to 0 (a new game). Counting the reset is enough:
// an entry aged before it reads as age 0. Only when the count comes round to a value that
// old entries may still carry are the ages rewritten.
void tt_reset_ages() {
    if (++tt_games != 0) return;
    for (int side = 0; side < 2; side++) {
        if (!tt[side]) continue;
        for (uint32_t i = 0; i <= tt_mask; i++) tt_slot(side, i)->age = 0, tt_slot(side, i)->game = 0;
    }
}

// Raises the age at the start of a search; past TT_AGE_WRAP it wraps round: every entry's
// age is re-based to 0 and the search runs at TT_FIRST_AGE.
void tt_age_search() {
    tt_age++;
    if (tt_age > TT_AGE_WRAP) {
        tt_reset_ages();
        tt_age = TT_FIRST_AGE;
    }
}

// Raises the age for a move played on the board, at most to one past the wrap point: the
// next search wraps then.
void tt_age_move() {
    if (tt_age <= TT_AGE_WRAP) tt_age++;
}

// A new game: age 0 and every entry's age 0 (the entries themselves stay).
void tt_new_game() {
    tt_age = 0;
    tt_reset_ages();
}

// Puts one record of the learning file into the side's table at `index` & tt_mask, over
// whatever the slot holds, with the learned age; nothing when the tables are not allocated.
void tt_store_learned(int side, uint32_t index, uint32_t check, uint16_t move, int16_t score, uint8_t bound,
                      int8_t depth) {
    if (!tt[WHITE] || !tt[BLACK]) return;
    HashEntry& e = *tt_slot(side, index & tt_mask);
    e.check = check;
    e.move = move;
    e.score = score;
    e.flags = bound;
    e.depth = depth;
    tt_set_age(&e, TT_LEARNED_AGE);
    count_fill();
}

// The list walk of prefetch_list_children, with the cache's own loads compiled in or out.
// Apart from the search routines it has the registers to itself and keeps the keys and bases
// in them. It must be inlined into its caller: a routine of nothing but loads and prefetches
// counts as free of effects to the optimiser, and a call of it would be dropped.
// LOAD_EVASIONS: `evasions` from evasion_squares; the moves of the king and those that may
// meet the check are loaded.
enum ChildFilter { LOAD_ALL, LOAD_FUTILITY_KEPT, LOAD_DELTA_KEPT, LOAD_EVASIONS };
template <bool CACHE_APART, ChildFilter FILTER>
[[gnu::always_inline]] static inline void prefetch_children(Position& pos, const Move* m, const Move* end, int side,
                                                            int least_gain, uint64_t evasions) {
    // The keys and tables, read once for the list
    const uint32_t(*own)[64][2] = zobrist_keys[side];
    const uint32_t(*enemy)[64][2] = zobrist_keys[side ^ 1];
    const uint32_t key = pos.key_index, mask = tt_mask, pawns = pos.pawn_key, pawn_mask = pawn_hash_mask;
    const char* table = reinterpret_cast<const char*>(tt[side ^ 1]);
    const char* cache = reinterpret_cast<const char*>(ev.score_table);
    const size_t table_stride = tt_stride, cache_stride = ev.score_stride;
    const PawnEntry* pawn_table = ev.pawn_hash;
    const uint64_t magic = ev.score_slot_magic;
    const uint32_t size = ev.score_slot_divisor;
    for (; m < end; m++) {
        const int from = m->from, to = m->to, t = pos.board_piece[from], v = pos.board_piece[to];
        if (FILTER == LOAD_FUTILITY_KEPT && !(m->flags & (MOVE_PROMOTION | MOVE_PAWN_ADVANCE)) &&
            !((m->flags & MOVE_CAPTURE) && piece_value[v] >= least_gain))
            continue;
        if (FILTER == LOAD_DELTA_KEPT &&
            ((piece_value[v] < least_gain && !(m->flags & MOVE_PROMOTION)) ||
             (pos.pawn_attack_count[side ^ 1][to] != 0 && piece_value[t] > piece_value[v] + 100)))
            continue;
        if (FILTER == LOAD_EVASIONS && t != KING && !(evasions & square_bit(to)) && !(m->flags & MOVE_EN_PASSANT))
            continue;
        uint32_t k = key ^ own[t][from][0] ^ own[t][to][0];
        if (v != NONE) k ^= enemy[v][to][0];
        __builtin_prefetch(table + size_t(k & mask) * table_stride);
        if (CACHE_APART) __builtin_prefetch(cache + size_t(remainder_by_magic(k, magic, size)) * cache_stride);
        // A pawn move or a pawn taken changes the pawn structure, and with it the pawn-hash entry
        if (t == PAWN || v == PAWN) {
            uint32_t p = pawns;
            if (t == PAWN) p ^= own[PAWN][from][1] ^ own[PAWN][to][1];
            if (v == PAWN) p ^= enemy[PAWN][to][1];
            const char* e = reinterpret_cast<const char*>(&pawn_table[p & pawn_mask]);
            __builtin_prefetch(e);
            __builtin_prefetch(e + sizeof(PawnEntry) - 1);
        }
    }
}

// Runs the list walk over the current ply's list with the filter given.
template <ChildFilter FILTER>
static void prefetch_filtered(Position& pos, int side, int least_gain, uint64_t evasions = 0) {
    const Move* first = pos.move_stack + pos.ply_first_move[pos.ply];
    const Move* end = pos.move_stack + pos.ply_first_move[pos.ply + 1];
    score_slot(pos.key_index);  // brings the cache's divisor up to date
    // In one shared block (equal strides) the cache entry lies in the table entry's slot
    if (ev.score_stride != tt_stride)
        prefetch_children<true, FILTER>(pos, first, end, side, least_gain, evasions);
    else
        prefetch_children<false, FILTER>(pos, first, end, side, least_gain, evasions);
}

void prefetch_list_children(Position& pos, int side, int least_gain) {
    if (least_gain != NO_SCORE)
        prefetch_filtered<LOAD_FUTILITY_KEPT>(pos, side, least_gain);
    else
        prefetch_filtered<LOAD_ALL>(pos, side, least_gain);
}

void prefetch_capture_children(Position& pos, int side, int least_gain) {
    prefetch_filtered<LOAD_DELTA_KEPT>(pos, side, least_gain);
}

void prefetch_evasion_children(Position& pos, int side) {
    prefetch_filtered<LOAD_EVASIONS>(pos, side, NO_SCORE, evasion_squares(pos, side));
}
