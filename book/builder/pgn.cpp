// SPDX-License-Identifier: GPL-3.0-or-later
// pgn.cpp: the PGN reader. One pass over the bytes with a 1 MB buffer; a game ends at its
// result marker, at the next tag section or at the end of the input.
#include "pgn.h"

#include <cerrno>
#include <cstring>

static constexpr size_t BUFFER_SIZE = 1 << 20;

PgnReader::PgnReader(std::FILE* file, size_t max_moves)
    : PgnReader(
          [this, file](uint8_t* out, size_t n) -> long {
              errno = 0;
              const size_t got = std::fread(out, 1, n, file);
              if (got == 0 && std::ferror(file)) {
                  error_ = errno ? errno : EIO;
                  return -1;
              }
              return long(got);
          },
          max_moves) {}

PgnReader::PgnReader(PgnSource source, size_t max_moves)
    : source_(std::move(source)), max_moves_(max_moves), buffer_(BUFFER_SIZE) {
    // A byte-order mark at the very start is not part of the text
    if (fill() && end_ >= 3 && buffer_[0] == 0xEF && buffer_[1] == 0xBB && buffer_[2] == 0xBF) pos_ = 3;
}

bool PgnReader::fill() {
    if (eof_) return false;
    // Keep what is not read yet (fill runs only on an empty buffer, but stay general)
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    const long n = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0) {
        eof_ = true;
        failed_ = n < 0;
        return end_ > pos_;
    }
    end_ += size_t(n);
    return true;
}

int PgnReader::peek() {
    if (pos_ == end_ && !fill()) return -1;
    return buffer_[pos_];
}

int PgnReader::get() {
    if (pos_ == end_ && !fill()) return -1;
    const int c = buffer_[pos_++];
    line_start_ = c == '\n';
    return c;
}

static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes that end a move token besides white space.
static bool ends_token(int c) {
    return c < 0 || is_space(c) || c == '{' || c == '}' || c == '(' || c == ')' || c == '[' || c == ']' || c == ';' ||
           c == '$';
}

void PgnReader::skip_line() {
    for (int c = get(); c >= 0 && c != '\n'; c = get()) {
    }
}

void PgnReader::skip_comment() {
    for (int c = get(); c >= 0 && c != '}'; c = get()) {
    }
}

// Skips a variation with the ones nested in it; comments inside may hold parentheses.
void PgnReader::skip_variation() {
    int depth = 1;
    while (depth > 0) {
        const int c = get();
        if (c < 0) return;
        if (c == '(') depth++;
        if (c == ')') depth--;
        if (c == '{') skip_comment();
        if (c == ';') skip_line();
    }
}

// Reads [Name "value"] with \" and \\ escapes. A tag cut off by the end of its line ends
// there; what follows the closing quote up to ']' is ignored.
void PgnReader::read_tag(PgnGame& game) {
    get();  // '['
    char name[16];
    size_t name_len = 0;
    int c = peek();
    while (c == ' ' || c == '\t') get(), c = peek();
    while (c >= 0 && !is_space(c) && c != '"' && c != ']') {
        if (name_len < sizeof name - 1) name[name_len++] = char(c);
        get();
        c = peek();
    }
    name[name_len] = '\0';
    while (c == ' ' || c == '\t') get(), c = peek();

    std::string value;
    if (c == '"') {
        get();
        for (c = peek(); c >= 0 && c != '\n' && c != '"'; c = peek()) {
            get();
            if (c == '\\') {
                const int e = peek();
                if (e == '"' || e == '\\') c = get();
            }
            if (value.size() < PGN_MAX_TAG_VALUE && c != '\r') value.push_back(char(c));
        }
        if (c == '"') get();
    }
    for (c = peek(); c >= 0 && c != '\n' && c != ']'; c = peek()) get();
    if (c == ']') get();

    if (std::strcmp(name, "White") == 0)
        game.white = value;
    else if (std::strcmp(name, "Black") == 0)
        game.black = value;
    else if (std::strcmp(name, "Event") == 0)
        game.event = value;
    else if (std::strcmp(name, "WhiteElo") == 0)
        game.white_elo = value;
    else if (std::strcmp(name, "BlackElo") == 0)
        game.black_elo = value;
    else if (std::strcmp(name, "Result") == 0)
        game.result = value;
    else if (std::strcmp(name, "FEN") == 0)
        game.fen = value, game.has_fen = true;
}

// Reads one token of the move text, keeping at most PGN_MAX_TOKEN bytes of it.
void PgnReader::read_token(std::string& token) {
    token.clear();
    for (int c = peek(); !ends_token(c); c = peek()) {
        get();
        if (token.size() < PGN_MAX_TOKEN) token.push_back(char(c));
    }
}

static bool is_result(const std::string& t) {
    if (t.empty() || (t[0] != '0' && t[0] != '1' && t[0] != '*')) return false;  // most tokens are moves
    return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*";
}

// Removes a move number ("12.", "12...", "12...e5" keeps "e5") and the marks after a move
// (check, mate and annotation signs). A bare number ("12" before a spaced dot) becomes "".
static void clean_move_token(std::string& t) {
    size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
    if (i == t.size()) {
        t.clear();
        return;
    }
    if (t[i] == '.') {
        while (i < t.size() && t[i] == '.') i++;
        t.erase(0, i);
    } else if (i == 0) {
        size_t dots = 0;
        while (dots < t.size() && t[dots] == '.') dots++;
        t.erase(0, dots);
    }
    while (!t.empty() && (t.back() == '+' || t.back() == '#' || t.back() == '!' || t.back() == '?')) t.pop_back();
}

bool PgnReader::next(PgnGame& game) {
    game.white.clear(), game.black.clear(), game.event.clear();
    game.white_elo.clear(), game.black_elo.clear(), game.result.clear();
    game.fen.clear(), game.has_fen = false;
    game.termination.clear();
    game.moves.clear();
    game.number = games_ + 1;

    bool started = false, in_moves = false;
    std::string token;
    for (;;) {
        const int c = peek();
        if (c < 0) break;
        if (is_space(c)) {
            get();
        } else if (c == '[') {
            if (in_moves) break;  // the next game's tags
            started = true;
            read_tag(game);
        } else if (c == '%' && line_start_) {
            skip_line();  // an escaped line
        } else if (c == '{') {
            get();
            skip_comment();
        } else if (c == ';') {
            skip_line();
        } else if (c == '(') {
            get();
            skip_variation();
        } else if (c == '$' || c == ')' || c == ']' || c == '}') {
            get();
            while (peek() >= '0' && peek() <= '9') get();  // a NAG, or a stray closing mark
        } else {
            read_token(token);
            started = in_moves = true;
            if (is_result(token)) {
                game.termination = token;
                break;
            }
            clean_move_token(token);
            if (!token.empty() && game.moves.size() < max_moves_) game.moves.push_back(token);
        }
    }
    if (!started) return false;
    games_++;
    return true;
}
