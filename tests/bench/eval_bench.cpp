// eval_bench.cpp: speed of the static evaluation. Full evaluations per second on fixed
// middle-game positions (the evaluation cache is bypassed and the lazy bound is off, so every
// call runs all terms; the pawn hash works as in play), and the rates at which the lazy
// bound, the evaluation cache and the pawn hash answer during a real bench search.
// Run by hand: build/tests/tamsk_eval_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

// Middle-game positions (phases 0 to 2) from openings, attacks, closed and open centres.
const char* const middlegames[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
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
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
    "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
    "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
    "r2qr1k1/1b1nbppp/p2p1n2/1p2p3/3PP3/1BN2N1P/PP3PP1/R1BQR1K1 w - - 0 13",
    "r1bq1rk1/4bppp/p1np1n2/1p2p3/4P3/1BP2N1P/PP1P1PP1/RNBQR1K1 w - - 0 10",
    "rn1qkb1r/pp3ppp/2p1pn2/3p1b2/2PP4/1QN1P3/PP3PPP/R1B1KBNR w KQkq - 2 6",
    "r2q1rk1/pp2ppbp/2n3p1/2pn4/8/2NP1NP1/PP2PPBP/R1BQ1RK1 w - - 0 9",
};
constexpr int MIDDLEGAME_COUNT = int(sizeof middlegames / sizeof middlegames[0]);

// Sets up a position as the root driver does before its first evaluation.
bool set_up(const char* fen) {
    ensure_initialised();
    new_game();
    if (!load_fen(("setboard " + std::string(fen)).c_str())) return false;
    ply = 1;
    iteration_depth = 0;  // no lazy bound
    engine_color = side_to_move;
    root_move_bonus[1] = 0;
    prepare_evaluation();
    return true;
}

// Full evaluations of one middle-game position; the cache entry is emptied before each call.
void BM_FullEvaluation(benchmark::State& state) {
    const char* fen = middlegames[state.range(0)];
    if (!set_up(fen) || game_phase > 2) {
        state.SkipWithError("not a middle-game position");
        return;
    }
    const int side = side_to_move;
    ScoreEntry& entry = score_table[key_index % score_table_size];
    uint8_t exact = 0;
    for (auto _ : state) {
        entry.flags = SCORE_ENTRY_EMPTY;
        benchmark::DoNotOptimize(evaluate(side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact));
    }
    if (!exact) state.SkipWithError("the evaluation was not complete");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FullEvaluation)->DenseRange(0, MIDDLEGAME_COUNT - 1);

// All the middle-game positions in turn, one full evaluation each, set-up excluded: the
// mean rate over the set.
void BM_FullEvaluationSet(benchmark::State& state) {
    uint8_t exact = 0;
    for (auto _ : state) {
        for (int i = 0; i < MIDDLEGAME_COUNT; i++) {
            state.PauseTiming();
            set_up(middlegames[i]);
            score_table[key_index % score_table_size].flags = SCORE_ENTRY_EMPTY;
            state.ResumeTiming();
            for (int k = 0; k < 64; k++) {
                score_table[key_index % score_table_size].flags = SCORE_ENTRY_EMPTY;
                benchmark::DoNotOptimize(evaluate(side_to_move, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact));
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MIDDLEGAME_COUNT * 64);
}
BENCHMARK(BM_FullEvaluationSet);

// One bench search (the positions and depth of the "bench" command) with its output
// silenced; reports how often each shortcut answered an evaluation.
void BM_BenchSearchShortcuts(benchmark::State& state) {
    ensure_initialised();
    uint64_t nodes_total = 0;
    uint32_t probes = 0, hits = 0, lazy = 0, pawn_probes = 0, pawn_hits = 0;
    for (auto _ : state) {
        const uint32_t p0 = eval_cache_probes, h0 = eval_cache_hits, l0 = eval_lazy_returns;
        const uint32_t pp0 = pawn_hash_probes, ph0 = pawn_hash_hits;
        std::fflush(stdout);
        const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        nodes_total += run_bench(BENCH_DEPTH);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved), close(null_fd);
        probes += eval_cache_probes - p0, hits += eval_cache_hits - h0, lazy += eval_lazy_returns - l0;
        pawn_probes += pawn_hash_probes - pp0, pawn_hits += pawn_hash_hits - ph0;
    }
    auto rate = [](uint32_t part, uint32_t whole) { return whole ? double(part) / whole : 0.0; };
    state.counters["nodes"] = double(nodes_total) / double(state.iterations());
    state.counters["nps"] = benchmark::Counter(double(nodes_total), benchmark::Counter::kIsRate);
    state.counters["evals"] = double(probes) / double(state.iterations());
    state.counters["cache_hit"] = rate(hits, probes);
    state.counters["lazy_of_misses"] = rate(lazy, probes - hits);
    state.counters["pawn_hash_hit"] = rate(pawn_hits, pawn_probes);
}
BENCHMARK(BM_BenchSearchShortcuts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
