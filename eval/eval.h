// SPDX-License-Identifier: GPL-3.0-or-later
// eval.h: the static evaluation and its per-thread state (EvalState). eval.cpp is the driver (phases, lazy
// bound, evaluation cache); each term module has its own file and fills its accumulator:
// pawns.cpp, attacks.cpp, pieces.cpp, heavies.cpp, king.cpp, passers.cpp, endgame.cpp.
// All accumulators are [colour] pairs of centipawns, rebuilt at every full evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../board/board.h"
#include "../board/options.h"

// ---------------------------------------------------------------------------------------
// The evaluation's state: one record per searching thread (the thread's `ev`), so that
// several searchers evaluate at once. The driver and the term modules fill it at every
// evaluation; its caches (the score cache and the pawn hash) belong to the thread too.
// ---------------------------------------------------------------------------------------

// ScoreEntry: 8 bytes; lock (key_check), score, flags (side | castling bits, 0xFF empty), threat
struct ScoreEntry {
    uint32_t lock;
    int16_t score;
    uint8_t flags;
    int8_t threat;
};
static_assert(sizeof(ScoreEntry) == 8);

// PawnEntry: 48 bytes; both scores, passer flags, the pawn part of each colour's wing
// majorities (queen side low nibble, king side high nibble, 0 none), lock, file words,
// shelter figures
struct PawnEntry {
    int16_t score[2];
    uint8_t passer_flags;
    uint8_t wing_ranks[2];
    uint32_t lock;
    uint16_t files[2][8];
    uint8_t kingside_shelter[2];
    uint8_t queenside_shelter[2];
};
static_assert(sizeof(PawnEntry) == 48);

struct EvalState {
    // The search's view, written by the root driver and read by the terms
    uint8_t engine_color = 0;  // colour the engine searches for (engine-side terms, Style)
    int8_t iteration_depth = 0;  // nominal depth of the running iteration; 0 when idle
                                   // (the info lines show it + 2, iteration 2 first)
    int16_t root_move_bonus[PLY_TABLE_SIZE] = {};  // [1]: bonus of the root move being searched

    // Driver (eval.cpp)
    uint8_t game_phase = 0xFF;  // 0 opening .. 3 endgame, 0xFF unknown
    int16_t eval_bonus[2] = {};  // side-to-move, engine-side and imbalance terms
    int16_t eval_score[2] = {};  // positional total per colour
    int8_t eval_threat = 0;  // threat summary for the search (31, 41, 30, 40, -40, 0)
    int16_t ply_material[PLY_TABLE_SIZE] = {};  // material[side] - material[opponent] per ply
    int16_t last_positional = 0;  // positional part of the last complete evaluation
    uint8_t root_castling[2] = {};  // colour could castle at the root (king safety)
    uint8_t eval_side = 0;  // side to move of the running evaluation (evaluate)
    int8_t root_material = 0;  // material at the root (pawn 1, minor 3, rook 5, queen 9; prepare_evaluation)

    // Component accumulators, cleared at the start of a full evaluation
    int16_t king_danger_estimate[2] = {};
    int16_t pawn_score[2] = {};
    int16_t passer_score[2] = {};
    int16_t piece_score[2] = {};
    int16_t mobility_count[2] = {};
    int16_t threat_score[2] = {};
    int16_t king_safety[2] = {};
    int16_t king_attack[2] = {};
    int16_t space_score[2] = {};
    uint8_t hanging_pieces[2] = {};
    uint8_t weak_pawns[2] = {};
    uint8_t king_danger_flag[2] = {};
    uint8_t passer_flags = 0;  // bit 0 white has a passer, bit 1 black

    // The score cache (eval.cpp): the main thread's may share its block with the
    // transposition tables (see size_hash_tables); a helper thread's is its own
    uint32_t score_table_size = 100000;
    ScoreEntry* score_table = nullptr;  // score_table_size entries, sized with the Hash budget
    uint32_t score_stride = sizeof(ScoreEntry);  // bytes from one entry to the next (see size_hash_tables)
    uint32_t score_slot_divisor = 0;
    uint64_t score_slot_magic = 0;
    uint32_t score_table_clears = 0;  // times clear_score_table emptied it (helpers follow the main thread's)
    // Statistics for the evaluation benchmark, plain counters the engine never reads: cache
    // probes and hits, lazy-bound returns of the middle game and of endings with pieces
    uint32_t eval_cache_probes = 0;
    uint32_t eval_cache_hits = 0;
    uint32_t eval_lazy_returns = 0;

