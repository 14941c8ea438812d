// SPDX-License-Identifier: GPL-3.0-or-later
// The Syzygy endgame tables: the options and bad paths, the root ranking against Fathom's
// own probe program, the search's win/draw/loss probes, tbhits in the info lines and the
// bench with tables open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "search/search.h"
#include "search/syzygy.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/king_tour.h"
#include "support/search_state.h"
#include "support/temp_dir.h"

namespace {

const std::string data_tables = TAMSK_SYZYGY_DATA;  // 3 men and KRvKP, committed
const std::string full_tables = TAMSK_SYZYGY_FULL;  // every 3-4 man table, when present
const std::string fathom = TAMSK_FATHOM;

// The position every test of this file sets up and searches (the tests run one at a time).
Position pos;

bool folder_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets SyzygyPath as the interface does and returns what the engine printed.
std::string set_path(const std::string& path) {
    testing::internal::CaptureStdout();
    execute_command(pos, ("setoption name SyzygyPath value " + path).c_str());
    return testing::internal::GetCapturedStdout();
}

// Options and tables as a test found them are restored; the search settings too.
class Tables : public ::testing::Test {
protected:
    void SetUp() override { init_engine_tables(pos); }
    void TearDown() override {
        set_path("<empty>");
        syzygy_probe_depth = 1, syzygy_50_move_rule = 1;
        syzygy_set_probe_limit(SYZYGY_MAX_MEN);
    }
    SearchSettingsGuard settings_;
};

// The coordinate texts of the root moves that the ranking keeps ("" when the tables do not
// answer), the root list generated as think does.
std::set<std::string> kept_root_moves(const std::string& fen) {
    start_search_test(pos, fen);
    generate_moves(pos, pos.side_to_move);
    const int first = pos.ply_first_move[1], last = pos.ply_first_move[2] - 1;
    const int kept = syzygy_rank_root(pos, pos.side_to_move, first, last);
    std::set<std::string> out;
    for (int i = first; i < first + kept; i++) {
        move_to_text(pos, pos.move_stack[i].from, pos.move_stack[i].to, pos.move_stack[i].flags);
        out.insert(move_text[0]);
    }
    return out;
}

// The legal moves of the position, in coordinates.
std::vector<std::string> legal_moves(const std::string& fen) {
    start_search_test(pos, fen);
    generate_legal_moves(pos, pos.side_to_move);
    std::vector<std::string> out;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        move_to_text(pos, pos.move_stack[i].from, pos.move_stack[i].to, pos.move_stack[i].flags);
        out.push_back(move_text[0]);
    }
    return out;
}

