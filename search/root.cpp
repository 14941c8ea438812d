// SPDX-License-Identifier: GPL-3.0-or-later
// root.cpp: think, the root driver. It resets the per-search tables, orders the root moves
// with a one-ply pass, runs iterative deepening with aspiration windows and MultiPV over
// `search`, applies the time rules after every root move and iteration, and ends by making
// its move on the internal board and printing "bestmove".
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../book/book.h"
#include "../eval/eval.h"
#include "search.h"
#include "syzygy.h"
#include "strength.h"
#include "threads.h"

// Tunables of the root driver.
constexpr int EXPECTED_MARGIN = 75;          // centipawns: expected_score lies this far below the score to beat
constexpr int FIRST_WINDOW = 230;            // centipawns: half-width of the first iteration's window
constexpr int ITERATION_WINDOW = 30;         // centipawns: half-width of every later iteration's window
constexpr int FIRST_FAIL_HIGH_STEP = 80;     // centipawns: the first move's re-search window above a fail high
constexpr int LATER_FAIL_HIGH_STEP = 100;    // centipawns: the same for a later move
constexpr int LATER_WINDOW_LOW = 5;          // centipawns above alpha: a later move's narrow window
constexpr int LATER_WINDOW_HIGH = 16;
constexpr int MULTIPV_WINDOW_HIGH = 6;       // centipawns above alpha: the window's top under MultiPV
constexpr int FAIL_LOW_MIN_DEPTH = 5;        // iterations: a fail low of the first move asks for more time
constexpr int FAIL_LOW_MIN_SCORE = -250;     // centipawns: ... from a previous score above this
constexpr int FAIL_LOW_MAX_SCORE = 500;      // centipawns: ... and below this
constexpr int BOOK_CHECK_WINDOW = 150;       // centipawns around the static score: a book move's check
constexpr int BOOK_LOST_SCORE = -50;         // centipawns: a book move checked this low or lower ...
constexpr int BOOK_MAX_DROP = 30;            // ... and this far below the static score is dropped
constexpr int GOOD_BOOK_DROP = 20;           // centipawns: a book move this close to the static score is good
constexpr int FIRST_MOVE_ORDER_BONUS = 3000; // the best move of the one-ply pass stays first
constexpr int HASH_MOVE_ORDER = 2001;        // order scores of the other root moves: the hash move,
constexpr int CASTLE_SHORT_ORDER = 1200;     // castling short,
constexpr int CHECK_ORDER_BONUS = 500;       // and a bonus for a check
constexpr int PREFERRED_MOVE_BONUS = 50;     // centipawns for the built-in preferred move
constexpr int MOVE_BACK_PENALTY = 5;         // centipawns: taking back the engine's previous move
constexpr int EARLY_WALK_PENALTY = 5;        // centipawns: an early queen or king move
constexpr int ITERATION_TIME_TENTHS = 8;     // no new iteration after this many tenths of the target

__thread Searcher searcher;

// Favoured moves of a few root positions, keyed by key_check.
struct PreferredMove {
    uint32_t check;
    uint8_t from, to;
};
// clang-format off
static const PreferredMove preferred_moves[18] = {
    {0x055EE162, 37, 45},  // f5f6
    {0x13016D18, 28, 36},  // e4e5
    {0x134BBDEE, 36, 28},  // e5e4
    {0x225E405F, 34, 44},  // c5e6
    {0x23937EB0, 54, 47},  // g7h6
    {0x23EAE4EE, 27, 35},  // d4d5
    {0x266636C3, 42, 59},  // c6d8
    {0x2B2567EC, 14, 23},  // g2h3
    {0x2BFFC980, 18,  3},  // c3d1
    {0x2EC1BE79, 35, 27},  // d5d4
    {0x42339946, 22, 30},  // g3g4
    {0x90D2F5C9, 46, 38},  // g6g5
    {0xBD34B082, 18,  1},  // c3b1
    {0xC2E5F930, 12,  5},  // e2f1
    {0xC83B02CC, 38, 31},  // g5h4
    {0xD073013B, 52, 61},  // e7f8
    {0xD11ACEC5, 30, 39},  // g4h5
    {0xE083CE2C, 29, 21},  // f4f3
};
// clang-format on

uint16_t lookup_preferred_move(uint32_t check) {
    for (const PreferredMove& p : preferred_moves)
        if (p.check == check) return pack_move(p.from, p.to);
    return 0;
}

int8_t last_iteration_for_depth(long long depth) {
    const long long d = depth - 2;
    return int8_t(d < 2 ? 2 : d > MAX_PLY ? MAX_PLY : d);
}

static void sort_moves(Position& pos, int first, int last) {
    for (int i = first; i <= last; i++) pick_best(pos, i, last);
}

static inline uint16_t packed(const Move& m) { return pack_move(m.from, m.to); }

// Tells whether the root move is the move (from*64+to) with these flags: the same squares
// and, for a promotion, the same piece.
static inline bool same_move(const Move& m, uint16_t move, uint32_t flags) {
    constexpr uint32_t promotion = MOVE_PROMOTION | PIECE_MASK;
    return packed(m) == move && (m.flags & promotion) == (flags & promotion);
}

// Tells whether the root move is the first move of the main line.
static inline bool is_main_line_move(const Move& m) { return same_move(m, searcher.pv_moves[1], searcher.pv_flags[1]); }

int keep_search_moves(Position& pos, int first, int last) {
    if (searcher.search_move_count == 0) return last;
    int kept = first;
    for (int i = first; i <= last; i++) {
        const Move& m = pos.move_stack[i];
        for (int k = 0; k < searcher.search_move_count; k++)
            if (same_move(m, packed(searcher.search_moves[k]), searcher.search_moves[k].flags)) {
                pos.move_stack[kept++] = m;
                break;
            }
    }
    return kept - 1;
}

// State of one call of think shared by its steps.
struct RootState {
    int side, opponent;
    int first, last;             // the root list in move_stack
    int alpha, beta;             // root window
    int prev_score, best_score, best_index;
    int one_ply_best;
    int static_score;            // the root's static score
    bool best_move_stable;
    bool book_chosen;
    bool root_in_check;
    bool extension_granted;      // at most one time extension per search
    int give_back;               // the give-back point k, 0 when no extension is active
    int to_count[64];            // generated root moves per destination square
    uint16_t best_by_depth[PLY_TABLE_SIZE];
};

