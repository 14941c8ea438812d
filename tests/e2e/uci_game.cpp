// SPDX-License-Identifier: GPL-3.0-or-later
// uci_game.cpp: the referee process, the players' processes and the game loop of a GUI.
#include "uci_game.h"

#include <cstdlib>
#include <map>
#include <sstream>

// ---------------------------------------------------------------------------------------
// Referee
// ---------------------------------------------------------------------------------------

constexpr int REFEREE_MS = 30000;

std::string position_command(const std::vector<std::string>& moves) {
    std::string line = "position startpos";
    if (!moves.empty()) line += " moves";
    for (const std::string& m : moves) line += " " + m;
    return line;
}

// An empty path, or no "uciok" in time, leaves process_ null. Nothing is reported here: examine()
// then returns false, which ends a game as END_REFEREE.
MoveReferee::MoveReferee(const std::string& stockfish) {
    if (stockfish.empty()) return;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{stockfish});
    process_->send("uci");
    if (process_->wait_for("uciok", REFEREE_MS).empty()) process_.reset();
}

bool MoveReferee::examine(const std::vector<std::string>& moves, Position& out) {
    return examine(position_command(moves), out);
}

// Asks twice: "d" gives the FEN and the check state, "go perft 1" lists the legal moves. Lines of
// the first answer that follow "Checkers:" are skipped by the second loop.
bool MoveReferee::examine(const std::string& position, Position& out) {
    if (!process_) return false;
    out = Position{};
    process_->send(position);
    process_->send("d");
    std::string line;
    bool fen_seen = false;
    for (;;) {
        if (!process_->read_line(line, REFEREE_MS)) return false;
        if (line.compare(0, 5, "Fen: ") == 0) out.fen = line.substr(5), fen_seen = true;
        if (line.compare(0, 9, "Checkers:") == 0) {
            // Anything but blanks after the colon names a checking piece's square; an empty list
            // means no check.
            out.in_check = line.find_first_not_of(' ', 9) != std::string::npos;
            break;
        }
    }
    process_->send("go perft 1");
    for (;;) {
        if (!process_->read_line(line, REFEREE_MS)) return false;
        if (line.compare(0, 15, "Nodes searched:") == 0) break;
        // A move line has its colon at index 4 ("e2e4: 1") or, for a promotion, at 5 ("a7a8q: 1").
        // Other lines are passed over.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && colon >= 4 && colon <= 5) out.legal.push_back(line.substr(0, colon));
    }
    return fen_seen;
}

// ---------------------------------------------------------------------------------------
// Players
// ---------------------------------------------------------------------------------------

constexpr int HANDSHAKE_MS = 30000;

// A running process is kept from game to game, so the options are sent only to a new one.
// "readyok" shows that all of this has been handled before any clock runs. On failure no process
// is left.
bool UciPlayer::start() {
    pondering = false;
    ponder_guess.clear();
    if (!process) {
        process = std::make_unique<ChildProcess>(argv);
        process->send("uci");
        if (process->wait_for("uciok", HANDSHAKE_MS).empty()) {
            stop_process();
            return false;
        }
        for (const auto& o : options) process->send("setoption name " + o.first + " value " + o.second);
    }
    process->send("ucinewgame");
    process->send("isready");
    if (process->wait_for("readyok", HANDSHAKE_MS).empty()) {
        stop_process();
        return false;
    }
    return true;
}

// Clears the ponder state even when there is no process, so a later start() begins afresh.
void UciPlayer::stop_process() {
    if (process) {
        process->send("quit");
        process->wait_exit(2000);
    }
    process.reset();
    pondering = false;
    ponder_guess.clear();
}

// ---------------------------------------------------------------------------------------
// The game
// ---------------------------------------------------------------------------------------

const char* end_text(GameEnd end) {
    switch (end) {
        case END_CHECKMATE: return "checkmate";
        case END_STALEMATE: return "stalemate";
        case END_REPETITION: return "threefold repetition";
        case END_FIFTY_MOVES: return "fifty-move rule";
        case END_MATERIAL: return "insufficient material";
        case END_MOVE_LIMIT: return "move limit";
        case END_TIME: return "loss on time";
        case END_ILLEGAL_MOVE: return "illegal move";
        case END_EARLY_ANSWER: return "bestmove while pondering";
        case END_CRASH: return "crash";
        case END_STALL: return "stall";
        case END_REFEREE: return "referee failure";
    }
    return "?";
}

