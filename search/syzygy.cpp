// SPDX-License-Identifier: GPL-3.0-or-later
// syzygy.cpp: the Syzygy endgame tables through Debian's Fathom library (tbprobe.h). Opens
// the folders of SyzygyPath, ranks the root moves by the distance-to-zeroing tables (the
// win/draw/loss tables where those are missing) and answers the search's win/draw/loss
// probes, storing their results in the transposition tables. Reads the board in one place,
// tb_position_of.
#include "syzygy.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <tbprobe.h>

#include "../board/output.h"
#include "search.h"

int syzygy_probe_depth = 1;
uint8_t syzygy_50_move_rule = 1;
int syzygy_probe_limit = SYZYGY_MAX_MEN;

static int tables_largest = 0;       // men of the largest table open; 0 when none
static std::atomic<bool> tables_damaged{false};  // a probe ran into a damaged file: no Fathom call again
static bool fathom_holds_tables = false;

// ---------------------------------------------------------------------------------------
// The position as Fathom reads it
// ---------------------------------------------------------------------------------------

// TbPosition: bitboards (bit n = square n, a1 = 0, as the engine's), the fifty-move
// counter, the en-passant square (0 when none) and the side to move.
struct TbPosition {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned rule50;
    unsigned ep;
    bool white_to_move;
    bool repeated;  // root only: a position of the stretch since the last capture or pawn move came twice
};

