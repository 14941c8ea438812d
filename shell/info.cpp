// SPDX-License-Identifier: GPL-3.0-or-later
// info.cpp: the "info" lines of a running search: the root move being searched and the
// score with its main line, one line per variation under MultiPV, each with the same
// figures. Reads the search's counters, the main line (pv_moves, pv_flags), multipv_lines
// and the table fill; remembers the last main line shown so that the line before
// "bestmove" is neither missing nor printed twice.
#include <cstdio>
#include <cstring>
#include <string>

#include "../search/search.h"
#include "../search/syzygy.h"
#include "../search/threads.h"
#include "shell.h"

// Prints one line with its line feed in one write and flushes standard output.
void send_line(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Hands the search and the book the shell's line writer, its "info" lines and its input
// poll. The wait after a ponder or infinite search returns at once once "quit" has arrived.
void install_shell_output() {
    engine_output.send_line = send_line;
    engine_output.report_current_move = report_current_move;
    engine_output.report_line = [](Position& pos, int score, const uint16_t* line, const uint16_t* flags) {
        report_line(pos, score, line, flags);
    };
    engine_output.report_final_line = report_final_line;
    engine_output.reset_search_output = reset_search_output;
    engine_output.poll_input = poll_clock_and_input;
    engine_output.wait_for_stop = [] {
        if (!quit_requested) wait_for_search_end();
    };
}

// Writes "score cp N", or "score mate N" in moves for scores beyond +-9000 (negative when
// the engine is mated).
void score_text(int score, char* out, size_t size) {
    if (score > -MATE_BOUND && score < MATE_BOUND) {
        std::snprintf(out, size, "score cp %d", score);
        return;
    }
    // Plies to the mate, rounded to the moves of the engine's side: mating at ply 2 (one
    // move) shows mate 1; being mated at ply 3 (after one move of its own) shows mate -1.
    int plies = score >= MATE_BOUND ? MATE - score : -MATE - score;
    if (plies % 2 != 0) plies += 1;
    std::snprintf(out, size, "score mate %d", plies / 2);
}

// The figures shared by the currmove line and the main line.
struct SearchFigures {
    int depth, seldepth;
    unsigned long long nodes, nps, hashfull, time;
};

static SearchFigures search_figures(Position& pos) {
    SearchFigures f;
    f.depth = ev.iteration_depth + 2;
    f.seldepth = searcher.seldepth > f.depth ? searcher.seldepth : f.depth;
    f.nodes = searched_nodes(pos);  // every thread's nodes: what "go nodes" limits and bench counts
    f.nps = searcher.elapsed > 0 ? f.nodes / unsigned(searcher.elapsed) * 100 : 0;
    f.hashfull = 1000ull * tt_filled() / (2ull * (tt_mask + 1ull));
    f.time = searcher.elapsed > 0 ? 10ull * unsigned(searcher.elapsed) : 0;
    return f;
}

// Appends " " and the coordinate form of each packed move of `line` from index 1 up to its
// first 0, with the flag word of the same index (promotion letters come from the flags).
static void append_moves(Position& pos, std::string& text, const uint16_t* line, const uint16_t* flags) {
    for (int i = 1; i < PLY_TABLE_SIZE && line[i] != 0; i++) {
        move_to_text(pos, packed_from(line[i]), packed_to(line[i]), flags[i]);
        text += ' ';
        text += move_text[0];
    }
}

// The score text, and with UCI_ShowWDL on " wdl W D L" for the root position.
static std::string score_string(int score) {
    char buf[64];
    score_text(score, buf, sizeof buf);
    if (!show_wdl) return buf;
    const WinDrawLoss r = wdl_of_report(score, ev.root_material, syzygy_root_result);
    const size_t used = std::strlen(buf);
    std::snprintf(buf + used, sizeof buf - used, " wdl %d %d %d", r.win, r.draw, r.loss);
    return buf;
}

// Names the root move about to be searched (number counts this iteration's root moves,
// this one included), once the search has run for more than a second.
void report_current_move(Position& pos, int from, int to, int number) {
    move_to_text(pos, from, to, 0);
    if (searcher.elapsed <= 100) return;
    const SearchFigures f = search_figures(pos);
    std::printf("info currmove %s currmovenumber %d depth %d seldepth %d nodes %llu nps %llu hashfull %llu\n",
                move_text[0], number, f.depth, f.seldepth, f.nodes, f.nps, f.hashfull);
    std::fflush(stdout);
}

// The last report of this search without its clock figures ("" when none was shown yet):
// depth, seldepth, nodes and the main line's text.
static std::string last_report;

void reset_search_output() { last_report.clear(); }

static std::string report_key(const SearchFigures& f, const std::string& text) {
    return std::to_string(f.depth) + ' ' + std::to_string(f.seldepth) + ' ' + std::to_string(f.nodes) + ' ' + text;
}

// Prints "info depth ... hashfull ..." (and "tbhits" while endgame tables are open) and the
// text (score, multipv, pv), then flushes.
static void print_info(const SearchFigures& f, const std::string& text) {
    const std::string tables = syzygy_largest() > 0 ? " tbhits " + std::to_string(searcher.tb_hits + helper_table_hits()) : "";
    std::printf("info depth %d seldepth %d time %llu nodes %llu nps %llu hashfull %llu%s %s\n", f.depth, f.seldepth,
                f.time, f.nodes, f.nps, f.hashfull, tables.c_str(), text.c_str());
    std::fflush(stdout);
}

// The MultiPV lines shown: those searched, but never more than the user asked for (a weakened
// search searches more lines to choose from than it shows).
static int shown_lines() { return searcher.lines < searcher.lines_asked ? searcher.lines : searcher.lines_asked; }

// The main line's text: score, " multipv 1" under MultiPV, " pv" and the moves.
static std::string main_line_text(Position& pos, int score, const uint16_t* line, const uint16_t* flags) {
    const bool several = shown_lines() > 1 && ev.iteration_depth > 1;
    std::string text = score_string(score) + (several ? " multipv 1 pv" : " pv");
    append_moves(pos, text, line, flags);
    return text;
}

// Prints the main line and, under MultiPV, the further rows, all with the same figures.
static void print_report(Position& pos, int score, const uint16_t* line, const uint16_t* flags) {
    // 1. The main line
    const SearchFigures f = search_figures(pos);
    const std::string text = main_line_text(pos, score, line, flags);
    last_report = report_key(f, text);
    print_info(f, text);
    const int lines = shown_lines();
    if (lines <= 1 || ev.iteration_depth <= 1) return;

    // 2. The further lines; only rows that hold a legal root move: never more lines than
    // there are moves
    for (int j = 1; j < lines && j < MAX_MULTIPV && j < searcher.legal_root_moves; j++) {
        const MultiPvLine& row = searcher.multipv_lines[j];
        if (row.moves[1] == 0) break;
        std::string row_text = score_string(row.score) + " multipv " + std::to_string(j + 1) + " pv";
        append_moves(pos, row_text, row.moves, row.flags);
        print_info(f, row_text);
    }
}

// Reports the score and main line; under MultiPV also the further lines. The first
// iterations stay silent unless they find a mate.
void report_line(Position& pos, int score, const uint16_t* line) { report_line(pos, score, line, searcher.pv_flags); }

void report_line(Position& pos, int score, const uint16_t* line, const uint16_t* flags) {
    // Silence: no score yet, or an early iteration without a mate
    std::fflush(stdout);
    if (score == NO_SCORE) return;
    if (ev.iteration_depth < 4 && score > -MATE_BOUND && score < MATE_BOUND) return;
    print_report(pos, score, line, flags);
}

// The report before "bestmove": printed even after a short search whose iterations were
// all silent, so that every answer comes with a score, and after a search stopped between
// two reports, so that the last line shows the nodes searched; not printed again when the
// last report already showed the same line with the same counts.
void report_final_line(Position& pos, int score, const uint16_t* line) {
    if (score == NO_SCORE) return;
    if (report_key(search_figures(pos), main_line_text(pos, score, line, searcher.pv_flags)) == last_report) return;
    print_report(pos, score, line, searcher.pv_flags);
}
