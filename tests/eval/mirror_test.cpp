// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-flip test: a position and its twin with the ranks mirrored, the colours
// swapped, the other side to move and castling and en passant mirrored must evaluate the
// same, term by term. Positions: hand-picked ones for every evaluation path, and positions
// from seeded random games.
//
// Left out, because the evaluation states them differently for black (a position where
// one of them could fire on either board is skipped):
//   - king safety, king in the centre with castling ahead: the "both squares beside the
//     king's path occupied" test reads e2 and g2 for white but e8 and g8 for black;
//   - bishop and pawns against pawns, wrong rook pawn: a white defender king next to the
//     path counts only where the black king is not next to it; the black one always counts;
//   - pawn endings, outside passers: black's extra 50 does not ask for an outside passer.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

// The FEN of the colour-flipped twin.
std::string mirror_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string board, side, castling = "-", ep = "-", half = "0", full = "1";
    in >> board >> side >> castling >> ep >> half >> full;
    std::vector<std::string> rows;
    std::string row;
    for (char ch : board + "/") {
        if (ch == '/') {
            rows.push_back(row);
            row.clear();
        } else {
            row += std::isupper(static_cast<unsigned char>(ch)) ? char(std::tolower(ch)) : char(std::toupper(ch));
        }
    }
    std::string flipped;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) flipped += (flipped.empty() ? "" : "/") + *it;
    std::string rights;
    for (char want : {'K', 'Q', 'k', 'q'}) {
        const char from = std::isupper(static_cast<unsigned char>(want)) ? char(std::tolower(want)) : char(std::toupper(want));
        if (castling.find(from) != std::string::npos) rights += want;
    }
    if (rights.empty()) rights = "-";
    if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
    return flipped + (side == "w" ? " b " : " w ") + rights + " " + ep + " " + half + " " + full;
}

// Every accumulator the evaluation leaves behind, by colour.
struct Terms {
    int eval_score, bonus, pawn, passer, piece, mobility, threat, king_safety, king_attack, space;
};

Terms terms_of(int c) {
    return {ev.eval_score[c],   ev.eval_bonus[c],    ev.pawn_score[c],  ev.passer_score[c],  ev.piece_score[c],
            ev.mobility_count[c], ev.threat_score[c], ev.king_safety[c], ev.king_attack[c], ev.space_score[c]};
}

std::string describe(const Terms& a, const Terms& b) {
    std::ostringstream out;
    const char* names[] = {"eval_score", "bonus", "pawn", "passer", "piece", "mobility", "threat", "king_safety",
                           "king_attack", "space"};
    const int* x = &a.eval_score;
    const int* y = &b.eval_score;
    for (int i = 0; i < 10; i++)
        if (x[i] != y[i]) out << " " << names[i] << " " << x[i] << " vs " << y[i] << ";";
    return out.str();
}

struct Evaluated {
    int score;
    Terms own, other;  // the side to move's terms and the opponent's
};

// The piece and pawn lists of a position. Several rules visit the pieces in list order
// (the first rook on an open file, the first pin recorded, the first weak pawn), and the
// set-up lists them by square, so the twin gets the original's lists, mirrored: the test
// then compares colours alone.
struct Lists {
    uint8_t pieces[2][64], pawns[2][64];
};

Lists lists_of_board(Position& pos) {
    Lists l{};
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i <= pos.piece_count[c]; i++) l.pieces[c][i] = pos.piece_list[c][i];
        for (int i = 1; i <= pos.pawn_count[c]; i++) l.pawns[c][i] = pos.pawn_list[c][i];
    }
    return l;
}

// Gives the twin on the board the mirrored lists of its original.
void mirror_lists(Position& pos, const Lists& original) {
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i <= pos.piece_count[c]; i++) {
            pos.piece_list[c][i] = uint8_t(original.pieces[c ^ 1][i] ^ 56);
            pos.list_index[pos.piece_list[c][i]] = uint8_t(i);
        }
        for (int i = 1; i <= pos.pawn_count[c]; i++) {
            pos.pawn_list[c][i] = uint8_t(original.pawns[c ^ 1][i] ^ 56);
            pos.list_index[pos.pawn_list[c][i]] = uint8_t(i);
        }
    }
}

