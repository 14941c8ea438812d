// SPDX-License-Identifier: GPL-3.0-or-later
// main.cpp: tamsk-book, the opening-book tool. "build" turns PGN games into the index and
// data files the engine reads; "show" lists what a book holds for a position's moves.
// Errors and warnings go to standard error, results to standard output.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../book.h"
#include "../book_format.h"
#include "builder.h"
#include "input.h"

// Parses the command line and runs one of two commands. The build path writes two temporary files,
// feeds PGN text through a game reader to players that count positions in tables, merges those
// tables with any spilled runs, and renames the pair into place at the end. With several threads,
// text blocks and game batches travel through bounded channels; a shared Failure and the signal
// flag make the stages give up. The show path sets up a position, opens a book and probes it after
// each legal move. The temporary names and the stop flag are file-level, so that cleanup and the
// signal handler can reach them.
static const char* const PROGRAM = "tamsk-book";

static void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tamsk-book build [options] GAMES.pgn...   (\"-\" reads standard input; plain,\n"
                 "                                                 .gz, .bz2, .xz or .zst, told by content)\n"
                 "       tamsk-book show [-o NAME] [startpos | fen FEN] [moves MOVE...]\n"
                 "       tamsk-book --help | --version\n"
                 "\n"
                 "build writes NAME.ind and NAME.dat, the book the engine reads (Use_Engine_Book):\n"
                 "  -o NAME           base name of the two files (default Tamskbook)\n"
                 "  --plies N         half-moves of each game that enter the book, 1-%d (default 40)\n"
                 "  --min-games N     drop positions seen in fewer than N games (default 1)\n"
                 "  --min-elo E       skip games where a player is rated below E or not rated\n"
                 "  --memory SIZE     memory for the counts, such as 256M or 2G (default a quarter of the\n"
                 "                    machine's, 256M to 4G); beyond it sorted runs go to temporary files\n"
                 "  --temp DIR        folder for those files (default $TMPDIR, else /tmp)\n"
                 "  --threads N       threads that play the games, 1-64 (default the number of cores)\n"
                 "\n"
                 "show lists, for each legal move of the position, what the engine's probe sees: games,\n"
                 "white wins, draws, black wins, the mover's score, the players' average ratings and the\n"
                 "performance. Without -o it opens the book the engine would (Tamskbook, else book).\n",
                 MAX_GAME_MOVES);
}

static void error(const std::string& what) { std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str()); }

// Reads a whole number from an argument; false when it is not one or lies outside lo..hi.
static bool parse_number(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so a stale value
    // must be cleared first.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digits were found, and a character left at end means trailing text:
    // "40x" is refused although strtol returns 40. out is left untouched on failure.
    if (errno || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------
// build
// ---------------------------------------------------------------------------------------

// Temporary names of the pair being written; removed on failure or interruption.
static std::string temp_index, temp_data;

// The signal that asked the build to stop (SIGINT, SIGTERM, SIGHUP), 0 while none has.
// Lock-free atomics: safe to set from the handler and to read from every thread.
static std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Does no more than store two atomics, since little else is allowed in a handler. The first lets
// the threads and the messages know which signal came; the second ends a blocked read. errno is
// put back because the interrupted code may be about to look at it.
static void on_signal(int sig) {
    const int saved = errno;
    stop_signal = sig;
    InputFile::stop = 1;
    errno = saved;
}

static void catch_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked read returns and sees the stop
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write error like a full disk
    // Without this, writing to a closed pipe would kill the process before it could remove its
    // temporary files; ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}

static const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
}

// Creates a temporary file beside `final_name`; nullptr (with the error printed) on failure.
static std::FILE* create_temporary(const std::string& final_name, std::string& name_out) {
    // mkstemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer ending in
    // six of them. Keeping the final name as the prefix puts the file in the same folder, where
    // the later rename stays within one file system and replaces the target in one step.
    std::vector<char> buf(final_name.begin(), final_name.end());
    for (char c : std::string(".XXXXXX")) buf.push_back(c);
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
        error(final_name + ": " + std::strerror(errno));
        return nullptr;
    }
    // mkstemp creates the file readable by its owner alone. The mode survives the rename, so it is
    // widened here for the finished book.
    fchmod(fd, 0644);
    // Stored before fdopen, so that the caller's cleanup can unlink the file even when no stream
    // could be made for it.
    name_out = buf.data();
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

// A size in bytes: a whole number with an optional K, M, G or T (powers of 1024).
static bool parse_size(const char* text, uint64_t& out) {
    const char* p = text;
    // A digit must come first, which rules out signs, blanks and an empty argument.
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Tested before the multiplication: v is at most 2^50 here, so v * 10 + 9 stays far below
        // 2^64 and cannot wrap.
        if (v > (uint64_t(1) << 50)) return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    int shift = 0;
    switch (*p) {
        case '\0': break;
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return false;
    }
    // After the unit letter just one B may follow: "256M" and "256MB" pass, "256MiB" does not.
    // When *p is the terminator the test stops there and p[1] is not read.
    if (*p && p[1] && !((p[1] == 'B' || p[1] == 'b') && !p[2])) return false;
    // The limit is shifted down rather than v up, so the comparison cannot overflow. The result
    // may be at most 2^50 bytes: for G the shift is 30, which leaves 2^20 as the largest number.
    if (v > (uint64_t(1) << 50) >> shift) return false;
    out = v << shift;
    return true;
}

static std::string size_text(uint64_t bytes) {
    char buf[32];
    if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0)
        std::snprintf(buf, sizeof buf, "%" PRIu64 "G", bytes >> 30);
    else if (bytes >= (uint64_t(1) << 30))
        std::snprintf(buf, sizeof buf, "%.1fG", double(bytes) / double(uint64_t(1) << 30));
    else
        std::snprintf(buf, sizeof buf, "%" PRIu64 "M", (bytes + (1 << 20) - 1) >> 20);
    return buf;
}

