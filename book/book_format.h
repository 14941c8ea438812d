// SPDX-License-Identifier: GPL-3.0-or-later
// book_format.h: the byte layout of the two opening-book files, written down once for the
// engine's reader (book.cpp) and the builder (tamsk-book). Every number is little-endian
// whatever the host: the helpers move records to and from bytes one byte at a time.
#pragma once

#include <cstdint>

// The file pairs the engine looks for in its working directory, in this order.
constexpr const char* BOOK_BASE_NAMES[2] = {"Tamskbook", "book"};
constexpr const char* BOOK_DATA_SUFFIX = ".dat";
constexpr const char* BOOK_INDEX_SUFFIX = ".ind";

// BookIndexRecord: 8 bytes; key (u32 key_check), data record number (i32, negative: no data).
// The index file is a run of these, sorted by key, ascending and unsigned.
struct BookIndexRecord {
    uint32_t key;
    int32_t data_record;
};
static_assert(sizeof(BookIndexRecord) == 8);
constexpr int BOOK_INDEX_RECORD_SIZE = 8;

// BookDataRecord: 24 bytes; key (u32), white wins, black wins, draws (u32 each), average
// rating of white's players and of black's players (u16 each), side to move in the
// position (u16: 0 white, 1 black), spare (u16, written 0). Record n starts at byte n x 24.
struct BookDataRecord {
    uint32_t key;
    uint32_t white_wins;
    uint32_t black_wins;
    uint32_t draws;
    uint16_t white_rating;
    uint16_t black_rating;
    uint16_t side_to_move;
    uint16_t spare;
};
static_assert(sizeof(BookDataRecord) == 24);
constexpr int BOOK_DATA_RECORD_SIZE = 24;

inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void write_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void write_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

inline BookIndexRecord decode_index_record(const uint8_t* p) {
    return {read_le32(p), int32_t(read_le32(p + 4))};
}
inline void encode_index_record(uint8_t* p, const BookIndexRecord& r) {
    write_le32(p, r.key);
    write_le32(p + 4, uint32_t(r.data_record));
}

inline BookDataRecord decode_data_record(const uint8_t* p) {
    return {read_le32(p),      read_le32(p + 4),  read_le32(p + 8),  read_le32(p + 12),
            read_le16(p + 16), read_le16(p + 18), read_le16(p + 20), read_le16(p + 22)};
}
inline void encode_data_record(uint8_t* p, const BookDataRecord& r) {
    write_le32(p, r.key);
    write_le32(p + 4, r.white_wins);
    write_le32(p + 8, r.black_wins);
    write_le32(p + 12, r.draws);
    write_le16(p + 16, r.white_rating);
    write_le16(p + 18, r.black_rating);
    write_le16(p + 20, r.side_to_move);
    write_le16(p + 22, r.spare);
}
