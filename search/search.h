// SPDX-License-Identifier: GPL-3.0-or-later
// search.h: the searcher record (Searcher) and the search's routines. The root driver
// (root.cpp) resets the per-search tables and reads the limits that "go" sets; alphabeta.cpp
// and quiesce.cpp fill the per-ply tables; tt.cpp owns the shared transposition tables;
// timeman.cpp the time targets.
#pragma once

#include <cstdint>

#include "../board/board.h"
#include "../board/options.h"
#include "../board/output.h"
#include "../eval/eval.h"

// ---------------------------------------------------------------------------------------
// Scores
// ---------------------------------------------------------------------------------------

constexpr int MATE = 10000;         // a side mated at ply p scores p - MATE
constexpr int MATE_BOUND = 9000;    // beyond +-9000 a score is a mate score
constexpr int INFINITE_SCORE = 9999;
constexpr int NO_SCORE = -12000;

// ---------------------------------------------------------------------------------------
// The searcher: what one search owns
// ---------------------------------------------------------------------------------------

enum GoMode : uint8_t { GO_CLOCK = 1, GO_MOVETIME = 3, GO_DEPTH = 4, GO_MOVESTOGO = 5, GO_INFINITE = 7 };

// MultiPV rows: row i belongs to the root move at list index i. The root list may hold
// more pseudo-legal moves than lines can be shown, so there is a row for every entry.
constexpr int MAX_MULTIPV = 64;
constexpr int MULTIPV_ROWS = MAX_POSITION_MOVES;
struct MultiPvLine {
    uint16_t moves[PLY_TABLE_SIZE];
    int16_t score;
    uint16_t flags[PLY_TABLE_SIZE];
    uint32_t keys[PLY_TABLE_SIZE];
};

// ply_flags bits
constexpr uint16_t PLY_IN_CHECK = 0x100;
constexpr uint16_t PLY_PAWN_PUSH_EXTENDED = 0x80;
constexpr uint16_t PLY_MATE_THREAT = 0x40;
constexpr uint16_t PLY_MATERIAL_THREAT = 0x20;

// Counters of the search's own decisions, for tests and the bench; never read by the search.
struct SearchStats {
    uint32_t threat_checks, threat_researches, singular_tests, singular_extensions;
    uint32_t entry_extensions, perpetual_draws, horizon_checks, single_replies, blocker_extensions;
};

// The state of one search, one record per searching thread (the thread's `searcher`); the
// transposition tables alone are shared (tt.cpp). The command loop writes the main thread's
// limits before "go"; a helper thread of a parallel search starts from a copy of the main
// thread's record, taken when the root list is ready.
struct Searcher {
    // Limits set by "go" (written by the command loop, read by the root and time management)
    uint8_t go_mode = GO_CLOCK;
    int32_t timed_search = 1;  // 1 when the clock limits the search
    int32_t time_left[2] = {};  // centiseconds per colour (movetime: both)
    int16_t moves_to_go[2] = {1, 1};
    int32_t increment = 0;  // centiseconds, winc/binc (the later one wins)
    int8_t max_depth = MAX_PLY;  // last iteration: 48, or the one that shows the asked depth
    uint32_t node_limit = 0;  // "go nodes": stop once this many nodes are counted; 0 none
    // "go searchmoves": the only root moves searched (legal moves of the root, each once);
    // search_move_count 0 searches them all
    Move search_moves[MAX_POSITION_MOVES] = {};
    int16_t search_move_count = 0;

    // The search's own working values, taken by think at its start from the go limits above
    // and the MultiPV, MultiPV_Search and Learn options, and changed by the search as it runs
    // (a weakened strength, a root with more legal moves than MultiPV rows). The user's values
    // stay as they were set.
    int8_t last_iteration = MAX_PLY;  // from max_depth
    uint32_t node_cap = 0;  // from node_limit; 0 none
    int32_t lines = 1;  // MultiPV lines searched, 1..MAX_MULTIPV
    int32_t lines_asked = 1;  // MultiPV lines the user asked for: never more are shown
    uint8_t lines_exact = 1;  // MultiPV_Search: 1 exact, 0 fast
    uint8_t learn = 0;  // this search may write a learning record

