// SPDX-License-Identifier: GPL-3.0-or-later
// make_games.cpp: writes random games as PGN with coordinate moves, for measuring the book
// builder. Each game starts with one of a few common openings, so that positions repeat as
// in a real database, then plays random legal moves (captures four times as likely) up to
// 100 half-moves, with random ratings and results. The moves are written in standard
// algebraic notation, as databases have them. Usage: tamsk_make_games GAMES SEED > games.pgn
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "book/builder/builder.h"

static const char* const OPENINGS[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5", "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4",
    "e2e4 c7c5 g1f3 b8c6", "e2e4 c7c5 b1c3", "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5",
    "e2e4 d7d5 e4d5 d8d5", "e2e4 g8f6 e4e5 f6d5", "e2e4 d7d6 d2d4 g8f6", "d2d4 d7d5 c2c4 e7e6",
    "d2d4 d7d5 c2c4 c7c6", "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4", "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7",
    "d2d4 g8f6 c2c4 c7c5 d4d5", "d2d4 f7f5", "c2c4 e7e5", "c2c4 g8f6 b1c3", "g1f3 d7d5 g2g3",
    "g1f3 g8f6 c2c4", "b2b3 e7e5", "f2f4 d7d5", "e2e4 e7e5 f2f4", "d2d4 d7d5 g1f3 g8f6 c1f4",
};

static std::vector<Move> legal_moves(Position& pos, int side) {
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    generate_moves(pos, side);
    std::vector<Move> legal;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++)
        if (!move_is_illegal(pos, pos.move_stack[i].from, pos.move_stack[i].to, pos.move_stack[i].flags))
            legal.push_back(pos.move_stack[i]);
    return legal;
}

// The standard algebraic text of `m`, one of the legal moves `legal` of `side`, before it
// is made; the check mark is added by the caller.
static std::string san(Position& pos, const Move& m, const std::vector<Move>& legal) {
    static const char LETTER[] = " PNBRQK";
    if (m.flags & MOVE_CASTLE) return (m.to & 7) == 6 ? "O-O" : "O-O-O";
    const int piece = pos.board_piece[m.from];
    auto square = [](int sq) { return std::string{char('a' + (sq & 7)), char('1' + (sq >> 3))}; };
    const bool capture = (m.flags & (MOVE_CAPTURE | MOVE_EN_PASSANT)) || pos.board_piece[m.to] != NONE;
    std::string text;
    if (piece == PAWN) {
        if (capture) text += char('a' + (m.from & 7));
    } else {
        text += LETTER[piece];
        bool same_file = false, same_rank = false, other = false;
        for (const Move& o : legal) {
            if (o.to != m.to || o.from == m.from || pos.board_piece[o.from] != piece) continue;
            other = true;
            same_file |= (o.from & 7) == (m.from & 7);
            same_rank |= (o.from >> 3) == (m.from >> 3);
        }
        if (other && (!same_file || same_rank)) text += char('a' + (m.from & 7));
        if (other && same_file) text += char('1' + (m.from >> 3));
    }
    if (capture) text += 'x';
    text += square(m.to);
    if (m.flags & MOVE_PROMOTION) text += std::string("=") + LETTER[m.flags & PIECE_MASK];
    return text;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tamsk_make_games GAMES SEED > games.pgn\n");
        return 2;
    }
    const long count = std::atol(argv[1]);
    std::mt19937 rng(unsigned(std::atol(argv[2])));
    init_builder_tables();
    const std::unique_ptr<Position> position = std::make_unique<Position>();
    Position& pos = *position;
    start_builder_position(pos);
    const size_t openings = sizeof OPENINGS / sizeof OPENINGS[0];
    for (long g = 1; g <= count; g++) {
        new_game(pos);
        std::string text;
        int side = WHITE, plies = 0;
        std::istringstream opening(OPENINGS[rng() % openings]);
        // Sometimes leave the opening early, so that its positions are not all equally common
        const int keep = int(rng() % 8) + 1;
        for (std::string mv; plies < keep && opening >> mv;) {
            Move m;
            if (!read_move(pos, mv, side, m)) break;
            if (side == WHITE) text += std::to_string(plies / 2 + 1) + ". ";
            text += san(pos, m, legal_moves(pos, side));
            make_move(pos, side, &m);
            side ^= 1, plies++;
            text += square_attacked(pos, pos.piece_list[side][0], side ^ 1) ? "+ " : " ";
        }
        bool mated = false, stalemate = false;
        for (;; plies++) {
            const std::vector<Move> legal = legal_moves(pos, side);
            std::vector<Move> weighted;
            for (const Move& m : legal)
                for (int k = (m.flags & MOVE_CAPTURE) ? 4 : 1; k > 0; k--) weighted.push_back(m);
            if (legal.empty()) {
                mated = square_attacked(pos, pos.piece_list[side][0], side ^ 1) != 0;
                stalemate = !mated;
                if (mated) text[text.size() - 2] = '#';
                break;
            }
            if (plies == 100) break;
            const Move m = weighted[rng() % weighted.size()];
            if (side == WHITE) text += std::to_string(plies / 2 + 1) + ". ";
            text += san(pos, m, legal);
            make_move(pos, side, &m);
            side ^= 1;
            text += square_attacked(pos, pos.piece_list[side][0], side ^ 1) ? "+ " : " ";
        }
        const char* result = mated ? (side == WHITE ? "0-1" : "1-0") : stalemate ? "1/2-1/2" : nullptr;
        if (!result) {
            const unsigned r = rng() % 100;
            result = r < 38 ? "1-0" : r < 68 ? "0-1" : "1/2-1/2";
        }
        std::printf("[Event \"Random %ld\"]\n[White \"W%u\"]\n[Black \"B%u\"]\n[Result \"%s\"]\n"
                    "[WhiteElo \"%u\"]\n[BlackElo \"%u\"]\n\n%s%s\n\n",
                    g, unsigned(rng() % 500), unsigned(rng() % 500), result, 1800 + unsigned(rng() % 1000),
                    1800 + unsigned(rng() % 1000), text.c_str(), result);
    }
    return 0;
}
