/*
 * Turns the bytes a connection wrote into the list of messages the server should record, and keeps
 * the logs of all connections in one registry. The registry's mutex guards the list, not the
 * contents of the entries.
 */
#include "conn_log.hpp"

const char* kindName(Kind k) {
    switch (k) {
        case Kind::WellBehaved: return "well-behaved";
        case Kind::RandomBytes: return "random bytes";
        case Kind::GarbageFirst: return "garbage before a message";
        case Kind::OverBound: return "over the 1 MiB bound";
        case Kind::TinyWrites: return "fields in tiny writes";
        case Kind::ResetMidMessage: return "reset mid-message";
        case Kind::ResetWhileOrderWaits: return "reset while an order waits";
        case Kind::NeverReads: return "never reads its replies";
        case Kind::Flood: return "connect-and-close flood";
        case Kind::Probe: return "probe";
        case Kind::kCount: break;
    }
    return "?";
}

void noteWritten(ConnLog& c, std::string_view bytes, std::string_view clientId) {
    c.bytesWritten += bytes.size();
    // The framer keeps an unfinished message between calls, so a message sent in several writes
    // adds one Expected, when its last byte is noted.
    feedFramer(c.written, bytes, [&](std::string_view msg) {
        Expected e{hash64(auditText(msg)), replyTypeFor(msg, clientId), {}, {}};
        if (e.reply == '8') {
            e.clOrdID = tagValue(msg, "11");
            e.symbol = tagValue(msg, "55");
        }
        c.expected.push_back(std::move(e));
    });
}

ConnLog& ConnRegistry::add(Kind kind) {
    std::lock_guard<std::mutex> lock(mu_);
    conns_.push_back(std::make_unique<ConnLog>());
    conns_.back()->kind = kind;
    // The reference outlives the lock because each entry has its own allocation: growth of the
    // vector moves the pointers, not the logs.
    return *conns_.back();
}

std::vector<ConnLog*> ConnRegistry::all() {
    std::lock_guard<std::mutex> lock(mu_);
    // The result is a snapshot; connections added later are not in it.
    std::vector<ConnLog*> out;
    out.reserve(conns_.size());
    for (auto& c : conns_) out.push_back(c.get());
    return out;
}

std::size_t ConnRegistry::size() {
    std::lock_guard<std::mutex> lock(mu_);
    return conns_.size();
}