std::string result_text(const PlayedGame& game) {
    // Tested first: a referee failure is stored with winner -1 and would otherwise read as a draw.
    if (game.end == END_REFEREE) return "*";
    return game.winner == 0 ? "1-0" : game.winner == 1 ? "0-1" : "1/2-1/2";
}

// The FEN without its two move counters: equal for repeated positions.
static std::string position_key(const std::string& fen) {
    size_t cut = fen.size();
    // Each pass cuts at the last blank before the previous cut: "4k3/8/8/8/8/8/8/4K2R w K - 0 1"
    // loses "1", then "0", and leaves "4k3/8/8/8/8/8/8/4K2R w K -".
    for (int blanks = 0; blanks < 2 && cut != std::string::npos; blanks++) cut = fen.rfind(' ', cut - 1);
    return cut == std::string::npos ? fen : fen.substr(0, cut);
}

// The half-move clock of the fifty-move rule, from the FEN's fifth field.
static int halfmove_clock(const std::string& fen) {
    std::istringstream in(fen);
    std::string field;
    // Stops with the fifth word in `field`: "... w K - 12 40" gives 12.
    for (int i = 0; i < 5 && in >> field; i++) {
    }
    return std::atoi(field.c_str());
}

// Kings alone, or kings and a single knight or bishop: no mate is possible.
static bool insufficient_material(const std::string& fen) {
    int minors = 0;
    // Only the board field is scanned, since the "b" of Black to move and the castling letters
    // would count as pieces. Both sides' minor pieces are added up, so bishop against knight makes
    // 2 and the game goes on.
    for (char c : fen.substr(0, fen.find(' '))) {
        if (c == 'p' || c == 'P' || c == 'r' || c == 'R' || c == 'q' || c == 'Q') return false;
        if (c == 'n' || c == 'N' || c == 'b' || c == 'B') minors++;
    }
    return minors <= 1;
}

// The words after "bestmove": the move and the ponder move ("" when none).
static void parse_bestmove(const std::string& line, std::string& move, std::string& ponder) {
    std::istringstream in(line);
    std::string word;
    in >> word >> move;
    // Cleared so that "bestmove e2e4" gives no ponder move, while "bestmove e2e4 ponder e7e5"
    // gives e7e5.
    ponder.clear();
    if (in >> word && word == "ponder") in >> ponder;
}

// Reads any lines the player has written in the next few milliseconds; true when one of
// them is a "bestmove".
static bool answered_already(ChildProcess& p) {
    // One deadline covers all lines, so a stream of info lines cannot prolong the check. The lines
    // read are gone: a "bestmove" seen here will not be found by a later wait.
    const long long deadline = now_ms() + 5;
    std::string line;
    bool seen = false;
    for (long long left = 5; left > 0; left = deadline - now_ms()) {
        if (!p.read_line(line, int(left))) break;
        if (line.compare(0, 8, "bestmove") == 0) seen = true;
    }
    return seen;
}

namespace {

// Plays one game; index 0 is White and 1 is Black throughout. The clocks, position counts and
// result are set up only in the constructor, so an object serves for a single play(). A step that
// returns false has already stored the reason in game_ through fault().
class Game {
public:
    Game(UciPlayer* players[2], MoveReferee& referee, const GameSettings& s) : referee_(referee), s_(s) {
        players_[0] = players[0], players_[1] = players[1];
        clock_[0] = clock_[1] = s.base_ms;
        game_.lowest_clock_ms[0] = game_.lowest_clock_ms[1] = s.base_ms;
    }
    PlayedGame play();

private:
    // Ends the game with a fault of `side`: the other side wins.
    void fault(int side, GameEnd end, const std::string& detail) {
        game_.end = end;
        game_.at_fault = side;
        game_.winner = side ^ 1;
        game_.detail = players_[side]->name + ": " + detail;
    }
    void finish(GameEnd end, int winner, const std::string& detail = "") {
        game_.end = end;
        game_.winner = winner;
        game_.detail = detail;
    }
    std::string go_clocks() const {
        return " wtime " + std::to_string(clock_[0]) + " btime " + std::to_string(clock_[1]) + " winc " +
               std::to_string(s_.increment_ms) + " binc " + std::to_string(s_.increment_ms);
    }
    // Waits for "bestmove" from `side` until the deadline; on none ends the game as a crash
    // or a stall and returns "".
    std::string await_bestmove(int side, long long wait_ms);
    // Releases a pondering player with "stop" and discards its answer; false on a fault.
    bool release_ponder(int side);
    bool start_pondering(int side, const MoveReferee::Position& pos);
    // The side to move chooses a move; false when the game ended on a fault.
    bool take_turn(int side, const MoveReferee::Position& pos);
    bool game_over(const MoveReferee::Position& pos, int side);

