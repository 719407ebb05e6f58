/*
 * Writes a resolution as one JSON object on a line of its own, for programs that read the
 * explanations. The reason is not worded a second time: appendReason writes its text line, and the
 * indent, head and line feed are cut off here. The record head goes first, because it also fills
 * the scratch fields the reason needs.
 */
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
        case Outcome::Rejected: return "rejected";
        case Outcome::NoReplyDue: return "no-reply-due";
        case Outcome::WrongBeginString: return "wrong-beginstring";
        case Outcome::AfterLogout: return "after-logout";
    }
    // Reached only by a value outside the cases above; it keeps the function returning a name.
    return "no-reply";
}

void appendExplanationJson(std::string& out, const Resolution& r,
                           const std::optional<std::string>& clientId, std::string_view tasksName,
                           std::string_view engine, std::vector<Field>& scratch) {
    if (r.in.line.empty()) return;
    appendJsonRecordHead(out, r.in, false, scratch);  // leaves the inbound fields in scratch
    out += ",\"outcome\":\"";
    out += outcomeName(r.outcome);
    out += "\",\"reason\":";
    if (r.outcome == Outcome::Answered) {
        out += "null";
    } else {
        // The sentence of the text output, without its indent and its head
        // ("no reply: ", "rejected: ").
        std::string line;
        appendReason(line, r, clientId, tasksName, Style{}, scratch);
        std::string_view text = line;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        // Only the first ": " ends the head, so "    rejected: Reject at ..." becomes "Reject at
        // ..." and a later colon, such as the one before a reply's Text, stays in the sentence.
        if (const std::size_t colon = text.find(": "); colon != std::string_view::npos)
            text.remove_prefix(colon + 2);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        appendJsonString(out, text);
    }
    out += ",\"reply\":";
    // Only these two outcomes have a reply to describe; for the others replyType and replyMs are
    // not read.
    if (r.outcome == Outcome::Answered || r.outcome == Outcome::Rejected) {
        out += "{\"type\":";
        appendJsonValue(out, r.replyType);
        out += ",\"time\":\"";
        out += r.reply.timestamp;
        out += "\",\"ms\":";
        out += std::to_string(r.replyMs - r.inMs);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"engine\":";
    if (engine.empty())
        out += "null";
    else
        appendJsonString(out, engine);
    out += "}\n";
}

}  // namespace qlog
