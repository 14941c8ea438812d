// SPDX-License-Identifier: GPL-3.0-or-later
// uci_session.cpp: a whole UCI session, one command per line, through the engine's line
// reader and command dispatch: position, setoption, go with any parameters, stop, ponderhit,
// the console commands. Every search is held to a few thousand nodes (its own limits still
// apply below that), perft to depth 2, the bench to depth 1 and the hash to 4 MB, so that
// each input runs in milliseconds. Lines after a "go" reach the search's poll as they would
// from a GUI that sends them at once.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "book/book.h"
#include "fuzz_support.h"
#include "search/search.h"
#include "shell/shell.h"

constexpr uint32_t SEARCH_NODE_CAP = 3000;
constexpr long long PERFT_DEPTH_CAP = 2;
constexpr int BENCH_DEPTH_CAP = 1;
constexpr long long HASH_MB_CAP = 4;

static bool starts_with_word(const char* line, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == '\0' || line[n] == ' ' || line[n] == ';');
}

// "go": the engine's own limits, then the node cap on top of them.
static void bounded_go(Position& pos, const char* line) {
    ensure_initialised(pos);
    read_go_limits(line);
    if (searcher.node_limit == 0 || searcher.node_limit > SEARCH_NODE_CAP) searcher.node_limit = SEARCH_NODE_CAP;
    pos.ply = 1;
    think(pos, pos.side_to_move);
}

// A console command or option whose number makes it slow gets the capped number instead.
static std::string bounded_line(const char* line) {
    tokenize(line, tokens, " ;");
    auto capped = [](const char* text, long long cap) {
        const long long v = std::strtoll(text, nullptr, 10);
        return v > cap ? std::to_string(cap) : std::string(text);
    };
    if (starts_with_word(line, "perft")) return std::string("perft ") + capped(tokens[1], PERFT_DEPTH_CAP);
    // "bench" with 0 or less means the full depth: every bench runs at the cap
    if (starts_with_word(line, "bench")) return "bench " + std::to_string(BENCH_DEPTH_CAP);
    if (std::strncmp(line, "setoption", 9) == 0 && std::strcmp(tokens[2], "Hash") == 0)
        return std::string("setoption name Hash value ") + capped(tokens[4], HASH_MB_CAP);
    return line;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare_engine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Position& pos = fuzz::position();
    // A new game with the default options and a 1 MB hash; no learning file left behind
    fuzz::reset_options();
    if (hash_mb != 1) execute_command(pos, "setoption name Hash value 1");
    unlink(LEARN_FILE_NAME);
    new_game(pos);
    fuzz::feed_standard_input(data, size);

    // The command loop, as command_loop runs it
    static char line[LINE_SIZE];
    pos.ply = 1;
    while (!quit_requested) {
        if (read_line(1, line, sizeof line) < 0) break;
        if (std::strncmp(line, "go", 2) == 0)
            bounded_go(pos, line);
        else
            execute_command(pos, bounded_line(line).c_str());
    }
    fuzz::reset_options();
    return 0;
}
