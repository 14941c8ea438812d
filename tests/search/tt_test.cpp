// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition tables: tt_store's replacement rule, the mate-score convention, the
// upper bound's move, the threat bits, the in-check depth rule, the null-move store, the
// modern search's store, the fill count and the ages.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "search/search.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

constexpr int E2 = 12, E4 = 28, G1 = 6, F3 = 21;

// A position whose entry the cases fill; the tables start empty at age 1.
class TranspositionTable : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override {
        start_search_test(pos, "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1");
        pos.ply = 5;
    }
    HashEntry& entry() { return *tt_entry(pos, WHITE); }
    // Fills the entry as an earlier store would have.
    void fill(uint32_t check, int depth, uint8_t age, uint16_t move = pack_move(G1, F3), int score = 77,
              uint8_t flags = BOUND_EXACT | TT_MATE_THREAT) {
        HashEntry& e = entry();
        e.check = check, e.depth = int8_t(depth), e.move = move, e.score = int16_t(score);
        e.flags = flags;
        tt_set_age(&e, age);
    }
    SearchSettingsGuard settings_;
};

TEST_F(TranspositionTable, StoreWritesEveryField) {
    tt_set_search_age(9);
    tt_store(pos, WHITE, 35, 4, E2, E4, 0, BOUND_LOWER);
    const HashEntry& e = entry();
    EXPECT_EQ(e.check, pos.key_check);
    EXPECT_EQ(e.move, pack_move(E2, E4));
    EXPECT_EQ(e.score, 35);
    EXPECT_EQ(e.flags, BOUND_LOWER);
    EXPECT_EQ(e.depth, 4);
    EXPECT_EQ(e.age, 9);
    // The other side's table is untouched
    EXPECT_EQ(tt_entry(pos, BLACK)->depth, TT_EMPTY_DEPTH);
}

