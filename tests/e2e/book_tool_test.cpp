// SPDX-License-Identifier: GPL-3.0-or-later
// tamsk-book and the engine together: a book built from a small game collection, what
// "show" lists for it, the engine answering from it with Use_Engine_Book on (among the
// moves of "searchmoves" when they are given), --version, and the tool's answers to bad
// input, failed and interrupted builds (an earlier book survives).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_session.h"
#include "shell/version.h"
#include "support/temp_dir.h"

namespace {

// Drives the book builder and the engine as separate processes and judges them by exit codes,
// output text and the files they leave. run_tool forks one tool run, waits for it and hands back
// its streams, from which row and summary_value pick the checked words and numbers;
// start_build_on_pipe leaves a build running so that a test can signal it midway. engine_answer
// plays a short UCI exchange in the directory of a book built beforehand. BookTool works on a book
// of four hand-written games, while BookToolAtScale shares one large generated collection among
// its tests and compares whole books byte for byte.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, not as an error, so tests that compare
// contents also check directory listings, exit codes or a least size.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The two streams are kept apart because the tests check them separately: a good run is expected
// to leave err empty, a refused one to leave out empty.
struct ToolRun {
    int code = -1;  // exit code; -1 when the tool died of a signal
    std::string out, err;
};

// Runs tamsk-book in `dir` with `input` on its standard input. `file_limit` > 0 caps the
// size of every file it writes, as a full disk would.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "",
                 long file_limit = 0) {
    // The three stream files live in a directory of their own, so a listing of `dir` shows just
    // what the tool left there. Files also spare the parent from draining pipes: it can wait for
    // the exit first and read afterwards, however much the tool prints.
    TempDir io;
    write_file(io.file("in"), input);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit, which skips the exit handlers and buffered output inherited
        // from the test runner. 126 and 127 differ from the 0, 1 and 2 the tests expect of the
        // tool, so a failed set-up cannot pass for an answer.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(io.file("in").c_str(), O_RDONLY);
        const int out = open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        // The limit is kept across execv and binds the tool alone. A write beyond it raises
        // SIGXFSZ, which by default kills the process, and fails with EFBIG ("File too large")
        // when that signal is ignored or handled. A tool killed by it would show up as code -1.
        if (file_limit > 0) {
            const struct rlimit limit = {rlim_t(file_limit), rlim_t(file_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The argument list is completed before pointers into it are taken, since a growing vector
        // may move its strings. execv needs the null at the end, and it resolves a relative path
        // against `dir`, because the chdir has already happened.
        std::vector<std::string> all{TAMSK_BOOK_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning just for a process that exited by itself; death by a signal is
    // mapped to -1, which no exit code can equal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(io.file("out"));
    r.err = read_file(io.file("err"));
    return r;
}

// The white-space separated words of the line of `text` that starts with `first`.
std::vector<std::string> row(const std::string& text, const std::string& first) {
    // The whole first word must match and leading spaces do not count. The first matching line
    // wins, and an empty vector means there is none, which the tests use to show that a move is
    // not listed.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (!w.empty() && w[0] == first) return w;
    }
    return {};
}

// The number at the end of the summary line that starts with `label`.
long summary_value(const std::string& text, const std::string& label) {
    // The first occurrence of the label in the text counts, wherever it stands, and atol then
    // skips the blanks before the digits: "games read   4" gives 4. A missing label gives -1,
    // which keeps it apart from a count of 0.
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::atol(text.c_str() + at + label.size());
}

// Only 1.e4 is played; 2 white wins, 1 draw, one unfinished game.
const std::string FIXTURE =
    "[Event \"Fixture\"]\n[White \"Ann\"]\n[Black \"Bo\"]\n[WhiteElo \"2500\"]\n[BlackElo \"2300\"]\n"
    "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
    "[WhiteElo \"2300\"]\n[BlackElo \"2500\"]\n[Result \"1/2-1/2\"]\n\n1. e4 c5 2. Nf3 1/2-1/2\n\n"
    "[WhiteElo \"2400\"]\n[BlackElo \"2400\"]\n[Result \"1-0\"]\n\n1. e4 e6 1-0\n\n"
    "[Result \"*\"]\n\n1. d4 d5 *\n";

// Starts `tamsk-book build OPTIONS -` in `dir`, reading its games from the pipe `in` and
// writing nothing to the terminal; closes the pipe's read end in the parent.
pid_t start_build_on_pipe(const std::string& dir, int in[2], const std::vector<std::string>& options) {
    // The lone "-" goes last, after the options, and makes the build read its games from standard
    // input, here the pipe.
    std::vector<std::string> args = {TAMSK_BOOK_BINARY, "build"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Both original descriptors are closed once the read end has become standard input. If the
        // child kept the write end, its own copy would hold the pipe open and it would never see
        // the end of its input.
        dup2(in[0], 0);
        close(in[0]), close(in[1]);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1), dup2(null_fd, 2);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(TAMSK_BOOK_BINARY, argv.data());
        _exit(127);
    }
    // With the parent's copy gone, the build holds the reading side, so writes to the pipe fail
    // once it has exited. The caller still owns in[1] and has to close it, and has to wait for the
    // returned process.
    close(in[0]);
    return pid;
}

// gtest makes a new object, and so a new dir_, for each test. The book is built by a call and not
// in SetUp because several tests need the directory without one.
class BookTool : public ::testing::Test {
protected:
    // An ASSERT that fails in here ends this helper and marks the test as failed, but the calling
    // test carries on with its next statement.
    void build_fixture() {
        write_file(dir_.file("games.pgn"), FIXTURE);
        const ToolRun r = run_tool({"build", "games.pgn"}, dir_.path());
        ASSERT_EQ(r.code, 0) << r.err;
        // The counts must add up: of 4 games read, 3 have a result and are used, and the one with
        // result "*" is skipped.
        EXPECT_EQ(summary_value(r.out, "games read"), 4);
        EXPECT_EQ(summary_value(r.out, "games used"), 3);
        EXPECT_EQ(summary_value(r.out, "skipped, no result"), 1);
        // e4; e4 e5; e4 e5 Nf3; e4 e5 Nf3 Nc6; e4 c5; e4 c5 Nf3; e4 e6
        EXPECT_EQ(summary_value(r.out, "positions written"), 7);
        EXPECT_EQ(r.err, "");  // no warnings, and no progress when stderr is no terminal
        // The whole listing is compared, so a temporary file left over by the build would fail
        // here too.
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{"Tamskbook.dat", "Tamskbook.ind", "games.pgn"}));
    }
    TempDir dir_;
};

