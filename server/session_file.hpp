// "quorvane-session.SERVERID.CLIENTID.seq": the numbers of a session (its
// ServerID/ClientID pair) kept beside the audit log, so that a reconnect or a
// restart, kill -9 included, continues where the session stood. One fixed-length text record,
// rewritten in place with one pwrite(2) on every change; its last line holds
// a checksum of the rest, checked when it is read.
#pragma once

#include "fix/config.hpp"
#include "fix/session_machine.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// The file of the single session before sessions had files of their own:
// the settings line's session takes it over at start-up.
inline constexpr const char* legacySessionFileName = "quorvane-session.seq";

// How the console names the files of the sessions.
inline constexpr const char* sessionFilePattern = "quorvane-session.SERVERID.CLIENTID";

// The longest a CompID may be once encoded for a file name (see
// sessionFileStem): both of a session fit, with "quorvane-session.", ".orders"
// and ".new", well inside a file name's 255 bytes.
inline constexpr std::size_t maxEncodedCompId = 96;

// Appends `compId` as a piece of a file name: letters, digits, '-' and '_'
// as they are, every other byte (the '.' that separates pieces, '%', '/',
// control bytes, UTF-8) as "%XX". Distinct CompIDs give distinct pieces, and
// a piece never holds '/' nor '.'. False (nothing appended) when the piece
// would be longer than maxEncodedCompId.
bool appendCompIdPiece(std::string& out, std::string_view compId);

// The CompID of a piece appendCompIdPiece made; false for any other text
// (the round trip through appendCompIdPiece must give the piece back).
bool decodeCompIdPiece(std::string_view piece, std::string& compId);

// "quorvane-session.SERVERID.CLIENTID" for the session `cfg`, both pieces
// encoded as appendCompIdPiece does; empty when either is too long. The
// numbers file is the stem and ".seq", the order file the stem and ".orders".
std::string sessionFileStem(const Config& cfg);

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
