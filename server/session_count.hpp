// The number of open sessions, shown by the status line. Changed and read
// only through these two functions, under the lock the audit log uses too.
#pragma once

#include <cstdint>

// Adds `delta` (+1 when a session opens, -1 when it ends).
void changeActive(int64_t delta);

// The current number of open sessions.
int64_t activeCount();
