// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's book: the probe against small book files written by the test (records for
// the position after a root move, in every way they can fail), the choice of a candidate
// with its weights and draw, the rating table, and which file pair is opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/options.h"
#include "book/book.h"
#include "book/book_format.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/temp_dir.h"

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> index_bytes(const std::vector<BookIndexRecord>& records) {
    std::vector<uint8_t> out(records.size() * BOOK_INDEX_RECORD_SIZE);
    for (size_t i = 0; i < records.size(); i++) encode_index_record(&out[i * BOOK_INDEX_RECORD_SIZE], records[i]);
    return out;
}

std::vector<uint8_t> data_bytes(const std::vector<BookDataRecord>& records) {
    std::vector<uint8_t> out(records.size() * BOOK_DATA_RECORD_SIZE);
    for (size_t i = 0; i < records.size(); i++) encode_data_record(&out[i * BOOK_DATA_RECORD_SIZE], records[i]);
    return out;
}

// key_check of the position after the coordinate moves from the start position.
uint32_t key_after(Position& pos, const std::vector<std::string>& moves) {
    init_engine_tables(pos);
    int side = WHITE;
    std::vector<Move> made;
    for (const auto& text : moves) {
        Move m;
        if (!find_move(pos, side, text, m)) ADD_FAILURE() << "no move " << text;
        make_move(pos, side, &m);
        made.push_back(m);
        side ^= 1;
    }
    const uint32_t key = pos.key_check;
    for (size_t i = made.size(); i-- > 0;) unmake_move(pos, int(i % 2), &made[i]);
    return key;
}

class BookProbe : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void TearDown() override {
        close_book();
        clear_book_candidates();
    }
    // Writes and opens a pair from records.
    void open(const std::vector<BookIndexRecord>& index, const std::vector<BookDataRecord>& data) {
        write_bytes(dir_.file("t.ind"), index_bytes(index));
        write_bytes(dir_.file("t.dat"), data_bytes(data));
        ASSERT_EQ(open_book_pair(dir_.file("t.dat").c_str(), dir_.file("t.ind").c_str()), 1);
    }
    // Probes the root move from the start position (white) or after 1.e4 (black).
    int probe(const std::string& move, int slot = 0) {
        init_engine_tables(pos);
        const std::vector<std::string> before = root_black_ ? std::vector<std::string>{"e2e4"} : std::vector<std::string>{};
        int side = WHITE;
        std::vector<Move> made;
        for (const auto& text : before) {
            Move m;
            find_move(pos, side, text, m);
            make_move(pos, side, &m);
            made.push_back(m);
            side ^= 1;
        }
        Move m;
        EXPECT_TRUE(find_move(pos, side, move, m));
        make_move(pos, side, &m);
        const int r = book_probe(pos, m.from, m.to, slot, side);
        unmake_move(pos, side, &m);
        for (size_t i = made.size(); i-- > 0;) unmake_move(pos, int(i % 2), &made[i]);
        return r;
    }
    TempDir dir_;
    bool root_black_ = false;
};

// One record for the position after 1.e4, with black to move.
BookDataRecord after_e4(Position& pos, uint32_t white_wins, uint32_t black_wins, uint32_t draws, uint16_t white_rating,
                        uint16_t black_rating, uint16_t side = BLACK) {
    return {key_after(pos, {"e2e4"}), white_wins, black_wins, draws, white_rating, black_rating, side, 0};
}

TEST_F(BookProbe, FillsTheCandidateWithTheMoversPercentageAndRatings) {
    // 10 white wins, 10 draws: (10 + 20) x 50 / 20 = 75 per cent, 193 Elo above the opponents
    open({{key_after(pos, {"e2e4"}), 0}}, {after_e4(pos, 10, 0, 10, 2300, 2100)});
    ASSERT_EQ(probe("e2e4"), 1);
    const BookCandidate& c = book_candidates[0];
    EXPECT_EQ(c.move, pack_move(square_of("e2"), square_of("e4")));
    EXPECT_EQ(c.games, 20u);
    EXPECT_EQ(c.white_wins, 10u);
    EXPECT_EQ(c.draws, 10u);
    EXPECT_EQ(c.players_rating, 2300);
    EXPECT_EQ(c.opponents_rating, 2100);
    EXPECT_EQ(c.performance, 2100 + 193);
    EXPECT_EQ(c.chosen, 0);
    EXPECT_EQ(c.weight, 0);
}

