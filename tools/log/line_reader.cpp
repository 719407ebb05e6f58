/*
 * Turns the bytes of a descriptor into lines by keeping a window over one buffer: beg_ to end_ is
 * read but not yet handed out, and the part before scanned_ is known to hold no line feed. next()
 * searches that window and calls fill() when it finds no line end. The views it hands out point
 * into the buffer, so they hold only until the next call, which may move, grow or overwrite it.
 * End and Partial are not final: a later call reads again, and so finds what was appended
 * meanwhile.
 */
#include "tools/log/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qlog {

namespace {
constexpr std::size_t blockBytes = std::size_t{1} << 20;
}

LineReader::LineReader(int fd) : fd_(fd), buf_(4 * blockBytes) {}

void LineReader::reset(int fd) {
    fd_ = fd;
    beg_ = end_ = scanned_ = 0;
    lineNo_ = 0;
    skipping_ = false;
    dropped_ = 0;
    // One long line must not keep its memory for the next descriptor.
    if (buf_.size() > 4 * blockBytes) {
        buf_.assign(4 * blockBytes, 0);
        buf_.shrink_to_fit();
    }
}

bool LineReader::fill() {
    if (beg_ > 0 && (buf_.size() - end_ < blockBytes)) {
        // Move the waiting bytes to the front.
        std::memmove(buf_.data(), buf_.data() + beg_, end_ - beg_);
        end_ -= beg_;
        scanned_ -= beg_;
        beg_ = 0;
    }
    // Doubling leaves at least 1 MiB for the read: a full 4 MiB buffer becomes 8 MiB.
    if (buf_.size() - end_ < blockBytes) buf_.resize(buf_.size() * 2);
    while (true) {
        const ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError_ = true;
        if (n <= 0) return false;
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

LineReader::Got LineReader::next(std::string_view& line) {
    while (true) {
        const char* nl =
            static_cast<const char*>(std::memchr(buf_.data() + scanned_, '\n', end_ - scanned_));
        if (nl != nullptr) {
            const auto at = static_cast<std::size_t>(nl - buf_.data());
            line = std::string_view(buf_.data() + beg_, at - beg_);
            lastBytes_ = dropped_ + line.size() + 1;
            dropped_ = 0;
            beg_ = scanned_ = at + 1;
            ++lineNo_;
            // The tail of a dropped line may itself be short, so skipping_ decides as well as the
            // size.
            if (skipping_ || line.size() > maxLineBytes) {
                skipping_ = false;
                return Got::TooLong;
            }
            return Got::Line;
        }
        // After fill() only the new bytes are searched.
        scanned_ = end_;
        if (end_ - beg_ > maxLineBytes) {
            // Keep nothing of an over-long line; report it at its end.
            skipping_ = true;
            dropped_ += end_ - beg_;
            beg_ = scanned_ = end_ = 0;
        }
        if (!fill()) {
            if (readError_) {
                // Cleared so that the next call tries to read again.
                readError_ = false;
                return Got::Error;
            }
            if (beg_ == end_) return Got::End;
            // Nothing is consumed: once the line feed arrives, the same bytes come back as part of
            // a whole line.
            line = pending();
            return Got::Partial;
        }
    }
}

LineReader::Got LineReader::nextRun(std::string_view& run) {
    // While the buffer is not larger than a line may be, no line in it is
    // too long, and the run ends at the last line feed read.
    if (!skipping_ && buf_.size() <= maxLineBytes && scanned_ < end_) {
        const void* last = ::memrchr(buf_.data() + scanned_, '\n', end_ - scanned_);
        if (last != nullptr) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(last) - buf_.data());
            run = std::string_view(buf_.data() + beg_, at + 1 - beg_);
            beg_ = scanned_ = at + 1;
            return Got::Line;
        }
    }
    const Got got = next(run);
    // The line feed still sits in the buffer right behind the line.
    if (got == Got::Line) run = std::string_view(run.data(), run.size() + 1);  // its line feed
    return got;
}

std::string_view LineReader::pending() const {
    return std::string_view(buf_.data() + beg_, end_ - beg_);
}

void LineReader::dropPending() {
    // The abandoned bytes count as one line, which keeps later line numbers right.
    if (beg_ != end_ || skipping_) ++lineNo_;
    beg_ = scanned_ = end_ = 0;
    skipping_ = false;
    dropped_ = 0;
}

}  // namespace qlog
