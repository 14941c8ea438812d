// SPDX-License-Identifier: GPL-3.0-or-later
// board.h: the position record (Position) and the routines that set it up, generate and make
// moves on it, test attacks and write moves; every one takes the position as its first
// argument. The constant tables (keys, rays, distances) are built once at start-up and read
// by all. Squares run a1 = 0 .. h8 = 63.
#pragma once

#include <cassert>
#include <cstdint>

// ---------------------------------------------------------------------------------------
// Encodings
// ---------------------------------------------------------------------------------------

enum Color : uint8_t { WHITE = 0, BLACK = 1, EMPTY = 2 };
enum PieceType : uint8_t { NONE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };

constexpr int8_t NO_SQUARE = -1;  // 0xFF in a signed byte
constexpr int SINK_SQUARE = 64;   // pawn tables: capture square off the board

inline int file_of(int sq) { return sq & 7; }
inline int rank_of(int sq) { return sq >> 3; }

// Move flags
constexpr uint32_t PIECE_MASK = 0x07;         // promoted piece type, with MOVE_PROMOTION
constexpr uint32_t MOVE_PROMOTION = 0x08;     // pawn reaches the last rank (capturing or not)
constexpr uint32_t MOVE_CASTLE = 0x10;        // from = king square, to = king destination
constexpr uint32_t MOVE_EN_PASSANT = 0x20;    // to = ep_square
constexpr uint32_t MOVE_QUIET = 0x40;         // to an empty square, none of the above
constexpr uint32_t MOVE_PAWN_ADVANCE = 0x80;  // pawn reaches its sixth or seventh rank
constexpr uint32_t MOVE_CHECK_MARK = 0x100;   // root only: the move gives check
constexpr uint32_t MOVE_CAPTURE = 0x200;      // captures the piece on `to`
constexpr uint32_t MOVE_DRAW_MARK = 0x400;    // root only: the move draws

// Move: 8 bytes; from, to, ordering (later search) score, flags
struct Move {
    uint8_t from;
    uint8_t to;
    int16_t score;
    uint32_t flags;
};
static_assert(sizeof(Move) == 8);

inline uint16_t pack_move(int from, int to) { return uint16_t((from << 6) | to); }
inline int packed_from(uint16_t m) { return m >> 6; }
inline int packed_to(uint16_t m) { return m & 63; }

// GameRecord: one per move made; restores the keys on take-back and serves repetition checks.
// 32 bytes (23 used), so that the record of a ply is found with a shift.
struct alignas(32) GameRecord {
    uint16_t move;           // (from << 6) | to; 0 for a null move
    uint8_t captured_type;   // piece type that stood on `to` (1 for en passant)
    uint8_t captured_color;  // its colour; 2 when nothing; the mover's colour for castling
    uint32_t flags;          // the Move's flags
    uint32_t saved_key_index;
    uint32_t saved_key_check;
    uint32_t saved_pawn_key;
    int16_t saved_last_irreversible_ply;
    int8_t saved_ep_square;
};
static_assert(sizeof(GameRecord) == 32);

// ---------------------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------------------

constexpr int MAX_PLY = 48;          // deepest ply the search enters
constexpr int PLY_TABLE_SIZE = 64;   // per-ply tables: plies 0..48 plus room for ply + 1 lookups
// The most pseudo-legal moves one position can produce: every (from, to) pair is found from
// the target square along one of 8 lines or 8 knight jumps (at most 16 per target), plus
// three promotion extras for each of at most 24 pawn moves onto the last rank, castling and
// en passant. No placement, however artificial, generates more.
constexpr int MAX_POSITION_MOVES = 64 * 16 + 24 * 3 + 4;
constexpr int MOVE_STACK_SIZE = (MAX_PLY + 2) * MAX_POSITION_MOVES;
// Records of game history a "position" command may fill before the search; a longer move
// list is still played whole, keeping only its latest HISTORY_KEPT records
// (forget_early_history).
constexpr int MAX_GAME_MOVES = 640;
constexpr int HISTORY_KEPT = 256;
// Castling wings: the rook's side of the king
constexpr int CASTLE_H_SIDE = 0, CASTLE_A_SIDE = 1;
// The FEN's half-move clock is held to this many plies (any value of 100 or more draws)
constexpr int MAX_FEN_CLOCK = 1000;
constexpr int GAME_HISTORY_SIZE = MAX_GAME_MOVES + 2 * PLY_TABLE_SIZE + 16;

// ---------------------------------------------------------------------------------------
// Helpers on bitboards (bit s stands for square s)
// ---------------------------------------------------------------------------------------

