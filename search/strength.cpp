// SPDX-License-Identifier: GPL-3.0-or-later
// strength.cpp: the levels of UCI_Elo. A level is a row of search limits and choice
// parameters; a weakened search runs with the row's depth, node cap and MultiPV lines, keeps
// the lines of its last completed iteration and plays one of them, chosen with noise that the
// position scales (position_difficulty) and seldom one that leaves material hanging. Changes
// only the search's own working values (last_iteration, node_cap, lines, lines_exact, learn),
// never the user's options and go limits; writes the chosen line into pv_moves.
#include "strength.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "search.h"

// Levels, weakest first; a level between two rows takes values between theirs (the node cap
// geometrically), a level below the first row plays as the first row. The depth weakens; the
// node cap only keeps a level's time short where its depth would explode, and lets the first
// iterations finish. The Elo of a row is what its parameters measured against Stockfish's
// UCI_Elo scale (tools/calibrate_strength.py refits it); at STRENGTH_ELO_MAX the engine
// plays at its own strength.
struct StrengthLevel {
    int16_t elo;
    int8_t last_iteration;
    uint32_t node_cap;
    int8_t lines;
    int16_t noise;     // centipawns
    int16_t max_loss;  // centipawns
};
// clang-format off
static constexpr StrengthLevel strength_levels[] = {
    //  elo  iteration  node cap  lines  noise  max loss
    {  1056,     2,        6000,    7,    580,    580 },
    {  1111,     2,       10000,    6,    450,    450 },
    {  1173,     2,       20000,    6,    300,    300 },
    {  1290,     2,       40000,    5,    190,    210 },
    {  1458,     3,       50000,    5,    170,    190 },
    {  1582,     3,       75000,    5,    120,    150 },
    {  1826,     6,      400000,    1,      0,      0 },
    {  1915,     8,      700000,    1,      0,      0 },
    {  1928,     9,     1500000,    1,      0,      0 },
    {  1954,    10,     3000000,    1,      0,      0 },
};
// clang-format on
constexpr int STRENGTH_LEVEL_COUNT = int(sizeof strength_levels / sizeof strength_levels[0]);

constexpr int MAX_STRENGTH_LINES = 8;
constexpr int BLUNDER_FLOOR = -300;   // centipawns: no move into this from a playable position

// How the position scales a level's noise and loss bound (percentages; position_difficulty)
constexpr int FEW_MOVES_DIFFICULTY = 70;  // with one legal move; +1 a move up to MANY_MOVES
constexpr int MANY_MOVES = 60;
constexpr int CALM_DIFFICULTY = 85;       // no capture, promotion or check to weigh
constexpr int TACTICAL_STEP = 7;          // each one more, up to TACTICAL_MOVES of them
constexpr int TACTICAL_MOVES = 9;
constexpr int IN_CHECK_TACTICAL = 3;      // being in check counts as this many
constexpr int QUIET_TACTICAL = 1;         // at most this many, and the score within QUIET_SCORE:
constexpr int QUIET_SCORE = 50;           // centipawns
constexpr int QUIET_DIFFICULTY = 75;      // a quiet level position
constexpr int LOST_SCORE = -200;          // centipawns: below this the side is lost
constexpr int LOST_DIFFICULTY = 130;      // a lost side errs more
constexpr int SHORT_CLOCK_CS = 300;       // centiseconds: below this the clock presses
constexpr int EMPTY_CLOCK_EXTRA = 50;     // added at an empty clock, in proportion above it

// A line keeping this much less material than the best line after the opponent's reply and
// its answer leaves material hanging (material_after_reply); it stays a candidate with a
// chance of noise / HANG_CHANCE_DIVISOR percent.
constexpr int HANG_MARGIN = 200;  // centipawns
constexpr int HANG_CHANCE_DIVISOR = 20;

