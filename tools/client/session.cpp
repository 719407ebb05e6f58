/*
 * Runs the client's commands over one connection and turns each outcome into a status. After
 * connect, run makes a command into message bytes and an Awaited that describes the reply;
 * exchange sends the bytes and reads until the answer, a refusal or the deadline. Each message the
 * framer yields goes through take, which shows it, follows sequence numbers and orders, and says
 * what it means for the waiting request; pump does this between commands. The commands share the
 * counters seq_ and expectedIn_, the orders in known_ and last_, and the flags loggedOn_, ended_,
 * closed_ and numbered_.
 */
#include "session.hpp"

#include "base/sys_error.hpp"
#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/fix_names.hpp"
#include "clientfix/order_words.hpp"
#include "clientfix/reply_check.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using SteadyClock = std::chrono::steady_clock;

// An order is answered after 300 ms; its wait is that much longer.
constexpr int kOrderDelayMs = 300;
// After an order request's answer on the way (New, PendingCancel...), what
// follows it comes within the server's order delay or not at all: the
// order rests, and the wait ends this long after that answer.
constexpr int kRestMs = kOrderDelayMs + 200;

double msSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

// Rounds down to whole milliseconds and stops at 0, which exchange takes as the deadline reached:
// with 0.7 ms left the result is already 0.
int msUntil(SteadyClock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string seconds(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", ms / 1000.0);
    return buf;
}

// --as-is text: '|' becomes SOH and \xNN the byte NN; nothing else changes.
std::string asIsBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            out += '\x01';
        } else if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            // Both digits were checked above, so stoi cannot throw: `\x41` becomes "A". Together
            // with the loop's own step, `i += 3` passes over the four characters. An unfinished
            // "\x4" at the end of the text fails the length test and goes out as typed.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

// The fields of a NewOrderSingle from 35 on, as every version takes them
// (FIX 4.2 and 4.3 require HandlInst). Values go out as given (a '|' in one
// stays a '|').
std::string orderFields(const Command& c, std::string_view clOrdID) {
    std::string fields;
    cfix::appendField(fields, "35", "D");
    cfix::appendField(fields, "11", clOrdID);
    cfix::appendField(fields, "21", "1");  // HandlInst: automated, no intervention
    cfix::appendField(fields, "55", c.symbol);
    cfix::appendField(fields, "54", std::string_view(&c.side, 1));
    cfix::appendField(fields, "60", cfix::sendingTimeNow());
    cfix::appendField(fields, "38", c.qty);
    cfix::appendField(fields, "40", c.price.empty() ? "1" : "2");  // market or limit
    if (!c.price.empty()) cfix::appendField(fields, "44", c.price);
    return fields;
}

// This run's mark: the wall clock in nanoseconds, so that ClOrdIDs and
// TestReqIDs of two runs in the same second still differ.
std::string runMark() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The product is computed in unsigned long long: a present-day value is below 2e18, while 64
    // bits hold up to about 1.8e19.
    return std::to_string(static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL +
                          static_cast<unsigned long long>(ts.tv_nsec));
}

// A MsgSeqNum's text as a number; 0 when it is none.
unsigned seqNumber(std::string_view text) {
    // "0" and a text that is no number give the same result, and callers treat both as unusable.
    // HeartBtInt is read through here as well.
    return static_cast<unsigned>(cfix::decimalValue(text, 9).value_or(0));
}

// What the default mode answers, for the hints.
constexpr const char* defaultModeAnswers =
    "quorvane's default mode answers nothing but Logon, Heartbeat and orders (NewOrderSingle)";

// "a Heartbeat", "an OrderCancelRequest".
std::string withArticle(const std::string& name) {
    const bool vowel =
        !name.empty() && std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + name;
}

// The casts to unsigned char are needed because tolower is undefined for the negative values a
// plain char can hold.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// " (SessionRejectReason 1 Required tag missing; tag 54 Side)" and the Text
// of a Reject or BusinessMessageReject, as one line's end, named in `v`.
std::string rejectReason(std::string_view msg, cfix::Version v) {
    // With 58 "Required tag missing", 373=1 and 371=54 the result is ": Required tag missing
    // (SessionRejectReason 1; tag 54 Side)": the meaning of reason 1 is left out, as the Text
    // already says it.
    std::string out;
    const std::string_view text = cfix::fieldValue(msg, "58");
    if (!text.empty()) out += ": " + visible(text);
    std::string details;
    // From here on reasonTag also tells the two messages apart: 373 goes with 371, the number of
    // the tag at fault, and 380 with 379, an ID that must not be looked up as a tag.
    const int reasonTag = cfix::fieldValue(msg, "35") == "3" ? 373 : 380;
    const std::string_view reason = cfix::fieldValue(msg, std::to_string(reasonTag));
    if (!reason.empty()) {
        ((details += cfix::fieldName(v, reasonTag)) += ' ') += visible(reason);
        const std::string_view meaning = cfix::valueName(v, reasonTag, reason);
        // The meaning only where the Text does not already say it.
        if (!meaning.empty() && meaning != text) (details += ' ') += meaning;
    }
    const std::string_view refTag = cfix::fieldValue(msg, reasonTag == 373 ? "371" : "379");
    if (!refTag.empty()) {
        if (!details.empty()) details += "; ";
        details += reasonTag == 373 ? "tag " : "BusinessRejectRefID ";
        details += visible(refTag);
        const std::string_view tagName = cfix::fieldName(v, cfix::tagNumber(refTag));
        if (reasonTag == 373 && !tagName.empty()) (details += ' ') += tagName;
    }
    if (!details.empty()) ((out += " (") += details) += ')';
    return out;
}

}  // namespace

