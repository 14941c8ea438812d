// SPDX-License-Identifier: GPL-3.0-or-later
// debug_commands.cpp: console commands beside UCI, one routine each:
//   d        the board with labels, side to move, en passant, castling corners, FEN, keys
//   perft N  legal leaf counts per root move, then the total, time and speed
//   eval     the evaluation terms, white | black | total
//   bench    fixed positions searched to a fixed depth; the node total is the signature
#include <cstdio>
#include <cstring>

#include "../board/board.h"
#include "../eval/eval.h"
#include "../search/search.h"
#include "../search/threads.h"
#include "shell.h"

constexpr int MAX_PERFT_DEPTH = 20;

// Prints the board (rank 8 on top, white pieces in capitals), the side to move, the
// en-passant square, the castling corners still unmoved, the FEN and the three keys.
void command_d(Position& pos) {
    static const char letters[3][8] = {" PNBRQK", " pnbrqk", "       "};
    static const char rule[] = "   +---+---+---+---+---+---+---+---+\n";
    std::fputs(rule, stdout);
    for (int rank = 7; rank >= 0; rank--) {
        std::printf(" %d |", rank + 1);
        for (int file = 0; file < 8; file++) {
            const int sq = rank * 8 + file;
            std::printf(" %c |", letters[pos.board_color[sq] % 3][pos.board_piece[sq] % 7]);
        }
        std::fputs("\n", stdout);
        std::fputs(rule, stdout);
    }
    std::fputs("     a   b   c   d   e   f   g   h\n\n", stdout);

    // The castling field of the FEN is the set of unmoved king and rook corners
    char fen[128], castling[8] = "-";
    position_to_fen(pos, fen, sizeof fen);
    std::sscanf(fen, "%*s %*s %7s", castling);
    char ep[3] = "-";
    if (pos.ep_square != NO_SQUARE)
        ep[0] = char('a' + file_of(pos.ep_square)), ep[1] = char('1' + rank_of(pos.ep_square));

    std::printf("Side to move: %s\n", pos.side_to_move == WHITE ? "white" : "black");
    std::printf("En passant: %s\n", ep);
    std::printf("Castling corners unmoved: %s\n", castling);
    std::printf("Fen: %s\n", fen);
    std::printf("key_index: %08x\nkey_check: %08x\npawn_key: %08x\n", unsigned(pos.key_index), unsigned(pos.key_check),
                unsigned(pos.pawn_key));
    std::fflush(stdout);
}

