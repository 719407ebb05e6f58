// Process-wide state shared by start-up, the sessions, the audit log and the
// status line. All of it is set up by start-up before any other thread runs.
#pragma once

#include <cstdint>
#include <mutex>

// The one lock: guards `active` and every audit record write.
inline std::mutex logMutex;

// Number of open sessions; changed and read only while holding logMutex.
inline int64_t active = 0;

// Descriptor of the audit log opened for appending, or -1 when it could not
// be opened. Set once at start-up, read-only afterwards.
inline int logFile = -1;
