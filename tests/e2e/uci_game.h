// SPDX-License-Identifier: GPL-3.0-or-later
// uci_game.h: whole games between two UCI engines, played as a chess GUI plays them: the
// GUI keeps both clocks (the measured think time comes off, the increment goes on), sends
// "go wtime ... btime ... winc ... binc ...", lets an engine ponder on its expected reply
// and answers that with "ponderhit" or "stop", and checks every move against the legal
// moves of an independent referee (a separate Stockfish answering "go perft 1"). Shared by
// the end-to-end game tests and the match tool.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

// The legal moves and the facts a GUI needs to end a game, from a separate Stockfish.
class MoveReferee {
public:
    struct Position {
        std::vector<std::string> legal;  // coordinate texts of the side to move
        bool in_check = false;
        std::string fen;
    };
    explicit MoveReferee(const std::string& stockfish);
    bool running() const { return process_ != nullptr; }
    // Examines the position after `moves` from the start position; false when the referee
    // gave no answer in time.
    bool examine(const std::vector<std::string>& moves, Position& out);
    // The same for a whole "position ..." command.
    bool examine(const std::string& position, Position& out);

private:
    std::unique_ptr<ChildProcess> process_;
};

// One side of a game: an engine process, the options set after "uci", and whether the GUI
// lets it ponder. The process lives across games and is started again after a fault.
struct UciPlayer {
    UciPlayer(std::string player, std::vector<std::string> command, bool may_ponder = false)
        : name(std::move(player)), argv(std::move(command)), ponder(may_ponder) {}

    std::string name;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> options;
    bool ponder = false;

    std::unique_ptr<ChildProcess> process;
    std::string ponder_guess;  // the reply it ponders on ("" when not pondering)
    bool pondering = false;

    // Starts the engine if it is not running, sets the options and waits for "readyok";
    // false when it does not answer.
    bool start();
    void stop_process();
};

enum GameEnd {
    END_CHECKMATE,
    END_STALEMATE,
    END_REPETITION,
    END_FIFTY_MOVES,
    END_MATERIAL,
    END_MOVE_LIMIT,     // adjudicated a draw after the half-move limit
    END_TIME,           // a side's clock ran out
    END_ILLEGAL_MOVE,   // a bestmove (or ponder move) that is not legal
    END_EARLY_ANSWER,   // "bestmove" while pondering, before "ponderhit" or "stop"
    END_CRASH,          // the engine ended
    END_STALL,          // no "bestmove" within the clock and the stall margin
    END_REFEREE,        // the referee failed: the game says nothing about the engines
};

struct GameSettings {
    int base_ms = 2000;        // each side's clock at the start
    int increment_ms = 50;     // added after every move
    int margin_ms = 0;         // overrun of the clock tolerated before a loss on time
    int stall_ms = 5000;       // extra wait beyond the clock before an engine counts as stalled
    int max_plies = 600;       // a longer game is adjudicated a draw (0: no limit)
    std::vector<std::string> opening;  // played at once from the start position
};

struct PlayedGame {
    GameEnd end = END_REFEREE;
    int winner = -1;           // 0 white, 1 black, -1 draw or no result
    int at_fault = -1;         // the side that broke a rule (time, illegal, early answer, crash, stall)
    std::string detail;
    std::vector<std::string> moves;  // opening included
    std::vector<long long> clock_before_ms, used_ms;  // per move chosen, for both sides in turn
    long long think_ms[2] = {0, 0};  // measured thinking time per side
    int searches[2] = {0, 0};        // moves each side chose (opening excluded)
    long long lowest_clock_ms[2] = {0, 0};
    int overruns[2] = {0, 0};        // moves that went past the clock within the margin
    std::string release_fault;       // a player pondering at the end did not answer "stop"
};

// Plays one game; players[0] has white. Both are started when needed.
PlayedGame play_game(UciPlayer* players[2], MoveReferee& referee, const GameSettings& settings);

// "position startpos" with the moves, as a GUI sends it.
std::string position_command(const std::vector<std::string>& moves);
// "1-0", "0-1", "1/2-1/2" or "*".
std::string result_text(const PlayedGame& game);
// A short name for the way the game ended.
const char* end_text(GameEnd end);