    // Pawn structure and the pawn hash (pawns.cpp)
    PawnEntry* pawn_hash = nullptr;  // pawn_hash_mask + 1 entries, allocated at initialisation
    uint16_t pawn_file_info[2][8] = {};  // per-file flag words, bits above
    uint8_t pawn_file_min[2] = {0xFF, 0xFF};  // lowest and highest file holding pawns, 0xFF none;
    uint8_t pawn_file_max[2] = {0xFF, 0xFF};  // always those of the current position (evaluate_pawns)
    uint8_t kingside_shelter[2] = {};  // weakness of the pawn cover on files f-h / a-c, 0 perfect
    uint8_t queenside_shelter[2] = {};
    uint8_t dark_square_pawns[2] = {};  // pawns on dark squares, counted by pawn_piece_terms
    uint32_t pawn_hash_probes = 0;  // pawn-hash probes and hits since start-up (statistics)
    uint32_t pawn_hash_hits = 0;

    // Attack maps, pins and x-rays (attacks.cpp; described below)
    uint8_t attack_count[2][64] = {};
    uint64_t attack_bb[2][8] = {};
    uint8_t king_zone[2][9] = {};
    uint8_t safe_mobility[64] = {};
    int16_t pin_info[64] = {};
    int16_t discovery_threat[64] = {};
    uint16_t xray_support[64] = {};

    // Minor pieces and heavies (pieces.cpp, heavies.cpp), king (king.cpp), passers (passers.cpp)
    uint8_t bishop_colors[2][2] = {};
    uint8_t rook_open_file[2] = {};
    uint8_t seventh_rank_heavies[2] = {};
    int16_t king_tropism[2] = {};  // tropism counters of each king, filled by the piece terms
    uint8_t development_flag[2] = {};
    uint8_t promo_moves[2] = {20, 20};  // moves a runaway passer needs, 20 when none (pawn endings)
    uint8_t promo_square[2] = {};  // promotion square of that fastest runaway
    uint8_t passer_square[2] = {};  // front square of the last passer examined
};
extern __thread EvalState ev;

constexpr uint8_t SCORE_ENTRY_EMPTY = 0xFF;
inline ScoreEntry& score_table_entry(uint32_t index) {
    return *reinterpret_cast<ScoreEntry*>(reinterpret_cast<char*>(ev.score_table) + size_t(index) * ev.score_stride);
}
// The cache slot of a key, key % score_table_size, by a multiplication instead of a division
// (exact for every 32-bit key and size): the magic number is worked out again whenever the
// size has changed since the last call.
void set_score_slot_divisor();
inline uint32_t remainder_by_magic(uint32_t key, uint64_t magic, uint32_t divisor) {
    const uint64_t low = magic * key;
    return uint32_t((static_cast<unsigned __int128>(low) * divisor) >> 64);
}
inline uint32_t score_slot(uint32_t key) {
    if (ev.score_slot_divisor != ev.score_table_size) set_score_slot_divisor();
    return remainder_by_magic(key, ev.score_slot_magic, ev.score_slot_divisor);
}
// The cache entry of the current position.
inline ScoreEntry& score_entry(const Position& pos) { return score_table_entry(score_slot(pos.key_index)); }

// The largest score the evaluation gives, either way. Material alone reaches 11320 with nine
// queens on the board, beyond the tablebase scores (8852 and up) and the mate scores (9000
// and up); held within +-EVAL_LIMIT, an evaluation never reads as a proven result, so that
// only a mate the search has found is a mate. No position of an ordinary game comes near.
constexpr int EVAL_LIMIT = 8000;
inline int bound_evaluation(int score) { return score > EVAL_LIMIT ? EVAL_LIMIT : score < -EVAL_LIMIT ? -EVAL_LIMIT : score; }

