// SPDX-License-Identifier: GPL-3.0-or-later
// bench.cpp: searches a fixed list of positions to a fixed depth with the default options
// and cleared tables. The node total is the engine's search signature: it changes exactly
// when the search or the evaluation changes what they do.
#include <cstdio>

#include "../eval/eval.h"
#include "search.h"
#include "syzygy.h"

// Openings, middlegames, endgames and a few tactical positions.
static const char* const bench_positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    "rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq - 1 5",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/pp1bbppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 5 9",
    "r1bq1rk1/ppp1nppp/3p4/3Pp3/1bP1P3/2N5/PP1NBPPP/R1BQK2R w KQ - 1 9",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPPQ2PP/2KR3R w - - 2 14",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1P2PNP1/PBPN1PBP/R2Q1RK1 w - - 0 11",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "3r1rk1/p4ppp/1pq1bn2/2p1p3/2P1P3/1PN1QP2/P5PP/2KR1B1R b - - 3 18",
    "r1bqr1k1/pp3pbp/2pp1np1/4p3/2PPP3/2N2N1P/PP2BPP1/R2QR1K1 b - - 0 11",
    "2kr3r/pp1q1ppp/5n2/1Nb5/2Pp1B2/7Q/P4PPP/1R3RK1 w - - 0 1",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 0 1",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 b - - 0 1",
    "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
    "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
    "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
};

// Searches every bench position to `depth` as "go depth" does, with cleared tables and the
// default search options; prints each position's nodes and the totals, and returns the
// node total. "stop" or "quit" ends it after the position being searched. The tables must
// be allocated.
uint64_t run_bench(Position& pos, int depth) {
    // Default options for a stable signature; restored afterwards
    const uint16_t saved_flags = engine_flags;
    const uint8_t saved_nullmove = nullmove_r, saved_pruning = forward_pruning, saved_solid = style_solid,
                  saved_risky = style_risky;
    const int8_t saved_extensions = extensions;
    const int16_t saved_contempt = contempt;
    const int32_t saved_multipv = multipv_count, saved_exact = multipv_exact;
    const uint8_t saved_limit = limit_strength;
    engine_flags = 0, nullmove_r = 0, forward_pruning = 0, style_solid = 0, style_risky = 0;
    extensions = 0, contempt = 0, multipv_count = 1, multipv_exact = 1, limit_strength = 0;
    // The endgame tables too count as off, their default: the search of one endgame here
    // reaches four men, and the signature must not depend on the folder SyzygyPath names
    const int saved_table_men = searcher.tb_search_men;
    searcher.tb_search_men = 0;

    tt_clear();
    clear_pawn_hash();
    clear_score_table();
    // The input is polled as during a search: "stop" or "quit" ends the bench after the
    // position being searched, with the figures so far
    searcher.input_blocked = 0;
    uint64_t total = 0;
    const uint32_t start = tick_count();
    const int count = int(sizeof bench_positions / sizeof bench_positions[0]);
    for (int i = 0; i < count; i++) {
        new_game(pos);
        reset_game_search_state();
        char text[128];
        std::snprintf(text, sizeof text, "setboard %s", bench_positions[i]);
        if (!load_fen(pos, text)) {
            new_game(pos);
            std::snprintf(text, sizeof text, "info string bench position %d refused: %s", i + 1, fen_error);
            engine_output.send_line(text);
        }
        // The fifty-move count starts at each position, whatever its FEN's clock (positions
        // 37, 38 and 40 carry 93, 40 and 11): the total is the engine's signature, and was
        // measured before the clock was read
        pos.last_irreversible_ply = 0;
        searcher.go_mode = GO_DEPTH, searcher.timed_search = 0, searcher.max_depth = last_iteration_for_depth(depth), searcher.node_limit = 0;
        searcher.pondering = 0;
        pos.ply = 1;
        think(pos, pos.side_to_move);
        const uint64_t nodes = searched_nodes(pos);
        total += nodes;
        char line[96];
        std::snprintf(line, sizeof line, "Position %d/%d: %llu nodes", i + 1, count, static_cast<unsigned long long>(nodes));
        engine_output.send_line(line);
        if (searcher.stop_received) {
            std::snprintf(line, sizeof line, "info string bench stopped after %d of %d positions", i + 1, count);
            engine_output.send_line(line);
            break;
        }
    }
    const uint32_t ms = tick_count() - start;

    engine_flags = saved_flags, nullmove_r = saved_nullmove, forward_pruning = saved_pruning;
    style_solid = saved_solid, style_risky = saved_risky, extensions = saved_extensions, contempt = saved_contempt;
    multipv_count = saved_multipv, multipv_exact = saved_exact, limit_strength = saved_limit;
    searcher.tb_search_men = saved_table_men;
    new_game(pos);
    reset_game_search_state();

    char line[96];
    std::snprintf(line, sizeof line, "%llu nodes %llu nps", static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(total * 1000 / (ms ? ms : 1)));
    engine_output.send_line(line);
    std::snprintf(line, sizeof line, "Nodes searched: %llu", static_cast<unsigned long long>(total));
    engine_output.send_line(line);
    return total;
}
