// SPDX-License-Identifier: GPL-3.0-or-later
// attacks.cpp: the attack maps of both colours, the king zones, the safe mobility of every
// piece, the space score and the line records (pins, discovered attacks, x-ray support of
// batteries) that the piece, pawn and king terms read. Everything is found from bitboards of
// the position, one ray at a time for the sliders; nothing here generates moves.
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "eval.h"

const uint16_t attack_kind[7] = {0, ATTACK_PAWN, ATTACK_KNIGHT, ATTACK_BISHOP, ATTACK_ROOK, ATTACK_QUEEN, ATTACK_KING};

// By the type of the piece behind the pinned one: none, pawn .. king.
const int16_t pin_defended_penalty[8] = {0, 2, 4, 4, 5, 7, 10, 0};
const int16_t pin_undefended_penalty[8] = {0, 4, 8, 8, 14, 20, 30, 0};

// Space held by a piece standing on or attacking a square, white's view; black reads the
// rank-mirrored square.
// clang-format off
static constexpr int16_t space_table[64] = {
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

// The space table as each colour reads it, by board square (filled from space_table).
struct SpaceTables {
    int16_t by_color[2][64];
};
constexpr SpaceTables make_space_tables() {
    SpaceTables t{};
    for (int sq = 0; sq < 64; sq++) {
        t.by_color[WHITE][sq] = space_table[sq];
        t.by_color[BLACK][sq] = space_table[sq ^ 56];
    }
    return t;
}
static constexpr SpaceTables space_tables = make_space_tables();

// What the attack maps need beyond the board's geometry (ray_bits, knight_bits, king_bits,
// straight_bits, diagonal_bits), as bitboards, bit n = square n. Directions in the order of
// the board's queen rays: east, north, west, south, north-west, north-east, south-east,
// south-west; east, north, north-west and north-east run toward higher squares.
struct LineTables {
    uint64_t ray_end[64];      // the last square of each of the eight rays
    uint64_t file[64];          // the square's file, the square itself left out
    uint64_t diagonal[64];      // its a1-h8 diagonal, likewise
    uint64_t anti_diagonal[64]; // its h1-a8 diagonal, likewise
    uint8_t king_list[64][9];   // the king's targets as a king_zone row: count, squares a1 first
    alignas(16) uint8_t king_count[64][64];  // the king's targets as a map of counts (1 each)
    uint8_t direction[64][64];  // direction from the first square to the second (8: none)
};
constexpr int DIRECTION_FILE[8] = {1, 0, -1, 0, -1, 1, 1, -1};
constexpr int DIRECTION_RANK[8] = {0, 1, 0, -1, 1, 1, -1, -1};
constexpr bool DIRECTION_UP[8] = {true, true, false, false, true, true, false, false};
enum Direction { EAST, NORTH, WEST, SOUTH, NORTH_WEST, NORTH_EAST, SOUTH_EAST, SOUTH_WEST };

constexpr bool on_board(int f, int r) { return f >= 0 && f <= 7 && r >= 0 && r <= 7; }
constexpr uint64_t square_bit(int f, int r) { return on_board(f, r) ? uint64_t(1) << (r * 8 + f) : 0; }

constexpr LineTables make_line_tables() {
    LineTables t{};
    for (int sq = 0; sq < 64; sq++) {
        const int f = sq & 7, r = sq >> 3;
        uint64_t king = 0;
        for (int q = 0; q < 64; q++) t.direction[sq][q] = 8;
        for (int d = 0; d < 8; d++) {
            uint64_t ray = 0;
            for (int k = 1; on_board(f + k * DIRECTION_FILE[d], r + k * DIRECTION_RANK[d]); k++) {
                const int fk = f + k * DIRECTION_FILE[d], rk = r + k * DIRECTION_RANK[d];
                ray |= square_bit(fk, rk);
                t.direction[sq][rk * 8 + fk] = uint8_t(d);
                if (!on_board(fk + DIRECTION_FILE[d], rk + DIRECTION_RANK[d])) t.ray_end[sq] |= square_bit(fk, rk);
            }
            if (d == NORTH || d == SOUTH) t.file[sq] |= ray;
            if (d == NORTH_EAST || d == SOUTH_WEST) t.diagonal[sq] |= ray;
            if (d == NORTH_WEST || d == SOUTH_EAST) t.anti_diagonal[sq] |= ray;
            king |= square_bit(f + DIRECTION_FILE[d], r + DIRECTION_RANK[d]);
        }
        int n = 0;
        for (int q = 0; q < 64; q++)
            if ((king >> q) & 1) t.king_list[sq][++n] = uint8_t(q), t.king_count[sq][q] = 1;
        t.king_list[sq][0] = uint8_t(n);
    }
    return t;
}
static constexpr LineTables lines = make_line_tables();  // 11 KB

// first_rank_attacks[file][inner]: the squares a slider on `file` of the first rank attacks
// along it, with the pieces of the b- to g-files given by the six bits of `inner`.
struct RankTable {
    uint8_t attacks[8][64];
};
constexpr RankTable make_rank_table() {
    RankTable t{};
    for (int f = 0; f < 8; f++) {
        for (int inner = 0; inner < 64; inner++) {
            const int occupied = inner << 1;
            uint8_t a = 0;
            for (int x = f + 1; x < 8; x++) {
                a |= uint8_t(1 << x);
                if (occupied & (1 << x)) break;
            }
            for (int x = f - 1; x >= 0; x--) {
                a |= uint8_t(1 << x);
                if (occupied & (1 << x)) break;
            }
            t.attacks[f][inner] = a;
        }
    }
    return t;
}
static constexpr RankTable rank_table = make_rank_table();  // 512 bytes
static constexpr const uint8_t (&first_rank_attacks)[8][64] = rank_table.attacks;

constexpr uint64_t FILE_A_BB = 0x0101010101010101ull;

// The position as bitboards, taken from the board's by build_king_maps.
static __thread uint64_t occupied_bb;
static __thread uint64_t piece_bb[2][8];  // by colour and type, pawn to king
// Squares a piece of the colour counts as safe mobility: no own pawn, no enemy pawn attack.
static __thread uint64_t safe_target_bb[2];

static inline int lowest_square(uint64_t b) { return __builtin_ctzll(b); }
static inline int highest_square(uint64_t b) { return 63 - __builtin_clzll(b); }
// The occupied square of `hit` nearest the ray's origin.
static inline int nearest_on_ray(int dir, uint64_t hit) {
    return DIRECTION_UP[dir] ? lowest_square(hit) : highest_square(hit);
}

// The squares a slider on `from` attacks along one line through it (a file or a diagonal,
// the square itself excluded from `line`): up to and including the first piece each way.
// The pieces above `from` are found by a subtraction, those below by the same subtraction
// on the board turned upside down (its bytes reversed).
static inline uint64_t line_attacks(int from, uint64_t line) {
    const uint64_t bit = uint64_t(1) << from, occupied = occupied_bb & line;
    const uint64_t up = occupied - 2 * bit;
    const uint64_t down = __builtin_bswap64(__builtin_bswap64(occupied) - 2 * __builtin_bswap64(bit));
    return (up ^ down) & line;
}
// The squares a slider on `from` attacks along its rank, from the table of a single rank.
static inline uint64_t rank_attacks(int from) {
    const int shift = from & 56;
    const int inner = int((occupied_bb >> (shift + 1)) & 63);  // the rank's b- to g-files
    return uint64_t(first_rank_attacks[from & 7][inner]) << shift;
}
static inline uint64_t rook_attacks(int from) {
    return line_attacks(from, lines.file[from]) | rank_attacks(from);
}
static inline uint64_t bishop_attacks(int from) {
    return line_attacks(from, lines.diagonal[from]) | line_attacks(from, lines.anti_diagonal[from]);
}

// Zeroes one of the maps. They are cleared at every full evaluation, and for 128 bytes a few
// 16-byte stores cost less than the string instruction the compiler turns a memset or a
// store loop into; the stores are written out one by one so that it keeps them.
#if defined(__SSE2__)
template <class T, size_t N, size_t... Block>
static inline void clear_blocks(T (&map)[N], std::index_sequence<Block...>) {
    char* p = reinterpret_cast<char*>(map);
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * Block), _mm_setzero_si128()), ...);
}
#endif
template <class T, size_t N>
static inline void clear_map(T (&map)[N]) {
    static_assert(sizeof map % 16 == 0, "the maps are whole 16-byte blocks");
#if defined(__SSE2__)
    clear_blocks(map, std::make_index_sequence<sizeof map / 16>{});
#else
    std::memset(map, 0, sizeof map);
#endif
}

