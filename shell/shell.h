// SPDX-License-Identifier: GPL-3.0-or-later
// shell.h: the engine shell's process-wide state. startup.cpp owns the life of the process
// (command line, initialisation, table sizing, shutdown); uci.cpp the command loop and
// "setoption" (the option values the lower layers read live in board/options.h);
// input.cpp the line reader, the tokenizer and the poll during a search; info.cpp the
// "info" lines; debug_commands.cpp the console commands d, perft, bench, eval.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../board/options.h"
#include "../board/output.h"

struct Position;

// ---------------------------------------------------------------------------------------
// Options (written by "setoption", read where they take effect)
// ---------------------------------------------------------------------------------------

// The values the lower layers read are in board/options.h; these two only the shell reads.
extern int32_t hash_mb;          // Hash, megabytes for the transposition tables and the cache
extern uint8_t book_requested;   // Use_Engine_Book as last set, applied once a book pair opens

constexpr int32_t MAX_HASH_MB = 65536;
// The most megabytes the tables may take here: the machine's memory, the container's share or
// the address space allowed, less what the rest of the engine needs.
int32_t memory_for_tables_mb();
constexpr int32_t MAX_MOVE_OVERHEAD = 5000;  // milliseconds

// ---------------------------------------------------------------------------------------
// Process state (startup.cpp)
// ---------------------------------------------------------------------------------------

extern uint8_t engine_initialised;  // initialise_engine and new_game have run
extern uint8_t quit_requested;      // "quit" was received (or input ended)

// Runs the engine: command line, defaults, command loop, shutdown. Returns the exit code.
int run_engine(int argc, char** argv);
// Reads the legacy table-size arguments; returns -1 to go on, else the exit code.
int handle_command_line(int argc, char** argv);
// Prints the usage (--help, -h) or the version (--version); returns 0 then, else -1.
int handle_information_request(int argc, char** argv);
// Allocates and fills every table; 0 on success, else the failure code.
int initialise_engine();
// Allocates both transposition tables and the evaluation cache for `megabytes`, stepping
// down by 2 MB when memory runs out; returns 0, or 5, 6 or 12 below 0 MB. On success
// `megabytes` holds the budget that was allocated.
int size_hash_tables(int32_t& megabytes);
void free_tables();
// Frees both transposition tables and the evaluation cache (before a re-size).
void free_hash_tables();
// Closes the book, frees every table and exits with code 0 (no memory for the tables).
[[noreturn]] void exit_without_tables();
void on_signal(int signal_number);
// Initialises once, silently, when a command needs the tables before the first "isready".
void ensure_initialised(Position& pos);

// ---------------------------------------------------------------------------------------
// Command loop (uci.cpp)
// ---------------------------------------------------------------------------------------

void command_loop(Position& pos);
// Handles one command line between searches.
void execute_command(Position& pos, const char* line);
int apply_move_text(Position& pos, const char* text);
// A new game: the start position (new_game) and every search, evaluation and shell state
// that belongs to a game reset.
void set_up_new_game(Position& pos);
// Resets the search limits and reads the keywords of a "go" line (the search is not run).
void read_go_limits(const char* line);
// Turns the moves listed after "searchmoves" on the last "go" line into search_moves: the
// legal moves of the position, each once; every other one is skipped with an "info
// string", and when none is left all moves are searched.
void select_search_moves(Position& pos);

// ---------------------------------------------------------------------------------------
// Input (input.cpp)
// ---------------------------------------------------------------------------------------

constexpr int MAX_LISTED_MOVES = 4096;            // half-moves a "position" line may list: 2048 moves
constexpr int MAX_TOKENS = MAX_LISTED_MOVES + 16;  // a "position" line with that many fits
constexpr int TOKEN_SIZE = 90;    // 89 characters and the terminating zero
constexpr int LINE_SIZE = 32768;  // longest line handed out; longer lines are cut

extern char tokens[MAX_TOKENS][TOKEN_SIZE];

