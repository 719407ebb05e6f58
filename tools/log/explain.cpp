/*
 * Turns a resolved inbound message into its listing line and an indented line saying which reply
 * it got or why it got none. appendExplanation writes the record, splits its fields and hands them
 * to appendReason, which picks the words by outcome and takes details from the reply or from those
 * fields. Peer values pass through appendShown, or are decoded and then quoted, so control bytes
 * come out escaped. Nothing is kept between calls: text is only appended to the caller's string.
 */
#include "tools/log/explain.hpp"

#include "base/utf8.hpp"
#include "clientfix/fix44_names.hpp"
#include "fix/fix_version.hpp"
#include "tools/log/decode.hpp"

#include <cstring>

namespace qlog {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view reset = "\x1b[0m";

// spaceAtStart gives the byte length of the white space at the start, 0 for none, so a space of
// several bytes is skipped whole and other bytes are copied one at a time.
std::string withoutSpace(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = spaceAtStart(s.substr(i));
        if (n == 0) out.push_back(s[i]);
        i += n == 0 ? 1 : n;
    }
    return out;
}

// Folds only ASCII A to Z, byte by byte; bytes of other letters must match exactly, whatever the
// locale.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void quoted(std::string& out, std::string_view bytes) {
    out += '"';
    appendSafe(out, bytes);
    out += '"';
}

}  // namespace

// The narrowest difference is tried first: "Abc" and "abc" differ in case, "abc" and "abc " in
// white space, and only "Abc" and "abc " reach the combined test. Equal IDs and IDs that differ
// otherwise both give an empty view.
std::string_view howTheyDiffer(std::string_view a, std::string_view b) {
    if (a == b) return {};
    if (equalIgnoringCase(a, b)) return "they differ only in case";
    const std::string sa = withoutSpace(a), sb = withoutSpace(b);
    if (sa == sb) return "they differ only in white space";
    if (equalIgnoringCase(sa, sb)) return "they differ only in case and white space";
    return {};
}

namespace {

// Gives the first field with that tag. The null result lets callers tell a missing field from an
// empty one; the pointer holds only while the vector is left unchanged.
const Field* fieldOf(const std::vector<Field>& fields, std::string_view tag) {
    for (const Field& f : fields)
        if (f.tag == tag) return &f;
    return nullptr;
}

// "Name (value)" of an enumerated field, or the value alone.
void namedValue(std::string& out, int tag, std::string_view value) {
    const std::string_view name = cfix::valueName(tag, value);
    // The value comes from the log and is escaped; the name comes from the dictionary and goes out
    // as it is.
    appendShown(out, value);
    if (!name.empty()) {
        out += " (";
        out += name;
        out += ')';
    }
}

// The MsgType the server answers that `type` differs from only in case.
std::string_view answeredButForCase(std::string_view type) {
    // An exact "A" or "D" is skipped, so only "a" gives "A" and "d" gives "D". The view returned
    // points at a literal and stays valid.
    for (std::string_view t : {"A", "D"})
        if (type != t && equalIgnoringCase(type, t)) return t;
    return {};
}

void answerHead(std::string& out, const Resolution& r) {
    out += typeName(r.replyType);
    out += " at ";
    // The first 11 characters are the date and a space, as in "YYYY-MM-DD HH:MM:SS.mmm", so only
    // the time of day is shown; a timestamp too short for that is shown whole.
    out += r.reply.timestamp.size() > 11 ? r.reply.timestamp.substr(11) : r.reply.timestamp;
    out += " (+";
    // Milliseconds from message to reply: 1000 and 1012 give "(+12 ms)".
    out += std::to_string(r.replyMs - r.inMs);
    out += " ms)";
}

// Session mode: what the answer that refused the message says, from its
// fields: the Reject's reason and the tag it names, a business reason, the
// Text.
void rejectionReason(std::string& out, const Resolution& r) {
    std::vector<Field> reply;
    splitFields(r.reply.msg, reply);
    const Field* execType = fieldOf(reply, "150");
    if (r.replyType == "8" && execType != nullptr) {
        out += " with ExecType ";
        namedValue(out, 150, execType->value);
    }
    // The reason fields of a session Reject, a business reject and a cancel reject. Whichever the
    // reply carries are written in this order, whatever its type.
    static constexpr int reasons[] = {373, 380, 102};
    for (const int tag : reasons) {
        if (const Field* f = fieldOf(reply, std::to_string(tag))) {
            out += "; ";
            out += cfix::fieldName(tag);
            out += ' ';
            namedValue(out, tag, f->value);
        }
    }
    if (const Field* f = fieldOf(reply, "371")) {
        out += "; RefTagID ";
        appendShown(out, f->value);
        // The tag is shown as sent in either case; a name follows only when the value reads as a
        // positive number that the dictionary knows.
        const int tag = cfix::tagNumber(decodeValue(f->value));
        const std::string_view name = tag > 0 ? cfix::fieldName(tag) : std::string_view();
        if (!name.empty()) {
            out += " (";
            out += name;
            out += ')';
        }
    }
    if (const Field* f = fieldOf(reply, "58")) {
        out += ": \"";
        appendShown(out, f->value);
        out += '"';
    }
}

}  // namespace

