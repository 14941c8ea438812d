// SPDX-License-Identifier: GPL-3.0-or-later
// startup.cpp: the life of the process around the command loop: the legacy table-size
// arguments, the option defaults, the initialisation at the first "isready" (allocation,
// book, table sizing, constant tables) and the shutdown at "quit".
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "../board/board.h"
#include "../book/book.h"
#include "../eval/eval.h"
#include "../search/search.h"
#include "../search/threads.h"
#include "shell.h"
#include "shell/version.h"  // generated in the build folder

uint8_t engine_initialised = 0;
uint8_t quit_requested = 0;

// Handles the termination signal by doing nothing.
void on_signal(int) {}

// Compares two texts byte by byte as unsigned values; a proper prefix sorts first.
static int compare_bytes(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

// Reads the optional legacy table-size arguments. Returns -1 to go on, else the exit code.
// The values are only shown: the first "isready" sizes every table from the Hash option.
int handle_command_line(int argc, char** argv) {
    const int args = argc - 1;
    if (args >= 1 && compare_bytes(argv[1], "setboard") > 0) return -1;
    if (args == 2) {
        const long h = std::strtol(argv[1], nullptr, 10);
        const long s = std::strtol(argv[2], nullptr, 10);
        if (static_cast<unsigned long>(h) < 16384) {
            std::printf("Wert f\xc3\xbcr Hashtabelle (%7ld) ist zu klein!!\n", h);
            std::fflush(stdout);
            return 1;
        }
        static const unsigned long valid[] = {16384, 32768, 65536, 131072, 262144, 524288, 1048576, 2097152, 4194304};
        bool ok = false;
        for (unsigned long v : valid) ok = ok || static_cast<unsigned long>(h) == v;
        if (!ok) {
            std::printf("Ung\xc3\xbcltiger Wert (%7ld) f\xc3\xbcr Hashtabelle!!\n", h);
            std::printf("\n G\xc3\xbcltige Werte: 16384, 32768, 65536, 131072, 262144, 524288,\n"
                        " 1048576, 2097152, 4194304");
            std::fflush(stdout);
            return 1;
        }
        tt_mask = uint32_t(h - 1);
        std::printf("Eintr\xc3\xa4ge Hashtabelle: %7ld (default: %7ld)\n", h, 131072L);
        if (static_cast<unsigned long>(s) < 50000) {
            std::printf("Wert f\xc3\xbcr 2. Hashtabelle (%7ld) ist zu klein!!\n", s);
            std::fflush(stdout);
            return 1;
        }
        ev.score_table_size = uint32_t(s);
        std::printf("Eintr\xc3\xa4ge Scoretabelle:%7ld (default: %7ld)\n", s, 100000L);
    } else if (args == 3) {
        const long h = std::strtol(argv[1], nullptr, 10);
        const long s = std::strtol(argv[2], nullptr, 10);
        tt_mask = uint32_t(h - 1);
        std::printf("Eintr\xc3\xa4ge Hashtabelle: %7ld (default: %7ld)\n", h, 131072L);
        ev.score_table_size = uint32_t(s);
        std::printf("Eintr\xc3\xa4ge Scoretabelle:%7ld (default: %7ld)\n", s, 100000L);
    }
    if (tt_mask == 2232) {
        std::printf("Tamsk, copyright the Tamsk developers.\n");
        std::printf("Free to use and to pass on unchanged.\n");
    }
    std::fflush(stdout);
    return -1;
}

// Transposition-table entries per table minus one for a budget of `mb` megabytes.
static uint32_t tt_mask_for(int32_t mb) {
    // Above 432 MB the tables go on doubling as the budget does
    static const int32_t larger[7] = {52225, 26113, 13057, 6529, 3265, 1633, 817};
    for (int k = 0; k < 7; k++)
        if (mb >= larger[k]) return 0x7FFFFFFFu >> k;
    if (mb >= 409) return 0xFFFFFF;
    if (mb >= 205) return 0x7FFFFF;
    if (mb >= 103) return 0x3FFFFF;
    if (mb >= 53) return 0x1FFFFF;
    if (mb >= 28) return 0xFFFFF;
    if (mb >= 14) return 0x7FFFF;
    if (mb >= 7) return 0x3FFFF;
    if (mb >= 4) return 0x1FFFF;
    if (mb >= 2) return 0xFFFF;
    if (mb == 1) return 0x7FFF;
    return 1;
}

int32_t memory_for_tables_mb() {
#ifdef __EMSCRIPTEN__
    // In a browser the engine's memory may grow to 2 GB (web/engine/CMakeLists.txt); half of
    // it for the tables leaves room for the rest, and a tab that gets less steps down
    return 1024;
#else
    constexpr int64_t MB = 1048576;
    constexpr int64_t KEPT_BACK = 64;  // megabytes for the rest of the engine
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    int64_t limit = pages > 0 && page > 0 ? int64_t(pages) * page / MB : int64_t(MAX_HASH_MB) + KEPT_BACK;
    // A container's share (cgroup v2), and the address space the process may take
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        long long bytes = 0;
        if (std::fscanf(f, "%lld", &bytes) == 1 && bytes > 0 && bytes / MB < limit) limit = bytes / MB;
        std::fclose(f);
    }
    struct rlimit space {};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY && int64_t(space.rlim_cur / MB) < limit)
        limit = int64_t(space.rlim_cur / MB);
    limit -= KEPT_BACK;
    return int32_t(limit < 1 ? 1 : limit > MAX_HASH_MB ? MAX_HASH_MB : limit);