// Prints the bestmove line (with a ponder move when there is one).
static void print_bestmove(Position& pos, const Move* r, bool legal, uint16_t ponder) {
    char line[64];
    if (!legal) {
        std::snprintf(line, sizeof line, "bestmove (none)");
    } else {
        move_to_text(pos, r->from, r->to, r->flags);
        int n = std::snprintf(line, sizeof line, "bestmove %s", move_text[0]);
        if (ponder) {
            move_to_text(pos, packed_from(ponder), packed_to(ponder), searcher.pv_flags[2]);
            std::snprintf(line + n, sizeof line - size_t(n), " ponder %s", move_text[0]);
        }
    }
    engine_output.send_line(line);
}

// The poll of the root driver between root moves: input and clock for the main thread; for
// a helper, whether the main thread has stopped the search.
static void poll_root(Position& pos) {
    if (searcher.helper_id == 0)
        engine_output.poll_input(pos, POLL_CLOCK_ONLY);
    else
        helper_poll(pos);
}

// Makes the root move a new best of the iteration with score s and rebuilds its line.
static void new_best(Position& pos, RootState& st, int i, int s, bool report) {
    Move& m = pos.move_stack[i];
    m.score = int16_t(s);
    st.best_score = st.alpha = s;
    searcher.pv_moves[1] = packed(m);
    searcher.pv_flags[1] = uint16_t(m.flags);
    searcher.root_move_score = int16_t(s);
    extract_pv(pos, st.opponent, 2);
    st.best_index = i;
    if (report) engine_output.report_line(pos, st.best_score, searcher.pv_moves, searcher.pv_flags);
}

// Searches the root move at list index i (made on the board) for the opponent at ply 2 with
// the root window (a, b); returns the score for the engine.
static int search_root_move(Position& pos, const RootState& st, int depth, int a, int b) {
    pos.ply = 2;
    const int s = searcher.modern ? -modern_search(pos, st.opponent, depth + MODERN_DEPTH_OFFSET, -b, -a, b - a > MODERN_SCOUT_WIDTH)
                                  : -search(pos, st.opponent, depth, -b, -a, 0, 0);
    pos.ply = 1;
    return s;
}

// The first root move: aspiration window, re-searched on a fail low or high.
static void search_first_move(Position& pos, RootState& st, int i) {
    Move& m = pos.move_stack[i];
    const bool report = searcher.lines < 2 && searcher.helper_id == 0;
    searcher.first_root_move = 1;
    searcher.expected_score[0] = int16_t(st.prev_score - EXPECTED_MARGIN);
    searcher.expected_score[1] = int16_t(-EXPECTED_MARGIN - st.prev_score);
    int s = search_root_move(pos, st, ev.iteration_depth - 1, st.alpha, st.beta);
    if (searcher.stop_search) {
        m.score = int16_t(st.prev_score);
        return;
    }
    int score = s;
    if (s <= st.alpha) {
        if (ev.iteration_depth > FAIL_LOW_MIN_DEPTH && st.prev_score > FAIL_LOW_MIN_SCORE &&
            st.prev_score < FAIL_LOW_MAX_SCORE && searcher.go_mode != GO_MOVETIME)
            searcher.fail_low_pending = 1;
        if (report) engine_output.report_line(pos, s, searcher.pv_moves, searcher.pv_flags);
        poll_root(pos);
        const int r = search_root_move(pos, st, ev.iteration_depth - 1, -INFINITE_SCORE, s + 1);
        if (!searcher.stop_search) score = r;
    } else if (s >= st.beta) {
        const int t = s + FIRST_FAIL_HIGH_STEP < INFINITE_SCORE ? s + FIRST_FAIL_HIGH_STEP : INFINITE_SCORE;
        if (report) engine_output.report_line(pos, s, searcher.pv_moves, searcher.pv_flags);
        const int s2 = search_root_move(pos, st, ev.iteration_depth - 1, s - 1, t);
        if (!searcher.stop_search) {
            score = s2;
            if (s2 >= t) {
                if (report) engine_output.report_line(pos, s2, searcher.pv_moves, searcher.pv_flags);
                const int s3 = search_root_move(pos, st, ev.iteration_depth - 1, s2 - 1, INFINITE_SCORE);
                if (!searcher.stop_search) score = s3 > s2 ? s3 : s2;
            }
        }
    }
    m.score = int16_t(score);
    if (searcher.stop_search) return;  // a stopped re-search keeps its last completed result, no new best
    new_best(pos, st, i, score, false);
    if (ev.iteration_depth > 2 && packed(m) != st.best_by_depth[ev.iteration_depth - 1]) st.best_move_stable = false;
    if (report) engine_output.report_line(pos, st.best_score, searcher.pv_moves, searcher.pv_flags);
}

// How far a later root move must beat alpha to become the best. A single line keeps its best
// move unless another is clearly better. With several lines the best move must stay the top
// row, and the rows are ordered by score alone, so any higher score takes over. So does a
// shorter mate for the modern search, which may find a longer one first.
static int new_best_margin(int alpha) { return searcher.lines > 1 || (searcher.modern && alpha > MATE_BOUND) ? 0 : LATER_WINDOW_LOW; }

// A later root move: a narrow window above alpha (wider with MultiPV), re-searched on a
// fail high.
static void search_later_move(Position& pos, RootState& st, int i) {
    Move& m = pos.move_stack[i];
    const int a = st.alpha;
    const int margin = new_best_margin(a);
    const bool report = searcher.lines < 2 && searcher.helper_id == 0;
    searcher.first_root_move = 0;
    searcher.expected_score[0] = int16_t(a - EXPECTED_MARGIN);
    searcher.expected_score[1] = int16_t(-EXPECTED_MARGIN - a);
    int wa, wb;
    if (searcher.lines <= 1) {
        wa = a + margin, wb = a + LATER_WINDOW_HIGH;
    } else if (searcher.lines_exact || a < -MATE_BOUND) {
        wa = -INFINITE_SCORE, wb = a + LATER_WINDOW_HIGH;
    } else {
        const int last_line = searcher.multipv_lines[searcher.lines - 1].score;
        wa = last_line < a ? last_line : a, wb = a + MULTIPV_WINDOW_HIGH;
    }
    const int s = search_root_move(pos, st, ev.iteration_depth - 1, wa, wb);
    m.score = int16_t(s);
    if (s <= a + margin || searcher.stop_search) return;
    if (s < a + LATER_WINDOW_HIGH) {
        if (st.give_back != 0) st.give_back = 1;
        new_best(pos, st, i, s, report);
        return;
    }
    // Fail high: show the move (with its own promotion letter), then re-search upward
    uint16_t line[PLY_TABLE_SIZE] = {0}, line_flags[PLY_TABLE_SIZE] = {0};
    line[1] = packed(m);
    line_flags[1] = uint16_t(m.flags);
    if (report) engine_output.report_line(pos, s, line, line_flags);
    int r;
    if (s < MATE_BOUND) {
        r = search_root_move(pos, st, ev.iteration_depth - 1, s - 1, s + LATER_FAIL_HIGH_STEP);
        if (!searcher.stop_search && r >= s + LATER_FAIL_HIGH_STEP)
            r = search_root_move(pos, st, ev.iteration_depth - 1, r - 1, INFINITE_SCORE);
    } else {
        r = search_root_move(pos, st, ev.iteration_depth - 1, s - 1, INFINITE_SCORE);
    }
    if (st.give_back != 0 && (searcher.stop_search || r > a + margin)) st.give_back = 1;
    if (searcher.stop_search)
        new_best(pos, st, i, s, false);
    else if (r > a + margin)
        new_best(pos, st, i, r, false);
    else
        m.score = int16_t(r);
    if (report) engine_output.report_line(pos, st.best_score, searcher.pv_moves, searcher.pv_flags);
}