// Opens nothing; connect does that. The run's mark is taken once here, and the counters pings_ and
// orders_ make the IDs built from it differ within the run.
Session::Session(const Options& options, Peer peer, const Style& style)
    : options_(options), peer_(std::move(peer)), style_(style), runID_(runMark()) {}

bool Session::connect() {
    const std::string err = conn_.open(peer_.host, peer_.port, options_.timeoutMs);
    if (err.empty()) return true;
    writeErr("quorvane-client: " + visible(err) + "\n");
    return false;
}

// Each call with --seqnum uses up a number, so it must be called once for each message numbered;
// without --seqnum seq_ stays as it is.
unsigned Session::nextSeq() { return options_.seqnum ? seq_++ : 0; }

// Puts the header around `fields` and, with --seqnum, numbers the message. The number is used up
// by building, not by sending, so a built message has to be sent, and in the order of building, or
// the server sees a gap.
std::string Session::build(std::string_view fields, bool resetSeqNum) {
    cfix::Header h;
    h.sender = peer_.sender;
    h.target = peer_.target;
    h.version = peer_.version;
    if (options_.seqnum) {
        // Both directions start again at 1. This has to come before nextSeq, so that the Logon
        // itself goes out as number 1.
        if (resetSeqNum) seq_ = expectedIn_ = 1;
        // A MsgSeqNum of the caller's own stays; ours is not used up then.
        if (!cfix::hasField(fields, "34")) h.seqNum = nextSeq();
        h.resetSeqNum = resetSeqNum;
    }
    return cfix::compose(fields, h);
}

bool Session::sendRaw(const std::string& msg) {
    // heartbeatDueIn counts from this time, so whatever is sent, be it an order or a Heartbeat,
    // puts off the next Heartbeat by a full interval.
    lastSent_ = SteadyClock::now();
    if (conn_.sendAll(msg)) return true;
    writeErr("quorvane-client: send to " + peer_.address + ": " + errorText(conn_.lastError()) +
             "\n");
    return false;
}

// The 30000 ms and the 108=30 in the message are the same interval and must change together.
// loggedOn_ is set by a sound Logon in reply; a refusal, a faulty reply or silence leaves it
// false, and the next order or ping tries again.
int Session::logon() {
    heartBtMs_ = 30000;
    std::string fields = cfix::barsToSoh("35=A|98=0|108=30|");
    // FIXT 1.1 names the application version the session speaks.
    if (const std::string_view appl = cfix::defaultApplVerIdOf(peer_.version); !appl.empty())
        cfix::appendField(fields, "1137", appl);
    const int status = exchange(build(fields, true), {"A", {}, {}}, options_.timeoutMs);
    loggedOn_ = status == kAnswered;
    return status;
}

// loggedOn_ is cleared whether or not a reply came, so a later ping or order goes through logon
// first. With `waitMs` 0 exchange sends the Logout, looks at what is already buffered and returns;
// `quiet` keeps it from complaining that no reply came.
int Session::logout(int waitMs, bool quiet) {
    const int status =
        exchange(build(cfix::barsToSoh("35=5|"), false), {"5", {}, {}}, waitMs, !quiet);
    loggedOn_ = false;
    return status;
}

void Session::finish() {
    // A Logout is due just where a session is still open: numbered, logged on, not ended by the
    // server and with the connection up. The wait is at most a second, so a timeout of 2000 ms
    // gives 1000 and one of 500 gives 500. The status is dropped, so a missing reply here fails
    // nothing.
    if (!options_.seqnum || !loggedOn_ || ended_ || closed_) return;
    // A server that numbers nothing (quorvane's default mode) keeps no
    // session and answers no Logout: it is not waited for.
    logout(numbered_ ? std::min(1000, options_.timeoutMs) : 0, true);
}

