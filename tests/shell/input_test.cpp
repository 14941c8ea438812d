// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader, the tokenizer and the poll during a search. Standard input is replaced
// by a pipe that each test writes into, so the reader sees what a GUI would send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "search/search.h"
#include "shell/shell.h"

namespace {

// ---------------------------------------------------------------------------------------
// tokenize
// ---------------------------------------------------------------------------------------

struct TokenizeCase {
    std::string line;
    std::vector<std::string> words;
};
void PrintTo(const TokenizeCase& c, std::ostream* os) { *os << '"' << c.line.substr(0, 40) << '"'; }

class Tokenize : public ::testing::TestWithParam<TokenizeCase> {};

// The count is asserted before the words, because tokenize fills a shared array: after a wrong
// split the loop would compare against leftovers of an earlier call.
TEST_P(Tokenize, SplitsAtRunsOfBlanksAndSemicolons) {
    const TokenizeCase& c = GetParam();
    ASSERT_EQ(tokenize(c.line.c_str(), tokens, " ;"), int(c.words.size()));
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(tokens[i], c.words[i]) << "word " << i;
    EXPECT_STREQ(tokens[c.words.size()], "");
}

// Runs of separators, also at either end, give no empty words: ";;go;depth 5;" gives three. In the
// last case the 120 letters are cut to TOKEN_SIZE - 1, and the rest of the word is dropped: "x"
// must be word 1, not a second piece of the long word.
INSTANTIATE_TEST_SUITE_P(Lines, Tokenize,
                         ::testing::Values(TokenizeCase{"a;b  c", {"a", "b", "c"}},
                                           TokenizeCase{" ; ;;  ;", {}},
                                           TokenizeCase{"", {}},
                                           TokenizeCase{";;go;depth 5;", {"go", "depth", "5"}},
                                           TokenizeCase{"uci ", {"uci"}},
                                           TokenizeCase{std::string(120, 'w') + " x",
                                                        {std::string(TOKEN_SIZE - 1, 'w'), "x"}}));

TEST(TokenizeLimits, KeepsTheFirstMaxTokensWordsAndEmptiesTheRest) {
    std::string line;
    // The number in each word shows which one landed in a slot: the last slot must hold word
    // MAX_TOKENS - 1, and the 100 words after it must not have replaced it.
    for (int i = 0; i < MAX_TOKENS + 100; i++) line += "w" + std::to_string(i) + " ";
    ASSERT_EQ(tokenize(line.c_str(), tokens, " ;"), MAX_TOKENS);
    EXPECT_STREQ(tokens[MAX_TOKENS - 1], ("w" + std::to_string(MAX_TOKENS - 1)).c_str());
    // A shorter line afterwards leaves no word of the longer one behind
    ASSERT_EQ(tokenize("one two", tokens, " ;"), 2);
    EXPECT_STREQ(tokens[2], "");
    EXPECT_STREQ(tokens[MAX_TOKENS - 1], "");
}

// ---------------------------------------------------------------------------------------
// Standard input through a pipe
// ---------------------------------------------------------------------------------------

class StdinPipe : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    // Descriptor 0 is saved before dup2 puts the read end of the pipe in its place; the real input
    // could not be restored otherwise. The first read descriptor is closed after the copy. writer_
    // is then the only write end here, so closing it is what gives the reader the end of input.
    void SetUp() override {
        saved_stdin_ = dup(0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        // Asks for a pipe of 1 MiB. The tests write a whole text before anything reads it, in the
        // same thread, so a write larger than the pipe's capacity would block for good.
        fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
        dup2(p[0], 0);
        close(p[0]);
        writer_ = p[1];
        // The reader holds bytes between calls, so it must start afresh whenever descriptor 0
        // changes; TearDown does the same.
        reset_input();
        searcher.stop_search = searcher.stop_requested = searcher.pondering = quit_requested = 0;
    }
    void TearDown() override {
        close_writer();
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
        reset_input();
        searcher.stop_search = searcher.stop_requested = searcher.pondering = quit_requested = 0;
        searcher.node_limit = searcher.node_cap = 0;
    }
    // Taking the size from the string lets zero bytes through. A failed ASSERT returns from this
    // helper only, so the test that called it runs on.
    void write_text(const std::string& text) { ASSERT_EQ(write(writer_, text.data(), text.size()), ssize_t(text.size())); }
    // May be called twice, by a test and again by TearDown: writer_ becomes -1, so a descriptor
    // number that the system has since given to another file is not closed by mistake.
    void close_writer() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }
    // Reads one line, waiting; "<end>" at the end of input.
    std::string next_line() {
        static char line[LINE_SIZE];
        // The first argument 1 makes read_line wait for a line; with 0 it returns 0 at once when
        // there is none.
        return read_line(1, line, sizeof line) == 1 ? std::string(line) : "<end>";
    }