// Marks a root move (still made) that repeats the position for the third time or reaches
// the fifty-move limit with the draw mark and the draw score.
static void mark_root_draw(Position& pos, Move& m, int side) {
    if (pos.game_ply <= 3) return;
    if (repetitions(pos, pos.game_ply + 1, 2) == 2 || fifty_move_limit_reached(pos)) {
        m.score = int16_t(-draw_score(side));  // the opposite sign of a draw inside the tree
        m.flags |= ROOT_DRAW_MARK;
    }
}

// Keeps the MultiPV row of the root move at list index i in step with the list.
static void update_multipv_row(Position& pos, RootState& st, int i) {
    const Move& m = pos.move_stack[i];
    MultiPvLine& row = searcher.multipv_lines[i];
    row.moves[1] = packed(m);
    row.score = m.score;
    row.flags[1] = uint16_t(m.flags);
    searcher.root_move_score = m.score;
    extract_line(pos, st.opponent, 2, i);
    if (i != st.first) {
        for (int j = i; j > st.first && searcher.multipv_lines[j].score > searcher.multipv_lines[j - 1].score; j--) {
            const MultiPvLine t = searcher.multipv_lines[j];
            searcher.multipv_lines[j] = searcher.multipv_lines[j - 1];
            searcher.multipv_lines[j - 1] = t;
        }
    }
    if (searcher.helper_id == 0) engine_output.report_line(pos, st.best_score, searcher.pv_moves, searcher.pv_flags);
}

// Draws a time extension of reserve / divisor into the target.
static void grant_extension(RootState& st, int divisor) {
    const int32_t ext = searcher.time_reserve / divisor;
    searcher.time_target += ext;
    searcher.time_reserve -= ext;
    searcher.time_bonus = ext;
    st.extension_granted = true;
}

// The time rules after a root move (unmade) at list place `place` of an iteration deeper than 4.
static void per_move_time_rules(Position& pos, RootState& st, int i) {
    const Move& m = pos.move_stack[i];
    const int place = i - st.first;
    const bool first = place == 0;
    const int S = m.score, P = st.prev_score;
    const int32_t E = searcher.elapsed, A = searcher.time_target;
    const bool clock_mode = searcher.go_mode == GO_CLOCK || searcher.go_mode == GO_MOVESTOGO;

    // 1. Easy recapture of the opponent's last capture
    if (first && !searcher.fail_low_pending && clock_mode && st.best_move_stable && pos.game_ply > 1) {
        const GameRecord& last = pos.game_history[pos.game_ply];
        if (last.captured_type != NONE && last.captured_color != pos.board_color[packed_to(last.move)] &&
            packed_to(last.move) == m.to) {
            const int capturer = pos.board_piece[m.to];
            const bool several = st.to_count[m.to] > 1;
            const int x = capturer == QUEEN ? (several ? 10 : -10) : capturer == PAWN ? (several ? 20 : 0)
                                                                                      : (several ? 15 : -5);
            const int mult = st.root_in_check ? 2 : 1;
            if ((mult * E >= (x + 30) * A / 100 || E > 18000) && !searcher.pondering && ev.iteration_depth > 3) searcher.stop_search = 1;
        }
    }

    // 2. A first move that failed low: extend while the score recovers
    if (searcher.fail_low_pending) {
        const int drop = P - S;
        const int k = first ? 0 : place + 1;
        if (S > P - 25 || (S > 100 && drop < 50)) {
            searcher.fail_low_pending = 0;
            if (E >= 7 * A / 10 && !st.extension_granted) {
                st.give_back = first ? 2 : k;
                grant_extension(st, 8);
            }
        } else if (S > P - 60) {
            searcher.fail_low_pending = 0;
            if (E >= 6 * A / 10 && !st.extension_granted && S <= 0) {
                st.give_back = first ? 6 : k;
                grant_extension(st, 5);
            }
        } else if (S > P - 150 && S > 100) {
            searcher.fail_low_pending = 0;
            if (E >= 6 * A / 10 && !st.extension_granted) {
                st.give_back = first ? 2 : k;
                grant_extension(st, 5);
            }
        }
    } else if (first && clock_mode) {
        // 3. A first move without gain
        if (S <= P + 5 && !st.extension_granted && E >= 7 * A / 10) {
            st.give_back = S < P - 30 ? 4 : S < P - 15 ? 3 : S < P ? 2 : 1;
            grant_extension(st, 8);
        }
    }

    // 4. Give-back point: the extension of this move returns unless it paid off
    if (st.give_back != 0 && (place >= st.give_back || E >= searcher.time_target)) {
        st.give_back = 0;
        searcher.time_reserve += searcher.time_bonus;
        searcher.time_target -= searcher.time_bonus;
        searcher.time_bonus = 0;
        if (!searcher.pondering && ev.iteration_depth > 3 && E >= searcher.time_target) searcher.stop_search = 1;
    }
}

// The move of the root's own transposition entry, 0 when it has none.
static uint16_t root_hash_move(Position& pos, int side) {
    const HashEntry e = tt_read(tt_entry(pos, side));
    return e.depth != TT_EMPTY_DEPTH && e.check == pos.key_check ? e.move : 0;
}

void clear_multipv_rows() {
    if (!searcher.multipv_lines) {
        searcher.multipv_lines = static_cast<MultiPvLine*>(std::malloc(MULTIPV_ROWS * sizeof(MultiPvLine)));
        if (!searcher.multipv_lines) std::abort();  // 565 KB at the thread's first search
    }
    std::memset(searcher.multipv_lines, 0, MULTIPV_ROWS * sizeof(MultiPvLine));
}