// Tells whether the rows rise in Elo and stay below the engine's own strength.
static constexpr bool levels_rise() {
    for (int k = 1; k < STRENGTH_LEVEL_COUNT; k++)
        if (strength_levels[k].elo <= strength_levels[k - 1].elo) return false;
    return strength_levels[STRENGTH_LEVEL_COUNT - 1].elo < STRENGTH_ELO_MAX;
}
static_assert(STRENGTH_LEVEL_COUNT >= 2 && levels_rise(), "level rows rise below STRENGTH_ELO_MAX");

// One weakened search: its level and the lines of the last completed iteration.
static struct {
    bool active;
    StrengthParams params;
    int kept;
    Move moves[MAX_STRENGTH_LINES];
    uint16_t lines[MAX_STRENGTH_LINES][PLY_TABLE_SIZE];  // each line from index 1
    uint16_t flags[MAX_STRENGTH_LINES][PLY_TABLE_SIZE];
} weak;

StrengthParams strength_params(int elo) {
    if (elo >= STRENGTH_ELO_MAX) return StrengthParams{MAX_PLY, 0, 1, 0, 0};
    int k = 0;
    while (k + 1 < STRENGTH_LEVEL_COUNT - 1 && elo >= strength_levels[k + 1].elo) k++;
    const StrengthLevel& a = strength_levels[k];
    const StrengthLevel& b = strength_levels[k + 1];
    double t = double(elo - a.elo) / double(b.elo - a.elo);
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    auto between = [t](int x, int y) { return int(std::lround(x + t * (y - x))); };
    StrengthParams p;
    p.last_iteration = int8_t(between(a.last_iteration, b.last_iteration));
    p.node_cap = uint32_t(std::lround(a.node_cap * std::pow(double(b.node_cap) / a.node_cap, t)));
    p.lines = between(a.lines, b.lines);
    p.noise = between(a.noise, b.noise);
    p.max_loss = between(a.max_loss, b.max_loss);
    return p;
}

bool strength_weakened() { return limit_strength && strength_elo < STRENGTH_ELO_MAX; }

uint32_t strength_random() {
    static std::mt19937 generator(uint32_t(std::chrono::system_clock::now().time_since_epoch().count() ^
                                           std::chrono::steady_clock::now().time_since_epoch().count()));
    return generator();
}

// Chooses among the lines (scores best first) the one with the highest score plus noise, the
// noise and the loss bound scaled by the position's difficulty. A line more than the bound
// below the best is no candidate, nor mostly one that leaves material hanging; and a move
// that turns a playable position into a lost one never is.
int choose_strength_line(const int* scores, const bool* hangs, int count, const StrengthParams& p, int difficulty,
                         uint32_t (*random)()) {
    if (count <= 1 || p.lines <= 1) return 0;
    const int top = scores[0];
    const int noise = p.noise * difficulty / 100;
    const int loss = p.max_loss * difficulty / 100;
    const int hang_chance = p.noise / HANG_CHANCE_DIVISOR;  // percent
    int best = 0, best_value = 0;
    for (int i = 0; i < count && i < p.lines; i++) {
        const int s = scores[i];
        if (i > 0 && (s < top - loss || (s < BLUNDER_FLOOR && top >= BLUNDER_FLOOR))) continue;
        if (i > 0 && hangs != nullptr && hangs[i] && int(random() % 100) >= hang_chance) continue;
        const int value = s + (noise > 0 ? int(random() % uint32_t(noise)) : 0);
        if (i == 0 || value > best_value) best = i, best_value = value;
    }
    return best;
}

