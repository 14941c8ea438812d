// SPDX-License-Identifier: GPL-3.0-or-later
// builder.cpp: reads moves on the engine's board and counts positions (PositionCount, 40
// bytes a position, found through an open-addressing table of keys), then sorts their keys
// and writes the book pair.
#include "builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../book.h"
#include "../book_format.h"

// A failure ends the process with status 1, so a caller that gets control back can rely on the
// tables and has no result to test.
void init_builder_tables() {
    // The board's tables alone: the builder never searches nor evaluates
    if (initialise_board_tables() != 0) {
        std::fprintf(stderr, "tamsk-book: out of memory\n");
        std::exit(1);
    }
}

// Ply 1 is the level at which generate_pattern_moves builds its lists, so the position starts
// there with an empty stretch of the move stack.
void start_builder_position(Position& pos) {
    new_game(pos);
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
}

// Makes text from a game file fit for a one-line message: at most 80 bytes, with control
// characters, DEL and every byte from 0x80 up turned into a question mark. A two-byte UTF-8 letter
// therefore shows as two marks.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= 80) break;
        out.push_back(c < 0x20 || c >= 0x7F ? '?' : char(c));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Reading moves
// ---------------------------------------------------------------------------------------

static int piece_of_letter(char c) {
    // Capitals only, because a small b must stay a file letter: "bxc3" is a pawn capture, "Bxc3" a
    // bishop's.
    switch (c) {
        case 'N': return KNIGHT;
        case 'B': return BISHOP;
        case 'R': return ROOK;
        case 'Q': return QUEEN;
        case 'K': return KING;
        default: return NONE;
    }
}

// Takes either case, as coordinate text often writes "e7e8q". A king is refused like an unknown
// letter, so NONE means "not a promotion piece".
static int promotion_of_letter(char c) {
    const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    const int t = piece_of_letter(upper);
    return t == KING ? NONE : t;
}

static bool is_file(char c) { return c >= 'a' && c <= 'h'; }
static bool is_rank(char c) { return c >= '1' && c <= '8'; }

// What a move text asks for; -1 where it says nothing.
struct MovePattern {
    int piece = PAWN;  // type of the moving piece; KING for castling
    // The sign also gives the king's step: generate_pattern_moves goes to king + 2 * castle.
    int castle = 0;    // +1 king side, -1 queen side
    int from_file = -1, from_rank = -1;
    int to = -1;
    int promotion = NONE;
    bool coordinates = false;  // "e2e4": any piece, from and to given
};

