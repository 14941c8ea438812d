// SPDX-License-Identifier: GPL-3.0-or-later
// learning_file.h: what the learning-file tests share: a scratch working directory, the
// file's bytes read and written as they are on disk, records laid out by hand, and the
// position keys worked out from a FEN without the engine's tables.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh directory under /tmp, removed with its files at the end. enter() makes it the
// working directory until the end (or leave()).
class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/tamsk-learn-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~ScratchDir() {
        leave();
        remove_tree(path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool enter() {
        char here[4096];
        if (!getcwd(here, sizeof here)) return false;
        previous_ = here;
        return chdir(path_.c_str()) == 0;
    }
    void leave() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
        previous_.clear();
    }

private:
    static void remove_tree(const std::string& dir) {
        if (dir.empty()) return;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                const std::string p = dir + "/" + name;
                if (std::remove(p.c_str()) != 0) remove_tree(p);
            }
            closedir(d);
        }
        rmdir(dir.c_str());
    }
    std::string path_, previous_;
};

// The whole file, or nothing when it cannot be read.
inline Bytes read_bytes(const std::string& path) {
    Bytes b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

inline void write_bytes(const std::string& path, const Bytes& b) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

inline uint32_t le32(const Bytes& b, size_t at) {
    return at + 4 > b.size() ? 0xDEADBEEF : b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t le16(const Bytes& b, size_t at) { return at + 2 > b.size() ? 0xDEAD : uint16_t(b[at] | b[at + 1] << 8); }

// One record as the file lays it out: key_check, key_index, score, bound, depth, side, a
// zero byte, the move.
struct RecordFields {
    uint32_t check, index;
    int score, depth, side;
    int from, to;
};

inline Bytes record_bytes(const RecordFields& r, int bound = 1) {
    Bytes b(16, 0);
    for (int i = 0; i < 4; i++) b[i] = uint8_t(r.check >> (8 * i)), b[4 + i] = uint8_t(r.index >> (8 * i));
    b[8] = uint8_t(r.score & 0xFF), b[9] = uint8_t((r.score >> 8) & 0xFF);
    b[10] = uint8_t(bound), b[11] = uint8_t(r.depth), b[12] = uint8_t(r.side), b[13] = 0;
    const int move = r.from * 64 + r.to;
    b[14] = uint8_t(move & 0xFF), b[15] = uint8_t(move >> 8);
    return b;
}

// A header with the given count followed by the records.
inline Bytes learning_file(uint32_t count, const std::vector<RecordFields>& records) {
    Bytes b(16, 0);
    for (int i = 0; i < 4; i++) b[i] = uint8_t(count >> (8 * i));
    for (const RecordFields& r : records) {
        const Bytes rb = record_bytes(r);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    return b;
}

// Record k (1 on) of the file, or nothing when the file is too short.
inline Bytes record_at(const Bytes& file, size_t k) {
    if ((k + 1) * 16 > file.size()) return {};
    return Bytes(file.begin() + long(k * 16), file.begin() + long(k * 16 + 16));
}

// Square number of a coordinate such as "e4" (a1 = 0).
inline int square_of(const char* text) { return (text[1] - '1') * 8 + (text[0] - 'a'); }

struct PositionKeys {
    uint32_t index, check;
};

// key_index and key_check of the FEN's placement, from the key generator written out here
// again: starting at 0x41C64E6F, x += x >> 11 gives the index half and then the check half
// of every (colour, type pawn..king, square a1..h8) in that order; a position's keys XOR the
// halves of its pieces. Side to move, castling and en passant do not enter.
inline PositionKeys keys_of_fen(const std::string& fen) {
    static uint32_t halves[2][7][64][2];
    static bool filled = false;
    if (!filled) {
        uint32_t x = 0x41C64E6Fu;
        for (int c = 0; c < 2; c++)
            for (int t = 1; t <= 6; t++)
                for (int s = 0; s < 64; s++) {
                    x += x >> 11;
                    halves[c][t][s][0] = x;
                    x += x >> 11;
                    halves[c][t][s][1] = x;
                }
        filled = true;
    }
    PositionKeys k{0, 0};
    int rank = 7, file = 0;
    for (char ch : fen) {
        if (ch == ' ') break;
        if (ch == '/') {
            rank--, file = 0;
        } else if (ch >= '1' && ch <= '8') {
            file += ch - '0';
        } else {
            const char* types = "pnbrqk";
            const char lower = char(ch | 0x20);
            const int type = int(std::strchr(types, lower) - types) + 1;
            const int colour = ch == lower ? 1 : 0;
            const int sq = rank * 8 + file++;
            k.index ^= halves[colour][type][sq][0];
            k.check ^= halves[colour][type][sq][1];
        }
    }
    return k;
}