TEST_F(BookTool, ShowListsTheCountsOfTheFixture) {
    build_fixture();

    // White: 2 wins and a draw of 3, (1 + 4) x 50 / 3 = 83 per cent, 273 above an average 2400
    ToolRun r = run_tool({"show"}, dir_.path());
    ASSERT_EQ(r.code, 0) << r.err;
    // The columns are the move, games, White wins, draws, Black wins, the mover's score, the
    // mover's and the opponents' average ratings, and the performance. White's ratings 2500, 2300
    // and 2400 average 2400, as do Black's 2300, 2500 and 2400; the performance is 2400 + 273 =
    // 2673.
    EXPECT_EQ(row(r.out, "e2e4"),
              (std::vector<std::string>{"e2e4", "3", "2", "1", "0", "83.3%", "2400", "2400", "2673"}));
    EXPECT_TRUE(row(r.out, "d2d4").empty());  // only in the unfinished game

    // Black after 1.e4, by algebraic moves and by FEN alike: each reply once
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "moves", "e4"},
          std::vector<std::string>{"show", "-o", "Tamskbook", "fen", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR",
                                   "b", "KQkq", "e3", "0", "1"},
          std::vector<std::string>{"show", "startpos", "moves", "e2e4"}}) {
        // The three forms must reach the same position and list the same replies. The second also
        // names the default book outright and spreads the FEN over several arguments, as a shell
        // would pass it unquoted.
        r = run_tool(args, dir_.path());
        ASSERT_EQ(r.code, 0) << r.err;
        // The win counts stay in White's terms while the score and the ratings are the mover's. So
        // a White win reads 1, 0, 0 yet 0.0% for Black, whose own 2300 comes before White's 2500;
        // a score of nothing is rated 874 below the opponent, 1626.
        EXPECT_EQ(row(r.out, "e7e5"), (std::vector<std::string>{"e7e5", "1", "1", "0", "0", "0.0%", "2300", "2500",
                                                                 std::to_string(2500 - 874)}));
        // A draw is 50 per cent, which puts the performance exactly at the opponent's average,
        // here White's 2300.
        EXPECT_EQ(row(r.out, "c7c5"),
                  (std::vector<std::string>{"c7c5", "1", "0", "1", "0", "50.0%", "2500", "2300", "2300"}));
        EXPECT_EQ(row(r.out, "e7e6"), (std::vector<std::string>{"e7e6", "1", "1", "0", "0", "0.0%", "2400", "2400",
                                                                 std::to_string(2400 - 874)}));
    }

    // Out of the book
    r = run_tool({"show", "moves", "d4"}, dir_.path());
    // A position without a book move is an ordinary answer on standard output with code 0, unlike
    // a missing book or an illegal move, which end with code 1.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("no book move here"), std::string::npos) << r.out;
}

