#include "tools/log/replies.hpp"

#include "tools/log/decode.hpp"

#include "fix/fix_version.hpp"

#include <algorithm>
#include <utility>

namespace qlog {

namespace {

// The orders of one connection whose Fill is still due, at most.
constexpr std::size_t maxUnfilled = 4096;

// Views `v` of `from` moved onto the same place of `to` (a copy of `from`).
std::string_view moved(std::string_view v, std::string_view from, const std::string& to) {
    if (v.data() == nullptr || v.empty()) return {};
    return std::string_view(to).substr(static_cast<std::size_t>(v.data() - from.data()), v.size());
}

// Session mode: messages the other side does not answer.
bool needsNoAnswer(std::string_view type) { return type == "0" || type == "3" || type == "4"; }

// A BeginString of no version served (FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1;
// log text: the first field's value).
bool foreignBeginString(std::string_view msg) {
    if (msg.substr(0, 2) != "8=") return false;
    const std::size_t bar = msg.find('|');
    return !versionOfBeginString(msg.substr(2, bar == std::string_view::npos ? bar : bar - 2));
}

}  // namespace

Outcome classify(std::string_view msg, const std::optional<std::string>& clientId) {
    std::string_view type, sender;
    typeAndSender(msg, type, sender);
    return classify(type, sender, clientId);
}

Outcome classify(std::string_view type, std::string_view sender,
                 const std::optional<std::string>& clientId) {
    if (clientId) {
        const bool same = sender.find('\\') == std::string_view::npos
                              ? sender == *clientId
                              : decodeValue(sender) == *clientId;
        if (!same) return Outcome::SenderDiffers;
    }
    if (type.empty()) return Outcome::NoMsgType;
    if (type != "A" && type != "0" && type != "D") return Outcome::TypeNotAnswered;
    return Outcome::Answered;
}

ReplyTracker::ReplyTracker(std::optional<std::string> clientId, bool keepLines, Callback onResolved)
    : clientId_(std::move(clientId)), keepLines_(keepLines), cb_(std::move(onResolved)) {}

void ReplyTracker::resolve(std::string_view peer, Slot& s, Outcome o, int64_t replyMs,
                           const Record* reply, std::string_view replyType) {
    Resolution r;
    r.peer = peer;
    r.in = s.in;
    r.type = s.type;
    r.sender = s.sender;
    r.inMs = s.ms;
    r.order = s.order;
    r.selected = s.selected;
    r.session = s.mode == Mode::Session;
    r.afterLogout = s.ended;
    r.outcome = o;
    r.replyMs = replyMs;
    if (reply != nullptr) r.reply = *reply;
    r.replyType = replyType;
    if (s.pending) --waiting_;
    s.pending = false;
    cb_(r);
    s.line.clear();
    s.in = {};
}

void ReplyTracker::close(std::string_view peer, Slot& s) {
    switch (s.mode) {
        case Mode::Plain:
            resolve(peer, s, clientId_ ? Outcome::RecordsEnd : Outcome::NoReply);
            break;
        case Mode::Unknown: {
            // The server never spoke on this connection. A BeginString of no
            // version served is the reason: the default mode would have answered
            // the message whatever its BeginString, session mode drops it.
            if (s.foreignBegin) {
                s.judgedUnanswered = false;
                resolve(peer, s, Outcome::WrongBeginString);
                break;
            }
            // Otherwise judged as the default mode judges.
            const Outcome o = classify(s.type, s.sender, clientId_);
            s.judgedUnanswered = o != Outcome::Answered;
            resolve(peer, s,
                    o != Outcome::Answered ? o
                    : clientId_            ? Outcome::RecordsEnd
                                           : Outcome::NoReply);
            break;
        }
        case Mode::Session:
            resolve(peer, s,
                    needsNoAnswer(s.type) ? Outcome::NoReplyDue
                    : s.foreignBegin      ? Outcome::WrongBeginString
                                          : Outcome::NoReply);
            break;
    }
}

void ReplyTracker::wait(Map::value_type& p, const Record& r, int64_t ms, bool selected,
                        std::string_view type, std::string_view sender) {
    Slot& s = p.second;
    s.ms = ms;
    s.selected = selected;
    s.order = type == "D";
    s.type.assign(type);
    s.sender.assign(sender);
    s.foreignBegin = foreignBeginString(r.msg);
    if (keepLines_) {
        s.line.assign(r.line);
        s.in = {s.line, moved(r.timestamp, r.line, s.line), moved(r.peer, r.line, s.line), r.dir,
                moved(r.msg, r.line, s.line)};
    } else {
        s.in = {};
        s.in.dir = r.dir;
    }
    if (s.mode != Mode::Plain) {
        s.seqNum.assign(fieldValue(r.msg, "34"));
        // An order, a cancel, a replace and a status request are answered
        // by the ExecutionReports that carry their ClOrdID.
        const bool byClOrdId = s.order || type == "F" || type == "G" || type == "H";
        s.clOrdId.assign(byClOrdId ? fieldValue(r.msg, "11") : std::string_view());
    }
    if (s.mode == Mode::Plain) {
        const Outcome o = classify(type, sender, clientId_);
        s.judgedUnanswered = o != Outcome::Answered;
        if (o != Outcome::Answered) {
            resolve(p.first, s, o);
            return;
        }
    }
    if (s.ended) {
        // A Logon after the end begins a session anew on this address.
        if (type != "A") {
            resolve(
                p.first, s,
                type == "5" || needsNoAnswer(type) ? Outcome::NoReplyDue : Outcome::AfterLogout);
            return;
        }
        s.ended = false;
    }
    s.pending = true;
    s.seq = ++seq_;
    ++waiting_;
    due_.push_back({&p.first, &s, s.seq, ms});
}

void ReplyTracker::sessionAnswer(std::string_view peer, Slot& s, const Record& r, int64_t ms,
                                 std::string_view type) {
    if (type == "8") {
        const std::string_view clOrdId = fieldValue(r.msg, "11");
        const std::string_view execType = fieldValue(r.msg, "150");
        const bool fill = execType == "F" || execType == "2";
        // A cancel is answered by PendingCancel or Canceled, a replace by
        // PendingReplace or Replaced, a status request by its ExecType I;
        // an ExecType Rejected refuses either.
        const std::string_view t = s.type;
        if (s.pending && (t == "F" || t == "G" || t == "H") && clOrdId == s.clOrdId &&
            fieldValue(r.msg, "43") != "Y") {
            const bool answers = t == "F"   ? execType == "6" || execType == "4"
                                 : t == "G" ? execType == "E" || execType == "5"
                                            : execType == "I";
            if (answers || execType == "8") {
                resolve(peer, s, answers ? Outcome::Answered : Outcome::Rejected, ms, &r, type);
                return;
            }
        }
        if (s.pending && s.order && clOrdId == s.clOrdId && fieldValue(r.msg, "43") != "Y") {
            const int64_t inMs = s.ms;
            const bool selected = s.selected;
            resolve(peer, s, execType == "8" ? Outcome::Rejected : Outcome::Answered, ms, &r, type);
            if (execType == "8") return;
            if (!fill) {
                if (s.unfilled.size() >= maxUnfilled) s.unfilled.pop_front();
                s.unfilled.push_back({std::string(clOrdId), inMs, selected});
                return;
            }
            Resolution f;
            f.peer = peer;
            f.order = f.fillOnly = f.session = true;
            f.selected = selected;
            f.inMs = inMs;
            f.replyMs = ms;
            cb_(f);
            return;
        }
        if (fill) {
            const auto it = std::find_if(s.unfilled.begin(), s.unfilled.end(),
                                         [&](const Order& o) { return o.clOrdId == clOrdId; });
            if (it != s.unfilled.end()) {
                Resolution f;
                f.peer = peer;
                f.order = f.fillOnly = f.session = true;
                f.selected = it->selected;
                f.inMs = it->ms;
                f.replyMs = ms;
                s.unfilled.erase(it);
                cb_(f);
                return;
            }
        }
    }
    if (!s.pending) return;  // sent on the server's own account
    const std::string_view t = s.type;
    bool answers = false, rejects = false;
    if (type == "3" || type == "j") {
        rejects = fieldValue(r.msg, "45") == s.seqNum;
    } else if (type == "5") {
        // A Logout answers a Logout; to anything else it is the end of the
        // session for a reason given in its Text (a refused Logon, a
        // MsgSeqNum too low).
        answers = t == "5";
        rejects = !answers;
    } else if (type == "9") {
        rejects = t == "F" || t == "G";
    } else if (type == "A") {
        answers = t == "A";
    } else if (type == "0") {
        answers = t == "1" && !fieldValue(r.msg, "112").empty();
    } else if (type == "2") {
        answers = true;  // a gap before this message: the server asks for it
    } else if (type == "4" || fieldValue(r.msg, "43") == "Y") {
        answers = t == "2";
    }
    if (answers || rejects)
        resolve(peer, s, rejects ? Outcome::Rejected : Outcome::Answered, ms, &r, type);
}

void ReplyTracker::add(const Record& r, int64_t ms, bool selected, std::string_view type,
                       std::string_view sender) {
    Map::value_type* it = last_;
    if (it == nullptr || !sameText(it->first, r.peer)) {
        const auto found = peers_.find(r.peer);
        it = found == peers_.end() ? nullptr : &*found;
    }
    if (r.dir == Dir::Send) {
        // A reply to a message the log does not hold (it began after it) is
        // passed over.
        if (it != nullptr) {
            Slot& s = it->second;
            if (s.mode == Mode::Unknown) {
                s.mode = fieldValue(r.msg, "34").empty() ? Mode::Plain : Mode::Session;
                if (s.mode == Mode::Plain && s.pending) {
                    // The message waited for the server's first word; judged
                    // now, as the default mode judges at once.
                    const Outcome o = classify(s.type, s.sender, clientId_);
                    s.judgedUnanswered = o != Outcome::Answered;
                    if (o != Outcome::Answered) resolve(it->first, s, o);
                }
            }
            if (s.mode == Mode::Session) {
                sessionAnswer(it->first, s, r, ms, type);
                if (type == "5") s.ended = true;  // the server closes the connection
            } else {
                if (s.pending)
                    resolve(it->first, s, Outcome::Answered, ms, &r, type);
                else if (s.judgedUnanswered)
                    ++unexpected_;
                s.judgedUnanswered = false;
            }
            last_ = it;
        }
    } else {
        if (it == nullptr) {
            if (peers_.size() >= compactAt_) compact();
            it = &*peers_.emplace(std::string(r.peer), Slot{}).first;
        }
        last_ = it;
        // A message still waiting when the peer's next one comes got no
        // answer: in the default mode that connection's records ended (a new
        // one has the address).
        if (it->second.pending) close(it->first, it->second);
        wait(*it, r, ms, selected, type, sender);
    }
    expire(ms);
}

void ReplyTracker::expire(int64_t nowMs) {
    while (!due_.empty()) {
        const Due& d = due_.front();
        const bool live = d.slot->pending && d.slot->seq == d.seq;
        if (live && d.ms + replyGraceMs >= nowMs) break;
        if (live) {
            Slot& s = *d.slot;
            if (s.mode == Mode::Session && !needsNoAnswer(s.type))
                resolve(*d.peer, s,
                        s.foreignBegin ? Outcome::WrongBeginString : Outcome::RecordsEnd);
            else
                close(*d.peer, s);
        }
        due_.pop_front();
    }
}

void ReplyTracker::finish() { expire(INT64_MAX - replyGraceMs); }

void ReplyTracker::compact() {
    // Only peers with a waiting message or order stay; the due list keeps
    // only their entries, so it never points at a dropped slot.
    std::deque<Due> keep;
    for (const Due& d : due_)
        if (d.slot->pending && d.slot->seq == d.seq) keep.push_back(d);
    due_.swap(keep);
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (it->second.pending || !it->second.unfilled.empty())
            ++it;
        else
            it = peers_.erase(it);
    }
    compactAt_ = std::max<std::size_t>(65536, 2 * peers_.size());
    last_ = nullptr;
}

}  // namespace qlog
