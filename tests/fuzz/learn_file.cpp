// SPDX-License-Identifier: GPL-3.0-or-later
// learn_file.cpp: a fuzzed "TAMSK.LRN" loaded into the transposition tables, the next
// record written, the file loaded again and a short search run from the start position
// over what was learnt. The file keeps every whole record it had before the write and
// grows by at most one record.
#include <cstring>
#include <string>

#include "board/board.h"
#include "book/book.h"
#include "book/book_format.h"
#include "fuzz_support.h"
#include "search/search.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare_engine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Position& pos = fuzz::position();
    fuzz::reset_options();
    fuzz::feed_silent_input();
    tt_clear();
    new_game(pos);
    fuzz::write_file(LEARN_FILE_NAME, data, size);

    // 1. Load, as "setoption name Learn value true" does
    learn_enabled = 1;
    open_learning();
    if (!learn_enabled || !learn_file) fuzz::fail("learning did not start on a writable file");
    const std::string before = fuzz::read_file(LEARN_FILE_NAME);

    // 2. The next record: the start position after a deep search. Only the header, the
    // start position's own record and the slot of the new record may change.
    const uint32_t start_check = pos.key_check, start_index = pos.key_index;
    const size_t slot = size_t(learn_record_count) * LEARN_RECORD_SIZE;
    size_t own = 0;
    for (size_t k = LEARN_RECORD_SIZE; k + LEARN_RECORD_SIZE <= before.size() && !own; k += LEARN_RECORD_SIZE)
        if (read_le32(reinterpret_cast<const uint8_t*>(before.data()) + k) == start_check) own = k;
    write_learning(start_check, start_index, 12, 28, 25, 9, WHITE, 20, 0, 0);
    const std::string after = fuzz::read_file(LEARN_FILE_NAME);
    const size_t whole = before.size() / LEARN_RECORD_SIZE * LEARN_RECORD_SIZE;
    if (after.size() > whole + LEARN_RECORD_SIZE && after.size() > before.size())
        fuzz::fail("one record write grew the file from " + std::to_string(before.size()) + " to " +
                   std::to_string(after.size()) + " bytes");
    for (size_t k = LEARN_RECORD_SIZE; k + LEARN_RECORD_SIZE <= whole; k += LEARN_RECORD_SIZE) {
        if (k == own || k == slot) continue;
        if (after.size() < k + LEARN_RECORD_SIZE ||
            std::memcmp(before.data() + k, after.data() + k, LEARN_RECORD_SIZE) != 0)
            fuzz::fail("the write changed the record at byte " + std::to_string(k));
    }

    // 3. Loaded again, then searched over
    close_learning();
    open_learning();
    pos.ply = 1;
    read_go_limits("go depth 4");
    searcher.node_limit = 3000;
    think(pos, pos.side_to_move);

    close_learning();
    learn_enabled = 0;
    return 0;
}