// Evaluates a FEN for its side to move; `engine_moves` says whether the engine is that side.
// A twin (`original` given) takes the mirrored lists of its original.
Evaluated evaluate_side(Position& pos, const std::string& fen, bool engine_moves, const Lists* original = nullptr) {
    set_position(pos, fen);
    if (original) mirror_lists(pos, *original);
    clear_score_table();
    prepare_evaluation(pos);
    pos.ply = 1, ev.iteration_depth = 0, ev.root_move_bonus[1] = 0;
    ev.engine_color = uint8_t(engine_moves ? pos.side_to_move : pos.side_to_move ^ 1);
    uint8_t exact;
    const int side = pos.side_to_move;
    const int score = evaluate(pos, side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact);
    return {score, terms_of(side), terms_of(side ^ 1)};
}

bool occupied(Position& pos, const char* sq) { return pos.board_color[square_of(sq)] != EMPTY; }

// Tells whether one of the rules stated differently for black could fire in the position on
// the board (checked on both twins).
bool asymmetric_rule_may_fire(Position& pos) {
    // The centre king's development figure: e2/g2 against e1/g1 (and e7/g7 against e8/g8)
    for (int c = 0; c < 2; c++) {
        const int kf = file_of(pos.piece_list[c][0]);
        if (kf != 3 && kf != 4) continue;
        const bool path =
            c == WHITE ? occupied(pos, "e2") && occupied(pos, "g2") : occupied(pos, "e7") && occupied(pos, "g7");
        const bool back =
            c == WHITE ? occupied(pos, "e1") && occupied(pos, "g1") : occupied(pos, "e8") && occupied(pos, "g8");
        if (path != back) return true;
    }
    // A lone bishop with pawns against pawns only
    for (int c = 0; c < 2; c++)
        if (pos.piece_count[c] == 1 && pos.board_piece[pos.piece_list[c][1]] == BISHOP && pos.piece_count[c ^ 1] == 0 &&
            pos.pawn_count[c])
            return true;
    // Outside passers of a pawn ending: both sides with more than one pawn, one side with
    // passers (the pawn structure tells)
    if (pos.piece_count[WHITE] == 0 && pos.piece_count[BLACK] == 0 && pos.pawn_count[WHITE] > 1 &&
        pos.pawn_count[BLACK] > 1) {
        evaluate_pawns(pos);
        if ((ev.passer_flags & 3) == 1 || (ev.passer_flags & 3) == 2) return true;
    }
    return false;
}

const char* const hand_picked[] = {
    // Openings and middle games
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 4 5",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P1B2/2PBPN2/PP1N1PPP/R2QK2R w KQ - 1 9",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2kr3r/ppp2ppp/2n1b3/2bqp3/8/2NP1N2/PPP1QPPP/R1B2RK1 b - - 0 11",
    // Kings on opposite wings with storms, an open h-file, a queen in the king zone
    "2kr3r/pbppqp2/1pn1pn2/6pp/3PP3/2PB1N1P/PPQN1PP1/2KR3R w - - 0 12",
    "r1b2rk1/pp3ppp/2n5/2bq4/8/2P2N2/PP1Q1PPP/RNB1K2R w KQ - 0 12",
    "r4rk1/pp3pp1/2n4q/2bp4/8/2PB1N2/PP1Q1PP1/R4RK1 b - - 0 16",
    "6k1/5ppp/8/8/8/8/r4PPP/3Q2K1 w - - 0 30",
    "r5k1/5ppp/8/3q4/8/6P1/5P1P/1R1Q2K1 w - - 0 30",
    // Phase 2: a queen each, back ranks
    "3q2k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - - 0 40",
    "6k1/3r1ppp/8/8/8/8/5PPP/2R1Q1K1 b - - 0 40",
    // Pawnless endings
    "k7/8/8/8/3K4/8/8/3Q3r w - - 0 1",
    "7k/8/8/8/8/8/8/1NB1K3 w - - 0 1",
    "4kb2/8/8/8/8/8/8/R3K3 b - - 0 1",
    "r3k3/8/8/8/8/8/8/RN2K3 w - - 0 1",
    // Pawn endings: king and pawn, races, kings beyond the pawns, one pawn each
    "8/8/4k3/8/4K3/4P3/8/8 b - - 0 1",
    "7k/8/8/7p/P7/8/8/K7 w - - 0 1",
    "4K3/8/8/7p/P7/8/8/6k1 b - - 0 1",
    "8/8/8/2p5/8/3P4/K7/1k6 w - - 0 1",
    "8/5k2/8/3p4/3P4/8/5K2/8 w - - 0 1",
    "8/p4k2/8/8/8/8/P4K2/8 b - - 0 1",
    // Endings with pieces and pawns: rook endings, rook against minor, opposite bishops
    "7r/8/3k4/8/3P4/8/8/R3K3 w - - 0 1",
    "7r/6p1/4k3/P7/8/8/6P1/2R3K1 b - - 0 1",
    "2b1k3/8/8/8/8/8/P7/R3K3 w - - 0 1",
    "4k3/ppp2b2/8/8/8/8/PPPP4/2B1K3 w - - 0 1",
    "7k/1b6/8/8/3P4/8/8/2B1K3 w - - 0 1",
    "r3k3/pp6/8/8/8/8/PP6/Q3K3 w - - 0 1",
    "8/5pk1/6p1/8/3N4/6P1/5PK1/8 w - - 0 1",
    // Castling rights and en passant
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b Kq - 0 1",
    "4k3/5p2/8/1pPpP3/3p1pPp/8/2P1P3/4K3 w - b6 0 1",
};

