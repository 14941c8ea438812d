// SPDX-License-Identifier: GPL-3.0-or-later
// syzygy_none.cpp: the endgame-table layer of the browser build, which has no files: no
// tables are ever open, so the root keeps all its moves and the search never probes.
#include "search/syzygy.h"

int syzygy_probe_depth = 1;
uint8_t syzygy_50_move_rule = 1;
int syzygy_probe_limit = SYZYGY_MAX_MEN;
int syzygy_root_result = TABLE_RESULT_NONE;  // never a verdict

std::vector<std::string> syzygy_set_path(const std::string&) {
    return {"this build reads no endgame tables"};
}
void syzygy_set_probe_limit(int men) { syzygy_probe_limit = men; }
void syzygy_prepare_thread() {}
void syzygy_release_thread() {}
int syzygy_largest() { return 0; }

int syzygy_rank_root(Position&, int, int, int) {
    searcher.tb_hits = 0;
    return 0;
}
bool syzygy_probe_search(Position&, int, int, int&) { return false; }