    // Flags shared with the input poll
    uint8_t stop_search = 0;  // the running search must unwind now
    uint8_t stop_requested = 0;  // "stop" or "quit" arrived and is not yet acted on
    uint8_t pondering = 0;  // "go ponder" until "ponderhit" or "stop"
    uint8_t search_running = 0;  // think is running (the poll answers for it)
    uint8_t stop_received = 0;  // "stop" or "quit" arrived during this search
    uint8_t input_blocked = 0;  // the bench runs: the poll reads no input

    // Clock (centiseconds)
    int32_t start_time = 0;  // tick count / 10 when think started
    int32_t elapsed = 0;  // since start_time, refreshed by every poll
    uint32_t next_poll = 0;  // node count of the next poll

    // Time management (timeman.cpp)
    int32_t time_target = 0;  // time the engine plans to use
    int32_t time_reserve = 0;  // held back; one extension is drawn from it
    int32_t time_limit = 0;  // hard limit: target + reserve at the start
    int32_t time_bonus = 0;  // extension granted at the current root move
    int32_t time_ceiling = -1;  // the most a move may take in any iteration, from the first
                                 // node (on a clock or with a fixed time per move); -1 none
    uint8_t fail_low_pending = 0;  // the first root move of this iteration failed low

    // Root driver (root.cpp)
    int8_t max_ply = MAX_PLY;  // deepest ply search enters (48)
    int8_t extension_limit = 0;  // extensions only below this ply
    int8_t seldepth = 0;  // deepest ply reached in this search
    int8_t root_phase = -1;  // game_phase at the start of think; -1 unknown
    uint8_t first_root_move = 0;  // 1 while the first root move of an iteration is searched
    int16_t expected_score[2] = {};  // [0] odd plies (engine to move), [1] even plies
    uint16_t preferred_move = 0;
    uint16_t ponder_move = 0;
    int16_t legal_root_moves = 0;
    int16_t root_moves_searched = 0;
    int8_t completed_iteration = 0;  // the last iteration that searched every root move
    uint16_t completed_move = 0;  // the move that iteration found (from*64+to)
    uint32_t quiesce_nodes = 0;

    // Main line, rebuilt from the transposition tables after every new best root move
    uint16_t pv_moves[PLY_TABLE_SIZE] = {};
    uint16_t pv_flags[PLY_TABLE_SIZE] = {};
    uint32_t pv_keys[PLY_TABLE_SIZE] = {};
    int16_t root_move_score = 0;  // score of the root move whose line is being rebuilt
    MultiPvLine* multipv_lines = nullptr;  // MULTIPV_ROWS rows (565 KB), allocated by the thread's first search

    // Per-ply tables of alpha-beta and quiescence (alphabeta.cpp, quiesce.cpp, extensions.cpp)
    uint16_t ply_flags[PLY_TABLE_SIZE] = {};
    int16_t extension_count[PLY_TABLE_SIZE] = {};
    uint32_t recapture_extended[PLY_TABLE_SIZE] = {};
    uint8_t check_count[PLY_TABLE_SIZE] = {};
    uint8_t null_count[PLY_TABLE_SIZE] = {};
    uint8_t recapture_square[PLY_TABLE_SIZE] = {};  // destination + 1 of a capture, else 0
    int8_t null_reduction[2] = {};
    SearchStats search_stats = {};

    // The modern node search runs below the root in this search (Search_Mode modern, not
    // under UCI_LimitStrength); the classic search otherwise
    uint8_t modern = 0;

    // Parallel search (threads.cpp): 0 for the main thread, k for helper k
    int helper_id = 0;

    // Endgame tables (syzygy.cpp): most men probed inside the tree, and the probes answered
    int tb_search_men = 0;
    uint64_t tb_hits = 0;  // probes answered in this search
};
extern __thread Searcher searcher;

