// SPDX-License-Identifier: GPL-3.0-or-later
// pgn.h: a forgiving reader of PGN game files. It hands over one game at a time: the tags
// the book needs, the moves of the main line as written (move numbers, comments,
// variations, NAGs and annotation marks removed) and the result marker that ended it.
// Any byte sequence is accepted; what it cannot read it passes on for the caller to refuse.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct PgnGame {
    uint64_t number = 0;       // 1 for the first game of the input
    std::string white, black, event;
    std::string white_elo, black_elo;  // the tags as written
    std::string result;        // the Result tag as written
    std::string fen;           // the FEN tag, when there is one
    bool has_fen = false;
    std::string termination;   // "1-0", "0-1", "1/2-1/2" or "*" that ended the moves; "" if none
    std::vector<std::string> moves;  // main-line moves, at most the reader's limit
};

// Where the text comes from: fills up to n bytes and returns how many, 0 at the end, -1
// when reading failed.
using PgnSource = std::function<long(uint8_t* out, size_t n)>;

class PgnReader {
public:
    // Keeps at most `max_moves` moves per game.
    PgnReader(PgnSource source, size_t max_moves);
    // Reads from `file` (not closed by the reader).
    PgnReader(std::FILE* file, size_t max_moves);
    // Fills `game` with the next game; false at the end of the input.
    bool next(PgnGame& game);
    // True when reading failed (as opposed to reaching the end); for a file, error() is
    // the system's error number then.
    bool failed() const { return failed_; }
    int error() const { return error_; }
    // Games handed over so far.
    uint64_t games() const { return games_; }

private:
    int peek();
    int get();
    bool fill();
    void read_tag(PgnGame& game);
    void skip_comment();
    void skip_line();
    void skip_variation();
    void read_token(std::string& token);

    PgnSource source_;
    size_t max_moves_;
    std::vector<unsigned char> buffer_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false, failed_ = false;
    int error_ = 0;
    bool line_start_ = true;  // the next byte begins a line
    uint64_t games_ = 0;
};

// The longest tag value and move token kept; longer ones are cut (the rest is still read).
constexpr size_t PGN_MAX_TAG_VALUE = 256;
constexpr size_t PGN_MAX_TOKEN = 32;
