// --check: what a strict counterparty would have done with each inbound
// message of the log, in the connection's FIX version: the BeginString of the
// connection's Logon, else the message's own (FIXT.1.1: FIX 5.0 SP2), else
// FIX 4.4. The framing is recomputed from the bytes the record stands for, the
// fields go through that version's dictionary check, and
// the session is followed: TargetCompID against the ServerID, SendingTime
// against the record's time, MsgSeqNum per SenderCompID (seq_follow.hpp).
// Every finding of a message is reported, not only the first.
#pragma once

#include "tools/log/fields_memo.hpp"
#include "tools/log/format.hpp"
#include "tools/log/record.hpp"
#include "tools/log/seq_follow.hpp"

#include "fix/dict_check.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlog {

// One finding about one inbound message.
struct Finding {
    std::string_view name;  // stable: a SessionRejectReason name or one of the names below
    int code = -1;          // SessionRejectReason (0 to 18), -1 where FIX has none
    int tag = 0;            // the field concerned, 0 for the message as a whole
    std::string expected, found;
    std::string text;  // a sentence for a person
    // The texts were made here from bytes already checked (digits, a
    // timestamp): nothing in them needs escaping.
    bool plain = false;
};

// The findings of one message. Cleared between messages without giving back
// their strings' memory: where every message has findings (a load test's
// fixed SendingTime), no message allocates.
class Findings {
public:
    void clear() { n_ = 0; }
    // A new finding with empty texts.
    Finding& add(std::string_view name, int code, int tag);
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Finding* begin() const { return items_.data(); }
    const Finding* end() const { return items_.data() + n_; }

private:
    std::vector<Finding> items_;
    std::size_t n_ = 0;
};

// The names of the findings that are not a SessionRejectReason.
inline constexpr std::string_view garbledName = "garbled";
inline constexpr std::string_view ambiguousName = "ambiguous-bytes";
inline constexpr std::string_view gapName = "msgseqnum-gap";
inline constexpr std::string_view tooLowName = "msgseqnum-too-low";
inline constexpr std::string_view overlapName = "overlapping-connection";
// The session's two SessionRejectReasons, named as the dictionary check
// names its reasons.
inline constexpr std::string_view compIdName = "compid-problem";
inline constexpr std::string_view sendingTimeName = "sendingtime-accuracy";

// The name of a field (FIX 4.4's, else FIX 5.0 SP2's or FIX 4.2's), "" when none.
std::string_view tagName(int tag);

// The bytes a record's message text stands for, in `bytes` (a view into
// `buf`, which is reused): every "|" that begins a field (tag number and "=")
// or ends the message is an SOH, the server's "\xNN" escapes are their bytes.
// Returns false when some "|" is text of a value (a literal "|" the peer
// sent): then SOH and "|" cannot be told apart for certain, and `bytes` holds
// the likeliest reading.
// With `fields`, also notes the first value of each session field, as views
// into `out`.
struct SessionFields {
    std::string_view type, sender, target, seq, sendingTime, reset, possDup, newSeqNo, gapFill;
};
// With `shown`, a message written the common way also has the fields a
// listing line shows noted there (shown->known set); any other is not.
bool messageBytes(std::string_view msg, std::string& buf, std::string_view& bytes,
                  SessionFields* fields = nullptr, ShownFields* shown = nullptr);
// The same, byte by byte for every text: the reference messageBytes is
// held to (a message written the common way, without "\\" and with every
// "|" beginning a field or ending the message, takes a shorter path there).
bool messageBytesPlain(std::string_view msg, std::string& buf, std::string_view& bytes,
                       SessionFields* fields = nullptr);

// Milliseconds since 1970 (UTC) of a record's local time "YYYY-MM-DD
// HH:MM:SS.mmm", read in this process's time zone (TZ). One mktime per hour.
class LocalClock {
public:
    // `localMs`: timestampMs(timestamp), which the caller has.
    int64_t utcMs(std::string_view timestamp, int64_t localMs);

private:
    int64_t hourKey_ = INT64_MIN;  // timestampMs / 3600000 of the cached hour
    int64_t offsetMs_ = 0;         // local scale minus UTC
};