#endif
}

// Allocates one of the big tables. From 2 MB up it is aligned to 2 MB and, where the system
// offers them, asks for huge pages: every probe lands on a random entry, and with small pages
// most probes would also miss the processor's page cache (TLB). Freed with std::free.
static void* allocate_table(size_t bytes) {
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    if (bytes < HUGE_PAGE) return std::malloc(bytes);
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

// The block that holds both tables and the cache when they share one (see size_hash_tables).
static void* shared_block;

// Frees both transposition tables and the evaluation cache.
void free_hash_tables() {
    if (shared_block) {
        std::free(shared_block);
    } else {
        std::free(tt[WHITE]);
        std::free(tt[BLACK]);
        std::free(ev.score_table);
    }
    shared_block = nullptr;
    tt[WHITE] = tt[BLACK] = nullptr;
    ev.score_table = nullptr;
}

// One block for both tables and the cache, when the cache has as many entries as each table
// (a Hash of a power of two megabytes): 32 bytes an index, white's entry, black's entry and
// the cache entry side by side. A position's table entry and its cache entry then share a
// cache line and a page, and a probe of both waits on memory once.
struct SharedSlot {
    HashEntry entry[2];
    ScoreEntry score;
};
static_assert(sizeof(SharedSlot) == 32 && offsetof(SharedSlot, score) == 24, "three entries in 32 bytes");

static bool allocate_shared_block(uint32_t n) {
    shared_block = allocate_table(size_t(n) * sizeof(SharedSlot));
    if (!shared_block) return false;
    SharedSlot* slots = static_cast<SharedSlot*>(shared_block);
    tt[WHITE] = &slots->entry[WHITE];
    tt[BLACK] = &slots->entry[BLACK];
    ev.score_table = &slots->score;
    tt_stride = ev.score_stride = sizeof(SharedSlot);
    return true;
}

// Allocates both transposition tables and the evaluation cache for the budget; on a
// failed allocation the budget steps down by 2 MB and the sizing starts again.
int size_hash_tables(int32_t& megabytes) {
    int32_t m = megabytes;
    for (;;) {
        // 1. Sizes: the tables take 24 bytes per entry pair, the cache the rest
        tt_mask = tt_mask_for(m);
        const uint32_t n = tt_mask + 1;
        if (m <= 0) {
            ev.score_table_size = 1;
        } else {
            ev.score_table_size = uint32_t((uint64_t(m) * 1048576u - 24u * uint64_t(n)) / 8u);
            if (ev.score_table_size < 1) ev.score_table_size = 1;
        }
        // 2. Allocate white's table, black's table, the cache (halved once on failure), or
        // the three in one block
        int code = 0;
        tt_stride = sizeof(HashEntry);
        ev.score_stride = sizeof(ScoreEntry);
        if (ev.score_table_size == n) {
            if (!allocate_shared_block(n)) code = 5;
        } else if (!(tt[WHITE] = static_cast<HashEntry*>(allocate_table(size_t(n) * sizeof(HashEntry))))) {
            code = 5;
        } else if (!(tt[BLACK] = static_cast<HashEntry*>(allocate_table(size_t(n) * sizeof(HashEntry))))) {
            code = 6;
        } else {
            ev.score_table = static_cast<ScoreEntry*>(allocate_table(size_t(ev.score_table_size) * sizeof(ScoreEntry)));
            if (!ev.score_table) {
                ev.score_table_size /= 2;
                if (ev.score_table_size < 1) ev.score_table_size = 1;
                ev.score_table = static_cast<ScoreEntry*>(allocate_table(size_t(ev.score_table_size) * sizeof(ScoreEntry)));
            }
            if (!ev.score_table) code = 12;
        }
        if (code == 0) {
            megabytes = m;
            return 0;
        }
        free_hash_tables();
        m -= 2;
        if (m < 0) return code;
    }
}

// Allocates and fills every table; 0 on success, else the code of the first failure.
// Option values already set by the command loop are left as they are.
int initialise_engine() {
    // 1. The search and the book write through the shell; the learning file loads into the
    // transposition tables
    install_shell_output();
    learned_store = tt_store_learned;

    // 2. History and the board's constant tables; pawn hash
    if (const int code = initialise_board_tables()) return code;
    if (!(ev.pawn_hash = static_cast<PawnEntry*>(std::calloc(pawn_hash_mask + 1, sizeof(PawnEntry))))) return 11;

    // 3. The opening book, if a file pair is there
    open_book();
    book_enabled = book_open ? book_requested : 0;

    // 4. Transposition tables and evaluation cache from the Hash option
    int32_t mb = hash_mb;
    const int code = size_hash_tables(mb);
    if (code != 0) return code;

    // 5. Cleared caches (piece values, keys, distance and ray tables: step 2)
    tt_clear();
    clear_pawn_hash();
    clear_score_table();

    // 6. The learning file, when learning was switched on before
    if (learn_enabled) open_learning();
    return 0;
}

// Closes the book, frees every table and ends the program with exit code 0: what happens
// when the tables cannot be allocated even at the smallest size.
void exit_without_tables() {
    if (book_open) close_book();
    free_tables();
    std::exit(0);
}

// Joins the helper threads, frees every table that exists and closes the learning file.
void free_tables() {
    set_search_threads(1);
    std::free(ev.pawn_hash);
    ev.pawn_hash = nullptr;
    free_hash_tables();
    if (learn_enabled) close_learning();
}

// Initialises once, silently, for a command that needs the tables before "isready".
// A failed initialisation ends the program as it would at "isready".
void ensure_initialised(Position& pos) {
    if (engine_initialised) return;
    if (initialise_engine() != 0) exit_without_tables();
    set_up_new_game(pos);
    engine_initialised = 1;
}

// Answers "--help" / "-h" and "--version" without starting the engine. Returns the exit
// code, or -1 when the arguments ask for something else.
int handle_information_request(int argc, char** argv) {
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", ENGINE_NAME);
    } else if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("Usage: tamsk [--help | --version | bench [depth [threads [mode]]]]\n"
                    "\n"
                    "%s, a chess engine for chess interfaces that speak UCI. Register the program\n"
                    "as a UCI engine in the interface; started at a console it reads UCI commands\n"
                    "(uci, isready, position, go, stop, quit) and the console commands d, perft N,\n"
                    "eval and bench [depth [threads [mode]]] from standard input.\n"
                    "\n"
                    "  -h, --help      print this help and exit\n"
                    "  --version       print the name and version and exit\n"
                    "  bench [depth [threads [mode]]]\n"
                    "                  search the built-in positions to depth (8 when none is\n"
                    "                  given, 13 for modern) on that many threads (1 when none is\n"
                    "                  given) with the classic or the modern search, print the\n"
                    "                  node total and exit; the total is the search's signature\n"
                    "                  with one thread only\n"
                    "\n"
                    "Among the UCI options: Threads (1 to 256, default 1) searches on that many\n"
                    "threads; Hash (1 to 65536, default 16) gives the tables that many megabytes;\n"
                    "Search_Mode (classic, modern) chooses the search, modern the stronger one.\n"
                    "The manual page tamsk(6) describes every option, command and file.\n",
                    ENGINE_NAME);
    } else {
        return -1;
    }
    std::fflush(stdout);
    return 0;
}

