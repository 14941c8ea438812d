// SPDX-License-Identifier: GPL-3.0-or-later
// Pawn structure: the file scores and flag words of small formations worked out by hand
// (doubled, isolated, duo, backward, passed, closed paths, unsupportable pawns), each row
// checked again on the colour-flipped board; the shelter figures; the wing adjustment and
// the uncached wing majorities; the per-pawn terms on hand-made attack maps; and the pawn
// hash, whose hits must give exactly what a fresh scoring gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "eval/term_setup.h"

namespace {

// The same position with the colours exchanged and the board turned over.
std::string flip_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep, rest;
    in >> placement >> side >> castling >> ep;
    std::getline(in, rest);
    std::string ranks[8];
    int r = 0;
    for (char ch : placement) {
        if (ch == '/') {
            r++;
            continue;
        }
        ranks[r] += std::isalpha(static_cast<unsigned char>(ch)) ? char(std::isupper(ch) ? std::tolower(ch)
                                                                                         : std::toupper(ch))
                                                                 : ch;
    }
    std::string out;
    for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
    std::string flipped_castling;
    for (char ch : castling)
        flipped_castling += ch == '-' ? ch : char(std::isupper(ch) ? std::tolower(ch) : std::toupper(ch));
    std::string flipped_ep = ep;
    if (ep != "-") flipped_ep[1] = ep[1] == '3' ? '6' : '3';
    return out + " " + (side == "w" ? "b" : "w") + " " + flipped_castling + " " + flipped_ep + rest;
}

// Sets up the FEN and scores one colour's files as a pawn-hash miss does.
int score_files(Position& pos, const std::string& fen, int color) {
    EXPECT_EQ(set_position(pos, fen), 1) << fen;
    std::memset(ev.pawn_file_info, 0, sizeof ev.pawn_file_info);
    ev.passer_flags = 0;
    ev.pawn_file_min[WHITE] = ev.pawn_file_min[BLACK] = ev.pawn_file_max[WHITE] = ev.pawn_file_max[BLACK] = 0xFF;
    return score_pawn_files(pos, color);
}

// ---------------------------------------------------------------------------------------
// File scoring
// ---------------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    const char* fen;
    int color;
    int score;                 // score_pawn_files of the colour
    const char* files;         // files whose words are checked, e.g. "fg"
    uint16_t words[3];         // their expected words, in the same order
    bool passer;               // the colour's passer_flags bit
};