// The smallest --memory: the buffers between the threads and a table worth having.
static constexpr uint64_t MIN_MEMORY = uint64_t(16) << 20;
// Buffers outside the tables: text blocks, event batches, the reader's and decoder's.
static constexpr uint64_t BUFFER_RESERVE = uint64_t(8) << 20;

// The default --memory: a quarter of the machine's memory, from 256 MB to 4 GB.
static uint64_t default_memory() {
    // sysconf returns -1 when it cannot tell. The machine then counts as having 4 GB, which makes
    // the default 1 GB.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : uint64_t(4) << 30;
    return std::clamp(physical / 4, uint64_t(256) << 20, uint64_t(4) << 30);
}

static uint64_t peak_memory() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in units of 1024 bytes.
    return uint64_t(u.ru_maxrss) * 1024;
}

// The first failure of a build, from whichever thread meets it; the others stop.
struct Failure {
    std::mutex mutex;
    std::string message;
    std::atomic<bool> set{false};

    // Keeps the first message and ignores later ones, which are often just consequences of the
    // first. Being called from several threads, it takes the lock.
    void raise(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        // The message is written before the flag, so a thread that sees the flag finds the text
        // complete; after that it no longer changes.
        if (!set) message = what, set = true;
    }
    // True for a signal as well, although a signal leaves the message empty. Whoever ends the
    // build on a signal still has to raise a message for it.
    bool stopping() const { return set || stop_signal; }
};

// A bounded queue between two threads. Waits give up when the build is stopping.
template <class T>
class Channel {
public:
    Channel(size_t capacity, const Failure& failure) : capacity_(capacity), failure_(failure) {}
    // Blocks while the queue is full. Returns false, with the item not moved from, if the build is
    // stopping at that point; while there is room the item is accepted even then.
    bool push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait is timed because neither Failure::raise nor the signal handler notifies the
        // condition variables. A stop is noticed within about 50 ms this way, where an untimed
        // wait could hang for good.
        while (items_.size() >= capacity_)
            if (failure_.stopping()) return false;
            else not_full_.wait_for(lock, std::chrono::milliseconds(50));
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }
    // False when the queue is closed and empty, or the build is stopping.
    bool pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (items_.empty()) {
            // Looked at only when the queue is empty, so items pushed before close() are still
            // delivered to the consumers.
            if (closed_ || failure_.stopping()) return false;
            not_empty_.wait_for(lock, std::chrono::milliseconds(50));
        }
        item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // Wakes every waiter, since several players may be blocked in pop on the same queue and
        // each has to learn that nothing more will come.
        not_empty_.notify_all();
    }

private:
    size_t capacity_;
    const Failure& failure_;
    std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<T> items_;
    bool closed_ = false;
};

// Text read from the input files, on its way from the reader to the game reader.
struct TextBlock {
    // Each file that is read through travels as DATA blocks followed by one END or FAILED mark
    // with no bytes. The marks keep the game reader in step with the list of input files.
    enum Kind { DATA, END, FAILED } kind = DATA;
    std::vector<uint8_t> bytes;
    std::string failure;  // FAILED: what went wrong
};