int Session::heartbeatDueIn() const {
    // -1 means that no Heartbeat is owed, while 0 means that one is due now, so a caller must tell
    // the two apart. With a 30 s interval and the last message 12 s ago the result is 18000.
    if (!options_.seqnum || !loggedOn_ || ended_ || closed_) return -1;
    return msUntil(lastSent_ + std::chrono::milliseconds(heartBtMs_));
}

void Session::sendHeartbeat() {
    // Sending through sendRaw also restarts the interval that heartbeatDueIn measures. A failed
    // send is reported there and not passed on to the caller.
    const std::string hb = build(cfix::barsToSoh("35=0|"), false);
    writeOut(formatSent(hb, style_));
    sendRaw(hb);
}

// Ping, order and the requests about orders log on first when needed, and return the Logon's
// status if that fails. Send does not: its text goes out with no Logon before it, and may be one
// itself.
int Session::run(const Command& c) {
    switch (c.kind) {
        case CommandKind::Logon: return logon();
        case CommandKind::Ping: {
            if (!loggedOn_)
                if (const int s = logon(); s != kAnswered) return s;
            // A FIX session layer answers a TestRequest, never a Heartbeat;
            // quorvane's default mode (whose replies carry no MsgSeqNum)
            // echoes a Heartbeat and leaves a TestRequest unanswered.
            if (options_.seqnum && numbered_) {
                // The reply has to bring this very ID back in 112, so a Heartbeat that the server
                // sends on its own timer is not taken for the answer.
                const std::string id = "PING-" + runID_ + "-" + std::to_string(++pings_);
                return exchange(build(cfix::barsToSoh("35=1|112=" + id + "|"), false),
                                {"0", "112", id}, options_.timeoutMs);
            }
            return exchange(build(cfix::barsToSoh("35=0|"), false), {"0", {}, {}},
                            options_.timeoutMs);
        }
        case CommandKind::Order: {
            if (!loggedOn_)
                if (const int s = logon(); s != kAnswered) return s;
            std::string clOrdID = c.clOrdID;
            if (clOrdID.empty()) clOrdID = "QC-" + runID_ + "-" + std::to_string(++orders_);
            // The order is recorded before it is sent: reports that arrive inside exchange find
            // the entry, and a later cancel can name the order even if no answer came. A ClOrdID
            // used twice overwrites the earlier entry.
            known_[clOrdID] = {c.symbol, c.qty, c.price, {}, c.side};
            last_ = clOrdID;
            return exchange(build(orderFields(c, clOrdID), false),
                            {"8", "11", clOrdID, Wait::Order}, options_.timeoutMs + kOrderDelayMs);
        }
        case CommandKind::Cancel:
        case CommandKind::Replace:
        case CommandKind::Status: return orderRequest(c);
        case CommandKind::Logout: return logout(options_.timeoutMs, false);
        case CommandKind::Send: {
            std::string msg;
            if (c.asIs) {
                // Nothing is added to --as-is text: no header and no MsgSeqNum, and seq_ does not
                // move.
                msg = asIsBytes(c.text);
            } else {
                const std::string fields = cfix::barsToSoh(c.text);
                // A Logon given as text resets the sequence numbers just as logon does.
                msg = build(fields, cfix::fieldValue(fields, "35") == "A");
            }
            const std::string_view type = cfix::fieldValue(msg, "35");
            // Left empty, this means that no certain reply is known. exchange then shows what
            // comes until the deadline, and whatever comes short of a refusal counts as an answer.
            // That holds for a Heartbeat in a numbered session, which a session layer does not
            // answer.
            Awaited awaited;
            if (type == "A" || type == "5" || (type == "0" && !numbered_)) {
                awaited.type = type;
            } else if (type == "1") {
                awaited = {"0", "112", std::string(cfix::fieldValue(msg, "112"))};
                // Without a TestReqID there is nothing to match by, so the first Heartbeat will
                // do.
                if (awaited.value.empty()) awaited.tag.clear();
            } else if (type == "D") {
                const std::string id(cfix::fieldValue(msg, "11"));
                awaited = {"8", "11", id, Wait::Order};
                // An order without a ClOrdID could not be named by a later cancel, so neither
                // known_ nor last_ takes it.
                if (!id.empty()) {
                    const std::string_view side = cfix::fieldValue(msg, "54");
                    known_[id] = {std::string(cfix::fieldValue(msg, "55")),
                                  std::string(cfix::fieldValue(msg, "38")),
                                  std::string(cfix::fieldValue(msg, "44")),
                                  {},
                                  side.empty() ? '1' : side.front()};
                    last_ = id;
                }
            }
            if (type == "A") {
                const unsigned hb = seqNumber(cfix::fieldValue(msg, "108"));
                // 108=10 gives 10000 ms. Zero, a missing or unreadable value and one above 3600
                // all count as 30 s; the upper bound also keeps the product well within an int.
                heartBtMs_ = hb > 0 && hb <= 3600 ? static_cast<int>(hb) * 1000 : 30000;
            }
            const int wait = options_.timeoutMs + (awaited.wait != Wait::Reply ? kOrderDelayMs : 0);
            const int status = exchange(msg, awaited, wait);
            // As in logon and logout, it takes a sound reply to count as logged on, while sending
            // a Logout ends that state whatever comes back.
            if (type == "A" && status == kAnswered) loggedOn_ = true;
            if (type == "5") loggedOn_ = false;
            return status;
        }
        case CommandKind::Help:
        case CommandKind::Quit: break;
    }
    return kAnswered;
}

