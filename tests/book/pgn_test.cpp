// SPDX-License-Identifier: GPL-3.0-or-later
// The builder's PGN reader: PGN as found in the wild, one row per awkward input with the
// moves, result marker and tags that must come out of it; and input that is no PGN at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "book/builder/pgn.h"

namespace {

// What the reader made of one game.
struct ReadGame {
    // Expected moves in the tables use the same form, so "e4 e5" compares as one string; a game
    // without moves gives "".
    std::string moves;  // joined by spaces
    std::string termination;
    std::string event, white, result, white_elo, fen;
};

// One PgnGame is handed to next() for each game in turn, so a value left over from the game before
// would show in the row that follows.
std::vector<ReadGame> read_all(const std::string& text, size_t max_moves = 1000) {
    // The stream reads the string's own buffer, so text must outlive it; mode "rb" never writes,
    // which is why casting the const away does no damage.
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    // fmemopen may refuse a size of zero, so empty text is read from an empty temporary file
    // instead.
    if (text.empty()) f = std::tmpfile();
    std::vector<ReadGame> out;
    if (!f) {
        ADD_FAILURE() << "no stream";
        return out;
    }
    PgnReader reader(f, max_moves);
    PgnGame g;
    while (reader.next(g)) {
        ReadGame r;
        // The separator goes before each move but the first: "e4", then " e5", gives "e4 e5" with
        // no blank at the end.
        for (const auto& m : g.moves) r.moves += (r.moves.empty() ? "" : " ") + m;
        r.termination = g.termination;
        r.event = g.event, r.white = g.white, r.result = g.result, r.white_elo = g.white_elo;
        // A game without a FEN tag is recorded as "-", which can't be mistaken for a FEN that was
        // read as empty.
        r.fen = g.has_fen ? g.fen : "-";
        // Games count from 1, and the check runs before push_back: with two games stored the third
        // must carry number 3.
        EXPECT_EQ(g.number, out.size() + 1);
        out.push_back(r);
    }
    std::fclose(f);
    return out;
}

struct PgnCase {
    const char* name;
    std::string input;
    // One entry per expected game, parallel to terminations; its length is also the number of
    // games the input must yield, so {} means none at all.
    std::vector<std::string> moves;  // per game
    std::vector<std::string> terminations;
};
void PrintTo(const PgnCase& c, std::ostream* os) { *os << c.name; }

class PgnRead : public ::testing::TestWithParam<PgnCase> {};

TEST_P(PgnRead, GivesTheMainLineAndTheResultMarker) {
    const PgnCase& c = GetParam();
    const auto games = read_all(c.input);
    // Fatal, because the loop below indexes both expectation lists by the number of games read.
    ASSERT_EQ(games.size(), c.moves.size());
    for (size_t i = 0; i < games.size(); i++) {
        EXPECT_EQ(games[i].moves, c.moves[i]) << "game " << i + 1;
        EXPECT_EQ(games[i].termination, c.terminations[i]) << "game " << i + 1;
    }
}

// The Result tag says 1-0 in every row that uses it, whatever marker ends the moves.
// SemicolonComment expects 1/2-1/2 and MissingFinalResult expects "", so termination has to come
// from the move text and never from the tag.
const std::string TAGS = "[Event \"E\"]\n[Result \"1-0\"]\n\n";

// In NestedVariations the ")" inside the brace and semicolon comments must not close a variation;
// if one did, moves such as c4 or e5 would leak into "e4 c5 Nf3". The row names become part of the
// test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgnRead,
    ::testing::Values(
        PgnCase{"Plain", TAGS + "1. e4 e5 2. Nf3 Nc6 1-0\n", {"e4 e5 Nf3 Nc6"}, {"1-0"}},
        PgnCase{"BraceComments", TAGS + "1. e4 {best (by far); 2. d4} e5 {multi\nline} 1-0", {"e4 e5"}, {"1-0"}},
        PgnCase{"SemicolonComment", TAGS + "1. e4 ; a { that is not opened\ne5 1/2-1/2", {"e4 e5"}, {"1/2-1/2"}},
        PgnCase{"NestedVariations",
                TAGS + "1. e4 (1. d4 d5 (1... Nf6 {a ) in a comment} 2. c4) 2. c4) 1... c5 (; ) here\n1... e5) 2. Nf3 0-1",
                {"e4 c5 Nf3"},
                {"0-1"}},
        PgnCase{"NagsAndSuffixes", TAGS + "1. e4! $1 e5?? $4 2. Nf3!? Nc6?! 3. Bb5!! a6 1-0",
                {"e4 e5 Nf3 Nc6 Bb5 a6"}, {"1-0"}},
        PgnCase{"MoveNumbersWithOneOrThreeDots", TAGS + "1.e4 1...e5 2. Nf3 2... Nc6 3 . Bb5 3 ... a6 1-0",
                {"e4 e5 Nf3 Nc6 Bb5 a6"}, {"1-0"}},
        PgnCase{"CheckAndMateSigns", TAGS + "1. f3 e5 2. g4 Qh4# 0-1", {"f3 e5 g4 Qh4"}, {"0-1"}},
        PgnCase{"PromotionsAndCastling", TAGS + "1. O-O 0-0-0 2. e8=Q e1Q+ 3. bxa8=N# 1-0",
                {"O-O 0-0-0 e8=Q e1Q bxa8=N"}, {"1-0"}},
        PgnCase{"CrLfLineEnds", "[Event \"E\"]\r\n[Result \"1-0\"]\r\n\r\n1. e4 e5\r\n2. Nf3 1-0\r\n",
                {"e4 e5 Nf3"}, {"1-0"}},
        PgnCase{"ByteOrderMark", "\xEF\xBB\xBF" + TAGS + "1. d4 d5 1-0", {"d4 d5"}, {"1-0"}},
        PgnCase{"EscapedLine", TAGS + "% a line for the reader only: 1. h4\n1. e4 e5 1-0", {"e4 e5"}, {"1-0"}},
        PgnCase{"MissingFinalResult", TAGS + "1. e4 e5\n\n" + TAGS + "1. d4 d5 1-0\n\n" + TAGS + "1. c4",
                {"e4 e5", "d4 d5", "c4"}, {"", "1-0", ""}},
        PgnCase{"UnfinishedGame", TAGS + "1. e4 *\n", {"e4"}, {"*"}},
        PgnCase{"MoveTextWithoutTags", "1. e4 e5 1-0\n1. d4 0-1", {"e4 e5", "d4"}, {"1-0", "0-1"}},
        PgnCase{"TagsOnly", TAGS, {""}, {""}},
        PgnCase{"NoGames", "\n\n   {just a comment}\n; and another\n", {}, {}},
        PgnCase{"LongTokenIsCut", TAGS + "1. " + std::string(100000, 'x') + " e5 1-0",
                {std::string(PGN_MAX_TOKEN, 'x') + " e5"}, {"1-0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Escaped quotes and backslashes come out bare, and 1000 letters are cut to PGN_MAX_TAG_VALUE. The
// tag without a closing quote must cost neither the tags read before it nor the move after it.
TEST(PgnTags, ReadsEscapesAndCutsWhatIsTooLong) {
    const auto games = read_all(
        "[Event \"The \\\"Big\\\" Open \\\\ 2024\"]\n"
        "[White \"" + std::string(1000, 'w') + "\"]\n"
        "[WhiteElo \"2400\"]\n"
        "[Result \"1/2-1/2\"]\n"
        "[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n"
        "[Broken \"no closing quote\n"
        "[Black \"B\"]\n\n1. Ka2 1/2-1/2");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].event, "The \"Big\" Open \\ 2024");
    EXPECT_EQ(games[0].white, std::string(PGN_MAX_TAG_VALUE, 'w'));
    EXPECT_EQ(games[0].white_elo, "2400");
    EXPECT_EQ(games[0].result, "1/2-1/2");
    EXPECT_EQ(games[0].fen, "8/8/8/8/8/8/8/K6k w - - 0 1");
    EXPECT_EQ(games[0].moves, "Ka2");
}

// Six half-moves with a limit of 3 keep "e4 e5 Nf3". The reader still has to run through the other
// three to reach 1-0, or they would spill into the second game.
TEST(PgnLimits, KeepsAtMostTheMovesAskedForAndStillFindsTheEnd) {
    const auto games = read_all(TAGS + "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n" + TAGS + "1. d4 0-1", 3);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].moves, "e4 e5 Nf3");
    EXPECT_EQ(games[0].termination, "1-0");
    EXPECT_EQ(games[1].moves, "d4");
}

TEST(PgnGarbage, RandomBytesEndTheReadWithoutHarm) {
    // Whatever the bytes, the reader ends, keeps its limits, and a game after them is read
    std::mt19937 rng(12345);
    // The generator is seeded once with a constant, so the 20 rounds differ from each other but
    // repeat exactly from run to run.
    for (int round = 0; round < 20; round++) {
        std::string bytes(200000, '\0');
        for (auto& b : bytes) b = char(rng() & 0xFF);
        // Close whatever comment or variation the bytes left open
        bytes += "\n}\n" + std::string(1000, ')') + "\n" + TAGS + "1. e4 1-0\n";
        const auto games = read_all(bytes, 40);
        ASSERT_FALSE(games.empty());
        // The random part may yield games of its own, so only the last one is known: the game
        // appended after the bytes.
        EXPECT_EQ(games.back().moves, "e4");
        for (const auto& g : games) {
            EXPECT_LE(g.event.size(), PGN_MAX_TAG_VALUE);
            // Each of at most 40 moves takes up to PGN_MAX_TOKEN characters plus one separating
            // blank, which bounds the joined string.
            EXPECT_LE(g.moves.size(), 40 * (PGN_MAX_TOKEN + 1));
        }
    }
}

}  // namespace
