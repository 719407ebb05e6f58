// After the run: the server's audit log and console output against what the
// clients know they sent and received.
//
// Audit log: every line is one whole record "[YYYY-MM-DD HH:MM:SS.mmm] [peer]
// <- RECV: text" or "-> SEND: text" with no control byte in it, timestamps in
// file order, peers all known. Per connection the records are the messages it
// completed, each RECV followed by the SEND of its reply when it deserves one.
// A connection the client drained (the server had handled every byte) must
// show exactly its messages; one that was reset or never read, a prefix of
// them. Each SEND must have the exact shape of its reply with a correct
// BodyLength and CheckSum, and must be byte for byte the reply the client
// received, where it received one.
//
// Console: every line is one the server prints, peer values in it escaped;
// every connection has one "New Connection Accepted" and one "Client
// Disconnected" line; there is one logon line per Logon answered and one order
// line per order answered; the status line's last refresh shows 0.
#pragma once

#include "client_conn.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct CheckFigures {
    uint64_t lines = 0, recv = 0, send = 0;
    uint64_t connections = 0, exact = 0, prefix = 0;
    uint64_t lost = 0;  // messages or replies a drained connection lacks a record for
    uint64_t ordersFinishedAfterReset = 0, resetWhileWaiting = 0;
    uint64_t logonReplies = 0, orderReplies = 0;  // SEND records of each kind
    uint64_t accepted = 0, disconnected = 0;
    long lastActive = -1;  // the count on the status line's last refresh
    uint64_t errors = 0;
    std::vector<std::string> errorTexts;  // the first few

    void error(const std::string& what);
};

// Checks the audit log at `logPath`; adds to `out`.
void checkAuditLog(const std::string& logPath, ConnRegistry& registry, const Target& target,
                   CheckFigures& out);

// Checks the console output at `consolePath`; adds to `out`. Runs after
// checkAuditLog, whose reply counts it compares with.
void checkConsole(const std::string& consolePath, ConnRegistry& registry, CheckFigures& out);

// The count on the last status-line refresh in the console output, or -1.
long lastStatusCount(const std::string& consolePath);
