// The engine's side of the control port's tests: its orders go to the venue's
// manual scenario (symbol QV-MANUAL: PendingNew, then nothing until the
// control port acts), the test acts on them over HTTP and checks every report
// the engine was handed.
#include "control_flows.hpp"

#include <httplib.h>
#include <quickfix/Session.h>
#include <quickfix/fix44/NewOrderSingle.h>
#include <quickfix/fix44/OrderCancelRequest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "run.hpp"

namespace judge {
namespace {

// The control port's API, as a client's test suite calls it.
class Api {
public:
    Api(Run& r, const char* port)
        : r_(r), http_("127.0.0.1", port ? std::atoi(port) : 0), ok_(port != nullptr) {
        if (!ok_) r_.record.fail("QF_CONTROL_PORT is not set");
        http_.set_connection_timeout(5);
        http_.set_read_timeout(5);
    }
    bool ok() const { return ok_; }

    // POSTs `body` to /api/sessions/<our SenderCompID>/<path>; the status, or
    // -1 when no answer came. A status other than `want` is a failure.
    int post(const std::string& path, const std::string& body, int want = 200) {
        const std::string url = sessionUrl() + "/" + path;
        auto res = http_.Post(url.c_str(), body, "application/json");
        const int status = res ? res->status : -1;
        r_.record.print("control POST " + path + " " + body + " -> " + std::to_string(status) +
                        (res ? " " + res->body : ""));
        if (status != want)
            r_.record.fail("POST " + url + " " + body + ": status " + std::to_string(status) +
                           ", want " + std::to_string(want));
        return status;
    }

    // A number of the session's JSON ("nextSeqOut"), -1 when missing.
    long sessionNumber(const std::string& key) {
        auto res = http_.Get(sessionUrl().c_str());
        if (!res || res->status != 200) {
            r_.record.fail("GET " + sessionUrl() + ": no session");
            return -1;
        }
        std::smatch m;
        const std::regex re("\"" + key + "\":(\\d+)");
        return std::regex_search(res->body, m, re) ? std::atol(m[1].str().c_str()) : -1;
    }

private:
    std::string sessionUrl() const { return "/api/sessions/" + r_.id.getSenderCompID().getValue(); }