// Fathom's result of a position ("1-0", "0-1", "1/2-1/2"); "" when it gave none.
std::string fathom_result(const std::string& fen, const std::string& tables) {
    const std::string command = fathom + " --test --path=" + tables + " '" + fen + "' 2>/dev/null";
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The FEN after one move from `fen`, as "position fen ... moves" plays it.
std::string fen_after(const std::string& fen, const std::string& move) {
    execute_command(pos, ("position fen " + fen + " moves " + move).c_str());
    char out[128];
    position_to_fen(pos, out, sizeof out);
    return out;
}

// The first move of every "info ... pv" line of the output.
std::vector<std::string> line_first_moves(const std::string& out) {
    std::vector<std::string> moves;
    static const std::regex pv_re(" pv ([a-h][1-8][a-h][1-8][qrbn]?)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pv_re); it != std::sregex_iterator(); ++it)
        moves.push_back((*it)[1]);
    return moves;
}

std::string bestmove_of(const std::string& out) {
    static const std::regex best_re("bestmove ([a-h][1-8][a-h][1-8][qrbn]?)");
    std::smatch m;
    return std::regex_search(out, m, best_re) ? std::string(m[1]) : "";
}

// ---------------------------------------------------------------------------------------
// Options and paths
// ---------------------------------------------------------------------------------------

TEST_F(Tables, OptionsKeepTheirRange) {
    const struct {
        const char* line;
        int (*read)();
        int expected;
    } cases[] = {
        {"setoption name SyzygyProbeDepth value 5", [] { return syzygy_probe_depth; }, 5},
        {"setoption name SyzygyProbeDepth value 0", [] { return syzygy_probe_depth; }, 1},
        {"setoption name SyzygyProbeDepth value 500", [] { return syzygy_probe_depth; }, 100},
        {"setoption name Syzygy50MoveRule value false", [] { return int(syzygy_50_move_rule); }, 0},
        {"setoption name Syzygy50MoveRule value true", [] { return int(syzygy_50_move_rule); }, 1},
        {"setoption name SyzygyProbeLimit value 3", [] { return syzygy_probe_limit; }, 3},
        {"setoption name SyzygyProbeLimit value -2", [] { return syzygy_probe_limit; }, 0},
        {"setoption name SyzygyProbeLimit value 9", [] { return syzygy_probe_limit; }, 7},
    };
    for (const auto& c : cases) {
        execute_command(pos, c.line);
        EXPECT_EQ(c.read(), c.expected) << c.line;
    }
    // The limit caps the men probed, and so do the tables found
    set_path(data_tables);
    syzygy_set_probe_limit(3);
    EXPECT_EQ(searcher.tb_search_men, 3);
    syzygy_set_probe_limit(7);
    EXPECT_EQ(searcher.tb_search_men, 4);
}

// Every path: what the engine says, the largest table open afterwards, and a search of a
// covered position that still answers with a legal move.
TEST_F(Tables, PathsGoodAndBad) {
    TempDir dir;
    const std::string empty = dir.file("empty"), fake = dir.file("fake"), spaced = dir.file("with blank");
    mkdir(empty.c_str(), 0755);
    mkdir(fake.c_str(), 0755);
    mkdir(spaced.c_str(), 0755);
    // Not a table: the right length for one (16 more than a multiple of 64), no table's first bytes
    std::ofstream(fake + "/KRvK.rtbw") << std::string(64 * 4 + 16, 'x');
    std::system(("cp " + data_tables + "/KRvK.* '" + spaced + "'").c_str());
    const struct {
        std::string path;
        const char* said;  // part of the info string
        int largest;
    } cases[] = {
        {data_tables, "Syzygy tables of up to 4 men", 4},
        {"<empty>", "", 0},
        {dir.file("missing"), "no folder", 0},
        {empty, "no tables found", 0},
        {fake, "is not a Syzygy table", 3},  // Fathom keeps the name; its probes fail
        {dir.file("missing") + ":" + data_tables, "no folder", 4},
        {spaced, "Syzygy tables of up to 3 men", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string said = set_path(c.path);
        if (*c.said) {
            EXPECT_EQ(said.compare(0, 12, "info string "), 0) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(syzygy_largest(), c.largest);
        start_search_test(pos, "8/8/8/8/8/4k3/8/R3K3 w - - 0 1");
        EXPECT_NE(bestmove_of(think_to_depth(pos, 3)), "");
    }
}

// Tables that do not cover the position's captures (only KRvKP here, not KRvK) leave the
// root list alone; the search finds its own way.
TEST_F(Tables, TablesThatLeaveOutTheCapturesAreNotUsed) {
    TempDir dir;
    std::system(("cp " + data_tables + "/KRvKP.* " + dir.path()).c_str());
    set_path(dir.path());
    ASSERT_EQ(syzygy_largest(), 4);
    const std::string fen = "8/8/8/8/8/1k6/1p6/1R2K3 w - - 0 1";  // Rxb2 leads to KRvK
    EXPECT_TRUE(kept_root_moves(fen).empty());
    start_search_test(pos, fen);
    EXPECT_NE(bestmove_of(think_to_depth(pos, 3)), "");
}

// SyzygyPath set again between two searches of a game: off, then on again.
TEST_F(Tables, PathSetAgainDuringAGame) {
    const std::string fen = "8/8/8/8/8/4k3/8/R3K3 w - - 0 1";
    for (const std::string& path : {data_tables, std::string("<empty>"), data_tables}) {
        set_path(path);
        start_search_test(pos, fen);
        const std::string out = think_to_depth(pos, 3);
        EXPECT_EQ(out.find("tbhits") != std::string::npos, path != "<empty>") << path;
        EXPECT_NE(bestmove_of(out), "");
    }
}

// ---------------------------------------------------------------------------------------
// Root ranking
// ---------------------------------------------------------------------------------------

// Positions where only some moves keep the result. Fathom tells the result of the position
// and of the position after each legal move; the ranking keeps a move only when Fathom
// gives it the root's result, and the search (MultiPV 64: every line is shown) shows and
// plays only kept moves.
void check_root_ranking(const std::vector<const char*>& positions, const std::string& tables) {
    for (const char* fen : positions) {
        SCOPED_TRACE(fen);
        set_path(tables);
        const std::string root = fathom_result(fen, tables);
        ASSERT_FALSE(root.empty());
        std::set<std::string> keepers, losers;
        for (const std::string& m : legal_moves(fen))
            (fathom_result(fen_after(fen, m), tables) == root ? keepers : losers).insert(m);
        ASSERT_FALSE(keepers.empty());
        ASSERT_FALSE(losers.empty()) << "a position where every move keeps the result tests nothing";

        const std::set<std::string> kept = kept_root_moves(fen);
        ASSERT_FALSE(kept.empty());
        for (const std::string& m : kept) EXPECT_TRUE(keepers.count(m)) << m << " gives up " << root;

        start_search_test(pos, fen);
        multipv_count = 64;
        const std::string out = think_to_depth(pos, 4);
        multipv_count = 1;
        for (const std::string& m : line_first_moves(out)) EXPECT_TRUE(kept.count(m)) << "line of " << m;
        EXPECT_TRUE(kept.count(bestmove_of(out))) << out;
    }
}

// The committed tables: 3 men and KRvKP.
TEST_F(Tables, RootKeepsTheMovesThatKeepTheResult) {
    if (fathom.empty()) GTEST_SKIP() << "no fathom program (Debian package fathom)";
    check_root_ranking(
        {
            "8/8/8/8/8/2k5/1R6/K7 w - - 0 1",     // KRvK: the rook must not stay attacked
            "8/8/8/2k5/8/8/1K6/2r5 w - - 0 1",    // KvKR: only taking the rook draws
            "4k3/8/1P5K/8/8/8/8/8 b - - 0 1",     // KPvK: two king moves hold the draw
            "8/1k6/8/7p/8/8/2K5/8 b - - 0 1",     // KvKP: only the pawn's run wins
            "8/2k5/8/8/8/2K5/3p4/8 b - - 0 1",    // promotions: queen or rook win, bishop or knight draw
            "8/1p6/8/3R4/2k5/8/5K2/8 b - - 0 1",  // KRvKP: only taking the rook wins
        },
        data_tables);
}

// The complete 3-4 man set, where the checkout has it: endings of other material.
TEST_F(Tables, RootKeepsTheResultWithEveryFourManTable) {
    if (fathom.empty()) GTEST_SKIP() << "no fathom program (Debian package fathom)";
    if (!folder_exists(full_tables))
        GTEST_SKIP() << "no complete 3-4 man tables in " << full_tables << " (CMake: TAMSK_SYZYGY_FULL)";
    check_root_ranking(
        {
            "8/1K1k4/2R5/8/8/8/n7/8 w - - 0 1",     // KRvKN
            "8/8/8/R3K3/7k/8/2n5/8 w - - 0 1",      // KRvKN
            "8/8/8/1k6/8/2p5/3Q4/K7 b - - 0 1",     // KQvKP
            "8/3q2R1/8/1k6/8/K7/8/8 w - - 0 1",     // KRvKQ
            "8/8/6K1/k7/8/1rQ5/8/8 b - - 0 1",      // KQvKR
            "8/8/8/8/2K5/2p5/1P1k4/8 b - - 0 1",    // KPvKP
            "8/5K2/5P2/1k6/8/8/5p2/8 w - - 0 1",    // KPvKP
        },
        full_tables);
}

// The tables' verdict on the root, and the win/draw/loss figures it gives the info lines.
// KRvK with the kings far apart is won, but not within four half-moves: after 96 half-moves
// without a capture or pawn move (and without a repeated position), or with the FEN's
// counter at 96, the win is cursed, a draw under Syzygy50MoveRule and a win without it.
// KNvK is a draw; the side facing the rook, to move, has lost.
TEST_F(Tables, RootVerdictGivesTheWinDrawLossFigures) {
    const std::string tour_fen = "7k/8/8/8/3R4/8/8/K7 w - - 0 1";
    std::string tour_moves;
    for (const std::string& m : king_tour(96)) tour_moves += " " + m;
    const struct {
        const char* name;
        std::string position;
        bool rule50;
        int verdict;
        const char* wdl;
    } cases[] = {
        {"Won", "fen " + tour_fen, true, TABLE_RESULT_WIN, "wdl 1000 0 0"},
        {"Lost", "fen 7k/8/8/8/3R4/8/8/K7 b - - 0 1", true, TABLE_RESULT_LOSS, "wdl 0 0 1000"},
        {"Drawn", "fen 7k/8/8/8/3N4/8/8/K7 w - - 0 1", true, TABLE_RESULT_DRAW, "wdl 0 1000 0"},
        {"CursedUnderTheRule", "fen " + tour_fen + " moves" + tour_moves, true, TABLE_RESULT_DRAW, "wdl 0 1000 0"},
        {"CursedWithoutTheRule", "fen " + tour_fen + " moves" + tour_moves, false, TABLE_RESULT_WIN, "wdl 1000 0 0"},
        {"CursedByTheFenCounter", "fen 7k/8/8/8/3R4/8/8/K7 w - - 96 60", true, TABLE_RESULT_DRAW, "wdl 0 1000 0"},
    };
    set_path(data_tables);
    show_wdl = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        syzygy_50_move_rule = c.rule50 ? 1 : 0;
        execute_command(pos, ("position " + c.position).c_str());
        const std::string out = think_to_depth(pos, 3);
        EXPECT_EQ(syzygy_root_result, c.verdict) << out;
        const size_t last = out.rfind("info depth");
        ASSERT_NE(last, std::string::npos) << out;
        EXPECT_NE(out.find(c.wdl, last), std::string::npos) << out;
    }
    // Without tables no verdict
    set_path("<empty>");
    execute_command(pos, ("position fen " + tour_fen).c_str());
    think_to_depth(pos, 3);
    EXPECT_EQ(syzygy_root_result, TABLE_RESULT_NONE);
}

// ---------------------------------------------------------------------------------------
// The search's probes
// ---------------------------------------------------------------------------------------

// The last score of the output's info lines, in centipawns.
int last_score(const std::string& out) {
    static const std::regex score_re("score cp (-?\\d+)");
    int score = NO_SCORE;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), score_re); it != std::sregex_iterator(); ++it)
        score = std::stoi((*it)[1]);
    return score;
}

