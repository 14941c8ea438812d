// SPDX-License-Identifier: GPL-3.0-or-later
// process.cpp: fork/exec with two pipes, non-blocking line reads with a deadline.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// Runs a child process over two pipes and reads its output against deadlines taken from a
// monotonic clock. Output flows through read_more into pending_, from which read_line cuts single
// lines; wait_for and drain are built on read_line, while read_all takes the buffer whole. pid_
// stays positive until the child is reaped, so running() can still be true for a child that has
// already exited.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool keep_stderr) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
    // With the signal ignored, writing to a child that has gone fails with an error, which
    // send_raw turns into a quiet return, instead of ending the test process. The setting covers
    // the whole process.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        if (!keep_stderr) {
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd >= 0) dup2(null_fd, 2);
        }
        // The child must drop its own copy of the input pipe's write end, or it would never see
        // end of input after close_input.
        close(in_pipe[0]), close(in_pipe[1]), close(out_pipe[0]), close(out_pipe[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; wait_exit then reports 127.
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        return;
    }
    pid_ = pid;
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
}

ChildProcess::~ChildProcess() {
    // Closing the input first lets a child that stops at end of input finish by itself during the
    // wait below.
    if (to_child_ >= 0) close(to_child_);
    if (pid_ > 0) {
        if (wait_exit(2000) == -1) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    if (from_child_ >= 0) close(from_child_);
}

void ChildProcess::send(const std::string& line) { send_raw(line + "\n"); }

void ChildProcess::send_raw(const std::string& bytes) {
    if (to_child_ < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(to_child_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A pipe may accept only part of the bytes, so the next write resumes after those already
        // taken.
        done += size_t(n);
    }
}

void ChildProcess::close_input() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
}

bool ChildProcess::read_more(long long deadline) {
    for (;;) {
        if (eof_ || from_child_ < 0) return false;
        // The time left is worked out again on each pass, so interrupted calls do not extend the
        // deadline.
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{from_child_, POLLIN, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[4096];
        ssize_t n = read(from_child_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, size_t(n));
        return true;
    }
}

bool ChildProcess::read_line(std::string& line, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The buffer is searched before any reading, so lines already received are returned even
        // after end of output. With "id\r\nuciok\n" buffered, the result is "id" and "uciok\n"
        // stays. An unfinished last line remains for read_all.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, nl + 1);
            return true;
        }
        if (!read_more(deadline)) return false;
    }
}

std::string ChildProcess::wait_for(const std::string& prefix, int timeout_ms, std::vector<std::string>* seen) {
    // One deadline covers the whole wait, so a child that keeps printing other lines cannot
    // prolong it. End of output also gives "".
    const long long deadline = now_ms() + timeout_ms;
    std::string line;
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0 || !read_line(line, int(left))) return "";
        if (seen) seen->push_back(line);
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    }
}

std::string ChildProcess::read_all(int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    while (read_more(deadline)) {
    }
    std::string all;
    all.swap(pending_);
    return all;
}

// Each line restarts the quiet period, so the total time has no limit while the child keeps
// writing.
std::vector<std::string> ChildProcess::drain(int quiet_ms) {
    std::vector<std::string> lines;
    std::string line;
    while (read_line(line, quiet_ms)) lines.push_back(line);
    return lines;
}

int ChildProcess::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        // Tested after waitpid, so even a timeout of 0 notices a child that has already ended.
        if (now_ms() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        usleep(5000);
    }
}

void ChildProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string stockfish_path() {
    for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"})
        if (access(p, X_OK) == 0) return p;
    return "";
}
