// tt.cpp: the two transposition tables (one per side to move), their store routine with
// its replacement rule, the null-move store, ageing and clearing. The probes are made by
// their users (search, quiesce, the root and the main-line walk).
#include <cstring>

#include "search.h"

HashEntry* tt[2];
uint32_t tt_stride = sizeof(HashEntry);
uint32_t tt_mask = 131071;
uint8_t tt_age;
uint8_t tt_games;
uint32_t tt_used;

// Replacement: a deeper or equal store, or any store over an entry of an older search.
static inline bool tt_replaceable(const HashEntry* e, int depth) {
    return depth >= e->depth || tt_age > tt_entry_age(e);
}

// Stores a search result for the current position, `side` to move. `score` is relative to
// the root; mate scores are made relative to the node. An upper bound keeps the move of an
// entry of the same position.
void tt_store(int side, int score, int depth, int from, int to, int copy_threat, int bound) {
    // 1-2. The entry; a check-extended node at its second extension stores one ply shallower
    HashEntry* e = tt_entry(side);
    if ((ply_flags[ply] & PLY_IN_CHECK) && extension_count[ply] > 1) depth -= 1;

    // 3-4. Replacement rule and fill count
    if (!tt_replaceable(e, depth)) return;
    if (e->depth == TT_EMPTY_DEPTH) tt_used++;

    // 5-9. The entry; the old threat bits are dropped
    uint8_t flags = uint8_t(bound);
    if (bound == BOUND_UPPER)
        e->move = e->check == key_check ? e->move : 0;
    else
        e->move = pack_move(from, to);
    e->check = key_check;
    e->depth = int8_t(depth);
    tt_set_age(e, tt_age);
    e->score = int16_t(tt_score_to_entry(score));
    if (copy_threat) {
        if (ply_flags[ply] & PLY_MATE_THREAT)
            flags |= TT_MATE_THREAT;
        else if (ply_flags[ply] & PLY_MATERIAL_THREAT)
            flags |= TT_MATERIAL_THREAT;
    }
    e->flags = flags;
}

// Stores the fail-high of a null move: a lower bound without threat bits; the move stays
// when the entry already belongs to this position.
void tt_store_null(int side, int score, int depth) {
    HashEntry* e = tt_entry(side);
    if (!tt_replaceable(e, depth)) return;
    if (e->depth == TT_EMPTY_DEPTH) tt_used++;
    if (e->check != key_check) e->move = 0;
    e->check = key_check;
    e->depth = int8_t(depth);
    tt_set_age(e, tt_age);
    e->score = int16_t(tt_score_to_entry(score));
    e->flags = BOUND_LOWER;
}

// Empties both tables.
void tt_clear() {
    for (int side = 0; side < 2; side++) {
        if (!tt[side]) continue;
        for (uint32_t i = 0; i <= tt_mask; i++) *tt_slot(side, i) = HashEntry{0, 0, 0, 0, TT_EMPTY_DEPTH, 1, tt_games};
    }
    tt_used = 0;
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

// Raises tt_age at the start of a search; above 250 every entry's age is re-based to 0 and
// the search runs with age 1, so older entries stay replaceable.
void tt_age_search() {
    tt_age++;
    if (tt_age > 250) {
        tt_age = 0;
        tt_reset_ages();
        tt_age = 1;
    }
}