void appendReason(std::string& out, const Resolution& r, const std::optional<std::string>& clientId,
                  std::string_view tasksName, const Style& st, const std::vector<Field>& fields) {
    out += "    ";
    // Colours the leading word alone: the reset comes before the colon, so the rest of the line
    // keeps the terminal's normal colour.
    const auto mark = [&](std::string_view colour, std::string_view word) {
        if (st.colour) out += colour;
        out += word;
        if (st.colour) out += reset;
        out += ": ";
    };
    // Outcomes with a heading of their own end the line and return here. The others leave through
    // default and share the "no reply" heading, with their cause chosen by the second switch.
    switch (r.outcome) {
        case Outcome::Answered:
            mark(green, "answered");
            answerHead(out, r);
            // A cancel, replace or status request: the state it came to.
            if (r.replyType == "8" && (r.type == "F" || r.type == "G" || r.type == "H")) {
                const std::string_view execType = fieldValue(r.reply.msg, "150");
                out += " with ExecType ";
                namedValue(out, 150, execType);
            }
            out += '\n';
            return;
        case Outcome::Rejected:
            mark(red, "rejected");
            answerHead(out, r);
            rejectionReason(out, r);
            out += '\n';
            return;
        case Outcome::NoReplyDue:
            mark(green, "no reply needed");
            // A Logout that answers the server's own gets its own wording; other messages that
            // need no reply are named by type.
            if (r.afterLogout && r.type == "5") {
                out += "the Logout answers the server's Logout, which ended the session\n";
                return;
            }
            out += typeName(r.type);
            out += " is not answered in a FIX session\n";
            return;
        default: break;
    }
    mark(red, "no reply");
    switch (r.outcome) {
        case Outcome::SenderDiffers: {
            // Compared as the bytes the peer sent, not as the log's escapes; quoted() escapes them
            // again for display.
            const std::string sender = decodeValue(r.sender);
            // The conditional makes a temporary string, empty when there is no ClientID; binding
            // it to this reference keeps it alive to the end of the case.
            const std::string& client = clientId ? *clientId : std::string();
            // Only an absent tag 49 lands here. One present but empty goes to the other branch and
            // is shown as "".
            if (fieldOf(fields, "49") == nullptr) {
                out += "the message has no SenderCompID (tag 49); the ClientID of ";
                out += tasksName;
                out += " is ";
                quoted(out, client);
            } else {
                out += "SenderCompID ";
                quoted(out, sender);
                out += " is not the ClientID ";
                quoted(out, client);
                out += " of ";
                out += tasksName;
                const std::string_view how = howTheyDiffer(sender, client);
                if (!how.empty()) {
                    out += "; ";
                    out += how;
                }
            }
            break;
        }
        case Outcome::NoMsgType:
            out += "the message has no MsgType (tag 35 is ";
            out += fieldOf(fields, "35") == nullptr ? "missing)" : "empty)";
            break;
        case Outcome::TypeNotAnswered: {
            out += "MsgType ";
            appendShown(out, r.type);
            const std::string name = typeName(r.type);
            // A name that itself starts with "MsgType " (8 characters) would only repeat what was
            // just written, so it is left out.
            if (name.compare(0, 8, "MsgType ") != 0) {
                out += " (";
                out += name;
                out += ')';
            }
            out +=
                " is not answered; the server answers only Logon (A), Heartbeat (0) and "
                "NewOrderSingle (D)";
            // For "d" the line goes on with "MsgType is case-sensitive; D is" and the name of D.
            const std::string_view meant = answeredButForCase(r.type);
            if (!meant.empty()) {
                out += "; MsgType is case-sensitive; ";
                out += meant;
                out += " is ";
                out += typeName(meant);
            }
            break;
        }
        case Outcome::RecordsEnd:
            // The 300 ms wait is mentioned only for an order outside session mode; other messages
            // get the general wording.
            if (r.order && !r.session)
                out +=
                    "the connection's records end before the order's ExecutionReport (the "
                    "server stopped, or the log was cut, during the 300 ms)";
            else
                out +=
                    "the connection's records end before the reply (the server stopped, or "
                    "the log was cut)";
            break;
        case Outcome::WrongBeginString: {
            out += "BeginString ";
            const Field* begin = fieldOf(fields, "8");
            // A message without tag 8 shows an empty pair of quotes here.
            quoted(out, begin != nullptr ? decodeValue(begin->value) : std::string());
            out += " is none of the versions the server speaks (";
            out += servedBeginStrings();
            out += "); in session mode it drops such a message as garbled, without a word";
            break;
        }
        case Outcome::AfterLogout:
            out +=
                "sent after the server's Logout, which ended the session; the server records "
                "what still comes, and answers none of it";
            break;
        case Outcome::NoReply:
            if (r.session)
                out +=
                    "none before the peer's next message (the server drops a garbled message, "
                    "wrong BodyLength or CheckSum, without a word)";
            else
                out += "none recorded (no task file, so the SenderCompID was not checked)";
            break;
        default: break;
    }
    out += '\n';
}

void appendExplanation(std::string& out, const Resolution& r,
                       const std::optional<std::string>& clientId, std::string_view tasksName,
                       const Style& st, std::vector<Field>& scratch) {
    // A resolution that carries no record line has nothing to list, so neither line is written.
    if (r.in.line.empty()) return;
    appendOneLine(out, r.in, st);
    // These must be the inbound message's fields, not the reply's: appendReason looks up tags 49,
    // 35 and 8 in them.
    splitFields(r.in.msg, scratch);
    appendReason(out, r, clientId, tasksName, st, scratch);
}

}  // namespace qlog