// True means that the connection can still be used, not that something arrived: a timeout is true
// as well. The bytes are just fed to the framer, so callers must then take the messages out of it.
bool Session::readInto(int timeoutMs) {
    std::string got;
    switch (conn_.readSome(got, timeoutMs)) {
        case cfix::ReadResult::Data: framer_.feed(got); return true;
        case cfix::ReadResult::Timeout: return true;
        case cfix::ReadResult::Closed:
            // After the server's Logout the close is the end of the session.
            if (!ended_) writeErr("quorvane-client: " + peer_.address + " closed the connection\n");
            break;
        case cfix::ReadResult::Error:
            writeErr("quorvane-client: read from " + peer_.address + ": " +
                     errorText(conn_.lastError()) + "\n");
            break;
    }
    closed_ = true;
    // After the close nothing can complete these bytes, so they are shown now.
    if (!framer_.pending().empty())
        writeErr("quorvane-client: an incomplete message was left: " + visible(framer_.pending()) +
                 "\n");
    return false;
}

void Session::trackSeqNum(std::string_view msg) {
    const std::string_view text = cfix::fieldValue(msg, "34");
    if (text.empty()) return;  // a server without a session layer numbers nothing
    // take calls this function only with --seqnum, so without that option numbered_ stays false
    // even if the server numbers its messages. Ping, send, finish and the hints use the flag to
    // tell a session layer from the default mode.
    numbered_ = true;
    const unsigned n = seqNumber(text);
    const std::string_view type = cfix::fieldValue(msg, "35");
    const bool gapFill = type == "4" && cfix::fieldValue(msg, "123") == "Y";
    if (type == "4" && !gapFill) {  // SequenceReset-Reset: the next number, unchecked
        if (const unsigned next = seqNumber(cfix::fieldValue(msg, "36")); next != 0)
            expectedIn_ = next;
        return;
    }
    const std::string from = " from " + peer_.address;
    if (n == 0) {
        writeErr("quorvane-client: MsgSeqNum (34) \"" + visible(text) + "\"" + from +
                 " is not a number\n");
        return;
    }
    // A low number leaves expectedIn_ alone, so a late repeat does not turn the count back and
    // make the next message look like a gap.
    if (n < expectedIn_) {
        // A repeat flagged as one (PossDupFlag) is expected to be old.
        if (cfix::fieldValue(msg, "43") != "Y")
            writeErr("quorvane-client: MsgSeqNum " + std::to_string(n) + from +
                     " is lower than expected (" + std::to_string(expectedIn_) + ")\n");
        return;
    }
    // A gap is reported but no resend is asked for; counting goes on from the message at hand.
    // With 5 expected, a message numbered 8 is reported as 3 missing, and 9 is expected next.
    if (n > expectedIn_)
        writeErr("quorvane-client: MsgSeqNum " + std::to_string(n) + from + " where " +
                 std::to_string(expectedIn_) + " was expected: " + std::to_string(n - expectedIn_) +
                 " message(s) did not arrive\n");
    expectedIn_ = n + 1;
    // A gap fill numbered 5 with NewSeqNo (36) 9 stands for 5 to 8, so 9 is expected next. A 36
    // that is not above the message's own number is ignored, and the count stays at one past it.
    if (gapFill)
        if (const unsigned next = seqNumber(cfix::fieldValue(msg, "36")); next > n)
            expectedIn_ = next;
}

