// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_support.cpp: scratch folder, files, standard input and the option defaults for the
// fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "book/book.h"
#include "search/search.h"
#include "shell/shell.h"

namespace fuzz {

// mkdtemp writes the chosen name over the six X's, so this has to be a writable array; from then
// on it holds the path that the exit handler deletes.
static char scratch_dir[] = "/tmp/tamsk-fuzz-XXXXXX";

static void remove_scratch_dir() {
    if (learn_file) close_learning();
    if (book_open) close_book();
    // The process steps out of the folder before deleting it; if that fails, nothing is deleted.
    if (chdir("/") != 0) return;
    const std::string command = std::string("rm -rf '") + scratch_dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", scratch_dir);
}

Position& position() {
    // Never freed, so no destructor runs at exit and the reference stays valid in exit handlers
    // too.
    static Position* const pos = new Position();
    return *pos;
}

void prepare_engine_process(bool initialise) {
    if (!mkdtemp(scratch_dir) || chdir(scratch_dir) != 0) fail("cannot make a scratch folder");
    std::atexit(remove_scratch_dir);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 1) < 0) fail("cannot send standard output to /dev/null");
    close(null_fd);
    // Until a target feeds its own bytes, a read of standard input meets end of file at once.
    feed_standard_input(nullptr, 0);
    if (!initialise) return;
    hash_mb = 1;
    ensure_initialised(position());
}

void write_file(const char* path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) fail(std::string("cannot write ") + path);
    // An empty input may come with a null pointer, as in the call from prepare_engine_process, so
    // fwrite is skipped and the file is left empty.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail(std::string("cannot write ") + path);
    std::fclose(f);
}

std::string read_file(const char* path) {
    std::string out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void feed_standard_input(const uint8_t* data, size_t size) {
    write_file("standard-input", data, size);
    const int fd = open("standard-input", O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) fail("cannot redirect standard input");
    close(fd);
    reset_input();
}

void feed_silent_input() {
    // Made once and reused for each input. The write end stays open in this process: closing it
    // would turn the silence into an end of file.
    static int pipe_fds[2] = {-1, -1};
    if (pipe_fds[0] < 0 && pipe(pipe_fds) != 0) fail("cannot make a pipe");
    if (dup2(pipe_fds[0], 0) < 0) fail("cannot redirect standard input");
    reset_input();
}

void reset_options() {
    if (learn_enabled) close_learning();
    learn_enabled = 0;
    contempt = 0, engine_flags = 0, style_solid = 0, style_risky = 0;
    multipv_count = 1, multipv_exact = 1, book_enabled = 0, book_requested = 0;
    forward_pruning = 0, extensions = 0, nullmove_r = 0;
    quit_requested = 0;
    searcher.pondering = 0;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::fflush(stderr);
    // abort raises SIGABRT, which libFuzzer reports as a crash, and skips the atexit handlers, so
    // the scratch folder stays on disk.
    std::abort();
}

}  // namespace fuzz
