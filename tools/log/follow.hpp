// Following a growing log (-f): where reading starts, and how to tell that
// the file was truncated in place (copy and truncate rotation) or replaced
// by another file under its name. Polling; nothing but stat and pread.
#pragma once

#include "base/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qlog {

struct FollowState {
    std::string path;
    UniqueFd fd;
    uint64_t consumed = 0;  // offset just after the last whole line handed out
    std::string tail;       // the last bytes before `consumed`, to see a rewrite
    dev_t dev = 0;
    ino_t ino = 0;
};

// Opens `path` for following from the start of its last `lastLines` whole
// lines (0: after the last whole line; SIZE_MAX: from the start of the file),
// as tail -n does. Returns false with errno set when it cannot be opened.
bool openFollow(FollowState& s, std::size_t lastLines);

// Notes a line (without its line feed) handed out that took `bytes` of the
// file (its line feed and, for an over-long line, the bytes not kept).
void noteLine(FollowState& s, std::string_view line, uint64_t bytes);

enum class Change { None, Truncated, Replaced };

// Called when no more data has come: Truncated when the file is now shorter
// than what was read or its bytes before that point changed (it was cut and
// grew again); Replaced when the name now leads to another file. The caller
// then reads on from the start of the same file (its descriptor is rewound)
// or of the new one (the descriptor is swapped).
Change checkFollow(FollowState& s);

}  // namespace qlog