struct Progress {
    // The progress line rewrites itself with terminal control codes, so it is shown only when
    // standard error is a terminal.
    bool on = isatty(2) != 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;

    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    // Answers whether half a second has passed since the last update, and a true answer restarts
    // that interval. Call it only when a line will be drawn, or that update is lost.
    bool due() {
        if (!on) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(500)) return false;
        last = now;
        return true;
    }
    void line(const std::string& text) {
        // The carriage return goes back to the start of the line and the escape sequence clears to
        // its end, so a shorter text leaves no remains of a longer one.
        std::fprintf(stderr, "\r%s: %s\033[K", PROGRAM, text.c_str());
        std::fflush(stderr);
    }
    void counting(uint64_t games, const InputFile& in, const std::string& name) {
        if (!due()) return;
        const double t = seconds();
        char buf[256];
        std::snprintf(buf, sizeof buf, "counting: %" PRIu64 " games, %.0f games/s, %s read", games,
                      t > 0 ? double(games) / t : 0.0, (size_text(in.consumed()) + "B").c_str());
        std::string text = buf;
        // A pipe has no known size; testing for it also avoids a division by zero. Both figures
        // count bytes of the file itself, so the percentage holds for compressed input too.
        if (in.size() > 0) {
            std::snprintf(buf, sizeof buf, " of %s (%.0f%%)", (size_text(in.size()) + "B").c_str(),
                          100.0 * double(in.consumed()) / double(in.size()));
            text += buf;
        }
        line(text + ", " + printable(name));
    }
    // Wipes the progress line, so that a warning or the summary starts on an empty one.
    void end() {
        if (on) std::fprintf(stderr, "\r\033[K");
    }
};

struct BuildSettings {
    BuildOptions options;
    std::string base = BOOK_BASE_NAMES[0];
    std::vector<std::string> inputs;
    uint64_t memory = 0;
    int threads = 1;
    std::string temp;
};

static std::string display_name(const std::string& name) { return name == "-" ? "standard input" : name; }

// Reads the games of one file from `source` and hands each to `take`, which may move it
// away. Returns false when `take` refuses a game, or with `failure` raised when the file
// cannot be read to its end.
template <class Take>
static bool read_games(const PgnSource& source, const std::string& name, const BuildOptions& options,
                       Failure& failure, const std::function<std::string()>& why, Take&& take) {
    // The reader is given the limit on half-moves, and one PgnGame is reused for the whole file,
    // which is why `take` may move its contents away.
    PgnReader reader(source, size_t(options.plies));
    PgnGame game;
    while (!failure.stopping() && reader.next(game))
        if (!take(game)) return false;
    // A failure raised elsewhere has ended the loop; its message stands and nothing is added.
    if (failure.set) return false;
    // A signal ends the loop without any message, so it is turned into a failure here, just like a
    // read error. `why` is called at this late point because the reason is known only once reading
    // has stopped.
    if (reader.failed() || stop_signal) {
        failure.raise(display_name(name) + ": " + why() + " after game " + std::to_string(reader.games()));
        return false;
    }
    return true;
}

// Reads the value of --memory into `out`; false after printing what is wrong with it.
static bool read_memory_argument(const char* text, uint64_t& out) {
    uint64_t m = 0;
    if (!text || !parse_size(text, m)) {
        error("--memory needs a size such as 256M or 2G (a whole number of bytes, or with K, M, G or T)" +
              std::string(text ? ", not \"" + printable(text) + "\"" : ""));
        return false;
    }
    if (m < MIN_MEMORY) {
        error(std::string("--memory ") + printable(text) + " is below the least the builder needs, " +
              size_text(MIN_MEMORY));
        return false;
    }
    out = m;
    return true;
}

// Reads the arguments of "build" into `set` over its defaults; returns 0, or 2 after
// printing what is wrong.
static int read_build_arguments(int argc, char** argv, BuildSettings& set) {
    BuildOptions& options = set.options;
    set.memory = default_memory();
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    set.threads = int(std::clamp(cores, 1L, 64L));
    const char* tmpdir = std::getenv("TMPDIR");
    set.temp = tmpdir && *tmpdir ? tmpdir : "/tmp";

    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        long v = 0;
        auto value = [&](long lo, long hi) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], lo, hi, v)) {
                error(a + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
                return false;
            }
            i++;
            return true;
        };
        if (a == "-o") {
            if (i + 1 >= argc || !argv[i + 1][0]) return error("-o needs a name"), 2;
            set.base = argv[++i];
        } else if (a == "--plies") {
            if (!value(1, MAX_GAME_MOVES)) return 2;
            options.plies = int(v);
        } else if (a == "--min-games") {
            if (!value(1, INT32_MAX)) return 2;
            options.min_games = uint32_t(v);
        } else if (a == "--min-elo") {
            if (!value(0, 65535)) return 2;
            options.min_elo = int(v);
        } else if (a == "--threads") {
            if (!value(1, 64)) return 2;
            set.threads = int(v);
        } else if (a == "--memory") {
            if (!read_memory_argument(i + 1 < argc ? argv[i + 1] : nullptr, set.memory)) return 2;
            i++;
        } else if (a == "--temp") {
            if (i + 1 >= argc || !argv[i + 1][0]) return error("--temp needs a folder"), 2;
            set.temp = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            error("unknown option " + a);
            return 2;
        } else {
            set.inputs.push_back(a);
        }
    }
    if (set.inputs.empty()) {
        error("build needs at least one PGN file (\"-\" for standard input)");
        return 2;
    }
    return 0;
}

