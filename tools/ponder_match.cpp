// SPDX-License-Identifier: GPL-3.0-or-later
// ponder_match.cpp: games in which Tamsk ponders, which fastchess does not play (every
// other match goes through fastchess; see doc/testing.md). Plays Tamsk against another UCI
// engine one game at a time as a GUI does: both clocks kept here, Tamsk pondering on its
// expected reply, answered with "ponderhit" or "stop", every move checked by a separate
// Stockfish. Prints one line per game and a summary with the result, losses on time,
// illegal moves, crashes, stalls, answers given while pondering and the time per move.
//
//   tamsk_ponder_match [--engine PATH] [--opponent PATH] [--skill N] [--games N] [--tc S+I]
//                      [--margin MS] [--max-plies N] [--referee PATH] [--clocks]
//                      [--option NAME=VALUE]... [--engine-option NAME=VALUE]...
//
// --clocks prints the moves and Tamsk's clock before each of its moves with the time it
// used, for every game (otherwise only for a game lost by a fault).
// The opponent is started with "Skill Level" N when N >= 0 (Stockfish's strength option);
// --option sets any other option of the opponent (e.g. UCI_LimitStrength=true, UCI_Elo=1500);
// --engine-option one of Tamsk's (e.g. Threads=2).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/uci_game.h"

// Short opening lines, each played once with either colour, so games differ from the start.
static const char* const openings[] = {
    "e2e4 e7e5 g1f3 b8c6", "e2e4 c7c5 g1f3 d7d6", "d2d4 d7d5 c2c4 e7e6", "d2d4 g8f6 c2c4 g7g6",
    "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5", "c2c4 e7e5 b1c3 g8f6", "g1f3 d7d5 g2g3 g8f6",
    "d2d4 g8f6 c2c4 e7e6", "e2e4 e7e5 f1c4 g8f6", "e2e4 d7d5 e4d5 d8d5", "d2d4 f7f5 g2g3 g8f6",
    "e2e4 c7c5 b1c3 b8c6", "c2c4 c7c5 g1f3 g8f6", "e2e4 g7g6 d2d4 f8g7", "d2d4 d7d5 g1f3 g8f6",
    "e2e4 e7e5 g1f3 g8f6", "b2b3 e7e5 c1b2 b8c6", "e2e4 b8c6 d2d4 d7d5", "f2f4 d7d5 g1f3 g8f6",
    "e2e4 c7c5 c2c3 g8f6", "d2d4 e7e6 c2c4 f8b4", "e2e4 d7d6 d2d4 g8f6", "c2c4 g8f6 g2g3 e7e6",
    "e2e4 e7e5 b1c3 g8f6",
};
constexpr int OPENING_COUNT = sizeof openings / sizeof openings[0];

static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        const size_t j = text.find(' ', i);
        words.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return words;
}

static void usage() {
    std::fprintf(stderr,
                 "usage: tamsk_ponder_match [--engine PATH] [--opponent PATH] [--skill N] [--games N]\n"
                 "                          [--tc S+I] [--margin MS] [--max-plies N] [--referee PATH]\n"
                 "                          [--clocks] [--option NAME=VALUE]... [--engine-option NAME=VALUE]...\n");
    std::exit(2);
}

