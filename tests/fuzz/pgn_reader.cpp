// SPDX-License-Identifier: GPL-3.0-or-later
// pgn_reader.cpp: PGN text through tamsk-book's reader and builder: the game splitter, the
// tags, the move reader on the engine's board, the counting and the writing of a pair.
// Every game the reader hands over must keep to its limits.
#include <cstdio>
#include <string>

#include "book/builder/builder.h"
#include "book/builder/pgn.h"
#include "fuzz_support.h"

constexpr size_t MAX_PLIES = 60;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare_engine_process(false);
    init_builder_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* in = std::tmpfile();
    if (!in) fuzz::fail("no temporary file");
    if (size > 0 && std::fwrite(data, 1, size, in) != size) fuzz::fail("cannot write the input");
    std::rewind(in);

    BookBuilder builder(BuildOptions{}, [](const std::string&) {});
    PgnReader reader(in, MAX_PLIES);
    PgnGame game;
    uint64_t games = 0;
    while (reader.next(game)) {
        if (game.number != ++games) fuzz::fail("games numbered out of order");
        if (game.moves.size() > MAX_PLIES) fuzz::fail("more moves than the limit");
        for (const std::string& move : game.moves)
            if (move.empty() || move.size() > PGN_MAX_TOKEN) fuzz::fail("a move token outside the limits");
        for (const std::string* tag : {&game.white, &game.black, &game.event, &game.white_elo, &game.black_elo,
                                       &game.result, &game.fen})
            if (tag->size() > PGN_MAX_TAG_VALUE) fuzz::fail("a tag value beyond the limit");
        builder.add_game(game);
    }
    if (reader.failed()) fuzz::fail("reading a temporary file failed");
    std::fclose(in);

    std::FILE* index = std::tmpfile();
    std::FILE* dat = std::tmpfile();
    if (!index || !dat) fuzz::fail("no temporary file");
    if (!builder.write(index, dat)) fuzz::fail("writing the pair failed");
    std::fclose(index);
    std::fclose(dat);
    return 0;
}
