// Orders driven through the venue's built-in scenarios. Each order follows a
// script of rounds: a request (the NewOrderSingle first, then a cancel, a
// replace or a status request) and the reports it must bring, in order. The
// orders' rounds run side by side: round k of every order is sent once every
// order has all its reports of the rounds before. At the end (after the
// Logout round trip, so nothing is still on its way) every order's reports
// are compared with its whole script: nothing missing, nothing more.
#include "venue_flows.hpp"

#include <quickfix/Session.h>
#include <quickfix/fix44/NewOrderSingle.h>
#include <quickfix/fix44/OrderCancelReplaceRequest.h>
#include <quickfix/fix44/OrderCancelRequest.h>
#include <quickfix/fix44/OrderStatusRequest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run.hpp"

namespace judge {
namespace {

const double orderQty = 100, limitPrice = 10;

enum class Req { New, Cancel, Replace, Status };

// One report an order must bring. An ExecutionReport ('8'): ExecType,
// OrdStatus, OrderQty, CumQty, LeavesQty and LastQty (-1: no trade, no
// LastQty), OrdRejReason in `reason` when 0 or more. An OrderCancelReject
// ('9'): `execType` holds CxlRejResponseTo, `ordStatus` the order's status,
// `reason` the CxlRejReason. `cl` and `orig` name the order's ClOrdIDs by the
// round that made them (0: the order's own; -1: no OrigClOrdID); `afterMs`:
// no sooner than this after its round's request was sent.
struct Step {
    char msgType;
    char execType;
    char ordStatus;
    double qty, cum, leaves, last;
    int cl, orig;
    int afterMs;
    int reason;
};

Step report(char execType, char ordStatus, double cum, double leaves, int afterMs = 0, int cl = 0,
            int orig = -1, double qty = orderQty) {
    return Step{'8', execType, ordStatus, qty, cum, leaves, -1, cl, orig, afterMs, -1};
}
Step fill(char ordStatus, double last, double cum, double leaves, int afterMs) {
    return Step{'8', 'F', ordStatus, orderQty, cum, leaves, last, 0, -1, afterMs, -1};
}
Step ack() { return report('0', '0', 0, orderQty); }
// An OrderCancelReject of round `cl`'s request naming ClOrdID `orig`.
Step refused(char responseTo, char ordStatus, int reason, int cl, int orig) {
    return Step{'9', responseTo, ordStatus, 0, 0, 0, -1, cl, orig, 0, reason};
}

// A request and what it brings. `ref`: the ClOrdID (by round) a cancel or
// replace names as OrigClOrdID, or a status request asks about.
struct Round {
    Req req;
    int ref;
    double qty, price;  // a replace's
    std::vector<Step> expect;
};

struct Script {
    const char* name;
    const char* symbol;
    std::vector<Round> rounds;
    bool unknown = false;            // no order is sent: its requests name an order the venue lacks
    bool restartAfterFirst = false;  // the server restarts after round 0's reports
};

Round place(std::vector<Step> expect) { return Round{Req::New, 0, 0, 0, std::move(expect)}; }
Round status(std::vector<Step> expect, int ref = 0) {
    return Round{Req::Status, ref, 0, 0, std::move(expect)};
}
Round cancel(int ref, std::vector<Step> expect) {
    return Round{Req::Cancel, ref, 0, 0, std::move(expect)};
}
Round replace(int ref, double qty, std::vector<Step> expect) {
    return Round{Req::Replace, ref, qty, limitPrice + 1, std::move(expect)};
}

// One script's order as it runs.
struct Live {
    const Script* script;
    std::vector<std::string> ids;  // ClOrdID by round
    std::vector<Clock::time_point> sent;
    std::size_t due = 0;  // reports expected so far
};

std::size_t reportsOf(const std::vector<Report>& reports, const Live& l) {
    std::size_t n = 0;
    for (const Report& rep : reports)
        for (const std::string& id : l.ids)
            if (rep.get(11) == id) {
                ++n;
                break;
            }
    return n;
}

void sendRound(Run& r, Live& l, std::size_t k) {
    const Script& s = *l.script;
    const Round& round = s.rounds[k];
    const std::string& id = l.ids[k];
    const std::string& ref = l.ids[static_cast<std::size_t>(round.ref)];
    l.sent[k] = Clock::now();
    switch (round.req) {
        case Req::New: {
            FIX44::NewOrderSingle m(FIX::ClOrdID(id), FIX::Side('1'), FIX::TransactTime(),
                                    FIX::OrdType('2'));
            m.set(FIX::Symbol(s.symbol));
            m.set(FIX::OrderQty(orderQty));
            m.set(FIX::Price(limitPrice));
            // GTC: no order of a test expires at the end of the day (00:00 UTC).
            m.set(FIX::TimeInForce('1'));
            FIX::Session::sendToTarget(m, r.id);
            break;
        }
        case Req::Cancel: {
            FIX44::OrderCancelRequest m(FIX::OrigClOrdID(ref), FIX::ClOrdID(id), FIX::Side('1'),
                                        FIX::TransactTime());
            m.set(FIX::Symbol(s.symbol));
            m.set(FIX::OrderQty(orderQty));
            FIX::Session::sendToTarget(m, r.id);
            break;
        }
        case Req::Replace: {
            FIX44::OrderCancelReplaceRequest m(FIX::OrigClOrdID(ref), FIX::ClOrdID(id),
                                               FIX::Side('1'), FIX::TransactTime(),
                                               FIX::OrdType('2'));
            m.set(FIX::Symbol(s.symbol));
            m.set(FIX::OrderQty(round.qty));
            m.set(FIX::Price(round.price));
            FIX::Session::sendToTarget(m, r.id);
            break;
        }
        case Req::Status: {
            FIX44::OrderStatusRequest m(FIX::ClOrdID(ref), FIX::Side('1'));
            m.set(FIX::Symbol(s.symbol));
            FIX::Session::sendToTarget(m, r.id);
            break;
        }
    }
    l.due += round.expect.size();
}

// What is wrong with report `rep` against step `st` of an order with ClOrdIDs
// `ids` and OrderID `orderId`; "" when nothing.
std::string problem(const Report& rep, const Step& st, const std::vector<std::string>& ids,
                    const std::string& orderId, Clock::time_point roundSent) {
    std::string p;
    auto want = [&](const char* what, int tag, const std::string& value) {
        if (rep.get(tag) != value)
            p += std::string(" ") + what + " " + rep.get(tag) + " (want " + value + ")";
    };
    auto wantNumber = [&](const char* what, int tag, double value) {
        if (!sameNumber(rep.get(tag), value))
            p += std::string(" ") + what + " " + rep.get(tag) + " (want " + number(value) + ")";
    };
    want("MsgType", 35, std::string(1, st.msgType));
    want("ClOrdID", 11, ids[static_cast<std::size_t>(st.cl)]);
    want("OrigClOrdID", 41, st.orig < 0 ? "" : ids[static_cast<std::size_t>(st.orig)]);
    want("OrderID", 37, orderId);
    want("OrdStatus", 39, std::string(1, st.ordStatus));
    if (st.msgType == '9') {
        want("CxlRejResponseTo", 434, std::string(1, st.execType));
        want("CxlRejReason", 102, std::to_string(st.reason));
        if (rep.get(58).empty()) p += " no Text";
        return p;
    }
    want("ExecType", 150, std::string(1, st.execType));
    if (st.qty > 0)
        wantNumber("OrderQty", 38, st.qty);
    else
        want("OrderQty", 38, "");
    wantNumber("CumQty", 14, st.cum);
    wantNumber("LeavesQty", 151, st.leaves);
    if (st.last >= 0) {
        wantNumber("LastQty", 32, st.last);
        wantNumber("LastPx", 31, limitPrice);
    } else if (!rep.get(32).empty()) {
        p += " LastQty " + rep.get(32) + " on a report that is no trade";
    }
    if (st.reason >= 0) {
        want("OrdRejReason", 103, std::to_string(st.reason));
        if (rep.get(58).empty()) p += " no Text";
    }
    // The server's timers count from the request's arrival, after it was sent.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(rep.at - roundSent).count();
    if (ms + 2 < st.afterMs)
        p += " came " + std::to_string(ms) + " ms after its request, before the scenario's " +
             std::to_string(st.afterMs) + " ms";
    return p;
}

// The whole sequence of `l`'s reports against its script.
void checkScript(Run& r, const Live& l, const std::vector<Report>& reports,
                 std::set<std::string>& orderIds) {
    const Script& s = *l.script;
    std::vector<const Report*> got;
    for (const Report& rep : reports)
        for (const std::string& id : l.ids)
            if (rep.get(11) == id) {
                got.push_back(&rep);
                break;
            }
    std::vector<const Step*> want;
    std::vector<Clock::time_point> wantSent;
    for (std::size_t k = 0; k < s.rounds.size(); ++k)
        for (const Step& st : s.rounds[k].expect) {
            want.push_back(&st);
            wantSent.push_back(l.sent[k]);
        }
    const std::string what = std::string(s.name) + " (" + s.symbol + ")";
    const std::string orderId = s.unknown || got.empty() ? "NONE" : got.front()->get(37);
    if (!s.unknown && !orderIds.insert(orderId).second)
        r.record.fail(what + ": OrderID " + orderId + " given to another order too");
    if (got.size() != want.size())
        r.record.fail(what + ": " + std::to_string(got.size()) + " reports, want " +
                      std::to_string(want.size()));
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        std::string p = problem(*got[i], *want[i], l.ids, orderId, wantSent[i]);
        // The order's own TimeInForce (GTC) on its every ExecutionReport.
        if (!s.unknown && want[i]->msgType == '8' && got[i]->get(59) != "1")
            p += " TimeInForce " + got[i]->get(59) + " (want 1)";
        if (!p.empty())
            r.record.fail(what + ": report " + std::to_string(i + 1) + " (ExecType " +
                          got[i]->get(150) + ", ExecID " + got[i]->get(17) + "):" + p);
    }
}

// After the order's first round: the server is killed and started again (by
// the test, on "awaiting restart"); the engine reconnects by itself.
bool awaitRestart(Run& r) {
    r.record.expectDisconnect(true);
    r.record.print("awaiting restart");
    if (!r.record.waitFor([&] { return r.record.logouts() >= 1; }, 30)) {
        r.record.fail("the connection did not drop within 30 s");
        return false;
    }
    r.record.expectDisconnect(false);
    return r.waitLogons(2, 30);
}

// Runs the scripts side by side, round by round, each round's reports awaited
// up to `seconds`; then the Logout round trip, then the checks.
void runScripts(Run& r, const std::vector<Script>& scripts, double seconds) {
    std::vector<Live> live;
    std::size_t rounds = 0;
    for (const Script& s : scripts) {
        Live l{&s, {}, std::vector<Clock::time_point>(s.rounds.size()), 0};
        for (std::size_t k = 0; k < s.rounds.size(); ++k)
            l.ids.push_back(r.prefix + s.name + (k ? "-" + std::to_string(k) : ""));
        live.push_back(l);
        rounds = std::max(rounds, s.rounds.size());
    }
    bool ok = true;
    for (std::size_t k = 0; k < rounds && ok; ++k) {
        for (Live& l : live) {
            if (k >= l.script->rounds.size()) continue;
            if (k == 1 && l.script->restartAfterFirst && !awaitRestart(r)) return;
            if (k == 0 && l.script->unknown) continue;  // no order behind its requests
            sendRound(r, l, k);
        }
        ok = r.record.waitFor(
            [&] {
                for (const Live& l : live)
                    if (reportsOf(r.record.reportsLocked(), l) < l.due) return false;
                return true;
            },
            seconds);
        if (!ok) {
            const std::vector<Report> reports = r.record.reports();
            for (const Live& l : live)
                if (reportsOf(reports, l) < l.due)
                    r.record.fail(std::string(l.script->name) + ": " +
                                  std::to_string(reportsOf(reports, l)) + " of " +
                                  std::to_string(l.due) + " reports by round " + std::to_string(k) +
                                  " within " + number(seconds) + " s");
        }
    }
    r.logout();  // the fence: nothing comes after the server's Logout
    const std::vector<Report> reports = r.record.reports();
    std::set<std::string> orderIds;
    for (const Live& l : live) checkScript(r, l, reports, orderIds);
}

// An unknown order's round 0 sends nothing and expects nothing.
Round nothing() { return Round{Req::New, 0, 0, 0, {}}; }

}  // namespace