// The evaluation reads the position; only a race of two runaway pawns is played out on its
// board for a moment (and put back), which is why it takes the position unconst. Every
// result, lazy bounds and cached scores too, lies within +-EVAL_LIMIT.
int16_t evaluate(Position& pos, int side, int check_hint, int alpha, int beta, uint8_t* exact);
void prepare_evaluation(Position& pos);
void clear_score_table();
// A helper thread's own caches: a pawn hash, and a score cache of `score_entries` entries
// (the main thread's size); made at its first search or when the size changed. False when
// memory is short.
bool own_evaluation_caches(uint32_t score_entries);
// Takes what the root driver and prepare_evaluation set for a search from another thread's
// state (a helper the main thread's, as a search starts): the engine's colour, the
// iteration, the root bonus and material per ply, the game phase and the castling rights of
// the root. The rest is worked out afresh by every evaluation; the caches stay this
// thread's own.
void copy_root_evaluation(const EvalState& from);
// Frees a helper thread's caches as the thread ends.
void release_evaluation_caches();
// Flags byte of the evaluation cache for the current position with `side` to move.
uint8_t score_entry_flags(const Position& pos, int side);
// Lazy-margin widening for a passer of `color` on `file`, by its most advanced pawn's rank.
int passer_lazy_margin(const Position& pos, int color, int file);
// The square and the rank as `color` sees them: the tables are written from white's side
// and black reads the rank-mirrored square.
inline int relative_square(int color, int sq) { return color == WHITE ? sq : sq ^ 56; }
inline int relative_rank(int color, int sq) { return color == WHITE ? rank_of(sq) : 7 - rank_of(sq); }
// The square where a pawn of `color` on `file` promotes.
inline int promotion_square(int color, int file) { return color == WHITE ? 56 + file : file; }

// ---------------------------------------------------------------------------------------
// Pawn structure and pawn hash (pawns.cpp)
// ---------------------------------------------------------------------------------------


// pawn_file_info[colour][file] bits; "front pawn" is the colour's most advanced pawn on
// the file. Written by score_pawn_files (kept in the pawn hash), read by every term module.
constexpr uint16_t PAWN_DOUBLED = 0x0001;          // more than one pawn on the file
constexpr uint16_t PAWN_ISOLATED = 0x0002;         // no own pawn on either adjacent file
constexpr uint16_t PAWN_BACKWARD = 0x0004;         // front pawn backward
constexpr uint16_t PAWN_PASSED = 0x0008;           // front pawn passed
constexpr uint16_t PAWN_RAMMED = 0x0010;           // enemy pawn directly in front of the front pawn
constexpr uint16_t PAWN_STOP_ATTACKED = 0x0020;    // advance square hit by two or more enemy pawns
constexpr uint16_t PAWN_MAJORITY = 0x0040;         // majority or candidate bonus given on the file
constexpr uint16_t PAWN_WEAK = 0x0080;             // front pawn defended by no more pawns than attack it
constexpr uint16_t PAWN_UNSUPPORTABLE = 0x0100;    // no neighbour pawn can come up to support it
constexpr uint16_t PAWN_PATH_CLOSED = 0x0200;      // front pawn's path is closed
constexpr uint16_t PAWN_COVERED_ADVANCE = 0x0400;  // single pawn, advance covered, one enemy attacker
constexpr uint16_t PAWN_DUO = 0x0800;              // level with the front pawn of the next file
constexpr uint16_t PAWN_STOP_CONTESTED = 0x1000;   // advance (or the square beyond) outnumbered

extern uint32_t pawn_hash_mask;       // 32767

