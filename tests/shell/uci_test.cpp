// SPDX-License-Identifier: GPL-3.0-or-later
// The command loop's effects on the engine's variables: "setoption" for every option,
// the Hash re-size, the "go" limits with the moves of "searchmoves", and the move input of
// "position".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "book/book.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

// ---------------------------------------------------------------------------------------
// setoption
// ---------------------------------------------------------------------------------------

struct OptionCase {
    const char* line;
    // A function rather than a value, since the variable must be read after the command has run.
    std::function<long()> read;
    long expected;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.line; }

// Engine initialised (so Hash re-sizes), options at their defaults before every case.
class Options : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override {
        init_engine_tables(pos);
        defaults();
    }
    // Goes through the command so that the tables are re-sized along with hash_mb; after a case of
    // 1000 MB the big tables would otherwise stay for the tests that follow.
    void TearDown() override {
        execute_command(pos, "setoption name Hash value 16");
        defaults();
    }
    // Writes the variables directly, so a case's start does not depend on the command under test.
    // hash_mb and book_open are not among them: TearDown restores the first, and the test that
    // sets the second clears it.
    static void defaults() {
        multipv_count = 1, multipv_exact = 1, engine_flags = 0, forward_pruning = 0, extensions = 0;
        nullmove_r = 0, contempt = 0, style_solid = 0, style_risky = 0, book_enabled = 0;
        move_overhead = 0;
    }
};

class SetOption : public Options, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(SetOption, StoresWhatTheOptionSays) {
    execute_command(pos, GetParam().line);
    EXPECT_EQ(GetParam().read(), GetParam().expected) << GetParam().line;
}

// These readers widen the engine's variables to long, so that one type of expected value serves
// all options.
long hash() { return hash_mb; }
long multipv() { return multipv_count; }
long exact() { return multipv_exact; }
long flags() { return engine_flags; }
long pruning() { return forward_pruning; }
long ext() { return extensions; }
long nullmove() { return nullmove_r; }
long cont() { return contempt; }
// Packs both switches into one number: solid reads as 10, risky as 1, normal as 0, and 11 would
// show that both are set.
long style() { return style_solid * 10 + style_risky; }
long book() { return book_enabled; }
long overhead() { return move_overhead; }

// Numbers out of range are held to a limit (MultiPV 500 to MAX_MULTIPV, 0 to 1), replaced
// (Nullmove_(R) 7 by 0) or cut to fewer bits: 300 - 256 = 44 for Extensions, 70000 - 65536 = 4464
// for Contempt. MultiPV_Search takes an unknown word like "fast". The Hash values 196 to 204 in
// the list are stored larger than given, such as 196 as 206 and 200 as 205, while 195 and 205 are
// stored as they are.
INSTANTIATE_TEST_SUITE_P(
    Options, SetOption,
    ::testing::Values(
        OptionCase{"setoption name Hash value 64", hash, 64}, OptionCase{"setoption name Hash value 195", hash, 195},
        OptionCase{"setoption name Hash value 196", hash, 206}, OptionCase{"setoption name Hash value 199", hash, 209},
        OptionCase{"setoption name Hash value 200", hash, 205}, OptionCase{"setoption name Hash value 204", hash, 209},
        OptionCase{"setoption name Hash value 205", hash, 205},
        OptionCase{"setoption name Hash value 1000", hash, 1000},
        OptionCase{"setoption name MultiPV value 3", multipv, 3},
        OptionCase{"setoption name MultiPV value 0", multipv, 1},
        OptionCase{"setoption name MultiPV value 500", multipv, MAX_MULTIPV},
        OptionCase{"setoption name MultiPV_Search value fast", exact, 0},
        OptionCase{"setoption name MultiPV_Search value banana", exact, 0},
        OptionCase{"setoption name MultiPV_Search value exact", exact, 1},
        OptionCase{"setoption name Combination_Search value true", flags, COMBINATION_SEARCH_FLAG},
        OptionCase{"setoption name Combination_Search value false", flags, 0},
        OptionCase{"setoption name Knowledge value none", flags, KNOWLEDGE_NONE_FLAG},
        OptionCase{"setoption name Knowledge value full", flags, 0},
        OptionCase{"setoption name Forward_Pruning value more", pruning, 1},
        OptionCase{"setoption name Forward_Pruning value max", pruning, 2},
        OptionCase{"setoption name Forward_Pruning value normal", pruning, 0},
        OptionCase{"setoption name Extensions value -4", ext, -4},
        OptionCase{"setoption name Extensions value 300", ext, 44},  // low 8 bits, signed
        OptionCase{"setoption name Nullmove_(R) value 4", nullmove, 4},
        OptionCase{"setoption name Nullmove_(R) value 7", nullmove, 0},
        OptionCase{"setoption name Nullmove_(R) value automatic", nullmove, 0},
        OptionCase{"setoption name Contempt value -50", cont, -50},
        OptionCase{"setoption name Contempt value 70000", cont, 4464},  // low 16 bits, signed
        OptionCase{"setoption name Style value solid", style, 10},
        OptionCase{"setoption name Style value risky", style, 1},
        OptionCase{"setoption name Style value normal", style, 0},
        OptionCase{"setoption name Use_Engine_Book value true", book, 0},  // no book file pair here
        // a name of two words, milliseconds held to 0..5000
        OptionCase{"setoption name Move Overhead value 150", overhead, 150},
        OptionCase{"setoption name Move Overhead value 0", overhead, 0},
        OptionCase{"setoption name Move Overhead value 9000", overhead, 5000},
        OptionCase{"setoption name Move Overhead value -30", overhead, 0},
        OptionCase{"setoption name Move Overhead", overhead, 0},
        OptionCase{"setoption name Move value 150", overhead, 0},
        OptionCase{"setoption name multipv value 5", multipv, 1},          // names are case-sensitive
        OptionCase{"setoption name MultiPV", multipv, 1}));                // a missing value reads as 0

