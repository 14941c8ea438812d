// learn.cpp: the learning file "TAMSK.LRN". After a deep search of an opening position the
// engine records the position, the move it played, the score and the depth; when learning
// is switched on the whole file is poured into the transposition tables (tt, tt_used).
// Owns learn_file and learn_record_count. Every value is written little-endian, byte by byte.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../board/options.h"
#include "../search/search.h"
#include "../search/syzygy.h"
#include "../shell/shell.h"  // send_line
#include "book.h"

std::FILE* learn_file = nullptr;
int32_t learn_record_count = 0;

// One record of the file, as it is laid out in its 16 bytes.
struct LearnRecord {
    uint32_t check;  // key_check of the position: the record's identity
    uint32_t index;  // key_index: the table slot
    int16_t score;   // centipawns, side to move's view
    uint8_t bound;   // always exact
    int8_t depth;    // iteration depth of the search
    uint8_t side;    // side to move: 0 white, 1 black
    uint16_t move;   // from*64+to
};

static uint32_t get_u32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
static uint16_t get_u16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
static void put_u32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b[i] = uint8_t(v >> (8 * i));
}
static void put_u16(uint8_t* b, uint16_t v) { b[0] = uint8_t(v), b[1] = uint8_t(v >> 8); }

// Bytes 0-3 key_check, 4-7 key_index, 8-9 score, 10 bound, 11 depth, 12 side, 13 zero,
// 14-15 move.
static void encode_record(const LearnRecord& r, uint8_t* b) {
    put_u32(b, r.check);
    put_u32(b + 4, r.index);
    put_u16(b + 8, uint16_t(r.score));
    b[10] = r.bound;
    b[11] = uint8_t(r.depth);
    b[12] = r.side;
    b[13] = 0;
    put_u16(b + 14, r.move);
}

static LearnRecord decode_record(const uint8_t* b) {
    return LearnRecord{get_u32(b), get_u32(b + 4), int16_t(get_u16(b + 8)), b[10], int8_t(b[11]), b[12],
                       get_u16(b + 14)};
}

// Reads record k (0 is the header) into b; false on a short or failed read.
static bool read_record(long k, uint8_t* b) {
    return std::fseek(learn_file, k * LEARN_RECORD_SIZE, SEEK_SET) == 0 &&
           std::fread(b, 1, LEARN_RECORD_SIZE, learn_file) == size_t(LEARN_RECORD_SIZE);
}

// Writes record k and pushes it out of the stdio buffer, so that a process killed right
// afterwards (GUIs do that at the end of a game) leaves it in the file.
static bool write_record(long k, const uint8_t* b) {
    const bool ok = std::fseek(learn_file, k * LEARN_RECORD_SIZE, SEEK_SET) == 0 &&
                    std::fwrite(b, 1, LEARN_RECORD_SIZE, learn_file) == size_t(LEARN_RECORD_SIZE) &&
                    std::fflush(learn_file) == 0;
    if (!ok) std::clearerr(learn_file);
    return ok;
}

// Length of the open file in bytes; -1 when it cannot be told.
static long file_length() {
    if (std::fseek(learn_file, 0, SEEK_END) != 0) return -1;
    return std::ftell(learn_file);
}

// Tells the GUI why learning is off; the failure is otherwise silent.
static void report_failure(const char* what, int error) {
    send_line((std::string("info string learning off: cannot ") + what + " " + LEARN_FILE_NAME + ": " +
               std::strerror(error))
                  .c_str());
}

// Opens the learning file for update, creating it with a fresh header when it does not
// exist or holds less than a header, and loads it. A file that can be neither opened nor
// created leaves learning off.
void open_learning() {
    // 1. Open for update; a file already open is closed first
    close_learning();
    learn_file = std::fopen(LEARN_FILE_NAME, "r+b");
    const int open_error = errno;
    if (!learn_file && open_error != ENOENT) {
        // It is there but cannot be used (a directory, no permission): never replace it
        report_failure("open", open_error);
        learn_enabled = 0;
        return;
    }

    // 2. A missing or too short file becomes a header alone: count 1, twelve zero bytes
    if (!learn_file || file_length() < LEARN_RECORD_SIZE) {
        if (learn_file) std::fclose(learn_file);
        learn_file = std::fopen(LEARN_FILE_NAME, "w+b");
        uint8_t header[LEARN_RECORD_SIZE] = {};
        put_u32(header, 1);
        if (!learn_file || !write_record(0, header)) {
            report_failure("create", errno);
            close_learning();
            learn_enabled = 0;
            return;
        }
        learn_record_count = 1;
    }

    // 3. Its records into the transposition tables
    load_learning();
}

