// SPDX-License-Identifier: GPL-3.0-or-later
// input.cpp: the line reader over standard input, the tokenizer shared by all command
// parsing, and the poll that a running search makes every few thousand nodes. Owns the input
// buffer and the lines kept for the command loop while a search runs; writes the stop flags,
// `pondering`, `quit_requested`, `elapsed` and `next_poll`.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "../search/search.h"
#include "shell.h"

#ifdef __EMSCRIPTEN__
// In a browser the engine is a Web Worker whose input arrives as messages from the page
// (web/engine/input_library.js): a read that waits for the next line, and a test whether
// input is waiting that also lets the worker take in the messages posted meanwhile.
extern "C" long tamsk_read_input(char* dest, size_t size);
extern "C" int tamsk_input_waiting();
#endif

char tokens[MAX_TOKENS][TOKEN_SIZE];

// Text read from standard input and not yet handed out as a line: 16 KB. It never holds
// more than LINE_SIZE - 1 bytes; the tail of a longer line is dropped up to its line feed.
static char input_buffer[LINE_SIZE];
static size_t input_length;
static bool dropping_tail;  // the buffered line was cut; skip input up to the next line feed
static bool input_closed;   // a read found the end of standard input

constexpr size_t CHUNK_SIZE = 4096;  // one read of standard input

// Returns the length of the first complete line in the buffer (line feed excluded), or -1.
// A full buffer without a line feed is a complete line too: it is handed out cut.
static long buffered_line_length() {
    const void* nl = std::memchr(input_buffer, '\n', input_length);
    if (nl) return static_cast<const char*>(nl) - input_buffer;
    if (input_length == LINE_SIZE - 1) return long(input_length);
    return -1;
}

// Moves the first line of the buffer to `dest` (cut to fit), with its first carriage return
// turned into a blank, and removes it and its line feed from the buffer. A line handed out
// without a line feed was cut: the rest of it is dropped as it arrives.
static void hand_out_line(long length, char* dest, size_t size) {
    const size_t n = size_t(length);
    const bool cut = n == input_length;
    if (cut) dropping_tail = true;
    char* cr = static_cast<char*>(std::memchr(input_buffer, '\r', n));
    if (cr) *cr = ' ';
    const size_t copied = n < size ? n : size - 1;
    std::memcpy(dest, input_buffer, copied);
    dest[copied] = '\0';
    const size_t consumed = cut ? n : n + 1;
    std::memmove(input_buffer, input_buffer + consumed, input_length - consumed);
    input_length -= consumed;
}

// Reads once from standard input (at most what the buffer can still take) and appends it.
// Returns false at the end of input; a failed read other than an interrupted one counts so.
bool read_input_chunk() {
    char chunk[CHUNK_SIZE];
    size_t room = LINE_SIZE - 1 - input_length;
    if (room == 0) return true;  // a full buffer is handed out as a line first
    if (room > sizeof chunk) room = sizeof chunk;
    ssize_t got;
    do {
#ifdef __EMSCRIPTEN__
        got = tamsk_read_input(chunk, room);
#else
        got = ::read(0, chunk, room);
#endif
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        input_closed = true;
        return false;
    }
    const char* p = chunk;
    size_t n = size_t(got);
    if (dropping_tail) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
        if (!nl) return true;
        dropping_tail = false;
        n -= size_t(nl + 1 - p);
        p = nl + 1;
    }
    std::memcpy(input_buffer + input_length, p, n);
    input_length += n;
    return true;
}

// Copies the next complete line into `dest` (an empty text unless the result is 1).
// Returns 1 for a line, 0 when not waiting and none is complete, -1 when waiting and
// standard input has ended.
int read_line(int wait, char* dest, size_t size) {
    dest[0] = '\0';
    long length = buffered_line_length();
    if (length < 0 && !wait) {
        if (input_pending()) read_input_chunk();
        length = buffered_line_length();
        if (length < 0) return 0;
    }
    while (length < 0) {
        if (!read_input_chunk()) return -1;
        length = buffered_line_length();
    }
    hand_out_line(length, dest, size);
    return 1;
}