// The files (bit f = file f) whose words in pawn_file_info[color] have any of `bits` (all
// below bit 15). Four words at a time: a word with any of the bits gets its lowest bit by an
// addition that carries into bit 15, and one multiplication gathers the four bits.
inline unsigned files_flagged(int color, uint16_t bits) {
    constexpr uint64_t LOW_BITS = 0x0001000100010001ull;
    constexpr uint64_t GATHER = (1ull << 48) | (1ull << 33) | (1ull << 18) | (1ull << 3);
    const uint64_t mask = uint64_t(bits) * LOW_BITS;
    auto gather = [mask](const uint16_t* four) {
        uint64_t w;
        std::memcpy(&w, four, 8);
        const uint64_t any = (((w & mask) + 0x7FFF * LOW_BITS) >> 15) & LOW_BITS;
        return unsigned((any * GATHER) >> 48) & 15;
    };
    return gather(ev.pawn_file_info[color]) | gather(ev.pawn_file_info[color] + 4) << 4;
}
// The files (bit f = file f) holding pawns of `color`, from the board's bitboards.
inline unsigned pawn_files(const Position& pos, int color) {
    uint64_t b = pos.type_bits[PAWN] & pos.color_bits[color];
    b |= b >> 32;
    b |= b >> 16;
    b |= b >> 8;
    return unsigned(b & 0xFF);
}
// The squares the pawns of `color` attack, from the board's bitboards.
inline uint64_t pawn_attack_bits(const Position& pos, int color) {
    return pawn_attacks_of(color, pos.type_bits[PAWN] & pos.color_bits[color]);
}
// The squares two pawns of `color` attack at once (pawn_attack_count 2), from the bitboards.
inline uint64_t pawn_double_attack_bits(const Position& pos, int color) {
    constexpr uint64_t FILE_A = 0x0101010101010101ull, FILE_H = FILE_A << 7;
    const uint64_t pawns = pos.type_bits[PAWN] & pos.color_bits[color];
    if (color == WHITE) return ((pawns & ~FILE_A) << 7) & ((pawns & ~FILE_H) << 9);
    return ((pawns & ~FILE_H) >> 7) & ((pawns & ~FILE_A) >> 9);
}
// The colour's pawns on a file, from the board's bitboards.
inline uint64_t file_pawns(const Position& pos, int color, int file) {
    return pos.type_bits[PAWN] & pos.color_bits[color] & (0x0101010101010101ull << file);
}
// Rank index (0..7, board view) of the colour's most advanced / rearmost pawn on the file,
// 0 when it has none; the square of the most advanced one. Pawns stand on ranks 2 to 7
// only, so the highest (white) or lowest (black) bit of the file is the front pawn.
inline int front_pawn_rank(const Position& pos, int color, int file) {
    const uint64_t b = file_pawns(pos, color, file);
    if (!b) return 0;
    return (color == WHITE ? 63 - __builtin_clzll(b) : __builtin_ctzll(b)) >> 3;
}
inline int rear_pawn_rank(const Position& pos, int color, int file) {
    const uint64_t b = file_pawns(pos, color, file);
    if (!b) return 0;
    return (color == WHITE ? __builtin_ctzll(b) : 63 - __builtin_clzll(b)) >> 3;
}
inline int front_pawn_square(const Position& pos, int color, int file) {
    return front_pawn_rank(pos, color, file) * 8 + file;
}

// Fills pawn_score, pawn_file_info, passer_flags, the shelters and the file extents.
void evaluate_pawns(const Position& pos);
// Scores the files of one colour (a pawn-hash miss); sets its words, shelters, extents and
// its passer_flags bit; returns its structure score.
int16_t score_pawn_files(const Position& pos, int color);
// Per-pawn terms of a full evaluation for every pawn of `color` (phase 3 = endgame path);
// also counts dark_square_pawns[color]. Reads the attack maps and pin records.
void pawn_piece_terms(const Position& pos, int color);
void clear_pawn_hash();
// Sets pawn_file_min and pawn_file_max of the colour from the pawns on the board.
void set_pawn_file_extents(const Position& pos, int color);

// ---------------------------------------------------------------------------------------
// Attack maps, pins and x-rays (attacks.cpp)
// ---------------------------------------------------------------------------------------