int main(int argc, char** argv) {
    std::string engine = TAMSK_BINARY, opponent = stockfish_path(), referee_path = stockfish_path();
    int skill = 1, games = 100, margin = 0, max_plies = 600;
    double base_s = 5, inc_s = 0.05;
    bool clocks = false;
    std::vector<std::pair<std::string, std::string>> opponent_options, engine_options;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--engine") engine = value();
        else if (a == "--opponent") opponent = value();
        else if (a == "--referee") referee_path = value();
        else if (a == "--skill") skill = std::atoi(value().c_str());
        else if (a == "--games") games = std::atoi(value().c_str());
        else if (a == "--margin") margin = std::atoi(value().c_str());
        else if (a == "--max-plies") max_plies = std::atoi(value().c_str());
        else if (a == "--clocks") clocks = true;
        else if (a == "--option" || a == "--engine-option") {
            const std::string o = value();
            const size_t eq = o.find('=');
            if (eq == std::string::npos) usage();
            (a == "--option" ? opponent_options : engine_options).push_back({o.substr(0, eq), o.substr(eq + 1)});
        }
        else if (a == "--tc") {
            const std::string tc = value();
            if (std::sscanf(tc.c_str(), "%lf+%lf", &base_s, &inc_s) < 1) usage();
        } else usage();
    }
    if (opponent.empty() || referee_path.empty()) {
        std::fprintf(stderr, "tamsk_ponder_match: Stockfish is needed as the referee (and default opponent)\n");
        return 2;
    }

    MoveReferee referee(referee_path);
    if (!referee.running()) {
        std::fprintf(stderr, "tamsk_ponder_match: the referee %s does not answer\n", referee_path.c_str());
        return 2;
    }
    UciPlayer tamsk("Tamsk", {engine}, true);
    tamsk.options = engine_options;
    UciPlayer other("Opponent", {opponent});
    other.options = {{"Threads", "1"}, {"Hash", "16"}};
    if (skill >= 0) other.options.push_back({"Skill Level", std::to_string(skill)});
    for (const auto& o : opponent_options) other.options.push_back(o);

    GameSettings settings;
    settings.base_ms = int(base_s * 1000 + 0.5);
    settings.increment_ms = int(inc_s * 1000 + 0.5);
    settings.margin_ms = margin;
    settings.max_plies = max_plies;
    std::printf("Tamsk (%s, pondering) against %s, skill %d, %d games at %g s + %g s a move, margin %d ms\n",
                engine.c_str(), opponent.c_str(), skill, games, base_s, inc_s, margin);
    for (const auto& o : opponent_options) std::printf("Opponent option %s = %s\n", o.first.c_str(), o.second.c_str());
    for (const auto& o : engine_options) std::printf("Tamsk option %s = %s\n", o.first.c_str(), o.second.c_str());
    std::fflush(stdout);

    int wins = 0, draws = 0, losses = 0, unfinished = 0;
    int time_losses = 0, illegal = 0, crashes = 0, stalls = 0, early = 0, release_faults = 0, overruns = 0;
    int opponent_faults = 0;
    long long think_ms = 0, searches = 0, lowest_clock = settings.base_ms;
    for (int g = 0; g < games; g++) {
        const int tamsk_side = g % 2;
        UciPlayer* players[2];
        players[tamsk_side] = &tamsk;
        players[tamsk_side ^ 1] = &other;
        settings.opening = split(openings[(g / 2) % OPENING_COUNT]);
        const PlayedGame game = play_game(players, referee, settings);

        if (game.end == END_REFEREE) unfinished++;
        else if (game.winner == tamsk_side) wins++;
        else if (game.winner < 0) draws++;
        else losses++;
        if (game.at_fault == tamsk_side) {
            time_losses += game.end == END_TIME;
            illegal += game.end == END_ILLEGAL_MOVE;
            crashes += game.end == END_CRASH;
            stalls += game.end == END_STALL;
            early += game.end == END_EARLY_ANSWER;
        } else if (game.at_fault >= 0) {
            opponent_faults++;
        }
        release_faults += !game.release_fault.empty();
        overruns += game.overruns[tamsk_side];
        think_ms += game.think_ms[tamsk_side];
        searches += game.searches[tamsk_side];
        if (game.lowest_clock_ms[tamsk_side] < lowest_clock) lowest_clock = game.lowest_clock_ms[tamsk_side];

        std::printf("Game %3d: %s - %s %s (%s%s%s) %zu plies; Tamsk %.0f ms/move, lowest clock %lld ms\n", g + 1,
                    players[0]->name.c_str(), players[1]->name.c_str(), result_text(game).c_str(),
                    end_text(game.end), game.detail.empty() ? "" : ": ", game.detail.c_str(), game.moves.size(),
                    game.searches[tamsk_side] ? double(game.think_ms[tamsk_side]) / game.searches[tamsk_side] : 0.0,
                    game.lowest_clock_ms[tamsk_side]);
        if (!game.release_fault.empty()) std::printf("          %s\n", game.release_fault.c_str());
        if (game.at_fault >= 0 || clocks) {
            std::printf("          moves:");
            for (const std::string& m : game.moves) std::printf(" %s", m.c_str());
            std::printf("\n");
        }
        if (game.at_fault >= 0 || clocks) {
            std::printf("          Tamsk's clock before each move / time used (ms):");
            const size_t first = (settings.opening.size() % 2 == size_t(tamsk_side)) ? 0 : 1;
            for (size_t i = first; i < game.used_ms.size(); i += 2)
                std::printf(" %lld/%lld", game.clock_before_ms[i], game.used_ms[i]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    tamsk.stop_process();
    other.stop_process();

    std::printf("\nTamsk: %d wins, %d draws, %d losses (%d games unfinished)\n", wins, draws, losses, unfinished);
    std::printf("Losses on time: %d, illegal moves: %d, crashes: %d, stalls: %d, early answers: %d, "
                "no answer to stop after a game: %d\n",
                time_losses, illegal, crashes, stalls, early, release_faults);
    std::printf("Average time per move: %.0f ms over %lld moves; lowest clock %lld ms; moves past the clock "
                "within the margin: %d; opponent faults: %d\n",
                searches ? double(think_ms) / double(searches) : 0.0, searches, lowest_clock, overruns,
                opponent_faults);
    const int faults = time_losses + illegal + crashes + stalls + early + release_faults;
    return faults == 0 ? 0 : 1;
}