// ---------------------------------------------------------------------------------------
// Time management (timeman.cpp)
// ---------------------------------------------------------------------------------------

// Sets time_target, time_reserve and time_limit for `side` from the go limits.
void allocate_time(Position& pos, int side);
// The last step of allocate_time: the Move Overhead option taken off every clock bound.
void keep_back_overhead();
int32_t overhead_centiseconds();
// The clock check at the entry of search and quiesce nodes; returns true when the node
// must return 0 at once.
bool clock_check_stops(Position& pos);
// Nodes between two clock checks: 50000, fewer when the planned time is short.
uint32_t poll_interval();
// Sets next_poll one interval on, or just below the node limit when that is nearer.
void schedule_next_poll(Position& pos);
// "go nodes" has counted its limit (the nodes of every thread of a parallel search).
bool node_limit_reached(Position& pos);
// The nodes of the running or last search: the main thread's and its helpers'.
uint64_t searched_nodes(const Position& pos);
// A helper's check at the entry of its nodes, in place of the clock check: true when the
// main thread has stopped the search.
bool helper_poll(Position& pos);
// The node limit, or the time ceiling (not while pondering): limits that end any
// iteration at once, the one-ply pass included.
bool search_limit_reached(Position& pos);

// Root move marks (the other flag bits belong to the board)
constexpr uint32_t ROOT_CHECK_MARK = MOVE_CHECK_MARK;
constexpr uint32_t ROOT_DRAW_MARK = MOVE_DRAW_MARK;

// Clears the thread's MultiPV rows, allocating them at its first search.
void clear_multipv_rows();
// Runs one whole search for `side` and prints "bestmove".
void think(Position& pos, int side);
// The search's and the evaluation's part of a new game (new_game sets up the board).
void reset_game_search_state();
inline void swap_moves(Position& pos, int a, int b) {
    const Move t = pos.move_stack[a];
    pos.move_stack[a] = pos.move_stack[b];
    pos.move_stack[b] = t;
}
// Swaps the highest-scored Move of move_stack[first..last] to `first` (earliest on ties).
void pick_best(Position& pos, int first, int last);
// Picking a whole list in order: pick_next(p, i, last) for i = first, first + 1, ... does
// what pick_best(i, last) does, as long as no score at i or beyond changes in between (a
// fresh PickState then). After a scan it remembers where the other moves with the top score
// stand: they come next, earliest first, without another scan. The move swapped out of the
// front is scored lower than the top, so those places stay right.
struct PickState {
    uint64_t ties = 0;  // bit k: move_stack[base + k] holds the top score and is not picked
    int base = 0;
};
void pick_top_group(Position& pos, PickState& p, int first, int last);
inline void pick_next(Position& pos, PickState& p, int i, int last) {
    if (p.ties == 0) {
        if (i < last) pick_top_group(pos, p, i, last);
        return;
    }
    const int j = p.base + __builtin_ctzll(p.ties);
    p.ties &= p.ties - 1;
    if (j != i) swap_moves(pos, i, j);
}
// Looks up the built-in preferred move of a root position by key_check; 0 when none.
uint16_t lookup_preferred_move(uint32_t check);
// Narrows the root list move_stack[first..last] to the moves of search_moves, keeping their
// order; returns the new last index (the list is left whole when search_move_count is 0).
int keep_search_moves(Position& pos, int first, int last);

// ---------------------------------------------------------------------------------------
// Alpha-beta and quiescence search (alphabeta.cpp, quiesce.cpp, extensions.cpp)
// ---------------------------------------------------------------------------------------

// What a node's null_score holds besides the null move's result: outside the score range.
constexpr int NULL_NOT_TRIED = 11000;      // no null move searched yet
constexpr int NULL_MATE_THREAT = NO_SCORE; // a mate threat is known
constexpr int THREAT_CHECKS_DONE = 12000;  // the threat checks are done or not wanted (in check)