// Every built-in scenario (and a plain order) at once, each order's status
// asked once its scenario has played out: the status shows where it stopped.
void venueLifecycles(Run& r) {
    if (!r.logOn(1)) return;
    const double q = orderQty, h = orderQty / 2, c = orderQty / 4;
    const std::vector<Script> scripts{
        {"plain",
         "EURUSD",
         {place({ack(), fill('2', q, q, 0, 300)}), status({report('I', '2', q, 0)})}},
        {"rest", "QV-REST", {place({ack()}), status({report('I', '0', 0, q)})}},
        {"partial",
         "QV-PARTIAL",
         {place({ack(), fill('1', h, h, h, 200), fill('2', h, q, 0, 500)}),
          status({report('I', '2', q, 0)})}},
        {"sliced",
         "QV-SLICED",
         {place({ack(), fill('1', c, c, q - c, 200), fill('1', c, 2 * c, 2 * c, 400),
                 fill('1', c, 3 * c, c, 600), fill('2', c, q, 0, 800)}),
          status({report('I', '2', q, 0)})}},
        {"half",
         "QV-HALF",
         {place({ack(), fill('1', h, h, h, 200)}), status({report('I', '1', h, h)})}},
        {"reject",
         "QV-REJECT",
         {place({Step{'8', '8', '8', q, 0, 0, -1, 0, -1, 0, 99}}),
          status({report('I', '8', 0, 0)})}},
        {"venue-cancel",
         "QV-VENUE-CANCEL",
         {place({ack(), report('4', '4', 0, 0, 300)}), status({report('I', '4', 0, 0)})}},
        {"late-ack",
         "QV-LATE-ACK",
         {place({report('0', '0', 0, q, 5000), fill('2', q, q, 0, 5300)}),
          status({report('I', '2', q, 0)})}},
        {"no-ack", "QV-NO-ACK", {place({}), status({report('I', 'A', 0, q)})}},
        {"pending-new",
         "QV-PENDING-NEW",
         {place({report('A', 'A', 0, q), report('0', '0', 0, q, 200), fill('2', q, q, 0, 500)}),
          status({report('I', '2', q, 0)})}},
        {"no-cancel", "QV-NO-CANCEL", {place({ack()}), status({report('I', '0', 0, q)})}},
        {"no-replace", "QV-NO-REPLACE", {place({ack()}), status({report('I', '0', 0, q)})}},
        {"pending-cancel", "QV-PENDING-CANCEL", {place({ack()}), status({report('I', '0', 0, q)})}},
        {"pending-replace",
         "QV-PENDING-REPLACE",
         {place({ack()}), status({report('I', '0', 0, q)})}},
        {"expire",
         "QV-EXPIRE",
         {place({ack(), report('C', 'C', 0, 0, 500)}), status({report('I', 'C', 0, 0)})}},
        {"done-for-day",
         "QV-DONE-FOR-DAY",
         {place({ack(), fill('1', h, h, h, 200), report('3', '3', h, 0, 500)}),
          status({report('I', '3', h, 0)})}},
    };
    runScripts(r, scripts, 15);
}