// Positions from seeded random games, every fifth ply (fewer games in sanitizer builds).
std::vector<std::string> random_positions(Position& pos) {
    const int games_per_start = SANITIZED_BUILD ? 1 : 4;
    std::vector<std::string> out;
    RandomPlayer player(20261216);
    char fen[128];
    for (const char* start : random_play_starts) {
        for (int game = 0; game < games_per_start; game++) {
            set_position(pos, start);
            int side = pos.side_to_move;
            for (int n = 0; n < 120; n++) {
                const std::vector<Move> legal = legal_moves(pos, side);
                if (legal.empty()) break;
                const Move m = player.choose(legal);
                make_move(pos, side, &m);
                side ^= 1;
                if (n % 5 == 4) {
                    pos.side_to_move = uint8_t(side);
                    position_to_fen(pos, fen, sizeof fen);
                    out.push_back(fen);
                }
            }
        }
    }
    return out;
}

void expect_colour_blind(Position& pos, const std::string& fen) {
    const std::string twin = mirror_fen(fen);
    if (set_position(pos, fen) != 1 || asymmetric_rule_may_fire(pos)) return;
    if (set_position(pos, twin) != 1 || asymmetric_rule_may_fire(pos)) return;
    for (int style = 0; style < 3; style++) {
        style_solid = style == 1, style_risky = style == 2;
        for (bool engine_moves : {true, false}) {
            const Evaluated a = evaluate_side(pos, fen, engine_moves);
            const Lists original = lists_of_board(pos);
            const Evaluated b = evaluate_side(pos, twin, engine_moves, &original);
            EXPECT_EQ(a.score, b.score) << fen << "  /  " << twin << "  style " << style
                                        << (engine_moves ? " engine to move" : " engine not to move")
                                        << "\n  side to move:" << describe(a.own, b.own)
                                        << "\n  opponent:" << describe(a.other, b.other);
        }
    }
    style_solid = style_risky = 0;
}

TEST(EvalMirror, FlipFenSwapsEverything) {
    EXPECT_EQ(mirror_fen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b Kq - 0 1"),
              "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qk - 0 1");
    EXPECT_EQ(mirror_fen("4k3/5p2/8/1pPpP3/3p1pPp/8/2P1P3/4K3 w - b6 0 1"),
              "4k3/2p1p3/8/3P1PpP/1PpPp3/8/5P2/4K3 b - b3 0 1");
}

TEST(EvalMirror, HandPickedPositions) {
    Position pos;
    SearchSettingsGuard settings;
    start_search_test(pos, hand_picked[0]);  // empty tables, no search running
    for (const char* fen : hand_picked) expect_colour_blind(pos, fen);
}

TEST(EvalMirror, PositionsFromRandomGames) {
    Position pos;
    SearchSettingsGuard settings;
    start_search_test(pos, hand_picked[0]);
    for (const std::string& fen : random_positions(pos)) expect_colour_blind(pos, fen);
}

}  // namespace