// The first two switches are bits of one variable, engine_flags: setting one must keep the other,
// and "false" must clear its own bit alone. The two style switches work the other way: choosing
// one clears the other.
TEST_F(Options, OneOptionLeavesTheOthersAlone) {
    execute_command(pos, "setoption name Combination_Search value true");
    execute_command(pos, "setoption name Knowledge value none");
    EXPECT_EQ(engine_flags, COMBINATION_SEARCH_FLAG | KNOWLEDGE_NONE_FLAG);
    execute_command(pos, "setoption name Combination_Search value false");
    EXPECT_EQ(engine_flags, KNOWLEDGE_NONE_FLAG);
    execute_command(pos, "setoption name Style value risky");
    execute_command(pos, "setoption name Style value solid");
    EXPECT_EQ(style_solid, 1);
    EXPECT_EQ(style_risky, 0);
}

// book_open is set by hand in place of opening a book file; with no book open the option leaves
// book_enabled at 0, as the SetOption case shows. A value other than "true", here "yes", switches
// the book off.
TEST_F(Options, BookSwitchFollowsTheValueWhileTheBookIsOpen) {
    book_open = 1;
    execute_command(pos, "setoption name Use_Engine_Book value true");
    EXPECT_EQ(book_enabled, 1);
    execute_command(pos, "setoption name Use_Engine_Book value yes");
    EXPECT_EQ(book_enabled, 0);
    // defaults() does not cover this flag, so the test must clear it, or later cases would run as
    // if a book were open.
    book_open = 0;
}

struct HashSizeCase {
    int megabytes;
    // tt_mask is the last index of each colour's transposition table, one less than its number of
    // entries; score_table_size is a number of entries.
    uint32_t tt_mask, score_table_size;
};
void PrintTo(const HashSizeCase& c, std::ostream* os) { *os << c.megabytes << " MB"; }

class HashResize : public Options, public ::testing::WithParamInterface<HashSizeCase> {};