// Handles one inbound message in fixed order: classify it, print it, update the session's state,
// then react. Reply and Interim mean that it answers the waiting request, Refused that the server
// turned the request down or logged out, Other that the wait goes on. Callers without a request
// pass empty `sent` and `awaited` and drop the result.
Session::Taken Session::take(std::string_view msg, std::string_view sent, const Awaited& awaited,
                             double rttMs) {
    const cfix::ReplyCheck check = cfix::checkReply(msg, peer_.target, peer_.sender, peer_.version);
    const std::string_view type = cfix::fieldValue(msg, "35");
    // A reply is known by its MsgType wherever it stands (an order
    // request's by its ClOrdID and state); one that cannot be read as a
    // message at all still answers the request it follows.
    const bool unreadable = check.fault == cfix::Fault::Layout && !awaited.type.empty();
    Taken answer = Taken::Other;
    if (!unreadable && awaited.wait != Wait::Reply) {
        answer = orderAnswer(msg, awaited);
    } else if (unreadable ||
               (!awaited.type.empty() && type == awaited.type &&
                (awaited.tag.empty() || cfix::fieldValue(msg, awaited.tag) == awaited.value))) {
        answer = Taken::Reply;
    }
    const bool isReply = answer != Taken::Other;
    std::string fault;
    if (check.fault != cfix::Fault::None) {
        sawFault_ = true;
        fault = cfix::describeFault(msg, peer_.target, peer_.sender, peer_.version);
        writeErr("quorvane-client: faulty message from " + peer_.address + ": " + visible(fault) +
                 "\n");
    }
    writeOut(formatReceived(msg, {isReply ? rttMs : -1, fault}, style_));
    // After a layout fault MsgSeqNum is not read, so expectedIn_ stays where it was and the next
    // message may be reported as following a gap.
    if (options_.seqnum && check.fault != cfix::Fault::Layout) trackSeqNum(msg);
    if (type == "8") noteOrder(msg);

    if (type == "5") {  // the end of the session, asked for or not
        // This comes before the return for replies, so that a Logout answering our own marks the
        // end as well; readInto then treats the server's close as expected.
        ended_ = true;
        loggedOn_ = false;
    }
    if (isReply) return answer;
    if (type == "5") {
        const std::string_view text = cfix::fieldValue(msg, "58");
        std::string line = "quorvane-client: " + peer_.address +
                           (awaited.type == "A" ? " refused the Logon: " : " logged out: ");
        if (text.empty()) {
            line += "(no Text)";
        } else {
            ((line += '"') += visible(text)) += '"';
        }
        writeErr(line + "\n" + seqnumHint(msg, sent));
        return Taken::Refused;
    }
    if (type == "3" || type == "j") {
        // Of the request waiting for its reply when it names that request's
        // MsgSeqNum (or when there are no numbers to name).
        const std::string_view ref = cfix::fieldValue(msg, "45");
        const std::string_view sentSeq = cfix::fieldValue(sent, "34");
        // With our request numbered 7, a Reject whose RefSeqNum (45) is 6 concerns an earlier
        // message: it is reported, but the result is Other and the wait for 7 goes on.
        const bool ofSent = !sent.empty() && (sentSeq.empty() || ref == sentSeq);
        std::string what = "message " + visible(ref);
        if (ofSent) what = "the " + messageName(sent, peer_.version);
        writeErr("quorvane-client: " + peer_.address + " rejected " + what +
                 rejectReason(msg, peer_.version) + "\n" + seqnumHint(msg, sent));
        return ofSent ? Taken::Refused : Taken::Other;
    }
    // A session layer asks whether we are still there: answer at once.
    if (type == "1" && options_.seqnum && !ended_) {
        // The server matches this Heartbeat by the TestReqID it gets back. Building it uses up one
        // of our numbers in the middle of an exchange, so no code may assume that the next
        // command's number follows directly on the request's.
        const std::string hb = build(
            cfix::barsToSoh("35=0|112=" + std::string(cfix::fieldValue(msg, "112")) + "|"), false);
        writeOut(formatSent(hb, style_));
        sendRaw(hb);
    }
    return Taken::Other;
}

std::string Session::seqnumHint(std::string_view msg, std::string_view sent) {
    // The hint is given once in a run, and not when the message sent carried a MsgSeqNum of its
    // own.
    if (options_.seqnum || seqnumHinted_ || !cfix::hasField(msg, "34") ||
        cfix::hasField(sent, "34"))
        return {};
    seqnumHinted_ = true;
    return "hint: the server numbers its messages (MsgSeqNum, 34): it runs a FIX session layer "
           "(quorvane --session), which needs MsgSeqNum on every message; use --seqnum\n";
}

// For messages with no certain reply, when nothing at all arrived: says by MsgType what FIX would
// have the server send. For 35=F it reads "FIX answers an OrderCancelRequest with an
// ExecutionReport or an OrderCancelReject".
std::string Session::nothingBackHint(std::string_view sent) const {
    if (!cfix::hasField(sent, "35"))
        return "hint: without MsgType a FIX server cannot read it and drops it without a word\n";
    const std::string_view type = cfix::fieldValue(sent, "35");
    const std::string what = withArticle(messageName(sent, peer_.version));
    std::string text = "hint: ";
    if (type == "F" || type == "G")
        text += "FIX answers " + what + " with an ExecutionReport or an OrderCancelReject";
    else if (type == "H")
        text += "FIX answers " + what + " with an ExecutionReport";
    else if (type == "2")
        text += "FIX answers " + what + " with the messages asked for, or a SequenceReset";
    else if (type == "0" || type == "3" || type == "4")
        text += "FIX gives " + what + " no reply of its own (only a Reject when it finds it wrong)";
    else
        text += "a FIX server answers " + what + " it does not take with a BusinessMessageReject";
    if (!numbered_) text += std::string("; ") + defaultModeAnswers;
    return text + "\n";
}