int position_difficulty(const PositionDemand& d, int top_score) {
    // 1. Moves to weigh
    int percent = FEW_MOVES_DIFFICULTY - 1 + std::min(std::max(d.legal_moves, 1), MANY_MOVES);
    // 2. Captures, promotions and checks to calculate
    const int tactical = std::min(d.tactical_moves + (d.in_check ? IN_CHECK_TACTICAL : 0), TACTICAL_MOVES);
    percent = percent * (CALM_DIFFICULTY + TACTICAL_STEP * tactical) / 100;
    // 3. A quiet level position; a lost one
    if (tactical <= QUIET_TACTICAL && std::abs(top_score) <= QUIET_SCORE) percent = percent * QUIET_DIFFICULTY / 100;
    if (top_score < LOST_SCORE) percent = percent * LOST_DIFFICULTY / 100;
    // 4. A short clock
    if (d.clock_cs >= 0 && d.clock_cs < SHORT_CLOCK_CS)
        percent = percent * (100 + EMPTY_CLOCK_EXTRA * (SHORT_CLOCK_CS - d.clock_cs) / SHORT_CLOCK_CS) / 100;
    return std::min(std::max(percent, STRENGTH_DIFFICULTY_MIN), STRENGTH_DIFFICULTY_MAX);
}

// The material a move takes: the man on its destination (a pawn en passant) and what a
// promotion adds.
static int material_taken(const Position& pos, const Move& m) {
    int gain = 0;
    if (m.flags & MOVE_EN_PASSANT)
        gain = piece_value[PAWN];
    else if (m.flags & MOVE_CAPTURE)
        gain = piece_value[pos.board_piece[m.to]];
    if (m.flags & MOVE_PROMOTION) gain += piece_value[m.flags & PIECE_MASK] - piece_value[PAWN];
    return gain;
}

// The most material a legal move of `side` takes (0 when none takes any), one ply above the
// current list.
static int best_take(Position& pos, int side) {
    generate_moves(pos, side);
    const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1];
    int best = 0;
    for (int i = first; i < last; i++) {
        const Move& a = pos.move_stack[i];
        const int gain = material_taken(pos, a);
        if (gain <= best) continue;
        make_move(pos, side, &a);
        if (!square_attacked(pos, pos.piece_list[side][0], side ^ 1)) best = gain;
        unmake_move(pos, side, &a);
    }
    return best;
}

int material_after_reply(Position& pos, const Move& m) {
    const int side = pos.side_to_move, o = side ^ 1;
    const uint32_t nodes = pos.nodes;
    const int8_t last_to = pos.last_to_square;
    const int gain = material_taken(pos, m);
    // 1. The move, then every legal reply of the opponent
    make_move(pos, side, &m);
    pos.ply++;
    generate_moves(pos, o);
    const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1];
    pos.ply++;
    bool any = false;
    int worst = 0;
    for (int i = first; i < last; i++) {
        const Move& r = pos.move_stack[i];
        const int taken = material_taken(pos, r);
        make_move(pos, o, &r);
        if (!square_attacked(pos, pos.piece_list[o][0], side)) {
            // 2. Against each, the side's best answer
            const int kept = best_take(pos, side) - taken;
            if (!any || kept < worst) worst = kept;
            any = true;
        }
        unmake_move(pos, o, &r);
    }
    pos.ply = int8_t(pos.ply - 2);
    unmake_move(pos, side, &m);
    pos.nodes = nodes;
    pos.last_to_square = last_to;
    return gain + worst;
}

// What the root position asks: its legal moves, those that capture, promote or check, the
// check and the side's clock (on a running clock alone).
static PositionDemand root_demand(Position& pos) {
    const int side = pos.side_to_move, o = side ^ 1;
    const uint32_t nodes = pos.nodes;
    const int8_t last_to = pos.last_to_square;
    const bool on_clock = searcher.go_mode == GO_CLOCK || searcher.go_mode == GO_MOVESTOGO;
    PositionDemand d{0, 0, square_attacked(pos, pos.piece_list[side][0], o) != 0,
                     on_clock ? int(searcher.time_left[side]) : -1};
    constexpr uint32_t tactical = MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION | ROOT_CHECK_MARK;
    for (int i = pos.ply_first_move[pos.ply]; i < pos.ply_first_move[pos.ply + 1]; i++) {
        const Move& m = pos.move_stack[i];
        make_move(pos, side, &m);
        const bool legal = !square_attacked(pos, pos.piece_list[side][0], o);
        unmake_move(pos, side, &m);
        if (!legal) continue;
        d.legal_moves++;
        if (m.flags & tactical) d.tactical_moves++;
    }
    pos.nodes = nodes;
    pos.last_to_square = last_to;
    return d;
}