// The command must leave three tables of the expected sizes, emptied and not overlapping. The
// pointers are asserted before the entries are touched, since going through a null table could end
// the whole test program.
TEST_P(HashResize, ReplacesTheTablesAndClearsThem) {
    const HashSizeCase& c = GetParam();
    tt_set_filled(7);
    execute_command(pos, ("setoption name Hash value " + std::to_string(c.megabytes)).c_str());
    EXPECT_EQ(tt_mask, c.tt_mask);
    EXPECT_EQ(ev.score_table_size, c.score_table_size);
    ASSERT_NE(tt[WHITE], nullptr);
    ASSERT_NE(tt[BLACK], nullptr);
    ASSERT_NE(ev.score_table, nullptr);
    EXPECT_EQ(tt_filled(), 0u);
    EXPECT_EQ(tt_slot(BLACK, tt_mask)->depth, TT_EMPTY_DEPTH);
    // The first and last entries of the three tables are distinct memory, whether the
    // tables share one block or not
    for (uint32_t i : {0u, tt_mask}) {
        // Each table gets its own mark. All marks are written before the first is read back, as
        // only then does an overlap show: a later write would have replaced an earlier mark.
        tt_slot(WHITE, i)->check = 0x1111;
        tt_slot(BLACK, i)->check = 0x2222;
    }
    for (uint32_t i : {0u, ev.score_table_size - 1}) score_table_entry(i).lock = 0x3333;
    for (uint32_t i : {0u, tt_mask}) {
        EXPECT_EQ(tt_slot(WHITE, i)->check, 0x1111u) << i;
        EXPECT_EQ(tt_slot(BLACK, i)->check, 0x2222u) << i;
    }
    for (uint32_t i : {0u, ev.score_table_size - 1}) EXPECT_EQ(score_table_entry(i).lock, 0x3333u) << i;
}

// 0 MB still gives two slots per colour and one score entry, so there is memory behind the
// pointers. 0x7FFF means 32768 slots per colour and 0x7FFFF means 524288. The slots come in powers
// of two: 3 MB gets 65536 of them, while its score table of 196608 entries is not held to one.
INSTANTIATE_TEST_SUITE_P(Sizes, HashResize,
                         ::testing::Values(HashSizeCase{0, 1, 1}, HashSizeCase{1, 0x7FFF, 32768},
                                           HashSizeCase{3, 0xFFFF, 3 * 65536}, HashSizeCase{16, 0x7FFFF, 524288}));

// "Clear Hash" is a name of two words without a value. Depth, check and fill count are written
// first, so that each can be seen to change.
TEST_F(Options, ClearHashEmptiesTheTranspositionTables) {
    tt_slot(WHITE, 5)->depth = 3;
    tt_slot(WHITE, 5)->check = 12345;
    tt_set_filled(1);
    execute_command(pos, "setoption name Clear Hash");
    EXPECT_EQ(tt_slot(WHITE, 5)->depth, TT_EMPTY_DEPTH);
    EXPECT_EQ(tt_slot(WHITE, 5)->check, 0u);
    EXPECT_EQ(tt_filled(), 0u);
}

// ---------------------------------------------------------------------------------------
// go limits
// ---------------------------------------------------------------------------------------

struct GoCase {
    const char* line;
    uint8_t go_mode;
    // Times and the increment are in centiseconds, while the line gives milliseconds: wtime 5000
    // becomes 500. timed_search is 1 in the modes ruled by a clock and 0 for depth, mate, nodes
    // and infinite.
    int32_t timed_search, time_white, time_black, increment;
    int16_t moves_to_go;
    // An iteration number, not the depth named in the line; MAX_PLY is expected when the line sets
    // no depth.
    int8_t max_depth;
    uint32_t node_limit;
    uint8_t pondering;
};
void PrintTo(const GoCase& c, std::ostream* os) { *os << c.line; }

class GoLimits : public ::testing::TestWithParam<GoCase> {};

// The line under test is read after another "go" whose values must all be gone: for a plain "go"
// the times are 0 again, moves_to_go is 1 and the node limit 0. read_go_limits takes the line
// alone, so no position is needed.
TEST_P(GoLimits, ReadsTheKeywords) {
    const GoCase& c = GetParam();
    // Leftovers of an earlier "go" that every "go" resets
    read_go_limits("go wtime 9000 btime 9000 winc 700 movestogo 9 depth 3 nodes 5");
    searcher.pondering = 0;
    read_go_limits(c.line);
    EXPECT_EQ(searcher.go_mode, c.go_mode);
    EXPECT_EQ(searcher.timed_search, c.timed_search);
    EXPECT_EQ(searcher.time_left[WHITE], c.time_white);
    EXPECT_EQ(searcher.time_left[BLACK], c.time_black);
    EXPECT_EQ(searcher.increment, c.increment);
    EXPECT_EQ(searcher.moves_to_go[WHITE], c.moves_to_go);
    EXPECT_EQ(searcher.moves_to_go[BLACK], c.moves_to_go);
    EXPECT_EQ(searcher.max_depth, c.max_depth);
    EXPECT_EQ(searcher.node_limit, c.node_limit);
    EXPECT_EQ(searcher.pondering, c.pondering);
    EXPECT_EQ(ev.iteration_depth, 0);
    searcher.pondering = 0;
}

