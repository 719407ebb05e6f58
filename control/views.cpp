/*
 * Turns session snapshots, orders, events and the scenario table into JSON values, which jsonText
 * then writes out as text. The functions keep no state and work only on the values they are given.
 * An event goes through eventJson, which hands messages on to messageJson; there the raw FIX text
 * is split into fields first and each field is then named from a dictionary. Most values that may
 * be absent appear as null under a fixed key, while scenario steps and match conditions leave out
 * keys that do not apply.
 */
#include "control/views.hpp"

#include "fix/dict.hpp"
#include "fix/fixed_point.hpp"
#include "fix/utc_time.hpp"

#include <charconv>
#include <cstdint>

namespace {

// The dictionary the views name fields and values from.
const fixdict::Dictionary& dict44() { return fixdict::dictionaryOf(FixVersion::Fix44); }

// Quantities and prices go out as JSON strings, so a reader gets the exact decimal digits and no
// binary float comes between.
std::string fixed(Fixed v) { return fixedText(v); }

// An empty optional becomes null, so the key is still there for the reader.
Json optionalFixed(const std::optional<Fixed>& v) { return v ? Json(fixedText(*v)) : Json(); }

Json optionalTime(const std::optional<timespec>& t) { return t ? Json(timeText(*t)) : Json(); }

// Any character other than 'C' and 'R' reads as "none", the 'N' of an order without a pending
// request included.
std::string_view pendingName(char p) {
    switch (p) {
        case 'C': return "cancel";
        case 'R': return "replace";
        default: return "none";
    }
}

// Takes the whole text or fails: "12x" is refused, though v may by then hold 12, so callers must
// not use v after false. Eighteen characters at most keep the value inside int64_t, whose maximum
// has 19 digits. A leading minus is accepted, hence the sign checks at the callers.
bool readNumber(std::string_view s, int64_t& v) {
    if (s.empty() || s.size() > 18) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One field of a message as it stands: its tag (0 when it is no number), its
// value's bytes.
struct RawField {
    int64_t tag = 0;
    // Both views point into the message that was split, so its bytes must outlive the field.
    std::string_view tagText, value;
};

// Splits a tag=value message at SOH; a DATA field whose length field came just
// before is taken by that length, so an SOH inside it does not end it.
std::vector<RawField> splitMessage(std::string_view msg) {
    std::vector<RawField> out;
    uint64_t dataLength = 0;
    // Tag of the length field just read, or -1 when the previous field gave no usable length;
    // dataLength counts only while this is set.
    int64_t lengthTag = -1;
    while (!msg.empty()) {
        RawField f;
        const std::size_t eq = msg.find('=');
        const std::size_t soh = msg.find('\x01');
        // The '=' must come before the next SOH; otherwise it belongs to a later field, and
        // splitting there would swallow the separator between them.
        if (eq == std::string_view::npos || (soh != std::string_view::npos && soh < eq)) {
            // A field without '=': all of it is the tag's text.
            f.tagText = msg.substr(0, soh);
            out.push_back(f);
            if (soh == std::string_view::npos) break;
            msg.remove_prefix(soh + 1);
            lengthTag = -1;
            continue;
        }
        // Only the first '=' separates, so "58=a=b" gives tag 58 with the value "a=b".
        f.tagText = msg.substr(0, eq);
        // The reset also clears digits that a failed read may have left behind, so a bad tag is
        // reported as 0.
        if (!readNumber(f.tagText, f.tag) || f.tag <= 0) f.tag = 0;
        msg.remove_prefix(eq + 1);
        // Splitting uses the 4.4 dictionary whatever the message's version, since the version is
        // known only once the first field has been split off. The bound check comes before the
        // narrowing to int: 4294967304 would otherwise be taken for tag 8.
        const fixdict::FieldDef* def = f.tag > 0 && f.tag <= INT32_MAX
                                           ? fixdict::fieldDef(dict44(), static_cast<int>(f.tag))
                                           : nullptr;
        std::size_t end = msg.find('\x01');
        // The announced length is believed only if the length field belongs to this DATA field and
        // an SOH stands right after that many bytes; otherwise the value ends at the next SOH.
        // With '|' for SOH, "95=3|96=a|b|" leaves "a|b|" to read, finds the SOH at index 3 and
        // takes "a|b" as the value. The size test also keeps the index inside the message.
        if (def && fixdict::isData(def->type) && def->lengthTag == lengthTag &&
            dataLength < msg.size() && msg[dataLength] == '\x01')
            end = static_cast<std::size_t>(dataLength);
        f.value = msg.substr(0, end);
        out.push_back(f);
        // A length holds for the very next field only.
        lengthTag = -1;
        if (def && def->type == fixdict::FieldType::Length) {
            int64_t n = 0;
            if (readNumber(f.value, n) && n >= 0) {
                lengthTag = f.tag;
                dataLength = static_cast<uint64_t>(n);
            }
        }
        // Without a closing SOH the value was the rest of the message; end + 1 would wrap round to
        // 0 and the loop would never finish.
        if (end == std::string_view::npos) break;
        msg.remove_prefix(end + 1);
    }
    return out;
}

// For display only: a '|' already inside a value looks the same as a separator afterwards, so this
// text cannot be split again reliably.
std::string withBars(std::string_view msg) {
    std::string s(msg);
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

std::string_view stepKindName(StepKind k) {
    switch (k) {
        case StepKind::PendingNew: return "pending-new";
        case StepKind::Ack: return "ack";
        case StepKind::Fill: return "fill";
        case StepKind::Cancel: return "cancel";
        case StepKind::Reject: return "reject";
        case StepKind::Expire: return "expire";
        case StepKind::DoneForDay: return "done-for-day";
        case StepKind::RefuseCancel: return "refuse-cancel";
        case StepKind::RefuseReplace: return "refuse-replace";
        case StepKind::PendingCancel: return "pending-cancel";
        case StepKind::PendingReplace: return "pending-replace";
        case StepKind::Silent: return "silent";
        case StepKind::Manual: return "manual";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that a
    // compiler warning can point out a kind added later.
    return "";
}

// Every step has its kind and delay; the other keys depend on the kind, so a reader should look at
// "kind" first.
Json stepJson(const ScenarioStep& s) {
    Json j = Json::object();
    j["kind"] = stepKindName(s.kind);
    j["delayMs"] = s.delayMs;
    switch (s.kind) {
        case StepKind::Fill:
            switch (s.amount) {
                case FillAmount::Rest: j["amount"] = "rest"; break;
                case FillAmount::Qty:
                    j["amount"] = "qty";
                    j["qty"] = fixed(s.qty);
                    break;
                case FillAmount::Percent:
                    j["amount"] = "percent";
                    j["percent"] = fixed(s.percent);
                    break;
            }
            // Null when the step sets no price of its own.
            j["price"] = optionalFixed(s.price);
            break;
        case StepKind::Reject:
        case StepKind::RefuseCancel:
        case StepKind::RefuseReplace:
            j["reason"] = s.reason;
            j["text"] = s.text;
            break;
        case StepKind::Cancel:
        case StepKind::Expire:
        case StepKind::DoneForDay: j["text"] = s.text; break;
        case StepKind::PendingCancel:
        case StepKind::PendingReplace: j["holdMs"] = s.holdMs; break;
        case StepKind::PendingNew:
        case StepKind::Ack:
        case StepKind::Silent:
        case StepKind::Manual: break;
    }
    return j;
}

// An open end is left out: a range with only a minimum gives just "min".
Json rangeJson(const FixedRange& r) {
    Json j = Json::object();
    if (r.min) j["min"] = fixed(*r.min);
    if (r.max) j["max"] = fixed(*r.max);
    return j;
}

// The conditions a rule sets; those it leaves open are left out.
Json matchJson(const ScenarioMatch& m) {
    // A rule without conditions gives an empty object.
    Json j = Json::object();
    const auto text = [&](const char* name, const std::string& v) {
        if (!v.empty()) j[name] = v;
    };
    text("symbol", m.symbol);
    text("side", m.side);
    if (m.qty.min || m.qty.max) j["qty"] = rangeJson(m.qty);
    if (m.price.min || m.price.max) j["price"] = rangeJson(m.price);
    text("ordType", m.ordType);
    text("timeInForce", m.timeInForce);
    text("account", m.account);
    return j;
}

// Splits a set of one-character codes into an array of strings: "12" becomes ["1","2"].
Json charsJson(std::string_view chars) {
    Json j = Json::array();
    for (const char c : chars) j.push_back(std::string(1, c));
    return j;
}

Json venueJson(const VenueRules& v) {
    Json instruments = Json::array();
    for (const Instrument& i : v.instruments) {
        Json ij = Json::object();
        ij["symbol"] = i.symbol;
        ij["referencePrice"] = fixed(i.referencePrice);
        ij["bandLow"] = optionalFixed(i.bandLow);
        ij["bandHigh"] = optionalFixed(i.bandHigh);
        instruments.push_back(std::move(ij));
    }
    Json j = Json::object();
    j["instruments"] = std::move(instruments);
    j["maxQty"] = optionalFixed(v.maxQty);
    char eod[6];
    // Minutes after midnight become "HH:MM": 1290 / 60 is 21 and 1290 % 60 is 30, giving "21:30".
    // The % 100 holds the hours to two digits, so each character computed below stays a digit for
    // any value that is not negative.
    const int h = v.endOfDayMinutesUtc / 60 % 100, m = v.endOfDayMinutesUtc % 60;
    eod[0] = static_cast<char>('0' + h / 10);
    eod[1] = static_cast<char>('0' + h % 10);
    eod[2] = ':';
    eod[3] = static_cast<char>('0' + m / 10);
    eod[4] = static_cast<char>('0' + m % 10);
    // The string built from eod stops at this zero.
    eod[5] = 0;
    j["endOfDayUtc"] = std::string(eod);
    j["ordTypes"] = charsJson(v.ordTypes);
    j["timesInForce"] = charsJson(v.timesInForce);
    j["lotDecimals"] = v.lotDecimals;
    return j;
}

}  // namespace

std::string timeText(const timespec& t) {
    char buf[sendingTimeLen];
    formatSendingTime(t, buf);
    // The length is passed along, so buf needs no terminating zero.
    return std::string(buf, sendingTimeLen);
}

// Writes compact text on one line. Message values may hold bytes that are not valid UTF-8; the
// replace handler puts U+FFFD in their place, where the default handler would throw.
std::string jsonText(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json sessionJson(const SessionSnapshot& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["serverCompID"] = s.serverCompID;
    j["clientCompID"] = s.clientCompID;
    j["state"] = s.loggedOn ? "logged-on" : "not-logged-on";
    // No connection is shown as null, not as an empty string.
    j["peer"] = s.peer.empty() ? Json() : Json(s.peer);
    j["nextSeqIn"] = s.nextSeqIn;
    j["nextSeqOut"] = s.nextSeqOut;
    j["heartBtInt"] = s.heartBtInt ? Json(*s.heartBtInt) : Json();
    j["lastReceived"] = optionalTime(s.lastReceived);
    j["lastSent"] = optionalTime(s.lastSent);
    j["heartbeats"] = s.heartbeats;
    j["testRequestPending"] = s.testRequestPending;
    j["refuseNextLogon"] = s.refuseNextLogon;
    j["liveOrders"] = s.liveOrders;
    return j;
}

// Names the actions an order can take in its present state. A done order takes none. One waiting
// for its acknowledgement gives ack, reject, cancel, expire, restate; one with a pending request
// gives accept, refuse, fill, cancel, expire, restate; any other gives fill, cancel, expire,
// restate.
std::vector<std::string> orderActionsAllowed(const OrderView& o) {
    if (o.done) return {};
    std::vector<std::string> a;
    const bool pendingNew = o.state == OrdState::PendingNew && o.pending == 'N';
    if (pendingNew) a = {"ack", "reject"};
    // This assignment cannot discard the list set above, because pendingNew requires pending to be
    // 'N'.
    if (o.pending != 'N') a = {"accept", "refuse"};
    if (!pendingNew) a.emplace_back("fill");  // an order is acknowledged before its fills
    for (const char* name : {"cancel", "expire", "restate"}) a.emplace_back(name);
    return a;
}

Json orderJson(const OrderView& o) {
    Json j = Json::object();
    j["orderId"] = o.orderId;
    j["clOrdID"] = o.clOrdID;
    j["chain"] = o.chain;
    j["symbol"] = o.symbol;
    j["side"] = o.side;
    j["ordType"] = o.ordType;
    j["timeInForce"] = o.timeInForce;
    j["account"] = o.account;
    j["orderQty"] = fixed(o.orderQty);
    j["price"] = optionalFixed(o.price);
    j["cumQty"] = fixed(o.cumQty);
    j["leavesQty"] = fixed(o.leavesQty);
    j["avgPx"] = fixed(o.avgPx);
    j["state"] = ordStateName(o.state);
    // The enumerator's own value is the status character, so "state" and "ordStatus" show the same
    // state as a name and as a code.
    j["ordStatus"] = std::string(1, static_cast<char>(o.state));
    j["done"] = o.done;
    j["scenario"] = o.scenario;
    j["manual"] = o.manual;
    j["pending"] = pendingName(o.pending);
    j["pendingClOrdID"] = o.pendingClOrdID;
    // Worked out from the same view as the fields above, so the actions agree with the state shown
    // beside them.
    j["actions"] = orderActionsAllowed(o);
    return j;
}

std::string_view orderEventKindName(OrderEventKind k) {
    switch (k) {
        case OrderEventKind::Received: return "Received";
        case OrderEventKind::PendingNew: return "PendingNew";
        case OrderEventKind::Acknowledged: return "Acknowledged";
        case OrderEventKind::Filled: return "Filled";
        case OrderEventKind::PendingCancel: return "PendingCancel";
        case OrderEventKind::Canceled: return "Canceled";
        case OrderEventKind::PendingReplace: return "PendingReplace";
        case OrderEventKind::Replaced: return "Replaced";
        case OrderEventKind::Rejected: return "Rejected";
        case OrderEventKind::Expired: return "Expired";
        case OrderEventKind::DoneForDay: return "DoneForDay";
        case OrderEventKind::CancelRejected: return "CancelRejected";
        case OrderEventKind::Status: return "Status";
        case OrderEventKind::Restated: return "Restated";
        case OrderEventKind::Manual: return "Manual";
    }
    return "";
}

std::string_view sessionEventKindName(SessionEventKind k) {
    switch (k) {
        case SessionEventKind::Logon: return "Logon";
        case SessionEventKind::OrderChange: return "OrderChange";
        case SessionEventKind::LogonRefused: return "LogonRefused";
        case SessionEventKind::LogoutReceived: return "LogoutReceived";
        case SessionEventKind::LogoutSent: return "LogoutSent";
        case SessionEventKind::HeartbeatTimeout: return "HeartbeatTimeout";
        case SessionEventKind::RejectSent: return "RejectSent";
        case SessionEventKind::BusinessRejectSent: return "BusinessRejectSent";
        case SessionEventKind::GarbledDropped: return "GarbledDropped";
        case SessionEventKind::SequenceGap: return "SequenceGap";
        case SessionEventKind::ResendAnswered: return "ResendAnswered";
        case SessionEventKind::SequenceReset: return "SequenceReset";
    }
    return "";
}

// Builds the entry for one FIX message: its fields in the order they arrived, repeated tags
// included, and a summary picked out of them on the way.
Json messageJson(const ControlEvent& e) {
    Json fields = Json::array();
    std::string msgType;
    Json seqNum;
    // The fields point into e.fix, which stays unchanged while they are in use. If the first one
    // is not tag 8, or its value names no known version, the 4.4 dictionary is used.
    const std::vector<RawField> raw = splitMessage(e.fix);
    // Names and meanings from the dictionary of the message's own version.
    const fixdict::Dictionary& dict = fixdict::dictionaryOf(
        !raw.empty() && raw.front().tag == 8
            ? versionOfBeginString(raw.front().value).value_or(FixVersion::Fix44)
            : FixVersion::Fix44);
    for (const RawField& f : raw) {
        Json fj = Json::object();
        // A field without a usable tag shows 0 here; its original text can still be seen in "fix".
        fj["tag"] = f.tag;
        std::string_view name, meaning;
        const fixdict::FieldDef* def = f.tag > 0 && f.tag <= INT32_MAX
                                           ? fixdict::fieldDef(dict, static_cast<int>(f.tag))
                                           : nullptr;
        if (def) {
            name = def->name;
            meaning = fixdict::valueMeaning(dict, *def, f.value);
        }
        if (f.tag == 35) {
            // The first tag 35 that has a value decides the message type; later ones are only
            // listed as fields.
            if (msgType.empty()) msgType = f.value;
            const fixdict::MessageDef* m = fixdict::messageDef(dict, f.value);
            // The message's name takes the place of any meaning found for the value above.
            if (m) meaning = m->name;
        }
        int64_t n = 0;
        // The first tag 34 that reads as a number wins; with none, "msgSeqNum" stays null.
        if (f.tag == 34 && seqNum.is_null() && readNumber(f.value, n)) seqNum = n;
        fj["name"] = name;
        fj["value"] = f.value;
        fj["meaning"] = meaning;
        fields.push_back(std::move(fj));
    }
    const fixdict::MessageDef* m = fixdict::messageDef(dict, msgType);
    Json j = Json::object();
    j["seq"] = e.seq;
    j["time"] = timeText(e.at);
    j["direction"] = e.kind == ControlEventKind::MessageOut ? "out" : "in";
    j["session"] = e.session;
    j["peer"] = e.peer;
    j["msgType"] = msgType;
    // An unknown or absent type gives an empty name instead of failing.
    j["name"] = m ? m->name : "";
    j["msgSeqNum"] = seqNum;
    j["fix"] = withBars(e.fix);
    j["fields"] = std::move(fields);
    return j;
}

// Both directions share the name "message"; these are the words a stream's type filter uses.
std::string_view eventTypeName(const ControlEvent& e) {
    switch (e.kind) {
        case ControlEventKind::MessageIn:
        case ControlEventKind::MessageOut: return "message";
        case ControlEventKind::Order: return "order";
        case ControlEventKind::Session: return "session";
        case ControlEventKind::Action: return "action";
    }
    return "";
}

// The keys depend on the event's type. Messages get an object of their own from messageJson, and j
// is then dropped unused.
Json eventJson(const ControlEvent& e) {
    Json j = Json::object();
    switch (e.kind) {
        case ControlEventKind::MessageIn:
        case ControlEventKind::MessageOut: return messageJson(e);
        case ControlEventKind::Order: {
            const OrderEvent& o = e.order;
            j["seq"] = e.seq;
            j["time"] = timeText(e.at);
            j["session"] = e.session;
            j["kind"] = orderEventKindName(o.kind);
            j["orderId"] = o.orderId;
            j["clOrdID"] = o.clOrdID;
            j["symbol"] = o.symbol;
            j["state"] = ordStateName(o.state);
            j["orderQty"] = fixed(o.orderQty);
            j["cumQty"] = fixed(o.cumQty);
            j["lastQty"] = fixed(o.lastQty);
            j["lastPx"] = fixed(o.lastPx);
            j["scenario"] = o.scenario;
            j["byVenue"] = o.byVenue;
            j["text"] = o.text;
            return j;
        }
        case ControlEventKind::Session:
            j["seq"] = e.seq;
            j["time"] = timeText(e.at);
            j["session"] = e.session;
            j["peer"] = e.peer;
            j["kind"] = sessionEventKindName(e.sessionKind);
            j["text"] = e.text;
            return j;
        // Actions leave the switch for the short form below, which carries only a text.
        case ControlEventKind::Action: break;
    }
    j["seq"] = e.seq;
    j["time"] = timeText(e.at);
    j["session"] = e.session;
    j["text"] = e.text;
    return j;
}

// Tells whether an event belongs to an order. Events of other kinds never do, even a message that
// mentions the order.
bool eventIsAbout(const ControlEvent& e, const OrderView& o) {
    if (e.kind != ControlEventKind::Order) return false;
    const OrderEvent& ev = e.order;
    // An order ID settles the matter alone: if it differs, the event is not about this order even
    // when the ClOrdIDs agree.
    if (!ev.orderId.empty()) return ev.orderId == o.orderId;
    // The test for an empty pendingClOrdID keeps an event without a ClOrdID from matching an order
    // merely because nothing is pending on it.
    if (ev.clOrdID == o.clOrdID || (!o.pendingClOrdID.empty() && ev.clOrdID == o.pendingClOrdID))
        return true;
    // The chain catches events reported under another ClOrdID that the order lists.
    for (const std::string& id : o.chain)
        if (ev.clOrdID == id) return true;
    return false;
}

// Rules and their steps keep the order they have in the table.
Json scenariosJson(const ScenarioTable& t) {
    Json rules = Json::array();
    for (const ScenarioRule& r : t.rules) {
        Json steps = Json::array();
        for (const ScenarioStep& s : r.steps) steps.push_back(stepJson(s));
        Json rj = Json::object();
        rj["name"] = r.name;
        rj["line"] = r.line;
        rj["match"] = matchJson(r.match);
        rj["steps"] = std::move(steps);
        rules.push_back(std::move(rj));
    }
    Json j = Json::object();
    j["source"] = t.source;
    j["rules"] = std::move(rules);
    j["venue"] = venueJson(t.venue);
    return j;
}
