// attacks.cpp: the attack maps of both colours, the king zones, the safe mobility of every
// piece, the space score and the line records (pins, discovered attacks, x-ray support of
// batteries) that the piece, pawn and king terms read. Everything is found by walking the
// ray tables of the board once per piece; nothing here generates moves.
#include <cstring>

#include "eval.h"

uint16_t attack_map[2][64];    // 256 bytes
uint8_t king_zone[2][9];
uint8_t safe_mobility[64];
int16_t pin_info[64];
int16_t discovery_threat[64];
uint16_t xray_support[64];

const uint16_t attack_kind[7] = {0, ATTACK_PAWN, ATTACK_KNIGHT, ATTACK_BISHOP, ATTACK_ROOK, ATTACK_QUEEN, ATTACK_KING};

// By the type of the piece behind the pinned one: none, pawn .. king.
const int16_t pin_defended_penalty[8] = {0, 2, 4, 4, 5, 7, 10, 0};
const int16_t pin_undefended_penalty[8] = {0, 4, 8, 8, 14, 20, 30, 0};

// Space held by a piece standing on or attacking a square, white's view; black reads the
// rank-mirrored square.
// clang-format off
static const int16_t space_table[64] = {
//  a  b  c  d  e  f  g  h
    1, 1, 1, 1, 1, 1, 1, 1,   // rank 1
    1, 1, 1, 1, 1, 1, 1, 1,   // rank 2
    1, 1, 3, 3, 3, 3, 1, 1,   // rank 3
    1, 1, 3, 3, 3, 3, 1, 1,   // rank 4
    2, 2, 4, 4, 4, 4, 2, 2,   // rank 5
    2, 2, 4, 4, 4, 4, 2, 2,   // rank 6
    2, 2, 2, 2, 2, 2, 2, 2,   // rank 7
    2, 2, 2, 2, 2, 2, 2, 2,   // rank 8
};
// clang-format on

static inline int space_of(int color, int sq) { return space_table[relative_square(color, sq)]; }

// Clears both maps and the line records, then marks each king's attacks and lists them as
// its zone.
void build_king_maps() {
    std::memset(attack_map, 0, sizeof attack_map);
    std::memset(pin_info, 0, sizeof pin_info);
    std::memset(discovery_threat, 0, sizeof discovery_threat);
    std::memset(xray_support, 0, sizeof xray_support);
    const uint8_t(*next)[64] = ray_next[KING];
    for (int c = 0; c < 2; c++) {
        const int k = piece_list[c][0];
        king_zone[c][0] = 0;
        for (int t = next[k][k]; t != k; t = next[k][t]) {
            attack_map[c][t] = uint16_t((attack_map[c][t] + 1) | ATTACK_KING);
            king_zone[c][++king_zone[c][0]] = uint8_t(t);
        }
    }
}

// Marks one attacked square of a piece of `color` on `from`: the map, the space score and
// the safe-mobility count.
static inline void mark_attack(int color, int from, int t, uint16_t kind) {
    attack_map[color][t] = uint16_t((attack_map[color][t] + 1) | kind);
    space_score[color] += int16_t(space_of(color, t));
    const bool own_pawn = board_piece[t] == PAWN && board_color[t] == color;
    if (!own_pawn && pawn_attack_count[color ^ 1][t] == 0) safe_mobility[from]++;
}

// Tells whether a slider of `type` and `color` on `from` stops its ray at the occupied
// square t instead of looking through it: own pawns, pawns on its own file, an enemy piece
// of its own type, and for a queen an enemy rook on a line or an enemy bishop on a diagonal.
static inline bool ray_stops_at(int color, int type, int from, int t) {
    const int piece = board_piece[t];
    const bool own = board_color[t] == color;
    if (piece == PAWN) return own || file_of(t) == file_of(from);
    if (own) return false;
    if (piece == type) return true;
    if (type != QUEEN) return false;
    const bool line = file_of(t) == file_of(from) || rank_of(t) == rank_of(from);
    return line ? piece == ROOK : piece == BISHOP;
}