// The attack maps, written by build_king_maps / build_piece_map. attack_count[colour][square]:
// the number of the colour's pieces and king attacking (or defending) the square, pawns
// excluded. attack_bb[colour][type]: the squares the colour's pieces of that type (knight to
// king) attack, one bitboard each (bit n = square n).
// The attack word of a square joins both: low byte = the count, high bits = the kinds of
// attacker present. The cheaper the kind the higher its bit, so comparing two words compares
// first the cheapest attacker: a word above ATTACK_ROOK has a rook, bishop or knight among
// its attackers, a word above ATTACK_BISHOP a bishop or knight.
constexpr uint16_t ATTACK_COUNT = 0x00FF;
constexpr uint16_t ATTACK_KING = 0x0100;
constexpr uint16_t ATTACK_QUEEN = 0x0200;
constexpr uint16_t ATTACK_ROOK = 0x0400;
constexpr uint16_t ATTACK_BISHOP = 0x0800;
constexpr uint16_t ATTACK_KNIGHT = 0x1000;
constexpr uint16_t ATTACK_PAWN = 0x2000;  // in attack_kind only: pawns never enter the maps
extern const uint16_t attack_kind[7];  // kind bit by piece type (0 for none)
// Tells whether a piece of `color` and `type` attacks sq.
inline bool attacked_by(int color, int type, int sq) { return (ev.attack_bb[color][type] >> sq) & 1; }
// Tells whether a knight or bishop of `color` attacks sq (its word is above ATTACK_BISHOP).
inline bool attacked_by_minor(int color, int sq) {
    return ((ev.attack_bb[color][KNIGHT] | ev.attack_bb[color][BISHOP]) >> sq) & 1;
}
// The attack word of `color` on sq.
inline uint16_t attack_word(int color, int sq) {
    uint16_t w = ev.attack_count[color][sq];
    for (int t = KNIGHT; t <= KING; t++)
        if (attacked_by(color, t, sq)) w |= attack_kind[t];
    return w;
}
// The squares the pieces, the king and the pawns of `color` attack (the maps built).
inline uint64_t attacked_squares(const Position& pos, int color) {
    return ev.attack_bb[color][KNIGHT] | ev.attack_bb[color][BISHOP] | ev.attack_bb[color][ROOK] | ev.attack_bb[color][QUEEN] |
           ev.attack_bb[color][KING] | pawn_attack_bits(pos, color);
}
// king_zone[colour]: [0] = count, [1..count] = the squares the king attacks (build_king_maps)
// safe_mobility[square]: squares the piece standing there attacks (blockers ignored) that
// hold no own pawn and no enemy pawn attacks (build_piece_map)
// pin_info[square], on a piece attacked by an enemy slider with a piece of its own colour
// behind it on the line: 0 none; 2..6 the type of the piece behind when that piece is more
// valuable than the slider (6: pinned to the king); otherwise PIN_BEHIND_BASE x (square
// behind + 1) + slider type, never below PIN_BEHIND_BASE (build_piece_map of the enemy)
constexpr int16_t PIN_BEHIND_BASE = 256;
// discovery_threat[square], on a piece: the largest type of an enemy slider aiming at it
// through one of the slider's own pieces (not a pawn), when the piece is worth more than
// the slider (build_piece_map of the enemy)
// xray_support[square], on a piece: attack word (count + kind bits) of own sliders that
// defend it through another own slider of a battery: queen behind rook or bishop, rook
// behind rook or queen, bishop behind queen (build_piece_map of the own colour)
// Pin penalties by the type of the piece behind, when a pawn defends the pinned piece and
// when none does.
extern const int16_t pin_defended_penalty[8];
extern const int16_t pin_undefended_penalty[8];

// Clears both maps and the line records, marks the king attacks, fills king_zone.
void build_king_maps(const Position& pos);
// Adds the attacks of `color`'s pieces; fills safe_mobility, space_score and line records.
void build_piece_map(const Position& pos, int color);
// Whether build_piece_map counts with the processor's bit-count instruction: set at start-up
// from the processor where the build's instruction set lacks it; the figures are the same.
extern bool attack_maps_count_by_instruction;
// The (negative) penalty of the pin record of the piece on sq, either colour; most pieces
// have no record and cost no call.
int16_t pin_record_penalty(const Position& pos, int sq);
inline int16_t pin_penalty(const Position& pos, int sq) { return ev.pin_info[sq] ? pin_record_penalty(pos, sq) : 0; }

// ---------------------------------------------------------------------------------------
// Minor pieces and attacked pieces (pieces.cpp); rooks and queens (heavies.cpp)
// ---------------------------------------------------------------------------------------

