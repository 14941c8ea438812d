// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_support.h: what the fuzz targets share. Each target reads one kind of outside input
// (UCI lines, a FEN, PGN text, a book pair, a learning file) through the engine's own code,
// in a scratch folder of its own, with the engine's output thrown away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Position;

// The libFuzzer entry points; replay.cpp calls the same ones without libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// The position the target plays on, the same for every input of the process (as a running
// engine keeps its board from command to command).
Position& position();

// Once per process: a fresh scratch folder as the working directory (removed at exit),
// standard output to /dev/null, and (unless the target sets the tables up its own way) the
// engine initialised with the smallest tables.
void prepare_engine_process(bool initialise = true);

// Writes `size` bytes to `path` in the working directory, replacing it.
void write_file(const char* path, const uint8_t* data, size_t size);
// The whole file, or "" when it cannot be read.
std::string read_file(const char* path);

// Makes the bytes the engine's standard input, from the first byte, ending after the last,
// and forgets whatever the line reader had buffered.
void feed_standard_input(const uint8_t* data, size_t size);

// Makes standard input a pipe that stays open with nothing in it: a GUI that says nothing
// while the engine searches.
void feed_silent_input();

// The option variables as a new engine process has them.
void reset_options();

// Stops the process with a message on standard error: an invariant the input broke.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzz
