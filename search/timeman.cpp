// SPDX-License-Identifier: GPL-3.0-or-later
// timeman.cpp: how long the engine thinks. At the start of a search the clock situation
// becomes a target, a reserve and a hard limit; the clock check inside the search stops it
// on time (and on "stop"), the root driver applies its per-move and per-iteration rules.
#include "../eval/eval.h"
#include "search.h"
#include "threads.h"

constexpr int32_t CLOCK_CUSHION = 50;  // centiseconds never planned away on a clock
constexpr int32_t LEAST_THINK = 2;     // centiseconds the move overhead leaves a bound at least
constexpr uint32_t HELPER_POLL = 4096;         // nodes between two checks of a helper
constexpr uint32_t HELPER_LIMITED_POLL = 1000; // the same, and the main thread's, under a node limit


// Sets time_target, time_reserve and time_limit (centiseconds) for `side` from the go
// limits, the game phase at the root and the opponent's clock.
void allocate_time(Position& pos, int side) {
    const int o = side ^ 1;
    searcher.time_target = searcher.time_reserve = searcher.time_limit = 0;
    searcher.time_ceiling = -1;

    // 1. Untimed searches
    if (searcher.go_mode == GO_INFINITE) {
        searcher.time_target = 999999900;
        searcher.timed_search = 0;
        return;
    }
    if (!searcher.timed_search) return;

    // 2. Base target by mode
    const int32_t T = searcher.time_left[side], O = searcher.time_left[o], I = searcher.increment, F = searcher.root_phase;
    if (searcher.moves_to_go[side] < 1) searcher.moves_to_go[side] = 1;
    const int32_t M = searcher.moves_to_go[side];
    int32_t A = 0;
    if (searcher.go_mode == GO_CLOCK) {
        if (F == 3)
            A = T < 6000 ? T / 26 : T / 22;
        else if (F == 2)
            A = (T >= 6000 && pos.type_count[o][QUEEN] > 0) ? T / 24 : T / 26;
        else {
            A = T / 28;
            if (F == 0) A += A / 6;
        }
        if (T <= 4500) {  // short clock: the increment counts only here
            A = T / 40;
            if (T <= 1500) A = T / 45;
            if (T <= 1000) A = T / 50;
            if (T <= 600) A = T / 60;
            if (I != 0) A += I < (T - A) / 2 ? I : (T - A) / 2;
        }
        if (A < 400 && T > 8000) A += 100;
    } else if (searcher.go_mode == GO_MOVESTOGO) {
        if (M == 1) {
            A = T / 2;
        } else {
            A = T / M;
            if (F == 1) A += A / 10;
            if (F == 0) A += A / 5;
        }
    } else if (searcher.go_mode == GO_MOVETIME) {
        A = T;
    }

    // 3. The opponent's clock: more time when ahead, less when behind. The bonus for a lead
    //    of a second or more is at most the plan itself: on a short clock a fixed second
    //    would be most of what is left.
    if (searcher.go_mode == GO_CLOCK || searcher.go_mode == GO_MOVESTOGO) {
        const int32_t base = A;
        const auto lead_bonus = [base](int32_t bonus) { return bonus < base ? bonus : base; };
        if (A <= 4000) {
            if (A < 300 && T - A - 150 > O)
                A += lead_bonus(150);
            else if (A < 450 && T - A - 100 > O)
                A += lead_bonus(100);
            if (T - A - 1000 > O) A += lead_bonus(100);
            if (A > 1) {
                if (2 * T <= O)
                    A = A / 2;
                else if (4 * T <= 3 * O)
                    A = T >= 1500 ? A - A / 3 : A / 2;
                else if (5 * T <= 4 * O)
                    A = T >= 1500 ? A - A / 4 : A - A / 3;
            }
        } else {
            if (T - A > O) {
                A += lead_bonus(100);
                if (T - A - 1000 > O) A += lead_bonus(100);
            }
            if (A > 100) {
                if (2 * T <= O)
                    A = A / 2;
                else if (4 * T <= 3 * O)
                    A -= A / 3;
            }
        }
    }

    // 4. A cushion on the clock: the plan never eats into the last half second, which the
    //    poll interval, the pipes and a busy machine may take beyond the target. Below it
    //    the engine spends less than the increment, so the cushion builds up again.
    if (searcher.go_mode == GO_CLOCK || searcher.go_mode == GO_MOVESTOGO) {
        const int32_t least = I / 2 < T / 10 ? I / 2 : T / 10;
        const int32_t cap = T - CLOCK_CUSHION > least ? T - CLOCK_CUSHION : least;
        if (A > cap) A = cap;
    }

    // 5. Reserve and hard limit
    if (T > 1300 && searcher.go_mode != GO_MOVETIME) {
        const int32_t half_rest = (T - A) / 2;
        searcher.time_reserve = half_rest < 4 * A ? half_rest : 4 * A;
    }
    searcher.time_target = A;
    searcher.time_limit = A + searcher.time_reserve;

    // 6. The ceiling: the first iterations, which the rules above never cut, may take no more
    //    than the hard limit or, on a clock, a sixteenth of the clock, whichever is more.
    //    On a short clock under load they can otherwise take more than the increment gives
    //    back, move after move, until the clock runs out; and a position whose first
    //    iterations explode (a board full of queens) would never answer at all.
    if (searcher.go_mode == GO_CLOCK || searcher.go_mode == GO_MOVESTOGO)
        searcher.time_ceiling = searcher.time_limit > T / 16 ? searcher.time_limit : T / 16;
    else if (searcher.go_mode == GO_MOVETIME)
        searcher.time_ceiling = searcher.time_limit;

    // 7. The move overhead: the interface and the network take that much of every move on
    //    top of what the engine measures from "go", fixed time per move included
    keep_back_overhead();
}

