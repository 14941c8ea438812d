// SPDX-License-Identifier: GPL-3.0-or-later
// setup.cpp: establishes a position. new_game resets the game and sets up the start
// position, load_fen reads the board fields of a FEN, rebuild_position derives every list,
// count, pawn table and key from board_piece and board_color.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board.h"
#include "options.h"

thread_local const char* fen_error = nullptr;

// Fills the constant tables that set-up, move generation and making moves read: piece
// values, keys, distances, rays and bitboards. What a program needs before its first
// new_game; returns 0.
int initialise_board_tables() {
    pawn_value_setting = 100, knight_value_setting = 315, bishop_value_setting = 320;
    rook_value_setting = 525, queen_value_setting = 1000;
    init_zobrist();
    init_distance_tables();
    init_ray_tables();
    return 0;
}

// Recomputes lists, material, pawn tables, bitboards and keys from the board arrays. type_count,
// square_move_count, has_castled, ep_square, side_to_move and the history stay as they are.
void rebuild_position(Position& pos) {
    // 1. Clear the derived tables
    std::memset(pos.pawns_on_file, 0, sizeof pos.pawns_on_file);
    std::memset(pos.pawn_rank_sum, 0, sizeof pos.pawn_rank_sum);
    std::memset(pos.pawn_attack_count, 0, sizeof pos.pawn_attack_count);
    pos.material[0] = pos.material[1] = 0;
    pos.piece_material[0] = pos.piece_material[1] = 0;
    pos.piece_count[0] = pos.piece_count[1] = 0;
    pos.pawn_count[0] = pos.pawn_count[1] = 0;
    pos.pawn_key = pos.key_index = pos.key_check = 0;
    pos.color_bits[WHITE] = pos.color_bits[BLACK] = 0;
    for (uint64_t& b : pos.type_bits) b = 0;

    // 2. Every occupied square in ascending order
    for (int s = 0; s < 64; s++) {
        int c = pos.board_color[s];
        if (c == EMPTY) continue;
        int t = pos.board_piece[s];
        pos.color_bits[c] |= square_bit(s);
        pos.type_bits[t] |= square_bit(s);
        pos.material[c] += piece_value[t];
        if (t == PAWN) {
            pos.pawns_on_file[c][file_of(s)] += 1;
            pos.pawn_rank_sum[c][file_of(s)] += int8_t(rank_of(s));
            pos.pawn_key ^= zobrist_keys[c][PAWN][s][1];
            pos.pawn_count[c] += 1;
            pos.list_index[s] = uint8_t(pos.pawn_count[c]);
            pos.pawn_list[c][pos.pawn_count[c]] = uint8_t(s);
            pos.pawn_attack_count[c][pawn_capture_a[c][s]] += 1;
            pos.pawn_attack_count[c][pawn_capture_b[c][s]] += 1;
        } else {
            pos.piece_material[c] += piece_value[t];
            int index = 0;
            if (t != KING) index = ++pos.piece_count[c];
            pos.list_index[s] = uint8_t(index);
            pos.piece_list[c][index] = uint8_t(s);
        }
        pos.key_index ^= zobrist_keys[c][t][s][0];
        pos.key_check ^= zobrist_keys[c][t][s][1];
    }
}

// Resets the board's part of a game and sets up the start position. The caller resets the
// search, evaluation and shell state that belongs to the game (set_up_new_game).
void new_game(Position& pos) {
    // 1-3. The random generator
    std::srand(unsigned(std::time(nullptr)));

    // 4-5. Piece values by the Knowledge option; capture values always from the settings
    piece_value[NONE] = piece_value[KING] = 0;
    if (engine_flags & KNOWLEDGE_NONE_FLAG) {
        piece_value[PAWN] = 100, piece_value[KNIGHT] = 330, piece_value[BISHOP] = 330;
        piece_value[ROOK] = 490, piece_value[QUEEN] = 1000;
    } else {
        piece_value[PAWN] = pawn_value_setting, piece_value[KNIGHT] = knight_value_setting;
        piece_value[BISHOP] = bishop_value_setting, piece_value[ROOK] = rook_value_setting;
        piece_value[QUEEN] = queen_value_setting;
    }
    capture_value[NONE] = capture_value[KING] = 0;
    capture_value[PAWN] = pawn_value_setting;
    capture_value[KNIGHT] = capture_value[BISHOP] = knight_value_setting;
    capture_value[ROOK] = rook_value_setting;
    capture_value[QUEEN] = queen_value_setting;

    // 6-12. The position
    start_position(pos);
}

static void set_up_array(Position& pos, const uint8_t back_rank[8]);