    int saved_stdin_ = -1;
    int writer_ = -1;
};

TEST_F(StdinPipe, HandsOutLinesOneAfterTheOther) {
    write_text("uci\r\nisready\nposition startpos\n");
    EXPECT_EQ(next_line(), "uci ");  // the carriage return becomes a blank
    EXPECT_EQ(next_line(), "isready");
    EXPECT_EQ(next_line(), "position startpos");
    char line[64];
    EXPECT_EQ(read_line(0, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

// The first call takes "posit" out of the pipe and finds no line feed, so it reports 0 and keeps
// the five bytes. The second call joins them with the rest.
TEST_F(StdinPipe, WaitsForTheLineFeedOfAPartialLine) {
    char line[64];
    write_text("posit");
    EXPECT_EQ(read_line(0, line, sizeof line), 0);
    write_text("ion startpos\n");
    EXPECT_EQ(read_line(0, line, sizeof line), 1);
    EXPECT_STREQ(line, "position startpos");
}

TEST_F(StdinPipe, EndOfInputIsMinusOneEveryTime) {
    write_text("quit\n");
    close_writer();
    EXPECT_EQ(next_line(), "quit");
    char line[64] = "junk";
    EXPECT_EQ(read_line(1, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(read_line(1, line, sizeof line), -1);
}

// Of the 3 * LINE_SIZE letters the first LINE_SIZE - 1 are kept. The rest up to the line feed must
// be discarded, or the next call would return more of the same line as if it were a new command.
TEST_F(StdinPipe, CutsOverlongLinesAndKeepsTheNextOne) {
    write_text(std::string(3 * LINE_SIZE, 'x') + "\nisready\n");
    EXPECT_EQ(next_line(), std::string(LINE_SIZE - 1, 'x'));
    EXPECT_EQ(next_line(), "isready");
}

// Here the text ends just where the buffer is full, so the line feed comes when nothing more fits.
// It must be consumed with its line; left over, it would read as an empty line before "after".
TEST_F(StdinPipe, ALineThatExactlyFillsTheBufferIsNotFollowedByAnEmptyOne) {
    write_text(std::string(LINE_SIZE - 1, 'y') + "\nafter\n");
    EXPECT_EQ(next_line(), std::string(LINE_SIZE - 1, 'y'));
    EXPECT_EQ(next_line(), "after");
}

TEST_F(StdinPipe, CutsALineToTheDestination) {
    write_text("setoption name Hash value 64\nnext\n");
    char small[8];
    EXPECT_EQ(read_line(1, small, sizeof small), 1);
    EXPECT_STREQ(small, "setopti");
    EXPECT_EQ(next_line(), "next");
}

TEST_F(StdinPipe, AZeroByteEndsTheLineTextButNotTheInput) {
    // The length is given, 6 bytes for the first line and 5 for the second, because the
    // constructor would stop at the zero byte without it. The reader must go on to the line feed,
    // or "cd" would come out as a line of its own.
    write_text(std::string("ab\0cd\nnext\n", 11));
    EXPECT_EQ(next_line(), "ab");
    EXPECT_EQ(next_line(), "next");
}

// input_pending must be nonzero when read_line has something to fetch: bytes in the pipe or its
// end. Half a line already taken into the buffer does not count, or a caller that polls in a loop
// would keep reading for nothing.
TEST_F(StdinPipe, PendingInputIncludesAClosedPipe) {
    EXPECT_EQ(input_pending(), 0);
    write_text("st");
    EXPECT_NE(input_pending(), 0);  // bytes wait in the pipe
    char line[64];
    EXPECT_EQ(read_line(0, line, sizeof line), 0);
    EXPECT_EQ(input_pending(), 0);  // buffered, but no whole line yet
    write_text("op\n");
    EXPECT_NE(input_pending(), 0);
    EXPECT_EQ(read_line(0, line, sizeof line), 1);
    EXPECT_EQ(input_pending(), 0);
    close_writer();
    EXPECT_NE(input_pending(), 0);  // the next read finds the end
}

// ---------------------------------------------------------------------------------------
// Input during a search
// ---------------------------------------------------------------------------------------

struct SearchInputCase {
    const char* name;
    std::string input;  // written to the pipe; "<close>" closes it instead
    uint8_t pondering_before;
    uint8_t stop_search, stop_requested, pondering, quit_requested;
    std::string output;
};
void PrintTo(const SearchInputCase& c, std::ostream* os) { *os << c.name; }

class SearchInput : public StdinPipe, public ::testing::WithParamInterface<SearchInputCase> {};

TEST_P(SearchInput, SetsTheFlagsTheLineAsksFor) {
    const SearchInputCase& c = GetParam();
    if (c.input == "<close>")
        close_writer();
    else
        write_text(c.input);
    searcher.pondering = c.pondering_before;
    testing::internal::CaptureStdout();
    process_search_input();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(searcher.stop_search, c.stop_search);
    EXPECT_EQ(searcher.stop_requested, c.stop_requested);
    EXPECT_EQ(searcher.pondering, c.pondering);
    EXPECT_EQ(quit_requested, c.quit_requested);
}

// "stop" is found as a word anywhere in the line and also ends pondering (1 to 0); "ponderhit"
// ends pondering alone, and the search goes on. The end of input sets the stop flags and
// quit_requested as "quit" does but leaves pondering at 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, SearchInput,
    ::testing::Values(SearchInputCase{"Stop", "stop\n", 1, 1, 1, 0, 0, ""},
                      SearchInputCase{"StopAmongOtherWords", "please stop now\n", 0, 1, 1, 0, 0, ""},
                      SearchInputCase{"Quit", "quit\n", 0, 1, 1, 0, 1, ""},
                      SearchInputCase{"IsreadyAnsweredSearchGoesOn", "isready\n", 1, 0, 0, 1, 0, "readyok\n"},
                      SearchInputCase{"PonderhitSearchGoesOn", "ponderhit\n", 1, 0, 0, 0, 0, ""},
                      SearchInputCase{"OtherCommandsWait", "position startpos\n", 1, 0, 0, 1, 0, ""},
                      SearchInputCase{"EndOfInputActsAsQuit", "<close>", 1, 1, 1, 1, 1, ""}),
    [](const testing::TestParamInfo<SearchInputCase>& info) { return std::string(info.param.name); });

// Lines other than the four that act at once wait for the command loop, in the order they
// came, during a search, while a finished search waits for its release, and while a
// console command runs; "isready" among them is answered at once.
TEST_F(StdinPipe, OtherCommandsWaitInOrderForTheCommandLoop) {
    // Five calls take the first five lines: four are put aside and "isready" is answered. The
    // sixth reads "stop", so the flag must still be 0 before it.
    write_text("position startpos\ngo depth 3\nisready\nsetoption name MultiPV value 2\nucinewgame\nstop\n");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; i++) process_search_input();
    EXPECT_EQ(searcher.stop_search, 0);
    process_search_input();  // "stop"
    EXPECT_EQ(searcher.stop_search, 1);
    write_text("position fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\nponderhit\n");
    EXPECT_EQ(wait_for_search_end(), 1);
    write_text("go depth 1\nstop\n");
    // This call reads "go depth 1" and puts it aside; the next one reads "stop" and returns true.
    console_command_stopped();
    EXPECT_TRUE(console_command_stopped());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");

    char line[LINE_SIZE];
    // The lines put aside by the three functions share one queue; "isready", "stop" and
    // "ponderhit" are absent because they were acted on.
    for (const char* expected : {"position startpos", "go depth 3", "setoption name MultiPV value 2", "ucinewgame",
                                 "position fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "go depth 1"}) {
        ASSERT_TRUE(take_deferred_line(line, sizeof line)) << expected;
        EXPECT_STREQ(line, expected);
    }
    EXPECT_FALSE(take_deferred_line(line, sizeof line));
}

// Input polled while perft or the bench runs: "stop" and "quit" end the command, "isready"
// is answered, and the end of input does not count as "quit" (the command ends by itself).
struct ConsolePollCase {
    const char* name;
    std::string input;  // "<close>": the end of input
    bool stopped;
    uint8_t quit_requested;
    const char* output;
};
void PrintTo(const ConsolePollCase& c, std::ostream* os) { *os << c.name; }

class ConsolePoll : public StdinPipe, public ::testing::WithParamInterface<ConsolePollCase> {};

TEST_P(ConsolePoll, StopsOnStopAndQuitOnly) {
    const ConsolePollCase& c = GetParam();
    if (c.input == "<close>")
        close_writer();
    else
        write_text(c.input);
    testing::internal::CaptureStdout();
    EXPECT_EQ(console_command_stopped(), c.stopped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(quit_requested, c.quit_requested);
    EXPECT_EQ(searcher.stop_search, 0);  // no search is running
}

// "sto" has no line feed, so it is not yet a command; the empty text writes nothing, and the poll
// must return without waiting. "quit" also sets quit_requested, while "stop" ends just the running
// command.
INSTANTIATE_TEST_SUITE_P(Lines, ConsolePoll,
                         ::testing::Values(ConsolePollCase{"Stop", "stop\n", true, 0, ""},
                                           ConsolePollCase{"Quit", "quit\n", true, 1, ""},
                                           ConsolePollCase{"Isready", "isready\n", false, 0, "readyok\n"},
                                           ConsolePollCase{"OtherLine", "position startpos\n", false, 0, ""},
                                           ConsolePollCase{"HalfALine", "sto", false, 0, ""},
                                           ConsolePollCase{"NothingWaiting", "", false, 0, ""},
                                           ConsolePollCase{"EndOfInput", "<close>", false, 0, ""}),
                         [](const testing::TestParamInfo<ConsolePollCase>& info) {
                             return std::string(info.param.name);
                         });

// The bench polls through the search; there too the end of input does not stop it.
TEST_F(StdinPipe, EndOfInputDoesNotStopTheBench) {
    close_writer();
    // This flag is what separates the test from the case EndOfInputActsAsQuit, where the same call
    // sets stop_search and quit_requested. It is cleared by hand because TearDown does not touch
    // it.
    console_command_running = 1;
    process_search_input();
    console_command_running = 0;
    EXPECT_EQ(searcher.stop_search, 0);
    EXPECT_EQ(quit_requested, 0);
}

TEST_F(StdinPipe, OneLineIsReadPerPollAndNoneOnceStopping) {
    write_text("isready\nstop\nisready\n");
    searcher.start_time = int32_t(tick_count() / 10);
    pos.nodes = 1000;
    testing::internal::CaptureStdout();
    poll_clock_and_input(pos, 1);
    EXPECT_EQ(searcher.stop_search, 0);
    poll_clock_and_input(pos, 1);
    EXPECT_EQ(searcher.stop_search, 1);
    poll_clock_and_input(pos, 1);  // stopping: the last line stays for the command loop
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
    EXPECT_EQ(next_line(), "isready");
}

TEST_F(StdinPipe, ClockOnlyPollReadsNoInput) {
    write_text("stop\n");
    searcher.start_time = int32_t(tick_count() / 10) - 50;
    poll_clock_and_input(pos, 2);
    EXPECT_GE(searcher.elapsed, 50);
    EXPECT_LT(searcher.elapsed, 5000);
    EXPECT_EQ(searcher.stop_search, 0);
    searcher.start_time = int32_t(tick_count() / 10) + 1000;  // a start in the future reads as 0
    poll_clock_and_input(pos, 2);
    EXPECT_EQ(searcher.elapsed, 0);
}

struct NextPollCase {
    const char* name;
    uint32_t nodes, node_limit;
    int32_t timed, target;  // timed_search and time_target (centiseconds)
    uint32_t next_poll;
};
void PrintTo(const NextPollCase& c, std::ostream* os) { *os << c.name; }

class NextPoll : public StdinPipe, public ::testing::WithParamInterface<NextPollCase> {};

// The poll comes 50000 nodes on, sooner when little time is planned, and at the node limit
// itself: the check after the node that reaches the limit stops the search there.
TEST_P(NextPoll, ComesOneIntervalOnOrAtTheNodeLimit) {
    const NextPollCase& c = GetParam();
    // Saved by hand because neither SetUp nor TearDown touches these two; node_cap is cleared by
    // TearDown.
    const int32_t saved_timed = searcher.timed_search, saved_target = searcher.time_target;
    pos.nodes = c.nodes, searcher.node_cap = c.node_limit, searcher.timed_search = c.timed, searcher.time_target = c.target;
    poll_clock_and_input(pos, 1);
    EXPECT_EQ(searcher.next_poll, c.next_poll);
    searcher.timed_search = saved_timed, searcher.time_target = saved_target;
}

// The distance is 50000 nodes when untimed or with 200 centiseconds planned, 20000 at 199 and 50,
// 5000 at 49 and 5, and 1000 at 0. A nearer node limit puts the poll one node before it: 60000 +
// 50000 passes 100000, so 99999; 1000 + 5000 passes 3000, so 2999.
INSTANTIATE_TEST_SUITE_P(
    Limits, NextPoll,
    ::testing::Values(NextPollCase{"Untimed", 1000, 0, 0, 0, 51000},
                      NextPollCase{"NodeLimitNearer", 1000, 20000, 0, 0, 19999},
                      NextPollCase{"NodeLimitFarther", 1000, 100000, 0, 0, 51000},
                      NextPollCase{"NodeLimitNext", 60000, 100000, 0, 0, 99999},
                      NextPollCase{"UntimedIgnoresTheTarget", 1000, 0, 0, 10, 51000},
                      NextPollCase{"TwoSecondsPlanned", 1000, 0, 1, 200, 51000},
                      NextPollCase{"UnderTwoSeconds", 1000, 0, 1, 199, 21000},
                      NextPollCase{"HalfASecond", 1000, 0, 1, 50, 21000},
                      NextPollCase{"UnderHalfASecond", 1000, 0, 1, 49, 6000},
                      NextPollCase{"FiftyMilliseconds", 1000, 0, 1, 5, 6000},
                      NextPollCase{"NothingPlanned", 1000, 0, 1, 0, 2000},
                      NextPollCase{"ShortPlanAndNodeLimit", 1000, 3000, 1, 10, 2999}),
    [](const testing::TestParamInfo<NextPollCase>& info) { return std::string(info.param.name); });

// "isready" is answered and "go depth 3" does not end the wait; "stop" ends it with 1 and clears
// pondering. The wait must not read past "stop", so the second "isready" gets no answer here and
// is still the next line.
TEST_F(StdinPipe, WaitForSearchEndAnswersIsreadyUntilStop) {
    write_text("isready\ngo depth 3\nstop\nisready\n");
    searcher.pondering = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(wait_for_search_end(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
    EXPECT_EQ(searcher.pondering, 0);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(next_line(), "isready");  // the line after "stop" waits for the command loop
}

TEST_F(StdinPipe, WaitForSearchEndReturnsOnPonderhit) {
    write_text("ponderhit\n");
    searcher.pondering = 1;
    EXPECT_EQ(wait_for_search_end(), 1);
    EXPECT_EQ(searcher.pondering, 0);
}

TEST_F(StdinPipe, WaitForSearchEndEndsOnQuitOrEndOfInput) {
    write_text("quit\n");
    EXPECT_EQ(wait_for_search_end(), 0);
    EXPECT_EQ(quit_requested, 1);
    // Cleared between the halves so that the 1 checked below can come only from the end of input.
    quit_requested = 0;
    close_writer();
    EXPECT_EQ(wait_for_search_end(), 0);
    EXPECT_EQ(quit_requested, 1);
}

}  // namespace
