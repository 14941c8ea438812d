// SPDX-License-Identifier: GPL-3.0-or-later
// A real client in front of the engine: Debian's polyglot turns the xboard protocol into
// UCI. The test plays the GUI's side in xboard (xboard, protover 2, new, level/st/sd,
// time/otim, go, usermove) under several clocks, with and without pondering ("hard"), and
// checks that every move polyglot relays from the engine is legal and comes in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "e2e/uci_game.h"
#include "engine_session.h"

namespace {

std::string polyglot_path() {
    for (const char* p : {"/usr/games/polyglot", "/usr/bin/polyglot", "/usr/local/bin/polyglot"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// A scratch folder with the ini file that names the engine; removed at the end.
class PolyglotFolder {
public:
    PolyglotFolder() {
        char name[] = "/tmp/tamsk-polyglot-XXXXXX";
        if (!mkdtemp(name)) return;
        dir_ = name;
        std::ofstream ini(ini_path());
        ini << "[PolyGlot]\n"
            << "EngineDir = " << dir_ << "\n"
            << "EngineCommand = " << TAMSK_BINARY << "\n"
            << "Book = false\n"
            << "Log = false\n"
            << "[Engine]\n";
    }
    ~PolyglotFolder() {
        if (dir_.empty()) return;
        std::remove(ini_path().c_str());
        std::remove((dir_ + "/TAMSK.LRN").c_str());
        rmdir(dir_.c_str());
    }
    bool ready() const { return !dir_.empty(); }
    std::string ini_path() const { return dir_ + "/tamsk.ini"; }

private:
    std::string dir_;
};

struct XboardCase {
    const char* name;
    std::vector<std::string> setup;  // clock commands after "new" ("hard" turns pondering on)
    int clock_cs;                    // the engine's clock for "time" (0: no clock commands)
    int increment_cs;
    bool engine_white;
    int engine_moves;
    int per_move_ms;  // loose bound for one answer
};
void PrintTo(const XboardCase& c, std::ostream* os) { *os << c.name; }

class ThroughPolyglot : public ::testing::TestWithParam<XboardCase> {};

TEST_P(ThroughPolyglot, RelaysLegalMovesInTime) {
    const XboardCase& c = GetParam();
    const std::string polyglot = polyglot_path();
    if (polyglot.empty()) GTEST_SKIP() << "polyglot is not installed";
    MoveReferee referee(stockfish_path());
    if (!referee.running()) GTEST_SKIP() << "Stockfish is not installed: no referee for legality";
    PolyglotFolder folder;
    ASSERT_TRUE(folder.ready());

    ChildProcess gui_link({polyglot, folder.ini_path()});
    gui_link.send("xboard");
    gui_link.send("protover 2");
    ASSERT_NE(gui_link.wait_for("feature done=1", REPLY_MS), "") << "no xboard handshake";
    gui_link.send("new");
    for (const std::string& line : c.setup) gui_link.send(line);

    std::mt19937 pick(12345);
    std::vector<std::string> moves;
    int clock_cs = c.clock_cs, other_cs = c.clock_cs;
    bool engine_to_move = c.engine_white;
    if (c.engine_white) {
        if (c.clock_cs) gui_link.send("time " + std::to_string(clock_cs)), gui_link.send("otim " + std::to_string(other_cs));
        gui_link.send("go");
    }
    for (int played = 0; played < c.engine_moves;) {
        MoveReferee::Position pos;
        ASSERT_TRUE(referee.examine(moves, pos));
        if (pos.legal.empty()) break;  // the game is over
        if (!engine_to_move) {
            // The GUI's side: a reproducible choice among the legal moves
            const std::string move = pos.legal[pick() % pos.legal.size()];
            moves.push_back(move);
            if (c.clock_cs) gui_link.send("time " + std::to_string(clock_cs)), gui_link.send("otim " + std::to_string(other_cs));
            gui_link.send("usermove " + move);
            engine_to_move = true;
            continue;
        }
        const long long start = now_ms();
        std::vector<std::string> seen;
        const std::string line = gui_link.wait_for("move ", c.per_move_ms + REPLY_MS, &seen);
        const long long used = now_ms() - start;
        for (const std::string& l : seen)
            EXPECT_EQ(l.find("rror"), std::string::npos) << "polyglot reported: " << l;
        ASSERT_NE(line, "") << "no move relayed after " << position_command(moves);
        const std::string move = line.substr(5);
        ASSERT_TRUE(std::find(pos.legal.begin(), pos.legal.end(), move) != pos.legal.end())
            << "illegal move " << move << " after " << position_command(moves);
        EXPECT_LT(used, c.per_move_ms) << "move " << played + 1;
        if (c.clock_cs) clock_cs += c.increment_cs - int(used / 10);
        moves.push_back(move);
        engine_to_move = false;
        played++;
    }
    gui_link.send("quit");
    EXPECT_EQ(gui_link.wait_exit(REPLY_MS), 0) << "polyglot did not end cleanly";
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ThroughPolyglot,
    ::testing::Values(
        XboardCase{"SuddenDeathWithIncrementWhite", {"level 0 0:10 0.1"}, 1000, 10, true, 6, 6000},
        XboardCase{"SuddenDeathWithIncrementBlack", {"level 0 0:10 0.1"}, 1000, 10, false, 6, 6000},
        XboardCase{"MovesToGo", {"level 40 0:30 0"}, 3000, 0, false, 5, 10000},
        XboardCase{"FixedTimePerMove", {"st 1"}, 0, 0, true, 4, 4000},
        XboardCase{"DepthLimit", {"sd 5"}, 0, 0, false, 4, 30000},
        XboardCase{"PonderingSuddenDeath", {"hard", "level 0 0:10 0.1"}, 1000, 10, false, 8, 6000},
        XboardCase{"PonderingFixedTime", {"hard", "st 1"}, 0, 0, true, 6, 4000}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
