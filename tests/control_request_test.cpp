// The control port's request reader: every route and action read into its
// typed request, quantities and prices read exactly from strings and from a
// JSON number's own text, and each way a request is refused with its status
// and the field it names.
#include "control/request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <regex>
#include <string>

namespace {

// The tests hand a method, path, query and body to parseControlRequest and check what comes out: a
// typed ControlRequest on success, or a RequestError with a status, message and allowed methods on
// refusal. Requests that should be read go through mustParse, which returns the request for field
// checks, while the refusals call the parser themselves and look at the error. Percent-decoding is
// also tested on its own, and the last test drives the reader with the paths and methods of the
// OpenAPI document. No state passes from one test to another.
struct Req {
    // Cases fill these by position, as {method, path, query, body}. All four are strings, so a
    // query and body written in the wrong order still compile; an empty third value means no
    // query.
    std::string method, path, query, body;
};

bool parse(const Req& r, ControlRequest& out, RequestError& err) {
    return parseControlRequest(r.method, r.path, r.query, r.body, out, err);
}

// This uses EXPECT and not ASSERT because an ASSERT macro returns without a value, which a
// function returning ControlRequest can't do. After a failed parse the test therefore runs on with
// whatever the reader left in the request, and later checks may fail as a consequence.
ControlRequest mustParse(const Req& r) {
    ControlRequest out;
    RequestError err;
    EXPECT_TRUE(parse(r, out, err))
        << r.method << " " << r.path << " " << r.body << ": " << err.status << " " << err.message;
    return out;
}

// The result is dereferenced without a check, so the text must be a decimal that parseFixed
// accepts. Pass only literals known to be good.
Fixed fx(const char* text) { return *parseFixed(text); }

TEST(ControlRequest, ReadsRoutesWithTheirDecodedNamesAndQueries) {
    EXPECT_EQ(mustParse({"GET", "/", "", ""}).route, Route::Page);
    EXPECT_EQ(mustParse({"GET", "/api/openapi.json", "", ""}).route, Route::OpenApi);
    // HEAD leads to the same route as GET.
    EXPECT_EQ(mustParse({"HEAD", "/api/sessions", "", ""}).route, Route::Sessions);
    EXPECT_EQ(mustParse({"GET", "/api/scenarios", "", ""}).route, Route::Scenarios);

    ControlRequest s = mustParse({"GET", "/api/sessions/QUARN%5FCLIENT", "", ""});
    EXPECT_EQ(s.route, Route::Session);
    EXPECT_EQ(s.session, "QUARN_CLIENT");

    // The name holds an encoded slash, yet the route is still Orders. Decoding before splitting
    // would turn A%2FB+C into two segments and change the route, so the split has to come first.
    ControlRequest o = mustParse({"GET", "/api/sessions/A%2FB+C/orders", "all=1", ""});
    EXPECT_EQ(o.route, Route::Orders);
    EXPECT_EQ(o.session, "A/B+C");  // '+' is itself in a path
    EXPECT_TRUE(o.allOrders);
    EXPECT_FALSE(mustParse({"GET", "/api/sessions/C/orders", "", ""}).allOrders);

    ControlRequest one = mustParse({"GET", "/api/sessions/C/orders/ORD%201", "", ""});
    EXPECT_EQ(one.route, Route::Order);
    EXPECT_EQ(one.order, "ORD 1");

    // The direction is kept as one character: "in" becomes 'i', and 0 stands for a query that
    // gives none, as the request without parameters shows below.
    ControlRequest m =
        mustParse({"GET", "/api/sessions/C/messages", "limit=5&type=D&direction=in", ""});
    EXPECT_EQ(m.route, Route::Messages);
    EXPECT_EQ(m.limit, 5u);
    EXPECT_EQ(m.msgType, "D");
    EXPECT_EQ(m.direction, 'i');
    ControlRequest m2 = mustParse({"GET", "/api/sessions/C/messages", "", ""});
    EXPECT_EQ(m2.limit, defaultMessagesLimit);
    EXPECT_EQ(m2.direction, 0);

    // The type parameter is a comma-separated list, and each name adds its own bit to one mask.
    // With no type given the mask is eventAllTypes, so leaving the parameter out widens the choice
    // instead of emptying it.
    ControlRequest e =
        mustParse({"GET", "/api/events", "since=7&session=A+B&type=order,action", ""});
    EXPECT_EQ(e.route, Route::Events);
    ASSERT_TRUE(e.since);
    EXPECT_EQ(*e.since, 7u);
    EXPECT_EQ(e.eventSession, "A B");  // '+' is a space in a query
    EXPECT_EQ(e.eventTypes, unsigned{eventOrders | eventActions});
    ControlRequest all = mustParse({"GET", "/api/events", "", ""});
    // An absent since stays empty and is not turned into 0, so a caller can tell "no starting
    // point" from a given number.
    EXPECT_FALSE(all.since);
    EXPECT_EQ(all.eventTypes, unsigned{eventAllTypes});
}

TEST(ControlRequest, ReadsOrderActionsWithExactDecimals) {
    const std::string base = "/api/sessions/C/orders/Q-O-3/";
    // One body mixes both forms: the quantity is a JSON string and the price a JSON number. Both
    // must end up as the same exact type.
    ControlRequest f = mustParse({"POST", base + "fill", "", R"({"qty":"30","price":10.5})"});
    EXPECT_EQ(f.route, Route::OrderAction);
    EXPECT_EQ(f.action, "fill");
    EXPECT_EQ(f.venue.kind, VenueActionKind::Fill);
    EXPECT_EQ(f.venue.order, "Q-O-3");
    EXPECT_EQ(f.venue.qty, fx("30"));
    EXPECT_EQ(f.venue.price, fx("10.5"));

    // A number's own text, not the nearest double: 0.1 and 12345.12345678 exactly.
    ControlRequest n =
        mustParse({"POST", base + "fill", "", R"({"qty": 0.1, "price": 12345.12345678})"});
    // Values are held in units of 0.00000001, so 0.1 is 10000000 units and 12345.12345678 is
    // 1234512345678. Comparing the raw units shows an error in the last decimal place that a
    // comparison of rounded text could hide.
    EXPECT_EQ(n.venue.qty->units, 10000000);
    EXPECT_EQ(n.venue.price->units, 1234512345678);
    ControlRequest i = mustParse({"POST", base + "fill", "", R"({"qty": 7})"});
    EXPECT_EQ(i.venue.qty, fx("7"));
    EXPECT_FALSE(i.venue.price);

    // Null and an empty string leave a decimal out; an empty body is {}.
    ControlRequest d = mustParse({"POST", base + "fill", "", R"({"qty":null,"price":""})"});
    // Left out means empty here, not a quantity of zero, so later code can tell the two apart.
    EXPECT_FALSE(d.venue.qty);
    EXPECT_FALSE(d.venue.price);
    EXPECT_EQ(mustParse({"POST", base + "ack", "", ""}).venue.kind, VenueActionKind::Ack);
    // A body of only whitespace counts as an empty one. The path word "accept" maps to
    // AcceptPending, just as "refuse" maps to RefusePending further down; "reject" is a different
    // action.
    EXPECT_EQ(mustParse({"POST", base + "accept", "", " \n"}).venue.kind,
              VenueActionKind::AcceptPending);

    ControlRequest r = mustParse({"POST", base + "reject", "", R"({"reason":3,"text":"no"})"});
    EXPECT_EQ(r.venue.kind, VenueActionKind::Reject);
    EXPECT_EQ(r.venue.reason, 3);
    EXPECT_EQ(r.venue.text, "no");
    ControlRequest rs =
        mustParse({"POST", base + "restate", "", R"({"qty":"50","price":"9.99","reason":1})"});
    EXPECT_EQ(rs.venue.kind, VenueActionKind::Restate);
    EXPECT_EQ(rs.venue.qty, fx("50"));
    EXPECT_EQ(rs.venue.price, fx("9.99"));
    EXPECT_EQ(rs.venue.reason, 1);
    EXPECT_EQ(mustParse({"POST", base + "refuse", "", R"({"reason":2})"}).venue.kind,
              VenueActionKind::RefusePending);
    EXPECT_EQ(mustParse({"POST", base + "cancel", "", R"({"text":"bye"})"}).venue.text, "bye");
    EXPECT_EQ(mustParse({"POST", base + "expire", "", "{}"}).venue.kind, VenueActionKind::Expire);
}

TEST(ControlRequest, ReadsSessionActionsWithTheirDefaults) {
    const std::string base = "/api/sessions/C/";
    ControlRequest t = mustParse({"POST", base + "test-request", "", R"({"testReqID":"T1"})"});
    EXPECT_EQ(t.route, Route::SessionAction);
    EXPECT_EQ(t.command.kind, SessionActionKind::TestRequest);
    EXPECT_EQ(t.command.text, "T1");
    EXPECT_EQ(mustParse({"POST", base + "heartbeat", "", ""}).command.kind,
              SessionActionKind::Heartbeat);

    ControlRequest rr = mustParse({"POST", base + "resend-request", "", R"({"from":3,"to":0})"});
    EXPECT_EQ(rr.command.kind, SessionActionKind::ResendRequest);
    EXPECT_EQ(rr.command.from, 3u);
    // A "to" of 0 is taken although it is below the "from" of 3, since FIX uses 0 for "up to the
    // latest message". The refusal table has the other side: from 5 with to 3 is refused.
    EXPECT_EQ(rr.command.to, 0u);
    EXPECT_EQ(mustParse({"POST", base + "resend-request", "", ""}).command.from, 1u);

    ControlRequest sr =
        mustParse({"POST", base + "sequence-reset", "", R"({"newSeqNo":10,"gapFill":false})"});
    EXPECT_EQ(sr.command.kind, SessionActionKind::SequenceReset);
    EXPECT_EQ(sr.command.newSeqNo, 10u);
    EXPECT_FALSE(sr.command.gapFill);
    // gapFill is true unless the body says false, while newSeqNo has no default and is refused
    // when missing.
    EXPECT_TRUE(
        mustParse({"POST", base + "sequence-reset", "", R"({"newSeqNo":2})"}).command.gapFill);

    EXPECT_EQ(mustParse({"POST", base + "skip", "", ""}).command.count, 1u);
    // 1000000 is the largest count taken. The refusal table tries 1000001 and 0, so both ends of
    // the range are pinned.
    EXPECT_EQ(mustParse({"POST", base + "skip", "", R"({"count":1000000})"}).command.count,
              1000000u);
    // Without a seqNum the command carries 0, which leaves the choice of message to the code that
    // carries the command out.
    EXPECT_EQ(mustParse({"POST", base + "possdup", "", ""}).command.seqNum, 0u);
    EXPECT_EQ(mustParse({"POST", base + "possdup", "", R"({"seqNum":4})"}).command.seqNum, 4u);
    // One path word gives two command kinds, chosen by the boolean "on". It has no default, so an
    // empty object is refused with "on: missing".
    EXPECT_EQ(mustParse({"POST", base + "heartbeats", "", R"({"on":false})"}).command.kind,
              SessionActionKind::HeartbeatsOff);
    EXPECT_EQ(mustParse({"POST", base + "heartbeats", "", R"({"on":true})"}).command.kind,
              SessionActionKind::HeartbeatsOn);
    ControlRequest lo = mustParse({"POST", base + "logout", "", R"({"text":"end of day"})"});
    EXPECT_EQ(lo.command.kind, SessionActionKind::Logout);
    EXPECT_EQ(lo.command.text, "end of day");
    EXPECT_EQ(mustParse({"POST", base + "drop", "", ""}).command.kind, SessionActionKind::Drop);

    // This action has a route of its own, and its values land in refuse and text on the request
    // itself, not in command. With no "refuse" field the flag is true, so only an explicit false
    // lifts the refusal.
    ControlRequest rl = mustParse({"POST", base + "refuse-logon", "", R"({"text":"go away"})"});
    EXPECT_EQ(rl.route, Route::RefuseLogon);
    EXPECT_TRUE(rl.refuse);
    EXPECT_EQ(rl.text, "go away");
    EXPECT_FALSE(mustParse({"POST", base + "refuse-logon", "", R"({"refuse":false})"}).refuse);
}

// Only the start of the message is compared, so the wording after the prefix can change without
// touching the table. A prefix should still be long enough to name the field and the reason.
struct Refused {
    Req req;
    int status;
    std::string prefix;  // the start of the message: the field it names
};

TEST(ControlRequest, RefusesWithTheStatusAndTheFieldAtFault) {
    const std::string fill = "/api/sessions/C/orders/Q-O-1/fill";
    const std::string s = "/api/sessions/C/";
    // Some rows depend on the order of the checks. The oversized body is all spaces, which would
    // pass as an empty body if its size weren't tested first, so it must give 413. The quantity
    // 1e3 is refused both as a string and as a number, and the message quotes 1e3 and not 1000,
    // because the number's own text is read. The overlong path is the full limit of letters after
    // a 14-byte prefix, and so 14 bytes too long.
    const Refused cases[] = {
        // The body: JSON, a flat object, known fields of the right types.
        {{"POST", fill, "", R"({"qty":"30","bogus":1})"},
         400,
         "bogus: unknown field (fill takes qty, price)"},
        {{"POST", s + "drop", "", R"({"x":1})"}, 400, "x: unknown field (drop takes no fields)"},
        {{"POST", fill, "", R"({"qty":true})"}, 400, "qty: must be a decimal"},
        {{"POST", fill, "", R"({"qty":"1e3"})"}, 400, "qty: '1e3' is not an exact decimal"},
        {{"POST", fill, "", R"({"qty":1e3})"}, 400, "qty: '1e3' is not an exact decimal"},
        {{"POST", fill, "", R"({"price":"10.123456789"})"}, 400, "price: '10.123456789' is not"},
        {{"POST", fill, "", R"({"qty":123456789012345678901234})"}, 400, "qty: '1234567890123"},
        {{"POST", fill, "", R"({"qty":{"a":1}})"},
         400,
         "qty: must be a plain value, not an object"},
        {{"POST", fill, "", R"({"qty":[1]})"}, 400, "qty: must be a plain value, not an array"},
        {{"POST", fill, "", R"({"qty":"1","qty":"2"})"}, 400, "qty: given twice"},
        {{"POST", fill, "", "[1]"}, 400, "body: must be a JSON object"},
        {{"POST", fill, "", "5"}, 400, "body: must be a JSON object"},
        {{"POST", fill, "", "{"}, 400, "body: not valid JSON"},
        {{"POST", fill, "", R"({"qty":"1"} x)"}, 400, "body: not valid JSON"},
        {{"POST", fill, "", "{\"qty\":\"\xff\"}"}, 400, "body: not valid JSON"},
        {{"POST", fill, "", std::string(maxControlBodyBytes + 1, ' ')},
         413,
         "body: larger than 64 KiB"},
        {{"POST", s + "orders/Q-O-1/reject", "", R"({"reason":-1})"},
         400,
         "reason: must be a whole number from 0 to"},
        {{"POST", s + "orders/Q-O-1/reject", "", R"({"reason":1.5})"},
         400,
         "reason: must be a whole number"},
        {{"POST", s + "orders/Q-O-1/reject", "", R"({"reason":"3"})"},
         400,
         "reason: must be a whole number"},
        {{"POST", s + "orders/Q-O-1/cancel", "", R"({"text":"a\u0001b"})"},
         400,
         "text: control characters are not allowed"},
        {{"POST", s + "orders/Q-O-1/cancel", "", R"({"text":5})"},
         400,
         "text: must be a string, not a number"},
        {{"POST", s + "logout", "",
          "{\"text\":\"" + std::string(maxActionTextBytes + 1, 'x') + "\"}"},
         400,
         "text: longer than 1000 bytes"},
        {{"POST", s + "sequence-reset", "", "{}"}, 400, "newSeqNo: missing"},
        {{"POST", s + "sequence-reset", "", R"({"newSeqNo":0})"},
         400,
         "newSeqNo: must be a whole number from 1"},
        {{"POST", s + "sequence-reset", "", R"({"newSeqNo":5,"gapFill":"no"})"},
         400,
         "gapFill: must be true or false, not a string"},
        {{"POST", s + "skip", "", R"({"count":0})"},
         400,
         "count: must be a whole number from 1 to 1000000"},
        {{"POST", s + "skip", "", R"({"count":1000001})"},
         400,
         "count: must be a whole number from 1 to 1000000"},
        {{"POST", s + "heartbeats", "", "{}"}, 400, "on: missing"},
        {{"POST", s + "resend-request", "", R"({"from":5,"to":3})"}, 400, "to: 3 is before from"},
        {{"POST", s + "resend-request", "", R"({"from":0})"},
         400,
         "from: must be a whole number from 1"},
        // Routes, actions and methods.
        {{"POST", s + "orders/Q-O-1/bogus", "", ""}, 404, "action: 'bogus' is no order action"},
        {{"POST", s + "bogus", "", ""}, 404, "action: 'bogus' is no session action"},
        {{"GET", "/nope", "", ""}, 404, "no route GET /nope"},
        {{"GET", "/api/sessions/", "", ""}, 404, "no route"},
        {{"GET", s + "orders/Q-O-1/fill/x", "", ""}, 404, "no route"},
        {{"GET", fill, "", ""}, 405, "method: GET is not taken here (POST)"},
        {{"POST", "/api/sessions", "", ""}, 405, "method: POST is not taken here (GET, HEAD)"},
        {{"DELETE", s + "orders/Q-O-1", "", ""}, 405, "method: DELETE"},
        // The query.
        {{"GET", s + "messages", "limit=0", ""},
         400,
         "limit: must be a whole number from 1 to 1000"},
        {{"GET", s + "messages", "limit=1001", ""}, 400, "limit:"},
        {{"GET", s + "messages", "limit=ten", ""}, 400, "limit:"},
        {{"GET", s + "messages", "direction=up", ""}, 400, "direction: must be in or out"},
        {{"GET", s + "messages", "limit=1&limit=2", ""}, 400, "limit: given twice"},
        {{"GET", "/api/sessions", "x=1", ""},
         400,
         "query: unknown parameter 'x' (sessions takes no parameters)"},
        {{"GET", s + "orders", "al=1", ""},
         400,
         "query: unknown parameter 'al' (orders takes all)"},
        {{"GET", s + "orders", "all=yes", ""}, 400, "all: must be 1 or 0"},
        {{"GET", "/api/events", "type=order,foo", ""}, 400, "type: 'foo' is no event type"},
        {{"GET", "/api/events", "since=-1", ""}, 400, "since:"},
        {{"POST", fill, "x=1", ""}, 400, "query: unknown parameter 'x'"},
        // The path.
        {{"GET", "/api/sessions/%ZZ", "", ""}, 400, "path: bad percent-encoding"},
        {{"GET", "/api/sessions/%4", "", ""}, 400, "path: bad percent-encoding"},
        {{"GET", "/api/sessions/" + std::string(maxControlTargetBytes, 'a'), "", ""},
         414,
         "path: longer than 2048 bytes"},
    };
    // Each case gets a new request and error, so a status left by the case before can't make this
    // one pass. The checks are EXPECTs, so one wrong row doesn't hide the rest.
    for (const Refused& c : cases) {
        ControlRequest out;
        RequestError err;
        EXPECT_FALSE(parse(c.req, out, err)) << c.req.path << " " << c.req.body;
        EXPECT_EQ(err.status, c.status) << c.req.path << " " << c.req.body << ": " << err.message;
        // substr stops at the end of a message shorter than the prefix, so such a message fails
        // the comparison instead of throwing. The body is cut to 80 bytes to keep this failure
        // text short.
        EXPECT_EQ(err.message.substr(0, c.prefix.size()), c.prefix)
            << c.req.path << " " << c.req.query << " " << c.req.body.substr(0, 80);
    }
}

// A refused method also fills err.allow with the methods the route does take. The second call
// reuses the same error, so the reader has to replace the first list, not add to it.
TEST(ControlRequest, NamesTheMethodsOfARouteItRefusesAMethod) {
    ControlRequest out;
    RequestError err;
    EXPECT_FALSE(parseControlRequest("PUT", "/api/events", "", "", out, err));
    EXPECT_EQ(err.allow, "GET, HEAD");
    EXPECT_FALSE(parseControlRequest("GET", "/api/sessions/C/drop", "", "", out, err));
    EXPECT_EQ(err.allow, "POST");
}

// The flag says whether '+' stands for a space: false for a path, true for a query. All the calls
// write to one string, so a decoder that appended to its output would fail the second check.
TEST(ControlRequest, PercentDecodes) {
    std::string out;
    EXPECT_TRUE(percentDecode("a%20b%2fc+d", false, out));
    EXPECT_EQ(out, "a b/c+d");
    // %2B must come out as a plus even when '+' means a space. Decoding the escapes first and
    // replacing pluses afterwards would wrongly give "a b ".
    EXPECT_TRUE(percentDecode("a+b%2B", true, out));
    EXPECT_EQ(out, "a b+");
    EXPECT_TRUE(percentDecode("%00", false, out));
    // The length is given explicitly because a string built from the literal "\0" alone would stop
    // at the zero byte and be empty.
    EXPECT_EQ(out, std::string(1, '\0'));
    EXPECT_FALSE(percentDecode("%", false, out));
    EXPECT_FALSE(percentDecode("%a", false, out));
    EXPECT_FALSE(percentDecode("%g0", false, out));
}

}  // namespace