// Clears the type maps and the line records, gathers the bitboards of the position, then
// starts each colour's counts with its king's attacks and copies the king's zone, both from
// tables.
void build_king_maps(const Position& pos) {
    clear_map(ev.attack_bb);
    clear_map(ev.pin_info);
    clear_map(ev.discovery_threat);
    clear_map(ev.xray_support);
    for (int c = 0; c < 2; c++)
        for (int t = PAWN; t <= KING; t++) piece_bb[c][t] = pos.color_bits[c] & pos.type_bits[t];
    occupied_bb = occupied_bits(pos);
    for (int c = 0; c < 2; c++)
        safe_target_bb[c] = ~(piece_bb[c][PAWN] | pawn_attacks_of(c ^ 1, piece_bb[c ^ 1][PAWN]));
    for (int c = 0; c < 2; c++) {
        const int k = pos.piece_list[c][0];
        ev.attack_bb[c][KING] = king_bits[k];
        std::memcpy(ev.king_zone[c], lines.king_list[k], sizeof ev.king_zone[c]);
        std::memcpy(ev.attack_count[c], lines.king_count[k], sizeof ev.attack_count[c]);
    }
}

// The occupied squares where a slider of `type` and `color` on `from` stops its ray instead
// of looking through: own pawns, pawns on its own file, enemy pieces of its own type, and
// for a queen enemy rooks on its lines and enemy bishops on its diagonals.
static inline uint64_t ray_stops(const Position& pos, int color, int type, int from) {
    const int e = color ^ 1;
    uint64_t stops = piece_bb[color][PAWN] | (pos.type_bits[PAWN] & (FILE_A_BB << file_of(from))) | piece_bb[e][type];
    if (type == QUEEN)
        stops |= (piece_bb[e][ROOK] & straight_bits[from]) | (piece_bb[e][BISHOP] & diagonal_bits[from]);
    return stops;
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
static void record_line(const Position& pos, int color, int type, int blocker, int t) {
    const bool t_own = pos.board_color[t] == color;
    const bool blocker_own = pos.board_color[blocker] == color;
    const int behind = pos.board_piece[t];
    if (!t_own && !blocker_own) {
        // 1. An enemy piece with another behind it: a pin, or a piece exposed behind it
        int16_t& pin = ev.pin_info[blocker];
        if (behind > type) {
            if ((behind > pin && pin < 10) || pin > 10) pin = int16_t(behind);
        } else if (behind > pin) {
            pin = int16_t(PIN_BEHIND_BASE * (t + 1) + type);
        }
    } else if (!t_own && blocker_own) {
        // 2. An own piece in front: moving it away uncovers an attack on t
        if (behind > type && type > ev.discovery_threat[t]) ev.discovery_threat[t] = int16_t(type);
    } else if (t_own && blocker_own && battery(type, pos.board_piece[blocker])) {
        // 3. A battery: the rear slider defends t through the front one
        ev.xray_support[t] = uint16_t((ev.xray_support[t] + 1) | attack_kind[type]);
    }
}

#if defined(__SSE2__)
// The attack counts of one colour's pieces, sixteen squares to a vector, one byte a square.
// Each piece's targets are spread to a byte per square (all ones where attacked) and
// subtracted, which adds one; no branch per target.
struct AttackCounter {
    __m128i count[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};

    void add(uint64_t targets) {
        const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
        // 1. Each byte of the bitboard (a rank) eight times: vector k holds ranks 2k and 2k + 1
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&targets));
        const __m128i pairs = _mm_unpacklo_epi8(b, b);
        const __m128i low = _mm_unpacklo_epi16(pairs, pairs), high = _mm_unpackhi_epi16(pairs, pairs);
        const __m128i ranks[4] = {_mm_unpacklo_epi32(low, low), _mm_unpackhi_epi32(low, low),
                                  _mm_unpacklo_epi32(high, high), _mm_unpackhi_epi32(high, high)};
        // 2. Byte j keeps its square's bit, j & 7, and becomes all ones when it is set
        for (int k = 0; k < 4; k++)
            count[k] = _mm_sub_epi8(count[k], _mm_cmpeq_epi8(_mm_and_si128(ranks[k], bit), bit));
    }

    // The sum over the squares of count x space (a table of 64 values below 2^15).
    int weighted_sum(const int16_t* space) const {
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = zero;
        for (int k = 0; k < 4; k++) {
            const __m128i* w = reinterpret_cast<const __m128i*>(space + 16 * k);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(count[k], zero), _mm_loadu_si128(w)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi8(count[k], zero), _mm_loadu_si128(w + 1)));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(sum);
    }

    // Adds the counts to a map of 64 bytes.
    void add_to(uint8_t* map) const {
        for (int k = 0; k < 4; k++) {
            __m128i* m = reinterpret_cast<__m128i*>(map + 16 * k);
            _mm_storeu_si128(m, _mm_add_epi8(_mm_loadu_si128(m), count[k]));
        }
    }
};
#else
// The same without vectors: a counter per square, the space summed target by target.
struct AttackCounter {
    uint8_t count[64] = {};
    void add(uint64_t targets) {
        for (; targets; targets &= targets - 1) count[lowest_square(targets)]++;
    }
    int weighted_sum(const int16_t* space) const {
        int sum = 0;
        for (int sq = 0; sq < 64; sq++) sum += count[sq] * space[sq];
        return sum;
    }
    void add_to(uint8_t* map) const {
        for (int sq = 0; sq < 64; sq++) map[sq] = uint8_t(map[sq] + count[sq]);
    }
};
#endif

