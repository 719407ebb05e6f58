// Local wall-clock texts for the audit log and the status line. The broken-down
// local time is looked up once per second per thread and reused, so the time
// zone is not consulted for every record.
#pragma once

#include <cstddef>
#include <ctime>

// "YYYY-MM-DD HH:MM:SS.mmm", milliseconds truncated.
inline constexpr std::size_t auditTimestampLen = 23;
void formatAuditTimestamp(const timespec& now, char out[auditTimestampLen]);

// "HH:MM:SS".
inline constexpr std::size_t clockTextLen = 8;
void formatClockText(time_t now, char out[clockTextLen]);

// The current wall-clock time.
timespec wallClockNow();
