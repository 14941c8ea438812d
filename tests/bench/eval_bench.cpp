// SPDX-License-Identifier: GPL-3.0-or-later
// eval_bench.cpp: speed of the static evaluation. Full evaluations per second on fixed
// middle-game positions (the evaluation cache is bypassed and the lazy bound is off, so every
// call runs all terms; the pawn hash works as in play), and the rates at which the lazy
// bound, the evaluation cache and the pawn hash answer during a real bench search.
// Run by hand: build/tests/tamsk_eval_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

// Middle-game positions (phases 0 to 2): attacks, closed and open centres, three openings.
const char* const middlegames[] = {
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - - 0 1",
    "2r3k1/1p2q1pp/2b1pr2/p1pp4/6Q1/1P1PP1R1/P1PN2PP/5RK1 w - - 0 1",
    "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq - 0 1",
    "r2q1rk1/1ppnbppp/p2p1nb1/3Pp3/2P1P1P1/2N2N1P/PPB1QP2/R1B2RK1 b - - 0 1",
    "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1",
    "3rr3/2pq2pk/p2p1pnp/8/2QBPP2/1P6/P5PP/4RRK1 b - - 0 1",
    "r4k2/pb2bp1r/1p1qp2p/3pNp2/3P1P2/2N3P1/PPP1Q2P/2KRR3 w - - 0 1",
    "3rn2k/ppb2rpp/2ppqp2/5N2/2P1P3/1P5Q/PB3PPP/3RR1K1 w - - 0 1",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1",
    "r2qnrnk/p2b2b1/1p1p2pp/2pPpp2/1PP1P3/PRNBB3/3QNPPP/5RK1 w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "rnbqk2r/pppp1ppp/4pn2/8/1bPP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
};
constexpr int MIDDLEGAME_COUNT = int(sizeof middlegames / sizeof middlegames[0]);

// Sets up a position as the root driver does before its first evaluation.
bool set_up(Position& pos, const char* fen) {
    ensure_initialised(pos);
    set_up_new_game(pos);
    if (!load_fen(pos, ("setboard " + std::string(fen)).c_str())) return false;
    pos.ply = 1;
    ev.iteration_depth = 0;  // no lazy bound
    ev.engine_color = pos.side_to_move;
    ev.root_move_bonus[1] = 0;
    prepare_evaluation(pos);
    return true;
}

// Full evaluations of one middle-game position; the cache entry is emptied before each call.
void BM_FullEvaluation(benchmark::State& state) {
    const std::unique_ptr<Position> position = std::make_unique<Position>();
    Position& pos = *position;
    const char* fen = middlegames[state.range(0)];
    if (!set_up(pos, fen) || ev.game_phase > 2) {
        state.SkipWithError("not a middle-game position");
        return;
    }
    const int side = pos.side_to_move;
    ScoreEntry& entry = score_entry(pos);
    uint8_t exact = 0;
    for (auto _ : state) {
        entry.flags = SCORE_ENTRY_EMPTY;
        benchmark::DoNotOptimize(evaluate(pos, side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact));
    }
    if (!exact) state.SkipWithError("the evaluation was not complete");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FullEvaluation)->DenseRange(0, MIDDLEGAME_COUNT - 1);

// All the middle-game positions in turn, one full evaluation each, set-up excluded: the
// mean rate over the set.
void BM_FullEvaluationSet(benchmark::State& state) {
    const std::unique_ptr<Position> position = std::make_unique<Position>();
    Position& pos = *position;
    uint8_t exact = 0;
    for (auto _ : state) {
        for (int i = 0; i < MIDDLEGAME_COUNT; i++) {
            state.PauseTiming();
            set_up(pos, middlegames[i]);
            score_entry(pos).flags = SCORE_ENTRY_EMPTY;
            state.ResumeTiming();
            for (int k = 0; k < 64; k++) {
                score_entry(pos).flags = SCORE_ENTRY_EMPTY;
                benchmark::DoNotOptimize(evaluate(pos, pos.side_to_move, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact));
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MIDDLEGAME_COUNT * 64);
}
BENCHMARK(BM_FullEvaluationSet);

// One bench search (the positions and depth of the "bench" command) with its output
// silenced; reports how often each shortcut answered an evaluation.
void BM_BenchSearchShortcuts(benchmark::State& state) {
    const std::unique_ptr<Position> position = std::make_unique<Position>();
    Position& pos = *position;
    ensure_initialised(pos);
    uint64_t nodes_total = 0;
    uint32_t probes = 0, hits = 0, lazy = 0, pawn_probes = 0, pawn_hits = 0;
    for (auto _ : state) {
        const uint32_t p0 = ev.eval_cache_probes, h0 = ev.eval_cache_hits, l0 = ev.eval_lazy_returns;
        const uint32_t pp0 = ev.pawn_hash_probes, ph0 = ev.pawn_hash_hits;
        std::fflush(stdout);
        const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        nodes_total += run_bench(pos, BENCH_DEPTH);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved), close(null_fd);
        probes += ev.eval_cache_probes - p0, hits += ev.eval_cache_hits - h0, lazy += ev.eval_lazy_returns - l0;
        pawn_probes += ev.pawn_hash_probes - pp0, pawn_hits += ev.pawn_hash_hits - ph0;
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
