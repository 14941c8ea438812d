// extensions.cpp: the rules that lengthen forcing lines by a ply, and the perpetual-check
// draw. They run at node entry, at a single reply to check and after a move raised alpha.
#include "search.h"

// No rule extends yet: every node keeps its depth.
bool entry_extensions(SearchNode&) { return false; }

bool single_reply_extends(const SearchNode&, const Move&) { return false; }

int move_loop_extensions(SearchNode&, Move*, int s) { return s; }
