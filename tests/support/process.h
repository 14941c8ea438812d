// SPDX-License-Identifier: GPL-3.0-or-later
// process.h: a child process driven through pipes, line by line, as a chess GUI drives an
// engine. Used by the end-to-end tests (the engine itself) and by the oracle tests
// (Stockfish's "go perft").
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `argv[0]` with the given arguments; stderr goes to /dev/null unless keep_stderr.
    explicit ChildProcess(const std::vector<std::string>& argv, bool keep_stderr = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // Writes text and a line feed.
    void send(const std::string& line);
    // Writes raw bytes.
    void send_raw(const std::string& bytes);
    // Closes the child's standard input (end of input).
    void close_input();
    // Reads one line (without the line feed); false on timeout or end of output.
    bool read_line(std::string& line, int timeout_ms);
    // Reads lines until one starts with `prefix`; returns it, or "" on timeout. Every line
    // read on the way is appended to `seen` when given.
    std::string wait_for(const std::string& prefix, int timeout_ms, std::vector<std::string>* seen = nullptr);
    // Reads everything the child writes until it closes its output (or timeout_ms passes),
    // including a last line without a line feed; lines already buffered come first.
    std::string read_all(int timeout_ms);
    // Reads every line that arrives within timeout_ms of the previous one.
    std::vector<std::string> drain(int quiet_ms);
    // Waits for the process to end; returns its exit code, or -1 on timeout (then kills it).
    int wait_exit(int timeout_ms);
    // Ends the process at once with SIGKILL, as a GUI may at the end of a game, and reaps it.
    void kill_now();

private:
    // Waits until the deadline for output and appends one read of it to pending_; false on
    // timeout or at the end of the output.
    bool read_more(long long deadline);

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
    bool eof_ = false;
};

// Milliseconds of a monotonic clock.
long long now_ms();

// Path of Debian's Stockfish, or "" when it is not installed.
std::string stockfish_path();
