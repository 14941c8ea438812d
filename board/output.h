// SPDX-License-Identifier: GPL-3.0-or-later
// output.h: the engine's way out, and its clock. The board, the evaluation, the search and
// the book write their lines, search reports and input polls through engine_output; the
// shell installs its routines there at start-up (a program without the shell keeps the
// defaults: lines to standard output, reports and polls that do nothing). It lives here,
// below every writer, so that no lower layer has to look up into the shell.
#pragma once

#include <cstdint>

struct Position;

// The modes of EngineOutput::poll_input.
constexpr int POLL_INPUT = 1;       // input and clock
constexpr int POLL_CLOCK_ONLY = 2;  // the clock alone

struct EngineOutput {
    // Prints one line (a line feed is added) and flushes standard output.
    void (*send_line)(const char* text);
    // The "info" lines of a running search: the root move being searched; a line with its
    // score (`flags`: the flag words of its moves, index by index); the report before
    // "bestmove"; forgetting the last report at the start of a search.
    // The position is the one searched (its node count, and the moves' texts read on it).
    void (*report_current_move)(Position& pos, int from, int to, int number);
    void (*report_line)(Position& pos, int score, const uint16_t* line, const uint16_t* flags);
    void (*report_final_line)(Position& pos, int score, const uint16_t* line);
    void (*reset_search_output)();
    // Refreshes the search clock; with POLL_INPUT also handles one pending input line. The
    // next poll is due by the node count of `pos`.
    void (*poll_input)(Position& pos, int mode);
    // After a ponder or infinite search that ended by itself: blocks until "stop",
    // "ponderhit", "quit" or the end of input (at once when "quit" has arrived already).
    void (*wait_for_stop)();
};
extern EngineOutput engine_output;

// Monotonic milliseconds; only differences are used.
uint32_t tick_count();