// Counts the legal leaves `depth` plies below the position and prints one line per legal
// root move in generation order ("e2e4: 20"), then the total, the time and the speed.
// The position, the ply and the last-move square are as before afterwards. "stop" or
// "quit" ends the count early with the figures so far; "isready" is answered meanwhile.
void command_perft(Position& pos, int depth) {
    if (depth < 1) depth = 1;
    if (depth > MAX_PERFT_DEPTH) depth = MAX_PERFT_DEPTH;
    const int side = pos.side_to_move;
    const int8_t saved_last_to = pos.last_to_square;
    const uint32_t start = tick_count();

    // 1. Ordering state as a search starts it, and the root list
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    ordering.hash_move = 0;
    reset_killers_and_history();
    generate_moves(pos, side);
    const int first = pos.ply_first_move[1], last = pos.ply_first_move[2];

    // 2. Each legal root move with its subtree; the input is polled meanwhile
    uint64_t total = 0;
    pos.ply = 2;
    perft_interrupt = console_command_stopped;
    perft_interrupted = 0;
    for (int i = first; i < last && !perft_interrupted; i++) {
        const Move m = pos.move_stack[i];
        move_to_text(pos, m.from, m.to, m.flags);
        char text[6];
        std::memcpy(text, move_text[0], sizeof text);
        make_move(pos, side, &m);
        if (!square_attacked(pos, pos.piece_list[side][0], side ^ 1)) {
            const uint64_t count = depth == 1 ? 1 : perft(pos, side ^ 1, depth - 1);
            std::printf("%s: %llu\n", text, static_cast<unsigned long long>(count));
            total += count;
        }
        unmake_move(pos, side, &m);
    }
    pos.ply = 1;
    pos.last_to_square = saved_last_to;
    perft_interrupt = nullptr;

    // 3. Total, time, speed (of the part counted, when stopped early)
    if (perft_interrupted) std::printf("info string perft stopped early; the counts are partial\n");
    const uint32_t ms = tick_count() - start;
    const unsigned long long per_second = total * 1000ull / (ms > 0 ? ms : 1);
    std::printf("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
    std::printf("Time: %u ms, %llu leaves per second\n", unsigned(ms), per_second);
    std::fflush(stdout);
}

// Prints the static evaluation of the position from the side to move's view, with the
// terms it is made of. The cache entry of the position is emptied first so that every
// term is computed; otherwise the call changes what one evaluation changes.
void command_eval(Position& pos) {
    const int side = pos.side_to_move;
    const uint8_t saved_engine = ev.engine_color;
    const int16_t saved_bonus = ev.root_move_bonus[1];
    ev.engine_color = uint8_t(side);
    ev.root_move_bonus[1] = 0;
    pos.ply = 1;
    prepare_evaluation(pos);
    score_entry(pos).flags = SCORE_ENTRY_EMPTY;
    uint8_t exact;
    const int score = evaluate(pos, side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact);
    ev.engine_color = saved_engine;
    ev.root_move_bonus[1] = saved_bonus;

    // What the rows above "Positional" leave out of it: the centre squares, development and
    // the phase-2 queen-ending rules (and in the endgame paths, the bonuses and endgame terms).
    int other[2];
    for (int c = 0; c < 2; c++)
        other[c] = ev.eval_score[c] - (ev.pawn_score[c] + ev.passer_score[c] + ev.piece_score[c] + ev.mobility_count[c] +
                                    ev.threat_score[c] + ev.king_safety[c] + ev.king_attack[c] + ev.space_score[c]);

    struct Row {
        const char* name;
        int white, black;
    };
    const Row rows[] = {
        {"Material", pos.material[WHITE], pos.material[BLACK]},
        {"Bonuses", ev.eval_bonus[WHITE], ev.eval_bonus[BLACK]},
        {"Pawns", ev.pawn_score[WHITE], ev.pawn_score[BLACK]},
        {"Passed pawns", ev.passer_score[WHITE], ev.passer_score[BLACK]},
        {"Pieces", ev.piece_score[WHITE], ev.piece_score[BLACK]},
        {"Mobility", ev.mobility_count[WHITE], ev.mobility_count[BLACK]},
        {"Threats", ev.threat_score[WHITE], ev.threat_score[BLACK]},
        {"King safety", ev.king_safety[WHITE], ev.king_safety[BLACK]},
        {"King attack", ev.king_attack[WHITE], ev.king_attack[BLACK]},
        {"Space", ev.space_score[WHITE], ev.space_score[BLACK]},
        {"Centre, other", other[WHITE], other[BLACK]},
        {"Positional", ev.eval_score[WHITE], ev.eval_score[BLACK]},
    };
    std::printf("%-14s| %7s | %7s | %7s\n", "Term", "White", "Black", "Total");
    for (const Row& r : rows) std::printf("%-14s| %7d | %7d | %7d\n", r.name, r.white, r.black, r.white - r.black);
    std::printf("Game phase: %d  Threat: %d  Complete: %s\n", ev.game_phase, ev.eval_threat, exact ? "yes" : "no");
    std::printf("Hanging pieces: %d | %d  Weak pawns: %d | %d  King tropism: %d | %d\n", ev.hanging_pieces[WHITE],
                ev.hanging_pieces[BLACK], ev.weak_pawns[WHITE], ev.weak_pawns[BLACK], ev.king_tropism[WHITE], ev.king_tropism[BLACK]);
    std::printf("Final evaluation: %d (side to move)\n", score);
    std::fflush(stdout);
}

// Runs the bench at `depth` (the standard depth of the search mode when 0 or less) on
// `threads` threads (the Threads option when 0 or less), with the search `mode` names
// (classic, modern; else Search_Mode's); returns the node total. While it runs the end of
// input does not stop it.
uint64_t command_bench(Position& pos, int depth, int threads, const char* mode) {
    ensure_initialised(pos);
    console_command_running = 1;
    const int saved_threads = search_thread_count();
    const uint8_t saved_mode = search_mode;
    if (std::strcmp(mode, "modern") == 0) search_mode = SEARCH_MODERN;
    if (std::strcmp(mode, "classic") == 0) search_mode = SEARCH_CLASSIC;
    if (threads > 0) set_search_threads(threads);
    const int standard = search_mode == SEARCH_MODERN ? MODERN_BENCH_DEPTH : BENCH_DEPTH;
    const uint64_t total = run_bench(pos, depth > 0 ? depth : standard);
    if (threads > 0) set_search_threads(saved_threads);
    search_mode = saved_mode;
    console_command_running = 0;
    return total;
}
