// ordering.cpp: the killer moves and the history tables that the generators use to order
// quiet moves, and their updates on refutations.
#include <cstring>

#include "search.h"

// Clears the killers and sets every history entry to -32000 (start of a search).
void reset_killers_and_history() {
    std::memset(killer1, 0, sizeof killer1);
    std::memset(killer2, 0, sizeof killer2);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < HISTORY_SIZE; i++) history[side][i] = -32000;
    hash_move = 0;
}

// Records a quiet move that refuted the node (or was its best move) at `depth`: it becomes
// killer1 (the old one moves to killer2), and its history entry rises by depth squared while
// it is below -2048.
void update_killers_and_history(Position& pos, int side, int from, int to, int depth) {
    const uint16_t m = pack_move(from, to);
    if (m != killer1[pos.ply]) {
        killer2[pos.ply] = killer1[pos.ply];
        killer1[pos.ply] = m;
    }
    int16_t& h = history[side][m];
    if (h < -2048) h = int16_t(h + depth * depth);
}

// Makes the previous main line the first choice at every ply of the next iteration.
void set_killers_from_pv() {
    bool in_line = true;
    for (int p = 1; p <= MAX_PLY; p++) {
        if (pv_moves[p] == 0) in_line = false;
        killer1[p] = in_line ? pv_moves[p] : 0;
        killer2[p] = 0;
    }
}
