/*
 * Turns the method, path, query and body of an HTTP request into a ControlRequest, or into a
 * RequestError with the status to answer. parseControlRequest checks the sizes, splits the path
 * and matches it segment by segment; the matching route then checks the method, the query and, for
 * actions, the body, in that order. The small readers return false once they have filled the
 * error, so a chain of && stops at the first problem. Unknown fields and parameters are refused,
 * not ignored. On failure the request may be half filled and must not be used.
 */
#include "control/request.hpp"

#include "control/flat_json.hpp"
#include "fix/fixed_point.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::string_view getAllow = "GET, HEAD";
constexpr std::string_view postAllow = "POST";

// Returns false so that a check can report and leave in one statement. `allow` is given for a 405
// and stays empty otherwise.
bool fail(RequestError& err, int status, std::string message, std::string_view allow = {}) {
    err.status = status;
    err.message = std::move(message);
    err.allow = allow;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value from outside as an error message quotes it: at most 40 bytes.
std::string quoted(std::string_view v) {
    std::string s = "'";
    s += shownFieldName(v);
    s += '\'';
    return s;
}

bool hasControl(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool parseUnsigned(std::string_view s, uint64_t& v) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits. Among texts of that length
    // from_chars still reports those that overflow.
    if (s.empty() || s.size() > 20) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be used up, so "12x" and "5.0" fail, and so does "-3", because an
    // unsigned read takes no sign.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// --- the body's fields ---------------------------------------------------------

std::string_view kindName(FlatJsonKind k) {
    switch (k) {
        case FlatJsonKind::Null: return "null";
        case FlatJsonKind::Bool: return "a boolean";
        case FlatJsonKind::Number: return "a number";
        case FlatJsonKind::String: return "a string";
    }
    return "a value";
}

// Null counts as not given; so does an empty string for a decimal (an empty
// form input).
bool readDecimal(const FlatJsonField& f, std::optional<Fixed>& out, RequestError& err) {
    const FlatJsonValue& v = f.value;
    // Leaves `out` unset and succeeds, so the action sees the field as absent, not as zero.
    if (v.kind == FlatJsonKind::Null || (v.kind == FlatJsonKind::String && v.text.empty()))
        return true;
    if (v.kind != FlatJsonKind::String && v.kind != FlatJsonKind::Number)
        return fail(err, 400,
                    f.name + ": must be a decimal (a string or a number), not " +
                        std::string(kindName(v.kind)));
    // Parsed from the text and not from a double, so the number 10.25 and the string "10.25" are
    // read alike.
    const std::optional<Fixed> x = parseFixed(v.text);
    if (!x)
        return fail(err, 400,
                    f.name + ": " + quoted(v.text) +
                        " is not an exact decimal (digits with at most one point and 8 "
                        "decimals, no exponent, below 92233720368)");
    out = x;
    return true;
}

bool readCount(const FlatJsonField& f, uint64_t min, uint64_t max, std::optional<uint64_t>& out,
               RequestError& err) {
    const FlatJsonValue& v = f.value;
    if (v.kind == FlatJsonKind::Null) return true;
    uint64_t n = 0;
    // Takes JSON numbers alone: the string "5" is refused, and so is 5.0, whose text holds a
    // point. Both limits are themselves allowed.
    if (v.kind != FlatJsonKind::Number || !parseUnsigned(v.text, n) || n < min || n > max)
        return fail(err, 400,
                    f.name + ": must be a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max));
    out = n;
    return true;
}

bool readBool(const FlatJsonField& f, std::optional<bool>& out, RequestError& err) {
    const FlatJsonValue& v = f.value;
    // Null leaves `out` unset, and the caller decides whether that means a default or a missing
    // field.
    if (v.kind == FlatJsonKind::Null) return true;
    if (v.kind != FlatJsonKind::Bool)
        return fail(err, 400,
                    f.name + ": must be true or false, not " + std::string(kindName(v.kind)));
    out = v.boolean;
    return true;
}

// A text that goes into a FIX field: no control characters (an SOH would end
// the field), at most maxActionTextBytes.
bool readText(const FlatJsonField& f, std::string& out, RequestError& err) {
    const FlatJsonValue& v = f.value;
    if (v.kind == FlatJsonKind::Null) return true;
    if (v.kind != FlatJsonKind::String)
        return fail(err, 400, f.name + ": must be a string, not " + std::string(kindName(v.kind)));
    // Counted in bytes, not characters, so text outside ASCII reaches the limit sooner.
    if (v.text.size() > maxActionTextBytes)
        return fail(err, 400,
                    f.name + ": longer than " + std::to_string(maxActionTextBytes) + " bytes");
    if (hasControl(v.text))
        return fail(err, 400,
                    f.name + ": control characters are not allowed (it goes into a FIX field)");
    out = v.text;
    return true;
}

// Below 2147483647, so a reason that passes this limit fits the int it is later cast to.
constexpr uint64_t maxReason = 999999999;
// Keeps sequence numbers within what a signed 64-bit integer can hold, although they are read as
// unsigned.
constexpr uint64_t maxSeq = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The fields an action takes, for the unknown-field message.
std::string takesText(std::string_view action, const std::vector<std::string_view>& names) {
    // Gives "(fill takes qty, price)" or "(ack takes no fields)".
    std::string s = "(";
    s += action;
    if (names.empty()) {
        s += " takes no fields)";
        return s;
    }
    s += " takes ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += ", ";
        s += names[i];
    }
    s += ')';
    return s;
}

bool readBody(std::string_view body, std::string_view action,
              const std::vector<std::string_view>& allowed, std::vector<FlatJsonField>& fields,
              RequestError& err) {
    // An empty or blank body means no fields, so an action whose fields are optional can be posted
    // without a body; "{}" has the same effect.
    bool blank = true;
    for (const char c : body)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
    if (blank) {
        fields.clear();
        return true;
    }
    std::string why;
    if (!parseFlatJsonObject(body, fields, why)) return fail(err, 400, why);
    // A misspelt name is an error here. If it were passed over, a fill with "prise" would go ahead
    // without the price the client meant to give.
    for (const FlatJsonField& f : fields) {
        bool known = false;
        for (const std::string_view a : allowed) known = known || f.name == a;
        if (!known)
            return fail(err, 400,
                        shownFieldName(f.name) + ": unknown field " + takesText(action, allowed));
    }
    return true;
}

// --- the actions ---------------------------------------------------------------

struct OrderActionName {
    std::string_view name;
    VenueActionKind kind;
};

// The names are the last path segment of an order action. A new entry also needs its fields in
// orderFields and its name in the error text at the end of parseControlRequest.
constexpr std::array<OrderActionName, 8> orderActions = {{
    {"ack", VenueActionKind::Ack},
    {"fill", VenueActionKind::Fill},
    {"cancel", VenueActionKind::Cancel},
    {"reject", VenueActionKind::Reject},
    {"expire", VenueActionKind::Expire},
    {"accept", VenueActionKind::AcceptPending},
    {"refuse", VenueActionKind::RefusePending},
    {"restate", VenueActionKind::Restate},
}};

// The names readBody lets through for an action; readOrderAction relies on this list when it tells
// the fields apart.
std::vector<std::string_view> orderFields(VenueActionKind k) {
    switch (k) {
        case VenueActionKind::Ack:
        case VenueActionKind::AcceptPending: return {};
        case VenueActionKind::Fill: return {"qty", "price"};
        case VenueActionKind::Cancel:
        case VenueActionKind::Expire: return {"text"};
        case VenueActionKind::Reject:
        case VenueActionKind::RefusePending: return {"reason", "text"};
        case VenueActionKind::Restate: return {"qty", "price", "reason", "text"};
    }
    return {};
}

bool readOrderAction(std::string_view body, ControlRequest& out, RequestError& err) {
    std::vector<FlatJsonField> fields;
    // out.action and out.venue.kind must be set before this call, since they choose the allowed
    // fields and the wording of the error.
    if (!readBody(body, out.action, orderFields(out.venue.kind), fields, err)) return false;
    for (const FlatJsonField& f : fields) {
        if (f.name == "qty") {
            if (!readDecimal(f, out.venue.qty, err)) return false;
        } else if (f.name == "price") {
            if (!readDecimal(f, out.venue.price, err)) return false;
        } else if (f.name == "reason") {
            std::optional<uint64_t> r;
            if (!readCount(f, 0, maxReason, r, err)) return false;
            // Set only when a number was given, so null leaves the reason at its default.
            if (r) out.venue.reason = static_cast<int>(*r);
        } else if (!readText(f, out.venue.text, err)) {
            return false;
        }
    }
    return true;
}

struct SessionActionName {
    std::string_view name;
    std::vector<std::string_view> fields;
};

// The vectors inside rule out a constexpr table, so it is built on the first call. It then lives
// as long as the program, so references and views into it stay good.
const std::array<SessionActionName, 10>& sessionActions() {
    static const std::array<SessionActionName, 10> actions = {{
        {"test-request", {"testReqID"}},
        {"heartbeat", {}},
        {"resend-request", {"from", "to"}},
        {"sequence-reset", {"newSeqNo", "gapFill"}},
        {"skip", {"count"}},
        {"possdup", {"seqNum"}},
        {"heartbeats", {"on"}},
        {"logout", {"text"}},
        {"drop", {}},
        {"refuse-logon", {"text", "refuse"}},
    }};
    return actions;
}

// The first match is enough, because the JSON reader has already refused a name given twice. Null
// means the field was not in the body.
const FlatJsonField* fieldOf(const std::vector<FlatJsonField>& fields, std::string_view name) {
    for (const FlatJsonField& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

bool readSessionAction(std::string_view body, const SessionActionName& named, ControlRequest& out,
                       RequestError& err) {
    std::vector<FlatJsonField> fields;
    if (!readBody(body, out.action, named.fields, fields, err)) return false;
    SessionAction& a = out.command;
    const std::string_view name = out.action;
    std::optional<uint64_t> n;
    std::optional<bool> b;
    // `count` and `flag` leave their value in the shared `n` and `b` and empty them at the start
    // of a call, so a value has to be taken before the next call. A field that is absent is no
    // error: the result is true with nothing set.
    const auto count = [&](std::string_view field, uint64_t min, uint64_t max) {
        n.reset();
        const FlatJsonField* f = fieldOf(fields, field);
        return !f || readCount(*f, min, max, n, err);
    };
    const auto flag = [&](std::string_view field) {
        b.reset();
        const FlatJsonField* f = fieldOf(fields, field);
        return !f || readBool(*f, b, err);
    };
    const auto text = [&](std::string_view field, std::string& to) {
        const FlatJsonField* f = fieldOf(fields, field);
        return !f || readText(*f, to, err);
    };
    if (name == "refuse-logon") {
        // Replaces the SessionAction route set by the caller. The request then goes to the handler
        // that writes to the session's store, which needs no client logged on.
        out.route = Route::RefuseLogon;
        if (!text("text", out.text) || !flag("refuse")) return false;
        // A bare refuse-logon asks for a refusal; {"refuse": false} takes it back.
        out.refuse = b.value_or(true);
        return true;
    }
    if (name == "test-request") {
        a.kind = SessionActionKind::TestRequest;
        return text("testReqID", a.text);
    }
    if (name == "heartbeat") {
        a.kind = SessionActionKind::Heartbeat;
        return true;
    }
    if (name == "resend-request") {
        a.kind = SessionActionKind::ResendRequest;
        if (!count("from", 1, maxSeq)) return false;
        // Stored at once, since reading "to" below empties `n`. Without "from" the range starts at
        // 1.
        a.from = n.value_or(1);
        if (!count("to", 0, maxSeq)) return false;
        a.to = n.value_or(0);
        // Zero leaves the range open, so it is exempt: from 5 to 0 passes, from 5 to 3 is refused,
        // and "to" 3 alone means 1 to 3.
        if (a.to != 0 && a.to < a.from)
            return fail(err, 400, "to: " + std::to_string(a.to) + " is before from (0: all)");
        return true;
    }
    if (name == "sequence-reset") {
        a.kind = SessionActionKind::SequenceReset;
        if (!count("newSeqNo", 1, maxSeq)) return false;
        // No default is offered here, as there is no number that could be assumed for the client.
        if (!n) return fail(err, 400, "newSeqNo: missing (the MsgSeqNum to go on from)");
        a.newSeqNo = *n;
        if (!flag("gapFill")) return false;
        // A reset is sent as a gap fill unless the body says false.
        a.gapFill = b.value_or(true);
        return true;
    }
    if (name == "skip") {
        a.kind = SessionActionKind::Skip;
        if (!count("count", 1, maxSkipCount)) return false;
        // Without a count one number is skipped; an explicit 0 is refused by the lower limit.
        a.count = n.value_or(1);
        return true;
    }
    if (name == "possdup") {
        a.kind = SessionActionKind::PossDup;
        if (!count("seqNum", 0, maxSeq)) return false;
        // Here 0 is a value the client may send as well, and it has the same effect as leaving the
        // field out.
        a.seqNum = n.value_or(0);
        return true;
    }
    if (name == "heartbeats") {
        if (!flag("on")) return false;
        // Left out or null is an error, because the two settings are opposites and neither is the
        // obvious one.
        if (!b) return fail(err, 400, "on: missing (true: Heartbeats sent, false: none)");
        a.kind = *b ? SessionActionKind::HeartbeatsOn : SessionActionKind::HeartbeatsOff;
        return true;
    }
    if (name == "logout") {
        a.kind = SessionActionKind::Logout;
        return text("text", a.text);
    }
    // Reached by "drop", the one table name not tested above. A new entry in sessionActions needs
    // its own branch before this point, or it would end as a Drop.
    a.kind = SessionActionKind::Drop;
    return true;
}

// --- the query -----------------------------------------------------------------

struct QueryParam {
    std::string name, value;
};

bool readQuery(std::string_view query, std::string_view route,
               const std::vector<std::string_view>& allowed, std::vector<QueryParam>& out,
               RequestError& err) {
    while (!query.empty()) {
        // Without a further '&' the position is npos, and substr takes the rest of the query.
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Lets a stray '&' pass, as in "limit=5&&type=D" or at the end.
        if (part.empty()) continue;
        // Split at the first '=' and before decoding, so "a=b=c" has the value "b=c", and an
        // encoded %26 or %3D stays part of its value. A name without '=' gets an empty value.
        const std::size_t eq = part.find('=');
        QueryParam p;
        if (!percentDecode(part.substr(0, eq), true, p.name) ||
            (eq != std::string_view::npos && !percentDecode(part.substr(eq + 1), true, p.value)))
            return fail(err, 400, "query: bad percent-encoding");
        bool known = false;
        for (const std::string_view a : allowed) known = known || p.name == a;
        if (!known) {
            // The opening bracket comes with the route's name below, giving "(orders takes all)"
            // or "(sessions takes no parameters)".
            std::string takes = allowed.empty() ? " takes no parameters)" : " takes ";
            for (std::size_t i = 0; i < allowed.size(); ++i) {
                if (i) takes += ", ";
                takes += allowed[i];
            }
            if (!allowed.empty()) takes += ')';
            return fail(
                err, 400,
                "query: unknown parameter " + quoted(p.name) + " (" + std::string(route) + takes);
        }
        // Compared after decoding, so "all" and "%61ll" count as the same name.
        for (const QueryParam& q : out)
            if (q.name == p.name) return fail(err, 400, p.name + ": given twice");
        out.push_back(std::move(p));
    }
    return true;
}

bool readOrdersQuery(std::string_view query, ControlRequest& out, RequestError& err) {
    std::vector<QueryParam> params;
    if (!readQuery(query, "orders", {"all"}, params, err)) return false;
    for (const QueryParam& p : params) {
        if (p.value == "1" || p.value == "true") {
            out.allOrders = true;
        } else if (p.value == "0" || p.value == "false" || p.value.empty()) {
            out.allOrders = false;
        } else {
            return fail(err, 400, "all: must be 1 or 0, not " + quoted(p.value));
        }
    }
    return true;
}

bool readMessagesQuery(std::string_view query, ControlRequest& out, RequestError& err) {
    std::vector<QueryParam> params;
    if (!readQuery(query, "messages", {"limit", "type", "direction"}, params, err)) return false;
    for (const QueryParam& p : params) {
        if (p.name == "limit") {
            uint64_t n = 0;
            if (!parseUnsigned(p.value, n) || n < 1 || n > maxMessagesLimit)
                return fail(
                    err, 400,
                    "limit: must be a whole number from 1 to " + std::to_string(maxMessagesLimit));
            out.limit = static_cast<std::size_t>(n);
        } else if (p.name == "type") {
            // Checks the shape of the value alone. A type that no message has is accepted and
            // simply gives an empty list.
            if (p.value.empty() || p.value.size() > 8 || hasControl(p.value))
                return fail(err, 400, "type: must be a MsgType (35), such as D or 8");
            out.msgType = p.value;
        } else if (p.value == "in" || p.value == "out") {
            out.direction = p.value[0];
        } else {
            return fail(err, 400, "direction: must be in or out, not " + quoted(p.value));
        }
    }
    return true;
}

bool readEventsQuery(std::string_view query, ControlRequest& out, RequestError& err) {
    std::vector<QueryParam> params;
    if (!readQuery(query, "events", {"since", "session", "type"}, params, err)) return false;
    for (const QueryParam& p : params) {
        if (p.name == "since") {
            uint64_t n = 0;
            // Zero is accepted here, unlike in `limit`.
            if (!parseUnsigned(p.value, n))
                return fail(err, 400, "since: must be an event number (0 or more)");
            out.since = n;
        } else if (p.name == "session") {
            if (p.value.empty()) return fail(err, 400, "session: empty");
            out.eventSession = p.value;
        } else {
            // Collects one bit for each listed type: "message,order" sets eventMessages and
            // eventOrders. Repeating a type changes nothing.
            unsigned types = 0;
            std::string_view list = p.value;
            for (;;) {
                const std::size_t comma = list.find(',');
                // An empty item matches none of the names, so both an empty value and a trailing
                // comma as in "order," are refused.
                const std::string_view t = list.substr(0, comma);
                if (t == "message") {
                    types |= eventMessages;
                } else if (t == "order") {
                    types |= eventOrders;
                } else if (t == "session") {
                    types |= eventSessions;
                } else if (t == "action") {
                    types |= eventActions;
                } else {
                    return fail(err, 400,
                                "type: " + quoted(t) +
                                    " is no event type (message, order, session, action)");
                }
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
            out.eventTypes = types;
        }
    }
    return true;
}

// --- the path ------------------------------------------------------------------

bool splitPath(std::string_view path, std::vector<std::string>& segs, RequestError& err) {
    if (path.empty() || path[0] != '/') return fail(err, 404, "path: must start with '/'");
    // Without its leading slash, "/" becomes one empty segment and "/api/" becomes "api" and an
    // empty one. There is at least one segment on success, so the caller may look at the first
    // without a check.
    path.remove_prefix(1);
    for (;;) {
        const std::size_t slash = path.find('/');
        std::string seg;
        // Decoded after the split, so "A%2FB" is a single segment "A/B" and an id may contain a
        // slash. A '+' in a path stays a plus.
        if (!percentDecode(path.substr(0, slash), false, seg))
            return fail(err, 400, "path: bad percent-encoding");
        segs.push_back(std::move(seg));
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// HEAD counts as Read, so it is parsed and refused just like GET.
enum class Method { Read, Act, Other };

bool noRoute(std::string_view method, std::string_view path, RequestError& err) {
    // The path is quoted as it came, still encoded, and cut at 200 bytes so that a long one does
    // not fill the answer.
    return fail(err, 404,
                "no route " + shownFieldName(method) + " " +
                    std::string(path.substr(0, std::min<std::size_t>(path.size(), 200))));
}

bool wrongMethod(std::string_view method, std::string_view allow, RequestError& err) {
    // `allow` is also stored in the error, because HTTP wants a 405 to name the accepted methods
    // in its Allow header.
    return fail(
        err, 405,
        "method: " + shownFieldName(method) + " is not taken here (" + std::string(allow) + ")",
        allow);
}

// A route that reads (GET and HEAD).
bool readRoute(Method m, std::string_view method, Route route, ControlRequest& out,
               RequestError& err) {
    // Called once the path has matched, so a wrong method on a known path gives 405, while an
    // unknown path gives 404 whatever the method.
    if (m != Method::Read) return wrongMethod(method, getAllow, err);
    out.route = route;
    return true;
}

bool checkQueryless(std::string_view query, std::string_view route, RequestError& err) {
    std::vector<QueryParam> params;
    // With an empty list of allowed names any parameter is an error; an empty query passes.
    return readQuery(query, route, {}, params, err);
}

}  // namespace

bool percentDecode(std::string_view in, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            // A digit beyond the end counts as invalid, so an escape cut short, such as "%4",
            // fails without reading past the input.
            const int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
            const int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The loop's own step passes the '%',
            // and the extra 2 passes the digits.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

bool parseControlRequest(std::string_view method, std::string_view path, std::string_view query,
                         std::string_view body, ControlRequest& out, RequestError& err) {
    // Both are reset first, so nothing from an earlier request can remain in objects that are used
    // again.
    out = ControlRequest{};
    err = RequestError{};
    // The size limits come before any splitting or decoding, so the work below is bounded.
    if (path.size() + query.size() > maxControlTargetBytes)
        return fail(
            err, 414,
            "path: longer than " + std::to_string(maxControlTargetBytes) + " bytes with its query");
    if (body.size() > maxControlBodyBytes)
        return fail(err, 413,
                    "body: larger than " + std::to_string(maxControlBodyBytes / 1024) + " KiB");
    const Method m = method == "GET" || method == "HEAD" ? Method::Read
                     : method == "POST"                  ? Method::Act
                                                         : Method::Other;
    std::vector<std::string> s;
    if (!splitPath(path, s, err)) return false;
    const std::size_t n = s.size();

    if (n == 1 && s[0].empty())
        return readRoute(m, method, Route::Page, out, err) && checkQueryless(query, "/", err);
    // The test for fewer than two segments also covers the reads of s[1] that follow.
    if (s[0] != "api" || n < 2) return noRoute(method, path, err);
    if (n == 2 && s[1] == "openapi.json")
        return readRoute(m, method, Route::OpenApi, out, err) &&
               checkQueryless(query, "openapi.json", err);
    if (n == 2 && s[1] == "scenarios")
        return readRoute(m, method, Route::Scenarios, out, err) &&
               checkQueryless(query, "scenarios", err);
    if (n == 2 && s[1] == "events")
        return readRoute(m, method, Route::Events, out, err) && readEventsQuery(query, out, err);
    if (s[1] != "sessions") return noRoute(method, path, err);
    if (n == 2)
        return readRoute(m, method, Route::Sessions, out, err) &&
               checkQueryless(query, "sessions", err);
    // The two-segment case has returned by now, so s[2] exists. An empty one comes from
    // "/api/sessions/", which is no route.
    if (s[2].empty()) return noRoute(method, path, err);
    out.session = s[2];
    if (n == 3)
        return readRoute(m, method, Route::Session, out, err) &&
               checkQueryless(query, "session", err);
    if (n == 4 && s[3] == "orders")
        return readRoute(m, method, Route::Orders, out, err) && readOrdersQuery(query, out, err);
    if (n == 4 && s[3] == "messages")
        return readRoute(m, method, Route::Messages, out, err) &&
               readMessagesQuery(query, out, err);
    // The reads "orders" and "messages" were matched above, so what remains with four segments
    // must be an action name. Each way through this block returns, which leaves five or more
    // segments for the code below.
    if (n == 4) {
        for (const SessionActionName& a : sessionActions()) {
            if (s[3] != a.name) continue;
            if (m != Method::Act) return wrongMethod(method, postAllow, err);
            out.route = Route::SessionAction;
            out.action = a.name;
            // readSessionAction needs out.action, set just above, and may still change the route.
            return checkQueryless(query, a.name, err) && readSessionAction(body, a, out, err);
        }
        return fail(err, 404,
                    "action: " + quoted(s[3]) +
                        " is no session action (test-request, heartbeat, resend-request, "
                        "sequence-reset, skip, possdup, heartbeats, logout, drop, refuse-logon)");
    }
    // At least five segments are left here, so s[4] exists; more than six match nothing.
    if (s[3] != "orders" || s[4].empty() || n > 6) return noRoute(method, path, err);
    out.order = s[4];
    if (n == 5)
        return readRoute(m, method, Route::Order, out, err) && checkQueryless(query, "order", err);
    for (const OrderActionName& a : orderActions) {
        if (s[5] != a.name) continue;
        if (m != Method::Act) return wrongMethod(method, postAllow, err);
        out.route = Route::OrderAction;
        out.action = a.name;
        out.venue.kind = a.kind;
        // The venue gets its own copy of the name to act on, while out.order is what the replies
        // and the console line show.
        out.venue.order = out.order;
        return checkQueryless(query, a.name, err) && readOrderAction(body, out, err);
    }
    return fail(err, 404,
                "action: " + quoted(s[5]) +
                    " is no order action (ack, fill, cancel, reject, expire, accept, refuse, "
                    "restate)");
}
