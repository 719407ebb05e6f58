// The audit log "quorvane.log": one line per complete inbound message and per
// reply, "[timestamp] [peer] direction message\n", appended with one write(2)
// per record while holding logMutex, so records never interleave and appear in
// the order of their timestamps. A record is written whole or not at all: one
// the file system could only take part of (a full disk) is cut off again.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* auditLogName = "quorvane.log";
inline constexpr std::string_view recvDirection = "<- RECV:";
inline constexpr std::string_view sendDirection = "-> SEND:";

// Opens the log for appending (created 0644). On failure prints
// "Logger Error: open quorvane.log: <reason>"; records are then dropped.
void openAuditLog();

// Closes the log if it is open; later records are dropped.
void closeAuditLog();

// Appends one record. SOH shows as "|", other control bytes as "\xNN", so a
// record is always exactly one line. Never reports a failure.
void logAudit(std::string_view remoteAddr, std::string_view direction, std::string_view msg);

// The record text for the given timestamp text, as logAudit writes it.
std::string formatAuditRecord(std::string_view timestamp, std::string_view remoteAddr,
                              std::string_view direction, std::string_view msg);
