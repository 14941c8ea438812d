// SPDX-License-Identifier: GPL-3.0-or-later
// strength.cpp: the levels of UCI_Elo. A level is a row of search limits and choice
// parameters; a weakened search runs with the row's depth, node cap and MultiPV lines, keeps
// the lines of its last completed iteration and plays one of them, chosen with noise. Sets
// and restores multipv_count, multipv_exact, node_limit and learn_enabled around one search
// (max_depth only shrinks: every "go" sets it anew); writes the chosen line into pv_moves.
#include "strength.h"

#include <chrono>
#include <cmath>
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
    {  1000,     2,       20000,    6,    300,    300 },
    {  1265,     2,       50000,    5,    150,    180 },
    {  1631,     4,      150000,    4,     60,    100 },
    {  1834,     6,      400000,    1,      0,      0 },
    {  1898,     8,      700000,    1,      0,      0 },
    {  1925,     9,     1500000,    1,      0,      0 },
    {  1990,    10,     3000000,    1,      0,      0 },
};
// clang-format on
constexpr int STRENGTH_LEVEL_COUNT = int(sizeof strength_levels / sizeof strength_levels[0]);

constexpr int MAX_STRENGTH_LINES = 8;
constexpr int LOST_SCORE = -200;      // centipawns: below this the side is lost
constexpr int LOST_SIDE_LOSS = 30;    // centipawns: the most a lost side gives away a move
constexpr int BLUNDER_FLOOR = -300;   // centipawns: no move into this from a playable position

// Tells whether the rows rise in Elo and stay below the engine's own strength.
static constexpr bool levels_rise() {
    for (int k = 1; k < STRENGTH_LEVEL_COUNT; k++)
        if (strength_levels[k].elo <= strength_levels[k - 1].elo) return false;
    return strength_levels[STRENGTH_LEVEL_COUNT - 1].elo < STRENGTH_ELO_MAX;
}
static_assert(STRENGTH_LEVEL_COUNT >= 2 && levels_rise(), "level rows rise below STRENGTH_ELO_MAX");

// One weakened search: the user's values to restore and the lines of the last completed
// iteration.
static struct {
    bool active;
    StrengthParams params;
    int32_t multipv, multipv_exact;
    uint8_t learn;
    uint32_t node_limit;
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

// Chooses among the lines (scores best first) the one with the highest score plus noise. A
// line more than max_loss below the best is no candidate; a lost side may lose at most a
// little more; and a move that turns a playable position into a lost one never is.
int choose_strength_line(const int* scores, int count, const StrengthParams& p, uint32_t (*random)()) {
    if (count <= 1 || p.lines <= 1) return 0;
    const int top = scores[0];
    const int loss = top < LOST_SCORE && p.max_loss > LOST_SIDE_LOSS ? LOST_SIDE_LOSS : p.max_loss;
    int best = 0, best_value = 0;
    for (int i = 0; i < count && i < p.lines; i++) {
        const int s = scores[i];
        if (i > 0 && (s < top - loss || (s < BLUNDER_FLOOR && top >= BLUNDER_FLOOR))) continue;
        const int value = s + (p.noise > 0 ? int(random() % uint32_t(p.noise)) : 0);
        if (i == 0 || value > best_value) best = i, best_value = value;
    }
    return best;
}

void strength_begin() {
    weak.active = strength_weakened();
    weak.kept = 0;
    if (!weak.active) return;
    weak.params = strength_params(strength_elo);
    weak.multipv = multipv_count;
    weak.multipv_exact = multipv_exact;
    weak.learn = learn_enabled;
    weak.node_limit = searcher.node_limit;
    learn_enabled = 0;
    if (searcher.max_depth > weak.params.last_iteration) searcher.max_depth = weak.params.last_iteration;
    if (weak.params.node_cap != 0 && (searcher.node_limit == 0 || searcher.node_limit > weak.params.node_cap))
        searcher.node_limit = weak.params.node_cap;
    const int lines = weak.params.lines < MAX_STRENGTH_LINES ? weak.params.lines : MAX_STRENGTH_LINES;
    if (multipv_count < lines) multipv_count = lines;
    multipv_exact = 0;  // scores below the last line are not needed
}

// Keeps the best lines of an iteration that ran to its end. Under MultiPV the root list and
// its rows are sorted by score; with a single line (more legal moves than rows) nothing is
// kept and the engine's own move is played.
void strength_note_iteration(const Position& pos, int first, int last) {
    if (!weak.active || multipv_count < 2) return;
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
    searcher.node_limit = weak.node_limit;
    multipv_count = 1;  // the report before "bestmove" shows the played line alone
    if (weak.kept == 0) return result;
    int scores[MAX_STRENGTH_LINES];
    for (int i = 0; i < weak.kept; i++) scores[i] = weak.moves[i].score;
    const int pick = choose_strength_line(scores, weak.kept, weak.params, strength_random);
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

void strength_end() {
    if (!weak.active) return;
    multipv_count = searcher.legal_root_moves > MAX_MULTIPV ? 1 : weak.multipv;
    multipv_exact = weak.multipv_exact;
    learn_enabled = weak.learn;
    weak.active = false;
}
