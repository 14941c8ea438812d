// SPDX-License-Identifier: GPL-3.0-or-later
// counter.cpp: the table of counts, its run files and the merge that writes the book.
#include "counter.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "../book_format.h"

// ---------------------------------------------------------------------------------------
// Run files
// ---------------------------------------------------------------------------------------

bool RunFiles::write(const PositionCount* counts, size_t n, std::string& error) {
    // Only the choice of folder and name happens under the lock; the file itself is written
    // outside it, so several threads can write runs at the same time, each to a name of its own.
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (folder_.empty()) {
            std::string pattern = parent_ + "/tamsk-book.XXXXXX";
            // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy
            // rather than the string itself.
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            if (!mkdtemp(buf.data())) {
                error = parent_ + ": " + std::strerror(errno);
                return false;
            }
            folder_ = buf.data();
        }
        name = folder_ + "/run-" + std::to_string(names_.size() + 1);
        names_.push_back(name);  // listed before it exists, so that a failure removes it too
    }
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(counts, sizeof(PositionCount), n, f) == n;
    // errno is saved straight after the first failure, because fflush and fclose may overwrite it.
    // The file is closed in every case, and a failure that shows only when the buffers are flushed
    // still makes the run count as failed.
    int err = ok ? 0 : errno;
    if (std::fflush(f) != 0 && ok) ok = false, err = errno;
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) error = name + ": " + std::strerror(err ? err : EIO);
    return ok;
}

std::vector<std::string> RunFiles::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
}

size_t RunFiles::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.size();
}

void RunFiles::remove_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The files go before the folder, as rmdir removes only an empty one. With both lists cleared
    // a second call does nothing, and a later write() would make a new folder.
    for (const std::string& n : names_) unlink(n.c_str());
    names_.clear();
    if (!folder_.empty()) rmdir(folder_.c_str());
    folder_.clear();
}

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------

constexpr int RATING_COUNT_BITS = 24;
// A packed rating holds the number of rated games in its low 24 bits and the sum above them:
// ratings of 2000 and 2100 give a sum of 4100 and a count of 2. The sum cannot overflow its 40
// bits, since fewer than 2^24 ratings of at most 65535 stay below 2^40.
constexpr uint64_t RATING_COUNT_MASK = (uint64_t(1) << RATING_COUNT_BITS) - 1;
// Must be a power of two, like every size reached from it by doubling. It is also the floor: a
// smaller budget still gets this many slots.
constexpr size_t FIRST_SLOTS = size_t(1) << 10;

// The mask stands in for a modulo, which works only for power-of-two sizes. The side to move is
// not mixed in, so the two sides of one key pair start at the same slot and are told apart while
// probing.
static size_t slot_of(uint32_t check, uint32_t index, size_t mask) {
    return size_t(index ^ (check * 0x9E3779B1u)) & mask;
}

// Growing from n to 2n slots holds both tables at once: 3n records in all.
size_t PositionTable::max_slots(size_t budget) {
    // The test asks whether growing from `slots` to twice that fits: three times `slots` records
    // of 40 bytes. With 1048576 bytes, 8192 slots need 983040 and may double, 16384 would need
    // 1966080 and may not, so the answer is 16384. The cap of 2^40 keeps the product within 64
    // bits.
    size_t slots = FIRST_SLOTS;
    while (slots * 2 * 3 / 2 * sizeof(PositionCount) <= budget && slots < (size_t(1) << 40)) slots *= 2;
    return slots;
}

// Without run files the budget is ignored and the limit is set so high that add() keeps doubling
// instead of spilling.
PositionTable::PositionTable(size_t budget, RunFiles* runs)
    : max_slots_(runs ? max_slots(budget) : size_t(1) << 40), runs_(runs) {
    resize(std::min(max_slots_, size_t(1) << 16));
}

// `at` stays null until the mapping has succeeded, so a resize() that throws unmaps nothing.
PositionTable::Pages::~Pages() {
    if (at) munmap(at, bytes);
}

