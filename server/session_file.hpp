// "quorvane-session.seq": the numbers of the session (the ServerID/ClientID
// pair) kept beside the audit log, so that a reconnect or a restart, kill -9
// included, continues where the session stood. One fixed-length text record,
// rewritten in place with one pwrite(2) on every change; its last line holds
// a checksum of the rest, checked when it is read.
#pragma once

#include "fix/config.hpp"
#include "fix/session_machine.hpp"

#include <string>
#include <string_view>

inline constexpr const char* sessionFileName = "quorvane-session.seq";

// The record for `nums` of the session `cfg`. Its length depends only on the
// two CompIDs, so a rewrite always covers the previous record exactly.
std::string formatSessionRecord(const Config& cfg, const SessionNumbers& nums);

// The same into `out`, reusing its memory: no allocation once it has held one.
void formatSessionRecordInto(std::string& out, const Config& cfg, const SessionNumbers& nums);

enum class RecordRead {
    Ok,            // the numbers of this session
    OtherSession,  // a sound record of another ServerID/ClientID pair (only nextId taken)
    Damaged,       // not a sound record (`why` says what is wrong)
};

RecordRead parseSessionRecord(std::string_view text, const Config& cfg, SessionNumbers& out,
                              std::string& why);
