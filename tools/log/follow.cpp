#include "tools/log/follow.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qlog {

namespace {

constexpr std::size_t tailBytes = 32;

bool readAt(int fd, std::string& out, std::size_t n, uint64_t at) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return got == n;
}

}  // namespace

bool openFollow(FollowState& s, bool fromStart) {
    const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    s.fd = fd;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.consumed = 0;
    s.tail.clear();
    if (!fromStart && st.st_size > 0) {
        // Start after the last line feed of the last 64 KiB.
        const auto size = static_cast<uint64_t>(st.st_size);
        const uint64_t from = size > 65536 ? size - 65536 : 0;
        std::string block;
        readAt(fd, block, static_cast<std::size_t>(size - from), from);
        const std::size_t nl = block.rfind('\n');
        s.consumed = nl == std::string::npos ? size : from + nl + 1;
        const std::size_t keep = std::min<uint64_t>(tailBytes, s.consumed - from);
        if (nl != std::string::npos) s.tail = block.substr(nl + 1 - keep, keep);
    }
    ::lseek(fd, static_cast<off_t>(s.consumed), SEEK_SET);
    return true;
}

void noteLine(FollowState& s, std::string_view line) {
    s.consumed += line.size() + 1;
    if (line.size() + 1 >= tailBytes) {
        s.tail.assign(line.substr(line.size() + 1 - tailBytes));
    } else {
        s.tail.append(line);
        if (s.tail.size() + 1 > tailBytes) s.tail.erase(0, s.tail.size() + 1 - tailBytes);
    }
    s.tail += '\n';
}

Change checkFollow(FollowState& s) {
    struct stat byName {};
    if (::stat(s.path.c_str(), &byName) == 0 &&
        (byName.st_dev != s.dev || byName.st_ino != s.ino)) {
        const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(s.fd);
            s.fd = fd;
            s.dev = byName.st_dev;
            s.ino = byName.st_ino;
            s.consumed = 0;
            s.tail.clear();
            return Change::Replaced;
        }
    }
    struct stat st {};
    if (::fstat(s.fd, &st) != 0) return Change::None;
    bool cut = static_cast<uint64_t>(st.st_size) < s.consumed;
    if (!cut && !s.tail.empty()) {
        std::string now;
        cut = !readAt(s.fd, now, s.tail.size(), s.consumed - s.tail.size()) || now != s.tail;
    }
    if (!cut) return Change::None;
    ::lseek(s.fd, 0, SEEK_SET);
    s.consumed = 0;
    s.tail.clear();
    return Change::Truncated;
}

}  // namespace qlog
