// SPDX-License-Identifier: GPL-3.0-or-later
// uci.cpp: the UCI command loop between searches: dispatch on the start of each line, the
// option variables and "setoption", the "go" limits, "position" with its move list and the
// move input. The console commands d, perft, eval and bench are dispatched after UCI.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../board/board.h"
#include "../book/book.h"
#include "../eval/eval.h"
#include "../search/search.h"
#include "../search/syzygy.h"
#include "../search/threads.h"
#include "shell.h"
#include "shell/version.h"  // generated in the build folder

int32_t hash_mb = 16;
uint8_t book_requested = 0;

// The answer to "uci" after the name line: the author and the options up to UCI_Elo, whose
// range command_uci fills in before "uciok". The browser build searches on one thread and
// has no files: it announces neither Threads nor the book, learning and endgame tables.
static const char UCI_OPTIONS[] =
    "id author the Tamsk developers\n"
    "option name Hash type spin default 16 min 1 max 65536\n"
#ifndef __EMSCRIPTEN__
    "option name Threads type spin default 1 min 1 max 256\n"
    "option name Learn type check default false\n"
    "option name Use_Engine_Book type check default false\n"
#endif
    "option name Combination_Search type check default false\n"
    "option name Nullmove_(R) type combo default automatic var automatic var 2 var 3 var 4 var 5 var 6\n"
    "option name Forward_Pruning type combo default normal var normal var more var max\n"
    "option name Extensions type spin default 0 min -4 max 4\n"
    "option name Contempt type spin default 0 min -50 max 50\n"
    "option name Style type combo default normal var solid var normal var risky\n"
    "option name Knowledge type combo default full var full var none\n"
    "option name Clear Hash type button\n"
    "option name Ponder type check default true\n"
    "option name MultiPV type spin default 1 min 1 max 64\n"
    "option name MultiPV_Search type combo default exact var fast var exact\n"
    "option name Move Overhead type spin default 0 min 0 max 5000\n"
#ifndef __EMSCRIPTEN__
    "option name SyzygyPath type string default <empty>\n"
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
    "option name Syzygy50MoveRule type check default true\n"
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
#endif
    "option name Search_Mode type combo default classic var classic var modern\n"
    "option name UCI_Chess960 type check default false\n"
    "option name UCI_ShowWDL type check default false\n"
    "option name UCI_LimitStrength type check default false\n";

// Reads a decimal integer as atoi does (leading number, else 0), without overflow.
static long long number_of(const char* text) { return std::strtoll(text, nullptr, 10); }

int console_number(const char* word) {
    const long long number = number_of(word);
    return int(number < -1000 ? -1000 : number > 1000 ? 1000 : number);
}

static bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// True when the line starts with `word` followed by its end, a blank or a semicolon.
static bool first_word_is(const char* line, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == '\0' || line[n] == ' ' || line[n] == ';');
}

void set_up_new_game(Position& pos) {
    new_game(pos);
    reset_game_search_state();
    quit_requested = 0;
}

