/*
 * Sends a text to standard output or standard error with one write(2), which is repeated when a
 * signal interrupts it.
 */
#include "base/console.hpp"

#include <cerrno>
#include <unistd.h>

namespace {

void writeOnce(int fd, std::string_view text) {
    ssize_t r;
    do {
        r = ::write(fd, text.data(), text.size());
    } while (r < 0 && errno == EINTR);
}

}  // namespace

void writeConsole(std::string_view text) { writeOnce(STDOUT_FILENO, text); }

void writeError(std::string_view text) { writeOnce(STDERR_FILENO, text); }
