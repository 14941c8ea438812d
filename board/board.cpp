// SPDX-License-Identifier: GPL-3.0-or-later
// board.cpp: the constant square tables, the Zobrist keys, the distance tables and the
// material values. They are built once at start-up and read by every position; setup.cpp
// and makemove.cpp write the positions themselves.
#include "board.h"

#include <cstdlib>

int16_t piece_value[7];
int16_t capture_value[7];

int16_t pawn_value_setting = 100, knight_value_setting = 315, bishop_value_setting = 320,
        rook_value_setting = 525, queen_value_setting = 1000;

uint32_t zobrist_keys[2][8][64][2];  // 8 KB

__thread MoveOrdering ordering;

int16_t distance_sum[64][64];  // 8 KB
int16_t distance_max[64][64];  // 8 KB

uint64_t knight_bits[64];
uint64_t king_bits[64];
uint64_t ray_bits[8][64];
uint64_t diagonal_bits[64];
uint64_t straight_bits[64];
uint64_t between_bits[64][64];  // 32 KB

const uint8_t king_home[2] = {4, 60};

// clang-format off
// Capture square toward file h for white (s + 9), toward file a for black (s - 9);
// 64 (the sink) when off the board and on the first and last ranks.
const int8_t pawn_capture_a[2][64] = {
  {  // white
  //   a    b    c    d    e    f    g    h
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 1
      17,  18,  19,  20,  21,  22,  23,  64,   // rank 2
      25,  26,  27,  28,  29,  30,  31,  64,   // rank 3
      33,  34,  35,  36,  37,  38,  39,  64,   // rank 4
      41,  42,  43,  44,  45,  46,  47,  64,   // rank 5
      49,  50,  51,  52,  53,  54,  55,  64,   // rank 6
      57,  58,  59,  60,  61,  62,  63,  64,   // rank 7
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 8
  },
  {  // black
  //   a    b    c    d    e    f    g    h
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 1
      64,   0,   1,   2,   3,   4,   5,   6,   // rank 2
      64,   8,   9,  10,  11,  12,  13,  14,   // rank 3
      64,  16,  17,  18,  19,  20,  21,  22,   // rank 4
      64,  24,  25,  26,  27,  28,  29,  30,   // rank 5
      64,  32,  33,  34,  35,  36,  37,  38,   // rank 6
      64,  40,  41,  42,  43,  44,  45,  46,   // rank 7
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 8
  },
};

// The other capture square: toward file a for white (s + 7), toward file h for black (s - 7).
const int8_t pawn_capture_b[2][64] = {
  {  // white
  //   a    b    c    d    e    f    g    h
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 1
      64,  16,  17,  18,  19,  20,  21,  22,   // rank 2
      64,  24,  25,  26,  27,  28,  29,  30,   // rank 3
      64,  32,  33,  34,  35,  36,  37,  38,   // rank 4
      64,  40,  41,  42,  43,  44,  45,  46,   // rank 5
      64,  48,  49,  50,  51,  52,  53,  54,   // rank 6
      64,  56,  57,  58,  59,  60,  61,  62,   // rank 7
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 8
  },
  {  // black
  //   a    b    c    d    e    f    g    h
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 1
       1,   2,   3,   4,   5,   6,   7,  64,   // rank 2
       9,  10,  11,  12,  13,  14,  15,  64,   // rank 3
      17,  18,  19,  20,  21,  22,  23,  64,   // rank 4
      25,  26,  27,  28,  29,  30,  31,  64,   // rank 5
      33,  34,  35,  36,  37,  38,  39,  64,   // rank 6
      41,  42,  43,  44,  45,  46,  47,  64,   // rank 7
      64,  64,  64,  64,  64,  64,  64,  64,   // rank 8
  },
};

// For an en-passant target, the capturer square on the a-side; the target itself where none.
const int8_t ep_capturer_a[64] = {
//   a    b    c    d    e    f    g    h
     0,   1,   2,   3,   4,   5,   6,   7,   // rank 1
     8,   9,  10,  11,  12,  13,  14,  15,   // rank 2
    16,  24,  25,  26,  27,  28,  29,  30,   // rank 3
    24,  25,  26,  27,  28,  29,  30,  31,   // rank 4
    32,  33,  34,  35,  36,  37,  38,  39,   // rank 5
    40,  32,  33,  34,  35,  36,  37,  38,   // rank 6
    48,  49,  50,  51,  52,  53,  54,  55,   // rank 7
    56,  57,  58,  59,  60,  61,  62,  63,   // rank 8
};

