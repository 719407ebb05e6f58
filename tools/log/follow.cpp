#include "tools/log/follow.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

bool openFollow(FollowState& s, std::size_t lastLines) {
    UniqueFd opened(::open(s.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened.valid()) return false;
    struct stat st {};
    // Closing a valid descriptor leaves errno as fstat set it.
    if (::fstat(opened.get(), &st) != 0) return false;
    s.fd = std::move(opened);
    const int fd = s.fd.get();
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.consumed = 0;
    s.tail.clear();
    const auto size = static_cast<uint64_t>(st.st_size);
    if (lastLines != SIZE_MAX && size > 0) {
        // Back from the end, a block at a time, to just after the line feed
        // that ends the line before the last `lastLines` whole ones. Bytes
        // after the last line feed are a record still being written.
        std::size_t need = lastLines + 1;
        uint64_t end = size;
        bool found = false;
        std::string block;
        while (end > 0 && !found) {
            const uint64_t from = end > 65536 ? end - 65536 : 0;
            readAt(fd, block, static_cast<std::size_t>(end - from), from);
            for (std::size_t i = block.size(); i-- > 0;) {
                if (block[i] == '\n' && --need == 0) {
                    s.consumed = from + i + 1;
                    found = true;
                    break;
                }
            }
            end = from;
        }
        // No line feed at all and nothing wanted: skip the unfinished line.
        if (!found && lastLines == 0) s.consumed = size;
        const std::size_t keep = std::min<uint64_t>(tailBytes, s.consumed);
        if (found) readAt(fd, s.tail, keep, s.consumed - keep);
    }
    ::lseek(fd, static_cast<off_t>(s.consumed), SEEK_SET);
    return true;
}

void noteLine(FollowState& s, std::string_view line, uint64_t bytes) {
    s.consumed += bytes;
    // Bytes were dropped before `line`: what came before is unknown.
    if (bytes > line.size() + 1) s.tail.clear();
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
        UniqueFd fd(::open(s.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.valid()) {
            s.fd = std::move(fd);
            s.dev = byName.st_dev;
            s.ino = byName.st_ino;
            s.consumed = 0;
            s.tail.clear();
            return Change::Replaced;
        }
    }
    struct stat st {};
    if (::fstat(s.fd.get(), &st) != 0) return Change::None;
    bool cut = static_cast<uint64_t>(st.st_size) < s.consumed;
    if (!cut && !s.tail.empty()) {
        std::string now;
        cut = !readAt(s.fd.get(), now, s.tail.size(), s.consumed - s.tail.size()) || now != s.tail;
    }
    if (!cut) return Change::None;
    ::lseek(s.fd.get(), 0, SEEK_SET);
    s.consumed = 0;
    s.tail.clear();
    return Change::Truncated;
}

}  // namespace qlog