// The pair being written: its final names, the two files under the temporary names kept in
// temp_index and temp_data, and the sorted runs spilled on the way.
struct BookOutput {
    std::string index_name, data_name;
    std::FILE* index = nullptr;
    std::FILE* data = nullptr;
    RunFiles runs;

    explicit BookOutput(const BuildSettings& set)
        : index_name(set.base + BOOK_INDEX_SUFFIX), data_name(set.base + BOOK_DATA_SUFFIX), runs(set.temp) {}
};

// Prints what went wrong (when `what` says anything), removes all the build has written and
// returns the exit code, 1.
static int abandon_build(BookOutput& out, const std::string& what) {
    if (!what.empty()) error(what + "; no book written");
    if (out.index) std::fclose(out.index);
    if (out.data) std::fclose(out.data);
    if (!temp_index.empty()) unlink(temp_index.c_str());
    if (!temp_data.empty()) unlink(temp_data.c_str());
    out.runs.remove_all();
    return 1;
}

// The counting of the games: the players, each on a board of its own and counting into a
// table of its own, the input file being read, the progress line and the first failure,
// shared by every thread of the count.
struct Counting {
    const BuildSettings& set;
    Progress progress;
    Failure failure;
    InputFile in;
    std::string current_file;              // the file this thread reads
    std::vector<std::string> player_file;  // the file of each player's game
    std::mutex warn_mutex;
    std::vector<std::unique_ptr<GamePlayer>> player_of;
    std::vector<std::unique_ptr<PositionTable>> tables;
    std::atomic<uint64_t> games{0};

    explicit Counting(const BuildSettings& s) : set(s), player_file(static_cast<size_t>(s.threads)) {}
};

// Makes the players and their tables, which share the memory the buffers leave.
static void set_up_players(Counting& c, RunFiles& runs) {
    const int players = c.set.threads;
    const uint64_t table_memory = (c.set.memory - BUFFER_RESERVE) / uint64_t(players);
    for (int p = 0; p < players; p++) {
        const std::string* file = players == 1 ? &c.current_file : &c.player_file[size_t(p)];
        c.player_of.emplace_back(new GamePlayer(c.set.options, [&c, file](const std::string& w) {
            std::lock_guard<std::mutex> lock(c.warn_mutex);
            if (c.progress.on) c.progress.end();
            error(display_name(*file) + ": " + w);
        }));
        c.tables.emplace_back(new PositionTable(size_t(table_memory), &runs));
    }
}

static bool open_input(Counting& c, const std::string& name) {
    c.current_file = name;
    if (!c.in.open(name)) {
        c.failure.raise(name + ": " + c.in.error());
        return false;
    }
    return true;
}

// Why the input stopped short: a signal, or the input's own error.
static std::string stop_reason(const Counting& c) {
    if (stop_signal) return std::string("interrupted by ") + signal_name(stop_signal);
    return c.in.error();
}

// Plays a game on player p's board and counts its positions in p's table.
static bool play_and_count(Counting& c, int p, const PgnGame& game) {
    const std::vector<PositionEvent>& events = c.player_of[size_t(p)]->play(game);
    c.games.fetch_add(1, std::memory_order_relaxed);
    if (c.tables[size_t(p)]->add(events.data(), events.size())) return true;
    c.failure.raise(c.tables[size_t(p)]->error());
    return false;
}

// Reads, plays and counts every game on this thread.
static void count_on_one_thread(Counting& c) {
    for (const std::string& name : c.set.inputs) {
        if (!open_input(c, name)) break;
        const PgnSource source = [&](uint8_t* out, size_t n) {
            const long got = c.in.read(out, n);
            c.progress.counting(c.games.load(std::memory_order_relaxed), c.in, name);
            return got;
        };
        const bool ok = read_games(source, name, c.set.options, c.failure, [&c]() { return stop_reason(c); },
                                   [&](const PgnGame& game) { return play_and_count(c, 0, game); });
        c.in.close();
        if (!ok) break;
    }
}

