// SPDX-License-Identifier: GPL-3.0-or-later
// The book builder: reading moves as PGN writes them, and the counts, ratings, side to move
// and order of the records built from small game collections, with the games it must skip
// or cut short and positions whose keys coincide.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "book/book_format.h"
#include "book/builder/builder.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/temp_dir.h"

namespace {

// Checks the parts of the book builder from the smallest up: single moves read against a FEN, then
// the outcome and rating tags, then whole builds. The build tests pass PGN text to build(), which
// runs it through PgnReader and BookBuilder into temporary files and decodes those into a Built.
// Tests then look records up with Built::find, which replays moves to get a position's key, and
// check the file layout with expect_consistent_pair. The engine tables must be set up before
// positions are used, so build() and random_games() call init_engine_tables first. The last group
// builds one random collection with and without a memory budget and requires equal results.
struct MoveCase {
    const char* name;
    const char* fen;
    const char* text;
    const char* expected;  // coordinates; "" when the text must be refused
};
// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ReadMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ReadMove, FindsTheOneLegalMoveWritten) {
    Position pos;
    const MoveCase& c = GetParam();
    ASSERT_EQ(set_position(pos, c.fen), 1) << c.fen;
    // Value-initialised so that the failure message for a refused text can print the move even
    // when read_move has not filled it in.
    Move m{};
    const int found = read_move(pos, c.text, pos.side_to_move, m);
    // An empty expected string turns the case round: read_move must return 0, and a move found
    // anyway is shown in the message.
    if (c.expected[0] == '\0') {
        EXPECT_EQ(found, 0) << move_string(pos, m);
    } else {
        ASSERT_EQ(found, 1);
        EXPECT_EQ(move_string(pos, m), c.expected);
    }
}

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// White has knights on b1, b3 and f1, and each of them can reach d2. The file letter f or the rank
// 3 picks out one knight, while the rank 1 still leaves two.
const char* const TWO_KNIGHTS = "4k3/8/8/8/8/1N6/8/1N1K1N2 w - - 0 1";
// Kings and rooks stand on their home squares with nothing between them and all four castling
// rights, so a refusal here comes from the way the move is written.
const char* const CASTLES = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