// "go" without limits is a clock search with both times at 0. The increment is one value for both
// colours, set by the later of winc and binc: 200 in the second case, 100 in the third. The
// division by 10 drops the remainder, so wtime 1009 gives 100. movetime 2500 puts 250 on both
// clocks. The last time, 4294967296000, is a multiple of 2^32, so a wrap to 32 bits would read it
// as 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoLimits,
    ::testing::Values(GoCase{"go", GO_CLOCK, 1, 0, 0, 0, 1, MAX_PLY, 0, 0},
                      GoCase{"go wtime 5000 btime 3000 winc 1000 binc 2000", GO_CLOCK, 1, 500, 300, 200, 1, MAX_PLY, 0, 0},
                      GoCase{"go btime 3000 binc 2000 winc 1000", GO_CLOCK, 1, 0, 300, 100, 1, MAX_PLY, 0, 0},
                      GoCase{"go wtime 60000 btime 60000 movestogo 40", GO_MOVESTOGO, 1, 6000, 6000, 0, 40, MAX_PLY, 0, 0},
                      // the info lines show iteration + 2: depth 5 is iteration 3, and
                      // iteration 2 (depth 4) is the shallowest
                      GoCase{"go depth 5", GO_DEPTH, 0, 0, 0, 0, 1, 3, 0, 0},
                      GoCase{"go depth 12", GO_DEPTH, 0, 0, 0, 0, 1, 10, 0, 0},
                      GoCase{"go depth 3", GO_DEPTH, 0, 0, 0, 0, 1, 2, 0, 0},
                      GoCase{"go depth 200", GO_DEPTH, 0, 0, 0, 0, 1, MAX_PLY, 0, 0},
                      GoCase{"go depth", GO_DEPTH, 0, 0, 0, 0, 1, 2, 0, 0},
                      // a mate in N moves is seen by iteration 2N
                      GoCase{"go mate 3", GO_DEPTH, 0, 0, 0, 0, 1, 6, 0, 0},
                      GoCase{"go mate 1", GO_DEPTH, 0, 0, 0, 0, 1, 2, 0, 0},
                      GoCase{"go mate 30", GO_DEPTH, 0, 0, 0, 0, 1, MAX_PLY, 0, 0},
                      GoCase{"go mate -4", GO_DEPTH, 0, 0, 0, 0, 1, 2, 0, 0},
                      GoCase{"go nodes 100000", GO_INFINITE, 0, 0, 0, 0, 1, MAX_PLY, 100000, 0},
                      GoCase{"go movetime 2500", GO_MOVETIME, 1, 250, 250, 0, 1, MAX_PLY, 0, 0},
                      GoCase{"go infinite", GO_INFINITE, 0, 0, 0, 0, 1, MAX_PLY, 0, 0},
                      GoCase{"go ponder wtime 1009 btime 1000", GO_CLOCK, 1, 100, 100, 0, 1, MAX_PLY, 0, 1},
                      GoCase{"go searchmoves e2e4 d2d4 depth 7", GO_DEPTH, 0, 0, 0, 0, 1, 5, 0, 0},
                      GoCase{"go;movetime;1000", GO_MOVETIME, 1, 100, 100, 0, 1, MAX_PLY, 0, 0},
                      // times past 32 bits are held to 10^9 ms instead of wrapping round
                      GoCase{"go wtime 109999999999 btime -109999999999 winc 99999999999", GO_CLOCK, 1,
                             100000000, -100000000, 100000000, 1, MAX_PLY, 0, 0},
                      GoCase{"go movetime 4294967296000", GO_MOVETIME, 1, 100000000, 100000000, 0, 1, MAX_PLY, 0,
                             0}));

// ---------------------------------------------------------------------------------------
// searchmoves
// ---------------------------------------------------------------------------------------

struct SearchMovesCase {
    const char* fen;
    const char* line;
    std::vector<std::string> moves;     // search_moves afterwards, in order
    std::vector<std::string> messages;  // the info strings, in order
    int32_t time_black;                 // a keyword after the list is still read
};
void PrintTo(const SearchMovesCase& c, std::ostream* os) { *os << c.line; }