// Five men, so the root is not covered; the rook's capture leads into the tables. Without
// them the search scores the ending by the evaluation; with them it sees the tables'
// result: a tablebase win, or the draw score (contempt 0) where the evaluation still sees
// the rook ahead of the pawn.
TEST_F(Tables, SearchProbesAfterACapture) {
    const struct {
        const char* fen;
        bool win;  // else a draw
    } cases[] = {
        {"k7/p7/8/3n4/8/8/8/3R2K1 w - - 0 1", true},   // Rxd5: KRvKP, the pawn far from home
        {"8/K7/8/8/2p5/2k5/8/6Rn w - - 0 1", false},   // Rxh1: KRvKP, the king too far away
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        set_path("<empty>");
        start_search_test(pos, c.fen);
        const std::string without = think_to_depth(pos, 4);
        set_path(data_tables);
        start_search_test(pos, c.fen);
        const std::string with = think_to_depth(pos, 4);
        const int a = last_score(without), b = last_score(with);
        EXPECT_FALSE(is_tablebase_score(a)) << without;
        if (c.win) {
            EXPECT_TRUE(is_tablebase_score(b) && b > 0) << with;
        } else {
            EXPECT_GT(a, 50) << without;
            EXPECT_EQ(b, 0) << with;
        }
        EXPECT_EQ(without.find("tbhits"), std::string::npos);
        EXPECT_NE(with.find("tbhits"), std::string::npos);
    }
}

}  // namespace