// Copies the next complete line (without its line feed) into `dest`. Returns 1 for a line,
// 0 when not waiting and no line is complete, -1 when waiting and input has ended.
int read_line(int wait, char* dest, size_t size);
// Reads once from standard input into the input buffer; false at the end of input.
bool read_input_chunk();
// Non-zero when a complete line is buffered or standard input has something to read.
int input_pending();
// Splits `line` at the separators into `table`; returns the number of words.
int tokenize(const char* line, char (*table)[TOKEN_SIZE], const char* separators);
// Refreshes `elapsed`; with POLL_INPUT, handles one pending input line.
void poll_clock_and_input(Position& pos, int mode);
void process_search_input();
// The oldest line kept while a search or a console command ran (anything but "stop",
// "ponderhit", "isready" and "quit", which act at once), copied to `dest`; false when none
// waits. The command loop acts on these, in order, before it reads on.
bool take_deferred_line(char* dest, size_t size);
// Blocks after a ponder or infinite search that ended by itself, until "stop" or
// "ponderhit" (result 1) or "quit" or the end of input (result 0, quit_requested set);
// answers "isready" meanwhile and ignores other lines.
int wait_for_search_end();
// Set while a console command (the bench) searches: the end of input does not stop it.
extern uint8_t console_command_running;
// Polls input during a console command: answers "isready"; true on "stop" or "quit" (which
// also sets quit_requested).
bool console_command_stopped();
// Drops everything buffered (tests).
void reset_input();

// ---------------------------------------------------------------------------------------
// Search output (info.cpp)
// ---------------------------------------------------------------------------------------

void report_current_move(Position& pos, int from, int to, int number);
void report_line(Position& pos, int score, const uint16_t* line);
// The same for a line of its own: `flags` holds the flag words of its moves, index by index
// (a line that is not the main line must not borrow the main line's promotion letters).
void report_line(Position& pos, int score, const uint16_t* line, const uint16_t* flags);
// The report before "bestmove": shown unless the last report showed the same line with the
// same depth and nodes (so also after a search too short for the regular reports).
void report_final_line(Position& pos, int score, const uint16_t* line);
// Forgets the last report (at the start of every search).
void reset_search_output();
// Writes the UCI score text ("score cp 35", "score mate 2") of a score into out. The
// reports add " wdl W D L" after it while UCI_ShowWDL is on (wdl_of_report for the root's
// material and the tables' verdict on the root).
void score_text(int score, char* out, size_t size);

// ---------------------------------------------------------------------------------------
// Win/draw/loss figures (wdl.cpp)
// ---------------------------------------------------------------------------------------

// Expected wins, draws and losses per mille, from the side to move's view; they sum to 1000.
struct WinDrawLoss {
    int win, draw, loss;
};
// The fitted model for a score in centipawns with `material` on the board (pawn 1, knight
// and bishop 3, rook 5, queen 9, both sides together).
WinDrawLoss wdl_model(int score, int material);
// The figures a report shows: the tables' verdict on the root (TABLE_RESULT_*) when they
// gave one, else a mate or tablebase score outright, else the model.
WinDrawLoss wdl_of_report(int score, int material, int table_result);
// Prints one line (a line feed is added) and flushes standard output.
void send_line(const char* text);
// Installs the routines above (and the input poll) as the lower layers' engine_output.
void install_shell_output();

// ---------------------------------------------------------------------------------------
// Console commands (debug_commands.cpp)
// ---------------------------------------------------------------------------------------

// The number of a console command ("perft 5", "bench 6"): the leading decimal number of the
// word, 0 when there is none, kept within +-1000 so that any text converts safely.
int console_number(const char* word);
void command_d(Position& pos);
void command_perft(Position& pos, int depth);
void command_eval(Position& pos);
// Searches the built-in positions to a fixed depth; returns the node total.
// mode: "classic" or "modern" searches the bench that way, anything else as Search_Mode says.
uint64_t command_bench(Position& pos, int depth, int threads = 0, const char* mode = "");