// Fills p with the position, `side` to move. False when the tables cannot answer for it:
// more than `men` men, castling still possible, a pawn on the first or last rank (a FEN can
// put one there, and Fathom's indices would run beyond its tables) or, at the root, the side
// not to move in check. The only routine here that reads the board.
static bool tb_position_of(const Position& pos, int side, int men, bool root, TbPosition& p) {
    // 1. Men, pawns on the edge ranks, castling rights (king and rook unmoved at home)
    const uint64_t occupied = pos.color_bits[WHITE] | pos.color_bits[BLACK];
    if (count_squares(occupied) > men) return false;
    if (pos.type_bits[PAWN] & 0xFF000000000000FFull) return false;
    for (int c = WHITE; c <= BLACK; c++)
        for (int wing = CASTLE_H_SIDE; wing <= CASTLE_A_SIDE; wing++)
            if (castling_right(pos, c, wing)) return false;

    // 2. The bitboards and counters
    p.white = pos.color_bits[WHITE], p.black = pos.color_bits[BLACK];
    p.kings = pos.type_bits[KING], p.queens = pos.type_bits[QUEEN], p.rooks = pos.type_bits[ROOK];
    p.bishops = pos.type_bits[BISHOP], p.knights = pos.type_bits[KNIGHT], p.pawns = pos.type_bits[PAWN];
    p.rule50 = unsigned(pos.game_ply - pos.last_irreversible_ply);
    p.ep = pos.ep_square == NO_SQUARE ? 0 : unsigned(pos.ep_square);
    p.white_to_move = side == WHITE;
    p.repeated = false;
    if (!root) return true;

    // 3. Root only: the side not to move must not be in check; a repetition since the last
    // capture or pawn move (pos.game_history[j] keeps the key of the position before move j)
    if (square_attacked(pos, pos.piece_list[side ^ 1][0], side)) return false;
    // (none before the first record: a FEN's clock or a long game's forgotten start)
    const int first_record = pos.last_irreversible_ply > 0 ? pos.last_irreversible_ply : 0;
    for (int b = first_record + 5; b <= pos.game_ply + 1 && !p.repeated; b++)
        p.repeated = repetitions(pos, b, 1) != 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Damaged files
// ---------------------------------------------------------------------------------------

// Fathom checks a file's length when it opens the tables and its first bytes when it first
// reads it, but a file cut short at the right length, or one with the right first bytes and
// anything after them, makes it read beyond the mapped file, recurse until the stack runs
// out (a segmentation fault either way) or fail one of its assertions (an abort). Every
// call that reads a table therefore runs under a handler of SIGSEGV, SIGBUS and SIGABRT, on
// a stack of its own, that jumps back out of it; the tables are then closed for good:
// Fathom's state after the jump is not to be trusted, and it is not called again. A signal
// outside such a call goes to the handler that was there before.
// The jump back and the flag belong to each searching thread: a fault is taken on the thread
// whose call ran into it.
static __thread sigjmp_buf fault_return;
static __thread volatile std::sig_atomic_t inside_tables = 0;
static const int fault_signals[3] = {SIGSEGV, SIGBUS, SIGABRT};
static struct sigaction previous_action[3];
static bool fault_handler_installed = false;
constexpr size_t FAULT_STACK_SIZE = 64 * 1024;
static char fault_stack[FAULT_STACK_SIZE];  // 64 KB, for a handler that runs when the stack is used up

static void on_table_fault(int signal_number) {
    if (inside_tables) {
        inside_tables = 0;
        siglongjmp(fault_return, 1);
    }
    // Not a table read: the previous handler takes the fault when the instruction runs again
    // (abort raises its signal once more itself)
    for (int k = 0; k < 3; k++)
        if (fault_signals[k] == signal_number) sigaction(signal_number, &previous_action[k], nullptr);
}

// Gives the calling thread a stack of FAULT_STACK_SIZE bytes for the handler, unless it has
// one already (the sanitizers set their own); false when it kept the one it had.
static bool set_fault_stack(char* stack) {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return false;
    stack_t own{};
    own.ss_sp = stack;
    own.ss_size = FAULT_STACK_SIZE;
    sigaltstack(&own, nullptr);
    return true;
}

static void install_fault_handler() {
    if (fault_handler_installed) return;
    set_fault_stack(fault_stack);
    struct sigaction action {};
    action.sa_handler = on_table_fault;
    sigemptyset(&action.sa_mask);
    // The jump leaves the handler: the signal must not stay blocked
    action.sa_flags = SA_NODEFER | SA_ONSTACK;
    for (int k = 0; k < 3; k++) sigaction(fault_signals[k], &action, &previous_action[k]);
    fault_handler_installed = true;
}

// A helper thread's own stack for the handler, as the main thread has fault_stack.
static __thread char* thread_fault_stack = nullptr;

void syzygy_prepare_thread() {
    if (thread_fault_stack) return;
    char* stack = new char[FAULT_STACK_SIZE];
    if (set_fault_stack(stack))
        thread_fault_stack = stack;
    else
        delete[] stack;
}

void syzygy_release_thread() {
    if (!thread_fault_stack) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    delete[] thread_fault_stack;
    thread_fault_stack = nullptr;
}

static void close_damaged_tables() {
    tables_damaged = true;
    tables_largest = 0;
    searcher.tb_search_men = 0;
    engine_output.send_line(
        "info string Syzygy tables off: a damaged table file stopped a probe; they stay off until the engine restarts");
}

// Runs a call that reads the tables; false when it ran into a damaged file.
template <class Call>
static bool read_tables(Call call) {
    if (sigsetjmp(fault_return, 0) != 0) {
        close_damaged_tables();
        return false;
    }
    inside_tables = 1;
    call();
    inside_tables = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------

static void update_search_men() {
    searcher.tb_search_men = tables_largest < syzygy_probe_limit ? tables_largest : syzygy_probe_limit;
}

void syzygy_set_probe_limit(int men) {
    syzygy_probe_limit = men < 0 ? 0 : men > SYZYGY_MAX_MEN ? SYZYGY_MAX_MEN : men;
    update_search_men();
}

int syzygy_largest() { return tables_largest; }

// Tells whether the name is that of a table file: a material signature and .rtbw or .rtbz.
static bool table_file_name(const char* name, bool& wdl) {
    const size_t n = std::strlen(name);
    if (n < 8 || name[0] != 'K') return false;
    if (std::strcmp(name + n - 5, ".rtbw") == 0) return wdl = true, true;
    if (std::strcmp(name + n - 5, ".rtbz") == 0) return wdl = false, true;
    return false;
}

// Tells whether the file starts as a Syzygy table of its kind does.
static bool file_has_table_magic(const std::string& file, bool wdl) {
    static const unsigned char wdl_magic[4] = {0x71, 0xE8, 0x23, 0x5D};
    static const unsigned char dtz_magic[4] = {0xD7, 0x66, 0x0C, 0xA5};
    unsigned char head[4] = {};
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    const size_t got = std::fread(head, 1, 4, f);
    std::fclose(f);
    return got == 4 && std::memcmp(head, wdl ? wdl_magic : dtz_magic, 4) == 0;
}

// Lets Fathom close the tables it holds.
static void release_tables() {
    if (fathom_holds_tables && !tables_damaged) tb_init("");
    fathom_holds_tables = false;
}

std::vector<std::string> syzygy_set_path(const std::string& path) {
    std::vector<std::string> said;
    // 1. The tables open so far are closed in any case. Fathom closes them itself when it
    // opens others (an empty path: none), and only so: after its tb_free a new tb_init
    // crashes or leaks.
    tables_largest = 0;
    update_search_men();
    if (path.empty() || path == "<empty>") {
        release_tables();
        return said;
    }
    if (tables_damaged) {
        said.push_back("Syzygy tables stay off until the engine restarts (a damaged table file stopped a probe)");
        return said;
    }

    // 2. The folders that exist, and the files in them that are not tables
    std::string folders;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            said.push_back("SyzygyPath: no folder " + folder);
            continue;
        }
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* e = readdir(dir)) {
                bool wdl;
                if (table_file_name(e->d_name, wdl) && !file_has_table_magic(folder + "/" + e->d_name, wdl))
                    said.push_back("SyzygyPath: " + folder + "/" + e->d_name + " is not a Syzygy table");
            }
            closedir(dir);
        }
        folders += (folders.empty() ? "" : ":") + folder;
    }

    // 3. Fathom opens what it finds
    if (folders.empty()) {
        release_tables();
        said.push_back("Syzygy tables off: no folder to read");
        return said;
    }
    fathom_holds_tables = true;
    if (!tb_init(folders.c_str()) || TB_LARGEST == 0) {
        said.push_back("Syzygy tables off: no tables found in " + folders);
        return said;
    }
    tables_largest = int(TB_LARGEST) < SYZYGY_MAX_MEN ? int(TB_LARGEST) : SYZYGY_MAX_MEN;
    install_fault_handler();
    update_search_men();
    said.push_back("Syzygy tables of up to " + std::to_string(tables_largest) + " men in " + folders);
    return said;
}