inline uint64_t square_bit(int sq) { return uint64_t(1) << sq; }
// The number of squares of a bitboard (bit n = square n): the instruction where the build
// has it, else a few word operations rather than the library's loop.
inline int count_squares(uint64_t b) {
#if defined(__POPCNT__)
    return __builtin_popcountll(b);
#else
    b = b - ((b >> 1) & 0x5555555555555555ull);
    b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((b * 0x0101010101010101ull) >> 56);
#endif
}
// The squares that pawns of `color` standing on `squares` attack.
inline uint64_t pawn_attacks_of(int color, uint64_t squares) {
    constexpr uint64_t FILE_A = 0x0101010101010101ull, FILE_H = FILE_A << 7;
    if (color == WHITE) return ((squares & ~FILE_A) << 7) | ((squares & ~FILE_H) << 9);
    return ((squares & ~FILE_H) >> 7) | ((squares & ~FILE_A) >> 9);
}

// ---------------------------------------------------------------------------------------
// Position: the board (authoritative), the tables derived from it, the keys, the move stack
// and the game history. Set-up fills it, make_move/unmake_move change it in place, and the
// generators, the attack tests, the notation, the evaluation and the search read it. Each
// searcher (and each thread of the book builder) has its own; nothing in it is shared.
// About 465 KB, most of it the move stack: keep it on the heap or in static storage.
// ---------------------------------------------------------------------------------------

struct Position {
    uint8_t board_piece[64] = {};        // piece type per square, 0 when empty
    uint8_t board_color[64] = {};        // colour per square, 2 when empty
    uint8_t side_to_move = WHITE;        // colour to move in the game position (setup, move input, root)
    int8_t ply = 0;                      // search depth from the root (root = 1); index of per-ply tables
    int8_t ep_square = NO_SQUARE;        // en-passant target square, NO_SQUARE when none
    int8_t last_to_square = NO_SQUARE;   // to-square of the last make_move, NO_SQUARE when none
    int16_t square_move_count[64] = {};  // moves made from + captures made on each square
    int16_t has_castled[2] = {};         // 1 once that colour has castled

    // Bitboards (derived), kept beside the arrays by set-up and make/unmake for the attack test
    uint64_t color_bits[2] = {};  // the squares of each colour's pieces and pawns
    uint64_t type_bits[7] = {};   // the squares of each piece type, both colours; [NONE] unused

    // Piece lists (derived)
    uint8_t piece_list[2][64] = {};  // entry 0 the king, then pieces 1..piece_count
    int8_t piece_count[2] = {};      // index of the last used piece_list entry
    uint8_t pawn_list[2][64] = {};   // pawns at entries 1..pawn_count
    int8_t pawn_count[2] = {};
    uint8_t list_index[64] = {};     // index of each occupied square in its list

    // Material (derived)
    int16_t material[2] = {};        // all pieces and pawns
    int16_t piece_material[2] = {};  // without pawns
    int8_t type_count[2][8] = {};    // per type 1..5; refreshed per search by prepare_evaluation

    // Pawn structure (derived)
    int8_t pawns_on_file[2][8] = {};
    int8_t pawn_rank_sum[2][8] = {};
    uint8_t pawn_attack_count[2][128] = {};  // squares 0..63; 64 is a sink, never read; 128 wide for a shift

    // Keys (derived): XORs of zobrist halves; the side to move, castling and ep are not in them
    uint32_t key_index = 0;  // selects table slots, compared for repetitions
    uint32_t key_check = 0;  // lock of table entries and key of the book
    uint32_t pawn_key = 0;   // pawn-structure cache index

    // The node counter: the legality tests of the generators and the search count here, so
    // that each searcher counts its own nodes without a shared counter.
    uint32_t nodes = 0;

    // Castling, fixed at set-up. A right stands while the king is on castle_king and the
    // rook on castle_rook, neither has moved (square_move_count 0) and the side has not
    // castled. Per colour and wing (CASTLE_H_SIDE, CASTLE_A_SIDE): the rook's home square
    // (NO_SQUARE without the right), the to-square of the castling Move (the king's
    // destination g1/c1, or in Chess960 the rook's square: king takes rook), the squares
    // that must be empty but for that king and rook, and the squares the king stands on,
    // crosses and reaches, none of which may be attacked.
    uint8_t chess960 = 0;                  // set up in Chess960 mode (notation, FEN castling field)
    int8_t castle_king[2] = {4, 60};
    int8_t castle_rook[2][2] = {{NO_SQUARE, NO_SQUARE}, {NO_SQUARE, NO_SQUARE}};
    uint8_t castle_to[2][2] = {};
    uint64_t castle_empty[2][2] = {};
    uint64_t castle_path[2][2] = {};
    int16_t first_move_number = 1;         // the FEN's move number: FENs the engine writes count on from it