// Parses algebraic or coordinate move text; false when it is neither.
static bool parse_move_text(const std::string& text, MovePattern& p) {
    // n becomes the length without trailing check, mate and comment marks, so "Nf3+!?" is parsed
    // as the three characters "Nf3".
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '+' || text[n - 1] == '#' || text[n - 1] == '!' || text[n - 1] == '?')) n--;
    // Empty text, or text made of marks alone, stops here; the reads of s[0] below need at least
    // one character.
    if (n == 0) return false;
    const char* s = text.data();

    // Castling with letter O, digit 0 or small o, the same letter throughout
    const char o = s[0];
    if ((o == 'O' || o == '0' || o == 'o') && (n == 3 || n == 5)) {
        for (size_t i = 0; i < n; i++)
            if (s[i] != (i % 2 ? '-' : o)) return false;
        // The target square stays -1 here, which is why read_move leaves castling out of its
        // target test.
        p.piece = KING, p.castle = n == 3 ? 1 : -1;
        return true;
    }

    // Coordinates: e2e4, e2-e4, e7e8q
    if (n >= 4 && is_file(s[0]) && is_rank(s[1])) {
        size_t i = 2;
        if (s[i] == '-' || s[i] == 'x') i++;
        // Without a second square the text falls through to the algebraic part. "e8=Q" comes this
        // way: it starts with a square but is a pawn promotion, parsed below to square 60 with a
        // queen.
        if (i + 1 < n && is_file(s[i]) && is_rank(s[i + 1])) {
            p.coordinates = true;
            p.from_file = s[0] - 'a', p.from_rank = s[1] - '1';
            // Squares count from a1 = 0 along the ranks to h8 = 63, so e4 is 3 * 8 + 4 = 28.
            p.to = (s[i + 1] - '1') * 8 + (s[i] - 'a');
            i += 2;
            if (i < n && s[i] == '=') i++;
            if (i < n) {
                p.promotion = promotion_of_letter(s[i++]);
                if (p.promotion == NONE) return false;
            }
            // Anything left over makes the text unreadable rather than being ignored.
            return i == n;
        }
    }

    // Algebraic: [piece] [from file] [from rank] [x] to-square [=promotion]
    size_t i = 0;
    if (piece_of_letter(s[0]) != NONE) p.piece = piece_of_letter(s[i++]);
    size_t end = n;
    // Only a pawn can carry a promotion letter, and it must follow "=" or the target rank, so both
    // "e8=Q" and "e8Q" are accepted.
    if (p.piece == PAWN && end >= 2 && promotion_of_letter(s[end - 1]) != NONE &&
        (s[end - 2] == '=' || is_rank(s[end - 2]))) {
        p.promotion = promotion_of_letter(s[end - 1]);
        end -= s[end - 2] == '=' ? 2 : 1;
    }
    // Two characters must remain after the piece letter; this also keeps end - 2 from wrapping
    // below zero.
    if (end < i + 2 || !is_file(s[end - 2]) || !is_rank(s[end - 1])) return false;
    p.to = (s[end - 1] - '1') * 8 + (s[end - 2] - 'a');
    end -= 2;
    // From here the text is read backwards from the target. "Ngxe5" has i = 1 and end = 3 at this
    // point: the x brings end to 2, the g sets from_file to 6 and brings end to 1, which equals i,
    // so everything was understood.
    if (end > i && (s[end - 1] == 'x' || s[end - 1] == '-' || s[end - 1] == ':')) end--;
    if (end > i && is_rank(s[end - 1])) p.from_rank = s[--end] - '1';
    if (end > i && is_file(s[end - 1])) p.from_file = s[--end] - 'a';
    if (end != i) return false;
    // A pawn named without its file moves straight ahead
    if (p.piece == PAWN && p.from_file < 0) p.from_file = p.to & 7;
    return true;
}

// Appends the pseudo-legal moves that can match the pattern: only the named piece type
// (from the named file or rank), castling and en passant when they fit.
static void generate_pattern_moves(Position& pos, const MovePattern& p, int side) {
    const int opponent = side ^ 1;
    pos.ply = 1;
    // Equal bounds make the list empty, so an early return below leaves read_move with nothing to
    // match.
    pos.ply_first_move[1] = pos.ply_first_move[2] = 0;
    // The king sits in slot 0 of the piece list. The piece loop below therefore runs down to 0,
    // while the pawn loop stops at 1.
    const int king = pos.piece_list[side][0];
    auto castle = [&](int to) {
        if (pos.has_castled[side] == 0 && castle_move(pos, side, king, to, 0))
            add_move(pos, king, to, MOVE_CASTLE, opponent);
    };
    auto en_passant = [&](int from) {
        // Square 0 can stand for "no en passant" because a1 is never such a target. The capturing
        // pawn must stand on one of the two squares listed for the target.
        if (p.to == pos.ep_square && pos.ep_square > 0 &&
            (ep_capturer_a[pos.ep_square] == from || ep_capturer_b[pos.ep_square] == from))
            add_move(pos, from, pos.ep_square, MOVE_EN_PASSANT, opponent);
    };
    if (p.castle) {
        castle(king + 2 * p.castle);
    } else if (p.coordinates) {
        const int from = p.from_rank * 8 + p.from_file;
        // An empty square or an opponent's piece gives no moves at all.
        if (pos.board_color[from] != side) return;
        generate_piece_moves(pos, from, side, opponent);
        // Castling written as a king move, such as e1g1, is recognised by the two-square step and
        // added separately.
        if (from == king && (p.to == king + 2 || p.to == king - 2)) castle(p.to);
        if (pos.board_piece[from] == PAWN) en_passant(from);
    } else if (p.piece == PAWN) {
        for (int i = pos.pawn_count[side]; i >= 1; i--) {
            const int from = pos.pawn_list[side][i];
            if (p.from_file >= 0 && file_of(from) != p.from_file) continue;
            generate_piece_moves(pos, from, side, opponent);
            en_passant(from);
        }
    } else {
        for (int i = pos.piece_count[side]; i >= 0; i--) {
            const int from = pos.piece_list[side][i];
            if (pos.board_piece[from] != p.piece) continue;
            if ((p.from_file >= 0 && file_of(from) != p.from_file) || (p.from_rank >= 0 && rank_of(from) != p.from_rank))
                continue;
            generate_piece_moves(pos, from, side, opponent);
        }
    }
}

