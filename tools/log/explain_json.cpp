#include "tools/log/explain_json.hpp"

#include "tools/log/explain.hpp"
#include "tools/log/json.hpp"

namespace qlog {

std::string_view outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Answered: return "answered";
        case Outcome::SenderDiffers: return "sender-differs";
        case Outcome::NoMsgType: return "no-msgtype";
        case Outcome::TypeNotAnswered: return "type-not-answered";
        case Outcome::RecordsEnd: return "records-end";
        case Outcome::NoReply: return "no-reply";
    }
    return "no-reply";
}

void appendExplanationJson(std::string& out, const Resolution& r,
                           const std::optional<std::string>& clientId, std::string_view tasksName,
                           std::string_view engine, std::vector<Field>& scratch) {
    const ParseResult p = parseRecord(r.inLine);
    if (!p.whole) return;
    appendJsonRecordHead(out, p.record, false, scratch);
    out += ",\"outcome\":\"";
    out += outcomeName(r.outcome);
    out += "\",\"reason\":";
    if (r.outcome == Outcome::Answered) {
        out += "null,\"reply\":{\"type\":";
        const ParseResult reply = parseRecord(r.replyLine);
        appendJsonValue(out, fieldValue(reply.record.msg, "35"));
        out += ",\"time\":\"";
        out += reply.record.timestamp;
        out += "\",\"ms\":";
        out += std::to_string(r.replyMs - r.inMs);
        out += '}';
    } else {
        // The sentence of the text output, without its indent and head.
        std::string line;
        appendReason(line, r, clientId, tasksName, Style{});
        constexpr std::string_view head = "    no reply: ";
        std::string_view text = line;
        if (text.substr(0, head.size()) == head) text.remove_prefix(head.size());
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        appendJsonString(out, text);
        out += ",\"reply\":null";
    }
    out += ",\"engine\":";
    if (engine.empty())
        out += "null";
    else
        appendJsonString(out, engine);
    out += "}\n";
}

}  // namespace qlog