// bishop_colors[colour][square colour]: the colour has a bishop on light (0) / dark (1)
// squares; set by bishop_term and bishop_end_term, read by king safety
// rook_open_file[colour]: file of the colour's first rook found on a file without own
// pawns in this evaluation, 0xFF none (rook_term)
// seventh_rank_heavies[colour]: rooks and queens of the colour already rewarded on its
// seventh rank in this evaluation (rook_term, queen_term; read by king safety)

// Tropism units of a minor piece by its king distance to the enemy king (pieces.cpp)
extern const int16_t minor_tropism[8];

// Clears the per-evaluation flags above; the driver runs it before the piece loop.
void reset_piece_flags();
int16_t knight_term(const Position& pos, int sq);
int16_t bishop_term(const Position& pos, int sq);
int16_t knight_end_term(const Position& pos, int sq);
int16_t bishop_end_term(const Position& pos, int sq);
int16_t attacked_piece_term(const Position& pos, int sq, int type);
int16_t rook_term(const Position& pos, int sq);
int16_t queen_term(const Position& pos, int sq);
int16_t rook_end_term(const Position& pos, int sq);

// ---------------------------------------------------------------------------------------
// King safety and development (king.cpp)
// ---------------------------------------------------------------------------------------

// development_flag[colour]: the enemy queen is on, the colour has not castled but could at
// the root and still can; gates the development terms (king_safety_term)

void reset_king_tropism();
void king_danger_estimate_term(const Position& pos);
int16_t king_safety_term(const Position& pos, int color);
int16_t king_safety_term(const Position& pos, int color, uint64_t covered);  // covered: attacked_squares(color ^ 1)
void development_term(const Position& pos, int color);
// (tropism factor x danger factor) >> 4 for a tropism counter and a danger count
int king_danger_penalty(int tropism, int danger);

// ---------------------------------------------------------------------------------------
// Passed pawns (passers.cpp)
// ---------------------------------------------------------------------------------------


// 1 when the enemy king stops the passer of `color` on sq by the rule of the square (with
// eval_side to move), 0 for a runaway.
int passer_can_be_caught(const Position& pos, int color, int sq);
int16_t score_passers(const Position& pos, int color);              // with pieces; one colour's passer score
int16_t score_pawn_ending_passers(const Position& pos, int color);  // kings and pawns only
void evaluate_passers(const Position& pos);              // with pieces; fills passer_score (eval_side to move)
void evaluate_pawn_ending_passers(const Position& pos);  // pawn endings; fills passer_score, promo_moves/square

// ---------------------------------------------------------------------------------------
// Endgame knowledge (endgame.cpp)
// ---------------------------------------------------------------------------------------

// King centralisation in the endgame, white's view (a1 first); black reads sq ^ 56. Also the
// king-safety value of a king whose enemy has no queen.
extern const int16_t king_endgame_table[64];
// The value of `color`'s king standing on sq, a table read king safety inlines.
inline int king_endgame_value(int color, int sq) { return king_endgame_table[relative_square(color, sq)]; }

void evaluate_pawnless(const Position& pos, int side);  // fills eval_score
void evaluate_pawn_ending(Position& pos, int side);     // fills eval_score
// Endings with pieces and pawns: fills eval_score and returns false with the scaled result
// (side to move's view) in *score and last_positional set; or returns true with a lazy
// bound in *score when the bound already decides the window.
bool evaluate_piece_ending(const Position& pos, int side, int alpha, int beta, int16_t* score);
int bishop_knight_mate(const Position& pos, int strong, int strong_king, int weak_king);
int king_pawn_vs_king(const Position& pos, int color, int pawn_sq);  // king and a file of pawns against a king
int pawn_race_winner(Position& pos, int side);  // colour winning a race of two runaways, EMPTY for none
// Applies the scaling rules of endings with pieces and pawns to `result` (side's view) and
// returns it; may rewrite eval_score and last_positional.
int scale_piece_ending(const Position& pos, int side, int result);
void rook_vs_minor(int S, int W, int kS, int kW);  // rewrites eval_score (stronger, weaker)
void rook_ending(const Position& pos, int S, int W, int kS, int kW);  // a rook each; adjusts eval_score
