// A line put together in a fixed buffer and appended to a string in one
// piece: a listing or finding line has a dozen short parts, and a string
// append each costs more than their bytes. Parts too long for the buffer go
// straight to the string, after what is buffered.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qlog {

class LineWriter {
public:
    explicit LineWriter(std::string& out) : out_(out) {}
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void put(std::string_view s) {
        if (n_ + s.size() > sizeof buf_) {
            flush();
            if (s.size() > sizeof buf_) {
                out_ += s;
                return;
            }
        }
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
    }
    void put(char c) {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    void spaces(std::size_t k) {
        while (k > 0) {
            if (n_ == sizeof buf_) flush();
            const std::size_t now = k < sizeof buf_ - n_ ? k : sizeof buf_ - n_;
            std::memset(buf_ + n_, ' ', now);
            n_ += now;
            k -= now;
        }
    }
    void number(int v) {
        if (n_ + 16 > sizeof buf_) flush();
        n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + sizeof buf_, v).ptr - buf_);
    }
    // Where the next byte lands in the string, once flushed.
    std::size_t position() const { return out_.size() + n_; }
    // The string itself, everything buffered moved into it first: for a
    // part written by a function that appends to strings.
    std::string& string() {
        flush();
        return out_;
    }
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }

private:
    std::string& out_;
    char buf_[512];
    std::size_t n_ = 0;
};

}  // namespace qlog