// For a request whose reply was known and did not come. An earlier answer on this connection rules
// out the SenderCompID as the cause; without one, the ID sent is compared with the task file's
// ClientID, if that file was used.
std::string Session::noReplyHint(std::string_view sent) const {
    const std::string type = visible(cfix::fieldValue(sent, "35"));
    if (answered_)
        return "hint: earlier requests on this connection were answered, so the SenderCompID is "
               "not the cause: this server does not answer a " +
               messageName(sent, peer_.version) + " (35=" + type + ")" +
               (numbered_ ? std::string() : std::string("; ") + defaultModeAnswers) + "\n";
    std::string sender = "no SenderCompID";
    const std::string_view sent49 = cfix::fieldValue(sent, "49");
    // Presence is tested, not content: a 49 sent empty shows as a pair of quotes, which differs
    // from one not sent.
    if (cfix::hasField(sent, "49")) ((sender = '"') += visible(sent49)) += '"';
    std::string text =
        "hint: the server answers only messages whose SenderCompID (49) equals its ClientID, "
        "compared byte for byte, and this client sent " +
        sender;
    const std::string& id = peer_.taskClientID;
    if (peer_.taskFile.empty()) {
        text +=
            " (set it with -s; the ClientID is the third setting of the server's "
            "quorvane-tasks.txt)";
    } else if (sent49 == id) {
        text += ", the ClientID of " + peer_.taskFile + ": is the server at " + peer_.address +
                " the one that reads that file?";
    } else {
        text += " while " + peer_.taskFile + " has ClientID \"" + visible(id) + "\"";
        if (equalIgnoringCase(sent49, id)) text += ": they differ only in case";
        text += " (set it with -s)";
    }
    return text + "\n";
}

// Sends one message and reads until its answer, a refusal or the deadline. kAnswered stands for a
// sound answer, kNoReply for a refusal, a faulty answer or none, and kFailed for a connection that
// cannot be used. The time runs from before the send, so a slow send shortens the wait.
int Session::exchange(const std::string& msg, const Awaited& awaited, int waitMs, bool sayNoReply) {
    writeOut(formatSent(msg, style_));
    const auto sentAt = SteadyClock::now();
    if (!sendRaw(msg)) return kFailed;
    auto deadline = sentAt + std::chrono::milliseconds(waitMs);
    bool cameBack = false;
    // An order request's answer on the way: at the deadline the order rests,
    // answered (soundly unless that answer was faulty).
    bool interim = false, interimSound = true;
    for (;;) {
        // Whole messages already in the framer are dealt with before the deadline is looked at, so
        // even a wait of 0 does not skip them.
        while (const auto in = framer_.next()) {
            cameBack = true;
            const Taken t = take(*in, msg, awaited, msSince(sentAt));
            if (t == Taken::Other) continue;
            if (t == Taken::Interim) {
                interim = answered_ = true;
                interimSound =
                    cfix::checkReply(*in, peer_.target, peer_.sender, peer_.version).fault ==
                    cfix::Fault::None;
                // min can bring the deadline forward but not put it off. With 2300 ms to wait, an
                // interim answer at 310 ms ends the wait at 810 ms, and one at 2000 ms leaves it
                // at 2300. A second interim answer does not extend it either.
                deadline =
                    std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(kRestMs));
                continue;
            }
            const bool sound =
                t == Taken::Reply &&
                cfix::checkReply(*in, peer_.target, peer_.sender, peer_.version).fault ==
                    cfix::Fault::None;
            // A faulty reply ends as kNoReply like a refusal, yet it sets answered_, because it
            // shows that the server does respond to our SenderCompID; noReplyHint relies on that.
            if (t == Taken::Reply) answered_ = true;
            // What came in the same read behind the reply is shown now, not
            // held back until the next read.
            while (const auto more = framer_.next()) take(*more, {}, {}, -1);
            return sound ? kAnswered : kNoReply;
        }
        if (framer_.overflowed()) {
            writeErr("quorvane-client: " + peer_.address +
                     " sent more than 1 MiB without ending a message\n");
            return kFailed;
        }
        const int left = msUntil(deadline);
        if (left == 0) break;
        if (!readInto(left)) return kFailed;
    }
    if (interim) return interimSound ? kAnswered : kNoReply;
    if (!sayNoReply) return kNoReply;
    const std::string what = messageName(msg, peer_.version);
    if (awaited.type.empty()) {
        if (cameBack) return kAnswered;  // nothing was awaited; what came is shown
        // An unsubscribe from market data is answered only when refused.
        if (cfix::fieldValue(msg, "35") == "V" && cfix::fieldValue(msg, "263") == "2")
            return kAnswered;
        writeErr("quorvane-client: nothing came back for the " + what + " from " + peer_.address +
                 " within " + seconds(waitMs) + "\n" + nothingBackHint(msg));
        return kNoReply;
    }
    std::string text = "quorvane-client: no reply to the " + what + " from " + peer_.address +
                       " within " + seconds(waitMs) + "\n";
    if (!framer_.pending().empty())
        text +=
            "quorvane-client: received only an incomplete message: " + visible(framer_.pending()) +
            "\n";
    writeErr(text + noReplyHint(msg));
    return kNoReply;
}