// Clears every per-search table and the stop flags, and starts the clock.
static void reset_search_tables(Position& pos, int side) {
    for (int p = 0; p < PLY_TABLE_SIZE; p++) {
        searcher.recapture_square[p] = 0xFF;
        searcher.ply_flags[p] = 0, searcher.extension_count[p] = 0, searcher.null_count[p] = 0, searcher.check_count[p] = 0;
        searcher.recapture_extended[p] = 0, ev.ply_material[p] = 0, ev.root_move_bonus[p] = 0;
    }
    searcher.stop_search = searcher.stop_requested = searcher.stop_received = searcher.fail_low_pending = 0;
    searcher.max_ply = MAX_PLY;
    // Every row, not only those of this root list: the fast MultiPV window reads the row of
    // line `lines`, which may lie beyond the list
    clear_multipv_rows();
    std::memset(searcher.pv_moves, 0, sizeof searcher.pv_moves);
    std::memset(searcher.pv_flags, 0, sizeof searcher.pv_flags);
    std::memset(searcher.pv_keys, 0, sizeof searcher.pv_keys);
    std::memset(pos.ply_first_move, 0, sizeof pos.ply_first_move);
    clear_book_candidates();
    pos.ply = 1;
    searcher.legal_root_moves = searcher.root_moves_searched = 0;
    searcher.completed_iteration = 0, searcher.completed_move = 0;
    reset_killers_and_history();
    pos.last_to_square = NO_SQUARE;
    searcher.ponder_move = 0;
    forget_helper_reports();
    ev.engine_color = uint8_t(side);
    searcher.start_time = int32_t(tick_count() / 10);
    engine_output.reset_search_output();
}

// Takes the search's working values afresh from the go limits and the options: what the
// search changes of them (a weakened strength, a root with more legal moves than MultiPV
// rows) holds for this search only.
static void take_working_values() {
    searcher.last_iteration = searcher.max_depth;
    searcher.node_cap = searcher.node_limit;
    searcher.lines = searcher.lines_asked = multipv_count;
    searcher.lines_exact = uint8_t(multipv_exact);
    searcher.learn = learn_enabled;
    searcher.modern = search_mode == SEARCH_MODERN && !limit_strength;
}

// Finish: answers "bestmove". A ponder or infinite search that ended by itself waits for
// "stop" or "ponderhit" first (the protocol forbids an earlier answer). After a normal
// finish the move is made on the internal board and the side to move changes.
static void finish_search(Position& pos, RootState& st, int result) {
    const bool any_move = st.last >= st.first;
    Move none{0, 0, -INFINITE_SCORE, 0};
    Move& R = any_move ? pos.move_stack[result] : none;
    const int S = R.score;
    // Stopped before the first iteration: the list holds ordering scores, the one-ply pass
    // holds the score
    const int shown_score = ev.iteration_depth <= 1 ? st.prev_score : S;

    if ((searcher.pondering || (searcher.go_mode == GO_INFINITE && searcher.node_limit == 0)) && !searcher.stop_received) engine_output.wait_for_stop();

    // 1. Still pondering, or an infinite search: the move alone, after its score
    if (searcher.pondering || searcher.go_mode == GO_INFINITE) {
        if (searcher.legal_root_moves > 0 && !st.book_chosen) engine_output.report_final_line(pos, shown_score, searcher.pv_moves);
        print_bestmove(pos, &R, searcher.legal_root_moves > 0, 0);
        ev.iteration_depth = 0;
        searcher.search_running = 0;
        return;
    }

    // 2. Stalemate and the game-length limit are draws
    if (S == -INFINITE_SCORE && !st.root_in_check)
        R.flags |= ROOT_DRAW_MARK;
    else if (S != MATE - 2 && S != -INFINITE_SCORE && pos.game_ply == MAX_GAME_MOVES)
        R.flags |= ROOT_DRAW_MARK;

    // 3. The expected reply to ponder on
    if (!st.book_chosen) {
        searcher.ponder_move = searcher.pv_moves[1] ? searcher.pv_moves[2] : 0;
        if (R.flags & MOVE_PROMOTION) searcher.ponder_move = 0;
    } else {
        engine_output.poll_input(pos, POLL_CLOCK_ONLY);
    }

    // 4. Learning, the move on the board, the last report and the answer
    const bool normal = ((S > -INFINITE_SCORE || (R.flags & ROOT_DRAW_MARK)) && searcher.legal_root_moves > 0) ||
                        searcher.legal_root_moves == 1 || st.book_chosen;
    bool made = false;
    if (normal) {
        // The best of a few chosen moves is not the position's best: nothing to learn; nor is
        // a result of the endgame tables, which are probed again. The modern search records
        // the depth of its last iteration that searched every root move, not of one cut short
        const int learned_depth = searcher.modern ? searcher.completed_iteration : ev.iteration_depth;
        if (searcher.learn && searcher.search_move_count == 0 && !is_tablebase_score(S))
            write_learning(pos.key_check, pos.key_index, R.from, R.to, S, learned_depth, st.side,
                           st.one_ply_best, pos.game_ply, searcher.root_phase);
        const Move played = R;
        if (pos.game_ply < MAX_GAME_MOVES) {
            make_move(pos, st.side, &played);
            made = true;
        }
        if (!st.book_chosen) engine_output.report_final_line(pos, shown_score, searcher.pv_moves);
        print_bestmove(pos, &played, true, searcher.ponder_move);
    } else {
        print_bestmove(pos, &R, searcher.legal_root_moves > 0, 0);
    }

    // 5. The next "go" searches for the other side when the board moved on, also after a
    // draw-marked move: it was played, so keeping the side would move the same side twice
    if (made) pos.side_to_move = uint8_t(st.opponent);
    ev.iteration_depth = 0;
    searcher.search_running = 0;
}

// Helper threads that search one iteration ahead of the main thread: every other helper, so
// that the threads spread over two depths and fill the shared tables for the main thread's
// next iteration. Such a helper starts each iteration one deeper than the main thread's
// current one (skipping depths when the main thread has caught up with it).
static bool helper_runs_ahead(int id) { return (id & 1) != 0; }

// A helper tells the main thread what its iteration just completed found.
static void publish_iteration(Position& pos, int result) {
    HelperResult r{};
    const Move& m = pos.move_stack[result];
    r.depth = searcher.completed_iteration, r.score = m.score;
    for (int i = 2; i < PLY_TABLE_SIZE && searcher.pv_moves[i - 1] != 0 && searcher.pv_moves[i] != 0; i++)
        r.line[i] = searcher.pv_moves[i], r.line_flags[i] = searcher.pv_flags[i];
    r.line[1] = packed(m), r.line_flags[1] = uint16_t(m.flags);
    publish_helper_result(searcher.helper_id, r);
}