class SearchMoves : public ::testing::TestWithParam<SearchMovesCase> {
protected:
    Position pos;  // the position the test sets up
    void SetUp() override { init_engine_tables(pos); }
    // The move list lives in the shared searcher and would otherwise be carried into later tests.
    void TearDown() override { searcher.search_move_count = 0, searcher.pondering = 0; }
};

// The moves after "searchmoves" up to the next keyword become the legal root moves to
// search, each once; the others are named in an info string and skipped, and a list
// without a legal move leaves the search to all moves.
TEST_P(SearchMoves, KeepsTheLegalListedMoves) {
    const SearchMovesCase& c = GetParam();
    ASSERT_EQ(set_position(pos, c.fen), 1);
    searcher.search_move_count = 5;  // a leftover that every "go" resets
    // Two steps: read_go_limits takes the list from the line without a board, and
    // select_search_moves turns it into moves of pos. The expected messages come from the second
    // step, so the capture starts just before it.
    read_go_limits(c.line);
    pos.ply = 1;
    // Finding out whether a move is legal may involve making it and taking it back; the key and
    // the consistency check below show that nothing of that stays.
    const uint32_t key = pos.key_check;
    testing::internal::CaptureStdout();
    select_search_moves(pos);
    const std::string out = testing::internal::GetCapturedStdout();

    std::vector<std::string> moves;
    for (int k = 0; k < searcher.search_move_count; k++) moves.push_back(move_string(pos, searcher.search_moves[k]));
    EXPECT_EQ(moves, c.moves);
    std::vector<std::string> messages;
    // Cuts the output at each line feed. Text after the last line feed would not be seen, so a
    // message must end with one to be counted.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        messages.push_back(out.substr(at, end - at));
    std::vector<std::string> expected;
    for (const std::string& m : c.messages) expected.push_back("info string searchmoves: " + m);
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(searcher.time_left[BLACK], c.time_black);
    EXPECT_EQ(pos.key_check, key);  // the position is left as it was
    EXPECT_TRUE(position_is_consistent(pos));
}

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Comes last among a case's messages, after the skipped moves: for "go searchmoves e7e5 xyzzy"
// both words are refused first, then this follows. An empty list gives it alone.
const char* const NO_SEARCHMOVES_LEFT = "no legal move listed, all moves are searched";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, SearchMoves,
    ::testing::Values(
        SearchMovesCase{START_FEN, "go", {}, {}, 0},
        SearchMovesCase{START_FEN, "go searchmoves e2e4 d2d4", {"e2e4", "d2d4"}, {}, 0},
        SearchMovesCase{START_FEN, "go wtime 1000 searchmoves e2e4 d2d4 btime 2000 winc 10", {"e2e4", "d2d4"}, {}, 200},
        SearchMovesCase{START_FEN, "go searchmoves g1f3 ponder btime 500", {"g1f3"}, {}, 50},
        SearchMovesCase{START_FEN, "go searchmoves e2e4 e2e5 d2d4", {"e2e4", "d2d4"},
                        {"e2e5 is not a legal move, skipped"}, 0},
        SearchMovesCase{START_FEN, "go searchmoves e2e4 e2e4 g1f3", {"e2e4", "g1f3"}, {}, 0},
        SearchMovesCase{START_FEN, "go searchmoves e7e5 xyzzy",  {},
                        {"e7e5 is not a legal move, skipped", "xyzzy is not a legal move, skipped", NO_SEARCHMOVES_LEFT}, 0},
        SearchMovesCase{START_FEN, "go searchmoves", {}, {NO_SEARCHMOVES_LEFT}, 0},
        SearchMovesCase{START_FEN, "go searchmoves btime 300", {}, {NO_SEARCHMOVES_LEFT}, 30},
        SearchMovesCase{START_FEN, "go searchmoves a2a3 searchmoves h2h3", {"a2a3", "h2h3"}, {}, 0},
        // the pinned knight may not move; the king may not walk into the rook's file
        SearchMovesCase{"3rk3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "go searchmoves e2f4 e1d1 e1f1", {"e1f1"},
                        {"e2f4 is not a legal move, skipped", "e1d1 is not a legal move, skipped"}, 0},
        // a promotion names its piece; the queen's is a different move
        SearchMovesCase{"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "go searchmoves e7e8n", {"e7e8n"}, {}, 0},
        SearchMovesCase{"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "go searchmoves e7e8n e7e8q", {"e7e8n", "e7e8q"}, {}, 0},
        // black to move: a white move is not one of them
        SearchMovesCase{"4k3/8/8/8/8/8/8/4K3 b - - 0 1", "go searchmoves e1e2 e8d7", {"e8d7"},
                        {"e1e2 is not a legal move, skipped"}, 0}));
// clang-format on

// ---------------------------------------------------------------------------------------
// Move input
// ---------------------------------------------------------------------------------------

struct MoveTextCase {
    const char* fen;
    const char* text;
    int made;
    const char* board_after;  // placement field of the FEN afterwards
};
void PrintTo(const MoveTextCase& c, std::ostream* os) { *os << c.text << " in " << c.fen; }

class MoveText : public ::testing::TestWithParam<MoveTextCase> {};

// The first field of a FEN ends at the first blank. Side to move, castling rights and counters are
// cut off, so the cases need to state the pieces only.
std::string placement(Position& pos) {
    char fen[128];
    position_to_fen(pos, fen, sizeof fen);
    return std::string(fen).substr(0, std::string(fen).find(' '));
}

TEST_P(MoveText, MakesTheFirstLegalMoveWithThatText) {
    Position pos;
    const MoveTextCase& c = GetParam();
    ASSERT_EQ(set_position(pos, c.fen), 1);
    const uint32_t key = pos.key_check;
    EXPECT_EQ(apply_move_text(pos, c.text), c.made) << c.text;
    EXPECT_EQ(placement(pos), c.board_after);
    EXPECT_TRUE(position_is_consistent(pos));
    // The key is compared only for a refused text, since a made move changes it.
    if (!c.made) {
        EXPECT_EQ(pos.key_check, key);
    }
}

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const PROMOTION = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";
// The knight on e2 is the only piece between the rook on e7 and the king on e1. A knight's move
// always leaves its file, so none of its moves is legal.
const char* const PINNED = "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1";
// The pawn on e4 can take the pawn on d5 or step to e5. There is no other capture, so the short
// form "ed" is enough to name it.
const char* const CAPTURE = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";

// In the short forms the knight is S: "Sf3" gives the same board as g1f3, with or without the file
// or rank it comes from, while "Nf3" matches nothing. Castling may be written with o, 0 or O, or
// as the king's move. "e8" fits four promotions, and the first one found, the queen's, is made.
INSTANTIATE_TEST_SUITE_P(
    Forms, MoveText,
    ::testing::Values(MoveTextCase{START, "g1f3", 1, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R"},
                      MoveTextCase{START, "Sf3", 1, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R"},
                      MoveTextCase{START, "S1f3", 1, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R"},
                      MoveTextCase{START, "Sgf3", 1, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R"},
                      MoveTextCase{START, "e4", 1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR"},
                      MoveTextCase{START, "e2e5", 0, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"},
                      MoveTextCase{START, "Nf3", 0, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"},
                      MoveTextCase{START, "", 0, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"},
                      MoveTextCase{CASTLING, "e1g1", 1, "r3k2r/8/8/8/8/8/8/R4RK1"},
                      MoveTextCase{CASTLING, "o-o", 1, "r3k2r/8/8/8/8/8/8/R4RK1"},
                      MoveTextCase{CASTLING, "0-0", 1, "r3k2r/8/8/8/8/8/8/R4RK1"},
                      MoveTextCase{CASTLING, "O-O-O", 1, "r3k2r/8/8/8/8/8/8/2KR3R"},
                      MoveTextCase{PROMOTION, "e7e8n", 1, "4N3/8/8/8/8/8/k7/4K3"},
                      MoveTextCase{PROMOTION, "e8", 1, "4Q3/8/8/8/8/8/k7/4K3"},  // the queen comes first
                      MoveTextCase{PINNED, "e2f4", 0, "4k3/4r3/8/8/8/8/4N3/4K3"},
                      MoveTextCase{PINNED, "Sf4", 0, "4k3/4r3/8/8/8/8/4N3/4K3"},
                      MoveTextCase{CAPTURE, "ed", 1, "4k3/8/8/3P4/8/8/8/4K3"},
                      MoveTextCase{CAPTURE, "ed5", 1, "4k3/8/8/3P4/8/8/8/4K3"},
                      MoveTextCase{CAPTURE, "e4d5", 1, "4k3/8/8/3P4/8/8/8/4K3"}));

}  // namespace
