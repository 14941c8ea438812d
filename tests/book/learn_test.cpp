// SPDX-License-Identifier: GPL-3.0-or-later
// The learning file against real files in a scratch working directory: creation, loading
// into the transposition tables, the conditions and places of a new record, the header
// count (its cap, a header left one short), the record written by a real search, and the
// failure report.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/board.h"
#include "book/book.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/learning_file.h"
#include "support/search_state.h"

namespace {

const int E2 = square_of("e2"), E4 = square_of("e4"), G1 = square_of("g1"), F3 = square_of("f3");
const char* const FILE_NAME = "TAMSK.LRN";

// Each test runs in a fresh directory with learning on and empty tables.
class LearningFile : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override {
        init_engine_tables(pos);
        tt_clear();
        saved_learn_ = learn_enabled;
        learn_enabled = 1;
        ASSERT_TRUE(dir_.enter());
    }
    void TearDown() override {
        close_learning();
        learn_enabled = saved_learn_;
        dir_.leave();
    }
    static Bytes file() { return read_bytes(FILE_NAME); }

    ScratchDir dir_;
    uint8_t saved_learn_ = 0;
};

const Bytes FRESH_HEADER = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(LearningFile, MissingOrShortFileBecomesAFreshHeader) {
    const struct {
        const char* name;
        bool present;
        Bytes contents;
    } cases[] = {
        {"missing", false, {}},
        {"empty", true, {}},
        {"shorter than a header", true, {7, 7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(FILE_NAME);
        if (c.present) write_bytes(FILE_NAME, c.contents);
        open_learning();
        EXPECT_EQ(learn_enabled, 1);
        EXPECT_EQ(learn_record_count, 1);
        EXPECT_EQ(file(), FRESH_HEADER);
    }
}

// One call of write_learning and what it leaves in a file that holds, before it, either
// nothing but the header or one record of the same position at depth 6 (score 11).
TEST_F(LearningFile, WhenAndWhereARecordIsWritten) {
    constexpr uint32_t CHECK = 0xA1B2C3D4, INDEX = 0x01020304;
    const RecordFields earlier{CHECK, INDEX, 11, 6, 0, G1, F3};
    const struct {
        const char* name;
        bool earlier_record;
        int depth, game_ply, phase, one_ply, score;
        bool learning_on;
        bool written;  // the call's record is in the file as record 1
    } cases[] = {
        {"new position at depth 6, game ply 10", false, 6, 10, 0, 30, 35, true, true},
        {"deeper search replaces in place", true, 8, 10, 0, 30, 35, true, true},
        {"same depth keeps the record", true, 6, 10, 0, 30, 35, true, false},
        {"shallower search keeps the record", true, 5, 10, 0, 30, 35, true, false},
        {"depth 4", false, 4, 10, 0, 30, 35, true, false},
        {"book move: no search, depth 0", false, 0, 10, 0, 30, 35, true, false},
        {"root phase 1", false, 6, 10, 1, 30, 35, true, true},
        {"root phase 2", false, 6, 10, 2, 30, 35, true, false},
        {"root phase unknown", false, 6, 10, -1, 30, 35, true, false},
        {"game ply 59", false, 6, 59, 0, 30, 35, true, true},
        {"game ply 60", false, 6, 60, 0, 30, 35, true, false},
        {"learning off", false, 6, 10, 0, 30, 35, false, false},
        // The score test right after the set-up
        {"start: both 200 or more and near", false, 6, 0, 0, 250, 300, true, false},
        {"start: a clear drop", false, 6, 0, 0, 250, 10, true, true},
        {"start: both 200 or more, 250 apart", false, 6, 0, 0, 200, 450, true, true},
        {"start: both 200 or more, 200 apart", false, 6, 0, 0, 200, 400, true, false},
        {"start: both -150 or below", false, 6, 0, 0, -150, -400, true, false},
        {"start: one above -150", false, 6, 0, 0, -149, -400, true, true},
        {"game ply 1 still tests the scores", false, 6, 1, 0, 250, 300, true, false},
        {"game ply 2 does not", false, 6, 2, 0, 250, 300, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_learning();
        const Bytes before = c.earlier_record ? learning_file(2, {earlier}) : FRESH_HEADER;
        write_bytes(FILE_NAME, before);
        learn_enabled = 1;
        open_learning();
        learn_enabled = c.learning_on ? 1 : 0;

        write_learning(CHECK, INDEX, E2, E4, c.score, c.depth, BLACK, c.one_ply, c.game_ply, c.phase);

        const Bytes after = file();
        if (!c.written) {
            EXPECT_EQ(after, before);
            continue;
        }
        // In place or appended, the file holds one record and counts two
        ASSERT_EQ(after.size(), 32u);
        EXPECT_EQ(le32(after, 0), 2u);
        EXPECT_EQ(record_at(after, 1), record_bytes({CHECK, INDEX, c.score, c.depth, BLACK, E2, E4}));
        EXPECT_EQ(learn_record_count, 2);
    }
}

TEST_F(LearningFile, NewPositionsAreAppendedAndCounted) {
    open_learning();
    const RecordFields first{0x11111111, 0x22222222, -40, 7, WHITE, E2, E4};
    const RecordFields second{0x33333333, 0x44444444, 25, 9, BLACK, G1, F3};
    for (const RecordFields& r : {first, second})
        write_learning(r.check, r.index, r.from, r.to, r.score, r.depth, r.side, r.score, 10, 0);
    EXPECT_EQ(file(), learning_file(3, {first, second}));

    // The first position searched deeper again is improved where it stands
    RecordFields deeper = first;
    deeper.depth = 12, deeper.score = -10;
    write_learning(deeper.check, deeper.index, deeper.from, deeper.to, deeper.score, 12, WHITE, 0, 10, 0);
    EXPECT_EQ(file(), learning_file(3, {deeper, second}));
}

// The header's twelve bytes after the count are left as they are when it is rewritten.
TEST_F(LearningFile, HeaderAboveTheCapRestartsAtRecordOne) {
    const RecordFields a{0xAAAA0001, 1, 5, 6, WHITE, E2, E4}, b{0xAAAA0002, 2, 5, 6, WHITE, E2, E4};
    Bytes before = learning_file(20000, {a, b});
    before[9] = 0x5A;
    write_bytes(FILE_NAME, before);
    open_learning();
    EXPECT_EQ(learn_record_count, 1);

    const RecordFields fresh{0xBBBB0001, 3, -20, 7, BLACK, G1, F3};
    write_learning(fresh.check, fresh.index, fresh.from, fresh.to, fresh.score, fresh.depth, fresh.side, 0, 10, 0);
    Bytes expected = learning_file(20001, {fresh, b});
    expected[9] = 0x5A;
    EXPECT_EQ(file(), expected);
}

// A program ended between appending a record and counting it leaves the header short (or
// the last record cut); a file cut short leaves it counting records that are gone. The
// file's whole records are counted at load and the next append lands right after them.
TEST_F(LearningFile, HeaderThatDisagreesWithTheFileLosesNoRecordAndLeavesNoGap) {
    const RecordFields a{0xCAFE0001, 1, 5, 6, WHITE, E2, E4}, b{0xCAFE0002, 2, -5, 8, BLACK, G1, F3};
    const RecordFields next{0xCAFE0003, 3, 40, 6, WHITE, G1, F3};
    const struct {
        const char* name;
        uint32_t header;
        Bytes tail;  // bytes after the two records
        uint32_t counted;
    } cases[] = {
        {"header one short", 2, {}, 3},
        {"header zero", 0, {}, 3},
        {"header right, a cut record after it", 3, {9, 9, 9, 9, 9}, 3},
        {"header beyond the file", 5, {}, 3},
        {"header beyond the file, a cut record after it", 9, {9, 9, 9, 9, 9}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_learning();
        Bytes before = learning_file(c.header, {a, b});
        before.insert(before.end(), c.tail.begin(), c.tail.end());
        write_bytes(FILE_NAME, before);
        open_learning();
        EXPECT_EQ(learn_record_count, int32_t(c.counted));
        EXPECT_EQ(le32(file(), 0), c.counted);

        write_learning(next.check, next.index, next.from, next.to, next.score, next.depth, next.side, 0, 10, 0);
        EXPECT_EQ(file(), learning_file(c.counted + 1, {a, b, next}));
    }
}

TEST_F(LearningFile, RecordsArePouredIntoTheTableOfTheirSide) {
    // Two records on one slot of white's table (the later wins), one in black's table, and
    // an index with bits above the mask
    const uint32_t slot = 77;
    const RecordFields early{0x0E0E0001, slot, 10, 6, WHITE, E2, E4};
    const RecordFields late{0x0E0E0002, slot | ~tt_mask, -30, 9, WHITE, G1, F3};
    const RecordFields black{0x0E0E0003, slot, 55, 7, BLACK, square_of("g8"), square_of("f6")};
    // The header counts fewer records than there are: all of them are loaded
    write_bytes(FILE_NAME, learning_file(2, {early, late, black}));
    tt_set_filled(0);
    open_learning();

    EXPECT_EQ(tt_filled(), 3u);
    const HashEntry& w = *tt_slot(WHITE, slot);
    EXPECT_EQ(w.check, late.check);
    EXPECT_EQ(w.move, pack_move(G1, F3));
    EXPECT_EQ(w.score, -30);
    EXPECT_EQ(w.flags, BOUND_EXACT);
    EXPECT_EQ(w.depth, 9);
    EXPECT_EQ(tt_entry_age(&w), 32);
    const HashEntry& bl = *tt_slot(BLACK, slot);
    EXPECT_EQ(bl.check, black.check);
    EXPECT_EQ(bl.move, pack_move(square_of("g8"), square_of("f6")));
    EXPECT_EQ(bl.score, 55);
    EXPECT_EQ(bl.depth, 7);
}

// Another engine changes the file between this engine's load and its write: the write
// goes by the file as it is then, never by the count this engine read at load.
TEST_F(LearningFile, AWriteFollowsWhatAnotherEngineWroteSinceTheLoad) {
    const RecordFields a{0xD00D0001, 1, 5, 6, WHITE, E2, E4}, b{0xD00D0002, 2, -5, 8, BLACK, G1, F3};
    const RecordFields next{0xD00D0003, 3, 40, 7, WHITE, G1, F3};
    RecordFields next_shallow = next, next_deep = next;
    next_shallow.depth = 5, next_shallow.score = 1;
    next_deep.depth = 9, next_deep.score = 2;
    const struct {
        const char* name;
        Bytes meanwhile;  // the file as the other engine left it
        Bytes after;
    } cases[] = {
        {"it appended a record and counted it", learning_file(3, {a, b}), learning_file(4, {a, b, next})},
        {"it appended a record, not yet counted", learning_file(2, {a, b}), learning_file(4, {a, b, next})},
        {"it counted a record it overwrote (a build without the lock)", learning_file(4, {a, b}),
         learning_file(4, {a, b, next})},
        {"it recorded the same position less deeply", learning_file(3, {a, next_shallow}), learning_file(3, {a, next})},
        {"it recorded the same position more deeply", learning_file(3, {a, next_deep}),
         learning_file(3, {a, next_deep})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_learning();
        write_bytes(FILE_NAME, learning_file(2, {a}));
        open_learning();
        write_bytes(FILE_NAME, c.meanwhile);

        write_learning(next.check, next.index, next.from, next.to, next.score, next.depth, next.side, 0, 10, 0);
        EXPECT_EQ(file(), c.after);
    }
}

// While another program holds the lock, a write or a load waits a moment, then leaves the
// file as it is and says so in one line; once the lock is free the same call does its work
// (the load then repairs a header that counts a record too few).
TEST_F(LearningFile, ALockHeldElsewhereSkipsTheChangeAndSaysSo) {
    const RecordFields a{0xB0B00001, 1, 5, 6, WHITE, E2, E4}, b{0xB0B00002, 2, -5, 8, BLACK, G1, F3};
    const struct {
        const char* name;
        int held;    // LOCK_EX or LOCK_SH, taken by the other program
        bool write;  // write_learning, else open_learning
        const char* said;
    } cases[] = {
        {"write, an exclusive holder", LOCK_EX, true, "this search not recorded"},
        {"write, a shared holder (an engine loading)", LOCK_SH, true, "this search not recorded"},
        {"load, an exclusive holder", LOCK_EX, false, "not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close_learning();
        tt_clear();
        tt_set_filled(0);
        write_bytes(FILE_NAME, learning_file(2, {a, b}));
        if (c.write) open_learning();
        const Bytes before = file();
        const int other = open(FILE_NAME, O_RDWR);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, c.held), 0);

        testing::internal::CaptureStdout();
        if (c.write)
            write_learning(0xB0B00003, 3, E2, E4, 40, 7, WHITE, 0, 10, 0);
        else
            open_learning();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("info string learning: TAMSK.LRN held by another engine, ") + c.said + "\n");
        EXPECT_EQ(file(), before);
        EXPECT_EQ(learn_enabled, 1);
        if (!c.write) {
            EXPECT_EQ(tt_filled(), 0u);
        }

        close(other);
        if (c.write) {
            write_learning(0xB0B00003, 3, E2, E4, 40, 7, WHITE, 0, 10, 0);
            EXPECT_EQ(file(), learning_file(4, {a, b, {0xB0B00003, 3, 40, 7, WHITE, E2, E4}}));
        } else {
            open_learning();
            EXPECT_EQ(file(), learning_file(3, {a, b}));
            EXPECT_EQ(tt_filled(), 2u);
        }
    }
}

const char* const AFTER_A3 = "rnbqkbnr/pppppppp/8/8/8/P7/1PPPPPPP/RNBQKBNR b KQkq - 0 1";
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The learned position is found where the search looks for it, with its depth and age 32,
// and a search that meets it takes its score: a record calling 1.a3 winning for white
// makes the engine play it.
TEST_F(LearningFile, TheSearchStartsFromALearnedPosition) {
    SearchSettingsGuard settings;
    const PositionKeys k = keys_of_fen(AFTER_A3);
    write_bytes(FILE_NAME, learning_file(2, {{k.check, k.index, -900, 60, BLACK, square_of("e7"), square_of("e5")}}));
    start_search_test(pos, AFTER_A3);
    open_learning();
    const HashEntry* e = tt_entry(pos, BLACK);
    EXPECT_EQ(e->check, pos.key_check);
    EXPECT_EQ(e->depth, 60);
    EXPECT_EQ(tt_entry_age(e), 32);
    EXPECT_EQ(e->move, pack_move(square_of("e7"), square_of("e5")));

    start_search_test(pos, START);
    open_learning();
    const std::string out = think_to_depth(pos, 2);
    EXPECT_NE(out.find("score cp 900 "), std::string::npos) << out;
    EXPECT_NE(out.find("bestmove a2a3"), std::string::npos) << out;
}

// The record of a real search, field by field, against keys worked out from the FEN.
TEST_F(LearningFile, RecordOfASearch) {
    SearchSettingsGuard settings;
    const char* const fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    start_search_test(pos, fen);
    open_learning();
    const std::string out = think_to_depth(pos, 4);

    // The last info line before "bestmove" carries the final score
    const size_t best = out.rfind("bestmove ");
    ASSERT_NE(best, std::string::npos) << out;
    const size_t score_at = out.rfind(" score cp ", best);
    ASSERT_NE(score_at, std::string::npos) << out;
    const int score = std::atoi(out.c_str() + score_at + 10);
    const char* move = out.c_str() + best + 9;

    const Bytes f = file();
    ASSERT_EQ(f.size(), 32u) << out;
    EXPECT_EQ(le32(f, 0), 2u);
    const PositionKeys k = keys_of_fen(fen);
    EXPECT_EQ(le32(f, 16), k.check);
    EXPECT_EQ(le32(f, 20), k.index);
    EXPECT_EQ(int16_t(le16(f, 24)), score);
    EXPECT_EQ(f[26], 1);  // exact
    EXPECT_EQ(f[27], 6);  // think_to_depth(4) ends after iteration 6
    EXPECT_EQ(f[28], 1);  // black to move
    EXPECT_EQ(f[29], 0);
    EXPECT_EQ(le16(f, 30), square_of(move) * 64 + square_of(move + 2)) << move;
}

// A file that can be neither opened nor created leaves learning off and says why.
TEST_F(LearningFile, UnusableFileIsReported) {
    const struct {
        const char* name;
        int error;
    } cases[] = {
        {"a directory of that name", EISDIR},
        {"the working directory is gone", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir inner;
        ASSERT_TRUE(inner.enter());
        if (c.error == EISDIR)
            ASSERT_EQ(mkdir(FILE_NAME, 0700), 0);
        else
            ASSERT_EQ(rmdir(inner.path().c_str()), 0);
        learn_enabled = 1;
        testing::internal::CaptureStdout();
        open_learning();
        const std::string out = testing::internal::GetCapturedStdout();
        inner.leave();
        EXPECT_EQ(learn_enabled, 0);
        EXPECT_EQ(learn_file, nullptr);
        EXPECT_EQ(out.rfind("info string ", 0), 0u) << out;
        EXPECT_NE(out.find(FILE_NAME), std::string::npos) << out;
        EXPECT_NE(out.find(std::strerror(c.error)), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
    }
}

}  // namespace
