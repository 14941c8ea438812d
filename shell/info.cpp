// info.cpp: the "info" lines of a running search: the root move being searched and the
// score with its main line, one line per variation under MultiPV. Reads the search's
// counters, the main line (pv_moves, pv_flags), multipv_lines and the table fill.
#include <cstdio>
#include <string>

#include "../search/search.h"
#include "shell.h"

// Prints one line with its line feed in one write and flushes standard output.
void send_line(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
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

static SearchFigures search_figures() {
    SearchFigures f;
    f.depth = iteration_depth + 2;
    f.seldepth = seldepth > f.depth ? seldepth : f.depth;
    f.nodes = 2ull * nodes;  // the shown count is twice the one kept
    f.nps = elapsed > 0 ? f.nodes / unsigned(elapsed) * 100 : 0;
    f.hashfull = 1000ull * tt_used / (2ull * (tt_mask + 1ull));
    f.time = elapsed > 0 ? 10ull * unsigned(elapsed) : 0;
    return f;
}

// Appends " " and the coordinate form of each packed move of `line` from index 1 up to its
// first 0, with the flag word of the same index (promotion letters come from the flags).
static void append_moves(std::string& text, const uint16_t* line, const uint16_t* flags) {
    for (int i = 1; i < PLY_TABLE_SIZE && line[i] != 0; i++) {
        move_to_text(packed_from(line[i]), packed_to(line[i]), flags[i]);
        text += ' ';
        text += move_text[0];
    }
}

static std::string score_string(int score) {
    char buf[32];
    score_text(score, buf, sizeof buf);
    return buf;
}

// Names the root move about to be searched (number counts this iteration's root moves,
// this one included), once the search has run for more than a second.
void report_current_move(int from, int to, int number) {
    move_to_text(from, to, 0);
    if (elapsed <= 100) return;
    const SearchFigures f = search_figures();
    std::printf("info currmove %s currmovenumber %d depth %d seldepth %d nodes %llu nps %llu hashfull %llu\n",
                move_text[0], number, f.depth, f.seldepth, f.nodes, f.nps, f.hashfull);
    std::fflush(stdout);
}

// Reports the score and main line; under MultiPV also the further lines, which carry no
// figures. The first iterations stay silent unless they find a mate.
void report_line(int score, const uint16_t* line) {
    // 1-2. Silence: no score yet, or an early iteration without a mate
    std::fflush(stdout);
    if (score == NO_SCORE) return;
    if (iteration_depth < 4 && score > -MATE_BOUND && score < MATE_BOUND) return;

    // 3-4. The main line with the figures
    const bool several = multipv_count > 1 && iteration_depth > 1;
    std::string text = score_string(score) + (several ? " multipv 1 pv" : " pv");
    append_moves(text, line, pv_flags);
    const SearchFigures f = search_figures();
    std::printf("info depth %d seldepth %d time %llu nodes %llu nps %llu hashfull %llu %s\n", f.depth, f.seldepth,
                f.time, f.nodes, f.nps, f.hashfull, text.c_str());
    std::fflush(stdout);
    if (!several) return;

    // 5. The further lines: "info", two blanks, "multipv 2 score ... pv", two blanks, moves
    // Only rows that hold a legal root move: never more lines than there are moves.
    for (int j = 1; j < multipv_count && j < MAX_MULTIPV && j < legal_root_moves; j++) {
        const MultiPvLine& row = multipv_lines[j];
        if (row.moves[1] == 0) break;
        text = " multipv " + std::to_string(j + 1) + " " + score_string(row.score) + " pv ";
        append_moves(text, row.moves, row.flags);
        std::printf("info %s\n", text.c_str());
        std::fflush(stdout);
    }
}