// Reads once, for at most `timeoutMs`, and handles what came with no request waiting, so that
// orders stay up to date and, with --seqnum, TestRequests are answered between commands. False
// means that the connection is of no more use.
bool Session::pump(int timeoutMs) {
    if (!readInto(timeoutMs)) return false;
    while (const auto in = framer_.next()) take(*in, {}, {}, -1);
    if (framer_.overflowed()) {
        writeErr("quorvane-client: " + peer_.address +
                 " sent more than 1 MiB without ending a message\n");
        return false;
    }
    return true;
}

Session::Taken Session::orderAnswer(std::string_view msg, const Awaited& awaited) {
    const std::string_view type = cfix::fieldValue(msg, "35");
    // For a cancel or a replace the awaited ClOrdID is the request's own new one, so a fill
    // reported under the original order's ID is shown but not taken for the answer.
    if ((type != "8" && type != "9") || cfix::fieldValue(msg, "11") != awaited.value)
        return Taken::Other;
    // An OrderCancelReject is the whole answer of a cancel or a replace.
    if (type == "9") return awaited.wait == Wait::Order ? Taken::Other : Taken::Reply;
    // A repeat of an earlier report answers nothing new.
    if (cfix::fieldValue(msg, "43") == "Y") return Taken::Other;
    const std::string_view execType = cfix::fieldValue(msg, "150");
    const std::string_view status = cfix::fieldValue(msg, "39");
    // A rejection or a final OrdStatus ends the wait for an order, a cancel or a replace alike,
    // since no further state is to come.
    const bool done = execType == "8" || cfix::ordStatusDone(status);
    switch (awaited.wait) {
        case Wait::Order: return done ? Taken::Reply : Taken::Interim;
        case Wait::Cancel: return done || execType == "4" ? Taken::Reply : Taken::Interim;
        // ExecType 5 needs its own test because a replaced order usually lives on, with an
        // OrdStatus that is not final. A PendingReplace before it is just an interim answer.
        case Wait::Replace: return done || execType == "5" ? Taken::Reply : Taken::Interim;
        // A status request waits for its own report (ExecType I; in FIX 4.2,
        // which has no such ExecType, ExecTransType 3 Status); fills on the
        // way are the order's, not its answer.
        case Wait::Status:
            return execType == "I" || cfix::fieldValue(msg, "20") == "3" ? Taken::Reply
                                                                         : Taken::Other;
        case Wait::Reply: break;
    }
    return Taken::Other;
}

// Learns from an ExecutionReport what a later cancel, replace or status request has to send.
// Symbol, quantity and price already known are kept, except that a completed replace brings a new
// quantity and price; OrderID and side follow the latest report that carries them.
void Session::noteOrder(std::string_view msg) {
    const std::string clOrdID(cfix::fieldValue(msg, "11"));
    if (clOrdID.empty()) return;
    const std::string_view orig = cfix::fieldValue(msg, "41");
    const bool replaced = cfix::fieldValue(msg, "150") == "5";
    auto it = known_.find(clOrdID);
    if (it == known_.end()) {
        // The first report under a new ClOrdID, as after a cancel or replace, starts from a copy
        // of the order named in 41, so that symbol and side carry over. If that order is unknown
        // too, the entry starts blank and is filled from the report.
        KnownOrder k;
        if (const auto o = known_.find(std::string(orig)); !orig.empty() && o != known_.end())
            k = o->second;
        it = known_.emplace(clOrdID, k).first;
    }
    KnownOrder& k = it->second;
    const auto take = [&](std::string& into, const char* tag, bool always) {
        const std::string_view v = cfix::fieldValue(msg, tag);
        if (!v.empty() && (always || into.empty())) into.assign(v);
    };
    take(k.symbol, "55", false);
    // For an order of 100 being replaced by 80, a PendingReplace report leaves the copied 100 in
    // place, and the report with ExecType 5 sets 80.
    take(k.qty, "38", replaced);
    take(k.price, "44", replaced);
    take(k.orderID, "37", true);
    // "NONE" stands for no OrderID; cleared, it makes orderRequest leave out field 37.
    if (k.orderID == "NONE") k.orderID.clear();
    if (const std::string_view side = cfix::fieldValue(msg, "54"); !side.empty()) k.side = side[0];
    // After a replace the order goes by its new ClOrdID.
    if (replaced && !orig.empty() && orig == last_) last_ = clOrdID;
}

