/*
 * Runs write(2) and send(2) through one loop, which drops the bytes taken from the front of the
 * view and offers the rest again.
 */
#include "base/write_all.hpp"

#include <cerrno>
#include <cstddef>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Calls `put` until all of `bytes` went out; `put` is write(2) or send(2).
template <typename Put>
bool putAll(std::string_view bytes, Put put) {
    while (!bytes.empty()) {
        const ssize_t n = put(bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 does not set errno, so without this the caller would read an older
            // value.
            if (n == 0) errno = EPIPE;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    return putAll(bytes, [fd](std::string_view b) { return ::write(fd, b.data(), b.size()); });
}

bool sendAll(int fd, std::string_view bytes) {
    return putAll(
        bytes, [fd](std::string_view b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); });
}