// Sets up the start position with an empty game record and no en-passant square. It writes
// the position alone, so that several threads can each set up their own.
void start_position(Position& pos) {
    static const uint8_t back_rank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};

    // 6-7. The node counter and the game record
    pos.ep_square = NO_SQUARE;
    pos.nodes = 0;
    pos.game_ply = 0;
    pos.last_irreversible_ply = 0;
    pos.has_castled[WHITE] = pos.has_castled[BLACK] = 0;
    pos.side_to_move = WHITE;

    // 8-10. Move stack, move counts
    std::memset(pos.move_stack, 0, sizeof pos.move_stack);
    std::memset(pos.square_move_count, 0, sizeof pos.square_move_count);

    // 11-12. The start position, both sides with both castling rights
    set_up_array(pos, back_rank);
}

// Forgets every castling right and takes the mode (standard or Chess960) from the option.
static void clear_castling(Position& pos) {
    pos.chess960 = chess960_mode;
    pos.castle_king[WHITE] = king_home[WHITE], pos.castle_king[BLACK] = king_home[BLACK];
    for (int c = 0; c < 2; c++)
        for (int w = 0; w < 2; w++) {
            pos.castle_rook[c][w] = NO_SQUARE;
            pos.castle_to[c][w] = 0;
            pos.castle_empty[c][w] = pos.castle_path[c][w] = 0;
        }
}

// The squares from a to b on one rank, both included.
static uint64_t rank_span(int a, int b) { return between_bits[a][b] | square_bit(a) | square_bit(b); }

// Gives `color` the right to castle on `wing` with its king on king_sq and the rook on
// rook_sq (both on its first rank): the king ends on the g- or c-file, the rook on the f- or
// d-file. Stores the castling Move's to-square and the squares to test.
static void set_castling(Position& pos, int color, int wing, int king_sq, int rook_sq) {
    const int base = color == WHITE ? 0 : 56;
    const int king_to = base + (wing == CASTLE_H_SIDE ? 6 : 2), rook_to = base + (wing == CASTLE_H_SIDE ? 5 : 3);
    const uint64_t king_path = rank_span(king_sq, king_to);
    pos.castle_king[color] = int8_t(king_sq);
    pos.castle_rook[color][wing] = int8_t(rook_sq);
    pos.castle_to[color][wing] = uint8_t(pos.chess960 ? rook_sq : king_to);
    pos.castle_empty[color][wing] = (king_path | rank_span(rook_sq, rook_to)) & ~(square_bit(king_sq) | square_bit(rook_sq));
    pos.castle_path[color][wing] = king_path;
}

// Puts the pieces of `back_rank` (files a..h) on both first ranks with their pawns in front,
// every other square empty, and gives both sides both castling rights with the outer rooks.
static void set_up_array(Position& pos, const uint8_t back_rank[8]) {
    for (int s = 0; s < 64; s++) {
        pos.board_piece[s] = NONE;
        pos.board_color[s] = EMPTY;
    }
    for (int f = 0; f < 8; f++) {
        pos.board_piece[f] = back_rank[f], pos.board_color[f] = WHITE;
        pos.board_piece[8 + f] = PAWN, pos.board_color[8 + f] = WHITE;
        pos.board_piece[48 + f] = PAWN, pos.board_color[48 + f] = BLACK;
        pos.board_piece[56 + f] = back_rank[f], pos.board_color[56 + f] = BLACK;
    }
    clear_castling(pos);
    pos.first_move_number = 1;
    int king = 0, rooks[2] = {-1, -1};
    for (int f = 0; f < 8; f++) {
        if (back_rank[f] == KING) king = f;
        if (back_rank[f] == ROOK) rooks[rooks[0] < 0 ? 0 : 1] = f;
    }
    for (int c = 0; c < 2; c++) {
        const int base = c == WHITE ? 0 : 56;
        set_castling(pos, c, CASTLE_H_SIDE, base + king, base + rooks[1]);
        set_castling(pos, c, CASTLE_A_SIDE, base + king, base + rooks[0]);
    }
    rebuild_position(pos);
}