    // Not owned: the players and their processes outlive the game, so the next one can use them
    // again.
    UciPlayer* players_[2];
    MoveReferee& referee_;
    const GameSettings& s_;
    long long clock_[2];
    std::map<std::string, int> seen_;  // position keys and how often they occurred
    PlayedGame game_;
};

// The player must have a process. After a failure it is dropped, so the next start() launches a
// new one and sends its options again.
std::string Game::await_bestmove(int side, long long wait_ms) {
    ChildProcess& p = *players_[side]->process;
    const std::string line = p.wait_for("bestmove", int(wait_ms));
    if (!line.empty()) return line;
    const int code = p.wait_exit(1000);  // kills a process that is still running
    // A code of 0 or more counts as an exit of the player's own, even a clean 0; a negative one
    // means it was still there but silent.
    if (code >= 0)
        fault(side, END_CRASH, "exit code " + std::to_string(code));
    else
        fault(side, END_STALL, "no bestmove within " + std::to_string(wait_ms) + " ms");
    players_[side]->process.reset();
    return "";
}

bool Game::release_ponder(int side) {
    UciPlayer& pl = *players_[side];
    if (!pl.pondering) return true;
    // Cleared before anything can fail, so that the clean-up in play() does not send this player a
    // second "stop".
    pl.pondering = false;
    if (answered_already(*pl.process)) {
        fault(side, END_EARLY_ANSWER, "answered before stop while pondering on " + pl.ponder_guess);
        return false;
    }
    pl.process->send("stop");
    // The answer to "stop" has to be read here, or it would be taken for the answer to the next
    // "go".
    return !await_bestmove(side, s_.stall_ms).empty();
}

// `side` has just moved and `pos` is the position after its move, so its guess at the reply must
// be among the legal moves there. A player that does not ponder, or gave no guess, is left idle
// and its guess is not checked.
bool Game::start_pondering(int side, const MoveReferee::Position& pos) {
    UciPlayer& pl = *players_[side];
    if (!pl.ponder || pl.ponder_guess.empty()) return true;
    bool legal = false;
    for (const std::string& m : pos.legal) legal = legal || m == pl.ponder_guess;
    if (!legal) {
        fault(side, END_ILLEGAL_MOVE, "ponder move " + pl.ponder_guess + " is not legal");
        return false;
    }
    // The guess is added to a copy, not to the game: after e2e4 with the guess e7e5 the player
    // gets "position startpos moves e2e4 e7e5".
    std::vector<std::string> line = game_.moves;
    line.push_back(pl.ponder_guess);
    pl.process->send(position_command(line));
    pl.process->send("go ponder" + go_clocks());
    pl.pondering = true;
    return true;
}

bool Game::take_turn(int side, const MoveReferee::Position& pos) {
    UciPlayer& pl = *players_[side];
    long long start;
    // The opponent played the guessed move. back() needs a move on the list, and there is one:
    // pondering starts only after the player has moved itself.
    if (pl.pondering && pl.ponder_guess == game_.moves.back()) {
        pl.pondering = false;
        if (answered_already(*pl.process)) {
            fault(side, END_EARLY_ANSWER, "answered before ponderhit while pondering on " + pl.ponder_guess);
            return false;
        }
        pl.process->send("ponderhit");
        // The player already has this position, so none is sent. Its time counts from "ponderhit";
        // what it spent pondering is free.
        start = now_ms();
    } else {
        // The guess was wrong, or there was no pondering. The old search must be over before the
        // new position goes out.
        if (!release_ponder(side)) return false;
        pl.process->send(position_command(game_.moves));
        pl.process->send("go" + go_clocks());
        start = now_ms();
    }
    pl.ponder_guess.clear();

    // The wait outlasts the clock by stall_ms, so a late answer is still read and judged as a loss
    // on time below; only longer silence is a stall.
    const std::string line = await_bestmove(side, clock_[side] + s_.stall_ms);
    if (line.empty()) return false;
    const long long used = now_ms() - start;
    // One entry per answered search. The opening moves have none, so entry i belongs to half-move
    // opening.size() + i.
    game_.clock_before_ms.push_back(clock_[side]);
    game_.used_ms.push_back(used);
    game_.think_ms[side] += used;
    game_.searches[side]++;
    clock_[side] -= used;
    if (clock_[side] < game_.lowest_clock_ms[side]) game_.lowest_clock_ms[side] = clock_[side];
    // With margin_ms 50 and 100 ms left, using 130 ms gives -30, which is counted as an overrun
    // and forgiven; using 160 ms gives -60 and loses.
    if (clock_[side] < -s_.margin_ms) {
        fault(side, END_TIME, "used " + std::to_string(used) + " ms, " + std::to_string(clock_[side] + used) +
                                  " ms were left");
        return false;
    }
    if (clock_[side] < 0) {
        game_.overruns[side]++;
        // Back to zero before the increment, so the debt is not carried over and no negative time
        // is sent. The lowest clock above keeps the negative value.
        clock_[side] = 0;
    }
    clock_[side] += s_.increment_ms;

    std::string move, ponder;
    parse_bestmove(line, move, ponder);
    bool legal = false;
    for (const std::string& m : pos.legal) legal = legal || m == move;
    if (!legal) {
        fault(side, END_ILLEGAL_MOVE, "\"" + line + "\" after " + position_command(game_.moves));
        return false;
    }
    game_.moves.push_back(move);
    // Stored unchecked, as its legality depends on the position after this move; start_pondering()
    // tests it there.
    pl.ponder_guess = ponder;
    return true;
}

// Must run exactly once for each position, because it counts occurrences. Mate and stalemate come
// first, so a mate on the hundredth quiet half-move still wins.
bool Game::game_over(const MoveReferee::Position& pos, int side) {
    if (pos.legal.empty()) {
        if (pos.in_check)
            finish(END_CHECKMATE, side ^ 1);
        else
            finish(END_STALEMATE, -1);
        return true;
    }
    // Counting starts with the position after the opening; the third occurrence draws. finish()
    // returns nothing, so the comma supplies the true.
    if (++seen_[position_key(pos.fen)] >= 3) return finish(END_REPETITION, -1), true;
    if (halfmove_clock(pos.fen) >= 100) return finish(END_FIFTY_MOVES, -1), true;
    if (insufficient_material(pos.fen)) return finish(END_MATERIAL, -1), true;
    // The opening's moves count towards the limit; zero or less means no limit.
    if (s_.max_plies > 0 && int(game_.moves.size()) >= s_.max_plies)
        return finish(END_MOVE_LIMIT, -1, std::to_string(s_.max_plies) + " half-moves"), true;
    return false;
}

PlayedGame Game::play() {
    for (int side = 0; side < 2; side++) {
        if (!players_[side]->start()) {
            fault(side, END_CRASH, "did not start");
            return game_;
        }
    }
    game_.moves = s_.opening;
    // An even number of opening moves leaves White to move, an odd one Black: three moves give
    // side 1.
    int side = int(game_.moves.size() % 2);
    for (;;) {
        MoveReferee::Position pos;
        // One examination serves the whole round: the end-of-game tests, the check of the guess
        // and the check of the move played.
        if (!referee_.examine(game_.moves, pos)) {
            finish(END_REFEREE, -1, "no answer for " + position_command(game_.moves));
            break;
        }
        if (game_over(pos, side)) break;
        // The side that has just moved starts pondering before the other is told to think, so it
        // uses the opponent's time.
        if (!start_pondering(side ^ 1, pos)) break;
        if (!take_turn(side, pos)) break;
        side ^= 1;
    }
    // A player still pondering when the game ended is released; one that does not answer
    // "stop" is started again for the next game
    for (int s = 0; s < 2; s++) {
        UciPlayer& pl = *players_[s];
        if (pl.process && pl.pondering) {
            const bool early = answered_already(*pl.process);
            if (!early) pl.process->send("stop");
            // After an early answer no other is due, so there is nothing to wait for. The fault
            // goes into release_fault and leaves the result of the game as it stands.
            if (early || pl.process->wait_for("bestmove", s_.stall_ms).empty()) {
                game_.release_fault = pl.name + (early ? ": answered while pondering after the game"
                                                       : ": no bestmove after stop at the end of the game");
                pl.stop_process();
            }
        }
        pl.pondering = false;
        pl.ponder_guess.clear();
    }
    return game_;
}

}  // namespace

// players[0] has White. Processes that did not fail are still running on return, ready for the
// next game.
PlayedGame play_game(UciPlayer* players[2], MoveReferee& referee, const GameSettings& settings) {
    Game game(players, referee, settings);
    return game.play();
}
