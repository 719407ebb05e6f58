#include "base/console.hpp"

#include <cerrno>
#include <unistd.h>

void writeConsole(std::string_view text) {
    ssize_t r;
    do {
        r = ::write(STDOUT_FILENO, text.data(), text.size());
    } while (r < 0 && errno == EINTR);
}