// The process: command line, defaults, the command loop until "quit", shutdown.
int run_engine(int argc, char** argv) {
    const int information = handle_information_request(argc, argv);
    if (information >= 0) return information;

    // 1. Table sizes before the command line
    forward_pruning = 0, extensions = 0, nullmove_r = 0;
    tt_mask = 131071;
    ev.score_table_size = 100000;
    pawn_hash_mask = 32767;

    // 2. Legacy arguments ("tamsk bench [depth]" has none of their meaning)
    const bool bench_only = argc >= 2 && argc <= 5 && std::strcmp(argv[1], "bench") == 0;
    if (!bench_only) {
        const int code = handle_command_line(argc, argv);
        if (code >= 0) return code;
    }

    // 3. Signals and option defaults (the token table is static)
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, on_signal);
    quit_requested = 0;
    hash_mb = 16;
    engine_initialised = 0;
    contempt = 0, engine_flags = 0, style_solid = 0, style_risky = 0, learn_enabled = 0;
    multipv_count = 1, multipv_exact = 1, book_enabled = 0, book_requested = 0, book_open = 0;
    limit_strength = 0, strength_elo = STRENGTH_ELO_DEFAULT;
    move_overhead = 0;

    // 4. The command loop (or only the bench) on the game's position, then shutdown
    const std::unique_ptr<Position> game = std::make_unique<Position>();
    Position& pos = *game;
    if (bench_only)
        command_bench(pos, argc >= 3 ? console_number(argv[2]) : 0, argc >= 4 ? console_number(argv[3]) : 0,
                      argc == 5 ? argv[4] : "");
    else
        command_loop(pos);
    if (book_open) close_book();
    free_tables();
    return 0;
}
