// SPDX-License-Identifier: GPL-3.0-or-later
// The console commands through the real binary: "d" shows the labelled board and the
// position's state, "perft N" prints a count per root move and the total and leaves the
// position as it was; perft and bench listen to "stop", "quit" and "isready" while they run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine_session.h"

namespace {

TEST(ConsoleD, ShowsTheLabelledBoardAndTheState) {
    auto engine = start_engine();
    engine->send("position fen r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 0 1");
    engine->send("d");
    const std::vector<std::string> lines = lines_until(*engine, "pawn_key");
    auto has = [&](const std::string& text) {
        for (const std::string& l : lines)
            if (l == text) return true;
        return false;
    };
    EXPECT_TRUE(has(" 8 | r |   |   |   | k |   |   | r |"));
    EXPECT_TRUE(has(" 4 |   |   |   |   | P | p |   |   |"));
    EXPECT_TRUE(has("     a   b   c   d   e   f   g   h"));
    EXPECT_TRUE(has("Side to move: black"));
    EXPECT_TRUE(has("En passant: e3"));
    EXPECT_TRUE(has("Castling corners unmoved: Kq"));
    EXPECT_TRUE(has("Fen: r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 0 1"));
    int keys = 0;
    for (const std::string& l : lines)
        for (const char* label : {"key_index: ", "key_check: ", "pawn_key: "})
            if (l.rfind(label, 0) == 0) {
                const std::string hex = l.substr(std::string(label).size());
                EXPECT_EQ(hex.size(), 8u) << l;
                EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << l;
                keys++;
            }
    EXPECT_EQ(keys, 3);
}

TEST(ConsolePerft, CountsPerMoveAndLeavesThePosition) {
    auto engine = start_engine();
    engine->send("position startpos moves e2e4");
    const std::string before = shown_fen(*engine);
    engine->send("perft 3");
    const std::vector<std::string> lines = lines_until(*engine, "Time: ");
    ASSERT_EQ(lines.size(), 20u + 3u);
    unsigned long long sum = 0;
    for (size_t i = 0; i < 20; i++) {
        const size_t colon = lines[i].find(": ");
        ASSERT_EQ(colon, 4u) << lines[i];
        sum += std::strtoull(lines[i].c_str() + colon + 2, nullptr, 10);
    }
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "Nodes searched: 13160");
    EXPECT_EQ(sum, 13160u);
    EXPECT_NE(lines[22].find(" ms"), std::string::npos);
    EXPECT_EQ(shown_fen(*engine), before);
}

TEST(ConsolePerft, DepthIsBroughtIntoRange) {
    auto engine = start_engine();
    engine->send("perft 0");
    EXPECT_EQ(engine->wait_for("Nodes searched", REPLY_MS), "Nodes searched: 20");
    engine->send("perft -7");
    EXPECT_EQ(engine->wait_for("Nodes searched", REPLY_MS), "Nodes searched: 20");
    engine->send("perft");
    EXPECT_EQ(engine->wait_for("Nodes searched", REPLY_MS), "Nodes searched: 20");
}

// Commands that would run for ages: perft 20, and a bench to depth 30.
const char* const LONG_COMMANDS[] = {"perft 20", "bench 30"};

TEST(ConsoleLongCommands, QuitEndsTheProgramPromptly) {
    for (const char* command : LONG_COMMANDS) {
        SCOPED_TRACE(command);
        auto engine = start_engine();
        engine->send(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine->send("quit");
        engine->read_all(REPLY_MS);  // the output is read, as a console shows it, until the end
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

// "isready" is answered while the command runs; "stop" ends it with the figures counted so
// far, and the engine then answers as usual.
TEST(ConsoleLongCommands, StopEndsTheCommandWithItsFigures) {
    for (const char* command : LONG_COMMANDS) {
        SCOPED_TRACE(command);
        auto engine = start_engine();
        engine->send(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine->send("isready");
        EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
        engine->send("stop");
        EXPECT_EQ(engine->wait_for("Nodes searched: ", REPLY_MS).rfind("Nodes searched: ", 0), 0u);
        EXPECT_EQ(shown_fen(*engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

// A command piped in with nothing after it runs to its end: the end of input is no "stop".
TEST(ConsoleLongCommands, EndOfInputLetsTheCommandFinish) {
    auto engine = start_engine();
    engine->send("perft 4");
    engine->close_input();
    const std::vector<std::string> lines = lines_until(*engine, "Nodes searched: ");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Nodes searched: 197281");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

}  // namespace