// Returns non-zero when a complete line is buffered or a read of standard input would not
// block: data is waiting, or the writer has gone (so the next read finds the end).
int input_pending() {
    if (buffered_line_length() >= 0) return 1;
    if (input_closed) return 1;
#ifdef __EMSCRIPTEN__
    return tamsk_input_waiting();
#endif
    pollfd p{0, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return 1;  // a broken standard input reads as its end
    return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

// Splits `line` at any run of the separators into `table`, words cut to 89 characters;
// every entry after the last word is an empty text. Returns the number of words.
int tokenize(const char* line, char (*table)[TOKEN_SIZE], const char* separators) {
    for (int i = 0; i < MAX_TOKENS; i++) table[i][0] = '\0';
    int count = 0;
    const char* p = line;
    while (count < MAX_TOKENS) {
        p += std::strspn(p, separators);
        if (*p == '\0') break;
        const size_t length = std::strcspn(p, separators);
        const size_t kept = length < TOKEN_SIZE - 1 ? length : TOKEN_SIZE - 1;
        std::memcpy(table[count], p, kept);
        table[count][kept] = '\0';
        count++;
        p += length;
    }
    return count;
}

// Words that act while a search runs (or while its answer waits), as bits.
enum SearchWord { WORD_QUIT = 1, WORD_STOP = 2, WORD_PONDERHIT = 4, WORD_ISREADY = 8 };

// Lines that arrived while a search or a console command ran and that only the command loop
// acts on ("position", "go", "setoption", "ucinewgame" and every other command): they wait
// here, in the order they came, and the command loop takes them before it reads on. A GUI
// that sends a new position and "go" before the last answer came thus gets an answer for
// each, each for its own position. At most MAX_DEFERRED_LINES wait; more are dropped.
constexpr size_t MAX_DEFERRED_LINES = 1024;
static std::deque<std::string> deferred_lines;

// Tokenizes one line read during a search, answers every "isready" at once, and returns
// the other words it holds as SearchWord bits, wherever they stand in the line. A line with
// none of the four words is kept for the command loop.
static int scan_search_line(const char* line) {
    const int n = tokenize(line, tokens, " ;");
    int words = 0;
    for (int i = 0; i < n; i++) {
        if (std::strcmp(tokens[i], "quit") == 0) words |= WORD_QUIT;
        else if (std::strcmp(tokens[i], "stop") == 0) words |= WORD_STOP;
        else if (std::strcmp(tokens[i], "ponderhit") == 0) words |= WORD_PONDERHIT;
        else if (std::strcmp(tokens[i], "isready") == 0) send_line("readyok"), words |= WORD_ISREADY;
    }
    if (words == 0 && n > 0) {
        if (deferred_lines.size() < MAX_DEFERRED_LINES)
            deferred_lines.emplace_back(line);
        else
            send_line("info string too many commands during the search; this one is dropped");
    }
    return words;
}

bool take_deferred_line(char* dest, size_t size) {
    if (deferred_lines.empty() || size == 0) return false;
    const std::string& line = deferred_lines.front();
    const size_t n = line.size() < size - 1 ? line.size() : size - 1;
    std::memcpy(dest, line.data(), n);
    dest[n] = '\0';
    deferred_lines.pop_front();
    return true;
}

// Reads one pending line during a search and acts on "quit", "stop", "ponderhit" and
// "isready". The end of standard input is taken as "quit": nobody is left to say "stop";
// only a console command (the bench), which ends by itself, runs on to its end.
void process_search_input() {
    static char line[LINE_SIZE];
    int words;
    if (read_line(0, line, sizeof line) > 0)
        words = scan_search_line(line);
    else if (input_closed && buffered_line_length() < 0 && !console_command_running)
        words = WORD_QUIT;
    else
        return;

    if (words & WORD_QUIT) {
        if (!searcher.stop_search) searcher.stop_requested = searcher.stop_search = 1;
        quit_requested = 1;
        searcher.stop_received = 1;
    }
    if (words & WORD_STOP) {
        if (!searcher.stop_search) searcher.stop_search = 1;
        searcher.stop_requested = 1;
        searcher.pondering = 0;
        searcher.stop_received = 1;
    }
    if (words & WORD_PONDERHIT) searcher.pondering = 0;
}

uint8_t console_command_running = 0;

// Polls input while a console command runs: answers "isready" and returns true once "stop"
// or "quit" arrived ("quit" also sets quit_requested). Other lines wait for the command
// loop, as during a search. The end of input is no command: the command runs to its end.
bool console_command_stopped() {
    static char line[LINE_SIZE];
    if (!input_pending() || read_line(0, line, sizeof line) <= 0) return false;
    const int words = scan_search_line(line);
    if (words & WORD_QUIT) quit_requested = 1;
    return (words & (WORD_QUIT | WORD_STOP)) != 0;
}

// Blocks until the interface releases a search that ended by itself while pondering or
// searching without limit. Answers "isready"; returns 1 on "stop" or "ponderhit", 0 on
// "quit" or the end of input (both set quit_requested). Other lines wait for the command loop.
int wait_for_search_end() {
    static char line[LINE_SIZE];
    for (;;) {
        if (read_line(1, line, sizeof line) < 0) {
            quit_requested = 1;
            return 0;
        }
        const int words = scan_search_line(line);
        if (words & WORD_QUIT) {
            quit_requested = 1;
            return 0;
        }
        if (words & (WORD_STOP | WORD_PONDERHIT)) {
            searcher.pondering = 0;
            return 1;
        }
    }
}

// Refreshes `elapsed` (centiseconds since the search started) and, unless the mode is
// POLL_CLOCK_ONLY or the search is already stopping, handles one waiting input line. The
// next poll comes one poll interval later, or at the node limit of "go nodes" when nearer.
void poll_clock_and_input(Position& pos, int mode) {
    searcher.elapsed = int32_t(tick_count() / 10) - searcher.start_time;
    if (searcher.elapsed < 0) searcher.elapsed = 0;
    if (mode == POLL_CLOCK_ONLY) return;
    if (!searcher.stop_search && !searcher.stop_requested && input_pending()) process_search_input();
    schedule_next_poll(pos);
}

// Drops everything buffered and forgets a seen end of input (tests).
void reset_input() {
    deferred_lines.clear();
    input_length = 0;
    dropping_tail = false;
    input_closed = false;
}