// The book holds standard games: in Chess960 mode it is not asked, even in the standard array.
TEST_F(BookProbe, IsNotAskedInChess960) {
    open({{key_after(pos, {"e2e4"}), 0}}, {after_e4(pos, 10, 0, 10, 2300, 2100)});
    chess960_mode = 1;
    const int found = probe("e2e4");
    chess960_mode = 0;
    EXPECT_EQ(found, 0);
    EXPECT_EQ(probe("e2e4"), 1);
}

TEST_F(BookProbe, BlackAtTheRootScoresBlacksWins) {
    // After 1.e4 e5 white is to move; black won 3 of 4: (0 + 6) x 50 / 4 = 75
    const uint32_t key = key_after(pos, {"e2e4", "e7e5"});
    open({{key, 0}}, {{key, 1, 3, 0, 2000, 2400, WHITE, 0}});
    root_black_ = true;
    ASSERT_EQ(probe("e7e5"), 1);
    EXPECT_EQ(book_candidates[0].players_rating, 2400);
    EXPECT_EQ(book_candidates[0].opponents_rating, 2000);
    EXPECT_EQ(book_candidates[0].performance, 2000 + 193);
}

TEST_F(BookProbe, SumsTooBigForThirtyTwoBitsStillGiveTheRightPercentage) {
    // 3 billion white wins and 1 billion draws: 87.5 per cent, rounded down to 87
    open({{key_after(pos, {"e2e4"}), 0}}, {after_e4(pos, 3000000000u, 0, 1000000000u, 2500, 2500)});
    ASSERT_EQ(probe("e2e4"), 1);
    EXPECT_EQ(book_candidates[0].games, 4000000000u);
    EXPECT_EQ(book_candidates[0].performance, 2500 + 322);
}

TEST_F(BookProbe, ALosingScoreInAnUnratedBookDoesNotWrapToTheTop) {
    // 0 per cent against unrated opponents is 874 below nothing: held at 0
    open({{key_after(pos, {"e2e4"}), 0}}, {after_e4(pos, 0, 5, 0, 0, 0)});
    ASSERT_EQ(probe("e2e4"), 1);
    EXPECT_EQ(book_candidates[0].performance, 0);
}