// The date part ("YYYYMMDD") of the day a SendingTime text was last made
// for, by days since 1970; -1: none yet.
struct UtcDayCache {
    int64_t day = -1;
    char text[8] = {};
};

// The part of the check that needs no other message: framing, the
// dictionary, TargetCompID and SendingTime. One per thread; messages in any
// order. The version of a connection is the one of the last Logon this
// object saw on it: on one thread (-j 1) every Logon before a message; with
// threads, where the Logon went to another thread, the message's own.
class MessageCheck {
public:
    // `serverId`: TargetCompID expected (the task file's ServerID); none:
    // not checked.
    explicit MessageCheck(std::optional<std::string> serverId);

    // An inbound record. With `report` its findings go to `out` (cleared
    // first); without it (the record did not pass the filters) only `in` is
    // filled. `in` gets the message's sequence fields: views into `r` and
    // into this object, valid until the next call.
    // With `shown`, the fields a listing line shows are noted there when
    // the message is written the common way (shown->known).
    void look(const Record& r, bool report, Findings& out, SeqInput& in,
              ShownFields* shown = nullptr);

private:
    // parseUtcTimestamp, the last text's result kept.
    bool sendingTimeMs(std::string_view text, int64_t& ms);

    // The version of the message in `bytes` from peer `peer`, of type `type`.
    FixVersion versionOf(std::string_view peer, std::string_view bytes, std::string_view type);

    std::optional<std::string> serverId_;
    // The version of each connection's Logon, by peer.
    std::unordered_map<std::string, FixVersion, PeerHash, PeerEq> logonVersion_;
    bool anyLogon_ = false;  // logonVersion_ is not empty
    std::string buf_, detail_;
    std::vector<DictFinding> dict_;  // the dictionary's findings of the message last checked
    FieldsMemo fieldsMemo_;
    LocalClock clock_;
    std::string lastSendingTime_;
    int64_t lastSendingMs_ = 0;
    bool lastSendingOk_ = false;
    UtcDayCache utcDay_;
};

// The findings of the MsgSeqNum follower's verdict on `in`, appended to
// `out` (they come after a message's other findings).
void addSeqFindings(const SeqVerdict& v, const SeqInput& in, Findings& out);

// The whole check on one thread: each message looked at, then followed.
class Checker {
public:
    explicit Checker(std::optional<std::string> serverId) : message_(std::move(serverId)) {}

    // An inbound record, in log order. With `report` the findings go to
    // `out` (cleared first); without it only the session is followed (the
    // record did not pass the filters).
    void inbound(const Record& r, bool report, Findings& out);
    // A reply, in log order (a connection still open).
    void outbound(const Record& r);

private:
    MessageCheck message_;
    SeqFollower seq_;
};

// The lines under a message's listing line, one per finding:
// "    required-tag-missing (1): 54 Side: expected present, found missing".
void appendFindings(std::string& out, const Findings& findings, const Style& st);

// --json: ,"findings":[{"name":..,"code":n|null,"tag":n|null,"tag_name":..,
// "expected":..,"found":..,"text":..},..]
void appendJsonFindings(std::string& out, const Findings& findings);
// The objects of that array alone, each after a "," unless `first`.
void appendJsonFindingItems(std::string& out, const Findings& findings, bool first);

// --stats --check: findings counted per name, over all and per peer (at most
// maxPeers one by one, the rest together).
class CheckCounts {
public:
    static constexpr std::size_t maxPeers = 1000;
    void add(std::string_view peer, const Findings& findings);
    uint64_t withFindings() const { return total_.messages; }
    void print(std::string& out) const;
    void printJson(std::string& out) const;

private:
    struct Counts {
        uint64_t checked = 0, messages = 0;  // inbound checked, those with findings
        std::vector<uint64_t> byName;        // by index into names_
    };
    std::size_t nameIndex(std::string_view name);
    Counts& peer(std::string_view p);
    void line(std::string& out, const Counts& c) const;
    void json(std::string& out, const Counts& c) const;

    Counts total_, others_;
    bool hasOthers_ = false;
    std::vector<std::string_view> names_;
    std::vector<int> codes_;
    std::vector<std::pair<std::string, Counts>> peers_;
    std::unordered_map<std::string, std::size_t, PeerHash, PeerEq> peerIndex_;
};

}  // namespace qlog