// The engine in the book's directory, with the book switched on or off after the first
// "isready" or, as GUIs do, before it.
std::vector<std::string> engine_answer(const std::string& dir, bool book_on,
                                       const std::string& position = "position startpos",
                                       bool option_before_isready = false, const std::string& go = "go depth 5") {
    // The shell is there to change directory, so that the engine finds the book in its working
    // directory; exec then replaces the shell with the engine, leaving no process in between. The
    // path stands in single quotes and must not contain one itself.
    ChildProcess engine({"/bin/sh", "-c", "cd '" + dir + "' && exec '" + TAMSK_BINARY + "'"});
    const std::string option = std::string("setoption name Use_Engine_Book value ") + (book_on ? "true" : "false");
    engine.send("uci");
    engine.wait_for("uciok", REPLY_MS);
    if (option_before_isready) engine.send(option);
    lines_before_readyok(engine);  // the book is opened here
    if (!option_before_isready) engine.send(option);
    engine.send(position);
    engine.send(go);
    // The returned lines end with the "bestmove" line, so the tests take the move from back() and
    // look for "info depth" lines to tell a search from a book answer.
    std::vector<std::string> lines = lines_until(engine, "bestmove");
    engine.send("quit");
    return lines;
}

TEST_F(BookTool, TheEngineAnswersFromTheBookWithoutSearching) {
    build_fixture();
    const auto on = engine_answer(dir_.path(), true);
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.back(), "bestmove e2e4");
    for (const auto& l : on) EXPECT_EQ(l.find("info depth"), std::string::npos) << l;

    // The counterpart with the same book and the option off: it must print "info depth" lines,
    // which shows that their absence above comes from the book. The move itself is left open, as a
    // search may choose another one.
    const auto off = engine_answer(dir_.path(), false);
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.back().compare(0, 9, "bestmove "), 0) << off.back();
    bool searched = false;
    for (const auto& l : off) searched |= l.compare(0, 11, "info depth ") == 0;
    EXPECT_TRUE(searched);
}

// Here the option arrives before the engine has been asked "isready", that is, before the book is
// opened. The setting has to survive the opening for e2e4 to come back without a search.
TEST_F(BookTool, TheOptionSentBeforeTheFirstIsreadyTakesEffect) {
    build_fixture();
    const auto on = engine_answer(dir_.path(), true, "position startpos", true);
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.back(), "bestmove e2e4");
    for (const auto& l : on) EXPECT_EQ(l.find("info depth"), std::string::npos) << l;
}

// With "searchmoves" the book chooses among the listed moves only: e4 is the book's move
// and is played at once when listed; a list without it is searched.
TEST_F(BookTool, TheBookKeepsToTheMovesOfSearchmoves) {
    build_fixture();
    // d2d4 stands first in the list, so an engine that simply took the first listed move would
    // fail.
    const auto listed = engine_answer(dir_.path(), true, "position startpos", false, "go depth 5 searchmoves d2d4 e2e4");
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back(), "bestmove e2e4");
    for (const auto& l : listed) EXPECT_EQ(l.find("info depth"), std::string::npos) << l;

    const auto other = engine_answer(dir_.path(), true, "position startpos", false, "go depth 5 searchmoves d2d4 c2c4");
    ASSERT_FALSE(other.empty());
    // "bestmove " has 9 characters, so the search for a space starts at the move and finds the one
    // behind it: "bestmove d2d4 ponder d7d5" becomes "bestmove d2d4". Without a ponder move find
    // gives npos and the line stays whole.
    const std::string move = other.back().substr(0, other.back().find(' ', 9));
    EXPECT_TRUE(move == "bestmove d2d4" || move == "bestmove c2c4") << other.back();
    bool searched = false;
    for (const auto& l : other) searched |= l.compare(0, 11, "info depth ") == 0;
    EXPECT_TRUE(searched);
}

TEST_F(BookTool, TheBookIsLeftAloneInTheEndgame) {
    // A book move for a rook ending: the engine searches all the same
    const std::string fen = "4k3/8/8/8/8/8/4P3/R3K3 w - - 0 1";
    const std::string game = "[FEN \"" + fen + "\"][Result \"1-0\"] 1. e4 Kd7 1-0\n";
    ASSERT_EQ(run_tool({"build", "-"}, dir_.path(), game + game).code, 0);
    // Proves first that the book does hold a move for this ending. Without this check a missing
    // entry would also make the engine search, and the test would pass for the wrong reason.
    ASSERT_FALSE(row(run_tool({"show", "fen", fen}, dir_.path()).out, "e2e4").empty());
    const auto lines = engine_answer(dir_.path(), true, "position fen " + fen);
    bool searched = false;
    for (const auto& l : lines) searched |= l.compare(0, 11, "info depth ") == 0;
    EXPECT_TRUE(searched);
}

