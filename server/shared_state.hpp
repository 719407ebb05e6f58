// The one process-wide lock. It serialises the audit log's records and the
// count of open sessions (server/session_count.cpp); no other file takes it.
#pragma once

#include <mutex>

inline std::mutex logMutex;