// The state of one search node that the extension rules read and change.
struct SearchNode {
    int side, depth, alpha, beta, after_null, no_multicut;
    bool in_check;
    bool threat;        // a threat is known here; stored entries carry the threat bits
    bool queen_threat;  // the queen-approach rule extended this node
    int null_score;     // NULL_NOT_TRIED, the null move's result, NULL_MATE_THREAT or THREAT_CHECKS_DONE
    int loop_alpha;     // alpha with which the move loop began
    int first, last;    // the node's move list in move_stack
};

int16_t search(Position& pos, int side, int depth, int alpha, int beta, int after_null, int no_multicut);
// Extension rules at node entry; true when the node ends at once as a perpetual-check draw.
bool entry_extensions(Position& pos, SearchNode& n);
// Tells whether the single legal reply to a check extends the node.
bool single_reply_extends(Position& pos, const Move& reply);
// Threat and singular re-searches of a move whose score s raised alpha; returns its score.
int move_loop_extensions(Position& pos, SearchNode& n, Move* m, int s);
// Marks the destination (+ 1) of a capture about to be searched from this ply, for the
// recapture rules one ply deeper; 0 for any other move.
inline void set_recapture_square(Position& pos, const Move& m) {
    searcher.recapture_square[pos.ply] = uint8_t((m.flags & MOVE_CAPTURE) ? m.to + 1 : 0);
}
// Makes m and searches the reply with the mover's window (alpha, beta); returns the mover's
// score, or ILLEGAL_MOVE_SCORE when m leaves its king attacked. count_null raises
// null_count[ply + 1] while the reply runs (a reduced probe).
constexpr int ILLEGAL_MOVE_SCORE = -32767;
int search_child(Position& pos, int side, Move* m, int depth, int alpha, int beta, int no_multicut, bool count_null);
// Makes and takes back the null move of the side to move (the keys do not change).
void make_null_move(Position& pos);
void unmake_null_move(Position& pos);
// Searches captures below the horizon. known_check: 1 or 0 when the caller knows whether
// `side` is in check (the test at entry is then skipped), -1 when it does not.
int16_t quiesce(Position& pos, int side, int qdepth, int alpha, int beta, int known_check = -1);
// The draw score for `side`: +contempt for the engine's side inside the tree.
int draw_score(int side);

// The draw rules, one definition for the searches, the root and the endgame tables.
constexpr int FIFTY_MOVE_PLIES = 100;  // plies without a capture or pawn move that draw
inline bool fifty_move_limit_reached(const Position& pos) {
    return pos.game_ply - pos.last_irreversible_ply >= FIFTY_MOVE_PLIES;
}
// Counts, up to `most`, the earlier positions of the game equal to the position before
// half-move `ply` (game_ply + 1: the current position): those with the same side to move, 4, 6,
// 8, ... half-moves before it, back to the last capture or pawn move. (Two half-moves apart
// no position repeats: both sides have moved.) game_history[i] keeps the key of the position
// before half-move i; a FEN's clock may put the last capture or pawn move before the first
// record (last_irreversible_ply < 0), and nothing is recorded before it.
inline int repetitions(const Position& pos, int ply, int most) {
    const uint32_t key = ply <= pos.game_ply ? pos.game_history[ply].saved_key_index : pos.key_index;
    const int first_record = pos.last_irreversible_ply > 0 ? pos.last_irreversible_ply : 0;
    int found = 0;
    for (int i = ply - 4; i > first_record && found < most; i -= 2)
        if (pos.game_history[i].saved_key_index == key) found++;
    return found;
}

// ---------------------------------------------------------------------------------------
// The modern node search (modern.cpp)
// ---------------------------------------------------------------------------------------

// Plies the modern search adds to the root driver's depth: its iteration d searches d + 2
// plies from the root, the depth the info lines show.
constexpr int MODERN_DEPTH_OFFSET = 2;
// Root windows at most this wide are scouts (later root moves): their searches start at
// non-PV nodes; wider windows search the line as a principal variation.
constexpr int MODERN_SCOUT_WIDTH = 16;
// Searches the position after a root move for `side` (ply 2) with the modern node search;
// pv: the window is the root's principal one.
int modern_search(Position& pos, int side, int depth, int alpha, int beta, bool pv);
// The thread's modern tables: emptied for a new game, aged at the start of every search
// (allocated then when the thread has none), freed when a helper thread ends.
void modern_new_game();
void modern_begin_search();
void modern_release_thread();
// Whether the exchange the move starts on its destination gains at least `threshold`.
bool see_at_least(const Position& pos, const Move& m, int threshold);