// Prints the identification block. Before the first "isready" it also resets the two
// pruning options.
static void command_uci() {
    if (!engine_initialised) forward_pruning = 0, nullmove_r = 0;
    std::printf("id name %s\n%soption name UCI_Elo type spin default %d min %d max %d\nuciok\n", ENGINE_NAME,
                UCI_OPTIONS, STRENGTH_ELO_DEFAULT, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
    std::fflush(stdout);
}

// Replaces the transposition tables and the evaluation cache after a Hash change, writing
// the budget actually allocated back to hash_mb. Nothing left to allocate ends the program.
static void resize_hash_tables() {
    free_hash_tables();
    if (size_hash_tables(hash_mb) != 0) exit_without_tables();
    tt_clear();
    clear_score_table();
}

// Switches learning on or off; with the tables in place the file is (re)opened and loaded
// or closed at once, before them the initialisation opens it.
static void set_learning(bool on) {
    if (engine_initialised && learn_enabled) close_learning();
    learn_enabled = on ? 1 : 0;
    if (engine_initialised && on) open_learning();
}

// Prints "info string " and the text.
static void info_string(const std::string& text) { send_line(("info string " + text).c_str()); }

// The whole value of a "setoption" line, blanks included: everything after " value ",
// without trailing blanks; "" when there is none.
static std::string whole_value(const char* line) {
    const char* v = std::strstr(line, " value ");
    std::string text = v ? v + 7 : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// "setoption name <name> value <value>": the name is the third word and the value the
// fifth (for SyzygyPath the rest of the line: folders may hold blanks); unknown names are
// ignored. Only SyzygyPath answers, with an "info string" for what the interface should know.
static void command_setoption(const char* line) {
    tokenize(line, tokens, " ;");
    const char* name = tokens[2];
    const char* value = tokens[4];

    if (same(name, "SyzygyPath")) {
        for (const std::string& text : syzygy_set_path(whole_value(line))) info_string(text);
    } else if (same(name, "SyzygyProbeDepth")) {
        const long long v = number_of(value);
        syzygy_probe_depth = int(v < 1 ? 1 : v > 100 ? 100 : v);
    } else if (same(name, "Syzygy50MoveRule")) {
        syzygy_50_move_rule = same(value, "true") ? 1 : 0;
    } else if (same(name, "SyzygyProbeLimit")) {
        const long long v = number_of(value);
        syzygy_set_probe_limit(int(v < 0 ? 0 : v > SYZYGY_MAX_MEN ? SYZYGY_MAX_MEN : v));
    } else if (same(name, "MultiPV_Search")) {
        multipv_exact = same(value, "exact") ? 1 : 0;
    } else if (same(name, "MultiPV")) {
        const long long v = number_of(value);
        multipv_count = int32_t(v < 1 ? 1 : v > MAX_MULTIPV ? MAX_MULTIPV : v);
    } else if (same(name, "Clear")) {
        if (engine_initialised) tt_clear(), clear_pawn_hash(), clear_score_table();
    } else if (same(name, "Hash")) {
        long long v = number_of(value);
        if (v > MAX_HASH_MB) v = MAX_HASH_MB;
        if (v < 0) v = 0;  // every budget of 0 MB or less sizes alike
        if (v >= 196 && v <= 199) v += 10;
        else if (v >= 200 && v <= 204) v += 5;
        // More than the machine can give is refused, and the tables stay as they are
        const int32_t most = memory_for_tables_mb();
        if (v > most) {
            info_string("Hash " + std::to_string(v) + " MB is more than this machine can give (" + std::to_string(most) +
                        " MB); Hash stays at " + std::to_string(hash_mb) + " MB");
            return;
        }
        hash_mb = int32_t(v);
        if (engine_initialised) resize_hash_tables();
    } else if (same(name, "Threads")) {
        const long long v = number_of(value);
        const int wanted = int(v < 1 ? 1 : v > MAX_THREADS ? MAX_THREADS : v);
        const int running = set_search_threads(wanted);
        if (running != wanted) info_string("Threads: " + std::to_string(running) + " threads could be started");
    } else if (same(name, "Use_Engine_Book")) {
        // GUIs send their options before the first "isready", when the book is not open yet:
        // the wish is kept and takes effect as soon as a book pair is open.
        book_requested = same(value, "true") ? 1 : 0;
        if (book_open) book_enabled = book_requested;
    } else if (same(name, "Learn")) {
        set_learning(same(value, "true"));
    } else if (same(name, "Combination_Search")) {
        engine_flags = uint16_t(engine_flags & ~COMBINATION_SEARCH_FLAG);
        if (same(value, "true")) engine_flags |= COMBINATION_SEARCH_FLAG;
    } else if (same(name, "Knowledge")) {
        engine_flags = uint16_t(engine_flags & ~KNOWLEDGE_NONE_FLAG);
        if (same(value, "none")) engine_flags |= KNOWLEDGE_NONE_FLAG;
    } else if (same(name, "Forward_Pruning")) {
        forward_pruning = same(value, "more") ? 1 : same(value, "max") ? 2 : 0;
    } else if (same(name, "Extensions")) {
        extensions = int8_t(number_of(value));
    } else if (same(name, "Nullmove_(R)")) {
        nullmove_r = 0;
        for (const char* r : {"2", "3", "4", "5", "6"})
            if (same(value, r)) nullmove_r = uint8_t(r[0] - '0');
    } else if (same(name, "Contempt")) {
        contempt = int16_t(number_of(value));
    } else if (same(name, "Style")) {
        style_solid = same(value, "solid") ? 1 : 0;
        style_risky = same(value, "risky") ? 1 : 0;
    } else if (same(name, "Search_Mode")) {
        search_mode = same(value, "modern") ? SEARCH_MODERN : SEARCH_CLASSIC;
    } else if (same(name, "UCI_ShowWDL")) {
        show_wdl = same(value, "true") ? 1 : 0;
    } else if (same(name, "UCI_Chess960")) {
        chess960_mode = same(value, "true") ? 1 : 0;  // for the positions set up from now on
    } else if (same(name, "UCI_LimitStrength")) {
        limit_strength = same(value, "true") ? 1 : 0;
    } else if (same(name, "UCI_Elo")) {
        const long long v = number_of(value);
        strength_elo = int32_t(v < STRENGTH_ELO_MIN ? STRENGTH_ELO_MIN : v > STRENGTH_ELO_MAX ? STRENGTH_ELO_MAX : v);
    } else if (same(name, "Move") && same(tokens[3], "Overhead")) {
        // a name of two words: the value is the sixth word
        const long long v = number_of(tokens[5]);
        move_overhead = int32_t(v < 0 ? 0 : v > MAX_MOVE_OVERHEAD ? MAX_MOVE_OVERHEAD : v);
    }
}

// A time of the "go" line in milliseconds as centiseconds, held to +-10^9 ms (11 days):
// larger values would wrap round in the 32-bit clock arithmetic of the time management.
static int32_t go_centiseconds(long long ms) {
    constexpr long long LIMIT = 1000000000;
    return int32_t((ms < -LIMIT ? -LIMIT : ms > LIMIT ? LIMIT : ms) / 10);
}

// The moves after "searchmoves" on the last "go" line, as given; the search_moves_listed
// flag tells a "searchmoves" without moves from none at all.
static std::vector<std::string> search_move_texts;
static bool search_moves_listed;

// The words that end the move list of "searchmoves".
static bool is_go_keyword(const char* word) {
    static const char* const keywords[] = {"searchmoves", "ponder", "wtime",    "btime",   "winc",    "binc",
                                           "movestogo",   "depth",  "mate",     "nodes",   "movetime", "infinite"};
    for (const char* k : keywords)
        if (same(word, k)) return true;
    return false;
}

// Resets the search limits and reads the keywords of a "go" line; times in milliseconds
// become centiseconds, later keywords override earlier ones, unknown words are skipped.
// The moves of "searchmoves" run up to the next keyword and are only collected here.
void read_go_limits(const char* line) {
    // 1. Limits reset at every "go"
    ev.iteration_depth = 0;
    searcher.timed_search = 1;
    searcher.moves_to_go[WHITE] = searcher.moves_to_go[BLACK] = 1;
    searcher.time_left[WHITE] = searcher.time_left[BLACK] = 0;
    searcher.increment = 0;
    searcher.elapsed = 0;
    searcher.max_depth = MAX_PLY;
    searcher.go_mode = GO_CLOCK;
    searcher.node_limit = 0;
    searcher.search_move_count = 0;
    search_move_texts.clear();
    search_moves_listed = false;

    // 2. Keywords; one that takes a value consumes the next word (missing: 0)
    const int n = tokenize(line, tokens, " ;");
    for (int i = 1; i < n; i++) {
        const char* word = tokens[i];
        auto value = [&]() -> long long { return ++i < n ? number_of(tokens[i]) : 0; };
        if (same(word, "ponder")) {
            searcher.pondering = 1;
        } else if (same(word, "wtime")) {
            searcher.time_left[WHITE] = go_centiseconds(value());
        } else if (same(word, "btime")) {
            searcher.time_left[BLACK] = go_centiseconds(value());
        } else if (same(word, "winc") || same(word, "binc")) {
            searcher.increment = go_centiseconds(value());
        } else if (same(word, "movestogo")) {
            searcher.moves_to_go[WHITE] = searcher.moves_to_go[BLACK] = int16_t(value());
            searcher.go_mode = GO_MOVESTOGO, searcher.timed_search = 1;
        } else if (same(word, "depth")) {
            // the search ends with the iteration whose info line shows this depth
            searcher.max_depth = last_iteration_for_depth(value());
            searcher.go_mode = GO_DEPTH, searcher.timed_search = 0;
        } else if (same(word, "mate")) {
            // a mate in N moves is seen by iteration 2N, the first whose last full ply finds
            // the mated side without a move; any mate found ends the search sooner
            const long long moves = value();
            searcher.max_depth = int8_t(moves < 1 ? 2 : moves > MAX_PLY / 2 ? MAX_PLY : 2 * moves);
            searcher.go_mode = GO_DEPTH, searcher.timed_search = 0;
        } else if (same(word, "nodes")) {
            const long long v = value();
            searcher.node_limit = uint32_t(v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v);
            searcher.go_mode = GO_INFINITE, searcher.timed_search = 0;
        } else if (same(word, "movetime")) {
            searcher.time_left[WHITE] = searcher.time_left[BLACK] = go_centiseconds(value());
            searcher.moves_to_go[WHITE] = searcher.moves_to_go[BLACK] = 1;
            searcher.go_mode = GO_MOVETIME, searcher.timed_search = 1;
        } else if (same(word, "infinite")) {
            searcher.go_mode = GO_INFINITE, searcher.timed_search = 0;
        } else if (same(word, "searchmoves")) {
            search_moves_listed = true;
            while (i + 1 < n && !is_go_keyword(tokens[i + 1])) search_move_texts.emplace_back(tokens[++i]);
        }
    }
}

// The text with the promotion letter of a coordinate move in lower case, as the engine
// writes it: some interfaces send e7e8Q.
static std::string coordinate_text(const char* text) {
    std::string t = text;
    auto coordinate = [&](size_t i) { return t[i] >= 'a' && t[i] <= 'h' && t[i + 1] >= '1' && t[i + 1] <= '8'; };
    if (t.size() == 5 && coordinate(0) && coordinate(2) && std::strchr("QRBN", t[4])) t[4] = char(t[4] - 'A' + 'a');
    return t;
}

// The first pseudo-legal move of side_to_move with one of its four texts equal to `text`,
// generated into the list of the next ply; nullptr when none matches.
static const Move* find_move_text(Position& pos, const char* text) {
    for (int i = 0; i < 4; i++) pos.ply_first_move[i] = 0;
    const int list_ply = ++pos.ply;
    generate_moves(pos, pos.side_to_move);
    pos.ply--;
    for (int i = pos.ply_first_move[list_ply]; i < pos.ply_first_move[list_ply + 1]; i++) {
        const Move& m = pos.move_stack[i];
        move_to_text(pos, m.from, m.to, m.flags);
        for (const char* form : move_text)
            if (same(form, text)) return &m;
    }
    return nullptr;
}

void select_search_moves(Position& pos) {
    searcher.search_move_count = 0;
    const int side = pos.side_to_move;
    for (const std::string& text : search_move_texts) {
        const Move* found = find_move_text(pos, coordinate_text(text.c_str()).c_str());
        bool legal = false;
        if (found) {
            const Move m = *found;
            make_move(pos, side, &m);
            legal = !square_attacked(pos, pos.piece_list[side][0], side ^ 1);
            unmake_move(pos, side, &m);
        }
        if (!legal) {
            info_string("searchmoves: " + text + " is not a legal move, skipped");
            continue;
        }
        bool listed = false;  // a move given twice is searched once
        for (int k = 0; k < searcher.search_move_count; k++)
            listed |= searcher.search_moves[k].from == found->from && searcher.search_moves[k].to == found->to &&
                      searcher.search_moves[k].flags == found->flags;
        if (!listed) searcher.search_moves[searcher.search_move_count++] = *found;
    }
    if (search_moves_listed && searcher.search_move_count == 0)
        info_string("searchmoves: no legal move listed, all moves are searched");
}

// Set when the last "position" line could not be read whole (longer than LINE_SIZE bytes
// or MAX_TOKENS words): its moves are not all known, so "go" gives no move for it.
static bool position_unknown = false;

// "go ...": the limits, then one whole search; think prints "bestmove" before it returns.
static void command_go(Position& pos, const char* line) {
    ensure_initialised(pos);  // before the keywords: new_game would clear `pondering`
    if (position_unknown) {
        info_string("go: the last position was not read whole; no move can be given for it");
        send_line("bestmove 0000");
        return;
    }
    read_go_limits(line);
    pos.ply = 1;
    select_search_moves(pos);
    think(pos, pos.side_to_move);
}

// "position startpos | fen <six fields> [moves ...]": sets up the position and plays the
// listed moves. A refused FEN leaves the start position; the move list ends at the first
// move that is not legal. A list longer than the game records hold is played whole: the
// earliest records are forgotten (forget_early_history), none that a draw rule reads.
static void command_position(Position& pos, const char* line) {
    const int n = tokenize(line, tokens, " ;");
    if (n == 0) return;
    ensure_initialised(pos);
    position_unknown = false;

    // 1. The position, and where its move list may start: the FEN is the words up to
    // "moves", six at most
    int first_move_word;
    if (same(tokens[1], "startpos")) {
        set_up_new_game(pos);
        first_move_word = 2;
    } else {
        std::string fen = "setboard ";
        first_move_word = 2;
        for (; first_move_word < n && first_move_word < 8 && !same(tokens[first_move_word], "moves"); first_move_word++)
            fen += std::string(first_move_word > 2 ? " " : "") + tokens[first_move_word];
        set_up_new_game(pos);
        if (!load_fen(pos, fen.c_str())) {
            set_up_new_game(pos);
            info_string(std::string("position refused: ") + fen_error);
            return;
        }
        while (first_move_word < n && !same(tokens[first_move_word], "moves")) first_move_word++;
    }
    if (std::strlen(line) >= size_t(LINE_SIZE - 1) || n >= MAX_TOKENS) {
        position_unknown = true;
        info_string("position: the line is longer than " + std::to_string(LINE_SIZE - 1) + " characters or " +
                    std::to_string(MAX_TOKENS - 1) + " words; its last moves are lost, and \"go\" gives no move for it");
        return;
    }
    if (first_move_word >= n || !same(tokens[first_move_word], "moves")) return;

    // 2. The moves, each for the side to move
    for (int i = first_move_word + 1; i < n; i++) {
        if (pos.game_ply >= MAX_GAME_MOVES) forget_early_history(pos, HISTORY_KEPT);
        ev.iteration_depth = 0;
        pos.ply = 1;
        if (!apply_move_text(pos, tokens[i])) {
            info_string(std::string("position: the move ") + tokens[i] +
                        " is not legal here; the moves after it are not played");
            return;
        }
        pos.side_to_move ^= 1;
    }
}

// Makes the legal move of side_to_move whose coordinate or short text equals `text`: the
// first generated move with one of its four texts equal. Returns 1 when a move was made,
// 0 when none matches or the move would leave the own king attacked (nothing changes).
int apply_move_text(Position& pos, const char* text) {
    if (text[0] == '\0') return 0;  // the empty short form of pawn moves names no move

    // 1. The pseudo-legal moves, in the list of the next ply; the first with an equal text
    const Move* found = find_move_text(pos, coordinate_text(text).c_str());
    if (!found) return 0;

    // 2. Make it, unless it leaves the own king attacked
    const Move move = *found;
    make_move(pos, pos.side_to_move, &move);
    pos.ply = 0;
    if (square_attacked(pos, pos.piece_list[pos.side_to_move][0], pos.side_to_move ^ 1)) {
        unmake_move(pos, pos.side_to_move, &move);
        return 0;
    }
    tt_age_move();
    return 1;
}

// Handles one command line between searches. The six UCI commands are recognised by their
// first characters, in this order, so "ucixyz" answers as "uci" and "gossip" searches;
// "ucinewgame" alone is answered by nothing. The console commands follow as whole words.
void execute_command(Position& pos, const char* line) {
    if (line[0] == '\0' || first_word_is(line, "ucinewgame")) return;

    // UCI, by prefix
    if (std::strncmp(line, "uci", 3) == 0) {
        command_uci();
    } else if (std::strncmp(line, "isready", 7) == 0) {
        ensure_initialised(pos);
        send_line("readyok");
    } else if (std::strncmp(line, "setoption", 9) == 0) {
        command_setoption(line);
    } else if (std::strncmp(line, "go", 2) == 0) {
        command_go(pos, line);
    } else if (std::strncmp(line, "position", 8) == 0) {
        command_position(pos, line);
    } else if (std::strncmp(line, "quit", 4) == 0) {
        quit_requested = 1;
    }
    // Console commands, by their whole first word; their number is the second word
    else {
        static const struct {
            const char* word;
            void (*run)(Position& pos, int number);
        } console[] = {{"d", [](Position& pos, int) { command_d(pos); }},
                       {"perft", [](Position& pos, int depth) { command_perft(pos, depth); }},
                       {"eval", [](Position& pos, int) { command_eval(pos); }},
                       {"bench", [](Position& pos, int depth) { command_bench(pos, depth, console_number(tokens[2]), tokens[3]); }}};
        for (const auto& c : console) {
            if (!first_word_is(line, c.word)) continue;
            ensure_initialised(pos);
            tokenize(line, tokens, " ;");
            c.run(pos, console_number(tokens[1]));
            return;
        }
    }
}

// Reads and handles command lines until "quit" or the end of standard input (taken as
// "quit"); a "quit" that arrives during a search ends the loop once the search answered.
// Lines that came during a search are handled first, in the order they came.
void command_loop(Position& pos) {
    static char line[LINE_SIZE];
    pos.ply = 1;
    quit_requested = 0;
    while (!quit_requested) {
        if (take_deferred_line(line, sizeof line)) {
            execute_command(pos, line);
            continue;
        }
        if (read_line(1, line, sizeof line) < 0) {
            quit_requested = 1;
            break;
        }
        execute_command(pos, line);
    }
}
