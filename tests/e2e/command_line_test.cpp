// SPDX-License-Identifier: GPL-3.0-or-later
// The legacy table-size arguments: their messages (German, numbers right-aligned in seven
// places), the exit code 1 of a rejected value, and the cases in which the engine goes on
// to answer UCI as usual; --help, -h and --version, which answer and exit without reading
// any input; "bench [depth]", which searches the built-in positions and exits.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_session.h"
#include "shell/version.h"

namespace {

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    std::string output;  // everything printed before the command loop (or before the exit)
    int exit_code;       // 1: the engine stops at once; 0: it runs until "quit"
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, PrintsTheMessagesAndEndsWithTheCode) {
    const ArgumentsCase& c = GetParam();
    auto engine = start_engine(c.args);
    std::string expected = c.output;
    if (c.exit_code == 0) {
        // A running engine still answers and ends normally
        engine->send("isready");
        engine->send("quit");
        expected += "readyok\n";
    }
    EXPECT_EQ(engine->read_all(REPLY_MS), expected);
    EXPECT_EQ(engine->wait_exit(REPLY_MS), c.exit_code);
}

const std::string HASH_ENTRIES_65536 = "Eintr\u00e4ge Hashtabelle:   65536 (default:  131072)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        ArgumentsCase{"NoArguments", {}, "", 0},
        ArgumentsCase{"FirstWordAfterSetboardIgnoresAll", {"xboard", "8192", "100000"}, "", 0},
        ArgumentsCase{"OneArgument", {"65536"}, "", 0},
        ArgumentsCase{"FourArguments", {"8192", "1", "2", "3"}, "", 0},
        ArgumentsCase{"HashTooSmall", {"8192", "100000"}, "Wert f\u00fcr Hashtabelle (   8192) ist zu klein!!\n", 1},
        ArgumentsCase{"HashNotANumber", {"abc", "100000"}, "Wert f\u00fcr Hashtabelle (      0) ist zu klein!!\n", 1},
        ArgumentsCase{"HashNotAValidSize",
                      {"100000", "60000"},
                      "Ung\u00fcltiger Wert ( 100000) f\u00fcr Hashtabelle!!\n"
                      "\n G\u00fcltige Werte: 16384, 32768, 65536, 131072, 262144, 524288,\n"
                      " 1048576, 2097152, 4194304",
                      1},
        ArgumentsCase{"ScoreTableTooSmall",
                      {"65536", "1000"},
                      HASH_ENTRIES_65536 + "Wert f\u00fcr 2. Hashtabelle (   1000) ist zu klein!!\n",
                      1},
        ArgumentsCase{"BothValid",
                      {"65536", "60000"},
                      HASH_ENTRIES_65536 + "Eintr\u00e4ge Scoretabelle:  60000 (default:  100000)\n",
                      0},
        ArgumentsCase{"LargestValidSizes",
                      {"4194304", "99999999"},
                      "Eintr\u00e4ge Hashtabelle: 4194304 (default:  131072)\n"
                      "Eintr\u00e4ge Scoretabelle:99999999 (default:  100000)\n",
                      0},
        ArgumentsCase{"ThreeArgumentsAreNotChecked",
                      {"5", "1", "anything"},
                      "Eintr\u00e4ge Hashtabelle:       5 (default:  131072)\n"
                      "Eintr\u00e4ge Scoretabelle:      1 (default:  100000)\n",
                      0},
        ArgumentsCase{"NoticeForTheSpecialSize",
                      {"2233", "1", "x"},
                      "Eintr\u00e4ge Hashtabelle:    2233 (default:  131072)\n"
                      "Eintr\u00e4ge Scoretabelle:      1 (default:  100000)\n"
                      "Tamsk, copyright the Tamsk developers.\n"
                      "Free to use and to pass on unchanged.\n",
                      0}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

TEST(CommandLineInformation, AnswersAndExitsWithoutReadingInput) {
    const struct {
        const char* argument;
        const char* begins;  // the first line
    } cases[] = {{"--version", ENGINE_NAME}, {"--help", "Usage: tamsk "}, {"-h", "Usage: tamsk "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        auto engine = start_engine({c.argument});
        const std::string out = engine->read_all(REPLY_MS);  // input stays open: no loop may wait on it
        EXPECT_EQ(out.rfind(c.begins, 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
    auto engine = start_engine({"--help"});
    EXPECT_NE(engine->read_all(REPLY_MS).find("tamsk(6)"), std::string::npos);
}

// The figures "bench" ends with: the line "N nodes M nps", then "Nodes searched: N". Returns
// N, or a text naming what is missing.
std::string bench_total(const std::vector<std::string>& lines) {
    if (lines.size() < 2) return "<no bench lines>";
    const std::string& last = lines[lines.size() - 1];
    const std::string& before = lines[lines.size() - 2];
    if (last.rfind("Nodes searched: ", 0) != 0) return "<last line: " + last + ">";
    const std::string total = last.substr(16);
    if (before.rfind(total + " nodes ", 0) != 0 || before.find(" nps") == std::string::npos)
        return "<line before the last: " + before + ">";
    return total;
}

// "tamsk bench depth" searches the built-in positions to that depth, exactly as the console
// command "bench depth" does, prints the same total and exits with code 0; a number is the
// depth here, not a table size.
TEST(CommandLineBench, SearchesToTheDepthGivenAndExits) {
    std::vector<std::string> totals;
    for (const char* depth : {"4", "5"}) {  // 4 is the shallowest depth a search shows
        SCOPED_TRACE(depth);
        auto engine = start_engine({"bench", depth});
        std::istringstream out(engine->read_all(8 * REPLY_MS));  // input stays open
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
        std::vector<std::string> lines;
        int positions = 0;
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
            if (line.rfind("Position ", 0) == 0) positions++;
        }
        EXPECT_GE(positions, 30);

        auto console = start_engine();
        console->send(std::string("bench ") + depth);
        std::vector<std::string> seen;
        console->wait_for("Nodes searched: ", 8 * REPLY_MS, &seen);
        EXPECT_EQ(bench_total(lines), bench_total(seen));
        totals.push_back(bench_total(lines));
    }
    EXPECT_NE(totals[0], totals[1]);
}

}  // namespace
