// SPDX-License-Identifier: GPL-3.0-or-later
// notation.cpp: move_to_text writes the four text forms of a move into move_text (the
// coordinate form that all output uses and three short forms with German piece letters
// that the move input also accepts); position_to_fen writes the board as a FEN.
#include <cstdio>
#include <cstring>

#include "board.h"

__thread char move_text[4][6];

// Writes the coordinate form and the three short forms of a move. The short forms read the
// piece on `from`, so they are meaningful only before the move is made.
void move_to_text(const Position& pos, int from, int to, uint32_t flags) {
    static const char files[] = "abcdefgh";
    static const char ranks[] = "12345678";
    static const char piece_letters[] = " BSLTDK";
    static const char promotion_letters[] = " pnbrqk";
    for (auto& slot : move_text) slot[0] = '\0';

    // 1. An absent move prints as nothing
    if (from == to) return;

    // 2. Coordinate form
    char* c = move_text[0];
    c[0] = files[file_of(from)], c[1] = ranks[rank_of(from)];
    c[2] = files[file_of(to)], c[3] = ranks[rank_of(to)];
    c[4] = (flags & MOVE_PROMOTION) ? promotion_letters[flags & PIECE_MASK] : '\0';
    c[5] = '\0';

    // 3-4. Short forms
    const char tf = files[file_of(to)], tr = ranks[rank_of(to)];
    if (pos.board_piece[from] == PAWN || (flags & MOVE_PROMOTION)) {
        if (file_of(from) == file_of(to)) {
            std::snprintf(move_text[1], 6, "%c%c", tf, tr);
            std::snprintf(move_text[2], 6, "%c%c", tf, tr);
        } else {
            std::snprintf(move_text[1], 6, "%c%c", files[file_of(from)], tf);
            std::snprintf(move_text[2], 6, "%c%c%c", files[file_of(from)], tf, tr);
        }
    } else {
        const char p = piece_letters[pos.board_piece[from] % 7];
        std::snprintf(move_text[1], 6, "%c%c%c", p, tf, tr);
        std::snprintf(move_text[2], 6, "%c%c%c%c", p, ranks[rank_of(from)], tf, tr);
        std::snprintf(move_text[3], 6, "%c%c%c%c", p, files[file_of(from)], tf, tr);
    }

    // 5. Castling replaces the short forms
    if (flags & MOVE_CASTLE) {
        const bool king_side = to > from;
        std::strcpy(move_text[1], king_side ? "o-o" : "o-o-o");
        std::strcpy(move_text[2], king_side ? "0-0" : "0-0-0");
        std::strcpy(move_text[3], king_side ? "O-O" : "O-O-O");
    }
}

// Writes the board, side to move, castling rights still standing, en-passant square and the
// move counters as a FEN text.
void position_to_fen(const Position& pos, char* out, int size) {
    static const char letters[2][8] = {" PNBRQK", " pnbrqk"};
    char buf[100];
    int n = 0;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const int s = rank * 8 + file;
            if (pos.board_color[s] == EMPTY) {
                empty++;
                continue;
            }
            if (empty) buf[n++] = char('0' + empty), empty = 0;
            buf[n++] = letters[pos.board_color[s]][pos.board_piece[s]];
        }
        if (empty) buf[n++] = char('0' + empty);
        if (rank > 0) buf[n++] = '/';
    }
    buf[n++] = ' ';
    buf[n++] = pos.side_to_move == WHITE ? 'w' : 'b';
    buf[n++] = ' ';
    const int before = n;
    // The rights that stand: KQkq, or in Chess960 the rooks' files (Shredder-FEN, "HAha")
    for (int side = WHITE; side <= BLACK; side++)
        for (int wing = CASTLE_H_SIDE; wing <= CASTLE_A_SIDE; wing++) {
            if (!castling_right(pos, side, wing)) continue;
            const char letter = pos.chess960 ? char('a' + file_of(pos.castle_rook[side][wing])) : "kq"[wing];
            buf[n++] = side == WHITE ? char(letter - 'a' + 'A') : letter;
        }
    if (n == before) buf[n++] = '-';
    buf[n++] = ' ';
    if (pos.ep_square != NO_SQUARE) {
        buf[n++] = char('a' + file_of(pos.ep_square));
        buf[n++] = char('1' + rank_of(pos.ep_square));
    } else {
        buf[n++] = '-';
    }
    buf[n] = '\0';
    // The move number counts on from the set-up's, one more after each move of black
    const int black_began = (pos.side_to_move ^ pos.game_ply) & 1;
    std::snprintf(out, size_t(size), "%s %d %d", buf, pos.game_ply - pos.last_irreversible_ply,
                  pos.first_move_number + (pos.game_ply + black_began) / 2);
}
