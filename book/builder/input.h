// SPDX-License-Identifier: GPL-3.0-or-later
// input.h: the bytes of one game file, plain or compressed. The format is told by the
// first bytes of the data, not by the name: gzip, bzip2, xz and zstd streams are unpacked
// on the fly (several streams one after another are read as one text); anything else is
// read as it is. Standard input is read the same way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `name` ("-": standard input) and finds its format. False with error() set on
    // failure.
    bool open(const std::string& name);
    // Fills up to `n` bytes of text: the number filled, 0 at the end, -1 on failure (a read
    // error, a corrupt or truncated stream) with error() set. Interrupted reads return -1
    // with error() "interrupted" when `stop` is set.
    long read(uint8_t* out, size_t n);
    void close();

    const std::string& error() const { return error_; }
    const char* format() const;       // "plain", "gzip", "bzip2", "xz" or "zstd"
    uint64_t consumed() const { return consumed_; }  // bytes of the file read so far
    uint64_t size() const { return size_; }          // 0 when unknown (a pipe)

    // Set from a signal handler to end a blocked read.
    static std::atomic<int> stop;

private:
    enum Format { PLAIN, GZIP, BZIP2, XZ, ZSTD };
    bool fill_raw();
    bool fail(const std::string& what);
    long read_plain(uint8_t* out, size_t n);
    long unpack(uint8_t* out, size_t n);
    bool start_stream();
    void end_stream();

    int fd_ = -1;
    bool own_fd_ = false;
    Format format_ = PLAIN;
    std::unique_ptr<uint8_t[]> raw_;
    size_t raw_pos_ = 0, raw_end_ = 0;
    bool raw_eof_ = false;
    bool in_stream_ = false;  // a compressed stream is started and not yet ended
    uint64_t consumed_ = 0, size_ = 0;
    std::string error_;
    struct Decoders;
    std::unique_ptr<Decoders> dec_;
};