// The routine of build_piece_map. Each piece's safe mobility is counted with the processor's
// bit-count instruction under HARDWARE_COUNT, else by count_squares (which uses it only
// where the build's instruction set has it).
template <bool HARDWARE_COUNT>
[[gnu::always_inline]] static inline void add_piece_attacks(const Position& pos, int color) {
    const int16_t* space = space_tables.by_color[color];
    int space_sum = 0;
    AttackCounter counter;
    for (int i = pos.piece_count[color]; i >= 1; i--) {
        const int from = pos.piece_list[color][i];
        const int type = pos.board_piece[from];

        // 1. The squares attacked: a knight's targets, or each slider ray to its first piece
        uint64_t targets;
        if (type == KNIGHT) {
            targets = knight_bits[from];
        } else {
            targets = type == BISHOP ? bishop_attacks(from)
                      : type == ROOK ? rook_attacks(from)
                                     : rook_attacks(from) | bishop_attacks(from);
            // 2. Past each first piece to the next one on its ray: pins, discoveries,
            // batteries; not past the ray's last square or a piece the slider stops at
            uint64_t through = targets & occupied_bb & ~lines.ray_end[from] & ~ray_stops(pos, color, type, from);
            for (; through; through &= through - 1) {
                const int blocker = lowest_square(through), dir = lines.direction[from][blocker];
                const uint64_t behind = ray_bits[dir][blocker] & occupied_bb;
                if (behind) record_line(pos, color, type, blocker, nearest_on_ray(dir, behind));
            }
        }

        // 3. The map, the space of the piece's square (its targets' space comes from the
        // counts), the safe mobility
        const uint64_t safe = targets & safe_target_bb[color];
        ev.safe_mobility[from] = uint8_t(HARDWARE_COUNT ? __builtin_popcountll(safe) : count_squares(safe));
        space_sum += space[from];
        ev.attack_bb[color][type] |= targets;
        counter.add(targets);
    }
    counter.add_to(ev.attack_count[color]);
    ev.space_score[color] += int16_t(space_sum + counter.weighted_sum(space));
}

