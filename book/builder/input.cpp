// SPDX-License-Identifier: GPL-3.0-or-later
// input.cpp: plain and compressed game files through zlib, libbz2, liblzma and libzstd.
// The raw bytes come in 1 MB reads; the decoders write straight into the caller's buffer,
// so no unpacked copy of the file exists anywhere.
#include "input.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

// Reads a file as one stream of bytes, unpacking it on the way when its first bytes show a known
// compressor. open() detects the format; read() then copies plain bytes or runs the matching
// decoder, and both paths draw on one raw buffer that fill_raw() tops up, with the unused bytes
// between raw_pos_ and raw_end_. read() gives the number of bytes, 0 at the end and -1 on an error
// kept in error_. Setting this flag makes the next attempt to read raw bytes fail as interrupted.
std::atomic<int> InputFile::stop{0};

static constexpr size_t RAW_SIZE = 1 << 20;

// Only the decoder of the current format is in use, between start_stream() and end_stream(). The
// zstd one is kept across streams and files and freed with the object.
struct InputFile::Decoders {
    z_stream gz{};
    bz_stream bz{};
    lzma_stream xz = LZMA_STREAM_INIT;
    ZSTD_DStream* zs = nullptr;
    size_t zstd_pending = 0;  // last answer of the zstd decoder: 0 when a frame is complete
};

InputFile::InputFile() : raw_(new uint8_t[RAW_SIZE]), dec_(new Decoders) {}

InputFile::~InputFile() {
    close();
    if (dec_->zs) ZSTD_freeDStream(dec_->zs);
}

const char* InputFile::format() const {
    // Indexed by format_, so the names must stay in the order of the format values.
    static const char* const NAMES[] = {"plain", "gzip", "bzip2", "xz", "zstd"};
    return NAMES[format_];
}

// Returns false so that callers can fail in one statement; those that return a byte count add ",
// -1".
bool InputFile::fail(const std::string& what) {
    error_ = what;
    return false;
}

// Reads more raw bytes behind those not used yet; false at the end of the file or on an
// error (error_ set).
bool InputFile::fill_raw() {
    if (raw_eof_) return false;
    // Moving the unused bytes to the front makes room but voids pointers into the buffer, which is
    // why unpack() takes `in` anew on each pass.
    if (raw_pos_ > 0) {
        std::memmove(raw_.get(), raw_.get() + raw_pos_, raw_end_ - raw_pos_);
        raw_end_ -= raw_pos_;
        raw_pos_ = 0;
    }
    if (raw_end_ == RAW_SIZE) return true;
    for (;;) {
        // Checked before each attempt, so a signal that sets the flag and breaks off a waiting
        // read is noticed on the retry after EINTR.
        if (stop) return fail("interrupted");
        const ssize_t n = ::read(fd_, raw_.get() + raw_end_, RAW_SIZE - raw_end_);
        if (n > 0) {
            raw_end_ += size_t(n);
            consumed_ += uint64_t(n);
            return true;
        }
        if (n == 0) {
            raw_eof_ = true;
            return false;
        }
        if (errno != EINTR) return fail(std::strerror(errno));
    }
}