// The lambda at the end makes each case name part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadMove,
    ::testing::Values(
        MoveCase{"PawnPush", START, "e4", "e2e4"},
        MoveCase{"Knight", START, "Nf3", "g1f3"},
        MoveCase{"CheckSignAndAnnotation", START, "e4+!?", "e2e4"},
        MoveCase{"Coordinates", START, "e2e4", "e2e4"},
        MoveCase{"CoordinatesWithDash", START, "g1-f3", "g1f3"},
        MoveCase{"BlockedSquare", START, "Ke2", ""},
        MoveCase{"TooFar", START, "e5", ""},
        MoveCase{"NotAMove", START, "Zz9", ""},
        MoveCase{"EmptyText", START, "", ""},
        MoveCase{"CapitalFileIsNoPawn", START, "E4", ""},
        MoveCase{"AmbiguousKnights", TWO_KNIGHTS, "Nd2", ""},
        MoveCase{"DisambiguatedByFile", TWO_KNIGHTS, "Nfd2", "f1d2"},
        MoveCase{"DisambiguatedByRank", TWO_KNIGHTS, "N3d2", "b3d2"},
        MoveCase{"DisambiguatedByRankBelow", TWO_KNIGHTS, "N1xd2", ""},  // b1 and f1 both on rank 1
        MoveCase{"FullSquare", TWO_KNIGHTS, "Nb1d2", "b1d2"},
        MoveCase{"PinnedPiece", "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "Nc3", ""},
        // Both knights reach e3, but the one on d1 is pinned: "Ne3" names the other
        MoveCase{"PinLeavesOneKnight", "4k3/8/8/8/6N1/8/8/K2N3r w - - 0 1", "Ne3", "g4e3"},
        MoveCase{"EnPassant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"},
        MoveCase{"EnPassantCoordinates", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "e5d6"},
        MoveCase{"NoEnPassantWithoutTheSquare", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "exd6", ""},
        MoveCase{"PromotionWithSign", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q", "a7a8q"},
        MoveCase{"PromotionBare", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8N", "a7a8n"},
        MoveCase{"PromotionCoordinates", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", "a7a8r"},
        MoveCase{"PromotionPieceMissing", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8", ""},
        MoveCase{"CapturePromotion", "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "axb8=Q", "a7b8q"},
        MoveCase{"CastleShort", CASTLES, "O-O", "e1g1"},
        MoveCase{"CastleLongWithZeros", CASTLES, "0-0-0", "e1c1"},
        MoveCase{"CastleCoordinates", CASTLES, "e1g1", "e1g1"},
        MoveCase{"CastleMixedLetters", CASTLES, "O-0", ""},
        MoveCase{"KingTwoSquaresIsNoCastle", CASTLES, "Kg1", ""},
        MoveCase{"BlackCastles", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O", "e8g8"},
        MoveCase{"CastleThroughCheck", "r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "O-O", ""},
        MoveCase{"CastleLongStillAllowed", "r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "O-O-O", "e1c1"},
        MoveCase{"NoRightLeft", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "O-O", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameTags, ResultAndRatingsAsWritten) {
    PgnGame g;
    g.result = "1-0", g.termination = "*";
    EXPECT_EQ(game_outcome(g), 0);  // the tag wins over the marker
    // A tag that gives no outcome, here "?" and below the empty string, falls back to the marker
    // that ends the moves. The codes are 0 for a white win, 1 for a black win, 2 for a draw and -1
    // for none.
    g.result = "?", g.termination = "0-1";
    EXPECT_EQ(game_outcome(g), 1);
    g.result = "", g.termination = "1/2-1/2";
    EXPECT_EQ(game_outcome(g), 2);
    g.result = "*", g.termination = "";
    EXPECT_EQ(game_outcome(g), -1);

    // Spaces around the number are accepted, but any other character makes the whole rating 0, as
    // in "24OO" with two letters O. The largest value accepted is 65535, the most that 16 bits
    // hold; 65536 gives 0 instead of wrapping.
    const std::vector<std::pair<std::string, int>> ratings = {
        {"2400", 2400}, {" 2400 ", 2400}, {"0", 0}, {"?", 0}, {"", 0}, {"-", 0}, {"24OO", 0}, {"-2400", 0},
        {"65535", 65535}, {"65536", 0}, {"123456", 0}};
    for (const auto& [text, value] : ratings) EXPECT_EQ(parse_rating(text), value) << '"' << text << '"';
}

// ---------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------

struct Built {
    // Everything a test looks at after a build. When the files cannot be opened, build() returns
    // early with the lists empty and written still false.
    BuildSummary summary;
    std::vector<std::string> warnings;
    std::vector<BookIndexRecord> index;
    std::vector<BookDataRecord> data;
    bool written = false;

    // The data record of the position after the moves from the start (or from `fen`).
    const BookDataRecord* find(const std::vector<std::string>& moves, const char* fen = START) const {
        Position pos;
        set_position(pos, fen);
        // The side is tracked here and flipped after each move, because read_move and make_move
        // take it as an argument.
        int side = pos.side_to_move;
        std::vector<Move> made;
        for (const auto& t : moves) {
            Move m;
            if (!read_move(pos, t, side, m)) {
                // A move that cannot be read fails the test at once, so a nullptr from a mistyped
                // line is not mistaken for a position absent from the book.
                ADD_FAILURE() << "no move " << t;
                return nullptr;
            }
            make_move(pos, side, &m);
            side ^= 1;
        }
        // The key is copied first because init_engine_tables then sets pos up afresh.
        const uint32_t key = pos.key_check;
        init_engine_tables(pos);
        // Matches on the key alone, which does not tell the side to move; tests that care must
        // compare side_to_move themselves. The pointer leads into data and is valid only as long
        // as this Built is.
        for (const auto& d : data)
            if (d.key == key) return &d;
        return nullptr;
    }
};

// Builds from `pgn`; with `memory`, the counts spill to run files beyond that many bytes.
Built build(Position& pos, const std::string& pgn, BuildOptions options = {}, size_t memory = 0) {
    init_engine_tables(pos);
    Built b;
    // Declared before runs so that it is destroyed after it: the directory outlives the object
    // that manages the run files in it.
    TempDir temp;
    RunFiles runs(temp.path());
    // The stream reads straight from the string's own memory, so pgn must stay alive and unchanged
    // until the stream is closed. The cast is needed because fmemopen takes a non-const pointer;
    // the stream is opened for reading only.
    std::FILE* in = fmemopen(const_cast<char*>(pgn.data()), pgn.size(), "rb");
    std::FILE* index = std::tmpfile();
    std::FILE* data = std::tmpfile();
    if (!in || !index || !data) {
        ADD_FAILURE() << "no files";
        return b;
    }
    // The callback holds a reference to b, so b must outlive the builder's use of it. A memory of
    // 0 keeps all counts in memory.
    BookBuilder builder(options, [&](const std::string& w) { b.warnings.push_back(w); }, memory, &runs);
    // The reader is given the same half-move limit as the builder has in its options.
    PgnReader reader(in, size_t(options.plies));
    PgnGame game;
    while (reader.next(game)) builder.add_game(game);
    b.written = builder.write(index, data);
    // Taken after write, so that the figures for written and dropped positions are those of the
    // finished build.
    b.summary = builder.summary();
    EXPECT_EQ(builder.error(), "");

    // Read both files back
    std::rewind(index);
    std::rewind(data);
    // One buffer serves both kinds of record, so the data record must be at least as large as the
    // index record.
    uint8_t bytes[BOOK_DATA_RECORD_SIZE];
    // With an element size of 1, fread returns the number of bytes read. The loop therefore ends
    // at the end of the file or at a partial record, which is not decoded.
    while (std::fread(bytes, 1, BOOK_INDEX_RECORD_SIZE, index) == size_t(BOOK_INDEX_RECORD_SIZE))
        b.index.push_back(decode_index_record(bytes));
    while (std::fread(bytes, 1, BOOK_DATA_RECORD_SIZE, data) == size_t(BOOK_DATA_RECORD_SIZE))
        b.data.push_back(decode_data_record(bytes));
    std::fclose(in), std::fclose(index), std::fclose(data);
    return b;
}

// The index is sorted, unsigned, without repeats, and record n of it names data record n.
void expect_consistent_pair(const Built& b) {
    // ASSERT needs a function returning void and leaves only this helper, not the calling test. It
    // guards the loop, which uses one subscript for both lists.
    ASSERT_EQ(b.index.size(), b.data.size());
    for (size_t i = 0; i < b.index.size(); i++) {
        EXPECT_EQ(b.index[i].data_record, int32_t(i));
        EXPECT_EQ(b.index[i].key, b.data[i].key);
        EXPECT_EQ(b.data[i].spare, 0);
        // The strict comparison with the previous key catches both a wrong order and a repeated
        // key. The first record has no predecessor to compare with.
        if (i > 0) {
            EXPECT_LT(b.index[i - 1].key, b.index[i].key);
        }
    }
}

TEST(BookBuilder, CountsResultsRatingsAndTheSideToMove) {
    Position pos;
    const Built b =
        build(pos,
              "[White \"A\"][Black \"B\"][WhiteElo \"2400\"][BlackElo \"2200\"][Result \"1-0\"]\n1. e4 e5 2. Nf3 1-0\n"
              "[WhiteElo \"2000\"][Result \"1/2-1/2\"]\n1. e4 c5 1/2-1/2\n"
              "[Result \"0-1\"]\n1. e4 e5 0-1\n");
    ASSERT_TRUE(b.written);
    expect_consistent_pair(b);
    EXPECT_EQ(b.summary.games_read, 3u);
    EXPECT_EQ(b.summary.games_used, 3u);
    EXPECT_EQ(b.summary.positions_written, 4u);  // after e4, e4 e5, e4 c5, e4 e5 Nf3
    EXPECT_TRUE(b.warnings.empty());

    struct Expected {
        std::vector<std::string> moves;
        uint32_t white_wins, black_wins, draws;
        // A rating of 0 means that no game gave one for that player. The side is the one to move
        // after the listed moves, so an odd number of moves from the start gives BLACK.
        uint16_t white_rating, black_rating, side;
    };
    // An average covers only the games that have a rating: after e4 White has (2400 + 2000) / 2 =
    // 2200, the unrated third game not counting as 0. Black's only rating there is 2200, which
    // stands unchanged.
    const std::vector<Expected> rows = {
        {{"e4"}, 1, 1, 1, 2200, 2200, BLACK},  // white ratings 2400 and 2000; one black rating
        {{"e4", "e5"}, 1, 1, 0, 2400, 2200, WHITE},
        {{"e4", "c5"}, 0, 0, 1, 2000, 0, WHITE},
        {{"e4", "e5", "Nf3"}, 1, 0, 0, 2400, 2200, BLACK},
    };
    for (const auto& r : rows) {
        const BookDataRecord* d = b.find(r.moves);
        ASSERT_NE(d, nullptr) << r.moves.size();
        EXPECT_EQ(d->white_wins, r.white_wins);
        EXPECT_EQ(d->black_wins, r.black_wins);
        EXPECT_EQ(d->draws, r.draws);
        EXPECT_EQ(d->white_rating, r.white_rating);
        EXPECT_EQ(d->black_rating, r.black_rating);
        EXPECT_EQ(d->side_to_move, r.side);
    }
    EXPECT_EQ(b.find({}), nullptr);  // the start itself is no position after a move
}

TEST(BookBuilder, AveragesRatingsToTheNearestPoint) {
    Position pos;
    // White's pair is the telling one: rounding halves to the even number would give 2000 for
    // 2000.5, yet the same 2002 as here for 2001.5.
    const Built b = build(pos,
                          "[WhiteElo \"2000\"][BlackElo \"2001\"][Result \"1-0\"] 1. d4 1-0\n"
                          "[WhiteElo \"2001\"][BlackElo \"2002\"][Result \"1-0\"] 1. d4 1-0\n");
    const BookDataRecord* d = b.find({"d4"});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->white_rating, 2001);  // 2000.5 rounds up
    EXPECT_EQ(d->black_rating, 2002);  // 2001.5
}

TEST(BookBuilder, APositionMetTwiceInOneGameCountsOnce) {
    Position pos;
    // The third move pair repeats the placements of the first, so six half-moves make four
    // distinct positions: after Nf3, Nf6, Ng1 and Ng8.
    const Built b = build(pos, "[Result \"1-0\"]\n1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 1-0\n");
    expect_consistent_pair(b);
    EXPECT_EQ(b.summary.positions_written, 4u);
    // The positions after Nf3 and after Nf6 occur twice in the game; counting each occurrence
    // would give them 2 wins.
    for (const auto& d : b.data) EXPECT_EQ(d.white_wins, 1u);
    ASSERT_NE(b.find({"Nf3", "Nf6", "Ng1", "Ng8"}), nullptr);  // the start placement, white to move
}

TEST(BookBuilder, AnIllegalMoveKeepsThePositionsBeforeItAndNamesTheGame) {
    Position pos;
    const Built b =
        build(pos,
              "[Event \"Club \\\"Open\\\"\"][White \"Anna\"][Black \"Ben\"][Result \"1-0\"]\n1. e4 e5 2. Ke3 Nc6 1-0\n"
              "[Event \"Next\"][Result \"0-1\"]\n1. Qh5 0-1\n");
    // Both games are cut, but only the first counts as used: its e4 and e5 come before the bad
    // move and give two positions, while the second fails on its first move and gives none.
    EXPECT_EQ(b.summary.games_cut, 2u);
    EXPECT_EQ(b.summary.games_used, 1u);
    EXPECT_EQ(b.summary.positions_written, 2u);
    ASSERT_NE(b.find({"e4", "e5"}), nullptr);
    ASSERT_EQ(b.warnings.size(), 2u);
    // The backslash escapes of the Event tag are resolved in the message, and half-moves are
    // counted from 1, so White's second move is number 3.
    EXPECT_EQ(b.warnings[0],
              "game 1 (Anna - Ben, Club \"Open\"): unreadable or illegal move \"Ke3\" at half-move 3; the rest of "
              "the game is dropped");
    // Missing player names leave the places on both sides of the dash empty.
    EXPECT_NE(b.warnings[1].find("game 2 ( - , Next)"), std::string::npos) << b.warnings[1];
}

TEST(BookBuilder, SkipsGamesWithoutAnOutcomeOrBelowTheRatingFloor) {
    Position pos;
    BuildOptions options;
    // The floor is inclusive and applies to both players: the last game passes with 2200 on each
    // side, and 2500 against 2100 does not.
    options.min_elo = 2200;
    const Built b = build(pos,
                          "[WhiteElo \"2500\"][BlackElo \"2500\"][Result \"*\"]\n1. e4 *\n"
                          "[WhiteElo \"2500\"][BlackElo \"2500\"]\n1. d4\n"
                          "[WhiteElo \"2500\"][BlackElo \"2100\"][Result \"1-0\"]\n1. c4 1-0\n"
                          "[WhiteElo \"2500\"][Result \"1-0\"]\n1. b3 1-0\n"
                          "[WhiteElo \"2200\"][BlackElo \"2200\"][Result \"1-0\"]\n1. Nf3 1-0\n",
                          options);
    EXPECT_EQ(b.summary.games_read, 5u);
    // The first game has "*" as its result, and the second has neither a tag nor a marker.
    EXPECT_EQ(b.summary.skipped_no_result, 2u);
    // The game with no BlackElo is refused along with the one rated 2100, since a missing rating
    // reads as 0.
    EXPECT_EQ(b.summary.skipped_rating, 2u);
    EXPECT_EQ(b.summary.games_used, 1u);
    ASSERT_EQ(b.data.size(), 1u);
    EXPECT_NE(b.find({"Nf3"}), nullptr);
}

TEST(BookBuilder, GamesFromAFenStartThereAndTheNextGameStartsAfresh) {
    Position pos;
    const char* fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1";
    // The second game's FEN is an empty board and must be refused. The third has no FEN tag, so
    // its e4 can be read only from the usual start, not from what an earlier game left behind.
    const Built b = build(
        pos, std::string("[FEN \"") + fen + "\"][SetUp \"1\"][Result \"1/2-1/2\"]\n1... Kd7 2. e4 1/2-1/2\n" +
                 "[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"][Result \"1-0\"]\n1. e4 1-0\n" + "[Result \"1-0\"]\n1. e4 1-0\n");
    EXPECT_EQ(b.summary.skipped_fen, 1u);
    EXPECT_EQ(b.summary.games_used, 2u);
    ASSERT_EQ(b.warnings.size(), 1u);
    EXPECT_NE(b.warnings[0].find("game 2"), std::string::npos) << b.warnings[0];
    const BookDataRecord* kd7 = b.find({"Kd7"}, fen);
    ASSERT_NE(kd7, nullptr);
    EXPECT_EQ(kd7->side_to_move, WHITE);
    EXPECT_EQ(kd7->draws, 1u);
    ASSERT_NE(b.find({"Kd7", "e4"}, fen), nullptr);
    const BookDataRecord* e4 = b.find({"e4"});
    ASSERT_NE(e4, nullptr);
    // The skipped game also held e4 with a white win, so a count of 2 here would mean it had been
    // played from the normal start after all.
    EXPECT_EQ(e4->white_wins, 1u);
    // Two positions come from the game with the king and pawn, and one from the last game.
    EXPECT_EQ(b.data.size(), 3u);
}

TEST(BookBuilder, StopsAtThePlyLimitAndDropsRarePositions) {
    Position pos;
    BuildOptions options;
    options.plies = 2;
    options.min_games = 2;
    // The two games follow each other on one line, so the reader must split them at the result
    // marker and the next tag.
    const Built b = build(pos, "[Result \"1-0\"] 1. e4 e5 2. Nf3 1-0 [Result \"0-1\"] 1. e4 c5 2. Nf3 0-1", options);
    // e4 twice, e4 e5 and e4 c5 once each; Nf3 is beyond the limit
    EXPECT_EQ(b.summary.positions, 3u);
    // Positions are counted before the rare ones are dropped: 3 found, 2 met in one game only, 1
    // record left. A position met in exactly min_games games stays.
    EXPECT_EQ(b.summary.dropped_min_games, 2u);
    ASSERT_EQ(b.data.size(), 1u);
    const BookDataRecord* e4 = b.find({"e4"});
    ASSERT_NE(e4, nullptr);
    EXPECT_EQ(e4->white_wins + e4->black_wins, 2u);
}

TEST(BookBuilder, KeepsTheBusierOfTwoPositionsWithOneKey) {
    Position pos;
    // The key leaves out the side to move: the same placements arise with the other side
    // to move when the game starts with black to move. The positions of the first game,
    // played twice, are the busier.
    const char* black_first = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
    const std::string twice = "[Result \"1-0\"] 1. Nf3 Nf6 2. Ng1 Ng8 1-0\n";
    // The last game passes through the same four placements as the others, each with the other
    // side to move. That makes 8 positions on 4 keys, met in 2 games against 1.
    const Built b =
        build(pos, twice + twice + "[FEN \"" + black_first + "\"][Result \"0-1\"] 1... Nf6 2. Nf3 Ng8 3. Ng1 0-1\n");
    expect_consistent_pair(b);
    EXPECT_EQ(b.summary.positions, 8u);
    EXPECT_EQ(b.summary.key_collisions, 4u);
    ASSERT_EQ(b.data.size(), 4u);
    for (const auto& d : b.data) {
        EXPECT_EQ(d.white_wins, 2u);
        // The losing position is left out and not added to the winner; merged counts would show
        // its black win here.
        EXPECT_EQ(d.black_wins, 0u);
    }
    EXPECT_EQ(b.find({"Nf3"})->side_to_move, BLACK);
    EXPECT_EQ(b.find({"Nf3", "Nf6", "Ng1", "Ng8"})->side_to_move, WHITE);
}

TEST(BookBuilder, ManyPositionsComeOutSortedAndComplete) {
    Position pos;
    // Every first move and every reply, in games of two moves: enough positions to make the
    // table grow several times
    init_engine_tables(pos);
    std::string pgn;
    std::vector<std::vector<std::string>> lines;
    // The nested loops play and take back moves on the one pos, so every make_move needs its
    // unmake_move in reverse order before the next candidate. Three half-moves from the start give
    // 8902 lines.
    for (const Move& a : legal_moves(pos, WHITE)) {
        make_move(pos, WHITE, &a);
        for (const Move& r : legal_moves(pos, BLACK)) {
            make_move(pos, BLACK, &r);
            for (const Move& c : legal_moves(pos, WHITE)) {
                lines.push_back({move_string(pos, a), move_string(pos, r), move_string(pos, c)});
                // The moves go into the PGN as coordinates, which read_move takes as well as the
                // usual notation.
                pgn += "[Result \"1-0\"] " + move_string(pos, a) + " " + move_string(pos, r) + " " +
                       move_string(pos, c) + " 1-0\n";
            }
            unmake_move(pos, BLACK, &r);
        }
        unmake_move(pos, WHITE, &a);
    }
    const Built b = build(pos, pgn);
    expect_consistent_pair(b);
    EXPECT_EQ(b.summary.games_used, lines.size());
    // No position is dropped as too rare in this build, so each one counted is either written or
    // gives way to another with the same key.
    EXPECT_EQ(b.summary.positions_written + b.summary.key_collisions, b.summary.positions);
    // Spot checks: each first move was played in as many games as it has continuations
    std::map<std::string, uint32_t> games_after_first;
    for (const auto& l : lines) games_after_first[l[0]]++;
    // After e2e4, for example, the replies and next white moves make 600 lines, so that record
    // must show 600 wins.
    for (const auto& [first, games] : games_after_first) {
        const BookDataRecord* d = b.find({first});
        ASSERT_NE(d, nullptr) << first;
        EXPECT_EQ(d->white_wins, games) << first;
    }
}

// Random games from a few openings, with random results and ratings (some unrated), and
// games from a black-to-move start whose positions share keys with the usual ones.
std::string random_games(Position& pos, int count, unsigned seed) {
    init_engine_tables(pos);
    // A given seed yields the same sequence of numbers, so a failing collection can be produced
    // again.
    std::mt19937 rng(seed);
    // Common openings let many games share positions. The fourth returns to the start placement
    // and gives the later black-to-move games keys to share; the empty one leaves the whole game
    // random. Each must be legal from the start, as the result of read_move is not looked at
    // below, and the 5 in the draw must match their number.
    const char* openings[] = {"e4 e5 Nf3", "d4 d5 c4", "e4 c5", "Nf3 Nf6 Ng1 Ng8", ""};
    std::string pgn;
    for (int g = 0; g < count; g++) {
        std::string moves = openings[rng() % 5];
        std::istringstream words(moves);
        int side = WHITE;
        std::vector<Move> made;
        for (std::string w; words >> w;) {
            Move m;
            read_move(pos, w, side, m);
            make_move(pos, side, &m);
            made.push_back(m);
            side ^= 1;
        }
        // Random moves fill the game up to 30 half-moves including the opening, so a three-move
        // opening string gets 27 more. Checkmate or stalemate ends it sooner.
        for (int p = int(made.size()); p < 30; p++) {
            const std::vector<Move> legal = legal_moves(pos, side);
            if (legal.empty()) break;
            const Move m = legal[rng() % legal.size()];
            moves += " " + move_string(pos, m);
            make_move(pos, side, &m);
            made.push_back(m);
            side ^= 1;
        }
        // Takes the moves back newest first, so the next game begins at the start again. White
        // made the moves with even subscripts: for three moves the order is 2 white, 1 black, 0
        // white. Testing before the decrement keeps the unsigned i from passing below zero.
        for (size_t i = made.size(); i-- > 0;) unmake_move(pos, i % 2 ? BLACK : WHITE, &made[i]);
        const char* results[] = {"1-0", "0-1", "1/2-1/2"};
        // About one game in four has a white rating of 0, which counts as unrated; other ratings
        // run from 2000 to 2699. The moves end in "*", so the outcome must come from the Result
        // tag.
        pgn += "[WhiteElo \"" + std::to_string(rng() % 4 ? 2000 + rng() % 700 : 0) + "\"]\n[BlackElo \"" +
               std::to_string(2000 + rng() % 700) + "\"]\n[Result \"" + results[rng() % 3] + "\"]\n" + moves + " *\n";
    }
    const std::string black_first = "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\"]";
    // Five copies rated 2500 pass both the two-game minimum and the 2200 floor used by the cases
    // below, so these positions are still there to compete for keys.
    for (int g = 0; g < 5; g++) pgn += black_first + "[WhiteElo \"2500\"][BlackElo \"2500\"][Result \"0-1\"] 1... Nf6 2. Nf3 Ng8 3. Ng1 0-1\n";
    return pgn;
}

struct CapCase {
    const char* name;
    BuildOptions options;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CappedBuild : public ::testing::TestWithParam<CapCase> {};

// A budget small enough for a dozen runs gives the bytes and the numbers of the build that
// keeps every count in memory.
TEST_P(CappedBuild, WritesTheBytesOfTheUncappedBuild) {
    Position pos;
    // Static, so the collection is made once and shared by all the cases. It does not tie them to
    // the first case's pos, because build() sets up the position it is given.
    static const std::string pgn = random_games(pos, 400, 77);
    const Built whole = build(pos, pgn, GetParam().options);
    // The budget is 64 * 1024 = 65536 bytes.
    const Built capped = build(pos, pgn, GetParam().options, 64 << 10);
    EXPECT_EQ(whole.summary.runs_spilled, 0u);
    // Makes sure the budget really forced spilling; without runs the comparison would prove
    // nothing about merging them.
    EXPECT_GE(capped.summary.runs_spilled, 4u);
    expect_consistent_pair(capped);
    ASSERT_EQ(capped.index.size(), whole.index.size());
    EXPECT_GT(whole.index.size(), 100u);
    for (size_t i = 0; i < whole.index.size(); i++) {
        ASSERT_EQ(capped.index[i].key, whole.index[i].key) << i;
        const BookDataRecord &a = capped.data[i], &b = whole.data[i];
        // Comparing the fields as one list checks them together, and a failure prints both records
        // in full. The list needs a common type, hence uint32_t even for the 16-bit fields.
        ASSERT_EQ(std::vector<uint32_t>({a.white_wins, a.black_wins, a.draws, a.white_rating, a.black_rating,
                                         a.side_to_move}),
                  std::vector<uint32_t>({b.white_wins, b.black_wins, b.draws, b.white_rating, b.black_rating,
                                         b.side_to_move}))
            << "record " << i;
    }
    EXPECT_EQ(capped.summary.positions, whole.summary.positions);
    // Counts of one position may be spread over several runs and must be added up before the
    // minimum is applied: one game in each of two runs makes 2, which a minimum of 2 keeps.
    EXPECT_EQ(capped.summary.dropped_min_games, whole.summary.dropped_min_games);
    EXPECT_EQ(capped.summary.key_collisions, whole.summary.key_collisions);
    // Confirms that the collection does contain shared keys, so the choice between them has been
    // compared too.
    EXPECT_GT(whole.summary.key_collisions, 0u);
}

// The numbers stand for plies, min_games and min_elo in that order. A limit of 24 cuts the random
// games, which run to 30 half-moves, while 40 leaves them whole.
INSTANTIATE_TEST_SUITE_P(Options, CappedBuild,
                         ::testing::Values(CapCase{"Defaults", {}}, CapCase{"MinGames", {40, 2, 0}},
                                           CapCase{"MinEloAndPlies", {24, 1, 2200}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