// ---------------------------------------------------------------------------------------
// Transposition tables (tt.cpp)
// ---------------------------------------------------------------------------------------

constexpr uint8_t BOUND_EXACT = 1;
constexpr uint8_t BOUND_LOWER = 2;
constexpr uint8_t BOUND_UPPER = 4;
constexpr uint8_t TT_MATERIAL_THREAT = 0x20;
constexpr uint8_t TT_MATE_THREAT = 0x40;
constexpr int8_t TT_EMPTY_DEPTH = -64;

// HashEntry: 12 bytes; check key, move (from*64+to), score, flags (bound | threat bits), depth,
// age, and the count of age resets when the age was given (tt.cpp)
struct HashEntry {
    uint32_t check;
    uint16_t move;
    int16_t score;
    uint8_t flags;
    int8_t depth;
    uint8_t age;
    uint8_t game;
};
static_assert(sizeof(HashEntry) == 12);

extern HashEntry* tt[2];   // [side to move], tt_mask + 1 entries each; tt_slot finds them
extern uint32_t tt_stride; // bytes from one entry of a table to the next (see size_hash_tables)
extern uint32_t tt_mask;
// Entries filled since the last clear (stores into empty entries and learned records), the
// count behind hashfull; the threads of a parallel search count apart (tt.cpp).
uint32_t tt_filled();
void tt_set_filled(uint32_t count);  // tests: the count as if this many had been filled

// The threads of a parallel search store and probe the tables without locks: a probe may
// read an entry while another thread rewrites it and see parts of both. That is accepted,
// because nothing read from an entry is trusted: the check key must match the position, a
// score only bounds the window or guides it, and a stored move is only played once the
// generators have made it from the position and it has passed the legality test. Every
// access of an entry during a search is one whole copy, tt_read or tt_write: a
// ThreadSanitizer build leaves these two unchecked and checks every other access.
#if defined(__SANITIZE_THREAD__)
#define TT_SHARED_ACCESS __attribute__((no_sanitize("thread"), noinline))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TT_SHARED_ACCESS __attribute__((no_sanitize("thread"), noinline))
#endif
#endif
#ifndef TT_SHARED_ACCESS
#define TT_SHARED_ACCESS
#endif
// A copy of the entry as it stands.
TT_SHARED_ACCESS inline HashEntry tt_read(const HashEntry* e) { return *e; }
// Writes the whole entry.
TT_SHARED_ACCESS inline void tt_write(HashEntry* e, const HashEntry& value) { *e = value; }

// Whether the move `side` has just made at this node left its own king attacked; in_check:
// the king was in check before it.
inline bool made_move_is_illegal(Position& pos, int side, const Move* m, bool in_check) {
    return in_check ? square_attacked(pos, pos.piece_list[side][0], side ^ 1) != 0
                    : move_left_king_attacked(pos, side, m);
}