// ---------------------------------------------------------------------------------------
// Root and search
// ---------------------------------------------------------------------------------------

// The root's results, one per legal move: 193 moves of about 530 bytes, 100 KB
static TbRootMoves root_results;

// Tells whether the engine's move is the tables' move: the same squares and promotion piece
// (Fathom numbers them queen 1 to knight 4, the engine's piece types run knight 2 to queen 5).
static bool same_move(const Move& m, TbMove t) {
    if (m.from != TB_MOVE_FROM(t) || m.to != TB_MOVE_TO(t)) return false;
    const unsigned promotes = TB_MOVE_PROMOTES(t);
    if (!(m.flags & MOVE_PROMOTION)) return promotes == TB_PROMOTES_NONE;
    return promotes != TB_PROMOTES_NONE && (m.flags & PIECE_MASK) == 6 - promotes;
}

int syzygy_root_result = TABLE_RESULT_NONE;

// The verdict of the best root move's table score: Fathom scores a win it can keep (within
// the fifty-move rule when that counts) as a mate beyond its longest line, a cursed win or
// blessed loss under the rule as a few centipawns either way, a draw as 0.
static int verdict_of_table_score(int32_t tb_score) {
    constexpr int32_t PROVEN = TB_VALUE_MATE - TB_MAX_PLY;
    return tb_score >= PROVEN ? TABLE_RESULT_WIN : tb_score <= -PROVEN ? TABLE_RESULT_LOSS : TABLE_RESULT_DRAW;
}

