// Whole writes: a write(2) or send(2) may take only part of the bytes, or be
// cut short by a signal; these loop until every byte is out or one fails.
#pragma once

#include <string_view>

// Writes all of `bytes` to `fd` with write(2): a file, a pipe, a terminal.
// False when a write fails, with errno telling why (EPIPE when nothing more
// goes out).
bool writeAll(int fd, std::string_view bytes);

// The same for a socket, with send(2) and MSG_NOSIGNAL: a peer that went away
// gives EPIPE here instead of raising SIGPIPE.
bool sendAll(int fd, std::string_view bytes);