struct RefusedCase {
    const char* name;
    int32_t record_number;       // in the index
    uint32_t data_key_xor;       // changes the data record's key
    uint16_t side;               // side to move written in the data record
    uint32_t white_wins, draws;  // games
    size_t data_cut;             // bytes removed from the end of the data file
    int slot;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class BookProbeRefuses : public BookProbe, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(BookProbeRefuses, ReportsNoBookMove) {
    const RefusedCase& c = GetParam();
    const uint32_t key = key_after(pos, {"e2e4"});
    BookDataRecord d = after_e4(pos, c.white_wins, 0, c.draws, 2000, 2000, c.side);
    d.key ^= c.data_key_xor;
    std::vector<uint8_t> data = data_bytes({d});
    data.resize(data.size() - c.data_cut);
    write_bytes(dir_.file("t.ind"), index_bytes({{key, c.record_number}}));
    write_bytes(dir_.file("t.dat"), data);
    ASSERT_EQ(open_book_pair(dir_.file("t.dat").c_str(), dir_.file("t.ind").c_str()), 1);
    EXPECT_EQ(probe("e2e4", c.slot), 0);
    EXPECT_EQ(probe("d2d4", 0), 0);  // not in the book at all
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookProbeRefuses,
    ::testing::Values(RefusedCase{"WrongSideToMove", 0, 0, WHITE, 5, 5, 0, 0},
                      RefusedCase{"NoGames", 0, 0, BLACK, 0, 0, 0, 0},
                      RefusedCase{"NegativeRecordNumber", -1, 0, BLACK, 5, 5, 0, 0},
                      RefusedCase{"RecordNumberPastTheEnd", 7, 0, BLACK, 5, 5, 0, 0},
                      RefusedCase{"HugeRecordNumber", INT32_MAX, 0, BLACK, 5, 5, 0, 0},
                      RefusedCase{"KeyMismatch", 0, 1, BLACK, 5, 5, 0, 0},
                      RefusedCase{"TruncatedDataRecord", 0, 0, BLACK, 5, 5, 1, 0},
                      RefusedCase{"EmptyDataFile", 0, 0, BLACK, 5, 5, 24, 0},
                      RefusedCase{"NoFreeSlot", 0, 0, BLACK, 5, 5, 0, MAX_BOOK_CANDIDATES}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookProbe, FindsEveryKeyOfABigSortedIndex) {
    // The positions after each first move and each reply: 400 keys
    init_engine_tables(pos);
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> keyed;
    for (const Move& a : legal_moves(pos, WHITE)) {
        make_move(pos, WHITE, &a);
        for (const Move& b : legal_moves(pos, BLACK)) {
            make_move(pos, BLACK, &b);
            keyed.push_back({pos.key_check, {move_string(pos, a), move_string(pos, b)}});
            unmake_move(pos, BLACK, &b);
        }
        unmake_move(pos, WHITE, &a);
    }
    // Positions with all 32 men have keys below 2^31; records with keys above it (as after a
    // capture) go to the end of the index, and there are more of them than of the others,
    // so that the search starts among them and must compare unsigned
    const size_t real = keyed.size();
    for (size_t i = 0; i < 3 * real; i++) keyed.push_back({0x80000000u + uint32_t(i) * 0x1B4E81u, {"", ""}});
    std::sort(keyed.begin(), keyed.end());
    std::vector<BookIndexRecord> index;
    std::vector<BookDataRecord> data;
    for (size_t i = 0; i < keyed.size(); i++) {
        index.push_back({keyed[i].first, int32_t(i)});
        data.push_back({keyed[i].first, 1, 0, 0, 0, 0, WHITE, 0});
    }
    open(index, data);
    root_black_ = false;
    for (const auto& k : keyed) {
        if (k.second.first.empty()) continue;
        // The reply is the root move of black after the first move
        init_engine_tables(pos);
        Move a, b;
        find_move(pos, WHITE, k.second.first, a);
        make_move(pos, WHITE, &a);
        find_move(pos, BLACK, k.second.second, b);
        make_move(pos, BLACK, &b);
        const int r = book_probe(pos, b.from, b.to, 0, BLACK);
        unmake_move(pos, BLACK, &b);
        unmake_move(pos, WHITE, &a);
        EXPECT_EQ(r, 1) << k.second.first << " " << k.second.second;
    }
}

TEST_F(BookProbe, AnIndexWithATornLastRecordCountsWholeRecordsOnly) {
    std::vector<uint8_t> index = index_bytes({{key_after(pos, {"e2e4"}), 0}});
    index.push_back(0xFF);
    index.push_back(0xFF);
    write_bytes(dir_.file("t.ind"), index);
    write_bytes(dir_.file("t.dat"), data_bytes({after_e4(pos, 1, 0, 0, 0, 0)}));
    ASSERT_EQ(open_book_pair(dir_.file("t.dat").c_str(), dir_.file("t.ind").c_str()), 1);
    EXPECT_EQ(book_index_count, 1u);
    EXPECT_EQ(probe("e2e4"), 1);
}

// Which pair open_book takes from the working directory.
struct OpenCase {
    const char* name;
    std::vector<std::string> files;
    const char* opened;  // nullptr: none
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenBook : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenBook, TakesTheFirstCompletePair) {
    const OpenCase& c = GetParam();
    TempDir dir;
    for (const auto& f : c.files) write_bytes(dir.file(f), {});
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const char* opened = open_book();
    const uint8_t open_flag = book_open;
    close_book();
    ASSERT_EQ(chdir(old), 0);
    if (c.opened) {
        ASSERT_NE(opened, nullptr);
        EXPECT_STREQ(opened, c.opened);
        EXPECT_EQ(open_flag, 1);
    } else {
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(open_flag, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenBook,
    ::testing::Values(OpenCase{"Nothing", {}, nullptr},
                      OpenCase{"BothPairs", {"Tamskbook.dat", "Tamskbook.ind", "book.dat", "book.ind"}, "Tamskbook"},
                      OpenCase{"OnlyTheSecondPair", {"book.dat", "book.ind"}, "book"},
                      OpenCase{"FirstPairWithoutIndex", {"Tamskbook.dat", "book.dat", "book.ind"}, "book"},
                      OpenCase{"DataFileAlone", {"Tamskbook.dat", "book.dat"}, nullptr},
                      OpenCase{"IndexAlone", {"Tamskbook.ind"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreToElo, HoldsTheRatingDifferenceOfEachPercentage) {
    EXPECT_EQ(score_to_elo[0], -874);
    EXPECT_EQ(score_to_elo[1], -677);
    EXPECT_EQ(score_to_elo[9], -383);
    EXPECT_EQ(score_to_elo[49], -7);
    EXPECT_EQ(score_to_elo[50], 0);
    EXPECT_EQ(score_to_elo[75], 193);
    EXPECT_EQ(score_to_elo[100], 874);
    for (int p = 0; p <= 100; p++) EXPECT_EQ(score_to_elo[100 - p], -score_to_elo[p]) << p;
    for (int p = 1; p <= 100; p++) EXPECT_GT(score_to_elo[p], score_to_elo[p - 1]) << p;
}

// ---------------------------------------------------------------------------------------
// The choice
// ---------------------------------------------------------------------------------------

struct CandidateRow {
    const char* move;  // coordinates
    uint32_t games;
    uint16_t performance;
    int16_t check_difference;
};

void set_candidates(const std::vector<CandidateRow>& rows, bool good) {
    clear_book_candidates();
    for (const auto& r : rows) {
        BookCandidate& c = book_candidates[book_candidate_count++];
        c.move = pack_move(square_of(r.move), square_of(r.move + 2));
        c.games = r.games;
        c.white_wins = r.games;
        c.performance = r.performance;
        c.check_difference = r.check_difference;
    }
    good_book_move = good ? 1 : 0;
}

struct WeightCase {
    const char* name;
    std::vector<CandidateRow> rows;
    bool good_book_move;
    std::vector<std::pair<const char*, int>> weights;  // after sorting, heaviest first
};
void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

class BookWeights : public ::testing::TestWithParam<WeightCase> {
protected:
    void TearDown() override { clear_book_candidates(); }
};

TEST_P(BookWeights, WeighsAndSortsTheCandidates) {
    const WeightCase& c = GetParam();
    set_candidates(c.rows, c.good_book_move);
    int sum = 0;
    for (const auto& w : c.weights) sum += w.second;
    EXPECT_EQ(weight_book_candidates(), sum > 1 ? sum : 1);
    ASSERT_EQ(book_candidate_count, int(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); i++) {
        const char* m = c.weights[i].first;
        EXPECT_EQ(book_candidates[i].move, pack_move(square_of(m), square_of(m + 2))) << i;
        EXPECT_EQ(book_candidates[i].weight, c.weights[i].second) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookWeights,
    ::testing::Values(
        // Average performance 2490: bases 110 and 10, weights 99 and 1; the second checked
        // 30 above the static score and gains 10
        WeightCase{"WorkedExample",
                   {{"e2e4", 900, 2500, 0}, {"d2d4", 100, 2400, 30}},
                   true,
                   {{"e2e4", 99}, {"d2d4", 11}}},
        // Found in the other order, the heavier still comes first
        WeightCase{"SortedHeaviestFirst",
                   {{"d2d4", 100, 2400, 30}, {"e2e4", 900, 2500, 0}},
                   true,
                   {{"e2e4", 99}, {"d2d4", 11}}},
        // Threshold 1009 / 100 = 10: nine games weigh nothing, and its check bonus is skipped
        WeightCase{"BelowOnePerCent",
                   {{"e2e4", 1000, 2500, 0}, {"d2d4", 9, 2500, 50}},
                   false,
                   {{"e2e4", 99}, {"d2d4", 0}}},
        // Equal performance: base 100, weight 50; a check 30 below gives base 70, weight 35,
        // halved to 17 when another move checked well
        WeightCase{"PoorCheckHalvedWhenAnotherIsGood",
                   {{"e2e4", 500, 2500, 0}, {"d2d4", 500, 2500, -30}},
                   true,
                   {{"e2e4", 50}, {"d2d4", 17}}},
        WeightCase{"PoorCheckKeptWhenNoneIsGood",
                   {{"e2e4", 500, 2500, -25}, {"d2d4", 500, 2500, -30}},
                   false,
                   {{"e2e4", 37}, {"d2d4", 35}}},
        // c2-c4 with a check below -55 is dropped when another move checked well...
        WeightCase{"EnglishDroppedAfterABadCheck",
                   {{"c2c4", 500, 2500, -60}, {"e2e4", 500, 2500, 0}},
                   true,
                   {{"e2e4", 50}, {"c2c4", 0}}},
        // ...and only then: another move with the same check keeps its weight (base 40, halved)
        WeightCase{"OtherMoveWithTheSameCheck",
                   {{"d2d4", 500, 2500, -60}, {"e2e4", 500, 2500, 0}},
                   true,
                   {{"e2e4", 50}, {"d2d4", 10}}},
        WeightCase{"EnglishWithoutAGoodMove",
                   {{"c2c4", 500, 2500, -60}, {"e2e4", 500, 2500, -25}},
                   false,
                   {{"e2e4", 37}, {"c2c4", 20}}},
        // A check more than 40 above adds 20, more than 20 above adds 10, each only below a cap
        WeightCase{"CheckBonuses",
                   {{"e2e4", 400, 2500, 45}, {"d2d4", 400, 2500, 25}, {"g1f3", 200, 2500, 0}},
                   false,
                   {{"e2e4", 60}, {"d2d4", 50}, {"g1f3", 20}}},
        WeightCase{"NoBonusAboveTheCap",
                   {{"e2e4", 950, 2500, 45}, {"d2d4", 50, 2500, 0}},
                   false,
                   {{"e2e4", 95}, {"d2d4", 5}}},
        // Millions of games: performance x games passes 2^32 and must not wrap, or the
        // average would fall far below both moves
        WeightCase{"MillionsOfGames",
                   {{"e2e4", 3000000, 2500, 0}, {"d2d4", 1000000, 2500, 0}},
                   false,
                   {{"e2e4", 75}, {"d2d4", 25}}},
        // Performance far below the average: the base is held at 0 and at 200
        WeightCase{"BaseLimits",
                   {{"e2e4", 500, 2900, 0}, {"d2d4", 500, 2300, 0}},
                   false,
                   {{"e2e4", 100}, {"d2d4", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BookDraw, TheRunningWeightPicksTheCandidateAndBringsItToTheFront) {
    // Weights 99 and 11: r from 1 to 99 takes the first, 100 to 110 the second
    for (int r : {1, 99, 100, 110}) {
        set_candidates({{"d2d4", 100, 2400, 30}, {"e2e4", 900, 2500, 0}}, true);
        ASSERT_EQ(weight_book_candidates(), 110);
        draw_book_candidate(r);
        const char* expected = r <= 99 ? "e2e4" : "d2d4";
        EXPECT_EQ(book_candidates[0].move, pack_move(square_of(expected), square_of(expected + 2))) << r;
        EXPECT_EQ(book_candidates[0].chosen, 1) << r;
        EXPECT_EQ(book_candidates[1].chosen, 0) << r;
    }
    clear_book_candidates();
}

TEST(BookDraw, ChooseMarksExactlyOneWeightedCandidateAndReturnsIt) {
    set_candidates({{"e2e4", 500, 2500, 0}, {"d2d4", 500, 2500, 0}, {"a2a3", 1, 2500, 0}}, false);
    const uint16_t move = choose_book_move();
    EXPECT_EQ(move, book_candidates[0].move);
    EXPECT_EQ(book_candidates[0].chosen, 1);
    EXPECT_GT(book_candidates[0].weight, 0);
    EXPECT_EQ(book_candidates[1].chosen + book_candidates[2].chosen, 0);
    clear_book_candidates();
}

TEST(BookDraw, AllWeightsZeroPlaysTheFirstCandidateFound) {
    // Checks far below the static score leave no base at all
    set_candidates({{"d2d4", 500, 2500, -150}, {"e2e4", 500, 2500, -120}}, false);
    const uint16_t move = choose_book_move();
    EXPECT_EQ(move, pack_move(square_of("d2"), square_of("d4")));
    EXPECT_EQ(book_candidates[0].chosen, 0);
    EXPECT_EQ(book_candidates[0].weight, 0);
    EXPECT_EQ(book_candidates[1].weight, 0);
    clear_book_candidates();
}

TEST(BookDraw, ClearingForANewSearchForgetsTheGoodCheck) {
    good_book_move = 1;
    book_candidate_count = 3;
    clear_book_candidates();
    EXPECT_EQ(good_book_move, 0);
    EXPECT_EQ(book_candidate_count, 0);
}

}  // namespace
