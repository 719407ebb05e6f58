/*
 * Output text waits in one string until a flush, while complain writes at once, so callers flush
 * first to keep the two in order.
 */
#include "tools/log/output.hpp"

#include "base/write_all.hpp"
#include "tools/log/decode.hpp"

#include <cerrno>
#include <unistd.h>

namespace qlog {

void emit(int fd, std::string_view s) {
    // _exit runs no destructors, so text still waiting is dropped.
    if (!writeAll(fd, s)) ::_exit(errno == EPIPE ? 0 : 2);
}

void complain(std::string_view object, std::string_view reason) {
    std::string line(programName);
    line += ": ";
    appendSafe(line, object);
    line += ": ";
    line += reason;
    line += '\n';
    emit(2, line);
}

void Output::flush() {
    emit(1, text);
    text.clear();
}

void Output::write(std::string_view s) {
    flush();
    emit(1, s);
}

}  // namespace qlog