// Games go from the game reader to the players in batches, so that the players seldom meet
// at the queue.
constexpr size_t GAMES_PER_BATCH = 256;
struct GameBatch {
    size_t file = 0;  // index in the settings' inputs
    std::vector<PgnGame> games;
};

// Starts the players: each takes batches of games and plays and counts them.
static void start_players(Counting& c, Channel<GameBatch>& batches, std::vector<std::thread>& threads) {
    for (int p = 0; p < c.set.threads; p++) {
        threads.emplace_back([&c, &batches, p]() {
            GameBatch batch;
            while (batches.pop(batch)) {
                c.player_file[size_t(p)] = c.set.inputs[batch.file];
                for (const PgnGame& game : batch.games)
                    if (c.failure.stopping() || !play_and_count(c, p, game)) return;
            }
        });
    }
}

// Starts the game reader: it cuts the text blocks of each file into games and hands them out
// in batches.
static void start_game_reader(Counting& c, Channel<TextBlock>& text, Channel<GameBatch>& batches,
                              std::vector<std::thread>& threads) {
    threads.emplace_back([&c, &text, &batches]() {
        TextBlock block;
        std::string failed;
        for (size_t f = 0; f < c.set.inputs.size() && !c.failure.stopping(); f++) {
            bool ended = false;
            size_t used = 0;
            const PgnSource source = [&](uint8_t* out, size_t n) -> long {
                while (!ended && used == block.bytes.size()) {
                    if (!text.pop(block)) return ended = true, -1;
                    used = 0;
                    if (block.kind == TextBlock::END) return ended = true, 0;
                    if (block.kind == TextBlock::FAILED) return failed = block.failure, ended = true, -1;
                }
                if (ended) return 0;
                const size_t k = std::min(n, block.bytes.size() - used);
                std::memcpy(out, block.bytes.data() + used, k);
                used += k;
                return long(k);
            };
            GameBatch batch;
            batch.file = f;
            const auto hand_out = [&]() {
                if (batch.games.empty()) return true;
                if (!batches.push(std::move(batch))) return false;
                batch = GameBatch();
                batch.file = f;
                return true;
            };
            const bool ok = read_games(source, c.set.inputs[f], c.set.options, c.failure,
                                       [&]() { return failed.empty() ? stop_reason(c) : failed; },
                                       [&](PgnGame& game) {
                                           batch.games.push_back(std::move(game));
                                           return batch.games.size() < GAMES_PER_BATCH || hand_out();
                                       });
            if (!ok || !hand_out()) break;
            // The rest of this file's blocks, up to its end mark
            while (!ended && text.pop(block)) ended = block.kind != TextBlock::DATA;
        }
        batches.close();
    });
}

// Reads the input files in blocks for the game reader, each file's blocks closed by an end
// mark (or a failure). Runs on this thread, which the signals interrupt.
static void read_text_blocks(Counting& c, Channel<TextBlock>& text) {
    constexpr size_t BLOCK = 1 << 20;
    for (const std::string& name : c.set.inputs) {
        TextBlock block;
        if (!open_input(c, name)) break;
        for (;;) {
            block.kind = TextBlock::DATA;
            block.bytes.resize(BLOCK);
            const long got = c.in.read(block.bytes.data(), BLOCK);
            c.progress.counting(c.games.load(std::memory_order_relaxed), c.in, name);
            if (got <= 0) {
                block.kind = got == 0 ? TextBlock::END : TextBlock::FAILED;
                block.bytes.clear();
                block.failure = stop_signal ? stop_reason(c) : c.in.error();
            }
            else
                block.bytes.resize(size_t(got));
            const TextBlock::Kind kind = block.kind;
            if (!text.push(std::move(block)) || kind != TextBlock::DATA) break;
        }
        c.in.close();
        if (c.failure.stopping()) break;
    }
    text.close();
}

// Counts the games on several threads: this one reads, a second cuts the text into games,
// and the players play them. The sums do not depend on which player saw which game, and the
// merge adds the tables' equal positions up.
static void count_on_threads(Counting& c) {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);  // the signals come to this thread only
    Channel<TextBlock> text(4, c.failure);
    Channel<GameBatch> batches(size_t(2 * c.set.threads), c.failure);
    std::vector<std::thread> threads;
    start_players(c, batches, threads);
    start_game_reader(c, text, batches, threads);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    read_text_blocks(c, text);
    for (std::thread& t : threads) t.join();
}