// Mate scores are kept relative to the node: ply is added on store and taken off on probe.
TEST_F(TranspositionTable, MateScoresAreRelativeToTheNode) {
    const struct {
        int score, stored_at_ply5, probed_at_ply3;
    } cases[] = {
        {9010, 9015, 9012},  {-9010, -9015, -9012}, {9998, 10003, 10000}, {9001, 9006, 9003},
        {9000, 9000, 9000},  {-9000, -9000, -9000}, {8999, 8999, 8999},   {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        tt_clear();
        pos.ply = 5;
        tt_store(pos, WHITE, c.score, 3, E2, E4, 0, BOUND_EXACT);
        EXPECT_EQ(entry().score, c.stored_at_ply5);
        pos.ply = 3;
        EXPECT_EQ(tt_score_from_entry(pos, entry().score), c.probed_at_ply3);
    }
}

TEST_F(TranspositionTable, ReplacementByDepthAndAge) {
    const struct {
        const char* name;
        int old_depth;
        uint8_t old_age, current_age;
        int depth;
        bool replaced;
    } cases[] = {
        {"ShallowerSameSearchRefused", 5, 7, 7, 3, false},
        {"EqualDepthReplaces", 5, 7, 7, 5, true},
        {"DeeperReplaces", 5, 7, 7, 6, true},
        {"ShallowerFromAnEarlierSearch", 5, 6, 7, 3, true},
        {"QuiescenceOverEmpty", TT_EMPTY_DEPTH, 1, 1, -2, true},
        {"QuiescenceBelowQuiescence", -1, 7, 7, -2, false},
        {"AgeCompareIsUnsigned", 5, 200, 7, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tt_set_search_age(c.current_age);
        fill(pos.key_check, c.old_depth, c.old_age);
        const HashEntry before = entry();
        tt_store(pos, WHITE, -35, c.depth, E2, E4, 1, BOUND_LOWER);
        const HashEntry& e = entry();
        if (c.replaced) {
            EXPECT_EQ(e.depth, c.depth);
            EXPECT_EQ(e.score, -35);
            EXPECT_EQ(e.move, pack_move(E2, E4));
            EXPECT_EQ(e.flags, BOUND_LOWER);  // the old threat bits are dropped
            EXPECT_EQ(e.age, c.current_age);
        } else {
            // Refused completely, the move included
            EXPECT_EQ(e.depth, before.depth);
            EXPECT_EQ(e.score, before.score);
            EXPECT_EQ(e.move, before.move);
            EXPECT_EQ(e.flags, before.flags);
            EXPECT_EQ(e.age, before.age);
        }
    }
}

// The modern search's store: an entry of the same search stands only against a store more
// than three plies shallower that is not exact; a store without a move keeps the move of an
// entry of the same position.
TEST_F(TranspositionTable, ModernStoreRule) {
    const struct {
        const char* name;
        int old_depth;
        uint8_t old_age;
        uint32_t old_check_xor;
        int depth, bound;
        uint16_t move;
        bool replaced;
        uint16_t expected_move;
    } cases[] = {
        {"ThreeShallowerReplaces", 8, 7, 0, 5, BOUND_LOWER, pack_move(E2, E4), true, pack_move(E2, E4)},
        {"FourShallowerRefused", 9, 7, 0, 5, BOUND_LOWER, pack_move(E2, E4), false, pack_move(G1, F3)},
        {"FourShallowerExactReplaces", 9, 7, 0, 5, BOUND_EXACT, pack_move(E2, E4), true, pack_move(E2, E4)},
        {"EarlierSearchReplaces", 20, 6, 0x10, 1, BOUND_UPPER, 0, true, 0},
        {"NoMoveKeepsTheSamePositionsMove", 4, 7, 0, 4, BOUND_UPPER, 0, true, pack_move(G1, F3)},
        {"NoMoveOverAnotherPosition", 4, 7, 0x10, 4, BOUND_UPPER, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tt_set_search_age(7);
        fill(pos.key_check ^ c.old_check_xor, c.old_depth, c.old_age);
        const HashEntry before = entry();
        tt_store_modern(pos, WHITE, MATE - 9, c.depth, c.move, c.bound);
        const HashEntry& e = entry();
        EXPECT_EQ(e.move, c.expected_move);
        if (c.replaced) {
            EXPECT_EQ(e.check, pos.key_check);
            EXPECT_EQ(e.depth, c.depth);
            EXPECT_EQ(e.score, MATE - 9 + pos.ply);  // mate scores relative to the node
            EXPECT_EQ(e.flags, c.bound);             // no threat bits
            EXPECT_EQ(tt_entry_age(&e), 7);
        } else {
            EXPECT_EQ(e.depth, before.depth);
            EXPECT_EQ(e.score, before.score);
            EXPECT_EQ(e.flags, before.flags);
        }
    }
}

// An upper bound has no move of its own: it keeps the move of an entry of the same
// position and clears that of another position's.
TEST_F(TranspositionTable, UpperBoundKeepsTheMoveOfTheSamePosition) {
    const struct {
        const char* name;
        uint32_t old_check_xor;
        int bound;
        uint16_t expected_move;
    } cases[] = {
        {"UpperBoundSamePosition", 0, BOUND_UPPER, pack_move(G1, F3)},
        {"UpperBoundOtherPosition", 0x10, BOUND_UPPER, 0},
        {"LowerBoundSamePosition", 0, BOUND_LOWER, pack_move(E2, E4)},
        {"ExactOtherPosition", 0x10, BOUND_EXACT, pack_move(E2, E4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(pos.key_check ^ c.old_check_xor, 2, tt_search_age());
        tt_store(pos, WHITE, 10, 4, E2, E4, 0, c.bound);
        EXPECT_EQ(entry().move, c.expected_move);
        EXPECT_EQ(entry().check, pos.key_check);
        EXPECT_EQ(entry().flags, c.bound);
    }
}

TEST_F(TranspositionTable, ThreatBitsComeFromTheNodeWhenAsked) {
    const struct {
        uint16_t node_flags;
        int copy_threat;
        uint8_t threat_bits;
    } cases[] = {
        {PLY_MATE_THREAT, 1, TT_MATE_THREAT},
        {PLY_MATERIAL_THREAT, 1, TT_MATERIAL_THREAT},
        {PLY_MATE_THREAT | PLY_MATERIAL_THREAT, 1, TT_MATE_THREAT},
        {PLY_MATE_THREAT | PLY_MATERIAL_THREAT, 0, 0},
        {PLY_PAWN_PUSH_EXTENDED, 1, 0},
        {0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node_flags * 10 + c.copy_threat);
        tt_clear();
        searcher.ply_flags[pos.ply] = c.node_flags;
        tt_store(pos, WHITE, 10, 4, E2, E4, c.copy_threat, BOUND_EXACT);
        EXPECT_EQ(entry().flags, BOUND_EXACT | c.threat_bits);
    }
}

// A node in check whose check extension was its second extension stores one ply less.
TEST_F(TranspositionTable, InCheckDepthRule) {
    const struct {
        const char* name;
        uint16_t node_flags;
        int extensions;
        int depth, stored;
    } cases[] = {
        {"InCheckTwoExtensions", PLY_IN_CHECK, 2, 4, 3},
        {"InCheckThreeExtensions", PLY_IN_CHECK, 3, 4, 3},
        {"InCheckOneExtension", PLY_IN_CHECK, 1, 4, 4},
        {"NotInCheckTwoExtensions", 0, 2, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tt_clear();
        searcher.ply_flags[pos.ply] = c.node_flags;
        searcher.extension_count[pos.ply] = int16_t(c.extensions);
        tt_store(pos, WHITE, 10, c.depth, E2, E4, 0, BOUND_EXACT);
        EXPECT_EQ(entry().depth, c.stored);
    }
}

// The lowered depth is the one the replacement rule compares.
TEST_F(TranspositionTable, InCheckLoweredDepthMeetsTheReplacementRule) {
    fill(pos.key_check, 4, tt_search_age());
    searcher.ply_flags[pos.ply] = PLY_IN_CHECK;
    searcher.extension_count[pos.ply] = 2;
    tt_store(pos, WHITE, -20, 4, E2, E4, 0, BOUND_EXACT);
    EXPECT_EQ(entry().score, 77);
    EXPECT_EQ(entry().depth, 4);
}

TEST_F(TranspositionTable, NullMoveStore) {
    const struct {
        const char* name;
        uint32_t old_check_xor;
        int old_depth;
        uint8_t old_age;
        int depth;
        bool replaced;
        uint16_t expected_move;
    } cases[] = {
        {"SamePositionKeepsItsMove", 0, 3, 1, 5, true, pack_move(G1, F3)},
        {"OtherPositionLosesTheMove", 0x10, 3, 1, 5, true, 0},
        {"ShallowerRefused", 0, 7, 1, 5, false, pack_move(G1, F3)},
        {"ShallowerOfAnEarlierSearch", 0, 7, 0, 5, true, pack_move(G1, F3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tt_set_search_age(1);
        fill(pos.key_check ^ c.old_check_xor, c.old_depth, c.old_age);
        searcher.ply_flags[pos.ply] = PLY_MATE_THREAT;
        tt_store_null(pos, WHITE, 9100, c.depth);
        const HashEntry& e = entry();
        EXPECT_EQ(e.move, c.expected_move);
        if (c.replaced) {
            EXPECT_EQ(e.check, pos.key_check);
            EXPECT_EQ(e.flags, BOUND_LOWER);  // never threat bits
            EXPECT_EQ(e.depth, c.depth);
            EXPECT_EQ(e.score, 9100 + 5);
            EXPECT_EQ(e.age, 1);
        } else {
            EXPECT_EQ(e.score, 77);
        }
    }
}

TEST_F(TranspositionTable, FillCountRisesOnlyForEmptyEntries) {
    EXPECT_EQ(tt_filled(), 0u);
    tt_store(pos, WHITE, 10, 2, E2, E4, 0, BOUND_EXACT);
    EXPECT_EQ(tt_filled(), 1u);
    tt_store(pos, WHITE, 12, 3, E2, E4, 0, BOUND_EXACT);  // replaces
    EXPECT_EQ(tt_filled(), 1u);
    tt_store(pos, WHITE, 12, 1, E2, E4, 0, BOUND_EXACT);  // refused
    EXPECT_EQ(tt_filled(), 1u);
    tt_store(pos, BLACK, 10, 2, E2, E4, 0, BOUND_EXACT);  // the other table's empty slot
    EXPECT_EQ(tt_filled(), 2u);
    tt_clear();
    tt_store_null(pos, BLACK, 300, 4);
    EXPECT_EQ(tt_filled(), 1u);
    tt_store_null(pos, BLACK, 300, 4);
    EXPECT_EQ(tt_filled(), 1u);
}

// The threads of a parallel search fill the tables at once, and hashfull counts every
// entry each of them filled: here the main thread and two helpers each fill a third of the
// slots of both tables, all at the same time.
TEST_F(TranspositionTable, FillCountCountsEveryThreadsStores) {
    tt_clear();
    const uint32_t slots = tt_mask + 1;
    auto fill_part = [slots](int id) {
        searcher.helper_id = id;
        std::unique_ptr<Position> p(new Position);
        p->ply = 1;
        for (uint32_t i = uint32_t(id); i < slots; i += 3) {
            p->key_index = i, p->key_check = i | 1u;
            tt_store(*p, WHITE, 10, 2, E2, E4, 0, BOUND_EXACT);
            tt_store_null(*p, BLACK, 300, 4);
        }
    };
    std::thread one(fill_part, 1), two(fill_part, 2);
    fill_part(0);
    one.join();
    two.join();
    EXPECT_EQ(tt_filled(), 2 * slots);
    tt_clear();
    EXPECT_EQ(tt_filled(), 0u);
}

TEST_F(TranspositionTable, ClearEmptiesBothTables) {
    tt_store(pos, WHITE, 10, 2, E2, E4, 0, BOUND_EXACT);
    tt_store(pos, BLACK, 10, 2, E2, E4, 0, BOUND_EXACT);
    tt_clear();
    EXPECT_EQ(tt_filled(), 0u);
    for (int side = 0; side < 2; side++) {
        for (uint32_t i = 0; i <= tt_mask; i++) {
            const HashEntry& e = *tt_slot(side, i);
            ASSERT_TRUE(e.check == 0 && e.move == 0 && e.score == 0 && e.flags == 0 && e.depth == TT_EMPTY_DEPTH &&
                        e.age == 1)
                << side << " " << i;
        }
    }
}

TEST_F(TranspositionTable, AgeingAtTheStartOfASearch) {
    const struct {
        uint8_t before, after;
        uint8_t entry_age_after;  // of an entry stored at age 100
    } cases[] = {
        {0, 1, 100},
        {100, 101, 100},
        {249, 250, 100},
        {250, 1, 0},  // above 250: every age is re-based and the search runs at 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.before));
        tt_clear();
        tt_set_search_age(100);
        tt_store(pos, WHITE, 10, 2, E2, E4, 0, BOUND_EXACT);
        tt_store(pos, BLACK, 10, 2, E2, E4, 0, BOUND_EXACT);
        tt_set_search_age(c.before);
        tt_age_search();
        EXPECT_EQ(tt_search_age(), c.after);
        EXPECT_EQ(tt_entry_age(tt_entry(pos, WHITE)), c.entry_age_after);
        EXPECT_EQ(tt_entry_age(tt_entry(pos, BLACK)), c.entry_age_after);
        // After re-basing an entry of the last search is replaceable by any store
        if (c.entry_age_after == 0) {
            tt_store(pos, WHITE, -50, 1, G1, F3, 0, BOUND_LOWER);
            EXPECT_EQ(tt_entry(pos, WHITE)->score, -50);
        }
    }
}

// A move played on the board raises the age, but never more than one past the wrap point:
// the search after it wraps round.
TEST_F(TranspositionTable, AgeingForMovesPlayed) {
    const struct {
        uint8_t before;
        int moves;
        uint8_t after_moves, search_age;
    } cases[] = {
        {10, 1, 11, 12},
        {249, 1, 250, 1},
        {250, 1, 251, 1},
        {250, 4, 251, 1},  // held at one past the wrap point
        {0, 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.before));
        tt_set_search_age(c.before);
        for (int i = 0; i < c.moves; i++) tt_age_move();
        EXPECT_EQ(tt_search_age(), c.after_moves);
        tt_age_search();
        EXPECT_EQ(tt_search_age(), c.search_age);
    }
}

// A new game keeps the entries but makes every one of them replaceable.
TEST_F(TranspositionTable, NewGameResetsTheAgesOnly) {
    tt_set_search_age(30);
    tt_store(pos, WHITE, 10, 9, E2, E4, 0, BOUND_EXACT);
    const uint32_t index = pos.key_index & tt_mask;
    new_game(pos);
    reset_game_search_state();
    EXPECT_EQ(tt_search_age(), 0);
    EXPECT_EQ(tt_entry_age(tt_slot(WHITE, index)), 0);
    EXPECT_EQ(tt_slot(WHITE, index)->depth, 9);
    EXPECT_EQ(tt_slot(WHITE, index)->score, 10);
}

// The resets are counted, not applied to every entry: an entry aged before any number of
// resets reads as age 0 (also when the count comes round past 255), and one aged after the
// last reset keeps its age and wins against a deeper old entry only by age.
TEST_F(TranspositionTable, AgeResetsCountedRoundTheWrap) {
    for (int resets : {1, 2, 255, 256, 257, 511, 512, 513}) {
        SCOPED_TRACE(resets);
        tt_clear();
        tt_set_search_age(40);
        tt_store(pos, WHITE, 10, 9, E2, E4, 0, BOUND_EXACT);  // the entry of an old game
        tt_store(pos, BLACK, 10, 9, E2, E4, 0, BOUND_EXACT);
        for (int r = 0; r < resets - 1; r++) tt_reset_ages();
        tt_store(pos, BLACK, 10, 9, E2, E4, 0, BOUND_EXACT);  // aged again just before the last reset
        tt_reset_ages();
        EXPECT_EQ(tt_entry_age(tt_entry(pos, WHITE)), 0);
        EXPECT_EQ(tt_entry_age(tt_entry(pos, BLACK)), 0);
        tt_set_search_age(1);
        tt_store(pos, WHITE, -30, 2, G1, F3, 0, BOUND_EXACT);  // shallower, replaces by age
        EXPECT_EQ(tt_entry(pos, WHITE)->score, -30);
        EXPECT_EQ(tt_entry_age(tt_entry(pos, WHITE)), 1);
        tt_set_search_age(0);
        tt_store(pos, WHITE, 55, 1, G1, F3, 0, BOUND_EXACT);  // shallower and not older: refused
        EXPECT_EQ(tt_entry(pos, WHITE)->score, -30);
    }
}

}  // namespace

// The threads of a parallel search share the tables without locks, so an entry may hold
// parts of two stores: the check key of one position and the move of another. A stored move
// is only a hint: searches over tables whose every filled entry has a garbage move (the
// check keys kept, so the entries are used) play a legal move and leave the board whole.
TEST(SharedTables, GarbageMovesInUsedEntriesAreNeverMade) {
    SearchSettingsGuard settings;
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                            "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1"}) {
        SCOPED_TRACE(fen);
        Position pos;
        start_search_test(pos, fen);
        think_to_depth(pos, 5);
        uint32_t seed = 12345, garbled = 0;
        for (int side = 0; side < 2; side++)
            for (uint32_t i = 0; i <= tt_mask; i++) {
                HashEntry* e = tt_slot(side, i);
                if (e->depth == TT_EMPTY_DEPTH) continue;
                seed = seed * 1103515245u + 12345u;
                e->move = uint16_t(seed >> 16 & 0xFFF);
                garbled++;
            }
        ASSERT_GT(garbled, 100u);
        // The same position again, on the garbled tables
        ASSERT_EQ(set_position(pos, fen), 1);
        const std::string out = think_to_depth(pos, 5);
        const size_t at = out.rfind("bestmove ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string move = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
        EXPECT_TRUE(position_is_consistent(pos)) << move;
        Position fresh;
        ASSERT_EQ(set_position(fresh, fen), 1);
        Move m;
        EXPECT_TRUE(find_move(fresh, fresh.side_to_move, move, m) && is_legal(fresh, fresh.side_to_move, m)) << move;
    }
}