// The two pairs have different names and input routes, so equal bytes also mean that neither the
// book's name nor the source of the games is stored in it.
TEST_F(BookTool, StandardInputBuildsTheSameBook) {
    build_fixture();
    const ToolRun r = run_tool({"build", "-o", "piped", "-"}, dir_.path(), FIXTURE);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir_.file("piped.ind")), read_file(dir_.file("Tamskbook.ind")));
    EXPECT_EQ(read_file(dir_.file("piped.dat")), read_file(dir_.file("Tamskbook.dat")));
}

TEST_F(BookTool, WarnsOnceNamingTheGameAndTheMove) {
    // The king on e1 cannot reach e3, which makes 2. Ke3, the third half-move, illegal. The
    // positions after e4 and after e5 are kept, hence 2 written, and d6 and Qh5 are dropped
    // without warnings of their own. A bad move is no failure: the code stays 0.
    const ToolRun r = run_tool({"build", "-"}, dir_.path(),
                           "[Event \"Cup\"][White \"Cy\"][Black \"Di\"][Result \"1-0\"] 1. e4 e5 2. Ke3 d6 3. Qh5 1-0\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "tamsk-book: standard input: game 1 (Cy - Di, Cup): unreadable or illegal move \"Ke3\" at half-move 3; "
              "the rest of the game is dropped\n");
    EXPECT_EQ(summary_value(r.out, "positions written"), 2);
    EXPECT_EQ(summary_value(r.out, "cut at a bad move"), 1);
}