// The players' figures added up.
static BuildSummary played_figures(const Counting& c) {
    BuildSummary played;
    for (const auto& p : c.player_of) {
        const BuildSummary& s = p->summary();
        played.games_read += s.games_read, played.games_used += s.games_used;
        played.skipped_no_result += s.skipped_no_result, played.skipped_rating += s.skipped_rating;
        played.skipped_fen += s.skipped_fen, played.games_cut += s.games_cut;
    }
    return played;
}

// The figures of the summary that the sorting, merging and writing leave.
struct WriteFigures {
    BookTotals totals;
    uint64_t spilled = 0, largest_table = 0;
    double sorting_seconds = 0;
    std::chrono::steady_clock::time_point merging_started;
};

// Sorts the counts left in memory, each player's table by a thread of its own, then merges
// them and the spilled runs into the pair under its temporary names. Returns 0, or the exit
// code after abandoning the build.
static int write_counts(Counting& c, BookOutput& out, WriteFigures& fig) {
    const auto sorting_started = std::chrono::steady_clock::now();
    std::vector<std::pair<const PositionCount*, size_t>> slices;
    std::vector<std::vector<std::pair<const PositionCount*, size_t>>> finished(c.tables.size());
    std::vector<std::thread> sorters;
    for (size_t t = 0; t < c.tables.size(); t++)
        sorters.emplace_back([&c, &finished, t]() { finished[t] = c.tables[t]->finish(1); });
    for (std::thread& t : sorters) t.join();
    for (size_t t = 0; t < c.tables.size(); t++) {
        slices.insert(slices.end(), finished[t].begin(), finished[t].end());
        fig.spilled += c.tables[t]->runs_spilled();
        fig.largest_table += c.tables[t]->largest_table_bytes();
    }
    fig.sorting_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sorting_started).count();
    fig.merging_started = std::chrono::steady_clock::now();
    const std::vector<std::string> run_names = out.runs.names();
    const std::string phase = run_names.empty()       ? std::string("writing")
                              : run_names.size() == 1 ? std::string("merging 1 run")
                                                      : "merging " + std::to_string(run_names.size()) + " runs";
    Progress& progress = c.progress;
    if (progress.on) progress.line(phase);
    std::string write_error;
    const bool written = write_book(
        run_names, slices, c.set.options.min_games, size_t(c.set.memory / 4), out.index, out.data, fig.totals,
        write_error, [&](uint64_t done, uint64_t total) {
            if (progress.due())
                progress.line(phase + ": " + std::to_string(int(100.0 * double(done) / double(std::max<uint64_t>(total, 1)))) + "%");
            return !stop_signal;
        });
    progress.end();
    const std::string& base = c.set.base;
    if (!written) {
        if (stop_signal) return abandon_build(out, base + ": interrupted by " + std::string(signal_name(stop_signal)));
        return abandon_build(out, write_error.find(": ") != std::string::npos && write_error.rfind(c.set.temp, 0) == 0
                                      ? write_error
                                      : base + ": " + write_error);
    }
    c.tables.clear();
    out.runs.remove_all();
    return 0;
}

// Gives the pair its final names. The index goes first, so that a stop between the renames
// leaves no pair at all rather than a mismatched one. Returns 0, or the exit code after
// abandoning the build.
static int install_book(BookOutput& out, const std::string& base) {
    if (fsync(fileno(out.index)) != 0 || fsync(fileno(out.data)) != 0)
        return abandon_build(out, base + ": " + std::strerror(errno));
    const bool closed = std::fclose(out.index) == 0;
    out.index = nullptr;
    const bool closed_data = std::fclose(out.data) == 0;
    out.data = nullptr;
    if (!closed || !closed_data) return abandon_build(out, base + ": " + std::strerror(errno));
    if (stop_signal) return abandon_build(out, base + ": interrupted by " + std::string(signal_name(stop_signal)));
    if ((unlink(out.index_name.c_str()) != 0 && errno != ENOENT) ||
        rename(temp_data.c_str(), out.data_name.c_str()) != 0)
        return abandon_build(out, out.data_name + ": " + std::strerror(errno));
    temp_data.clear();
    if (rename(temp_index.c_str(), out.index_name.c_str()) != 0)
        return abandon_build(out, out.index_name + ": " + std::strerror(errno));
    temp_index.clear();
    return 0;
}

