// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI conversation between searches, as a GUI holds it through pipes: the
// identification block, "isready", lines that get no answer, line endings, overlong lines,
// and the ways the engine ends.
#include <gtest/gtest.h>

#include "engine_session.h"
#include "shell/version.h"

namespace {

// Compared as a whole and in order, from the first line to "uciok", so a new option, another
// default or a changed range has to be entered here as well. The name comes from ENGINE_NAME,
// which lets it change without touching the list.
const std::vector<std::string> UCI_BLOCK = {
    std::string("id name ") + ENGINE_NAME,
    "id author the Tamsk developers",
    "option name Hash type spin default 16 min 1 max 65536",
    "option name Threads type spin default 1 min 1 max 256",
    "option name Learn type check default false",
    "option name Use_Engine_Book type check default false",
    "option name Combination_Search type check default false",
    "option name Nullmove_(R) type combo default automatic var automatic var 2 var 3 var 4 var 5 var 6",
    "option name Forward_Pruning type combo default normal var normal var more var max",
    "option name Extensions type spin default 0 min -4 max 4",
    "option name Contempt type spin default 0 min -50 max 50",
    "option name Style type combo default normal var solid var normal var risky",
    "option name Knowledge type combo default full var full var none",
    "option name Clear Hash type button",
    "option name Ponder type check default true",
    "option name MultiPV type spin default 1 min 1 max 64",
    "option name MultiPV_Search type combo default exact var fast var exact",
    "option name Move Overhead type spin default 0 min 0 max 5000",
    "option name SyzygyPath type string default <empty>",
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
    "option name Syzygy50MoveRule type check default true",
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
    "option name Search_Mode type combo default classic var classic var modern",
    "option name UCI_Chess960 type check default false",
    "option name UCI_ShowWDL type check default false",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1450 min 1000 max 2020",
    "uciok",
};

// Raw bytes that are answered by the identification block.
struct UciCase {
    const char* name;
    // Sent as they are, so each case brings its own line ending.
    std::string bytes;
};
void PrintTo(const UciCase& c, std::ostream* os) { *os << c.name; }

class UciBlock : public ::testing::TestWithParam<UciCase> {};

// The block is asked for twice in one session, before and after an option is set. The second must
// equal the first: MultiPV is still listed with default 1 although it was set to 3, because the
// block states defaults and not current values.
TEST_P(UciBlock, IsAnsweredByteForByte) {
    auto engine = start_engine();
    engine->send_raw(GetParam().bytes);
    EXPECT_EQ(lines_until(*engine, "uciok"), UCI_BLOCK);
    // The block again after options and initialisation, and nothing else in between
    engine->send("setoption name MultiPV value 3");
    // The empty list proves that "setoption" was taken silently; a confirmation or a warning would
    // stand before "readyok".
    EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
    engine->send_raw(GetParam().bytes);
    EXPECT_EQ(lines_until(*engine, "uciok"), UCI_BLOCK);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// The third case fixes that the command is recognised by its beginning: "ucixyz" gets the full
// block.
INSTANTIATE_TEST_SUITE_P(Lines, UciBlock,
                         ::testing::Values(UciCase{"Plain", "uci\n"}, UciCase{"CarriageReturnLineFeed", "uci\r\n"},
                                           UciCase{"AnyLineStartingWithUci", "ucixyz\n"}),
                         [](const testing::TestParamInfo<UciCase>& info) { return std::string(info.param.name); });

TEST(Isready, AnswersReadyokInEveryForm) {
    auto engine = start_engine();
    // Each answer is read before the next form is sent, so a form left unanswered is the one named
    // in the failure. The plain form comes again at the end to show that the odd ones left the
    // session intact.
    for (const char* bytes : {"isready\n", "isready\r\n", "isreadyfoo\n", "isready\n"}) {
        engine->send_raw(bytes);
        std::string line;
        // A missing answer stops the test here, since the lines after it could no longer be
        // matched to their requests.
        ASSERT_TRUE(engine->read_line(line, REPLY_MS)) << bytes;
        EXPECT_EQ(line, "readyok");
    }
}

// Lines that must get no answer at all: nothing may come before the next "readyok".
TEST(SilentLines, GetNoAnswer) {
    auto engine = start_engine();
    // Several of these sit close to real commands. "ucinewgame" begins with "uci" yet must not
    // bring the identification block, " uci" fails through its leading space, and "dd", "dance"
    // and "perftx 3" must not pass for "d" or "perft". "stop" and "ponderhit" arrive with no
    // search running and so must not produce a "bestmove".
    for (const char* line :
         {"ucinewgame", "ucinewgame ", "stop", "ponderhit", " uci", "hello world", "debug on", "dance", "dd",
          "perftx 3", "", "   ", ";;", "setoption name Hash value 32", "setoption name Clear Hash",
          "setoption name Learn value false", "setoption name NoSuchOption value 1", "position startpos",
          "position startpos moves e2e4"}) {
        engine->send(line);
    }
    // Nothing is read while the lines go out, so output from any of them ends up in this one list.
    EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
    // Once more after "readyok" and with a position set; the first one opened the session.
    engine->send("ucinewgame");
    EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
}

TEST(OverlongInput, IsCutWithoutHarm) {
    auto engine = start_engine();
    engine->send(std::string(100000, 'x'));
    // The value stands at the start and "tail" lies past character 40000, beyond the 32767 that a
    // line may hold. The cut must cause no output, neither for the part kept nor for the rest.
    engine->send("setoption name MultiPV value 2" + std::string(40000, ' ') + "tail");
    EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
    // A "position" line far beyond the line buffer: cut, so its moves are not all known;
    // "go" then gives no move rather than one for the wrong position, and the engine is unharmed
    engine->send("position startpos moves " + knight_shuffle(8000));
    std::vector<std::string> info;
    // None of the moves is played, not even those that fitted: had some been, the clock or the
    // move number would differ from "0 1".
    EXPECT_EQ(shown_fen(*engine, &info), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // 8000 moves of four letters and a space come to about 40000 characters and 8003 words, over
    // both limits. The longest game in the position tests, 4096 half-moves, needs 4099 words and
    // some 20500 characters and passes.
    EXPECT_EQ(info, std::vector<std::string>{"info string position: the line is longer than 32767 characters or 4111 "
                                             "words; its last moves are lost, and \"go\" gives no move for it"});
    engine->send("go depth 1");
    // 0000 is the null move of UCI: the GUI still gets the answer it waits for, but no move it
    // could play.
    EXPECT_EQ(engine->wait_for("bestmove", REPLY_MS), "bestmove 0000");
    // The next position is searched again
    engine->send("position startpos moves e2e4");
    engine->send("go depth 1");
    // Any real move will do, so a change in the evaluation cannot break this; it only shows that
    // the mark of the cut line ended with the next "position".
    EXPECT_NE(engine->wait_for("bestmove", REPLY_MS), "bestmove 0000");
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// How a session may end: every way ends with exit code 0 and nothing more printed.
struct EndCase {
    const char* name;
    std::vector<std::string> lines;
    // True in the cases without "quit", where the end of input alone has to end the engine. Where
    // it is false the pipe stays open, so "quit" must do it.
    bool close_input;
    // Compared exactly, newline included; "" also means that no greeting is printed at the start.
    std::string output;  // everything printed
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, ExitsWithCodeZero) {
    auto engine = start_engine();
    for (const std::string& line : GetParam().lines) engine->send(line);
    // Closed only after the lines are written, so that the engine still receives them before it
    // meets the end of input.
    if (GetParam().close_input) engine->close_input();
    // Output is read before the exit code is asked for, so text printed on the way out counts as
    // well.
    EXPECT_EQ(engine->read_all(REPLY_MS), GetParam().output);
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// "quitnow" ends the session as "quit" does, again by its beginning. In LinesAfterQuitUnread,
// "isready" and "uci" would both print something if they were still read, so the empty output
// proves that "quit" takes effect at once.
INSTANTIATE_TEST_SUITE_P(
    Ways, Ending,
    ::testing::Values(EndCase{"QuitAtOnce", {"quit"}, false, ""}, EndCase{"QuitPrefix", {"quitnow"}, false, ""},
                      EndCase{"QuitAfterInitialisation", {"isready", "position startpos moves e2e4", "quit"}, false,
                              "readyok\n"},
                      EndCase{"EndOfInputAtOnce", {}, true, ""},
                      EndCase{"EndOfInputAfterInitialisation", {"isready", "setoption name Hash value 1"}, true,
                              "readyok\n"},
                      EndCase{"EndOfInputInsideALine", {"isready", "posit"}, true, "readyok\n"},
                      EndCase{"LinesAfterQuitUnread", {"quit", "isready", "uci"}, false, ""}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
