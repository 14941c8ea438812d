// SPDX-License-Identifier: GPL-3.0-or-later
// A search as a GUI runs it: "go" with its limits, input while the engine thinks ("stop",
// "isready", "ponderhit", "quit", the end of input) and the "bestmove" answer.
#include <gtest/gtest.h>

#include <thread>

#include "engine_session.h"

namespace {

// Lines until "bestmove"; the last one is the bestmove line ("" when none came in time).
std::string bestmove(ChildProcess& engine, std::vector<std::string>* seen = nullptr) {
    return engine.wait_for("bestmove", 4 * REPLY_MS, seen);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Search, GoDepthAnswersALegalMove) {
    auto engine = start_engine();
    engine->send("position startpos moves e2e4");
    engine->send("go depth 3");
    const std::string line = bestmove(*engine);
    ASSERT_EQ(line.rfind("bestmove ", 0), 0u) << line;
    engine->send("position startpos moves e2e4 " + line.substr(9, line.find(' ', 9) - 9));
    std::vector<std::string> info;
    shown_fen(*engine, &info);
    EXPECT_EQ(info, std::vector<std::string>{});  // the move was legal
}

TEST(Search, StopEndsAnInfiniteSearch) {
    auto engine = start_engine();
    engine->send("position startpos");
    engine->send("go infinite");
    pause_ms(300);
    engine->send("stop");
    EXPECT_NE(bestmove(*engine), "");
}

TEST(Search, IsreadyIsAnsweredWhileSearching) {
    auto engine = start_engine();
    engine->send("go infinite");
    engine->send("isready");
    std::vector<std::string> seen;
    EXPECT_EQ(engine->wait_for("readyok", REPLY_MS, &seen), "readyok");
    for (const std::string& l : seen) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos);
    engine->send("stop");
    EXPECT_NE(bestmove(*engine), "");
}

TEST(Search, NoBestmoveBeforePonderhitOrStop) {
    for (const char* release : {"ponderhit", "stop"}) {
        auto engine = start_engine();
        engine->send("position startpos");
        engine->send("go ponder depth 1");  // ends by itself long before the release
        EXPECT_EQ(engine->wait_for("bestmove", 1500), "") << release;
        engine->send("isready");
        EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
        engine->send(release);
        EXPECT_NE(bestmove(*engine), "") << release;
    }
}

TEST(Search, GoNodesEndsByItself) {
    auto engine = start_engine();
    engine->send("go nodes 20000");
    EXPECT_NE(bestmove(*engine), "");
}

TEST(Search, QuitDuringASearchAnswersAndExits) {
    auto engine = start_engine();
    engine->send("go infinite");
    pause_ms(200);
    engine->send("quit");
    EXPECT_NE(bestmove(*engine), "");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

TEST(Search, EndOfInputDuringASearchExits) {
    auto engine = start_engine();
    engine->send("go infinite");
    pause_ms(200);
    engine->close_input();
    EXPECT_EQ(engine->wait_exit(4 * REPLY_MS), 0);
}

TEST(Search, GossipStartsASearch) {
    auto engine = start_engine();
    engine->send("gossip");
    engine->send("stop");
    EXPECT_NE(bestmove(*engine), "");
}

}  // namespace
