// SPDX-License-Identifier: GPL-3.0-or-later
// The engine with Syzygy tables: the bench's signature with tables open, and damaged table
// files, which make Fathom fault on its first read: the engine tells the interface,
// switches the tables off and goes on searching.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_session.h"
#include "support/temp_dir.h"

namespace {

const std::string data_tables = TAMSK_SYZYGY_DATA;  // 3 men and KRvKP, committed
const std::string full_tables = TAMSK_SYZYGY_FULL;  // every 3-4 man table, when present

// With tables open the bench still searches the same tree: it runs with the options at
// their defaults, tables off (with every 4-man table, one of its endgames would probe).
TEST(SyzygyTables, BenchTotalWithTablesOpen) {
    struct stat st;
    const bool full = stat(full_tables.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    auto engine = start_engine();
    engine->send("setoption name SyzygyPath value " + (full ? full_tables : data_tables));
    engine->send("bench 6");
    EXPECT_EQ(engine->wait_for("Nodes searched:", 4 * REPLY_MS), "Nodes searched: 514566");
    // The tables are open again afterwards
    engine->send("position fen 8/8/8/8/8/4k3/8/R3K3 w - - 0 1");
    engine->send("go depth 3");
    std::vector<std::string> seen;
    engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(seen[seen.size() - 2].find(" tbhits "), std::string::npos) << seen[seen.size() - 2];
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both KRvK files: the first `keep` bytes of the real ones, then `noise` bytes of a fixed
// pseudo-random sequence. Fathom takes a file whose length is 16 more than a multiple of 64.
void write_damaged_tables(const TempDir& dir, size_t keep, size_t noise) {
    for (const char* name : {"KRvK.rtbw", "KRvK.rtbz"}) {
        std::string bytes = file_bytes(data_tables + "/" + name).substr(0, keep);
        uint32_t x = 12345;
        for (size_t i = 0; i < noise; i++) bytes += char((x = x * 1103515245u + 12345u) >> 24);
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
}

TEST(SyzygyTables, DamagedFilesSwitchTheTablesOff) {
    const struct {
        const char* name;
        size_t keep, noise;
    } cases[] = {
        {"cut short after the header", 64 + 16, 0},
        {"the first bytes of a table, then noise", 4, 64 * 80 + 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_damaged_tables(dir, c.keep, c.noise);
        // Fathom's memory of the table it was setting up when it failed is abandoned with it:
        // the leak check of a sanitizer build is off for this engine alone
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string saved = options ? options : "";
        setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        auto engine = start_engine();
        if (options)
            setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        engine->send("setoption name SyzygyPath value " + dir.path());
        engine->send("position fen 8/8/8/8/8/4k3/8/R3K3 w - - 0 1");
        engine->send("go depth 5");
        std::vector<std::string> seen;
        EXPECT_NE(engine->wait_for("bestmove", 4 * REPLY_MS, &seen), "");
        bool told = false;
        for (const std::string& line : seen) told = told || line.find("info string Syzygy tables off") == 0;
        EXPECT_TRUE(told);
        // Alive, searching without the tables, and they stay off
        engine->send("setoption name SyzygyPath value " + data_tables);
        EXPECT_NE(engine->wait_for("info string Syzygy tables stay off", REPLY_MS), "");
        engine->send("position fen 8/8/8/8/8/4k3/8/R3K3 w - - 0 1");
        engine->send("go depth 5");
        seen.clear();
        EXPECT_NE(engine->wait_for("bestmove", 4 * REPLY_MS, &seen), "");
        for (const std::string& line : seen) EXPECT_EQ(line.find("tbhits"), std::string::npos) << line;
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

}  // namespace