// Serves cancel, replace and status. What the command gives comes before what known_ remembers,
// and whatever is still missing is reported before any logon, so a request that cannot be sent
// sends nothing at all.
int Session::orderRequest(const Command& c) {
    const std::string word = c.kind == CommandKind::Cancel    ? "cancel"
                             : c.kind == CommandKind::Replace ? "replace"
                                                              : "status";
    const std::string target = c.clOrdID.empty() ? last_ : c.clOrdID;
    if (target.empty()) {
        writeErr("quorvane-client: " + word +
                 ": no order was sent in this run; name one by its ClOrdID (" + word +
                 " CLORDID --symbol S)\n");
        return kFailed;
    }
    // This is a copy: a --symbol or --side given for one request does not change what is
    // remembered of the order.
    KnownOrder k;
    if (const auto it = known_.find(target); it != known_.end()) k = it->second;
    if (!c.symbol.empty()) k.symbol = c.symbol;
    if (c.sideGiven) k.side = c.side;
    if (k.symbol.empty()) {
        writeErr("quorvane-client: " + word + ": order " + visible(target) +
                 " was not sent in this run; give its --symbol (and --side)\n");
        return kFailed;
    }
    // The command's quantity counts for a replace alone. A cancel sends the order's own, because
    // Command::qty starts as "1" and would otherwise pass for a quantity given.
    const std::string qty = c.kind == CommandKind::Replace && !c.qty.empty() ? c.qty : k.qty;
    if (c.kind == CommandKind::Replace && qty.empty()) {
        writeErr("quorvane-client: replace: the quantity of order " + visible(target) +
                 " is not known; give --qty\n");
        return kFailed;
    }
    if (!loggedOn_)
        if (const int s = logon(); s != kAnswered) return s;
    std::string fields;
    const std::string_view side(&k.side, 1);
    // A status request goes out under the order's own ClOrdID, so its report is awaited under that
    // ID; cancel and replace change this below.
    Awaited awaited{"8", "11", target, Wait::Status};
    if (c.kind == CommandKind::Status) {
        cfix::appendField(fields, "35", "H");
        if (!k.orderID.empty()) cfix::appendField(fields, "37", k.orderID);
        cfix::appendField(fields, "11", target);
        cfix::appendField(fields, "55", k.symbol);
        cfix::appendField(fields, "54", side);
    } else {
        // orders_ also numbers new orders, so a request's ID cannot coincide with that of an order
        // numbered in this run.
        const std::string id = "QC-" + runID_ + "-" + std::to_string(++orders_);
        awaited = {"8", "11", id, c.kind == CommandKind::Cancel ? Wait::Cancel : Wait::Replace};
        cfix::appendField(fields, "35", c.kind == CommandKind::Cancel ? "F" : "G");
        cfix::appendField(fields, "41", target);
        cfix::appendField(fields, "11", id);
        // FIX 4.2 and 4.3 require HandlInst on a replace as on an order.
        if (c.kind == CommandKind::Replace &&
            (peer_.version == cfix::Version::Fix42 || peer_.version == cfix::Version::Fix43))
            cfix::appendField(fields, "21", "1");
        cfix::appendField(fields, "55", k.symbol);
        cfix::appendField(fields, "54", side);
        cfix::appendField(fields, "60", cfix::sendingTimeNow());
        if (!qty.empty()) cfix::appendField(fields, "38", qty);
        if (c.kind == CommandKind::Replace) {
            // A limit order at 50 replaced with just --qty 80 goes out as 40=2 with 44=50: the
            // remembered price keeps it a limit order. With no price from either source it goes
            // out as a market order.
            const std::string price = c.price.empty() ? k.price : c.price;
            cfix::appendField(fields, "40", price.empty() ? "1" : "2");
            if (!price.empty()) cfix::appendField(fields, "44", price);
        }
    }
    // The new ID is not recorded here. noteOrder adds it when a report arrives and moves last_
    // once the replace is done, so after an OrderCancelReject last_ still names the same order.
    return exchange(build(fields, false), awaited, options_.timeoutMs + kOrderDelayMs);
}