// Returns 1 only when exactly one legal move fits. Use out only then: an ambiguous text has
// already stored its first match there. The move list of ply 1 is overwritten by each call.
int read_move(Position& pos, const std::string& text, int side, Move& out) {
    MovePattern p;
    if (!parse_move_text(text, p)) return 0;
    generate_pattern_moves(pos, p, side);
    int found = 0;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        const Move m = pos.move_stack[i];
        if (m.to != p.to && !p.castle) continue;
        const int promotion = (m.flags & MOVE_PROMOTION) ? int(m.flags & PIECE_MASK) : NONE;
        // Both ways round: a pawn reaching the last rank without a named piece is refused, and so
        // is a promotion piece on an ordinary move.
        if (promotion != p.promotion) continue;
        // Illegal moves must drop out before the count, so that a pinned knight does not make
        // "Nf3" ambiguous when another knight can go there.
        if (move_is_illegal(pos, m.from, m.to, m.flags)) continue;
        if (++found > 1) return 0;  // ambiguous
        out = m;
    }
    return found == 1;
}

// ---------------------------------------------------------------------------------------
// Game tags
// ---------------------------------------------------------------------------------------

static int outcome_of(const std::string& r) {
    // 0 is a white win, 1 a black win, 2 a draw; other text, "*" included, gives -1.
    if (r == "1-0") return 0;
    if (r == "0-1") return 1;
    if (r == "1/2-1/2") return 2;
    return -1;
}

// The result decides when it is one of the three scores; otherwise the termination text is tried.
int game_outcome(const PgnGame& game) {
    const int tag = outcome_of(game.result);
    return tag >= 0 ? tag : outcome_of(game.termination);
}

// 0 stands for no usable rating: blank text, a stray character as in "2450?", or a number above
// 65535, which would not fit the 16-bit fields of an event.
int parse_rating(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') i++;
    while (n > i && text[n - 1] == ' ') n--;
    // Five digits at most keep v below 100000, so the sum cannot overflow.
    if (i == n || n - i > 5) return 0;
    int v = 0;
    for (; i < n; i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
    }
    return v <= 65535 ? v : 0;
}

// ---------------------------------------------------------------------------------------
// Playing the games
// ---------------------------------------------------------------------------------------

GamePlayer::GamePlayer(const BuildOptions& options, Warn warn) : options_(options), warn_(std::move(warn)) {
    if (options_.plies > MAX_GAME_MOVES) options_.plies = MAX_GAME_MOVES;
    const size_t plies = size_t(std::max(options_.plies, 0));
    played_.reserve(plies);
    events_.reserve(plies);
    // A power of two lets play_moves wrap slots with a mask, and at least twice the plies keeps
    // the table no more than half full, so a probe always meets an empty slot. 40 plies give 128
    // slots.
    size_t table = 64;
    while (table < 2 * plies) table *= 2;
    // 0 marks an empty slot; other values are an index into events_ plus one.
    seen_.assign(table, 0);
    position_ = std::make_unique<Position>();
    start_builder_position(*position_);
}

void GamePlayer::warn_game(const PgnGame& game, const std::string& what) {
    if (!warn_) return;
    std::string who = "game " + std::to_string(game.number) + " (" + printable(game.white) + " - " +
                      printable(game.black) + ", " + printable(game.event) + ")";
    warn_(who + ": " + what);
}

// The returned list belongs to the player and is replaced by the next call; a skipped game returns
// it empty. Each call expects the board at the standard start and leaves it there.
const std::vector<PositionEvent>& GamePlayer::play(const PgnGame& game) {
    Position& pos = *position_;
    events_.clear();
    summary_.games_read++;

    // 1. A result to count and players strong enough
    const int outcome = game_outcome(game);
    if (outcome < 0) {
        summary_.skipped_no_result++;
        return events_;
    }
    const int white_rating = parse_rating(game.white_elo), black_rating = parse_rating(game.black_elo);
    // A missing rating is 0 and so fails any positive minimum; with min_elo at 0 unrated games
    // count too.
    if (options_.min_elo > 0 && (white_rating < options_.min_elo || black_rating < options_.min_elo)) {
        summary_.skipped_rating++;
        return events_;
    }

    // 2. The start: the standard position, or the game's FEN when the engine can play it
    int side = WHITE;
    if (game.has_fen) {
        start_position(pos);
        const int ok = load_fen(pos, ("setboard " + game.fen).c_str());
        if (!ok) {
            warn_game(game, "cannot start from its FEN \"" + printable(game.fen) + "\" (" +
                                (fen_error ? fen_error : "unreadable") + "); game skipped");
            summary_.skipped_fen++;
            start_position(pos);
            return events_;
        }
        side = pos.side_to_move;
    }

    // 3. The moves, then back to the start for the next game
    play_moves(game, side, outcome, white_rating, black_rating);
    // Taking the moves back only reaches the FEN position, so the standard one must be set up
    // again.
    if (game.has_fen) start_position(pos);
    return events_;
}