    Run& r_;
    httplib::Client http_;
    bool ok_;
};

const double qty = 100, limit = 10;

std::string sendManual(Run& r, const std::string& clOrdId) {
    FIX44::NewOrderSingle m(FIX::ClOrdID(clOrdId), FIX::Side('1'), FIX::TransactTime(),
                            FIX::OrdType('2'));
    m.set(FIX::Symbol("QV-MANUAL"));
    m.set(FIX::OrderQty(qty));
    m.set(FIX::Price(limit));
    m.set(FIX::TimeInForce('1'));  // GTC: no end of day during the test
    FIX::Session::sendToTarget(m, r.id);
    return clOrdId;
}

// Waits for an inbound message of type `type` whose ClOrdID is `clOrdId` and
// whose ExecType (or, for an OrderCancelReject, CxlRejResponseTo) is `kind`;
// returns it, or "" after a failure.
std::string waitFor(Run& r, const char* type, const std::string& clOrdId, const char* kind,
                    std::size_t nth = 1) {
    const int kindTag = std::string(type) == "9" ? 434 : 150;
    std::string found;
    r.record.waitFor(
        [&] {
            std::size_t n = 0;
            for (const Seen& s : r.record.seenLocked())
                if (s.inbound && wire::field(s.raw, 35) == type &&
                    wire::field(s.raw, 11) == clOrdId && wire::field(s.raw, kindTag) == kind &&
                    ++n == nth) {
                    found = s.raw;
                    return true;
                }
            return false;
        },
        10);
    if (found.empty())
        r.record.fail(std::string("no ") +
                      (kindTag == 434 ? "OrderCancelReject" : "ExecutionReport") + " " + kind +
                      " for " + clOrdId + " within 10 s");
    return found;
}

void expectField(Run& r, const std::string& msg, int tag, double want, const std::string& what) {
    if (!sameNumber(wire::field(msg, tag), want))
        r.record.fail(what + ": tag " + std::to_string(tag) + " is '" + wire::field(msg, tag) +
                      "', want " + number(want));
}

// Fill 30 at 10.5, then the rest at the order's price; a third fill is refused.
void fillByHand(Run& r, Api& api) {
    const std::string a = sendManual(r, r.prefix + "A");
    const std::string pending = waitFor(r, "8", a, "A");
    if (pending.empty()) return;
    const std::string orders = "orders/" + wire::field(pending, 37) + "/";
    api.post(orders + "ack", "{}");
    if (waitFor(r, "8", a, "0").empty()) return;
    api.post(orders + "fill", R"({"qty": 30, "price": "10.5"})");
    const std::string part = waitFor(r, "8", a, "F");
    if (part.empty()) return;
    expectField(r, part, 32, 30, "the first fill");
    expectField(r, part, 31, 10.5, "the first fill");
    expectField(r, part, 14, 30, "the first fill");
    expectField(r, part, 151, 70, "the first fill");
    if (wire::field(part, 39) != "1") r.record.fail("the first fill is not PartiallyFilled");
    api.post(orders + "fill", "{}");
    const std::string rest = waitFor(r, "8", a, "F", 2);
    if (rest.empty()) return;
    expectField(r, rest, 32, 70, "the rest");
    expectField(r, rest, 31, limit, "the rest");
    expectField(r, rest, 14, qty, "the rest");
    expectField(r, rest, 6, 10.15, "the rest");  // (30 x 10.5 + 70 x 10) / 100
    if (wire::field(rest, 39) != "2") r.record.fail("the rest is not Filled");
    api.post(orders + "fill", "{}", 409);
}

// The engine's cancel is held pending until the test refuses it; the venue
// then cancels the order on its own.
void cancelRefused(Run& r, Api& api) {
    const std::string b = sendManual(r, r.prefix + "B");
    const std::string pending = waitFor(r, "8", b, "A");
    if (pending.empty()) return;
    const std::string orders = "orders/" + wire::field(pending, 37) + "/";
    api.post(orders + "ack", "{}");
    if (waitFor(r, "8", b, "0").empty()) return;
    const std::string c = r.prefix + "B-cancel";
    FIX44::OrderCancelRequest cancel(FIX::OrigClOrdID(b), FIX::ClOrdID(c), FIX::Side('1'),
                                     FIX::TransactTime());
    cancel.set(FIX::Symbol("QV-MANUAL"));
    cancel.set(FIX::OrderQty(qty));
    FIX::Session::sendToTarget(cancel, r.id);
    if (waitFor(r, "8", c, "6").empty()) return;
    api.post(orders + "refuse", R"({"text": "Refused by the test"})");
    const std::string refusal = waitFor(r, "9", c, "1");
    if (refusal.empty()) return;
    if (wire::field(refusal, 58) != "Refused by the test")
        r.record.fail("the OrderCancelReject's Text is '" + wire::field(refusal, 58) + "'");
    if (wire::field(refusal, 39) != "0")
        r.record.fail("the OrderCancelReject's OrdStatus is " + wire::field(refusal, 39));
    api.post(orders + "accept", "{}", 409);  // nothing pending any more
    api.post(orders + "cancel", R"({"text": "Canceled by the test"})");
    if (waitFor(r, "8", b, "4").empty()) return;
}

// Three outbound numbers skipped, then a TestRequest: the engine sees the
// gap, asks for it, gets it gap-filled and answers the TestRequest.
void gapRecovered(Run& r, Api& api) {
    const long next = api.sessionNumber("nextSeqOut");
    if (next <= 0) return;
    api.post("skip", R"({"count": 3})");
    api.post("test-request", R"({"testReqID": "GAP-1"})");
    const bool answered = r.record.waitFor(
        [&] {
            for (const Seen& s : r.record.seenLocked())
                if (!s.inbound && wire::field(s.raw, 35) == "0" &&
                    wire::field(s.raw, 112) == "GAP-1")
                    return true;
            return false;
        },
        10);
    if (!answered) r.record.fail("the engine did not answer the TestRequest after the gap");
    int asked = 0;
    for (const Seen& s : r.record.seen())
        if (!s.inbound && wire::field(s.raw, 35) == "2" &&
            wire::field(s.raw, 7) == std::to_string(next))
            ++asked;
    if (asked != 1)
        r.record.fail(std::to_string(asked) + " ResendRequests from " + std::to_string(next) +
                      ", want 1");
    r.engineExpects(static_cast<int>(next) + 4);
    if (api.sessionNumber("nextSeqOut") != next + 4)
        r.record.fail("the server's next MsgSeqNum out is not " + std::to_string(next + 4));
}

}  // namespace

void controlled(Run& r) {
    Api api(r, std::getenv("QF_CONTROL_PORT"));
    if (!api.ok() || !r.logOn(1)) return;
    fillByHand(r, api);
    cancelRefused(r, api);
    gapRecovered(r, api);
    r.logout();
}

}  // namespace judge