void cancelReplace(Run& r) {
    if (!r.logOn(1)) return;
    const double q = orderQty, h = orderQty / 2;
    const std::vector<Script> scripts{
        // A resting order canceled; its status afterwards names the cancel's ClOrdID.
        {"rest-cancel",
         "QV-REST",
         {place({ack()}), cancel(0, {report('4', '4', 0, 0, 0, 1, 0)}),
          status({report('I', '4', 0, 0, 0, 1)})}},
        // Replaced twice (each replace naming the one before), asked, canceled.
        {"rest-replace",
         "QV-REST",
         {place({ack()}), replace(0, 150, {report('5', '0', 0, 150, 0, 1, 0, 150)}),
          replace(1, 120, {report('5', '0', 0, 120, 0, 2, 1, 120)}),
          status({report('I', '0', 0, 120, 0, 2, -1, 120)}, 0),
          cancel(2, {report('4', '4', 0, 0, 0, 4, 2, 120)})}},
        // Partly filled, then canceled: the rest goes, what was done stays.
        {"half-cancel",
         "QV-HALF",
         {place({ack(), fill('1', h, h, h, 200)}), cancel(0, {report('4', '4', h, 0, 0, 1, 0)})}},
        // Partly filled, replaced down to 80, refused below what was done,
        // replaced down to what was done: filled.
        {"half-replace",
         "QV-HALF",
         {place({ack(), fill('1', h, h, h, 200)}),
          replace(0, 80, {report('5', '1', h, 80 - h, 0, 1, 0, 80)}),
          replace(1, 40, {refused('2', '1', 99, 2, 1)}),
          replace(1, h, {report('5', '2', h, 0, 0, 3, 1, h)}),
          status({report('I', '2', h, 0, 0, 3, -1, h)})}},
        // Cancels refused (CxlRejReason 0); a replace still goes through.
        {"no-cancel",
         "QV-NO-CANCEL",
         {place({ack()}), cancel(0, {refused('1', '0', 0, 1, 0)}),
          replace(0, 90, {report('5', '0', 0, 90, 0, 2, 0, 90)}),
          cancel(2, {refused('1', '0', 0, 3, 2)})}},
        // Replaces refused (CxlRejReason 99); a cancel still goes through.
        {"no-replace",
         "QV-NO-REPLACE",
         {place({ack()}), replace(0, 90, {refused('2', '0', 99, 1, 0)}),
          cancel(0, {report('4', '4', 0, 0, 0, 2, 0)})}},
        // PendingCancel, Canceled 500 ms later.
        {"pending-cancel",
         "QV-PENDING-CANCEL",
         {place({ack()}),
          cancel(0, {report('6', '6', 0, q, 0, 1, 0), report('4', '4', 0, 0, 500, 1, 0)})}},
        // PendingReplace, Replaced 500 ms later; then canceled at once.
        {"pending-replace",
         "QV-PENDING-REPLACE",
         {place({ack()}),
          replace(0, 200,
                  {report('E', 'E', 0, q, 0, 1, 0), report('5', '0', 0, 200, 500, 1, 0, 200)}),
          cancel(1, {report('4', '4', 0, 0, 0, 2, 1, 200)})}},
        // An order the venue never had: the status says so (OrderID NONE,
        // OrdStatus Rejected), a cancel is refused as unknown (CxlRejReason 1).
        {"unknown",
         "EURUSD",
         {nothing(), status({Step{'8', 'I', '8', 0, 0, 0, -1, 0, -1, 0, -1}}),
          cancel(0, {refused('1', '8', 1, 2, 0)})},
         true},
    };
    runScripts(r, scripts, 10);
}