// Entry `index` of the side's table.
inline HashEntry* tt_slot(int side, uint32_t index) {
    return reinterpret_cast<HashEntry*>(reinterpret_cast<char*>(tt[side]) + size_t(index) * tt_stride);
}
inline HashEntry* tt_entry(Position& pos, int side) { return tt_slot(side, pos.key_index & tt_mask); }
// Starts loading the table and cache entries (and, after a pawn move or a pawn taken, the
// pawn-hash entry) of the position after each move of the current ply's list, `side` to
// move, as soon as the list is generated. The moves are searched one after the other, and by
// the time a move is made its child's probes find their entries in the cache rather than
// waiting on memory. The key is that of a plain move or capture; for castling, en passant
// and promotions it is a guess, which only costs a wasted load. At a node under futility
// (least_gain: the capture gain that keeps a move, else NO_SCORE) only the moves the
// futility rule keeps by their kind are loaded: captures gaining least_gain or more,
// promotions and pawn advances; the quiet moves it keeps for a possible check are rarely
// searched.
void prefetch_list_children(Position& pos, int side, int least_gain = NO_SCORE);
// The same for a quiescence list under delta pruning: only the moves the pruning rule lets
// through are loaded, promotions and captures gaining least_gain or more that no enemy pawn
// punishes. The rule's bound only rises during the loop, so a move skipped here is never made.
void prefetch_capture_children(Position& pos, int side, int least_gain);
// The same for a list of all the moves of `side` generated in check, of which most leave the
// king attacked: only the king's moves and those of other pieces to a square that meets the
// check (capturing the checker or blocking its line; en passant always) are loaded.
void prefetch_evasion_children(Position& pos, int side);
// Mate scores are kept relative to the node that stores them.
inline int tt_score_to_entry(Position& pos, int score) {
    return score > MATE_BOUND ? score + pos.ply : score < -MATE_BOUND ? score - pos.ply : score;
}
inline int tt_score_from_entry(Position& pos, int score) {
    return score > MATE_BOUND ? score - pos.ply : score < -MATE_BOUND ? score + pos.ply : score;
}

void tt_store(Position& pos, int side, int score, int depth, int from, int to, int copy_threat, int bound);
void tt_store_null(Position& pos, int side, int score, int depth);
void tt_store_modern(Position& pos, int side, int score, int depth, uint16_t move, int bound);
void tt_clear();
// Ageing (the age and its wrap are private to tt.cpp)
void tt_new_game();       // a new game: age 0, every entry's age 0
void tt_age_search();     // start of a search: age + 1, wrapping round past the wrap point
void tt_age_move();       // a move played on the board: age + 1, up to one past the wrap point
void tt_reset_ages();     // every entry's age 0 (without a pass over the tables)
// An entry's age: 0 when it was given before the last age reset.
int tt_entry_age(const HashEntry* e);
void tt_set_age(HashEntry* e, uint8_t age);  // an entry's age, given now
int tt_search_age();                         // the current search's age
void tt_set_search_age(uint8_t age);         // tests: runs the next stores at `age`
// Puts a learned position into the side's table (see load_learning).
void tt_store_learned(int side, uint32_t index, uint32_t check, uint16_t move, int16_t score, uint8_t bound,
                      int8_t depth);

// ---------------------------------------------------------------------------------------
// Principal variation from the tables (pv.cpp)
// ---------------------------------------------------------------------------------------

void extract_pv(Position& pos, int side, int p);
void extract_line(Position& pos, int side, int p, int row);

// ---------------------------------------------------------------------------------------
// Killers and history (ordering.cpp)
// ---------------------------------------------------------------------------------------

constexpr int HISTORY_SIZE = 4096;
// History entries start every search at -HISTORY_OFFSET and rise with refutations; the
// generators give a quiet move its entry as its order score, below HISTORY_SCORES_BELOW.
constexpr int HISTORY_OFFSET = 32000;
constexpr int HISTORY_SCORES_BELOW = -10000;
void reset_killers_and_history();
void update_killers_and_history(Position& pos, int side, int from, int to, int depth);
void set_killers_from_pv();

// ---------------------------------------------------------------------------------------
// Bench (bench.cpp)
// ---------------------------------------------------------------------------------------

// The last iteration of a search to `depth` as the info lines show it (iteration + 2); the
// shallowest is iteration 2, shown as depth 4.
int8_t last_iteration_for_depth(long long depth);

constexpr int BENCH_DEPTH = 8;
constexpr int MODERN_BENCH_DEPTH = 13;  // the modern search's bench: deeper, for as many nodes
// Searches the built-in positions to `depth` (as "go depth" does) and prints per-position
// nodes and the totals. Polls input like a search: "stop" or "quit" ends it early with the
// figures so far, "isready" is answered; the end of input does not end it.
uint64_t run_bench(Position& pos, int depth);