TEST_F(BookTool, VersionNamesTheToolAndTheEnginesVersion) {
    const ToolRun r = run_tool({"--version"}, dir_.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("tamsk-book v") + TAMSK_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(BookTool, UsageWithoutArgumentsAndWithHelp) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        const ToolRun r = run_tool(args, dir_.path());
        EXPECT_EQ(r.code, 0);
        // rfind with start 0 can match at the very beginning alone, so this tests how the output
        // starts, whatever text follows.
        EXPECT_EQ(r.out.rfind("usage: tamsk-book build [", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// One refused command line. In the cases below code 1 stands for work that could not be done
// (missing input, no usable games, no book, an unplayable move or FEN), and code 2 for a command
// line that is itself wrong.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;          // standard input
    std::string games_pgn;      // written to games.pgn when not empty
    int code;
    std::string error_start;    // the start of standard error
};
// gtest finds this overload by argument type and prints the case's name in failure messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BookToolFails : public ::testing::TestWithParam<FailureCase> {};

// The listing is taken after games.pgn has been written, so the input itself does not count as
// left behind. The message is compared up to the length of error_start, which lets a case give
// just the stable beginning of a longer text.
TEST_P(BookToolFails, ExplainsAndLeavesNoFilesBehind) {
    const FailureCase& c = GetParam();
    TempDir dir;
    if (!c.games_pgn.empty()) write_file(dir.file("games.pgn"), c.games_pgn);
    const std::vector<std::string> before = dir.names();
    const ToolRun r = run_tool(c.args, dir.path(), c.input);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.compare(0, c.error_start.size(), c.error_start), 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.names(), before);
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// limited to letters and digits. In SecondInputMissing the first file is good, which shows that
// games already accepted do not leave half a book. For --memory, "0" and "15M" are readable sizes
// below 16M, while "-1" and "12Q" are not sizes at all, hence the two messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookToolFails,
    ::testing::Values(
        FailureCase{"MissingInput", {"build", "missing.pgn"}, "", "", 1,
                    "tamsk-book: missing.pgn: No such file or directory; no book written\n"},
        FailureCase{"SecondInputMissing", {"build", "games.pgn", "nope.pgn"}, "", FIXTURE, 1,
                    "tamsk-book: nope.pgn: No such file or directory; no book written\n"},
        FailureCase{"DirectoryAsInput", {"build", "/"}, "", "", 1, "tamsk-book: /: Is a directory; no book written\n"},
        FailureCase{"NoGames", {"build", "-"}, "just text, no games\n", "", 1, "tamsk-book: no games"},
        FailureCase{"OnlyUnfinishedGames", {"build", "games.pgn"}, "", "[Result \"*\"] 1. e4 *\n", 1,
                    "tamsk-book: no games"},
        FailureCase{"UnwritableOutput", {"build", "-o", "/nonexistent/dir/book", "-"}, FIXTURE, "", 1,
                    "tamsk-book: /nonexistent/dir/book.ind: No such file or directory\n"},
        FailureCase{"NoInputNamed", {"build"}, "", "", 2, "tamsk-book: build needs"},
        FailureCase{"PliesZero", {"build", "--plies", "0", "-"}, FIXTURE, "", 2, "tamsk-book: --plies needs"},
        FailureCase{"PliesTooMany", {"build", "--plies", "641", "-"}, FIXTURE, "", 2, "tamsk-book: --plies needs"},
        FailureCase{"MinGamesNotANumber", {"build", "--min-games", "x", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --min-games needs"},
        FailureCase{"UnknownOption", {"build", "--fast", "-"}, FIXTURE, "", 2, "tamsk-book: unknown option --fast"},
        FailureCase{"MemoryZero", {"build", "--memory", "0", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --memory 0 is below the least the builder needs, 16M\n"},
        FailureCase{"MemoryNegative", {"build", "--memory", "-1", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --memory needs a size such as 256M or 2G (a whole number of bytes, or with K, M, G "
                    "or T), not \"-1\"\n"},
        FailureCase{"MemoryUnknownUnit", {"build", "--memory", "12Q", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --memory needs a size such as 256M or 2G (a whole number of bytes, or with K, M, G "
                    "or T), not \"12Q\"\n"},
        FailureCase{"MemoryBelowTheLeast", {"build", "--memory", "15M", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --memory 15M is below the least the builder needs, 16M\n"},
        FailureCase{"MemoryMissing", {"build", "-", "--memory"}, FIXTURE, "", 2, "tamsk-book: --memory needs a size"},
        FailureCase{"ThreadsZero", {"build", "--threads", "0", "-"}, FIXTURE, "", 2,
                    "tamsk-book: --threads needs a number from 1 to 64\n"},
        FailureCase{"UnknownCommand", {"make"}, "", "", 2, "tamsk-book: unknown command \"make\""},
        FailureCase{"ShowWithoutBook", {"show"}, "", "", 1, "tamsk-book: no book"},
        FailureCase{"ShowNamedBookMissing", {"show", "-o", "mine"}, "", "", 1,
                    "tamsk-book: mine.dat: No such file or directory"},
        FailureCase{"ShowIllegalMove", {"show", "moves", "e5"}, "", "", 1,
                    "tamsk-book: unreadable or illegal move \"e5\""},
        FailureCase{"ShowBadFen", {"show", "fen", "8/8/8", "w"}, "", "", 1, "tamsk-book: cannot play the FEN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookTool, AFailedBuildLeavesTheEarlierBookAsItWas) {
    build_fixture();
    const std::string index = read_file(dir_.file("Tamskbook.ind")), data = read_file(dir_.file("Tamskbook.dat"));
    // The one game has no result, so the build reads its input to the end and then fails for want
    // of games, with the earlier book in the same directory under the default name.
    const ToolRun r = run_tool({"build", "-"}, dir_.path(), "[Result \"*\"] 1. d4 *\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(read_file(dir_.file("Tamskbook.ind")), index);
    EXPECT_EQ(read_file(dir_.file("Tamskbook.dat")), data);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"Tamskbook.dat", "Tamskbook.ind", "games.pgn"}));
}

TEST_F(BookTool, AnInterruptedBuildLeavesTheEarlierBookAsItWas) {
    build_fixture();
    const std::string index = read_file(dir_.file("Tamskbook.ind")), data = read_file(dir_.file("Tamskbook.dat"));

    // A build reading from a pipe that stays open, stopped while it reads
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = start_build_on_pipe(dir_.path(), in, {"--threads", "2"});
    // The text is far smaller than a pipe's buffer, so this write does not block even if the build
    // has not started to read.
    ASSERT_EQ(write(in[1], FIXTURE.data(), FIXTURE.size()), ssize_t(FIXTURE.size()));
    // The temporaries appear beside the book before the games are read
    bool temporaries = false;
    // Five names are the three of the fixture plus two temporaries. Polling lasts at most 200 x 50
    // ms = 10 seconds.
    for (int i = 0; i < 200 && !temporaries; i++) {
        temporaries = dir_.names().size() == 5;
        if (!temporaries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(temporaries);
    // The signal must come while in[1] is still open. Closing the pipe first would be the end of
    // the input, and the build could finish normally and replace the book.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    // A process that dies of SIGTERM has no exit code, so this demands that the tool catches the
    // signal, clears up and leaves by itself with code 1.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir_.file("Tamskbook.ind")), index);
    EXPECT_EQ(read_file(dir_.file("Tamskbook.dat")), data);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"Tamskbook.dat", "Tamskbook.ind", "games.pgn"}));
}

TEST_F(BookTool, GarbageAndEndlessLinesDoNotStopTheBuild) {
    // The seed is fixed and the standard defines the generator's output, so each run meets the
    // same megabyte of junk.
    std::mt19937 rng(2024);
    std::string junk(1 << 20, '\0');
    for (auto& b : junk) b = char(rng() & 0xFF);
    const std::string endless(4 << 20, 'x');  // one line of 4 MB
    // In PGN "{" opens a comment and "(" a variation, and the junk may leave some open. The "}"
    // and the 2000 ")" close them, so that the fixture at the end is read as games and not
    // swallowed; its e2e4 row must then come out unchanged.
    write_file(dir_.file("games.pgn"), junk + "\n}\n" + std::string(2000, ')') + "\n" + endless + "\n\n" + FIXTURE);
    const ToolRun r = run_tool({"build", "games.pgn"}, dir_.path());
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
    const ToolRun shown = run_tool({"show"}, dir_.path());
    EXPECT_EQ(row(shown.out, "e2e4"),
              (std::vector<std::string>{"e2e4", "3", "2", "1", "0", "83.3%", "2400", "2400", "2673"}));
}

// ---------------------------------------------------------------------------------------
// Builds that spill to run files, compressed input and faults, on some thousands of games
// made by the game generator
// ---------------------------------------------------------------------------------------

class BookToolAtScale : public ::testing::Test {
protected:
    // The collection is generated once for the whole suite, since making it for each test would be
    // slow; tests read it and work in their own dir_. The 8000 is also the upper bound for the
    // game number checked in the test of broken streams.
    static void SetUpTestSuite() {
        games_ = new TempDir;
        const std::string cmd = std::string(TAMSK_MAKE_GAMES_BINARY) + " 8000 5 > " + games_->file("games.pgn");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete games_;
        games_ = nullptr;
    }
    static std::string games() { return games_->file("games.pgn"); }

    // Builds `name` in dir_ with the extra arguments and returns the pair's bytes.
    std::string build(const std::string& name, std::vector<std::string> args, const std::string& input = "",
                      std::string* out = nullptr) {
        // The index and the data are joined into one string, so a single comparison covers the
        // pair. EXPECT is used because gtest's ASSERT needs a function returning void; a failed
        // build therefore still returns whatever the files hold.
        std::vector<std::string> all{"build", "-o", name};
        all.insert(all.end(), args.begin(), args.end());
        const ToolRun r = run_tool(all, dir_.path(), input);
        EXPECT_EQ(r.code, 0) << r.err.substr(0, 1000);
        if (out) *out = r.out;
        return read_file(dir_.file(name + ".ind")) + read_file(dir_.file(name + ".dat"));
    }
    // Runs a shell command in dir_.
    void shell(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + dir_.path() + "' && " + command).c_str()), 0) << command;
    }
    static TempDir* games_;
    TempDir dir_;
};
TempDir* BookToolAtScale::games_ = nullptr;

TEST_F(BookToolAtScale, TheSameBytesWhateverTheMemoryAndTheThreads) {
    const TempDir temp;
    struct Variant {
        std::vector<std::string> options;  // besides those of the reference
        bool spills;
    };
    for (const std::vector<std::string>& reference_options :
         {std::vector<std::string>{}, std::vector<std::string>{"--min-games", "2", "--min-elo", "2000"}}) {
        std::vector<std::string> args = reference_options;
        args.insert(args.end(), {"--threads", "1", games()});
        const std::string reference = build("reference", args);
        // Keeps the comparisons below from passing on empty or tiny books, since unreadable files
        // would read as equal empty strings.
        ASSERT_GT(reference.size(), 30000u);
        for (const Variant& v : {Variant{{"--memory", "16M", "--threads", "1"}, true},
                                 Variant{{"--memory", "16M", "--threads", "2"}, true},
                                 Variant{{"--memory", "16M", "--threads", "3"}, true},
                                 Variant{{"--threads", "2"}, false}, Variant{{"--threads", "4"}, false}}) {
            std::vector<std::string> a = reference_options;
            a.insert(a.end(), v.options.begin(), v.options.end());
            a.insert(a.end(), {"--temp", temp.path(), games()});
            std::string out;
            // The strings are compared inside EXPECT_TRUE, so a mismatch does not print two binary
            // books. options[1] is the memory size or the thread count and back() the thread
            // count, which together name the variant.
            EXPECT_TRUE(build("variant", a, "", &out) == reference) << v.options[1] << " " << v.options.back();
            if (v.spills) {
                // Checks that the variant really took the path through run files; without it equal
                // bytes would say nothing about merging. The filtered build is asked for one run,
                // not two.
                EXPECT_GE(summary_value(out, "runs spilled"), reference_options.empty() ? 2 : 1) << out;
            }
            EXPECT_EQ(temp.names(), std::vector<std::string>{});  // the runs are gone
        }
    }
}

// Several players share the games out, each on its own board: games from a set-up position,
// games cut at a bad move and plain games, enough for several batches a player, give the
// bytes, the figures and the warnings (in some order) of one thread.
TEST_F(BookToolAtScale, PlayersOnSeveralThreadsGiveTheBytesOfOne) {
    std::string pgn;
    // The three kinds alternate, 1000 of each, so a player keeps switching between a set-up
    // ending, a game cut short and the normal start. A board not reset between games would change
    // the book. The cut games still count as used, hence 3000 used and 1000 cut.
    for (int i = 0; i < 3000; i++) {
        if (i % 3 == 0)
            pgn += "[Event \"ending\"]\n[Result \"1-0\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n"
                   "1. e4 Kd7 2. e5 Ke6 1-0\n\n";
        else if (i % 3 == 1)
            pgn += "[Event \"cut\"]\n[Result \"0-1\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Qxx7 0-1\n\n";
        else
            pgn += "[Event \"plain\"]\n[Result \"1/2-1/2\"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 1/2-1/2\n\n";
    }
    std::vector<std::string> books, warnings;
    for (const char* threads : {"1", "3"}) {
        const std::string name = std::string("threads") + threads;
        const ToolRun r = run_tool({"build", "-o", name, "--threads", threads, "-"}, dir_.path(), pgn);
        ASSERT_EQ(r.code, 0) << r.err.substr(0, 1000);
        EXPECT_EQ(summary_value(r.out, "games used"), 3000) << threads;
        EXPECT_EQ(summary_value(r.out, "cut at a bad move"), 1000) << threads;
        books.push_back(read_file(dir_.file(name + ".ind")) + read_file(dir_.file(name + ".dat")));
        std::vector<std::string> lines;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        // Threads may report in a different order from one run to the next, so the lines are
        // sorted before they are joined and compared.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines.size(), 1000u) << threads;
        warnings.push_back(std::accumulate(lines.begin(), lines.end(), std::string()));
    }
    EXPECT_TRUE(books[0] == books[1]);
    EXPECT_EQ(warnings[0], warnings[1]);
}

TEST_F(BookToolAtScale, CompressedInputGivesThePlainBytes) {
    // tail counts bytes from 1, so +700001 starts right behind the first 700000 and the parts join
    // without a gap or a repeat. The cut ignores game borders, so a game may begin in one stream
    // and end in the next.
    shell("head -c 1500000 '" + games() + "' > games.pgn && head -c 700000 games.pgn > part1.pgn && "
          "tail -c +700001 games.pgn > part2.pgn");
    const std::string plain = build("plain", {"games.pgn"});
    for (const std::string tool : {"gzip", "bzip2", "xz", "zstd -q"}) {
        // Named without a suffix: the content tells the format. Two streams one after the
        // other read as one text.
        shell(tool + " -c games.pgn > packed && " + tool + " -c part1.pgn > two && " + tool + " -c part2.pgn >> two");
        EXPECT_TRUE(build("packed", {"packed"}) == plain) << tool;
        EXPECT_TRUE(build("two", {"two"}) == plain) << tool;
        EXPECT_TRUE(build("piped", {"--threads", "1", "-"}, read_file(dir_.file("packed"))) == plain) << tool;
    }
}

TEST_F(BookToolAtScale, BrokenStreamsStopTheBuildAndLeaveTheEarlierBook) {
    // zstd keeps its source by default and gzip does so because of -k; the plain file is removed
    // last, leaving the two packed ones.
    shell("cp '" + games() + "' games.pgn && zstd -q games.pgn && gzip -k games.pgn && rm games.pgn");
    const std::string zst = read_file(dir_.file("games.pgn.zst"));
    write_file(dir_.file("truncated.pgn.zst"), zst.substr(0, zst.size() / 2));
    std::string corrupt = zst;
    // Inverting changes every one of the 64 bytes for certain. They lie in the middle, so the
    // stream starts well and fails after many games have been read.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; i++) corrupt[i] = char(~corrupt[i]);
    write_file(dir_.file("corrupt.pgn.zst"), corrupt);
    const std::string book = build("Tamskbook", {"games.pgn.gz"});
    const std::vector<std::string> before = dir_.names();
    const TempDir temp;

    struct Case {
        std::vector<std::string> inputs;
        std::string message;  // the start of it; the game number follows
    };
    for (const std::string threads : {"1", "2"}) {
        for (const Case& c : {Case{{"truncated.pgn.zst"}, "tamsk-book: truncated.pgn.zst: truncated zstd data (the file "
                                                          "ends inside a stream) after game "},
                              Case{{"games.pgn.gz", "corrupt.pgn.zst"},
                                   "tamsk-book: corrupt.pgn.zst: corrupt zstd data (Data corruption detected) after game "}}) {
            std::vector<std::string> args{"build", "--threads", threads, "--memory", "16M", "--temp", temp.path()};
            args.insert(args.end(), c.inputs.begin(), c.inputs.end());
            const ToolRun r = run_tool(args, dir_.path());
            EXPECT_EQ(r.code, 1) << threads;
            // The last line (warnings about the game cut short may come before it)
            const size_t at = r.err.find(c.message);
            ASSERT_NE(at, std::string::npos) << r.err.substr(0, 500);
            // A game number well inside the file, and nothing written
            const long game = std::atol(r.err.c_str() + at + c.message.size());
            // The lower bound shows that the games before the damage were read. In the second case
            // 8000 good games come first, so a number below 8000 also means that the count starts
            // anew with each file.
            EXPECT_GT(game, 100);
            EXPECT_LT(game, 8000);
            EXPECT_NE(r.err.find("; no book written\n"), std::string::npos);
            EXPECT_EQ(dir_.names(), before);
            EXPECT_EQ(temp.names(), std::vector<std::string>{});
            EXPECT_TRUE(read_file(dir_.file("Tamskbook.ind")) + read_file(dir_.file("Tamskbook.dat")) == book);
        }
    }
}

TEST_F(BookToolAtScale, AFullDiskStopsTheBuildAndLeavesNoFiles) {
    const TempDir temp;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Files of at most 1 MB: the run files of a small budget, or the book itself. Two
    // players, so that the budget spills runs whatever the number of cores
    for (const Case& c : {Case{{"build", "--threads", "2", "--memory", "16M", "--temp", temp.path(), games()},
                               "tamsk-book: " + temp.path() + "/tamsk-book."},
                          Case{{"build", games()}, "tamsk-book: Tamskbook: File too large; no book written\n"}}) {
        // 1 << 20 is 1048576 bytes for each file. The first case hits it in a run file under the
        // temporary directory, the second in the book itself, and the expected messages name the
        // place accordingly.
        const ToolRun r = run_tool(c.args, dir_.path(), "", 1 << 20);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.compare(0, c.message.size(), c.message), 0) << r.err;
        EXPECT_NE(r.err.find("File too large; no book written\n"), std::string::npos) << r.err;
        // The games lie in the suite's shared directory, so dir_ starts empty and whatever is
        // listed here would be a leftover of the build.
        EXPECT_EQ(dir_.names(), std::vector<std::string>{});
        EXPECT_EQ(temp.names(), std::vector<std::string>{});
    }
}

TEST_F(BookToolAtScale, AnInterruptedSpillingBuildRemovesItsRuns) {
    const TempDir temp;
    // The text need not be a real book: the build is stopped before it could replace the pair,
    // which just has to survive.
    write_file(dir_.file("Tamskbook.ind"), "earlier index");
    write_file(dir_.file("Tamskbook.dat"), "earlier data");
    const std::string text = read_file(games());
    // The feeder is still writing when the build exits. By default SIGPIPE would then kill the
    // whole test program; ignored, it makes write return -1, which ends the feeder's loop.
    signal(SIGPIPE, SIG_IGN);
    for (const std::string threads : {"1", "2"}) {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const pid_t pid = start_build_on_pipe(dir_.path(), in,
                                              {"--memory", "16M", "--threads", threads, "--temp", temp.path()});
        // The games over and over, so that the build is still counting when stopped
        std::thread feeder([&]() {
            for (bool open = true; open;)
                for (size_t at = 0; open && at < text.size();) {
                    // A write to a pipe may take just part of the data, so the position advances
                    // by what was accepted. Zero or an error ends both loops.
                    const ssize_t n = write(in[1], text.data() + at, text.size() - at);
                    open = n > 0;
                    at += n > 0 ? size_t(n) : 0;
                }
        });
        // Wait for the second run file in the builder's folder
        bool spilled = false;
        // Waits at most 2400 x 50 ms = 120 seconds. Until the builder has made its folder the
        // listing is empty; the folder is then the one entry, and its files are searched for the
        // second run.
        for (int i = 0; i < 2400 && !spilled; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::vector<std::string> folders = temp.names();
            if (folders.empty()) continue;
            DIR* d = opendir((temp.path() + "/" + folders[0]).c_str());
            while (d && !spilled)
                if (dirent* e = readdir(d))
                    spilled = std::string(e->d_name) == "run-2";
                else
                    break;
            if (d) closedir(d);
        }
        // An EXPECT, because the steps below must run in any case: leaving here would destroy a
        // thread that has not been joined, which ends the program, and would leave the build
        // running.
        EXPECT_TRUE(spilled) << threads;
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        feeder.join();  // the build has exited, so its writes fail now; only then is the pipe closed
        close(in[1]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(temp.names(), std::vector<std::string>{}) << threads;
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{"Tamskbook.dat", "Tamskbook.ind"}));
        EXPECT_EQ(read_file(dir_.file("Tamskbook.ind")), "earlier index");
    }
}

}  // namespace