int syzygy_rank_root(Position& pos, int side, int first, int last) {
    // 1. Tables open, a search to run, a position they cover
    searcher.tb_hits = 0;
    syzygy_root_result = TABLE_RESULT_NONE;
    TbPosition p;
    if (searcher.tb_search_men == 0 || searcher.stop_search || !tb_position_of(pos, side, searcher.tb_search_men, true, p)) return 0;

    // 2. Rank every legal move: distance to zeroing, else win/draw/loss
    int ok = 0;
    const bool read = read_tables([&] {
        ok = tb_probe_root_dtz(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                               p.rule50, 0, p.ep, p.white_to_move, p.repeated, syzygy_50_move_rule != 0,
                               &root_results);
        if (!ok)
            ok = tb_probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                                   p.rule50, 0, p.ep, p.white_to_move, syzygy_50_move_rule != 0, &root_results);
    });
    if (!read || !ok || root_results.size == 0) return 0;
    searcher.tb_hits += root_results.size;

    // 3. The moves of the best rank go to the front, in list order
    int best = root_results.moves[0].tbRank;
    int32_t best_score = root_results.moves[0].tbScore;
    for (unsigned k = 1; k < root_results.size; k++)
        if (root_results.moves[k].tbRank > best) best = root_results.moves[k].tbRank, best_score = root_results.moves[k].tbScore;
    int kept = 0;
    for (int i = first; i <= last; i++) {
        for (unsigned k = 0; k < root_results.size; k++) {
            if (root_results.moves[k].tbRank != best || !same_move(pos.move_stack[i], root_results.moves[k].move))
                continue;
            swap_moves(pos, first + kept, i);
            kept++;
            break;
        }
    }
    if (kept > 0) syzygy_root_result = verdict_of_table_score(best_score);
    return kept;
}

bool syzygy_probe_search(Position& pos, int side, int depth, int& score) {
    // 1. A position the tables cover, and their answer
    TbPosition p;
    if (!tb_position_of(pos, side, searcher.tb_search_men, false, p)) return false;
    unsigned wdl = TB_RESULT_FAILED;
    if (!read_tables([&] {
            wdl = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0,
                               p.ep, p.white_to_move);
        }))
        return false;
    if (wdl == TB_RESULT_FAILED) return false;
    searcher.tb_hits++;

    // 2. The score: a win is at least TABLEBASE_WIN - ply (a mate may be better), a loss at
    // most its negative, a draw exact. With the fifty-move rule a win or loss beyond it is a
    // draw, one point towards the side that would have won.
    const bool rule50 = syzygy_50_move_rule != 0;
    int v;
    uint8_t bound;
    if (wdl == TB_WIN || (wdl == TB_CURSED_WIN && !rule50)) {
        v = TABLEBASE_WIN - pos.ply, bound = BOUND_LOWER;
    } else if (wdl == TB_LOSS || (wdl == TB_BLESSED_LOSS && !rule50)) {
        v = -(TABLEBASE_WIN - pos.ply), bound = BOUND_UPPER;
    } else {
        v = draw_score(side) + (wdl == TB_CURSED_WIN ? 1 : wdl == TB_BLESSED_LOSS ? -1 : 0);
        bound = BOUND_EXACT;
    }

    // 3. Stored as the bound it is, and the node's score. Where the bound does not settle the
    // node (a window above a win: the search looks for a mate) the node still takes the
    // tables' score rather than an evaluation of the moves below: the result is what
    // matters, and the root ranks the moves by the distance tables once the game gets there.
    tt_store(pos, side, v, depth + 6 < MAX_PLY ? depth + 6 : MAX_PLY, 0, 0, 0, bound);
    score = v;
    return true;
}