// For an en-passant target, the capturer square on the h-side; the target itself where none.
const int8_t ep_capturer_b[64] = {
//   a    b    c    d    e    f    g    h
     0,   1,   2,   3,   4,   5,   6,   7,   // rank 1
     8,   9,  10,  11,  12,  13,  14,  15,   // rank 2
    25,  26,  27,  28,  29,  30,  31,  23,   // rank 3
    24,  25,  26,  27,  28,  29,  30,  31,   // rank 4
    32,  33,  34,  35,  36,  37,  38,  39,   // rank 5
    33,  34,  35,  36,  37,  38,  39,  47,   // rank 6
    48,  49,  50,  51,  52,  53,  54,  55,   // rank 7
    56,  57,  58,  59,  60,  61,  62,  63,   // rank 8
};

// 1 for dark squares (a1 is dark), 0 for light.
const uint8_t square_color[64] = {
//   a    b    c    d    e    f    g    h
     1,   0,   1,   0,   1,   0,   1,   0,   // rank 1
     0,   1,   0,   1,   0,   1,   0,   1,   // rank 2
     1,   0,   1,   0,   1,   0,   1,   0,   // rank 3
     0,   1,   0,   1,   0,   1,   0,   1,   // rank 4
     1,   0,   1,   0,   1,   0,   1,   0,   // rank 5
     0,   1,   0,   1,   0,   1,   0,   1,   // rank 6
     1,   0,   1,   0,   1,   0,   1,   0,   // rank 7
     0,   1,   0,   1,   0,   1,   0,   1,   // rank 8
};

// file + rank: constant along each a8-h1-direction diagonal.
const uint8_t diagonal_sum[64] = {
//   a    b    c    d    e    f    g    h
     0,   1,   2,   3,   4,   5,   6,   7,   // rank 1
     1,   2,   3,   4,   5,   6,   7,   8,   // rank 2
     2,   3,   4,   5,   6,   7,   8,   9,   // rank 3
     3,   4,   5,   6,   7,   8,   9,  10,   // rank 4
     4,   5,   6,   7,   8,   9,  10,  11,   // rank 5
     5,   6,   7,   8,   9,  10,  11,  12,   // rank 6
     6,   7,   8,   9,  10,  11,  12,  13,   // rank 7
     7,   8,   9,  10,  11,  12,  13,  14,   // rank 8
};

// file - rank + 7: constant along each a1-h8-direction diagonal.
const uint8_t diagonal_diff[64] = {
//   a    b    c    d    e    f    g    h
     7,   8,   9,  10,  11,  12,  13,  14,   // rank 1
     6,   7,   8,   9,  10,  11,  12,  13,   // rank 2
     5,   6,   7,   8,   9,  10,  11,  12,   // rank 3
     4,   5,   6,   7,   8,   9,  10,  11,   // rank 4
     3,   4,   5,   6,   7,   8,   9,  10,   // rank 5
     2,   3,   4,   5,   6,   7,   8,   9,   // rank 6
     1,   2,   3,   4,   5,   6,   7,   8,   // rank 7
     0,   1,   2,   3,   4,   5,   6,   7,   // rank 8
};
// clang-format on

void set_board_square(Position& pos, int sq, int color, int type) {
    const uint64_t b = square_bit(sq);
    if (pos.board_color[sq] != EMPTY) {
        pos.color_bits[pos.board_color[sq]] &= ~b;
        pos.type_bits[pos.board_piece[sq]] &= ~b;
    }
    pos.board_color[sq] = uint8_t(color);
    pos.board_piece[sq] = uint8_t(type);
    if (color != EMPTY) {
        pos.color_bits[color] |= b;
        pos.type_bits[type] |= b;
    }
}

// Fills zobrist_keys from one running value. The book and learning files store these keys,
// so the generator and its drawing order are part of those file formats.
void init_zobrist() {
    uint32_t x = 0x41C64E6Fu;
    for (int c = 0; c < 2; c++) {
        for (int t = 0; t < 8; t++)
            for (int s = 0; s < 64; s++)
                zobrist_keys[c][t][s][0] = zobrist_keys[c][t][s][1] = 0;
        for (int t = PAWN; t <= KING; t++)
            for (int s = 0; s < 64; s++) {
                x = x + (x >> 11);
                zobrist_keys[c][t][s][0] = x;
                x = x + (x >> 11);
                zobrist_keys[c][t][s][1] = x;
            }
    }
}

// Fills distance_sum (file + rank distance) and distance_max (king distance).
void init_distance_tables() {
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++) {
            int df = std::abs(file_of(a) - file_of(b));
            int dr = std::abs(rank_of(a) - rank_of(b));
            distance_sum[a][b] = int16_t(df + dr);
            distance_max[a][b] = int16_t(df > dr ? df : dr);
        }
}