    // Game history and move stack
    int16_t game_ply = 0;               // moves made since set-up (search and null moves included)
    int16_t last_irreversible_ply = 0;  // game_ply of the last pawn move, capture or null move
    uint16_t ply_first_move[PLY_TABLE_SIZE + 1] = {};  // list of ply p: [entry p, entry p+1)
    GameRecord game_history[GAME_HISTORY_SIZE] = {};
    Move move_stack[MOVE_STACK_SIZE] = {};  // 440 KB
};

inline uint64_t occupied_bits(const Position& pos) { return pos.color_bits[WHITE] | pos.color_bits[BLACK]; }
// Puts a piece (or, with EMPTY and NONE, nothing) on sq in the board arrays and bitboards
// alone; lists, counts and keys stay. For trial placements that are undone before the
// position is used again.
void set_board_square(Position& pos, int sq, int color, int type);

// Material values, the same for every position
extern int16_t piece_value[7];          // by type; set by new_game (Knowledge option)
extern int16_t capture_value[7];        // victim values for capture ordering (bishop = knight)

// Piece value settings, fixed at initialisation
extern int16_t pawn_value_setting, knight_value_setting, bishop_value_setting, rook_value_setting,
    queen_value_setting;

// Keys: [colour][type][square][index half, check half]; type 7 is never drawn (all zero),
// there so that the key of a man is found with shifts
extern uint32_t zobrist_keys[2][8][64][2];

// The ordering hints of a searcher, which the generators read when they score moves (the
// search writes them): the hash move of the node being searched, two killers a ply, and the
// history count of each side's moves, indexed from * 64 + to. Each thread that searches has
// its own copy, `ordering`. Per-thread records are declared __thread rather than
// thread_local: their types need no constructor call, so the compiler reaches them by the
// thread pointer directly, without the guard call thread_local puts in front of every use.
struct MoveOrdering {
    uint16_t hash_move = 0;
    uint16_t killer1[PLY_TABLE_SIZE] = {};
    uint16_t killer2[PLY_TABLE_SIZE] = {};
    int16_t history[2][64 * 64] = {};  // 16 KB
};
extern __thread MoveOrdering ordering;

// ---------------------------------------------------------------------------------------
// Constant tables
// ---------------------------------------------------------------------------------------

extern const int8_t pawn_capture_a[2][64];  // white s+9, black s-9; 64 when off board or on rank 0/7
extern const int8_t pawn_capture_b[2][64];  // white s+7, black s-7
extern const uint8_t king_home[2];          // e1, e8
extern const int8_t ep_capturer_a[64];
extern const int8_t ep_capturer_b[64];
extern const uint8_t square_color[64];      // 1 dark (a1), 0 light
extern const uint8_t diagonal_sum[64];      // file + rank
extern const uint8_t diagonal_diff[64];     // file - rank + 7
extern int16_t distance_sum[64][64];        // file distance + rank distance; filled at init
extern int16_t distance_max[64][64];        // larger of file and rank distance; filled at init

// A knight's jumps and a queen's (and king's) steps as (file, rank) offsets, in the order the
// generators list their moves: their walks over the bitboards and the packed step lists follow it.
struct Step {
    int8_t df, dr;
};
inline constexpr Step knight_steps[8] = {{-2, 1}, {2, -1}, {2, 1}, {-2, -1}, {-1, 2}, {1, -2}, {1, 2}, {-1, -2}};
inline constexpr Step queen_steps[8] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

// Constant bitboards, filled by init_ray_tables
extern uint64_t knight_bits[64];            // the squares a knight on s attacks
extern uint64_t king_bits[64];              // the squares a king on s attacks
// The squares from s (excluded) to the edge of the board in each direction, in the order of
// the queen's rays: east, north, west, south, north-west, north-east, south-east, south-west.
// The first four are the rook's rays, the last four the bishop's; in directions 0, 1, 4 and 5
// the squares rise from s, in the others they fall.
extern uint64_t ray_bits[8][64];
extern uint64_t diagonal_bits[64];          // the squares on the diagonals through s, s excluded
extern uint64_t straight_bits[64];          // the squares on the rank and file of s, s excluded
extern uint64_t between_bits[64][64];       // the squares strictly between two squares on a line

// ---------------------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------------------

// board.cpp
void init_zobrist();
void init_distance_tables();