// Each row's arithmetic is in its comment: v = file base + front-pawn table, then the rules.
const FileCase file_cases[] = {
    // f2: 2 - 2 = 0, weak (no cover, no attacker), covered ahead by g2: 0. g2/g3 with f2
    // behind: not penalised as doubled, 0 + 2 = 2; the black pawns keep both from passing
    // and their attacks on f6/g6 leave the paths open.
    {"DoubledG2G3BesideF2", "4k3/5pp1/8/8/8/6P1/5PP1/4K3 w - - 0 1", WHITE, 2, "fg", {0x80, 0x01}, false},
    // g3/g4 are doubled: 0 + 2 - 25; g4 weak; f2 can still come up beside it: -23.
    {"DoubledG3G4", "4k3/5pp1/8/8/6P1/6P1/5P2/4K3 w - - 0 1", WHITE, -23, "fg", {0x80, 0x81}, false},
    // A single isolated pawn on its second rank: a-file -4 - (16 + 1) = -21, path closed by a7.
    {"IsolatedRookPawn", "4k3/p7/8/8/8/8/P7/4K3 w - - 0 1", WHITE, -21, "a", {0x282}, false},
    // d-file: 5 - 8 - (25 + 2) = -30.
    {"IsolatedCentrePawn", "4k3/3p4/8/8/8/8/3P4/4K3 w - - 0 1", WHITE, -30, "d", {0x282}, false},
    // Three isolated files: -21 - 29 - 30 and a further 3 x 3 x 3.
    {"ThreeIsolatedFiles", "4k3/p1p1p3/8/8/8/8/P1P1P3/4K3 w - - 0 1", WHITE, -107, "ace", {0x282, 0x282, 0x282},
     false},
    // Four cost no more than three: g2 adds 0 - 27.
    {"FourIsolatedFiles", "4k3/p1p1p1p1/8/8/8/8/P1P1P1P1/4K3 w - - 0 1", WHITE, -134, "g", {0x282}, false},
    // d4/e4 duo: d 7 + 8 + 3 = 18, e 7; neither can be supported from c or f: -6 each.
    {"CentreDuo", "4k3/3pp3/8/8/3PP3/8/8/4K3 w - - 0 1", WHITE, 13, "de", {0x980, 0x980}, false},
    // d3 backward under e5: 5 - 4 - 25; c4 is passed (covered by d3) and adds nothing.
    {"BackwardD3", "4k3/8/8/4p3/2P5/3P4/8/4K3 w - - 0 1", WHITE, -24, "dc", {0x84, 0x08}, true},
    // e5 isolated on its fourth rank: 5 + 2 - (25 + 6) - 4 for d3 attacking e4.
    {"IsolatedUnderAttack", "4k3/8/8/4p3/2P5/3P4/8/4K3 w - - 0 1", BLACK, -28, "e", {0x82}, false},
    // a4 held only by b6's attack on a5, with b2 able to come up: -4 + 2 + 15 (majority on
    // rank 4) - 2 (a5 attacked once, covered by none). b2 behind b6: path closed, 0.
    {"RookPawnWithMajorityBeside", "4k3/8/1p6/8/P7/8/1P6/4K3 w - - 0 1", WHITE, 11, "ab", {0xC0, 0x280}, false},
    // a5 rammed by a6; b4 can pass b5 with only the rammer hitting it: -4 + 2 + 15. b4 is
    // backward under a6's attack on b5: 0 + 2 - 25.
    {"RammedRookPawnCandidate", "4k3/8/p7/P7/1P6/8/8/4K3 w - - 0 1", WHITE, -10, "ab", {0x250, 0x84}, false},
    // A passed pawn gives its flags but none of its file score.
    {"PassedAddsNothing", "4k3/8/8/8/8/8/P7/4K3 w - - 0 1", WHITE, 0, "a", {0x8A}, true},
};

class PawnFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PawnFiles, ScoreWordsAndPasserFlag) {
    Position pos;
    const FileCase& c = GetParam();
    // The row as written, then the same formation for the other colour on the flipped board
    for (int flip = 0; flip < 2; flip++) {
        const std::string fen = flip ? flip_fen(c.fen) : c.fen;
        const int color = flip ? c.color ^ 1 : c.color;
        SCOPED_TRACE(fen);
        EXPECT_EQ(score_files(pos, fen, color), c.score);
        for (int i = 0; c.files[i]; i++)
            EXPECT_EQ(ev.pawn_file_info[color][c.files[i] - 'a'], c.words[i]) << "file " << c.files[i];
        EXPECT_EQ((ev.passer_flags >> color) & 1, c.passer ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PawnFiles, ::testing::ValuesIn(file_cases),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(PawnQueries, FrontAndRearPawnOfAFile) {
    Position pos;
    ASSERT_EQ(set_position(pos, "4k3/3p4/3p4/8/8/3P4/3P4/4K3 w - - 0 1"), 1);
    EXPECT_EQ(front_pawn_rank(pos, WHITE, 3), 2);
    EXPECT_EQ(rear_pawn_rank(pos, WHITE, 3), 1);
    EXPECT_EQ(front_pawn_rank(pos, BLACK, 3), 5);
    EXPECT_EQ(rear_pawn_rank(pos, BLACK, 3), 6);
    EXPECT_EQ(front_pawn_square(pos, BLACK, 3), square_of("d6"));
    EXPECT_EQ(front_pawn_rank(pos, WHITE, 4), 0);  // no pawn on the file
}

// ---------------------------------------------------------------------------------------
// Shelter figures
// ---------------------------------------------------------------------------------------

struct ShelterCase {
    const char* name;
    const char* fen;
    int kingside[2], queenside[2];
};

const ShelterCase shelter_cases[] = {
    // f2 g2 h2 and no enemy pawn on f-h: 1 + 4 + 4 for the absent storms. No queenside
    // pawns: 12 + 5, 12 + 5, 8 + 5. Black has no pawns: f 2, g 12, h 12, three bare files 9.
    {"UnmovedKingside", "4k3/8/8/8/8/8/5PPP/4K3 w - - 0 1", {9, 35}, {47, 47}},
    // f3 without f2: 1, h-pawns off h2 +5, storm 1; g2 0, storm 4; h3 3, storm 4.
    {"PawnsAdvancedOnFAndH", "4k3/8/8/8/8/5P1P/6P1/4K3 w - - 0 1", {18, 35}, {47, 47}},
    // g3 3 with storms g4 (5 - 3) and h3 (5 - 2), no f-pawn storm 1; deep pawns h3 +6 and
    // g4 +4. Queenside: b3 storms (5 - 2) and lies deep (+6).
    // Black: f 2 + 5 (h-pawns off h7) + 3 (g-pawns off g7); g 10 + 2; h 10.
    {"StormAndDeepPawns", "4k3/8/8/8/6p1/1p4Pp/5P1P/4K3 w - - 0 1", {19, 32}, {51, 17 + 15 + 13}},
};

class PawnShelter : public ::testing::TestWithParam<ShelterCase> {};

TEST_P(PawnShelter, BothColours) {
    Position pos;
    const ShelterCase& c = GetParam();
    for (int flip = 0; flip < 2; flip++) {
        const std::string fen = flip ? flip_fen(c.fen) : c.fen;
        SCOPED_TRACE(fen);
        for (int color = 0; color < 2; color++) {
            score_files(pos, fen, color);
            const int row = flip ? color ^ 1 : color;
            EXPECT_EQ(ev.kingside_shelter[color], c.kingside[row]) << "colour " << color;
            EXPECT_EQ(ev.queenside_shelter[color], c.queenside[row]) << "colour " << color;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PawnShelter, ::testing::ValuesIn(shelter_cases),
                         [](const ::testing::TestParamInfo<ShelterCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// evaluate_pawns: the wing adjustment (cached) and the wing majorities (never cached)
// ---------------------------------------------------------------------------------------

struct WingCase {
    const char* name;
    const char* fen;
    int extra[2];  // pawn_score minus the colour's file score
};

const WingCase wing_cases[] = {
    // Four pawns against three, all on f-h: the side with more loses 20.
    {"KingsideCrowd", "4k3/5ppp/8/8/8/7P/5PPP/4K3 w - - 0 1", {-20, 0}},
    // One black pawn on the a-file: not all pawns are on one wing.
    {"PawnsOnBothWings", "4k3/p5pp/8/8/8/7P/5PPP/4K3 w - - 0 1", {0, 0}},
    {"QueensideCrowd", "4k3/ppp5/8/8/8/P7/PPP5/4K3 w - - 0 1", {-20, 0}},
    // a2 b2 against b7: front ranks 1 + 1 and 30 against no black pieces.
    {"QueensideMajority", "4k3/1p6/8/8/8/8/PP6/4K3 w - - 0 1", {32, 0}},
    // A black c-pawn further up than white's b-pawn stops it.
    {"MajorityHeldByCPawn", "4k3/1p6/8/2p5/8/8/PP6/4K3 w - - 0 1", {0, 0}},
    // g7 h7 against g2: 14 - 6 - 6 + 30 for black.
    {"KingsideMajorityBlack", "4k3/6pp/8/8/8/8/6P1/4K3 w - - 0 1", {0, 32}},
    // The same pawns (a pawn-hash hit) with a white knight: 2 + 18.
    {"MajorityWithEnemyKnight", "4k3/6pp/8/8/8/8/6P1/1N2K3 w - - 0 1", {0, 20}},
};

TEST(PawnWings, AdjustmentAndMajorities) {
    Position pos;
    init_engine_tables(pos);
    clear_pawn_hash();
    for (const WingCase& c : wing_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set_position(pos, c.fen), 1);
        evaluate_pawns(pos);
        const int16_t got[2] = {ev.pawn_score[WHITE], ev.pawn_score[BLACK]};
        for (int color = 0; color < 2; color++)
            EXPECT_EQ(got[color] - score_files(pos, c.fen, color), c.extra[color]) << "colour " << color;
    }
}

TEST(PawnWings, MajorityIsNotCached) {
    Position pos;
    init_engine_tables(pos);
    clear_pawn_hash();
    ASSERT_EQ(set_position(pos, "4k3/6pp/8/8/8/8/6P1/4K3 w - - 0 1"), 1);
    evaluate_pawns(pos);
    const int without_knight = ev.pawn_score[BLACK];
    const uint32_t hits = ev.pawn_hash_hits;
    ASSERT_EQ(set_position(pos, "4k3/6pp/8/8/8/8/6P1/1N2K3 w - - 0 1"), 1);
    evaluate_pawns(pos);
    EXPECT_EQ(ev.pawn_hash_hits, hits + 1);                 // the same formation hits
    EXPECT_EQ(ev.pawn_score[BLACK], without_knight - 12);  // 30 -> 18 for one white piece
}

// ---------------------------------------------------------------------------------------
// Per-pawn terms, on attack maps and pin records set by hand
// ---------------------------------------------------------------------------------------

struct PieceTermCase {
    const char* name;
    const char* fen;
    int phase, side;
    const char* square;          // a square of the maps to set, "" for none
    int map_color;
    uint16_t map_word;
    int pin;                     // pin_info of that square
    uint16_t white_word;         // white's attack word on that square
    int pawn, threat, weak, dark;  // white's results
};

const PieceTermCase piece_term_cases[] = {
    // a5 weak, passed, on its fifth rank, black king on b4. Endgame: rank 4, -4 for the
    // advanced weak pawn, +16 for the king at (1 + 2) / 2, then -(1 + 1) x 3 x 1. a5 is dark.
    {"EndgameWeakPawnNearKing", "8/8/8/P7/1k6/8/8/4K3 w - - 0 1", 3, WHITE, "", 0, 0, 0, 0, 10, 0, 0, 1},
    {"MiddlegameWeakAdvancedPawn", "8/8/8/P7/1k6/8/8/4K3 w - - 0 1", 0, WHITE, "", 0, 0, 0, 0, -4, 0, 0, 1},
    // e4 (light) attacked by a bishop, undefended: -4, -6 while white is to move and has no
    // weak pawn yet, one weak pawn; pinned in front of a bishop: -(4 >> 1).
    {"AttackedPinnedPawn", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 0, WHITE, "e4", BLACK, 0x0801, 3, 0, -2, -10, 1, 0},
    {"AttackedPawnOtherSideToMove", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 0, BLACK, "e4", BLACK, 0x0801, 0, 0, 0, -4,
     1, 0},
    // Attacked once and defended once: -4 - 2.
    {"AttackedAndDefended", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 0, WHITE, "e4", BLACK, 0x0801, 0, 0x0401, 0, -6, 0,
     0},
    // Two attackers against one defender: only a cheaper attacker (here two bishops against
    // a knight) makes the pawn weak: -8 - 6 and one weak pawn; against a rook, only -8.
    {"OutnumberedByCheaperAttackers", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 0, WHITE, "e4", BLACK, 0x0802, 0, 0x1001, 0,
     -14, 1, 0},
    {"OutnumberedByDearerAttackers", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 0, WHITE, "e4", BLACK, 0x1002, 0, 0x0401, 0,
     -8, 0, 0},
    // e3 isolated with a black knight in front: -3 - 3; the knight's square held by one black
    // piece against none: e3's advance-square entry -4.
    {"BlockedIsolatedPawn", "4k3/4p3/8/8/4n3/4P3/8/4K3 w - - 0 1", 0, WHITE, "e4", BLACK, 0x1001, 0, 0, -10, 0, 0, 1},
    // Endgame: any piece in front costs 3 only.
    {"BlockedPawnEndgame", "4k3/4p3/8/8/4n3/4P3/8/4K3 w - - 0 1", 3, WHITE, "", 0, 0, 0, 0, -3 + 2, 0, 0, 1},
};

class PawnPieceTerms : public ::testing::TestWithParam<PieceTermCase> {};

TEST_P(PawnPieceTerms, WhitePawns) {
    Position pos;
    const PieceTermCase& c = GetParam();
    init_engine_tables(pos);
    clear_pawn_hash();
    ASSERT_EQ(set_position(pos, c.fen), 1);
    evaluate_pawns(pos);
    ev.game_phase = uint8_t(c.phase);
    ev.eval_side = uint8_t(c.side);
    clear_attack_maps();
    std::memset(ev.pin_info, 0, sizeof ev.pin_info);
    if (c.square[0]) {
        set_attack_word(c.map_color, square_of(c.square), c.map_word);
        if (c.white_word) set_attack_word(WHITE, square_of(c.square), c.white_word);
        ev.pin_info[square_of(c.square)] = int16_t(c.pin);
    }
    ev.pawn_score[WHITE] = ev.threat_score[WHITE] = 0;
    ev.weak_pawns[WHITE] = 0;
    pawn_piece_terms(pos, WHITE);
    EXPECT_EQ(ev.pawn_score[WHITE], c.pawn);
    EXPECT_EQ(ev.threat_score[WHITE], c.threat);
    EXPECT_EQ(ev.weak_pawns[WHITE], c.weak);
    EXPECT_EQ(ev.dark_square_pawns[WHITE], c.dark);
}

INSTANTIATE_TEST_SUITE_P(Rows, PawnPieceTerms, ::testing::ValuesIn(piece_term_cases),
                         [](const ::testing::TestParamInfo<PieceTermCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// The pawn hash
// ---------------------------------------------------------------------------------------

struct PawnSnapshot {
    int16_t score[2];
    uint16_t words[2][8];
    uint8_t passers, kingside[2], queenside[2], file_min[2], file_max[2];
    bool operator==(const PawnSnapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

PawnSnapshot pawn_snapshot() {
    PawnSnapshot s;
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.score, ev.pawn_score, sizeof s.score);
    std::memcpy(s.words, ev.pawn_file_info, sizeof s.words);
    s.passers = ev.passer_flags;
    for (int c = 0; c < 2; c++) {
        s.kingside[c] = ev.kingside_shelter[c], s.queenside[c] = ev.queenside_shelter[c];
        s.file_min[c] = ev.pawn_file_min[c], s.file_max[c] = ev.pawn_file_max[c];
    }
    return s;
}

// Random games from varied starts: at every position a probe (often a hit, since piece moves
// keep the formation) must give exactly what scoring the formation afresh gives.
TEST(PawnHash, HitEqualsFreshScoring) {
    Position pos;
    init_engine_tables(pos);
    clear_pawn_hash();
    RandomPlayer player(20261216);
    const uint32_t hits_before = ev.pawn_hash_hits;
    int positions = 0;
    for (const char* start : random_play_starts) {
        for (int game = 0; game < 4; game++) {
            ASSERT_EQ(set_position(pos, start), 1);
            int side = pos.side_to_move;
            for (int move = 0; move < 100; move++) {
                const bool hit_expected =
                    pos.pawn_key != 0 && ev.pawn_hash[pos.pawn_key & pawn_hash_mask].lock == pos.pawn_key;
                const uint32_t hits = ev.pawn_hash_hits;
                evaluate_pawns(pos);
                EXPECT_EQ(ev.pawn_hash_hits - hits, hit_expected ? 1u : 0u);
                const PawnSnapshot probed = pawn_snapshot();
                ev.pawn_hash[pos.pawn_key & pawn_hash_mask].lock = 0;  // force a fresh scoring
                evaluate_pawns(pos);
                ASSERT_TRUE(pawn_snapshot() == probed) << "move " << move << " of a game from " << start;
                positions++;

                const std::vector<Move> moves = legal_moves(pos, side);
                if (moves.empty()) break;
                const Move m = player.choose(moves);
                make_move(pos, side, &m);
                side ^= 1;
            }
        }
    }
    EXPECT_GT(ev.pawn_hash_hits, hits_before);  // the walk did exercise hits
    EXPECT_GT(positions, 0);
}

// The structure terms read the pawn attacks from the bitboards (once, twice) and from the
// counts make_move keeps per square; along random games both must name the same squares.
TEST(PawnAttackBits, MatchTheCounts) {
    Position pos;
    init_engine_tables(pos);
    RandomPlayer player(20261217);
    for (const char* start : random_play_starts) {
        for (int game = 0; game < 2; game++) {
            ASSERT_EQ(set_position(pos, start), 1);
            int side = pos.side_to_move;
            for (int move = 0; move < 100; move++) {
                for (int c = 0; c < 2; c++) {
                    uint64_t once = 0, twice = 0;
                    for (int sq = 0; sq < 64; sq++) {
                        if (pos.pawn_attack_count[c][sq] >= 1) once |= square_bit(sq);
                        if (pos.pawn_attack_count[c][sq] == 2) twice |= square_bit(sq);
                    }
                    ASSERT_EQ(pawn_attack_bits(pos, c), once)
                        << "colour " << c << ", move " << move << " from " << start;
                    ASSERT_EQ(pawn_double_attack_bits(pos, c), twice)
                        << "colour " << c << ", move " << move << " from " << start;
                }
                const std::vector<Move> moves = legal_moves(pos, side);
                if (moves.empty()) break;
                const Move m = player.choose(moves);
                make_move(pos, side, &m);
                side ^= 1;
            }
        }
    }
}

// A position without pawns has pawn_key 0 and is never served from the hash.
TEST(PawnHash, PawnlessIsNeverAHit) {
    Position pos;
    init_engine_tables(pos);
    clear_pawn_hash();
    ASSERT_EQ(set_position(pos, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"), 1);
    ASSERT_EQ(pos.pawn_key, 0u);
    const uint32_t hits = ev.pawn_hash_hits;
    evaluate_pawns(pos);
    evaluate_pawns(pos);
    EXPECT_EQ(ev.pawn_hash_hits, hits);
    EXPECT_EQ(ev.pawn_score[WHITE], 0);
    EXPECT_EQ(ev.pawn_file_min[WHITE], 0xFF);
}

// Clearing empties every entry, so the next probe is a miss.
TEST(PawnHash, ClearForgetsEveryEntry) {
    Position pos;
    init_engine_tables(pos);
    ASSERT_EQ(set_position(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
    evaluate_pawns(pos);
    const uint32_t hits = ev.pawn_hash_hits;
    clear_pawn_hash();
    for (uint32_t i = 0; i <= pawn_hash_mask; i++) ASSERT_EQ(ev.pawn_hash[i].lock, 0u) << i;
    evaluate_pawns(pos);
    EXPECT_EQ(ev.pawn_hash_hits, hits);
}

}  // namespace
