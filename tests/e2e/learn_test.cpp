// SPDX-License-Identifier: GPL-3.0-or-later
// Learning as a GUI sees it: the engine started in a scratch working directory with Learn
// on creates its file, records its searches so that a kill right after "bestmove" loses
// nothing, and plays from a learned position; Clear Hash and a Hash change drop what it
// learned until Learn is switched on again. A search kept to "searchmoves" is not learned.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_session.h"
#include "support/learning_file.h"

namespace {

// The engine with `dir` as its working directory.
std::unique_ptr<ChildProcess> start_engine_in(ScratchDir& dir) {
    if (!dir.enter()) return nullptr;
    auto engine = start_engine();
    dir.leave();
    return engine;
}

// The move of a "bestmove" line ("" when none came).
std::string bestmove_of(ChildProcess& engine, const std::string& go) {
    engine.send(go);
    const std::string line = engine.wait_for("bestmove ", 4 * REPLY_MS);
    if (line.empty()) return "";
    return line.substr(9, line.find(' ', 9) - 9);
}

// The Ruy Lopez after 5.O-O: ten half-moves, white to move.
const char* const LOPEZ_MOVES = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7";
const char* const LOPEZ_FEN = "r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 5 6";
const char* const AFTER_E4_FEN = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";

// Checks that `record` is the record of the position `fen` with the move of `move`,
// searched to depth 6 with `side` to move.
void expect_record(const Bytes& record, const char* fen, const std::string& move, int side) {
    ASSERT_EQ(record.size(), 16u);
    const PositionKeys k = keys_of_fen(fen);
    EXPECT_EQ(le32(record, 0), k.check);
    EXPECT_EQ(le32(record, 4), k.index);
    EXPECT_EQ(record[10], 1);
    EXPECT_EQ(record[11], 6);
    EXPECT_EQ(record[12], side);
    EXPECT_EQ(record[13], 0);
    ASSERT_GE(move.size(), 4u);
    EXPECT_EQ(le16(record, 14), square_of(move.c_str()) * 64 + square_of(move.c_str() + 2)) << move;
}

TEST(Learning, KilledRightAfterBestmoveTheFileStaysWhole) {
    ScratchDir dir;
    const std::string path = dir.file("TAMSK.LRN");

    // 1. Learn on before the first "isready": the file is created at initialisation
    auto engine = start_engine_in(dir);
    ASSERT_TRUE(engine);
    engine->send("setoption name Learn value true");
    EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
    EXPECT_EQ(read_bytes(path), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // 2. A search to depth 6 at game ply 10, and the engine killed as soon as it answers
    engine->send(std::string("position startpos moves ") + LOPEZ_MOVES);
    const std::string lopez_move = bestmove_of(*engine, "go depth 8");
    engine->kill_now();
    Bytes first = read_bytes(path);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(le32(first, 0), 2u);
    expect_record(record_at(first, 1), LOPEZ_FEN, lopez_move, 0);

    // 3. The next start counts that record and appends after it
    engine = start_engine_in(dir);
    ASSERT_TRUE(engine);
    engine->send("setoption name Learn value true");
    engine->send("position startpos moves e2e4");
    const std::string e4_reply = bestmove_of(*engine, "go depth 8");
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    const Bytes second = read_bytes(path);
    ASSERT_EQ(second.size(), 48u);
    EXPECT_EQ(le32(second, 0), 3u);
    EXPECT_EQ(record_at(second, 1), record_at(first, 1));
    expect_record(record_at(second, 2), AFTER_E4_FEN, e4_reply, 1);
}

// The best of a few listed moves is not the position's best move: a search kept to
// "searchmoves" writes no record, where the same search of every move does.
TEST(Learning, ASearchOfListedMovesIsNotRecorded) {
    ScratchDir dir;
    const std::string path = dir.file("TAMSK.LRN");
    auto engine = start_engine_in(dir);
    ASSERT_TRUE(engine);
    engine->send("setoption name Learn value true");
    engine->send("position startpos moves e2e4");
    const std::string listed = bestmove_of(*engine, "go depth 8 searchmoves a7a6 h7h6");
    EXPECT_TRUE(listed == "a7a6" || listed == "h7h6") << listed;
    lines_before_readyok(*engine);
    EXPECT_EQ(read_bytes(path).size(), 16u);  // the header alone

    engine->send("position startpos moves e2e4");
    const std::string best = bestmove_of(*engine, "go depth 8");
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    const Bytes after = read_bytes(path);
    ASSERT_EQ(after.size(), 32u);
    expect_record(record_at(after, 1), AFTER_E4_FEN, best, 1);
}

// A record calls 1.a3 winning for white (black to move after it scores -900 at depth 60):
// the engine plays it while the record is in its tables. The searches are too shallow to be
// recorded, and from the start position a winning score is not recorded either, so the
// file is never written.
TEST(Learning, ClearHashAndHashChangeDropTheLearnedEntriesUntilLearnIsOnAgain) {
    const PositionKeys k = keys_of_fen("rnbqkbnr/pppppppp/8/8/8/P7/1PPPPPPP/RNBQKBNR b KQkq - 0 1");
    const Bytes file = learning_file(2, {{k.check, k.index, -900, 60, 1, square_of("e7"), square_of("e5")}});
    for (const char* drop : {"setoption name Clear Hash", "setoption name Hash value 2"}) {
        SCOPED_TRACE(drop);
        ScratchDir dir;
        write_bytes(dir.file("TAMSK.LRN"), file);
        auto engine = start_engine_in(dir);
        ASSERT_TRUE(engine);
        lines_before_readyok(*engine);
        engine->send("setoption name Learn value true");
        const char* const go = "position startpos\ngo depth 2";
        EXPECT_EQ(bestmove_of(*engine, go), "a2a3");
        // Learn off closes the file; what was loaded stays
        engine->send("setoption name Learn value false");
        EXPECT_EQ(bestmove_of(*engine, go), "a2a3");
        engine->send(drop);
        EXPECT_NE(bestmove_of(*engine, go), "a2a3");
        engine->send("setoption name Learn value true");
        EXPECT_EQ(bestmove_of(*engine, go), "a2a3");
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
        EXPECT_EQ(read_bytes(dir.file("TAMSK.LRN")), file);
    }
}

// Several engines started in one folder with Learn on, as a tournament manager runs them,
// search the positions of one opening line at the same time, each in its own order and to
// depths that differ from one round to the next, so that new records and improvements of
// records another engine just wrote come together. Afterwards every position is in the file
// once, whole, at the deepest depth any engine searched it, and the header counts the
// records; no engine said the file was busy.
TEST(Learning, SeveralEnginesShareOneFileAndLoseNothing) {
    constexpr int ENGINES = 4;
    const std::vector<std::string> line = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1",
                                           "f8e7", "f1e1", "b7b5", "a4b3", "d7d6", "c2c3", "e8g8", "h2h3"};
    // 1. The positions after 2 to 17 half-moves (from the second on no score test applies)
    struct Position {
        std::string moves;
        int side;
        PositionKeys keys;
        int deepest;  // depth of the deepest search of it, 0 while none
    };
    ScratchDir dir;
    std::vector<std::unique_ptr<ChildProcess>> engines;
    for (int i = 0; i < ENGINES; i++) {
        engines.push_back(start_engine_in(dir));
        ASSERT_TRUE(engines.back());
        engines.back()->send("setoption name Learn value true");
    }
    for (auto& engine : engines) EXPECT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
    std::vector<Position> positions;
    std::string moves = line[0];
    for (size_t n = 2; n <= line.size(); n++) {
        moves += " " + line[n - 1];
        engines[0]->send("position startpos moves " + moves);
        positions.push_back({moves, int(n % 2), keys_of_fen(shown_fen(*engines[0])), 0});
    }

    // 2. Round r: engine i searches position r + 5i; "go depth 7" records depth 5, "go
    // depth 8" depth 6
    const int count = int(positions.size());
    for (int r = 0; r < count; r++) {
        for (int i = 0; i < ENGINES; i++) {
            Position& p = positions[size_t((r + 5 * i) % count)];
            const int depth = 5 + (r + i) % 2;
            p.deepest = std::max(p.deepest, depth);
            engines[size_t(i)]->send("position startpos moves " + p.moves);
            engines[size_t(i)]->send("go depth " + std::to_string(depth + 2));
        }
        for (auto& engine : engines) {
            std::vector<std::string> seen;
            ASSERT_NE(engine->wait_for("bestmove ", 4 * REPLY_MS, &seen), "") << "round " << r;
            for (const std::string& l : seen) EXPECT_EQ(l.find("info string"), std::string::npos) << l;
        }
    }
    for (auto& engine : engines) {
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }

    // 3. Whole records, one per position, each at its deepest search, all counted
    const Bytes f = read_bytes(dir.file("TAMSK.LRN"));
    ASSERT_EQ(f.size(), size_t(16 * (count + 1)));
    EXPECT_EQ(le32(f, 0), uint32_t(count + 1));
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 16), Bytes(12, 0));
    std::vector<int> found(positions.size(), 0);
    for (int k = 1; k <= count; k++) {
        const Bytes r = record_at(f, size_t(k));
        const auto p = std::find_if(positions.begin(), positions.end(),
                                    [&](const Position& q) { return q.keys.check == le32(r, 0); });
        ASSERT_NE(p, positions.end()) << "record " << k << " is no position searched";
        found[size_t(p - positions.begin())]++;
        SCOPED_TRACE(p->moves);
        EXPECT_EQ(le32(r, 4), p->keys.index);
        EXPECT_EQ(r[10], 1);
        EXPECT_EQ(r[11], p->deepest);
        EXPECT_EQ(r[12], p->side);
        EXPECT_EQ(r[13], 0);
        EXPECT_NE(le16(r, 14) >> 6, le16(r, 14) & 63);
    }
    EXPECT_EQ(found, std::vector<int>(positions.size(), 1));
}

}  // namespace
