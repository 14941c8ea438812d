// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games against Stockfish at a low skill level under a short clock, as a GUI runs
// them: every move of both sides checked by a separate Stockfish, and the game failed on an
// illegal move, a crash, a stall, a "bestmove" while pondering or a loss on time. One game
// lets the engine ponder. Sanitizer builds play one game only.
#include <gtest/gtest.h>

#include "e2e/uci_game.h"
#include "engine_session.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // about ten times slower: one game is enough
#else
constexpr bool SANITIZED = false;
#endif

struct GameCase {
    const char* name;
    bool tamsk_white;
    bool ponder;
    std::vector<std::string> opening;
    bool under_sanitizers;  // also played in a sanitizer build
};
void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

class AgainstStockfish : public ::testing::TestWithParam<GameCase> {};

TEST_P(AgainstStockfish, PlaysACompleteGameWithoutFault) {
    const GameCase& c = GetParam();
    if (SANITIZED && !c.under_sanitizers) GTEST_SKIP() << "one game is enough in a sanitizer build";
    const std::string stockfish = stockfish_path();
    if (stockfish.empty()) GTEST_SKIP() << "Stockfish is not installed";
    MoveReferee referee(stockfish);
    ASSERT_TRUE(referee.running());

    UciPlayer tamsk("Tamsk", {TAMSK_BINARY}, c.ponder);
    UciPlayer opponent("Stockfish", {stockfish});
    opponent.options = {{"Threads", "1"}, {"Hash", "16"}, {"Skill Level", "2"}};
    UciPlayer* players[2];
    players[c.tamsk_white ? 0 : 1] = &tamsk;
    players[c.tamsk_white ? 1 : 0] = &opponent;

    GameSettings settings;
    settings.base_ms = 2000;
    settings.increment_ms = 50;
    settings.margin_ms = 250;  // a loaded machine delays the answer a little
    settings.stall_ms = REPLY_MS;
    settings.max_plies = 160;  // then adjudicated a draw
    settings.opening = c.opening;
    const PlayedGame game = play_game(players, referee, settings);

    std::string moves;
    for (const std::string& m : game.moves) moves += " " + m;
    const int tamsk_side = c.tamsk_white ? 0 : 1;
    EXPECT_NE(game.end, END_REFEREE) << game.detail;
    EXPECT_NE(game.at_fault, tamsk_side) << end_text(game.end) << ": " << game.detail << "\nmoves:" << moves;
    EXPECT_EQ(game.release_fault, "");
    EXPECT_GT(game.searches[tamsk_side], 0);
    tamsk.stop_process();
    opponent.stop_process();
    std::printf("%s %s (%s) in %zu plies, Tamsk %lld ms for %d moves, lowest clock %lld ms\n", c.name,
                result_text(game).c_str(), end_text(game.end), game.moves.size(), game.think_ms[tamsk_side],
                game.searches[tamsk_side], game.lowest_clock_ms[tamsk_side]);
}

INSTANTIATE_TEST_SUITE_P(
    ShortClock, AgainstStockfish,
    ::testing::Values(GameCase{"TamskWhite", true, false, {"e2e4", "c7c5"}, true},
                      GameCase{"TamskBlackPondering", false, true, {"d2d4", "g8f6"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