// The portable x86-64 instruction set has no bit-count instruction, and counting without it
// takes a dozen operations a piece. Where the build leaves it out, a second copy of the
// routine is compiled for processors that have it, and the processor is asked once.
#if defined(__x86_64__) && !defined(__POPCNT__)
static bool processor_counts_bits() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
}
bool attack_maps_count_by_instruction = processor_counts_bits();
[[gnu::target("popcnt")]] static void add_piece_attacks_counting(const Position& pos, int color) {
    add_piece_attacks<true>(pos, color);
}
#else
bool attack_maps_count_by_instruction = false;
#endif

// Adds the attacks of `color`'s pieces, last list entry first, with their safe mobility,
// space and line records. A slider attacks each ray up to its first piece; the line records
// look past that piece to the next one on the ray, unless the slider stops there.
void build_piece_map(const Position& pos, int color) {
#if defined(__x86_64__) && !defined(__POPCNT__)
    if (attack_maps_count_by_instruction) return add_piece_attacks_counting(pos, color);
#endif
    add_piece_attacks<false>(pos, color);
}

// The penalty of the pin record of the piece on sq: by the type of the piece behind it, but
// nothing for a piece behind that its own side holds (a pawn defends it, or more defenders
// than attackers); lighter when a pawn defends the pinned piece itself.
int16_t pin_record_penalty(const Position& pos, int sq) {
    const int v = ev.pin_info[sq];
    if (v == 0) return 0;
    const int c = pos.board_color[sq], e = c ^ 1;
    int index = v;
    if (v >= PIN_BEHIND_BASE) {
        const int q = v / PIN_BEHIND_BASE - 1;
        if (pos.pawn_attack_count[c][q] != 0) return 0;
        if (ev.attack_count[c][q] > ev.attack_count[e][q]) return 0;
        index = pos.board_piece[q];
    }
    return int16_t(pos.pawn_attack_count[c][sq] != 0 ? -pin_defended_penalty[index] : -pin_undefended_penalty[index]);
}
