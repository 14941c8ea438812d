// root.cpp: think, the root driver.
#include "search.h"

uint8_t go_mode = GO_CLOCK;
int32_t timed_search = 1;
int32_t time_left[2];
int16_t moves_to_go[2] = {1, 1};
int32_t increment;
int8_t max_depth = MAX_PLY;
uint32_t node_limit;

uint8_t stop_search;
uint8_t stop_requested;
uint8_t pondering;
uint8_t search_running;

int32_t start_time;
int32_t elapsed;
uint32_t next_poll;

int8_t iteration_depth;
int8_t max_ply = MAX_PLY;
int8_t extension_limit;
int8_t seldepth;
int8_t root_phase = -1;
uint8_t engine_color;
uint8_t first_root_move;
int16_t expected_score[2];
int16_t root_move_bonus[PLY_TABLE_SIZE];
uint16_t preferred_move;
uint16_t ponder_move;
int16_t legal_root_moves;
int16_t root_moves_searched;
uint32_t quiesce_nodes;

uint16_t pv_moves[PLY_TABLE_SIZE];
uint16_t pv_flags[PLY_TABLE_SIZE];
uint32_t pv_keys[PLY_TABLE_SIZE];
MultiPvLine multipv_lines[MAX_MULTIPV];

void think(int) {}

// Swaps the highest-scored Move of move_stack[first..last] to `first`; the earliest wins ties.
void pick_best(int first, int last) {
    int best = first;
    for (int i = first + 1; i <= last; i++)
        if (move_stack[i].score > move_stack[best].score) best = i;
    if (best != first) {
        const Move t = move_stack[first];
        move_stack[first] = move_stack[best];
        move_stack[best] = t;
    }
}

uint16_t lookup_preferred_move(uint32_t) { return 0; }
