// --stats --json: the report as one JSON object (keys in quorvane-log(1)).
#include "tools/log/explain_json.hpp"
#include "tools/log/json.hpp"
#include "tools/log/stats.hpp"

namespace qlog {

// Appends one complete JSON object with no comma around it, so printJson can place it anywhere.
// Keys stay the same for every block; a value with no data becomes null.
void Stats::countsJson(std::string& out, const Counts& c, bool withSender) const {
    out += "{\"records\":";
    out += std::to_string(c.records);
    out += ",\"first\":";
    // An empty first stands for no records seen, so it decides both times. Both are copied between
    // quotes unescaped and so must hold no quote, backslash or control character.
    if (c.first.empty()) {
        out += "null,\"last\":null";
    } else {
        out += '"';
        out += c.first;
        out += "\",\"last\":\"";
        out.append(c.last.data(), c.lastLen);
        out += '"';
    }
    static constexpr std::string_view dirKey[2] = {",\"received\":", ",\"sent\":"};
    for (int d = 0; d < 2; ++d) {
        out += dirKey[d];
        uint64_t sum = 0;
        for (uint64_t n : c.byType[d]) sum += n;
        out += "{\"total\":";
        out += std::to_string(sum);
        out += ",\"by_type\":{";
        // Zero counts are skipped, so the index can't decide the comma. With counts 0, 3, 0, 2 the
        // total is 5, and only types 1 and 3 are written, with one comma between them.
        bool first = true;
        for (std::size_t t = 0; t < c.byType[d].size(); ++t) {
            if (c.byType[d][t] == 0) continue;
            if (!first) out += ',';
            first = false;
            // "" for no MsgType, "*" for the types beyond the bound.
            if (t == 0)
                out += "\"\"";
            else if (t > maxTypes)
                out += "\"*\"";
            else
                appendJsonValue(out, types_[t]);
            out += ':';
            out += std::to_string(c.byType[d][t]);
        }
        out += "}}";
    }
    // Unlike by_type, outcomes with a zero count are written too. The loop leaves the object open,
    // and sender_checked closes it.
    out += ",\"inbound\":{";
    for (int o = 0; o < outcomeCount; ++o) {
        if (o > 0) out += ',';
        out += '"';
        out += outcomeName(static_cast<Outcome>(o));
        out += "\":";
        out += std::to_string(c.outcomes[o]);
    }
    out += withSender ? ",\"sender_checked\":true}" : ",\"sender_checked\":false}";
    out += ",\"order_round_trip\":";
    // The histogram may be absent, so the pointer is tested before count(); an empty one also
    // gives null rather than quantiles of nothing.
    if (c.roundTrip && c.roundTrip->count() > 0) {
        const Histogram& h = *c.roundTrip;
        out += "{\"p50_ms\":" + std::to_string(h.quantile(0.5)) +
               ",\"p99_ms\":" + std::to_string(h.quantile(0.99)) +
               ",\"max_ms\":" + std::to_string(h.max()) +
               ",\"orders\":" + std::to_string(h.count()) + '}';
    } else {
        out += "null";
    }
    out += ",\"busiest_second\":";
    if (c.bestSecondText.empty()) {
        out += "null";
    } else {
        out += "{\"second\":\"";
        out += c.bestSecondText;
        out += "\",\"records\":";
        out += std::to_string(c.bestCount);
        out += '}';
    }
    out += '}';
}

// Appends the whole report as a single line, reusing countsJson for the total, each peer and the
// rest. peerNames_ and peers_ are parallel, so index i must mean the same peer in both.
void Stats::printJson(std::string& out, bool withSender, const std::string* check) const {
    out += "{\"all\":";
    countsJson(out, total_, withSender);
    // A block per host, or with --per-connection per host and port.
    out += perConnection_ ? ",\"per\":\"connection\",\"peers\":[" : ",\"per\":\"host\",\"peers\":[";
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"peer\":";
        appendJsonValue(out, peerNames_[i]);
        out += ",\"counts\":";
        countsJson(out, *peers_[i], withSender);
        out += '}';
    }
    out += "],\"others\":";
    if (otherPeers_ > 0)
        countsJson(out, others_, withSender);
    else
        out += "null";
    // The text goes in unquoted and unescaped, so it must already be a valid JSON value. With a
    // null pointer the key is left out altogether.
    if (check != nullptr) {
        out += ",\"check\":";
        out += *check;
    }
    out += "}\n";
}

}  // namespace qlog
