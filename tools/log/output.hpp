// quorvane-log's own output: standard output through one buffer, and its
// messages about objects (files, the task file, the command line) on
// standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlog {

inline constexpr std::string_view programName = "quorvane-log";

// Writes all of `s` to `fd`; ends the program when that fails: quietly with
// status 0 when the reader went away (a pager closed, "| head"), else with 2.
void emit(int fd, std::string_view s);

// "quorvane-log: OBJECT: REASON" on standard error, the object's bytes made
// safe for a terminal.
void complain(std::string_view object, std::string_view reason);

// Standard output gathered into large writes.
class Output {
public:
    std::string text;  // waiting to be written
    void flushIfFull() {
        if (text.size() >= flushBytes) flush();
    }
    void flush();
    // `s` written now, after what waits.
    void write(std::string_view s);

private:
    static constexpr std::size_t flushBytes = std::size_t{1} << 20;
};

}  // namespace qlog