// setup.cpp
int initialise_board_tables();  // history and constant tables; 0, or 3 / 4 out of memory
void new_game(Position& pos);  // the start position; piece values from the Knowledge option
void start_position(Position& pos);
int16_t load_fen(Position& pos, const char* text);  // text = "setboard " + FEN fields; 0 when refused
extern thread_local const char* fen_error;  // why the thread's last load_fen refused its FEN
void rebuild_position(Position& pos);
// Debug check: every derived table and key equals a fresh rebuild (list order aside).
bool position_is_consistent(Position& pos);
// Debug builds check the position after every make and unmake; release builds do nothing.
#ifdef NDEBUG
#define ASSERT_POSITION_CONSISTENT(pos) ((void)0)
#else
#define ASSERT_POSITION_CONSISTENT(pos) assert(position_is_consistent(pos))
#endif
// Whether `color` may still castle on `wing` by the pieces and their move counts (the path
// aside): the king and that rook at home and unmoved, and the side not castled yet.
inline bool castling_right(const Position& pos, int color, int wing) {
    const int k = pos.castle_king[color], r = pos.castle_rook[color][wing];
    return r != NO_SQUARE && pos.has_castled[color] == 0 && pos.board_piece[k] == KING && pos.board_color[k] == color &&
           pos.square_move_count[k] == 0 && pos.board_piece[r] == ROOK && pos.board_color[r] == color &&
           pos.square_move_count[r] == 0;
}
// The back rank (files a..h, piece types) of Chess960 start position n (0..959, 518 the
// standard array), by the usual numbering.
void chess960_back_rank(int n, uint8_t rank[8]);
// Sets up Chess960 start position n (as start_position does for the standard array).
void chess960_start_position(Position& pos, int n);
// Drops the oldest game records so that `keep` remain, renumbering the plies; the
// fifty-move count and the repetition window of the latest `keep` plies stay as they are.
void forget_early_history(Position& pos, int keep);

// rays.cpp
void init_ray_tables();

// movegen.cpp
void add_move(Position& pos, int from, int to, uint32_t flags, int opponent);
void generate_piece_moves(Position& pos, int from, int side, int opponent);
void generate_moves(Position& pos, int side);
void generate_legal_piece_moves(Position& pos, int from, int side, int opponent);
void generate_legal_moves(Position& pos, int side);
constexpr uint64_t ALL_SQUARES = ~uint64_t(0);
uint64_t evasion_squares(const Position& pos, int side);  // where a non-king move must go to meet a check
int16_t move_is_illegal(Position& pos, int from, int to, uint32_t flags, uint64_t evasions = ALL_SQUARES);
void generate_captures(Position& pos, int side);
void generate_captures_and_checks(Position& pos, int side);

// makemove.cpp
void make_move(Position& pos, int side, const Move* m);
void unmake_move(Position& pos, int side, const Move* m);
int16_t castle_move(Position& pos, int side, int king_from, int to, int mode);  // 0 test, 1 make, 2 unmake
// Whether no square the king stands on, crosses or reaches castling on `wing` is attacked.
bool castling_path_safe(Position& pos, int side, int wing);
void piece_list_update(Position& pos, int side, int sq, int mode);  // 1 remove, else append
void pawn_list_update(Position& pos, int side, int sq, int mode);
void move_to_list_end(Position& pos, int sq);  // as a capture of the man on sq made and taken back leaves it

// attack.cpp
int16_t square_attacked(const Position& pos, int sq, int by);
bool move_exposes_king(const Position& pos, int from, int to, uint32_t flags);
// The bishops, rooks and queens among `pieces` on a line through sq that they move along,
// whatever stands between.
inline uint64_t slider_candidates(const Position& pos, int sq, uint64_t pieces) {
    const uint64_t queens = pos.type_bits[QUEEN];
    return pieces & ((diagonal_bits[sq] & (pos.type_bits[BISHOP] | queens)) |
                     (straight_bits[sq] & (pos.type_bits[ROOK] | queens)));
}
// The bishops, rooks and queens among `pieces` that reach sq over `occupied`.
uint64_t line_attackers(const Position& pos, int sq, uint64_t pieces, uint64_t occupied);
// After make_move(side, m) from a position in which side's king was not in check: whether
// the move left it attacked. Only a king move, en passant, or a man leaving a line through
// the king can do that; any other move needs no attack test.
inline bool move_left_king_attacked(const Position& pos, int side, const Move* m) {
    const int k = pos.piece_list[side][0];
    if (k != m->to && !(m->flags & MOVE_EN_PASSANT) && !((diagonal_bits[k] | straight_bits[k]) & square_bit(m->from)))
        return false;
    return square_attacked(pos, k, side ^ 1) != 0;
}
bool may_give_check_from(int type, int sq, int king_sq);

// notation.cpp
extern __thread char move_text[4][6];  // per thread: coordinate, short, short with rank, short with file
void move_to_text(const Position& pos, int from, int to, uint32_t flags);
void position_to_fen(const Position& pos, char* out, int size);  // FEN of the board and side_to_move

// perft.cpp
uint64_t perft(Position& pos, int side, int depth);
extern bool (*perft_interrupt)();  // asked now and then during perft when set: true stops it
extern uint8_t perft_interrupted;  // the running count was stopped early