// The main thread's move after a parallel search: the move of the deepest completed
// iteration of any thread, its own when no helper completed a deeper one. A helper one
// iteration ahead often finishes the iteration that the clock cut short on the main thread.
// With several lines shown the main thread's rows stand. Returns the root list index.
static int choose_thread_result(Position& pos, RootState& st, int result) {
    if (searcher.lines > 1) return result;
    const HelperResult h = deepest_helper_result();
    if (h.depth <= searcher.completed_iteration) return result;
    for (int i = st.first; i <= st.last; i++) {
        Move& m = pos.move_stack[i];
        if (!same_move(m, h.line[1], h.line_flags[1])) continue;
        m.score = int16_t(h.score);
        std::memcpy(searcher.pv_moves, h.line, sizeof h.line);
        std::memcpy(searcher.pv_flags, h.line_flags, sizeof h.line_flags);
        ev.iteration_depth = int8_t(h.depth);
        return i;
    }
    return result;
}

// Whether a mate score found by the iteration ends the search. The classic search is full
// width, so its first mate is the shortest. The modern search may find a longer mate
// first; it goes on until its depth is twice the mate's length in plies, where a shorter
// mate would have shown.
static bool mate_ends_search(int score) {
    if (score <= MATE_BOUND) return false;
    if (!searcher.modern) return true;
    return ev.iteration_depth + MODERN_DEPTH_OFFSET >= 2 * (MATE - score);
}

// Iterative deepening, depths 2 to 48, over the root list set up by think; returns the list
// index of the move found. The main thread and every helper of a parallel search run it; a
// helper neither reports nor keeps the clock, and stops when the main thread does.
static int iterate(Position& pos, RootState& st) {
    const int side = st.side, o = st.opponent;
    int result = st.first;
    while (!searcher.stop_search && ev.iteration_depth < MAX_PLY) {
        // 1. Start of the iteration; the threads of a parallel search spread over two depths
        ev.iteration_depth++;
        if (searcher.helper_id == 0) {
            note_main_iteration(ev.iteration_depth);
        } else {
            const int main_now = main_iteration();
            if (helper_runs_ahead(searcher.helper_id) && ev.iteration_depth <= main_now && main_now < searcher.last_iteration)
                ev.iteration_depth = int8_t(main_now + 1);
            note_helper_start(ev.iteration_depth, main_now, searcher.last_iteration);
        }
        if (searcher.seldepth < ev.iteration_depth) searcher.seldepth = ev.iteration_depth;
        searcher.fail_low_pending = 0;
        searcher.time_bonus = 0;
        st.give_back = 0;
        searcher.root_moves_searched = 0;
        st.best_score = NO_SCORE;
        st.best_index = st.first;

        // 2. Every root move in list order
        for (int i = st.first; i <= st.last; i++) {
            Move& m = pos.move_stack[i];
            // 2.1 Bonus: no moving back the engine's previous move; the preferred move
            int bonus = 0;
            make_move(pos, side, &m);
            if (pos.game_ply > 2 && pos.game_history[pos.game_ply - 2].move == pack_move(m.to, m.from)) bonus = -MOVE_BACK_PENALTY;
            if (packed(m) == searcher.preferred_move) bonus += PREFERRED_MOVE_BONUS;
            // 2.2 Illegal moves; their MultiPV rows sink with them, so that rows and list stay
            // in step while the legal moves bubble past
            if (square_attacked(pos, pos.piece_list[side][0], o)) {
                m.score = -INFINITE_SCORE;
                if (searcher.lines > 1) searcher.multipv_lines[i].score = m.score, searcher.multipv_lines[i].moves[1] = 0;
                unmake_move(pos, side, &m);
                continue;
            }
            // 2.3 Report; an early queen or king walk costs a little
            searcher.extension_limit = int8_t(ev.iteration_depth + extensions + 4);
            searcher.root_moves_searched++;
            if (searcher.helper_id == 0) engine_output.report_current_move(pos, m.from, m.to, searcher.root_moves_searched);
            set_recapture_square(pos, m);
            if (bonus <= 0 && ((pos.board_piece[m.to] == QUEEN && searcher.root_phase == 0) ||
                               (pos.board_piece[m.to] == KING && (searcher.root_phase == 0 || searcher.root_phase == 1))))
                bonus -= EARLY_WALK_PENALTY;
            ev.root_move_bonus[1] = int16_t(bonus);
            // 2.4 Search
            pos.nodes++;
            if (i == st.first)
                search_first_move(pos, st, i);
            else
                search_later_move(pos, st, i);
            // 2.5 Draw marks and MultiPV rows
            mark_root_draw(pos, m, side);
            if (searcher.lines > 1) update_multipv_row(pos, st, i);
            // 2.6 Unmake, clock, time rules
            unmake_move(pos, side, &m);
            poll_root(pos);
            searcher.time_bonus = 0;
            if (ev.iteration_depth > 4 && searcher.timed_search && searcher.helper_id == 0) per_move_time_rules(pos, st, i);
            // 2.7 MultiPV keeps the list sorted by score
            if (searcher.lines > 1 && i != st.first) {
                for (int j = i; j > st.first && pos.move_stack[j].score > pos.move_stack[j - 1].score; j--) {
                    const Move t = pos.move_stack[j];
                    pos.move_stack[j] = pos.move_stack[j - 1];
                    pos.move_stack[j - 1] = t;
                }
            }
            // 2.8 From iteration 4 on a stop ends the iteration at once; so do the node limit
            // and the clock's ceiling in any iteration
            if (searcher.stop_search && (ev.iteration_depth >= 4 || search_limit_reached(pos))) break;
        }

        const bool completed = !searcher.stop_search;
        if (completed && searcher.helper_id == 0) strength_note_iteration(pos, st.first, st.last);
        // 3. End of the iteration. A single legal move needs no deeper search
        if (searcher.legal_root_moves == 1 && ev.iteration_depth > 3 && !searcher.pondering) searcher.stop_search = 1;
        // 4. The best move goes to the front
        if (searcher.lines < 2 && st.best_index != st.first) {
            const Move best = pos.move_stack[st.best_index];
            for (int j = st.best_index; j > st.first; j--) pos.move_stack[j] = pos.move_stack[j - 1];
            pos.move_stack[st.first] = best;
        }
        // 5. Record the root; the best of a few chosen moves only bounds the root from below
        if (!searcher.stop_search) {
            const Move& f = pos.move_stack[st.first];
            tt_store(pos, side, f.score, ev.iteration_depth, f.from, f.to, 0, searcher.search_move_count ? BOUND_LOWER : BOUND_EXACT);
        }
        // 6. The result of the iteration is the main line's move. Under MultiPV a later move
        // stopped mid-search may have sorted above it with its unfinished score; the four
        // promotions share their squares, so the promoted piece must match as well
        result = st.first;
        for (int i = st.first; i <= st.last; i++)
            if (is_main_line_move(pos.move_stack[i])) {
                result = i;
                break;
            }
        const int score = pos.move_stack[result].score;
        if (completed) {
            searcher.completed_iteration = ev.iteration_depth;
            searcher.completed_move = packed(pos.move_stack[result]);
            if (searcher.helper_id != 0) publish_iteration(pos, result);
        }
        // 7. Stop conditions
        poll_root(pos);
        if (!searcher.stop_search) {
            const bool time_up = searcher.helper_id == 0 && !searcher.pondering && searcher.timed_search && ev.iteration_depth > 3 && searcher.go_mode != GO_MOVETIME &&
                                 searcher.elapsed >= ITERATION_TIME_TENTHS * searcher.time_target / 10;
            if (searcher.stop_requested || ev.iteration_depth >= searcher.last_iteration || mate_ends_search(score) || time_up) searcher.stop_search = 1;
        }
        // 8. Killers along the main line; a mated root ends the search
        set_killers_from_pv();
        if (score <= -(MATE - 2)) searcher.stop_search = 1;
        // 9. Next window
        if (searcher.stop_search) break;
        st.alpha = score - ITERATION_WINDOW;
        st.beta = score + ITERATION_WINDOW;
        st.best_by_depth[ev.iteration_depth] = searcher.pv_moves[1];
        st.prev_score = score;
        st.best_score = NO_SCORE;
    }
    return result;
}