// Tells whether an own slider of `type` defends through the own `blocker` type as a battery:
// a queen behind a rook or bishop, a rook behind a rook or queen, a bishop behind a queen.
static inline bool battery(int type, int blocker) {
    switch (type) {
        case QUEEN: return blocker == ROOK || blocker == BISHOP;
        case ROOK: return blocker == ROOK || blocker == QUEEN;
        case BISHOP: return blocker == QUEEN;
        default: return false;
    }
}

// Records what a slider of `color` and `type` sees behind `blocker` on the occupied square t.
static void record_line(int color, int type, uint16_t kind, int blocker, int t) {
    const bool t_own = board_color[t] == color;
    const bool blocker_own = board_color[blocker] == color;
    const int behind = board_piece[t];
    if (!t_own && !blocker_own) {
        // 1. An enemy piece with another behind it: a pin, or a piece exposed behind it
        int16_t& pin = pin_info[blocker];
        if (behind > type) {
            if ((behind > pin && pin < 10) || pin > 10) pin = int16_t(behind);
        } else if (behind > pin) {
            pin = int16_t(PIN_BEHIND_BASE * (t + 1) + type);
        }
    } else if (!t_own && blocker_own) {
        // 2. An own piece in front: moving it away uncovers an attack on t
        if (behind > type && type > discovery_threat[t]) discovery_threat[t] = int16_t(type);
    } else if (t_own && blocker_own && battery(type, board_piece[blocker])) {
        // 3. A battery: the rear slider defends t through the front one
        xray_support[t] = uint16_t((xray_support[t] + 1) | kind);
    }
}

// Adds the attacks of `color`'s pieces, last list entry first, with their safe mobility,
// space and line records.
void build_piece_map(int color) {
    for (int i = piece_count[color]; i >= 1; i--) {
        const int from = piece_list[color][i];
        const int type = board_piece[from];
        const uint16_t kind = attack_kind[type];
        const uint8_t(*next)[64] = ray_next[type];
        const uint8_t(*skip)[64] = ray_skip[type];

        // 1. The piece's own square
        safe_mobility[from] = 0;
        space_score[color] += int16_t(space_of(color, from));

        // 2. Knight: every target, one square per ray
        if (type == KNIGHT) {
            for (int t = next[from][from]; t != from; t = next[from][t]) mark_attack(color, from, t, kind);
            continue;
        }

        // 3. Sliders: mark up to the first piece, look through it for the line records
        int blocker = -1;
        int t = next[from][from];
        while (t != from) {
            if (blocker < 0) {
                mark_attack(color, from, t, kind);
                if (board_color[t] == EMPTY) {
                    t = next[from][t];
                } else if (ray_stops_at(color, type, from, t) || next[from][t] == skip[from][t]) {
                    t = skip[from][t];
                } else {
                    blocker = t;
                    t = next[from][t];
                }
            } else if (board_color[t] == EMPTY) {
                const int n = next[from][t];
                if (n == skip[from][t]) blocker = -1;  // the ray ends here
                t = n;
            } else {
                record_line(color, type, kind, blocker, t);
                blocker = -1;
                t = skip[from][t];
            }
        }
    }
}

// The penalty of the pin record of the piece on sq: by the type of the piece behind it, but
// nothing for a piece behind that its own side holds (a pawn defends it, or more defenders
// than attackers); lighter when a pawn defends the pinned piece itself.
int16_t pin_penalty(int sq) {
    const int v = pin_info[sq];
    if (v == 0) return 0;
    const int c = board_color[sq], e = c ^ 1;
    int index = v;
    if (v >= PIN_BEHIND_BASE) {
        const int q = v / PIN_BEHIND_BASE - 1;
        if (pawn_attack_count[c][q] != 0) return 0;
        if ((attack_map[c][q] & ATTACK_COUNT) > (attack_map[e][q] & ATTACK_COUNT)) return 0;
        index = board_piece[q];
    }
    return int16_t(pawn_attack_count[c][sq] != 0 ? -pin_defended_penalty[index] : -pin_undefended_penalty[index]);
}