// Prints the summary of a build on standard output.
static void print_summary(const BuildSettings& set, const BookOutput& out, const BuildSummary& played,
                          const WriteFigures& fig, double counting_seconds, double merging_seconds, double t) {
    std::printf("games read                 %10" PRIu64 "\n", played.games_read);
    std::printf("games used                 %10" PRIu64 "\n", played.games_used);
    std::printf("skipped, no result         %10" PRIu64 "\n", played.skipped_no_result);
    std::printf("skipped, rating too low    %10" PRIu64 "\n", played.skipped_rating);
    std::printf("skipped, unplayable FEN    %10" PRIu64 "\n", played.skipped_fen);
    std::printf("cut at a bad move          %10" PRIu64 "\n", played.games_cut);
    std::printf("positions counted          %10" PRIu64 "\n", fig.totals.positions);
    std::printf("dropped, too few games     %10" PRIu64 "\n", fig.totals.dropped_min_games);
    std::printf("key collisions dropped     %10" PRIu64 "\n", fig.totals.key_collisions);
    std::printf("positions written          %10" PRIu64 "   %s, %s\n", fig.totals.positions_written,
                out.index_name.c_str(), out.data_name.c_str());
    std::printf("runs spilled               %10" PRIu64 "   (memory %s, table %s, %d thread%s)\n", fig.spilled,
                size_text(set.memory).c_str(), size_text(fig.largest_table).c_str(), set.threads,
                set.threads == 1 ? "" : "s");
    std::printf("peak memory                %10" PRIu64 " MB\n", (peak_memory() + (1 << 20) - 1) >> 20);
    std::printf("time counting              %10.2f s\n", counting_seconds);
    std::printf("time sorting               %10.2f s\n", fig.sorting_seconds);
    std::printf("time merging and writing   %10.2f s\n", merging_seconds);
    std::printf("time                       %10.2f s  (%.0f games/s)\n", t, t > 0 ? double(played.games_read) / t : 0.0);
}

static int build(int argc, char** argv) {
    // 1. Arguments
    BuildSettings set;
    if (const int bad = read_build_arguments(argc, argv, set)) return bad;

    // 2. The output first, so that a build that cannot be saved stops before the long part
    BookOutput out(set);
    catch_signals();
    out.index = create_temporary(out.index_name, temp_index);
    out.data = out.index ? create_temporary(out.data_name, temp_data) : nullptr;
    if (!out.data) return abandon_build(out, "");
    init_builder_tables();

    // 3. The games, on this thread alone or on several
    Counting c(set);
    set_up_players(c, out.runs);
    const auto counting_started = std::chrono::steady_clock::now();
    if (set.threads == 1)
        count_on_one_thread(c);
    else
        count_on_threads(c);
    c.in.close();
    if (!c.failure.set && stop_signal)
        c.failure.raise(set.base + ": interrupted by " + std::string(signal_name(stop_signal)));
    if (c.failure.set) {
        c.progress.end();
        return abandon_build(out, c.failure.message);
    }
    const BuildSummary played = played_figures(c);
    if (played.games_used == 0) {
        c.progress.end();
        error("no games with a result and a playable move were found; no book written");
        return abandon_build(out, "");
    }
    const double counting_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - counting_started).count();

    // 4. The counts sorted and merged into the pair under temporary names
    WriteFigures fig;
    if (const int failed = write_counts(c, out, fig)) return failed;

    // 5. Renamed
    if (const int failed = install_book(out, set.base)) return failed;
    const double merging_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fig.merging_started).count();

    // 6. The summary
    print_summary(set, out, played, fig, counting_seconds, merging_seconds, c.progress.seconds());
    return 0;
}

// ---------------------------------------------------------------------------------------
// show
// ---------------------------------------------------------------------------------------