// Plain orders, each canceled when its fill is due (300 ms after it
// arrives): the cancel wins (Canceled, nothing done) or comes too late (the
// full fill, then an OrderCancelReject, OrdStatus Filled). Never a fill after
// Canceled, never both, quantities adding up.
void cancelRace(Run& r) {
    if (!r.logOn(1)) return;
    const int offsetsMs[] = {280, 290, 295, 300, 305, 310};
    struct Raced {
        std::string id, cancelId;
        Clock::time_point sent;
    };
    std::vector<Raced> raced;
    for (int offset : offsetsMs) {
        Order o = r.send('1', orderQty, '2', limitPrice);
        std::this_thread::sleep_until(o.sent + std::chrono::milliseconds(offset));
        const std::string cancelId = o.id + "-cancel";
        FIX44::OrderCancelRequest m(FIX::OrigClOrdID(o.id), FIX::ClOrdID(cancelId), FIX::Side('1'),
                                    FIX::TransactTime());
        m.set(FIX::Symbol("EURUSD"));
        m.set(FIX::OrderQty(orderQty));
        FIX::Session::sendToTarget(m, r.id);
        raced.push_back(Raced{o.id, cancelId, o.sent});
    }
    // The cancel's answer is the last report of its order either way.
    if (!r.record.waitFor(
            [&] {
                for (const Raced& x : raced) {
                    bool answered = false;
                    for (const Report& rep : r.record.reportsLocked())
                        answered = answered || rep.get(11) == x.cancelId;
                    if (!answered) return false;
                }
                return true;
            },
            10))
        r.record.fail("not every cancel answered within 10 s");
    r.logout();  // the fence: nothing comes after the server's Logout
    const std::vector<Report> reports = r.record.reports();
    const double q = orderQty;
    int canceled = 0, filled = 0;
    std::set<std::string> orderIds;
    for (const Raced& x : raced) {
        std::vector<const Report*> got;
        for (const Report& rep : reports)
            if (rep.get(11) == x.id || rep.get(11) == x.cancelId) got.push_back(&rep);
        const bool cancelWon = got.size() >= 2 && got[1]->get(150) == "4";
        (cancelWon ? canceled : filled)++;
        const std::vector<Step> want =
            cancelWon
                ? std::vector<Step>{ack(), report('4', '4', 0, 0, 0, 1, 0)}
                : std::vector<Step>{ack(), fill('2', q, q, 0, 300), refused('1', '2', 0, 1, 0)};
        const std::vector<std::string> ids{x.id, x.cancelId};
        const std::string orderId = got.empty() ? "" : got.front()->get(37);
        if (!orderIds.insert(orderId).second)
            r.record.fail(x.id + ": OrderID " + orderId + " given to another order too");
        if (got.size() != want.size())
            r.record.fail(x.id + ": " + std::to_string(got.size()) + " reports, want " +
                          std::to_string(want.size()) +
                          (cancelWon ? " (ack, Canceled)" : " (ack, fill, cancel reject)"));
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
            const std::string p = problem(*got[i], want[i], ids, orderId, x.sent);
            if (!p.empty())
                r.record.fail(x.id + ": report " + std::to_string(i + 1) + " (ExecType " +
                              got[i]->get(150) + "):" + p);
        }
    }
    r.record.print("race: " + std::to_string(canceled) + " canceled in time, " +
                   std::to_string(filled) + " filled first");
}

// A GTC order rests; the server is killed (SIGKILL) and started again by the
// test; the engine reconnects, asks for the order's status (New, the same
// OrderID) and cancels it.
void gtcRestart(Run& r) {
    if (!r.logOn(r.storeTarget)) return;
    const double q = orderQty;
    const std::vector<Script> scripts{
        {"gtc",
         "QV-REST",
         {place({ack()}), status({report('I', '0', 0, q)}),
          cancel(0, {report('4', '4', 0, 0, 0, 2, 0)})},
         false,
         true},
    };
    runScripts(r, scripts, 10);
}

}  // namespace judge