namespace {

// The OpenAPI document names every route the reader takes, with the method
// it takes.
TEST(ControlRequest, EveryRouteOfTheOpenApiDocumentIsRead) {
    std::ifstream in(QUORVANE_OPENAPI_JSON);
    // Stop here if the file can't be opened; parsing the empty stream would throw without naming
    // the path.
    ASSERT_TRUE(in) << QUORVANE_OPENAPI_JSON;
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::size_t routes = 0;
    for (const auto& [path, methods] : doc["paths"].items()) {
        // Placeholders become sample names, so a path ending in /{id}/orders/{order} is sent as
        // /C/orders/Q-O-1. A placeholder with another name would stay in the path with its braces
        // and need its own replacement here.
        std::string concrete = std::regex_replace(path, std::regex(R"(\{id\})"), "C");
        concrete = std::regex_replace(concrete, std::regex(R"(\{order\})"), "Q-O-1");
        // Each key under a path is taken to be a method. A key of another sort, such as parameters
        // shared by the whole path, would be sent as a method and counted as a route.
        for (const auto& [method, op] : methods.items()) {
            std::string m = method;
            // The document writes methods in lower case, while the reader is given them in upper
            // case. The cast to unsigned char is needed because toupper is undefined for negative
            // character values.
            for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ControlRequest out;
            RequestError err;
            // With no body, an action such as sequence-reset is refused with 400 for its missing
            // newSeqNo. That still proves the route and method are known, which is all this loop
            // asks.
            const bool ok = parseControlRequest(m, concrete, "", "", out, err);
            // A body-less request may lack a field; the route itself is known.
            EXPECT_TRUE(ok || (err.status != 404 && err.status != 405))
                << m << " " << concrete << ": " << err.status << " " << err.message;
            EXPECT_TRUE(op.contains("responses")) << path;
            ++routes;
        }
    }
    // This counts pairs of path and method, so adding or removing one in the document means
    // changing the number. It also keeps the test from passing when the loop finds nothing to try.
    EXPECT_EQ(routes, 27u);
}

}  // namespace