// The format from the first bytes: the magic numbers of the four compressors.
bool InputFile::open(const std::string& name) {
    // Comes before format_ is reset, because ending a stream left open depends on the old format.
    close();
    error_.clear();
    raw_pos_ = raw_end_ = 0;
    raw_eof_ = in_stream_ = false;
    consumed_ = size_ = 0;
    format_ = PLAIN;
    if (name == "-") {
        fd_ = 0;
        // Standard input is not ours, so close() leaves it open.
        own_fd_ = false;
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return fail(std::strerror(errno));
        own_fd_ = true;
    }
    struct stat st;
    // The size stays 0 for pipes and other inputs that are not regular files.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    // A pipe may deliver a few bytes at a time, so reading goes on until the longest magic number,
    // 6 bytes for xz, fits or the input ends.
    while (raw_end_ < 6 && fill_raw()) {
    }
    // fill_raw() returns false both at the end and on an error; only error_ tells them apart. A
    // file shorter than 6 bytes is still fine.
    if (!error_.empty()) return false;
    const uint8_t* b = raw_.get();
    const size_t n = raw_end_;
    // The bytes are looked at but not consumed: raw_pos_ stays 0, so the decoder sees the magic
    // number again. Whatever matches nothing is read as plain.
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        format_ = GZIP;
    else if (n >= 3 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h')
        format_ = BZIP2;
    else if (n >= 6 && std::memcmp(b, "\xFD" "7zXZ\0", 6) == 0)
        format_ = XZ;
    else if (n >= 4 && b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD)
        format_ = ZSTD;
    return true;
}

void InputFile::close() {
    if (in_stream_) end_stream();
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    own_fd_ = false;
}

long InputFile::read(uint8_t* out, size_t n) {
    if (fd_ < 0) return 0;
    return format_ == PLAIN ? read_plain(out, n) : unpack(out, n);
}

long InputFile::read_plain(uint8_t* out, size_t n) {
    // May give fewer than `n` bytes; only 0 means the end.
    if (raw_pos_ == raw_end_ && !fill_raw()) return error_.empty() ? 0 : -1;
    const size_t k = std::min(n, raw_end_ - raw_pos_);
    std::memcpy(out, raw_.get() + raw_pos_, k);
    raw_pos_ += k;
    return long(k);
}

// Starts a decoder at a stream's first byte, which must carry the format's magic number.
bool InputFile::start_stream() {
    Decoders& d = *dec_;
    const uint8_t* b = raw_.get() + raw_pos_;
    const size_t n = raw_end_ - raw_pos_;
    // Checked again for every stream, since gzip and bzip2 files may hold several in a row and
    // other bytes may follow the last one.
    bool magic = false;
    switch (format_) {
        case GZIP: magic = n >= 2 && b[0] == 0x1F && b[1] == 0x8B; break;
        case BZIP2: magic = n >= 3 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h'; break;
        default: magic = true; break;  // xz and zstd read what follows themselves
    }
    if (!magic) return fail(std::string("unexpected data after the end of the ") + format() + " stream");
    int ok = 0;
    switch (format_) {
        // 15 is the largest window; adding 16 makes zlib accept a gzip wrapper only.
        case GZIP: d.gz = z_stream{}; ok = inflateInit2(&d.gz, 15 + 16) == Z_OK; break;
        case BZIP2: d.bz = bz_stream{}; ok = BZ2_bzDecompressInit(&d.bz, 0, 0) == BZ_OK; break;
        case XZ:
            d.xz = LZMA_STREAM_INIT;
            // No memory limit, and one decoder for all streams of the file, which then reports the
            // end only once it is told that the input is finished.
            ok = lzma_stream_decoder(&d.xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            break;
        case ZSTD:
            if (!d.zs) d.zs = ZSTD_createDStream();
            ok = d.zs && !ZSTD_isError(ZSTD_initDStream(d.zs));
            // Starts as not complete, so a file that stops inside its first frame is not taken for
            // a whole one.
            d.zstd_pending = 1;
            break;
        default: break;
    }
    if (!ok) return fail(std::string("cannot start the ") + format() + " decoder (out of memory)");
    in_stream_ = true;
    return true;
}

void InputFile::end_stream() {
    switch (format_) {
        case GZIP: inflateEnd(&dec_->gz); break;
        case BZIP2: BZ2_bzDecompressEnd(&dec_->bz); break;
        case XZ: lzma_end(&dec_->xz); break;
        default: break;
    }
    in_stream_ = false;
}

// Loops until at least one byte is produced, because a return of 0 would mean the end: a pass may
// well consume header bytes and yield nothing.
long InputFile::unpack(uint8_t* out, size_t n) {
    Decoders& d = *dec_;
    size_t produced = 0;
    while (produced == 0) {
        // The end of the file is no reason to stop here, as the decoder may still hold output.
        if (raw_pos_ == raw_end_ && !fill_raw() && !error_.empty()) return -1;
        if (!in_stream_) {
            if (raw_pos_ == raw_end_) return 0;  // the end, after whole streams
            if (!start_stream()) return -1;
        }
        // raw_eof_: what is in the buffer is all the input there is
        uint8_t* in = raw_.get() + raw_pos_;
        const size_t avail = raw_end_ - raw_pos_;
        size_t used = 0, made = 0;
        bool ended = false;
        std::string bad;
        switch (format_) {
            case GZIP: {
                d.gz.next_in = in, d.gz.avail_in = uInt(avail);
                d.gz.next_out = out + produced, d.gz.avail_out = uInt(n - produced);
                const int r = inflate(&d.gz, Z_NO_FLUSH);
                // What the decoder took and made follows from what it left: of 1000 bytes with 200
                // left over, 800 were used.
                used = avail - d.gz.avail_in, made = n - produced - d.gz.avail_out;
                if (r == Z_STREAM_END)
                    ended = true;
                else if (r != Z_OK && r != Z_BUF_ERROR)
                    bad = std::string("corrupt gzip data (") + (d.gz.msg ? d.gz.msg : zError(r)) + ")";
                break;
            }
            case BZIP2: {
                d.bz.next_in = reinterpret_cast<char*>(in), d.bz.avail_in = unsigned(avail);
                d.bz.next_out = reinterpret_cast<char*>(out + produced), d.bz.avail_out = unsigned(n - produced);
                const int r = BZ2_bzDecompress(&d.bz);
                used = avail - d.bz.avail_in, made = n - produced - d.bz.avail_out;
                if (r == BZ_STREAM_END)
                    ended = true;
                else if (r == BZ_MEM_ERROR)
                    bad = "out of memory in the bzip2 decoder";
                else if (r != BZ_OK)
                    bad = "corrupt bzip2 data";
                break;
            }
            case XZ: {
                d.xz.next_in = in, d.xz.avail_in = avail;
                d.xz.next_out = out + produced, d.xz.avail_out = n - produced;
                // Without LZMA_FINISH at the end of the file the concatenating decoder would keep
                // waiting for another stream.
                const lzma_ret r = lzma_code(&d.xz, raw_eof_ ? LZMA_FINISH : LZMA_RUN);
                used = avail - d.xz.avail_in, made = n - produced - d.xz.avail_out;
                if (r == LZMA_STREAM_END)
                    ended = true;
                else if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR)
                    bad = "out of memory in the xz decoder";
                else if (r != LZMA_OK && r != LZMA_BUF_ERROR)
                    bad = "corrupt xz data";
                break;
            }
            case ZSTD: {
                ZSTD_inBuffer ib{in, avail, 0};
                ZSTD_outBuffer ob{out + produced, n - produced, 0};
                const size_t r = ZSTD_decompressStream(d.zs, &ob, &ib);
                used = ib.pos, made = ob.pos;
                if (ZSTD_isError(r))
                    bad = std::string("corrupt zstd data (") + ZSTD_getErrorName(r) + ")";
                else if (ib.pos || ob.pos)
                    d.zstd_pending = r;  // an idle call starts the next frame: not the answer wanted
                // Frames follow one another up to the end of the file, which must fall
                // between two of them
                if (bad.empty() && raw_eof_ && used == avail && made == 0 && d.zstd_pending == 0) ended = true;
                break;
            }
            default: break;
        }
        raw_pos_ += used;
        produced += made;
        if (!bad.empty()) return fail(bad), -1;
        if (ended) {
            // Back to the loop condition: output already made is returned, else the next stream is
            // started or the end reported.
            end_stream();
            continue;
        }
        if (used == 0 && made == 0) {
            // The decoder wants more input than there is
            if (raw_eof_ || !fill_raw()) {
                // A failed read also lands here and keeps its own message instead of being called
                // truncation.
                if (!error_.empty()) return -1;
                return fail(std::string("truncated ") + format() + " data (the file ends inside a stream)"), -1;
            }
        }
    }
    return long(produced);
}