// Reads the header and pours every whole record into the transposition table of its side
// at key_index & tt_mask, with age 32; later records win a shared slot.
void load_learning() {
    if (!learn_file || !tt[WHITE] || !tt[BLACK]) return;

    // 1. The header count; above LEARN_MAX_COUNT the file is written again from record 1.
    // A program ended between appending a record and counting it leaves the header short:
    // then the whole records in the file are counted, so the next append keeps them all. A
    // header that counts records the file does not hold (a file cut short) is brought down
    // to the whole records too, so that the next record follows them without a gap of
    // leftover bytes that would load as a record.
    uint8_t b[LEARN_RECORD_SIZE];
    if (!read_record(0, b)) return;
    const uint32_t count = get_u32(b);
    const long length = file_length();
    const uint32_t whole = length > 0 ? uint32_t(length / LEARN_RECORD_SIZE) : 0;
    if (count > LEARN_MAX_COUNT) {
        learn_record_count = 1;
    } else if (whole != count) {
        learn_record_count = int32_t(whole);
        put_u32(b, whole);
        write_record(0, b);
    } else {
        learn_record_count = int32_t(count);
    }

    // 2. Every whole record after the header, whatever the count says
    for (long k = 1; read_record(k, b); k++) {
        const LearnRecord r = decode_record(b);
        HashEntry& e = *tt_slot(r.side != 0 ? BLACK : WHITE, r.index & tt_mask);
        e.check = r.check;
        e.move = r.move;
        e.score = r.score;
        e.flags = r.bound;
        e.depth = r.depth;
        tt_set_age(&e, LEARN_ENTRY_AGE);
        tt_used++;
    }
}

void close_learning() {
    if (learn_file) std::fclose(learn_file);
    learn_file = nullptr;
}

// Records the result of a search of the root position: a new record at the end of the
// file, or an improvement of the position's record by a deeper search. Only searches of
// opening positions early in the game, at depth 5 or more, are recorded.
void write_learning(uint32_t check, uint32_t index, int from, int to, int score, int depth, int side,
                    int one_ply_score, int game_ply_now, int root_phase_now) {
    // 1. Learning on, an opening position, a deep search, early in the game
    if (!learn_enabled || !learn_file) return;
    if (root_phase_now != 0 && root_phase_now != 1) return;
    if (depth <= 4 || game_ply_now >= 60) return;
    // A result of the endgame tables is not a search result: it is probed again, never learned
    if (is_tablebase_score(score)) return;

    // 2. Right after the set-up, a position lost (both scores -150 or below) or won without
    // doubt (both 200 or more, and near each other) is not worth a record
    const int P = int16_t(one_ply_score), S = int16_t(score);
    const bool a = P > -150 || S > -150;
    const bool b = P < 200 || S < 200;
    const bool c = std::abs(P - S) > 200;
    if (game_ply_now < 2 && !(a && (b || c))) return;

    uint8_t record[LEARN_RECORD_SIZE];
    encode_record(LearnRecord{check, index, int16_t(score), BOUND_EXACT, int8_t(depth), uint8_t(side), pack_move(from, to)},
                  record);

    // 3-4. The position's record is improved in place, and only by a deeper search
    uint8_t old[LEARN_RECORD_SIZE];
    for (long k = 1; read_record(k, old); k++) {
        const LearnRecord r = decode_record(old);
        if (r.check != check) continue;
        if (r.depth < depth) write_record(k, record);
        return;
    }

    // 5. A new position goes after the records counted, and then the header counts it
    if (!write_record(learn_record_count, record)) return;
    learn_record_count++;
    uint8_t header[LEARN_RECORD_SIZE];
    if (!read_record(0, header)) return;
    put_u32(header, get_u32(header) + 1);
    write_record(0, header);
}
