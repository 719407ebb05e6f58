// Lines of a file descriptor through one large buffer: read(2) in big
// blocks and memchr for the line ends, so a log of gigabytes reads at the
// speed of the page cache. A line longer than the buffer grows it, up to a
// bound; memory stays that of the longest line, not of the file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qlog {

// The longest line kept whole, without its line feed (a 1 MiB message
// escaped is at most 4 MiB). A line of exactly this length is read; one byte
// more and it is skipped as too long.
inline constexpr std::size_t maxLineBytes = std::size_t{16} << 20;
// The reason given for a skipped line, naming the same limit.
inline constexpr const char* tooLongText = "line longer than 16 MiB (16777216 bytes), skipped";
static_assert(maxLineBytes == 16777216);

class LineReader {
public:
    enum class Got {
        Line,     // a whole line (without its line feed)
        Partial,  // no more data now, and bytes without a line feed are waiting
        End,      // no more data now, nothing waiting
        TooLong,  // a line longer than maxLineBytes was skipped (line holds nothing)
        Error,    // read failed; errno tells why
    };

    explicit LineReader(int fd = -1);
    void reset(int fd);  // a new descriptor (or the same one after lseek), empty buffer
    Got next(std::string_view& line);
    // Like next, but Line gives every whole line waiting in the buffer at
    // once, each with its line feed (at least one line). lineNumber() and
    // lastLineBytes() then do not count them.
    Got nextRun(std::string_view& run);
    std::string_view pending() const;  // the bytes waiting without a line feed
    void dropPending();
    uint64_t lineNumber() const { return lineNo_; }  // of the line last returned
    // Bytes of the file the last Line or TooLong took, its line feed
    // included (an over-long line's dropped bytes too).
    uint64_t lastLineBytes() const { return lastBytes_; }
    int fd() const { return fd_; }

private:
    bool fill();  // false at end of data or error (errno set, readError_)

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t beg_ = 0, end_ = 0, scanned_ = 0;
    uint64_t lineNo_ = 0;
    bool skipping_ = false;  // inside an over-long line
    uint64_t dropped_ = 0;   // bytes of the over-long line dropped so far
    uint64_t lastBytes_ = 0;
    bool readError_ = false;
};

}  // namespace qlog