// What a helper of a parallel search takes from the main thread as it starts: the root
// position with its root list (in the move stack), the root driver's record, the main
// thread's searcher and evaluation state, and its move-ordering hints. The position and the
// ordering hints are plain tables and are copied whole; of the other records helper_think
// copies what the search of the root needs, field by field, so that a field added to them
// later stays each thread's own unless it is added to the copy.
struct HelperStart {
    const Position& pos;
    const RootState& root;
    const Searcher& main;
    const EvalState& eval;
    const MoveOrdering& ordering;
};

// A helper's root record: the main thread's root list, window and one-ply scores.
static RootState helper_root_state(const RootState& main) {
    RootState st{};
    st.side = main.side, st.opponent = main.opponent;
    st.first = main.first, st.last = main.last;
    st.alpha = main.alpha, st.beta = main.beta;
    st.prev_score = main.prev_score, st.one_ply_best = main.one_ply_best;
    st.best_score = NO_SCORE, st.best_index = main.first;
    st.best_move_stable = true;
    st.root_in_check = main.root_in_check;
    return st;
}

template <typename T, size_t N>
static void copy_table(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

// Takes the main thread's limits, working values, clock and root state into the helper's
// searcher; the helper's own flags, counters, MultiPV rows and id are set afresh.
static void take_main_searcher(const Searcher& main) {
    // 1. The go limits and the search's working values
    searcher.go_mode = main.go_mode, searcher.timed_search = main.timed_search;
    copy_table(searcher.time_left, main.time_left);
    copy_table(searcher.moves_to_go, main.moves_to_go);
    searcher.increment = main.increment;
    searcher.max_depth = main.max_depth, searcher.node_limit = main.node_limit;
    copy_table(searcher.search_moves, main.search_moves);
    searcher.search_move_count = main.search_move_count;
    searcher.last_iteration = main.last_iteration, searcher.node_cap = main.node_cap;
    searcher.lines = main.lines, searcher.lines_asked = main.lines_asked, searcher.lines_exact = main.lines_exact;
    searcher.learn = 0;
    searcher.modern = main.modern;
    searcher.pondering = main.pondering;

    // 2. The clock, read but never kept by a helper
    searcher.start_time = main.start_time, searcher.elapsed = main.elapsed;
    searcher.time_target = main.time_target, searcher.time_reserve = main.time_reserve;
    searcher.time_limit = main.time_limit, searcher.time_ceiling = main.time_ceiling;

    // 3. The root: its facts, the main line and the per-ply tables as the one-ply pass left them
    searcher.max_ply = main.max_ply, searcher.root_phase = main.root_phase, searcher.seldepth = main.seldepth;
    searcher.preferred_move = main.preferred_move, searcher.legal_root_moves = main.legal_root_moves;
    searcher.tb_search_men = main.tb_search_men;
    copy_table(searcher.pv_moves, main.pv_moves);
    copy_table(searcher.pv_flags, main.pv_flags);
    copy_table(searcher.pv_keys, main.pv_keys);
    searcher.root_move_score = main.root_move_score;
    copy_table(searcher.ply_flags, main.ply_flags);
    copy_table(searcher.extension_count, main.extension_count);
    copy_table(searcher.recapture_extended, main.recapture_extended);
    copy_table(searcher.check_count, main.check_count);
    copy_table(searcher.null_count, main.null_count);
    copy_table(searcher.recapture_square, main.recapture_square);
    copy_table(searcher.null_reduction, main.null_reduction);
    if (searcher.lines > 1) std::memcpy(searcher.multipv_lines, main.multipv_lines, MULTIPV_ROWS * sizeof(MultiPvLine));

    // 4. The helper's own state
    searcher.stop_search = searcher.stop_requested = searcher.stop_received = 0;
    searcher.fail_low_pending = 0, searcher.time_bonus = 0;
    searcher.root_moves_searched = 0, searcher.ponder_move = 0, searcher.completed_iteration = 0, searcher.completed_move = 0;
    searcher.quiesce_nodes = 0, searcher.search_stats = SearchStats{};
    searcher.next_poll = 0, searcher.tb_hits = 0;
}

// A helper's own board, allocated at its first search (a position holds the move stack), and
// the count of the main thread's cache clears it has followed.
static __thread Position* helper_position = nullptr;
static __thread uint32_t helper_seen_clears = 0;

void helper_think(int id, const HelperStart& start) {
    // 1. Own board and rows, made once
    if (!helper_position) helper_position = new Position, syzygy_prepare_thread();
    if (!searcher.multipv_lines) clear_multipv_rows();
    Position& pos = *helper_position;

    // 2. Copies of the main thread's root position, root record, limits and ordering hints
    pos = start.pos;
    RootState st = helper_root_state(start.root);
    take_main_searcher(start.main);
    copy_root_evaluation(start.eval);
    ordering = start.ordering;
    note_helper_hints(std::memcmp(&ordering, &start.ordering, sizeof ordering) == 0);
    if (searcher.modern) modern_begin_search();
    const uint32_t cache_size = start.eval.score_table_size, main_clears = start.eval.score_table_clears;
    helper_copied();

    // 3. Caches emptied when the main thread's were (Clear Hash, a new Hash, the bench), then
    // the search until the main thread stops
    if (!own_evaluation_caches(cache_size)) return;
    if (main_clears != helper_seen_clears) {
        clear_score_table();
        clear_pawn_hash();
        helper_seen_clears = main_clears;
    }
    searcher.helper_id = id;
    pos.nodes = 0;
    iterate(pos, st);
    publish_thread_counts(id, pos.nodes, searcher.tb_hits);
}

void helper_release() {
    syzygy_release_thread();
    modern_release_thread();
    delete helper_position;
    helper_position = nullptr;
    std::free(searcher.multipv_lines);
    searcher.multipv_lines = nullptr;
    release_evaluation_caches();
}

// Resets the search and evaluation state that belongs to one game, after new_game has set
// up the board: phases unknown, table ages 0, no pondering, the counters and the clock.
void reset_game_search_state() {
    ev.game_phase = 0xFF;
    searcher.root_phase = -1;
    searcher.pondering = 0;
    ev.engine_color = WHITE;
    searcher.quiesce_nodes = 0;
    ev.iteration_depth = 0;
    if (searcher.max_depth == 0) searcher.max_depth = MAX_PLY;
    searcher.ponder_move = 0;
    tt_new_game();
    modern_new_game();
    searcher.start_time = 0;
    searcher.elapsed = 0;
}

// Set-up: the per-search tables, the search's own copies of the limits and options, the
// root evaluated once (its static score is returned), the table ages, the time and the root
// list (from move_stack index 0, the root's hash move ordered first).
static int set_up_root(Position& pos, RootState& st) {
    // 1. Per-search tables and working values
    reset_search_tables(pos, st.side);
    take_working_values();

    if (searcher.modern) modern_begin_search();

    // 2. The root's static score
    prepare_evaluation(pos);
    searcher.root_phase = int8_t(ev.game_phase);
    uint8_t exact;
    const int E = evaluate(pos, st.side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact);
    ev.ply_material[0] = ev.ply_material[1] = int16_t(E);

    // 3. Table ages, time, counters
    tt_age_search();
    allocate_time(pos, st.side);
    strength_begin();
    pos.nodes = 0;
    searcher.next_poll = 0;
    searcher.seldepth = 0;

    // 4. The root list, kept to the moves of "searchmoves"
    ordering.hash_move = root_hash_move(pos, st.side);
    generate_moves(pos, st.side);
    st.first = pos.ply_first_move[1];
    st.last = keep_search_moves(pos, st.first, pos.ply_first_move[2] - 1);
    pos.ply_first_move[2] = uint16_t(st.last + 1);
    return E;
}

// The book hook for a legal root move (made on the board): a book move is checked by a
// short search around the static score E and dropped when it loses too much. Returns
// whether it survived.
static bool check_book_move(Position& pos, const RootState& st, const Move& m, int E) {
    if (!(ev.iteration_depth == 0 && book_enabled && (searcher.root_phase == 0 || (searcher.root_phase == 1 && pos.game_ply < 48)) &&
          book_probe(pos, m.from, m.to, book_candidate_count, st.side)))
        return false;
    book_candidate_count++;
    searcher.extension_limit = int8_t(extensions + 4);
    searcher.expected_score[0] = int16_t(E - EXPECTED_MARGIN);
    searcher.expected_score[1] = int16_t(-EXPECTED_MARGIN - E);
    pos.ply = 2;
    searcher.first_root_move = 1;
    const int s = -search(pos, st.opponent, 0, -(E + BOOK_CHECK_WINDOW), -(E - BOOK_CHECK_WINDOW), 0, 0);
    pos.ply = 1;
    if (s <= BOOK_LOST_SCORE && s <= E - BOOK_MAX_DROP) {
        book_candidate_count--;
        return false;
    }
    set_book_check_difference(book_candidate_count - 1, s - E);
    if (s - E >= -GOOD_BOOK_DROP) good_book_move = 1;
    return true;
}

// Pre-scan of the root list: legality, destination counts and the book hook. Returns
// whether a book move survived its check.
static bool pre_scan_root(Position& pos, RootState& st, int E) {
    const int side = st.side;
    bool book_found = false;
    for (int i = st.first; i <= st.last; i++) {
        Move& m = pos.move_stack[i];
        set_recapture_square(pos, m);
        st.to_count[m.to]++;
        make_move(pos, side, &m);
        if (square_attacked(pos, pos.piece_list[side][0], st.opponent)) {
            m.score = -INFINITE_SCORE;
            unmake_move(pos, side, &m);
            continue;
        }
        searcher.legal_root_moves++;
        if (check_book_move(pos, st, m, E)) book_found = true;
        // A quiet move scored from the history keeps its order without the offset
        if (m.score < HISTORY_SCORES_BELOW) m.score = int16_t(m.score + HISTORY_OFFSET);
        unmake_move(pos, side, &m);
    }
    if (searcher.legal_root_moves > MAX_MULTIPV) searcher.lines = 1;
    if (searcher.legal_root_moves == 0) {
        searcher.stop_search = 1;
        if (st.last >= st.first) pos.move_stack[st.last].score = -INFINITE_SCORE;
    }
    return book_found;
}

// The book move, drawn from the candidates that survived: it goes to the front with the
// main line, and no iteration runs.
static void choose_root_book_move(Position& pos, RootState& st) {
    const uint16_t book_move = choose_book_move();
    for (int i = st.first; i <= st.last; i++) {
        Move& m = pos.move_stack[i];
        const bool chosen = book_move != 0 && packed(m) == book_move && !st.book_chosen;
        m.score = chosen ? 1 : -1;
        if (chosen) {
            st.book_chosen = true;
            searcher.pv_moves[1] = book_move;
            searcher.pv_flags[1] = uint16_t(m.flags);
            searcher.pv_moves[2] = 0;
        }
    }
    if (st.book_chosen) {
        pick_best(pos, st.first, st.last);
        searcher.stop_search = 1;
    }
}

// Endgame tables: only the moves that keep the root's result stay in the list. Then the
// preferred move, the root check and the order of the generation scores.
static void keep_table_moves_and_sort(Position& pos, RootState& st) {
    if (const int kept = syzygy_rank_root(pos, st.side, st.first, st.last)) {
        st.last = st.first + kept - 1;
        searcher.legal_root_moves = int16_t(kept);
    }
    searcher.preferred_move = lookup_preferred_move(pos.key_check);
    st.root_in_check = square_attacked(pos, pos.piece_list[st.side][0], st.opponent);
    if (st.root_in_check) {
        searcher.ply_flags[1] = PLY_IN_CHECK;
        searcher.check_count[1] = 1;
    }
    sort_moves(pos, st.first, st.last);
}

// The order after the one-ply pass: its best move first, then the hash move, castling short,
// captures by victim and mover, and a bonus for checks.
static void order_after_one_ply(Position& pos, RootState& st) {
    ordering.hash_move = root_hash_move(pos, st.side);
    sort_moves(pos, st.first, st.last);
    for (int i = st.first; i <= st.last; i++) {
        Move& m = pos.move_stack[i];
        if (i == st.first) {
            m.score = int16_t(m.score + FIRST_MOVE_ORDER_BONUS);
            continue;
        }
        const bool castle_short = (m.from == 4 && m.to == 6) || (m.from == 60 && m.to == 62);
        if (packed(m) == ordering.hash_move)
            m.score = HASH_MOVE_ORDER;
        else if (castle_short && pos.board_piece[m.from] == KING)
            m.score = CASTLE_SHORT_ORDER;
        if (m.flags & MOVE_CAPTURE) m.score = int16_t(piece_value[pos.board_piece[m.to]] - pos.board_piece[m.from]);
        if (m.flags & ROOT_CHECK_MARK) m.score = int16_t(m.score + CHECK_ORDER_BONUS);
    }
    sort_moves(pos, st.first, st.last);
}

// The one-ply pass ended by a limit (the clock's ceiling, a fixed time, a node count) before
// it searched every move: the best move it finished goes to the front with its score, or,
// when it finished none, the first legal move of the generation order with the root's static
// score, the best the engine knows then. The rest of the list keeps its order.
static void keep_cut_pass(Position& pos, RootState& st, int B) {
    const int side = st.side;
    int front = -1;
    for (int i = st.first; i <= st.last && front < 0; i++) {
        Move& m = pos.move_stack[i];
        if (B > NO_SCORE) {
            if (is_main_line_move(m)) front = i;
            continue;
        }
        make_move(pos, side, &m);
        if (!square_attacked(pos, pos.piece_list[side][0], st.opponent)) front = i;
        unmake_move(pos, side, &m);
    }
    if (front < 0) return;
    Move m = pos.move_stack[front];
    for (int j = front; j > st.first; j--) pos.move_stack[j] = pos.move_stack[j - 1];
    const int score = B > NO_SCORE ? B : st.static_score;
    m.score = int16_t(score);
    pos.move_stack[st.first] = m;
    searcher.pv_moves[1] = packed(m);
    searcher.pv_flags[1] = uint16_t(m.flags);
    if (B == NO_SCORE) searcher.pv_moves[2] = 0;
    st.prev_score = st.one_ply_best = score;
}

// The one-ply pass (iteration 1): every legal root move searched to depth 0 in a window
// that only the best so far narrows; it orders the root list and sets the first window.
static void one_ply_pass(Position& pos, RootState& st) {
    const int side = st.side, o = st.opponent;
    // 1. Every root move in list order
    ev.iteration_depth = 1;
    searcher.expected_score[0] = searcher.expected_score[1] = -MATE_BOUND;
    int B = NO_SCORE;
    for (int i = st.first; i <= st.last; i++) {
        Move& m = pos.move_stack[i];
        make_move(pos, side, &m);
        if (square_attacked(pos, pos.piece_list[side][0], o)) {
            m.score = -INFINITE_SCORE;
            unmake_move(pos, side, &m);
            continue;
        }
        ev.root_move_bonus[1] = 0;
        pos.nodes++;
        searcher.extension_limit = int8_t(1 + extensions + 4);
        set_recapture_square(pos, m);
        pos.ply = 2;
        searcher.first_root_move = 1;
        const int b = B > -INFINITE_SCORE ? -B : INFINITE_SCORE;
        const int s = -search(pos, o, 0, -INFINITE_SCORE, b, 0, 5);
        pos.ply = 1;
        if (searcher.stop_search) {  // a limit ended the pass: this move's score is not known
            unmake_move(pos, side, &m);
            keep_cut_pass(pos, st, B);
            return;
        }
        m.score = int16_t(s);
        if (s > B) {
            B = s;
            searcher.pv_moves[1] = packed(m);
            searcher.pv_flags[1] = uint16_t(m.flags);
            searcher.pv_moves[2] = 0;
        }
        unmake_move(pos, side, &m);
        if (searcher.ply_flags[2] & PLY_IN_CHECK) m.flags |= ROOT_CHECK_MARK;
    }
    // 2. The order, then the first window around the best score
    order_after_one_ply(pos, st);
    st.alpha = B - FIRST_WINDOW, st.beta = B + FIRST_WINDOW;
    if (B - FIRST_WINDOW < -INFINITE_SCORE) st.alpha = -INFINITE_SCORE, st.beta = -MATE_BOUND;
    st.prev_score = st.one_ply_best = B;
    searcher.expected_score[0] = int16_t(B - EXPECTED_MARGIN);
    searcher.expected_score[1] = int16_t(-EXPECTED_MARGIN - B);
}

// Iterative deepening on every thread of a parallel search (one thread under a limited
// strength); returns the list index of the move found.
static int iterate_on_threads(Position& pos, RootState& st) {
    const bool parallel = search_thread_count() > 1 && !limit_strength && !searcher.stop_search;
    if (!parallel) return iterate(pos, st);
    const HelperStart start{pos, st, searcher, ev, ordering};
    start_helpers(start);
    const int result = iterate(pos, st);
    stop_helpers();
    return choose_thread_result(pos, st, result);
}

// Runs one whole search for `side` and prints "bestmove".
void think(Position& pos, int side) {
    // 1. Set-up
    RootState st{};
    st.side = side;
    st.opponent = side ^ 1;
    st.best_move_stable = true;
    searcher.search_running = 1;
    const int E = set_up_root(pos, st);
    st.static_score = E;

    // 2. Pre-scan of the root list; a book move is played without a search
    if (pre_scan_root(pos, st, E)) choose_root_book_move(pos, st);

    // 3. Endgame tables and the first order
    keep_table_moves_and_sort(pos, st);

    // 4. The one-ply pass
    if (!st.book_chosen && !searcher.stop_search) one_ply_pass(pos, st);

    // 5. Iterative deepening
    const int result = iterate_on_threads(pos, st);

    // 6. The answer
    finish_search(pos, st, strength_choose(pos, result));
    strength_end();
    searcher.search_move_count = 0;  // "searchmoves" holds for one search
}