// The Move Overhead option in centiseconds, rounded up: a part of a centisecond is kept too.
int32_t overhead_centiseconds() {
    const int32_t ms = move_overhead < 0 ? 0 : move_overhead;
    return (ms + 9) / 10;
}

// Takes the move overhead off the target, the hard limit and the ceiling, each of which
// the elapsed time is compared with, but never below LEAST_THINK (nor raises one that is
// lower): the one-ply pass and the first iterations still run. The reserve is what lies
// between target and limit.
void keep_back_overhead() {
    const int32_t overhead = overhead_centiseconds();
    if (overhead == 0 || !searcher.timed_search) return;
    const auto keep_back = [overhead](int32_t t) {
        const int32_t least = t < LEAST_THINK ? t : LEAST_THINK;
        return t - overhead > least ? t - overhead : least;
    };
    searcher.time_target = keep_back(searcher.time_target);
    searcher.time_limit = keep_back(searcher.time_limit);
    searcher.time_reserve = searcher.time_limit - searcher.time_target;
    if (searcher.time_ceiling >= 0) searcher.time_ceiling = keep_back(searcher.time_ceiling);
}

// Nodes between two clock checks. A short plan needs a finer check: a node may cost more
// than usual (a heavy evaluation, a loaded machine), and 50000 of them must not outlast
// what is planned. A poll costs about a microsecond, so even the finest step is cheap.
uint32_t poll_interval() {
    if (searcher.node_cap != 0 && helpers_running()) return HELPER_LIMITED_POLL;
    if (!searcher.timed_search || searcher.time_target >= 200) return 50000;
    if (searcher.time_target >= 50) return 20000;
    if (searcher.time_target >= 5) return 5000;
    return 1000;
}

// Sets the node count of the next clock check: one interval on, or the node limit of
// "go nodes", so that the search counts exactly as many nodes as the limit allows.
void schedule_next_poll(Position& pos) {
    searcher.next_poll = pos.nodes + poll_interval();
    if (searcher.node_cap != 0 && searcher.node_cap - 1 < searcher.next_poll) searcher.next_poll = searcher.node_cap - 1;
}

bool node_limit_reached(Position& pos) {
    return searcher.node_cap != 0 && searched_nodes(pos) >= searcher.node_cap;
}

uint64_t searched_nodes(const Position& pos) { return pos.nodes + helper_nodes(); }

// A helper's clock check: it tells its count, and stops when the main thread has. With a
// node limit it checks more often, so that the total overshoots the limit little.
bool helper_poll(Position& pos) {
    publish_thread_counts(searcher.helper_id, pos.nodes, searcher.tb_hits);
    searcher.next_poll = pos.nodes + (searcher.node_cap != 0 ? HELPER_LIMITED_POLL : HELPER_POLL);
    // Under a node limit a helper also stops itself once every thread's count reaches it:
    // the main thread, when the machine is busy, may get to its own check late
    const bool limit_reached = searcher.node_cap != 0 && helper_nodes() + main_thread_nodes() >= searcher.node_cap;
    if (!helpers_stopping() && !limit_reached) return false;
    searcher.stop_search = 1;
    return true;
}

bool search_limit_reached(Position& pos) {
    if (node_limit_reached(pos)) return true;
    return searcher.time_ceiling >= 0 && searcher.timed_search && !searcher.pondering && searcher.elapsed >= searcher.time_ceiling;
}

// The clock check at the entry of search and quiesce nodes, once nodes passed next_poll:
// polls input and clock, and from iteration 4 on stops on "stop" or when the time is up.
// A node limit and the time ceiling stop the search in any iteration, from the first node.
// Returns true when the node must return.
bool clock_check_stops(Position& pos) {
    if (pos.nodes <= searcher.next_poll) return false;
    if (searcher.helper_id != 0) return helper_poll(pos);
    if (searcher.node_cap != 0) publish_thread_counts(0, pos.nodes, searcher.tb_hits);
    engine_output.poll_input(pos, searcher.input_blocked ? POLL_CLOCK_ONLY : POLL_INPUT);
    if (searcher.input_blocked) schedule_next_poll(pos);
    if (search_limit_reached(pos)) {
        searcher.stop_search = 1;
        return true;
    }
    if (ev.iteration_depth <= 3) return false;
    if (searcher.stop_requested) {
        searcher.stop_requested = 0;
        searcher.stop_search = 1;
        return true;
    }
    if (searcher.elapsed >= searcher.time_target && searcher.timed_search && (!searcher.fail_low_pending || searcher.elapsed >= searcher.time_limit) && !searcher.pondering &&
        (ev.iteration_depth > 5 || searcher.elapsed >= searcher.time_limit)) {
        searcher.stop_search = 1;
        return true;
    }
    return false;
}
