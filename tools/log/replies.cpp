#include "tools/log/replies.hpp"

#include "tools/log/decode.hpp"

#include <algorithm>
#include <utility>

namespace qlog {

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
                           std::string_view replyLine, std::string_view inLine) {
    Resolution r;
    r.peer = peer;
    r.inLine = inLine.empty() ? std::string_view(s.line) : inLine;
    r.inMs = s.ms;
    r.order = s.order;
    r.selected = s.selected;
    r.outcome = o;
    r.replyMs = replyMs;
    r.replyLine = replyLine;
    if (s.pending) --waiting_;
    s.pending = false;
    cb_(r);
    s.line.clear();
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
        if (it != nullptr && it->second.pending)
            resolve(it->first, it->second, Outcome::Answered, ms, r.line);
        else if (it != nullptr && it->second.judgedUnanswered)
            ++unexpected_;
        if (it != nullptr) {
            it->second.judgedUnanswered = false;
            last_ = it;
        }
    } else {
        if (it == nullptr) {
            if (peers_.size() >= compactAt_) compact();
            it = &*peers_.emplace(std::string(r.peer), Slot{}).first;
        }
        last_ = it;
        Slot& s = it->second;
        // A message still waiting when the peer's next one comes got no
        // reply: that connection's records ended (a new one has the address).
        if (s.pending)
            resolve(it->first, s, clientId_ ? Outcome::RecordsEnd : Outcome::NoReply, 0, {});
        s.ms = ms;
        s.selected = selected;
        s.order = type == "D";
        const Outcome o = classify(type, sender, clientId_);
        s.judgedUnanswered = o != Outcome::Answered;
        if (o != Outcome::Answered) {
            resolve(it->first, s, o, 0, {}, keepLines_ ? r.line : std::string_view());
        } else {
            if (keepLines_) s.line.assign(r.line);
            s.pending = true;
            s.seq = ++seq_;
            ++waiting_;
            due_.push_back({&it->first, &s, s.seq, ms});
        }
    }
    expire(ms);
}

void ReplyTracker::expire(int64_t nowMs) {
    while (!due_.empty()) {
        const Due& d = due_.front();
        const bool live = d.slot->pending && d.slot->seq == d.seq;
        if (live && d.ms + replyGraceMs >= nowMs) break;
        if (live) {
            resolve(*d.peer, *d.slot, clientId_ ? Outcome::RecordsEnd : Outcome::NoReply, 0, {});
        }
        due_.pop_front();
    }
}

void ReplyTracker::finish() { expire(INT64_MAX - replyGraceMs); }

void ReplyTracker::compact() {
    // Only peers with a waiting message stay; the due list keeps only their
    // entries, so it never points at a dropped slot.
    std::deque<Due> keep;
    for (const Due& d : due_)
        if (d.slot->pending && d.slot->seq == d.seq) keep.push_back(d);
    due_.swap(keep);
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (it->second.pending)
            ++it;
        else
            it = peers_.erase(it);
    }
    compactAt_ = std::max<std::size_t>(65536, 2 * peers_.size());
    last_ = nullptr;
}

}  // namespace qlog