void GamePlayer::play_moves(const PgnGame& game, int side, int outcome, int white_rating, int black_rating) {
    Position& pos = *position_;
    const size_t limit = std::min(game.moves.size(), size_t(std::max(options_.plies, 0)));
    const size_t mask = seen_.size() - 1;
    played_.clear();
    // Half-move i belongs to start_side when i is even; the take-back loop needs this because side
    // has changed by then.
    const int start_side = side;
    for (size_t i = 0; i < limit; i++) {
        Move m;
        // The positions reached before the bad move stay in events_ and still count.
        if (!read_move(pos, game.moves[i], side, m)) {
            warn_game(game, "unreadable or illegal move \"" + printable(game.moves[i]) + "\" at half-move " +
                                std::to_string(i + 1) + "; the rest of the game is dropped");
            summary_.games_cut++;
            break;
        }
        make_move(pos, side, &m);
        played_.push_back(m);
        side ^= 1;

        // A position met twice in one game counts once for it
        size_t s = size_t(pos.key_index ^ (pos.key_check >> 7)) & mask;
        bool again = false;
        for (; seen_[s]; s = (s + 1) & mask) {
            const PositionEvent& e = events_[seen_[s] - 1];
            if (e.check == pos.key_check && e.index == pos.key_index && e.side == side) {
                again = true;
                break;
            }
        }
        // Only the event is left out; the move stays on the board and the game goes on.
        if (again) continue;
        seen_[s] = uint16_t(events_.size() + 1);
        events_.push_back({pos.key_check, pos.key_index, uint16_t(white_rating), uint16_t(black_rating), uint8_t(side),
                           uint8_t(outcome), 0});
    }
    if (!played_.empty()) summary_.games_used++;
    // Entries left behind would point into the event list of a game already cleared.
    std::fill(seen_.begin(), seen_.end(), 0);

    // Take the moves back: the board is the start position again
    for (size_t i = played_.size(); i-- > 0;) unmake_move(pos, (i % 2 == 0) ? start_side : start_side ^ 1, &played_[i]);
}

// ---------------------------------------------------------------------------------------
// The build in one thread
// ---------------------------------------------------------------------------------------

BookBuilder::BookBuilder(const BuildOptions& options, Warn warn, size_t memory, RunFiles* runs)
    : options_(options), player_(options, std::move(warn)), runs_(memory ? runs : nullptr),
      table_(memory ? memory : SIZE_MAX, runs_) {}

void BookBuilder::add_game(const PgnGame& game) {
    const std::vector<PositionEvent>& events = player_.play(game);
    // The first table error is kept and stops further adding, though later games are still played
    // and counted in the summary; write then refuses to run.
    if (error_.empty() && !table_.add(events.data(), events.size())) error_ = table_.error();
}

bool BookBuilder::write(std::FILE* index, std::FILE* data) {
    if (!error_.empty()) return false;
    const auto slices = table_.finish(1);
    // runs_ is null when the builder was given a memory of 0, and the list of runs is then empty.
    const std::vector<std::string> runs = runs_ ? runs_->names() : std::vector<std::string>();
    return write_book(runs, slices, options_.min_games, size_t(8) << 20, index, data, totals_, error_);
}

// The game counts are current at any time, but the position counts come from totals_, which write
// passes to write_book, so ask for them after write.
BuildSummary BookBuilder::summary() const {
    BuildSummary s = player_.summary();
    s.positions = totals_.positions;
    s.positions_written = totals_.positions_written;
    s.dropped_min_games = totals_.dropped_min_games;
    s.key_collisions = totals_.key_collisions;
    s.runs_spilled = table_.runs_spilled();
    return s;
}
