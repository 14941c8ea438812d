// main.cpp: tamsk-book, the opening-book tool. "build" turns PGN games into the index and
// data files the engine reads; "show" lists what a book holds for a position's moves.
// Errors and warnings go to standard error, results to standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../book.h"
#include "../book_format.h"
#include "builder.h"

static const char* const PROGRAM = "tamsk-book";

static void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tamsk-book build [options] GAMES.pgn...   (\"-\" reads standard input)\n"
                 "       tamsk-book show [-o NAME] [startpos | fen FEN] [moves MOVE...]\n"
                 "\n"
                 "build writes NAME.ind and NAME.dat, the book the engine reads (Use_Engine_Book):\n"
                 "  -o NAME           base name of the two files (default Tamskbook)\n"
                 "  --plies N         half-moves of each game that enter the book, 1-%d (default 40)\n"
                 "  --min-games N     drop positions seen in fewer than N games (default 1)\n"
                 "  --min-elo E       skip games where a player is rated below E or not rated\n"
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
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------
// build
// ---------------------------------------------------------------------------------------

// Temporary names of the pair being written; removed on failure or interruption.
static char temp_index[4096], temp_data[4096];

static void remove_temporaries() {
    if (temp_index[0]) unlink(temp_index);
    if (temp_data[0]) unlink(temp_data);
}

static void on_signal(int sig) {
    remove_temporaries();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Creates a temporary file beside `final_name`; nullptr (with the error printed) on failure.
static std::FILE* create_temporary(const std::string& final_name, char* name_out) {
    const std::string pattern = final_name + ".XXXXXX";
    if (pattern.size() >= 4096) {
        error(final_name + ": " + std::strerror(ENAMETOOLONG));
        return nullptr;
    }
    char buf[4096];
    std::strcpy(buf, pattern.c_str());
    const int fd = mkstemp(buf);
    if (fd < 0) {
        error(final_name + ": " + std::strerror(errno));
        return nullptr;
    }
    fchmod(fd, 0644);
    std::strcpy(name_out, buf);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

struct Progress {
    bool on = isatty(2) != 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;

    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void report(const BuildSummary& s, uint64_t positions, bool final_line) {
        if (!on) return;
        const auto now = std::chrono::steady_clock::now();
        if (!final_line && now - last < std::chrono::milliseconds(500)) return;
        last = now;
        const double t = seconds();
        std::fprintf(stderr, "\r%s: %" PRIu64 " games, %.0f games/s, %" PRIu64 " positions   %s", PROGRAM,
                     s.games_read, t > 0 ? double(s.games_read) / t : 0.0, positions, final_line ? "\n" : "");
        std::fflush(stderr);
    }
};

static int build(int argc, char** argv) {
    BuildOptions options;
    std::string base = BOOK_BASE_NAMES[0];
    std::vector<std::string> inputs;

    // 1. Arguments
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
            base = argv[++i];
        } else if (a == "--plies") {
            if (!value(1, MAX_GAME_MOVES)) return 2;
            options.plies = int(v);
        } else if (a == "--min-games") {
            if (!value(1, INT32_MAX)) return 2;
            options.min_games = uint32_t(v);
        } else if (a == "--min-elo") {
            if (!value(0, 65535)) return 2;
            options.min_elo = int(v);
        } else if (a.size() > 1 && a[0] == '-') {
            error("unknown option " + a);
            return 2;
        } else {
            inputs.push_back(a);
        }
    }
    if (inputs.empty()) {
        error("build needs at least one PGN file (\"-\" for standard input)");
        return 2;
    }

    // 2. The output first, so that a build that cannot be saved stops before the long part
    const std::string index_name = base + BOOK_INDEX_SUFFIX, data_name = base + BOOK_DATA_SUFFIX;
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    std::FILE* index = create_temporary(index_name, temp_index);
    std::FILE* data = index ? create_temporary(data_name, temp_data) : nullptr;
    auto fail = [&]() {
        if (index) std::fclose(index);
        if (data) std::fclose(data);
        remove_temporaries();
        return 1;
    };
    if (!data) return fail();

    // 3. The games
    init_builder_tables();
    std::string current_file;
    BookBuilder builder(options,
                        [&](const std::string& w) { error(current_file + ": " + w); });
    Progress progress;
    PgnGame game;
    for (const std::string& name : inputs) {
        const bool standard_input = name == "-";
        std::FILE* f = standard_input ? stdin : std::fopen(name.c_str(), "rb");
        current_file = standard_input ? "standard input" : name;
        if (!f) {
            error(name + ": " + std::strerror(errno));
            return fail();
        }
        PgnReader reader(f, size_t(options.plies));
        while (reader.next(game)) {
            builder.add_game(game);
            progress.report(builder.summary(), builder.positions(), false);
        }
        const bool failed = reader.failed();
        const int read_error = reader.error();
        if (!standard_input) std::fclose(f);
        if (failed) {
            error(current_file + ": " + std::strerror(read_error));
            return fail();
        }
    }
    progress.report(builder.summary(), builder.positions(), true);
    if (builder.summary().games_used == 0) {
        error("no games with a result and a playable move were found; no book written");
        return fail();
    }

    // 4. The pair under temporary names, then renamed: the index goes first, so that a
    // stop between the renames leaves no pair at all rather than a mismatched one
    if (!builder.write(index, data) || fsync(fileno(index)) != 0 || fsync(fileno(data)) != 0) {
        error(base + ": " + std::strerror(errno ? errno : EIO));
        return fail();
    }
    const bool closed = std::fclose(index) == 0;
    index = nullptr;
    const bool closed_data = std::fclose(data) == 0;
    data = nullptr;
    if (!closed || !closed_data) {
        error(base + ": " + std::strerror(errno));
        return fail();
    }
    if ((unlink(index_name.c_str()) != 0 && errno != ENOENT) || rename(temp_data, data_name.c_str()) != 0) {
        error(data_name + ": " + std::strerror(errno));
        return fail();
    }
    temp_data[0] = '\0';
    if (rename(temp_index, index_name.c_str()) != 0) {
        error(index_name + ": " + std::strerror(errno));
        return fail();
    }
    temp_index[0] = '\0';

    // 5. The summary
    const BuildSummary& s = builder.summary();
    const double t = progress.seconds();
    std::printf("games read                 %10" PRIu64 "\n", s.games_read);
    std::printf("games used                 %10" PRIu64 "\n", s.games_used);
    std::printf("skipped, no result         %10" PRIu64 "\n", s.skipped_no_result);
    std::printf("skipped, rating too low    %10" PRIu64 "\n", s.skipped_rating);
    std::printf("skipped, unplayable FEN    %10" PRIu64 "\n", s.skipped_fen);
    std::printf("cut at a bad move          %10" PRIu64 "\n", s.games_cut);
    std::printf("positions counted          %10" PRIu64 "\n", s.positions);
    std::printf("dropped, too few games     %10" PRIu64 "\n", s.dropped_min_games);
    std::printf("key collisions dropped     %10" PRIu64 "\n", s.key_collisions);
    std::printf("positions written          %10" PRIu64 "   %s, %s\n", s.positions_written, index_name.c_str(),
                data_name.c_str());
    std::printf("time                       %10.2f s  (%.0f games/s)\n", t, t > 0 ? double(s.games_read) / t : 0.0);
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

    // 1. The position: startpos, or fen with its fields up to "moves"
    int side = WHITE;
    if (i < argc && std::strcmp(argv[i], "startpos") == 0) {
        i++;
    } else if (i < argc && std::strcmp(argv[i], "fen") == 0) {
        std::string fen;
        for (i++; i < argc && std::strcmp(argv[i], "moves") != 0; i++) fen += std::string(fen.empty() ? "" : " ") + argv[i];
        if (!load_fen(("setboard " + fen).c_str())) {
            error("cannot play the FEN \"" + printable(fen) + "\": " + (fen_error ? fen_error : "unreadable"));
            return 1;
        }
        side = side_to_move;
    }
    if (i < argc && std::strcmp(argv[i], "moves") == 0) {
        for (i++; i < argc; i++) {
            if (game_ply >= MAX_GAME_MOVES) return error("too many moves"), 1;
            Move m;
            if (!read_move(argv[i], side, m)) {
                error("unreadable or illegal move \"" + printable(argv[i]) + "\"");
                return 1;
            }
            make_move(side, &m);
            side ^= 1;
        }
    }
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
    side_to_move = uint8_t(side);
    char fen[100];
    position_to_fen(fen, sizeof fen);
    std::printf("book %s, position %s\n", opened.c_str(), fen);
    std::printf("move    games    white    draws    black  score  rating  opp-rating  performance\n");
    ply = 1;
    ply_first_move[1] = 0;
    generate_moves(side);
    std::vector<Move> moves(move_stack + ply_first_move[1], move_stack + ply_first_move[2]);
    std::vector<std::pair<Move, BookCandidate>> rows;
    for (const Move& m : moves) {
        if (move_is_illegal(m.from, m.to, m.flags)) continue;
        make_move(side, &m);
        if (book_probe(m.from, m.to, 0, side)) rows.emplace_back(m, book_candidates[0]);
        unmake_move(side, &m);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.games > b.second.games; });
    for (const auto& [m, c] : rows) {
        const uint32_t wins = side == WHITE ? c.white_wins : c.black_wins;
        move_to_text(m.from, m.to, m.flags);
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
    if (std::strcmp(argv[1], "build") == 0) {
        try {
            return build(argc - 2, argv + 2);
        } catch (const std::bad_alloc&) {
            remove_temporaries();
            error("out of memory; no book written");
            return 1;
        }
    }
    if (std::strcmp(argv[1], "show") == 0) return show(argc - 2, argv + 2);
    error(std::string("unknown command \"") + printable(argv[1]) + "\"");
    usage(stderr);
    return 2;
}