static int show(int argc, char** argv) {
    std::string base;
    int i = 0;
    if (i < argc && std::strcmp(argv[i], "-o") == 0) {
        if (i + 1 >= argc || !argv[i + 1][0]) return error("-o needs a name"), 2;
        base = argv[i + 1];
        i += 2;
    }
    init_builder_tables();
    const std::unique_ptr<Position> position = std::make_unique<Position>();
    Position& pos = *position;
    start_builder_position(pos);

    // 1. The position: startpos, or fen with its fields up to "moves"
    int side = WHITE;
    if (i < argc && std::strcmp(argv[i], "startpos") == 0) {
        i++;
    } else if (i < argc && std::strcmp(argv[i], "fen") == 0) {
        std::string fen;
        // The shell passes an unquoted FEN as several arguments; they are joined again with single
        // spaces. A FEN quoted as one argument works as well.
        for (i++; i < argc && std::strcmp(argv[i], "moves") != 0; i++) fen += std::string(fen.empty() ? "" : " ") + argv[i];
        if (!load_fen(pos, ("setboard " + fen).c_str())) {
            error("cannot play the FEN \"" + printable(fen) + "\": " + (fen_error ? fen_error : "unreadable"));
            return 1;
        }
        side = pos.side_to_move;
    }
    if (i < argc && std::strcmp(argv[i], "moves") == 0) {
        for (i++; i < argc; i++) {
            // Tested before each move, so that the game does not grow past MAX_GAME_MOVES
            // half-moves.
            if (pos.game_ply >= MAX_GAME_MOVES) return error("too many moves"), 1;
            Move m;
            if (!read_move(pos, argv[i], side, m)) {
                error("unreadable or illegal move \"" + printable(argv[i]) + "\"");
                return 1;
            }
            make_move(pos, side, &m);
            side ^= 1;
        }
    }
    // Whatever the steps above did not use up is an error, for example a move given without the
    // word "moves" before it.
    if (i < argc) {
        error(std::string("unexpected argument \"") + printable(argv[i]) + "\"");
        return 2;
    }

    // 2. The book
    std::string opened;
    if (base.empty()) {
        const char* found = open_book();
        if (!found) {
            error("no book in the working directory (Tamskbook.ind/.dat or book.ind/.dat)");
            return 1;
        }
        opened = found;
    } else {
        const std::string data_name = base + BOOK_DATA_SUFFIX, index_name = base + BOOK_INDEX_SUFFIX;
        // open_book_pair tells only whether it succeeded. Checking each file first allows a
        // message with its name and the system's reason.
        for (const std::string& n : {data_name, index_name}) {
            if (access(n.c_str(), R_OK) != 0) {
                error(n + ": " + std::strerror(errno));
                return 1;
            }
        }
        if (!open_book_pair(data_name.c_str(), index_name.c_str())) {
            error(base + ": cannot open the book");
            return 1;
        }
        opened = base;
    }

    // 3. Each legal move, probed the way the engine's root does
    pos.side_to_move = uint8_t(side);
    char fen[100];
    position_to_fen(pos, fen, sizeof fen);
    std::printf("book %s, position %s\n", opened.c_str(), fen);
    std::printf("move    games    white    draws    black  score  rating  opp-rating  performance\n");
    // The list is generated at ply 1 from the bottom of the move stack: its moves lie between
    // ply_first_move[1] and ply_first_move[2]. They are copied out, so that the loop does not
    // depend on the stack.
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    generate_moves(pos, side);
    std::vector<Move> moves(pos.move_stack + pos.ply_first_move[1], pos.move_stack + pos.ply_first_move[2]);
    std::vector<std::pair<Move, BookCandidate>> rows;
    for (const Move& m : moves) {
        // The generator can also yield moves that are not legal, so each one is tested before it
        // is made.
        if (move_is_illegal(pos, m.from, m.to, m.flags)) continue;
        make_move(pos, side, &m);
        // The probe takes place with the move already made. Its result is copied from
        // book_candidates[0] at once, because each probe uses the same slot; the move is taken
        // back whether or not it was found.
        if (book_probe(pos, m.from, m.to, 0, side)) rows.emplace_back(m, book_candidates[0]);
        unmake_move(pos, side, &m);
    }
    // Most games first; the stable sort leaves moves with equal counts in the order they were
    // generated.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.games > b.second.games; });
    for (const auto& [m, c] : rows) {
        const uint32_t wins = side == WHITE ? c.white_wins : c.black_wins;
        move_to_text(pos, m.from, m.to, m.flags);
        // The score counts a win as one point and a draw as half, in percent for the side to move:
        // 4 wins and 4 draws in 10 games give (4 + 2 * 4) * 50 / 10 = 60%. The white and black
        // columns stay absolute, whoever moves.
        std::printf("%-5s %8u %8u %8u %8u  %5.1f%%  %6u  %10u  %11u\n", move_text[0], c.games, c.white_wins, c.draws,
                    c.black_wins, (double(c.draws) + 2.0 * wins) * 50.0 / c.games, c.players_rating,
                    c.opponents_rating, c.performance);
    }
    const size_t shown = rows.size();
    if (shown == 0) std::printf("no book move here\n");
    close_book();
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s v%s\n", PROGRAM, TAMSK_BOOK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "build") == 0) {
        // When memory runs out, build is left without passing through its own fail(), so the
        // temporary pair is removed here. This is why the two names live outside build.
        try {
            return build(argc - 2, argv + 2);
        } catch (const std::bad_alloc&) {
            if (!temp_index.empty()) unlink(temp_index.c_str());
            if (!temp_data.empty()) unlink(temp_data.c_str());
            error("out of memory; no book written");
            return 1;
        }
    }
    if (std::strcmp(argv[1], "show") == 0) return show(argc - 2, argv + 2);
    // An unknown command sends the usage to standard error with status 2, while a call for help,
    // or one without arguments, prints it to standard output with status 0.
    error(std::string("unknown command \"") + printable(argv[1]) + "\"");
    usage(stderr);
    return 2;
}
