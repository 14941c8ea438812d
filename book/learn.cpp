// SPDX-License-Identifier: GPL-3.0-or-later
// learn.cpp: the learning file "TAMSK.LRN". After a deep search of an opening position the
// engine records the position, the move it played, the score and the depth; when learning
// is switched on the whole file is poured into the transposition tables (through
// learned_store, which the shell points at the tables' store).
// Owns learn_file and learn_record_count. Every value is written little-endian, byte by byte.
// Several engines may share the file (a tournament starts them all in one folder): every
// change to it is made under an exclusive lock, every load under a shared one.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../board/board.h"
#include "../board/options.h"
#include "../board/output.h"
#include "book.h"

std::FILE* learn_file = nullptr;
int32_t learn_record_count = 0;
LearnedStore learned_store = nullptr;
// Opened with a count above LEARN_MAX_COUNT: learn_record_count is then this program's own
// place in the file, counted from record 1, and not the file's end.
static bool learn_wrapping = false;

// Another engine holds the lock for a moment (one search of the file and one or two
// records written); a lock not had after learn_lock_wait is given up, so that a search's
// record is skipped rather than its move held back.
constexpr int learn_lock_wait = 200;  // milliseconds in all
constexpr int learn_lock_poll = 10;   // milliseconds between tries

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
    engine_output.send_line((std::string("info string learning off: cannot ") + what + " " + LEARN_FILE_NAME + ": " +
               std::strerror(error))
                  .c_str());
}

// Tells the GUI that the lock was not had, and what was left undone for it.
static void report_unlocked(const char* skipped, int error) {
    const std::string why =
        error == EWOULDBLOCK ? "held by another engine" : std::string("cannot lock: ") + std::strerror(error);
    engine_output.send_line((std::string("info string learning: ") + LEARN_FILE_NAME + " " + why + ", " + skipped).c_str());
}