void strength_begin() {
    weak.active = strength_weakened();
    weak.kept = 0;
    if (!weak.active) return;
    weak.params = strength_params(strength_elo);
    searcher.learn = 0;
    if (searcher.last_iteration > weak.params.last_iteration) searcher.last_iteration = weak.params.last_iteration;
    if (weak.params.node_cap != 0 && (searcher.node_cap == 0 || searcher.node_cap > weak.params.node_cap))
        searcher.node_cap = weak.params.node_cap;
    const int lines = weak.params.lines < MAX_STRENGTH_LINES ? weak.params.lines : MAX_STRENGTH_LINES;
    if (searcher.lines < lines) searcher.lines = lines;
    searcher.lines_exact = 0;  // scores below the last line are not needed
}

// Keeps the best lines of an iteration that ran to its end. Under MultiPV the root list and
// its rows are sorted by score; with a single line (more legal moves than rows) nothing is
// kept and the engine's own move is played.
void strength_note_iteration(const Position& pos, int first, int last) {
    if (!weak.active || searcher.lines < 2) return;
    int kept = 0;
    for (int i = first; i <= last && kept < weak.params.lines && kept < MAX_STRENGTH_LINES; i++) {
        const Move& m = pos.move_stack[i];
        if (m.score <= -INFINITE_SCORE) continue;  // illegal
        const MultiPvLine& row = searcher.multipv_lines[i];
        weak.moves[kept] = m;
        std::memset(weak.lines[kept], 0, sizeof weak.lines[kept]);
        std::memset(weak.flags[kept], 0, sizeof weak.flags[kept]);
        weak.lines[kept][1] = pack_move(m.from, m.to);
        weak.flags[kept][1] = uint16_t(m.flags);
        if (row.moves[1] == weak.lines[kept][1]) {
            for (int p = 2; p < PLY_TABLE_SIZE - 1 && row.moves[p] != 0; p++)
                weak.lines[kept][p] = row.moves[p], weak.flags[kept][p] = row.flags[p];
        }
        kept++;
    }
    weak.kept = kept;
}

int strength_choose(Position& pos, int result) {
    if (!weak.active) return result;
    searcher.lines = 1;  // the report before "bestmove" shows the played line alone
    if (weak.kept == 0) return result;
    // The lines' scores, which of them leave material hanging beside the best line, and how
    // hard the position is
    int scores[MAX_STRENGTH_LINES], kept_material[MAX_STRENGTH_LINES];
    bool hangs[MAX_STRENGTH_LINES];
    for (int i = 0; i < weak.kept; i++) {
        scores[i] = weak.moves[i].score;
        kept_material[i] = material_after_reply(pos, weak.moves[i]);
        hangs[i] = kept_material[i] <= kept_material[0] - HANG_MARGIN;
    }
    const int difficulty = position_difficulty(root_demand(pos), scores[0]);
    const int pick = choose_strength_line(scores, hangs, weak.kept, weak.params, difficulty, strength_random);
    const Move& chosen = weak.moves[pick];
    constexpr uint32_t promotion = MOVE_PROMOTION | PIECE_MASK;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        Move& m = pos.move_stack[i];
        if (m.from != chosen.from || m.to != chosen.to || (m.flags & promotion) != (chosen.flags & promotion))
            continue;
        m.score = chosen.score;
        std::memcpy(searcher.pv_moves, weak.lines[pick], sizeof searcher.pv_moves);
        std::memcpy(searcher.pv_flags, weak.flags[pick], sizeof searcher.pv_flags);
        return i;
    }
    return result;
}

void strength_end() { weak.active = false; }