// Builds the new table beside the old one and swaps at the end. If the mapping fails, bad_alloc
// leaves the old table as it was; after the swap the old pages are released when `pages` goes out
// of scope.
void PositionTable::resize(size_t slots) {
    std::unique_ptr<Pages> pages(new Pages);
    pages->bytes = slots * sizeof(PositionCount);
    void* at = mmap(nullptr, pages->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    // Only a hint: the result is ignored, and the table works the same with ordinary pages.
    madvise(at, pages->bytes, MADV_HUGEPAGE);
    pages->at = static_cast<PositionCount*>(at);
    PositionCount* bigger = pages->at;
    const size_t mask = slots - 1;
    for (size_t i = 0; i < slots_; i++) {
        const PositionCount& e = table_[i];
        if (!(e.flags & COUNT_USED)) continue;
        // Every slot changes with the mask, so each count is placed afresh. The counts in a table
        // are distinct, so the first free slot will do and no comparison is needed.
        size_t s = slot_of(e.check, e.index, mask);
        while (bigger[s].flags & COUNT_USED) s = (s + 1) & mask;
        bigger[s] = e;
    }
    pages_.swap(pages);
    table_ = bigger;
    slots_ = slots;
    largest_ = std::max(largest_, slots);
}

// Moves the counts in use to the front of the table; returns how many there are.
size_t PositionTable::gather() {
    // Works in place because `n` never passes `i`, so no count is overwritten before it is read.
    // Afterwards the counts no longer sit where slot_of() looks for them and old copies remain
    // behind the first `n`: the table cannot be probed until it is cleared.
    size_t n = 0;
    for (size_t i = 0; i < slots_; i++)
        if (table_[i].flags & COUNT_USED) table_[n++] = table_[i];
    return n;
}

bool PositionTable::spill() {
    const size_t n = gather();
    // The merge relies on each run being in this order.
    std::sort(table_, table_ + n, CountOrder());
    if (!runs_->write(table_, n, error_)) return false;
    spilled_++;
    // The whole table is cleared, not just the first `n` slots, because gather() leaves stale
    // copies further back that would still be marked as used.
    std::memset(static_cast<void*>(table_), 0, slots_ * sizeof(PositionCount));
    used_ = 0;
    return true;
}

// Adds a rating (0: none) to a packed sum and count; true when the count is now full.
static bool add_rating(uint64_t& ratings, int rating) {
    // A full count takes no more ratings, since one more would carry into the sum above it. A
    // rating of 0 changes neither part, so unrated players do not pull the average down.
    if (rating > 0 && (ratings & RATING_COUNT_MASK) < RATING_COUNT_MASK)
        ratings += (uint64_t(rating) << RATING_COUNT_BITS) + 1;
    return (ratings & RATING_COUNT_MASK) == RATING_COUNT_MASK;
}

bool PositionTable::add(const PositionEvent* events, size_t n) {
    constexpr size_t AHEAD = 8;  // the table is far bigger than the caches: fetch ahead
    for (size_t i = 0; i < n; i++) {
        // A prefetch is only a hint, so a resize or spill before that event is reached costs speed
        // and not correctness.
        if (i + AHEAD < n) __builtin_prefetch(&table_[slot_of(events[i + AHEAD].check, events[i + AHEAD].index, slots_ - 1)], 1);
        // Keeps at least a quarter of the slots free, which is what ends the probe loop below.
        // With 1024 slots, 768 may be used; the next event then grows or spills the table, even if
        // its position is already there.
        if ((used_ + 1) * 4 > slots_ * 3) {
            if (slots_ < max_slots_)
                resize(slots_ * 2);
            else if (!spill())
                return false;
        }
        const PositionEvent& ev = events[i];
        const uint32_t side = ev.side ? COUNT_BLACK : 0;
        // Read after the possible resize, which changes the number of slots.
        const size_t mask = slots_ - 1;
        size_t s = slot_of(ev.check, ev.index, mask);
        for (;; s = (s + 1) & mask) {
            PositionCount& e = table_[s];
            // The flag marks a slot as taken, not the keys, so a position whose check and index
            // are both 0 is counted like any other.
            if (!(e.flags & COUNT_USED)) {
                e.check = ev.check, e.index = ev.index, e.flags = side | COUNT_USED;
                used_++;
                break;
            }
            if (e.check == ev.check && e.index == ev.index && (e.flags & COUNT_BLACK) == side) break;
        }
        PositionCount& e = table_[s];
        if (ev.outcome == 0) e.white_wins++;
        if (ev.outcome == 1) e.black_wins++;
        if (ev.outcome == 2) e.draws++;
        // The single | is deliberate: with || a full white count would skip the call that adds
        // black's rating.
        const bool full = add_rating(e.white_ratings, ev.white_rating) | add_rating(e.black_ratings, ev.black_rating);
        // A full rating count would leave later games out of the average: spill, so that
        // the merge adds every game in
        if (full && runs_ && !spill()) return false;
    }
    return true;
}

// Ends the counting: the slices point into the table, so they hold only while it exists, and add()
// must not follow because the slots are neither cleared nor in probing order. Each slice is sorted
// on its own; write_book() merges them.
std::vector<std::pair<const PositionCount*, size_t>> PositionTable::finish(int parts) {
    const size_t n = gather();
    used_ = 0;
    const size_t k = size_t(std::max(1, parts));
    std::vector<std::pair<const PositionCount*, size_t>> slices;
    for (size_t p = 0; p < k; p++) {
        // Splits without gaps or overlap: 10 counts in 4 parts give 0-2, 2-5, 5-7 and 7-10. With
        // fewer counts than parts some ranges are empty and are left out.
        const size_t from = n * p / k, to = n * (p + 1) / k;
        if (to > from) slices.emplace_back(table_ + from, to - from);
    }
    std::vector<std::thread> threads;
    for (size_t p = 1; p < slices.size(); p++) {
        // The slices hold const pointers; going through table_ gives back a writable one.
        PositionCount* first = table_ + (slices[p].first - table_);
        threads.emplace_back([first, size = slices[p].second]() { std::sort(first, first + size, CountOrder()); });
    }
    // The calling thread sorts the first slice, which starts at table_ because any ranges skipped
    // before it were empty.
    if (!slices.empty()) std::sort(table_, table_ + slices[0].second, CountOrder());
    for (std::thread& t : threads) t.join();
    return slices;
}

// ---------------------------------------------------------------------------------------
// The merge
// ---------------------------------------------------------------------------------------

namespace {

// Sorted counts from a run file (read in pieces) or from memory.
struct Source {
    // `pos` equal to `end` means nothing at hand. For counts in memory `file` stays null and
    // refill() reports the end at once.
    const PositionCount* pos = nullptr;
    const PositionCount* end = nullptr;
    std::FILE* file = nullptr;
    std::string name;
    std::vector<PositionCount> buffer;

    // False at the end of the source or on a read error (`failed` set).
    bool refill(bool& failed) {
        if (!file) return false;
        // Overwrites the buffer, so references to earlier counts of this source are void after the
        // call.
        const size_t n = std::fread(buffer.data(), sizeof(PositionCount), buffer.size(), file);
        if (n == 0) {
            failed = std::ferror(file) != 0;
            return false;
        }
        pos = buffer.data(), end = buffer.data() + n;
        return true;
    }
};

// One position with everything the sources know of it.
struct Total {
    uint32_t check = 0, index = 0, black = 0;
    uint64_t white_wins = 0, black_wins = 0, draws = 0;
    uint64_t white_sum = 0, white_rated = 0, black_sum = 0, black_rated = 0;

    uint64_t games() const { return white_wins + black_wins + draws; }
    // Sets the identity and zeroes the sums but does not count `c`; add() must follow.
    void start(const PositionCount& c) {
        check = c.check, index = c.index, black = c.flags & COUNT_BLACK;
        white_wins = black_wins = draws = white_sum = white_rated = black_sum = black_rated = 0;
    }
    void add(const PositionCount& c) {
        white_wins += c.white_wins, black_wins += c.black_wins, draws += c.draws;
        white_sum += c.white_ratings >> RATING_COUNT_BITS, white_rated += c.white_ratings & RATING_COUNT_MASK;
        black_sum += c.black_ratings >> RATING_COUNT_BITS, black_rated += c.black_ratings & RATING_COUNT_MASK;
    }
    bool same(const PositionCount& c) const {
        return c.check == check && c.index == index && (c.flags & COUNT_BLACK) == black;
    }
};

// Of two positions sharing a key, the one kept: more games, else the smaller key_index,
// else white to move.
bool better(const Total& a, const Total& b) {
    // Positions with the same check differ in index or side, so there is never a tie and the
    // choice does not depend on the order of comparison.
    if (a.games() != b.games()) return a.games() > b.games();
    if (a.index != b.index) return a.index < b.index;
    return a.black < b.black;
}

uint16_t average_rating(uint64_t sum, uint64_t count) {
    if (count == 0) return 0;
    // Rounds to the nearest: a sum of 4101 over 2 games gives 2051.
    const uint64_t a = (sum + count / 2) / count;
    return uint16_t(a > 65535 ? 65535 : a);
}

uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

bool write_book(const std::vector<std::string>& runs,
                const std::vector<std::pair<const PositionCount*, size_t>>& in_memory, uint32_t min_games,
                size_t buffer_budget, std::FILE* index, std::FILE* data, BookTotals& totals, std::string& error,
                const MergeProgress& progress) {
    totals = BookTotals{};
    // 1. The sources, each with its first count at hand
    std::vector<Source> sources(runs.size() + in_memory.size());
    uint64_t total_counts = 0;
    bool failed = false;
    auto close_all = [&]() {
        for (Source& s : sources)
            if (s.file) std::fclose(s.file), s.file = nullptr;
    };
    // Buffer size per run, in records: 64 MiB over 100 runs gives 16777. The lower bound of 1024
    // wins over the budget when there are very many runs.
    const size_t per_run = runs.empty() ? 0
                                        : std::clamp(buffer_budget / runs.size() / sizeof(PositionCount), size_t(1024),
                                                     size_t(1) << 16);
    for (size_t i = 0; i < runs.size(); i++) {
        Source& s = sources[i];
        s.name = runs[i];
        s.file = std::fopen(runs[i].c_str(), "rb");
        if (!s.file) {
            error = runs[i] + ": " + std::strerror(errno);
            close_all();
            return false;
        }
        struct stat st;
        // The total serves only the progress report, so a failing fstat is not an error.
        if (fstat(fileno(s.file), &st) == 0) total_counts += uint64_t(st.st_size) / sizeof(PositionCount);
        s.buffer.resize(per_run);
        // An empty run also returns false, but without `failed`; it stays open and is passed over
        // when the heap is built.
        if (!s.refill(failed) && failed) {
            error = runs[i] + ": " + std::strerror(errno ? errno : EIO);
            close_all();
            return false;
        }
    }
    for (size_t i = 0; i < in_memory.size(); i++) {
        Source& s = sources[runs.size() + i];
        s.pos = in_memory[i].first, s.end = in_memory[i].first + in_memory[i].second;
        total_counts += in_memory[i].second;
    }

    // 2. A heap of the sources by their next count, smallest on top
    std::vector<Source*> heap;
    for (Source& s : sources)
        if (s.pos != s.end) heap.push_back(&s);
    // The standard heap keeps its largest element on top, so the arguments are swapped to bring up
    // the smallest count.
    auto after = [](const Source* a, const Source* b) { return count_before(*b->pos, *a->pos); };
    std::make_heap(heap.begin(), heap.end(), after);

    // 3. The book, one key at a time: the positions of a key come out together
    constexpr size_t BATCH = 4096;
    std::vector<uint8_t> index_bytes(BATCH * BOOK_INDEX_RECORD_SIZE), data_bytes(BATCH * BOOK_DATA_RECORD_SIZE);
    size_t batched = 0;
    int32_t record = 0;
    // Both files advance by the same number of records, so record n of the data file belongs to
    // record n of the index.
    auto flush = [&]() {
        const bool ok = std::fwrite(index_bytes.data(), BOOK_INDEX_RECORD_SIZE, batched, index) == batched &&
                        std::fwrite(data_bytes.data(), BOOK_DATA_RECORD_SIZE, batched, data) == batched;
        batched = 0;
        return ok;
    };
    Total current, best;
    bool have_current = false, have_best = false;
    uint64_t key_survivors = 0, done = 0;
    bool write_failed = false;

    // Ends the key of `best`: writes it when there was a survivor
    auto end_key = [&]() {
        if (!have_best) return;
        // One survivor is kept, the others are collisions. With a minimum of 2 and positions of 5,
        // 3 and 1 games on one key, the last is dropped earlier, the first is written and one
        // collision is counted.
        totals.key_collisions += key_survivors - 1;
        have_best = false;
        key_survivors = 0;
        if (record == INT32_MAX) return;  // the index cannot number more records
        const BookDataRecord d = {best.check,
                                  clamp32(best.white_wins),
                                  clamp32(best.black_wins),
                                  clamp32(best.draws),
                                  average_rating(best.white_sum, best.white_rated),
                                  average_rating(best.black_sum, best.black_rated),
                                  uint16_t(best.black ? 1 : 0),
                                  0};
        // The index stores the number of the data record, counted from 0, so it is encoded before
        // `record` goes up.
        encode_index_record(&index_bytes[batched * BOOK_INDEX_RECORD_SIZE], {best.check, record});
        encode_data_record(&data_bytes[batched * BOOK_DATA_RECORD_SIZE], d);
        record++;
        if (++batched == BATCH && !flush()) write_failed = true;
    };
    // Ends one position: counted, then dropped or put forward for its key
    auto end_position = [&]() {
        totals.positions++;
        if (current.games() < min_games) {
            totals.dropped_min_games++;
            return;
        }
        // Counts arrive sorted by check first, so a different check means that no more positions
        // of the old key can come.
        if (have_best && best.check != current.check) end_key();
        if (!have_best || better(current, best)) best = current;
        have_best = true;
        key_survivors++;
    };

    while (!heap.empty() && !write_failed) {
        // Moves the smallest source to the back, out of the heap. Its position changes below, and
        // changing it inside the heap would break the order.
        std::pop_heap(heap.begin(), heap.end(), after);
        Source* s = heap.back();
        const PositionCount& c = *s->pos;
        if (!have_current || !current.same(c)) {
            if (have_current) end_position();
            current.start(c);
            have_current = true;
        }
        // Must come before the refill below, which may overwrite the buffer that `c` refers to.
        current.add(c);
        if (++s->pos == s->end && !s->refill(failed)) {
            if (failed) {
                error = s->name + ": " + std::strerror(errno ? errno : EIO);
                close_all();
                return false;
            }
            heap.pop_back();
        } else {
            std::push_heap(heap.begin(), heap.end(), after);
        }
        // Reports once every 1048576 counts.
        if ((++done & 0xFFFFF) == 0 && progress && !progress(done, total_counts)) {
            error = "interrupted";
            close_all();
            return false;
        }
    }
    // The last position and the last key have no successor to close them, so they are ended here.
    if (have_current && !write_failed) end_position();
    if (!write_failed) end_key();
    close_all();
    totals.positions_written = uint64_t(record);
    if (write_failed || !flush() || std::fflush(index) != 0 || std::fflush(data) != 0) {
        error = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}