// Takes the advisory lock on the open file, LOCK_SH to read it or LOCK_EX to change it,
// trying every learn_lock_poll ms for learn_lock_wait ms; returns 0 when had, else the
// error. flock locks belong to an opening of the file, not to a process: every engine (and
// every thread that opens the file for itself) excludes the others, and no other opening
// of the file in this process can drop the lock by closing. Once had, stdio is made to
// forget the bytes it holds, which another engine may have changed since.
static int lock_learning(int how) {
    for (int waited = 0;; waited += learn_lock_poll) {
        if (flock(fileno(learn_file), how | LOCK_NB) == 0) {
            std::fflush(learn_file);
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK || waited >= learn_lock_wait) return error;
        const timespec pause{0, learn_lock_poll * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

// Every write has been flushed already (write_record), so the lock can go at once.
static void unlock_learning() { flock(fileno(learn_file), LOCK_UN); }

// With the exclusive lock held, makes the header agree with the file and points
// learn_record_count at the place of the next new record. A file shorter than a header
// gets a fresh one (count 1). A count up to LEARN_MAX_COUNT is trusted only as far as the
// whole records the file holds: an engine ended between appending a record and counting
// it, or another engine that appended meanwhile, leaves them differing; then the records
// are counted, and the next record follows them without a gap. A larger count is kept and
// goes on counting; a program that finds it when `opening` writes its new records from
// record 1 on. Returns false when the file cannot be read or written.
static bool settle_header(bool opening) {
    const long length = file_length();
    if (length < 0) return false;
    uint8_t b[LEARN_RECORD_SIZE] = {};
    if (length < LEARN_RECORD_SIZE) {
        put_u32(b, 1);
        learn_wrapping = false;
        learn_record_count = 1;
        return write_record(0, b);
    }
    if (!read_record(0, b)) return false;
    const uint32_t count = get_u32(b);
    const uint32_t whole = uint32_t(length / LEARN_RECORD_SIZE);
    if (count > LEARN_MAX_COUNT) {
        if (opening) learn_wrapping = true, learn_record_count = 1;
        if (!learn_wrapping) learn_record_count = int32_t(whole);
        return true;
    }
    learn_wrapping = false;
    learn_record_count = int32_t(whole);
    if (count == whole) return true;
    put_u32(b, whole);
    return write_record(0, b);
}

// Opens the learning file for update, creating it when it does not exist, and loads it
// (which gives a file shorter than a header a fresh one). A file that can be neither
// opened nor created leaves learning off.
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

    // 2. A missing file is created empty, never truncated: another engine starting in the
    // same folder may have created it a moment ago, and its header is written under the lock
    if (!learn_file) {
        const int fd = open(LEARN_FILE_NAME, O_RDWR | O_CREAT, 0666);
        learn_file = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
        if (!learn_file) {
            report_failure("create", errno);
            if (fd >= 0) close(fd);
            learn_enabled = 0;
            return;
        }
    }

    // 3. Its records into the transposition tables
    load_learning();
}

// Settles the header and pours every whole record into the transposition table of its
// side at its key_index (the tables give it their learned age); later records win a shared
// slot.
void load_learning() {
    if (!learn_file) return;

    // 1. The header count, under the exclusive lock; above LEARN_MAX_COUNT the file is
    // written again from record 1. A count that disagrees with the file's whole records
    // (a program ended between appending a record and counting it, or a file cut short) is
    // set to them.
    int error = lock_learning(LOCK_EX);
    if (error) {
        report_unlocked("not loaded", error);
        return;
    }
    const bool settled = settle_header(true);
    error = errno;
    unlock_learning();
    if (!settled) {
        report_failure("write", error);
        close_learning();
        learn_enabled = 0;
        return;
    }
    if (!learned_store) return;

    // 2. Every whole record after the header, whatever the count says, under a shared lock
    error = lock_learning(LOCK_SH);
    if (error) {
        report_unlocked("not loaded", error);
        return;
    }
    uint8_t b[LEARN_RECORD_SIZE];
    for (long k = 1; read_record(k, b); k++) {
        const LearnRecord r = decode_record(b);
        learned_store(r.side != 0 ? BLACK : WHITE, r.index, r.check, r.move, r.score, r.bound, r.depth);
    }
    unlock_learning();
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

    // 2. Right after the set-up, a position lost (both scores -150 or below) or won without
    // doubt (both 200 or more, and near each other) is not worth a record
    const int P = int16_t(one_ply_score), S = int16_t(score);
    const bool a = P > -150 || S > -150;
    const bool b = P < 200 || S < 200;
    const bool c = std::abs(P - S) > 200;
    if (game_ply_now < 2 && !(a && (b || c))) return;

    uint8_t record[LEARN_RECORD_SIZE];
    encode_record(LearnRecord{check, index, int16_t(score), LEARN_BOUND_EXACT, int8_t(depth), uint8_t(side),
                              pack_move(from, to)},
                  record);

    // 3. The rest under the exclusive lock, with the header settled against the file as
    // it is now, whatever other engines wrote to it since it was loaded
    const int error = lock_learning(LOCK_EX);
    if (error) {
        report_unlocked("this search not recorded", error);
        return;
    }
    if (!settle_header(false)) {
        unlock_learning();
        return;
    }

    // 4. The position's record is improved in place, and only by a deeper search
    uint8_t old[LEARN_RECORD_SIZE];
    for (long k = 1; read_record(k, old); k++) {
        const LearnRecord r = decode_record(old);
        if (r.check != check) continue;
        if (r.depth < depth) write_record(k, record);
        unlock_learning();
        return;
    }

    // 5. A new position goes after the records counted, and then the header counts it
    if (write_record(learn_record_count, record)) {
        learn_record_count++;
        uint8_t header[LEARN_RECORD_SIZE];
        if (read_record(0, header)) {
            put_u32(header, get_u32(header) + 1);
            write_record(0, header);
        }
    }
    unlock_learning();
}