void chess960_back_rank(int n, uint8_t rank[8]) {
    // Two bishops on squares of either colour, the queen on one of the six free files, the
    // knights on two of the five left (ten ways), then rook, king, rook on the last three
    static const uint8_t knight_pairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                                {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    n = n < 0 ? 0 : n % 960;
    for (int f = 0; f < 8; f++) rank[f] = NONE;
    rank[2 * (n % 4) + 1] = BISHOP, n /= 4;
    rank[2 * (n % 4)] = BISHOP, n /= 4;
    auto nth_free = [&](int k) {
        for (int f = 0; f < 8; f++)
            if (rank[f] == NONE && k-- == 0) return f;
        return 0;
    };
    rank[nth_free(n % 6)] = QUEEN, n /= 6;
    const int first = nth_free(knight_pairs[n][0]), second = nth_free(knight_pairs[n][1]);
    rank[first] = KNIGHT, rank[second] = KNIGHT;
    rank[nth_free(0)] = ROOK;
    rank[nth_free(0)] = KING;
    rank[nth_free(0)] = ROOK;
}

void chess960_start_position(Position& pos, int n) {
    uint8_t rank[8];
    chess960_back_rank(n, rank);
    start_position(pos);
    set_up_array(pos, rank);
}


// Tells why the pieces on the board cannot be played, or nullptr: one king each and no pawn
// on the first or last rank. It reads only the board arrays, so it runs before the lists are
// built; with one king each no list can overflow.
static const char* placement_problem(Position& pos) {
    int kings[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        if (pos.board_color[s] == EMPTY) continue;
        if (pos.board_piece[s] == KING) kings[pos.board_color[s]]++;
        if (pos.board_piece[s] == PAWN && (rank_of(s) == 0 || rank_of(s) == 7))
            return "a pawn stands on the first or last rank";
    }
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return "each side needs exactly one king";
    return nullptr;
}

// Reads the decimal number of a FEN field that starts after the blank at text[p] (p is left
// on the blank before it): `missing` when there is none or it is not a number, else the
// number held to 0..most.
static long fen_number(const char* text, size_t len, size_t& p, long missing, long most) {
    if (p >= len) return missing;
    p++;
    if (text[p] < '0' || text[p] > '9') return missing;
    long v = 0;
    for (; p < len && text[p] >= '0' && text[p] <= '9'; p++) v = v < most ? v * 10 + (text[p] - '0') : most;
    return v > most ? most : v;
}

// Reads the castling field (up to its blank) into the castling rights. Standard chess reads
// K, Q, k and q, for a king on e1/e8 and a rook on the corner; a right whose king or rook is
// not there is dropped, and other letters are passed over. Chess960 reads the rooks' files
// (Shredder-FEN, "HAha") and K, Q, k, q for the outermost rook on that side of the king
// (X-FEN); a right without its king on the first rank or its rook is refused. Returns why
// the field was refused, or nullptr. The board arrays must be set.
static const char* read_castling(Position& pos, const char* field) {
    clear_castling(pos);
    // A corner counts as moved unless a right keeps its rook there
    pos.square_move_count[0] = pos.square_move_count[7] = pos.square_move_count[56] = pos.square_move_count[63] = 1;
    for (const char* f = field; *f != ' ' && *f != '\0' && *f != '-'; f++) {
        const int color = (*f >= 'A' && *f <= 'Z') ? WHITE : BLACK;
        const char letter = char(color == WHITE ? *f - 'A' + 'a' : *f);
        const int base = color == WHITE ? 0 : 56;
        auto own = [&](int sq, int type) { return pos.board_piece[sq] == type && pos.board_color[sq] == color; };
        if (!pos.chess960) {
            const int rook = letter == 'k' ? base + 7 : letter == 'q' ? base : -1;
            if (rook < 0 || !own(base + 4, KING) || !own(rook, ROOK)) continue;
            set_castling(pos, color, letter == 'k' ? CASTLE_H_SIDE : CASTLE_A_SIDE, base + 4, rook);
            pos.square_move_count[rook] = 0;
            continue;
        }
        int king = -1, rook = -1;
        for (int s = base; s < base + 8; s++)
            if (own(s, KING)) king = s;
        if (king < 0) return "a castling right without its king on the first rank";
        if (letter == 'k') {
            for (int s = base + 7; s > king && rook < 0; s--)
                if (own(s, ROOK)) rook = s;
        } else if (letter == 'q') {
            for (int s = base; s < king && rook < 0; s++)
                if (own(s, ROOK)) rook = s;
        } else if (letter >= 'a' && letter <= 'h') {
            if (own(base + letter - 'a', ROOK)) rook = base + letter - 'a';
        } else {
            return "the castling field holds a letter that names no rook";
        }
        if (rook < 0) return "a castling right names no rook of its colour on the king's rank";
        const int wing = rook > king ? CASTLE_H_SIDE : CASTLE_A_SIDE;
        if (pos.castle_rook[color][wing] != NO_SQUARE && pos.castle_rook[color][wing] != rook)
            return "two castling rights on one side of a king";
        set_castling(pos, color, wing, king, rook);
        pos.square_move_count[rook] = pos.square_move_count[king] = 0;
    }
    return nullptr;
}

// Reads a FEN: placement, side, castling, en passant, half-move clock and move number. The
// text starts with the nine characters "setboard ". Returns 1 on success; 0 when the FEN cannot be played, with
// fen_error naming the reason (the caller then sets up the start position again).
int16_t load_fen(Position& pos, const char* text) {
    const size_t len = std::strlen(text);
    auto ch = [&](size_t i) -> char { return i < len ? text[i] : '\0'; };
    static const char black_letters[] = "pnbrqk";
    static const char white_letters[] = "PNBRQK";
    fen_error = nullptr;

    // 1-2. Placement, rank 8 down to rank 1; separators and stray characters are skipped
    for (int s = 0; s < 64; s++) {
        pos.board_color[s] = EMPTY;
        pos.board_piece[s] = NONE;
    }
    size_t p = 9;
    for (int rank = 7; rank >= 0; rank--) {
        int sq = rank * 8, count = 0;
        while (count < 8) {
            char c = ch(p);
            if (c == '\0' || c == ' ') {
                fen_error = "the placement describes fewer than 64 squares";
                return 0;
            }
            // A separator inside a rank means the ranks have slipped: the rank before it
            // held more or fewer than eight squares.
            if (c == '/' && count > 0) {
                fen_error = "a rank of the placement does not describe eight squares";
                return 0;
            }
            const char* b = std::strchr(black_letters, c);
            const char* w = std::strchr(white_letters, c);
            if (c >= '1' && c <= '8') {
                int d = c - '0';
                if (count + d > 8) {
                    fen_error = "a rank of the placement describes more than eight squares";
                    return 0;
                }
                sq += d, count += d;  // the squares are already empty
            } else if (b) {
                pos.board_color[sq] = BLACK, pos.board_piece[sq] = uint8_t(PAWN + (b - black_letters));
                sq++, count++;
            } else if (w) {
                pos.board_color[sq] = WHITE, pos.board_piece[sq] = uint8_t(PAWN + (w - white_letters));
                sq++, count++;
            }
            p++;
        }
    }

    // 3. Side to move
    p++;
    if (ch(p) == 'w')
        pos.side_to_move = WHITE;
    else if (ch(p) == 'b')
        pos.side_to_move = BLACK;
    else {
        fen_error = "the side to move is neither w nor b";
        return 0;
    }

    // 4-5. Castling, read once the placement is known to be playable (read_castling)
    p += 2;
    const size_t castling_field = p < len ? p : len;  // a FEN may end after its side
    while (ch(p) != ' ' && ch(p) != '\0') p++;

    // 6. En passant
    pos.ep_square = NO_SQUARE;
    if (ch(p) != '\0') p++;
    if (ch(p) != '-' && ch(p) != '\0') {
        int f = ch(p) - 'a', r = ch(p + 1) - '1';
        if (f >= 0 && f <= 7 && r >= 0 && r <= 7) pos.ep_square = int8_t(r * 8 + f);
    }

    // 7. The half-move clock and the move number (missing or unreadable: 0 and 1). The
    // clock counts toward the fifty-move rule as plies already played without a capture or
    // pawn move, of which no position is known: last_irreversible_ply lies that far back.
    while (ch(p) != ' ' && ch(p) != '\0') p++;
    const long clock = fen_number(text, len, p, 0, MAX_FEN_CLOCK);
    while (ch(p) != ' ' && ch(p) != '\0') p++;
    pos.first_move_number = int16_t(fen_number(text, len, p, 1, 9999));
    if (pos.first_move_number < 1) pos.first_move_number = 1;
    pos.game_ply = 0;
    pos.last_irreversible_ply = int16_t(-clock);

    // 8. Derive the tables from a placement the engine can play, with castling rights
    // that name their king and rook and the side not to move out of check
    fen_error = placement_problem(pos);
    if (fen_error) return 0;
    fen_error = read_castling(pos, text + castling_field);
    if (fen_error) return 0;
    rebuild_position(pos);
    if (square_attacked(pos, pos.piece_list[pos.side_to_move ^ 1][0], pos.side_to_move)) {
        fen_error = "the side not to move is in check";
        return 0;
    }

    // 9. Drop an en-passant square no double step could have left (the generator would
    // capture a pawn that is not there)
    if (pos.ep_square != NO_SQUARE) {
        int behind = pos.side_to_move == WHITE ? pos.ep_square - 8 : pos.ep_square + 8;
        int expected_rank = pos.side_to_move == WHITE ? 5 : 2;
        if (rank_of(pos.ep_square) != expected_rank || pos.board_color[pos.ep_square] != EMPTY ||
            pos.board_piece[behind] != PAWN || pos.board_color[behind] != (pos.side_to_move ^ 1))
            pos.ep_square = NO_SQUARE;
    }
    return 1;
}

// Compares every derived table and key with what rebuild_position computes from the board.
// Lists may be ordered differently after a capture and its take-back, so lists are
// compared through list_index. Used by the tests after every make and unmake.
bool position_is_consistent(Position& pos) {
    // Check the lists point at the right squares
    for (int s = 0; s < 64; s++) {
        int c = pos.board_color[s];
        if (c == EMPTY) continue;
        if (pos.board_piece[s] == PAWN) {
            if (pos.list_index[s] < 1 || pos.list_index[s] > pos.pawn_count[c] ||
                pos.pawn_list[c][pos.list_index[s]] != s)
                return false;
        } else if (pos.board_piece[s] == KING) {
            if (pos.list_index[s] != 0 || pos.piece_list[c][0] != s) return false;
        } else if (pos.list_index[s] < 1 || pos.list_index[s] > pos.piece_count[c] ||
                   pos.piece_list[c][pos.list_index[s]] != s) {
            return false;
        }
    }
    // Snapshot, rebuild, compare, restore the snapshot's list order
    int16_t m[2] = {pos.material[0], pos.material[1]}, pm[2] = {pos.piece_material[0], pos.piece_material[1]};
    int8_t pc[2] = {pos.piece_count[0], pos.piece_count[1]}, wc[2] = {pos.pawn_count[0], pos.pawn_count[1]};
    int8_t pof[2][8], prs[2][8];
    uint8_t pac[2][128], pl[2][64], wl[2][64], li[64];
    std::memcpy(pof, pos.pawns_on_file, sizeof pof);
    std::memcpy(prs, pos.pawn_rank_sum, sizeof prs);
    std::memcpy(pac, pos.pawn_attack_count, sizeof pac);
    std::memcpy(pl, pos.piece_list, sizeof pl);
    std::memcpy(wl, pos.pawn_list, sizeof wl);
    std::memcpy(li, pos.list_index, sizeof li);
    uint32_t ki = pos.key_index, kc = pos.key_check, pk = pos.pawn_key;
    uint64_t cb[2] = {pos.color_bits[0], pos.color_bits[1]}, tb[7];
    std::memcpy(tb, pos.type_bits, sizeof tb);

    rebuild_position(pos);
    bool same = m[0] == pos.material[0] && m[1] == pos.material[1] && pm[0] == pos.piece_material[0] &&
                pm[1] == pos.piece_material[1] && pc[0] == pos.piece_count[0] && pc[1] == pos.piece_count[1] &&
                wc[0] == pos.pawn_count[0] && wc[1] == pos.pawn_count[1] && ki == pos.key_index &&
                kc == pos.key_check && pk == pos.pawn_key && std::memcmp(pof, pos.pawns_on_file, sizeof pof) == 0 &&
                std::memcmp(prs, pos.pawn_rank_sum, sizeof prs) == 0 && cb[0] == pos.color_bits[0] &&
                cb[1] == pos.color_bits[1] && std::memcmp(tb, pos.type_bits, sizeof tb) == 0;
    for (int c = 0; c < 2; c++)
        for (int s = 0; s < 64; s++) same = same && pac[c][s] == pos.pawn_attack_count[c][s];

    std::memcpy(pos.piece_list, pl, sizeof pl);
    std::memcpy(pos.pawn_list, wl, sizeof wl);
    std::memcpy(pos.list_index, li, sizeof li);
    return same;
}

void forget_early_history(Position& pos, int keep) {
    // An even number of plies, so that the move number counts on by whole moves
    const int drop = (pos.game_ply - keep) & ~1;
    if (drop <= 0 || keep < 0) return;
    keep = pos.game_ply - drop;
    std::memmove(&pos.game_history[1], &pos.game_history[1 + drop], size_t(keep) * sizeof(GameRecord));
    pos.game_ply = int16_t(keep);
    pos.first_move_number = int16_t(pos.first_move_number + drop / 2);
    // The last capture or pawn move may now lie before the first record kept, as a FEN's
    // clock does; a count of MAX_FEN_CLOCK plies is as much a draw as any larger one
    const int last = pos.last_irreversible_ply - drop;
    pos.last_irreversible_ply = int16_t(last < -MAX_FEN_CLOCK ? -MAX_FEN_CLOCK : last);
}
