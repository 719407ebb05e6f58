// The scenarios: what the engine does against the server and what it must see.
#include "scenarios.hpp"

#include <quickfix/Session.h>
#include <quickfix/fix44/NewOrderSingle.h>
#include <quickfix/fix44/OrderCancelReplaceRequest.h>
#include <quickfix/fix44/OrderCancelRequest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control_flows.hpp"
#include "page_flows.hpp"
#include "run.hpp"
#include "venue_flows.hpp"

namespace judge {
namespace {

void logonOnly(Run& r) {
    if (!r.logOn(r.reset ? 1 : r.storeTarget)) return;
    r.logout();
}

void resume(Run& r) {
    if (r.storeSender <= 1 || r.storeTarget <= 1)
        r.record.fail("the store holds no earlier session (next numbers " +
                      std::to_string(r.storeSender) + "/" + std::to_string(r.storeTarget) +
                      "); run another scenario in this DIR first");
    if (!r.logOn(r.storeTarget)) return;
    std::vector<Order> orders{r.send('1', 10, '2', 1.2345)};
    r.waitFilled(orders, 5);
    r.checkOrders(orders);
    r.logout();
}

void orders(Run& r) {
    if (!r.logOn(1)) return;
    std::vector<Order> sent;
    sent.push_back(r.send('1', 100, '2', 101.25));
    sent.push_back(r.send('2', 250, '2', 99.5));
    sent.push_back(r.send('1', 1, '1', 0));
    sent.push_back(r.send('2', 7500, '1', 0));
    sent.push_back(r.send('1', 42, '2', 60000.5));
    sent.push_back(r.send('2', 3, '2', 0.0001));
    r.waitFilled(sent, 10);
    // Orders sent together are each filled 300 ms after their own arrival,
    // not one after another.
    Clock::time_point last = sent.front().sent;
    for (const Report& rep : r.record.reports())
        if (rep.get(150) == r.fillType() && rep.at > last) last = rep.at;
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(last - sent.front().sent);
    if (span >= std::chrono::milliseconds(300 * (sent.size() - 1)))
        r.record.fail("the last of " + std::to_string(sent.size()) +
                      " orders sent together was filled " + std::to_string(span.count()) +
                      " ms after the first was sent");
    // The server sends every fill still waiting before it answers a Logout, and
    // nothing after: past the Logout round trip no duplicate is on its way.
    r.logout();
    r.checkOrders(sent);
}

// A hundred orders at once, each with its own Side, OrderQty, OrdType and
// Price: every one acknowledged and filled once, with its own values, all
// within a few seconds.
void burst(Run& r) {
    if (!r.logOn(1)) return;
    std::vector<Order> sent;
    for (int i = 0; i < 100; ++i) {
        const bool limit = i % 3 != 0;
        sent.push_back(r.send(i % 2 == 0 ? '1' : '2', 1 + i * 7, limit ? '2' : '1',
                              limit ? 100 + i * 0.25 : 0));
    }
    r.waitFilled(sent, 10);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        r.record.reports().back().at - sent.front().sent);
    r.record.print("100 orders filled " + std::to_string(span.count()) +
                   " ms after the first was sent");
    if (span > std::chrono::seconds(5))
        r.record.fail("100 orders took " + std::to_string(span.count()) + " ms to fill");
    r.logout();  // the fence: nothing comes after the server's Logout
    r.checkOrders(sent);
}

void testRequest(Run& r) {
    if (!r.logOn(1)) return;
    // The TestRequest is answered at once, while the order waits for its fill.
    std::vector<Order> sent{r.send('2', 5, '2', 77.7)};
    const std::string reqId = r.ping();
    r.waitFilled(sent, 5);
    Clock::time_point beat{}, fill{};
    for (const Seen& s : r.record.seen())
        if (s.inbound && wire::field(s.raw, 112) == reqId) beat = s.at;
    for (const Report& rep : r.record.reports())
        if (rep.get(150) == r.fillType()) fill = rep.at;
    if (beat != Clock::time_point{} && fill != Clock::time_point{} && beat > fill)
        r.record.fail("the Heartbeat for " + reqId + " came after the pending order's fill");
    r.checkOrders(sent);
    r.logout();
}

// Idle for two and a half intervals: the server's own Heartbeats, two of
// them, keep the engine from asking with a TestRequest. The engine counts
// whole seconds (it truncates both times before subtracting) and asks once
// 1.2 intervals have passed so counted: with an interval of 6 s it asks only
// after 7 s or more of silence, a second of headroom for a loaded machine,
// where an interval of 2 s can leave it asking after 2.01 s.
void heartbeats(Run& r) {
    if (!r.logOn(1)) return;
    const double idle = 2.5 * r.heartBtInt;
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    int beats = 0;
    for (const Seen& s : r.record.seen())
        if (s.inbound && wire::field(s.raw, 35) == "0" && !wire::has(s.raw, 112)) ++beats;
    r.record.print("idle " + number(idle) + " s: " + std::to_string(beats) +
                   " Heartbeats from the server");
    if (beats != 2)
        r.record.fail(std::to_string(beats) + " Heartbeats from the server in " + number(idle) +
                      " s idle with HeartBtInt " + std::to_string(r.heartBtInt) + ", want 2");
    r.logout();
}

// The engine skips three numbers: the server asks for them with a
// ResendRequest, the engine fills the gap, and the order behind it is
// acknowledged and filled once.
void gap(Run& r) {
    if (!r.logOn(1)) return;
    const int next = r.session()->getExpectedSenderNum();
    r.session()->setNextSenderMsgSeqNum(next + 3);
    std::vector<Order> sent{r.send('1', 30, '2', 12.5)};
    r.waitFilled(sent, 10);
    r.ping();
    r.logout();  // the fence: nothing comes after the server's Logout
    int resendRequests = 0;
    for (const Seen& s : r.record.seen()) {
        if (!s.inbound || wire::field(s.raw, 35) != "2") continue;
        ++resendRequests;
        const int begin = std::atoi(wire::field(s.raw, 7).c_str());
        const int end = std::atoi(wire::field(s.raw, 16).c_str());
        if (begin != next || !(end == 0 || end == next + 2 || end == next + 3))
            r.record.fail("ResendRequest for " + std::to_string(begin) + ".." +
                          std::to_string(end) + ", the gap was " + std::to_string(next) + ".." +
                          std::to_string(next + 2));
    }
    if (resendRequests != 1)
        r.record.fail(std::to_string(resendRequests) + " ResendRequests from the server, want 1");
    r.checkOrders(sent);
}

// The engine asks for everything from 1: the ExecutionReports come again
// with PossDupFlag and OrigSendingTime, unchanged, and the session messages
// between them are covered by SequenceReset-GapFill.
void resend(Run& r) {
    if (!r.logOn(1)) return;
    std::vector<Order> sent{r.send('1', 11, '2', 10.5), r.send('2', 22, '1', 0)};
    r.waitFilled(sent, 10);
    r.ping();
    const int last = r.lastReceived();
    const std::size_t before = r.record.seen().size();
    FIX::Message rr = Run::adminMessage(FIX::MsgType_ResendRequest);
    rr.setField(FIX::BeginSeqNo(1));
    rr.setField(FIX::EndSeqNo(0));
    FIX::Session::sendToTarget(rr, r.id);
    // Wait until every number 1..last came again.
    auto covered = [&](const std::vector<Seen>& seen, std::map<int, int>* count) {
        std::map<int, int> c;
        for (std::size_t i = before; i < seen.size(); ++i) {
            const Seen& s = seen[i];
            const int seq = wire::seqNum(s.raw);
            if (!s.inbound || seq > last) continue;
            const std::string type = wire::field(s.raw, 35);
            if (type == "4" && wire::field(s.raw, 123) == "Y") {
                const int newSeq = std::atoi(wire::field(s.raw, 36).c_str());
                for (int n = seq; n < newSeq && n <= last; ++n) ++c[n];
            } else {
                ++c[seq];
            }
        }
        const bool all = static_cast<int>(c.size()) == last && c.begin()->first == 1;
        if (count) *count = c;
        return all;
    };
    if (!r.record.waitFor([&] { return covered(r.record.seenLocked(), nullptr); }, 5))
        r.record.fail("the numbers 1.." + std::to_string(last) +
                      " did not all come again within 5 s");
    // The session goes on after the resend; the server's Logout comes after
    // all of it, so no number can still come again past that round trip.
    r.ping("-after");
    r.logout();
    const std::vector<Seen> seen = r.record.seen();
    std::map<int, int> count;
    covered(seen, &count);
    for (const auto& c : count)
        if (c.second != 1)
            r.record.fail("MsgSeqNum " + std::to_string(c.first) + " came " +
                          std::to_string(c.second) + " times in the resend");
    std::map<int, std::string> originals;  // the ExecutionReports as first sent
    for (std::size_t i = 0; i < before; ++i)
        if (seen[i].inbound && wire::field(seen[i].raw, 35) == "8")
            originals[wire::seqNum(seen[i].raw)] = seen[i].raw;
    std::set<int> resentReports;
    int gapFills = 0;
    for (std::size_t i = before; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        const int seq = wire::seqNum(s.raw);
        if (!s.inbound || seq > last) continue;
        const std::string type = wire::field(s.raw, 35);
        if (wire::field(s.raw, 43) != "Y")
            r.record.fail("re-sent without PossDupFlag=Y: " + wire::describe(s.raw));
        if (type == "4") {
            ++gapFills;
            if (wire::field(s.raw, 123) != "Y")
                r.record.fail("a SequenceReset in the resend without GapFillFlag=Y");
            continue;
        }
        if (type != "8") {
            r.record.fail("re-sent a session message instead of a gap fill: " +
                          wire::describe(s.raw));
            continue;
        }
        if (!wire::has(s.raw, 122))
            r.record.fail("re-sent report without OrigSendingTime: " + wire::describe(s.raw));
        auto orig = originals.find(seq);
        if (orig == originals.end()) {
            r.record.fail("re-sent as a report, first sent as something else: " +
                          wire::describe(s.raw));
            continue;
        }
        resentReports.insert(seq);
        for (int tag : {11, 37, 17, 150, 39, 54, 38, 44, 32, 31, 14, 151})
            if (wire::field(s.raw, tag) != wire::field(orig->second, tag))
                r.record.fail("re-sent report " + std::to_string(seq) + " changed tag " +
                              std::to_string(tag) + ": " + wire::field(orig->second, tag) +
                              " became " + wire::field(s.raw, tag));
        if (wire::field(s.raw, 122) != wire::field(orig->second, 52))
            r.record.fail("re-sent report " + std::to_string(seq) + " has OrigSendingTime " +
                          wire::field(s.raw, 122) + ", first sent at " +
                          wire::field(orig->second, 52));
    }
    for (const auto& o : originals)
        if (o.first <= last && !resentReports.count(o.first))
            r.record.fail("report " + std::to_string(o.first) + " was not re-sent");
    if (gapFills == 0) r.record.fail("no SequenceReset-GapFill over the Logon and the Heartbeat");
    r.record.print("resend: " + std::to_string(resentReports.size()) + " reports re-sent, " +
                   std::to_string(gapFills) + " gap fills");
}

// The engine loses the reports of an order: it moves the number it expects
// back, finds the server's next message too high and asks for the rest by
// itself; the reports come again in order, with PossDupFlag, and reach the
// application a second time, unchanged.
void lost(Run& r) {
    if (!r.logOn(1)) return;
    std::vector<Order> sent{r.send('2', 40, '2', 55.25)};
    if (!r.waitFilled(sent, 10)) return;
    r.checkOrders(sent);
    const std::vector<Report> first = r.record.reports();
    const int firstSeq = std::atoi(first.front().get(34).c_str());
    // The engine counts a message after handing it to the application.
    const int next = r.lastReceived() + 1;
    if (!r.engineExpects(next)) return;
    r.record.print("the engine forgets " + std::to_string(firstSeq) + ".." +
                   std::to_string(next - 1));
    r.session()->setNextTargetMsgSeqNum(firstSeq);
    r.ping();
    bool caughtUp = false;
    for (int i = 0; i < 500 && !caughtUp; ++i) {
        caughtUp = r.session()->getExpectedTargetNum() > next;
        if (!caughtUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!caughtUp)
        r.record.fail("the engine did not catch up past " + std::to_string(next) + " within 5 s");
    int asked = 0;
    for (const Seen& s : r.record.seen())
        if (!s.inbound && wire::field(s.raw, 35) == "2" &&
            std::atoi(wire::field(s.raw, 7).c_str()) == firstSeq)
            ++asked;
    if (asked != 1)
        r.record.fail(std::to_string(asked) + " ResendRequests from " + std::to_string(firstSeq) +
                      " by the engine, want 1");
    const std::vector<Report> all = r.record.reports();
    std::size_t again = 0;
    for (std::size_t i = first.size(); i < all.size(); ++i) {
        const Report& rep = all[i];
        if (rep.get(43) != "Y")
            r.record.fail("report delivered again without PossDupFlag=Y: ExecID " + rep.get(17));
        if (rep.get(122).empty())
            r.record.fail("report delivered again without OrigSendingTime: ExecID " + rep.get(17));
        bool same = false;
        for (const Report& orig : first)
            if (orig.get(17) == rep.get(17) && orig.get(34) == rep.get(34) &&
                orig.get(150) == rep.get(150) && orig.get(54) == rep.get(54) &&
                orig.get(38) == rep.get(38) && orig.get(44) == rep.get(44))
                same = true;
        if (!same)
            r.record.fail("report delivered again differs from the first: ExecID " + rep.get(17) +
                          " MsgSeqNum " + rep.get(34));
        ++again;
    }
    if (again != first.size())
        r.record.fail(std::to_string(again) + " reports delivered again, want " +
                      std::to_string(first.size()));
    r.logout();
}

// What the server refuses in business terms reaches the engine as business
// answers it accepts, never as a session Reject: a cancel and a replace of a
// filled order get an OrderCancelReject (too late) naming the order's own
// OrderID, an order with OrderQty 0 and a limit order without a price get an
// ExecutionReport Rejected with a Text.
void business(Run& r) {
    if (!r.logOn(1)) return;
    std::vector<Order> filled{r.send('1', 10, '2', 20)};
    if (!r.waitFilled(filled, 5)) return;
    const std::string orig = filled.front().id;
    const std::string cancelId = r.prefix + "cancel", replaceId = r.prefix + "replace";
    FIX44::OrderCancelRequest cancel(FIX::OrigClOrdID(orig), FIX::ClOrdID(cancelId), FIX::Side('1'),
                                     FIX::TransactTime());
    cancel.set(FIX::Symbol("EURUSD"));
    cancel.set(FIX::OrderQty(10));
    FIX::Session::sendToTarget(cancel, r.id);
    FIX44::OrderCancelReplaceRequest replace(FIX::OrigClOrdID(orig), FIX::ClOrdID(replaceId),
                                             FIX::Side('1'), FIX::TransactTime(),
                                             FIX::OrdType('2'));
    replace.set(FIX::Symbol("EURUSD"));
    replace.set(FIX::OrderQty(20));
    replace.set(FIX::Price(21));
    FIX::Session::sendToTarget(replace, r.id);
    Order zero = r.send('2', 0, '2', 20);
    const std::string noPriceId = r.prefix + "noprice";
    FIX44::NewOrderSingle noPrice(FIX::ClOrdID(noPriceId), FIX::Side('2'), FIX::TransactTime(),
                                  FIX::OrdType('2'));
    noPrice.set(FIX::Symbol("EURUSD"));
    noPrice.set(FIX::OrderQty(5));
    FIX::Session::sendToTarget(noPrice, r.id);
    auto find = [&](const std::vector<Report>& reports,
                    const std::string& clOrdId) -> const Report* {
        for (const Report& rep : reports)
            if (rep.get(11) == clOrdId) return &rep;
        return nullptr;
    };
    const std::vector<std::string> ids{cancelId, replaceId, zero.id, noPriceId};
    if (!r.record.waitFor(
            [&] {
                for (const std::string& id : ids)
                    if (!find(r.record.reportsLocked(), id)) return false;
                return true;
            },
            5))
        r.record.fail("not every request answered within 5 s");
    r.logout();  // the fence: nothing comes after the server's Logout
    const std::vector<Report> reports = r.record.reports();
    for (const std::string& id : ids) {
        int answers = 0;
        for (const Report& rep : reports) answers += rep.get(11) == id ? 1 : 0;
        if (answers > 1) r.record.fail(id + ": " + std::to_string(answers) + " answers, want 1");
    }
    std::string orderId;  // the filled order's own
    for (const Report& rep : reports)
        if (rep.get(11) == orig && rep.get(150) == "F") orderId = rep.get(37);
    const char* responseTo[] = {"1", "2"};
    for (int i = 0; i < 2; ++i) {
        const Report* rep = find(reports, ids[static_cast<std::size_t>(i)]);
        if (!rep) continue;
        if (rep->get(35) != "9")
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": answered by MsgType " +
                          rep->get(35) + ", want an OrderCancelReject");
        if (rep->get(41) != orig)
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": OrigClOrdID " + rep->get(41) +
                          ", want " + orig);
        if (rep->get(434) != responseTo[i])
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": CxlRejResponseTo " + rep->get(434) +
                          ", want " + responseTo[i]);
        if (rep->get(37) != orderId)
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": OrderID " + rep->get(37) +
                          ", the order's is " + orderId);
        if (rep->get(102) != "0")
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": CxlRejReason " + rep->get(102) +
                          ", want 0 (too late to cancel)");
        if (rep->get(39) != "2")
            r.record.fail(ids[static_cast<std::size_t>(i)] + ": OrdStatus " + rep->get(39) +
                          ", want 2 (filled)");
    }
    for (std::size_t i = 2; i < ids.size(); ++i) {
        const Report* rep = find(reports, ids[i]);
        if (!rep) continue;
        if (rep->get(35) != "8" || rep->get(150) != "8" || rep->get(39) != "8")
            r.record.fail(ids[i] + ": answered by MsgType " + rep->get(35) + " ExecType " +
                          rep->get(150) + " OrdStatus " + rep->get(39) +
                          ", want a rejected ExecutionReport (8/8)");
        if (rep->get(58).empty()) r.record.fail(ids[i] + ": rejected without a Text");
    }
}

// The client dies (no Logout, the process ends at once) right after its
// order was acknowledged, before the fill: "recover", run next with the same
// DIR, expects the fill.
void abandon(Run& r) {
    if (!r.logOn(1)) return;
    const Order o = r.send('1', 77, '2', 33.5);
    if (!r.record.waitFor([&] { return Run::hasReport(r.record.reportsLocked(), o.id, "0"); }, 5)) {
        r.record.fail(o.id + " not acknowledged within 5 s");
        return;
    }
    const std::size_t failures = r.record.failures();
    std::printf("summary abandon %s failures=%zu: the client dies now, %s not yet filled\n",
                failures == 0 ? "pass" : "FAIL", failures, o.id.c_str());
    std::fflush(stdout);
    _exit(failures == 0 ? 0 : 1);
}

// After "abandon": the client logs on again without reset and receives the
// fill of its order once, with that order's own Side, OrderQty and Price:
// sent when due if the client is back by then, else numbered while it was
// away and re-sent (PossDupFlag, OrigSendingTime) on the engine's
// ResendRequest for the gap its Logon shows.
void recover(Run& r) {
    if (!r.waitLogons(1, 10)) return;
    std::string theirs;
    for (const Seen& s : r.record.seen())
        if (s.inbound && wire::field(s.raw, 35) == "A") theirs = s.raw;
    if (wire::field(theirs, 141) == "Y") r.record.fail("the server reset the numbers unasked");
    auto isFill = [](const Report& rep) {
        return rep.get(11).rfind("abandon-", 0) == 0 && rep.get(150) == "F";
    };
    const bool filled = r.record.waitFor(
        [&] {
            for (const Report& rep : r.record.reportsLocked())
                if (isFill(rep)) return true;
            return false;
        },
        10);
    if (!filled) r.record.fail("the fill of the order sent before the client died never came");
    r.logout();  // the fence: nothing comes after the server's Logout
    int fills = 0;
    for (const Report& rep : r.record.reports()) {
        if (!isFill(rep)) continue;
        ++fills;
        const std::string what = "the fill of " + rep.get(11) + ": ";
        // Numbered before the server's Logon, it can only have come again.
        const bool resent = std::atoi(rep.get(34).c_str()) < wire::seqNum(theirs);
        r.record.print(what + (resent ? "re-sent" : "sent when due, the client being back"));
        if (resent && rep.get(43) != "Y") r.record.fail(what + "re-sent without PossDupFlag=Y");
        if (resent && rep.get(122).empty()) r.record.fail(what + "re-sent without OrigSendingTime");
        if (rep.get(54) != "1") r.record.fail(what + "Side " + rep.get(54) + ", the order's was 1");
        if (!sameNumber(rep.get(38), 77))
            r.record.fail(what + "OrderQty " + rep.get(38) + ", the order's was 77");
        if (!sameNumber(rep.get(44), 33.5))
            r.record.fail(what + "Price " + rep.get(44) + ", the order's was 33.5");
        if (!sameNumber(rep.get(31), 33.5)) r.record.fail(what + "LastPx " + rep.get(31));
        if (!sameNumber(rep.get(32), 77)) r.record.fail(what + "LastQty " + rep.get(32));
    }
    if (fills > 1) r.record.fail(std::to_string(fills) + " fills of the abandoned order, want 1");
}

// The server is killed and started again while the engine stays up: the
// engine reconnects by itself and the session goes on with its numbers.
void restart(Run& r) {
    if (!r.logOn(r.storeTarget)) return;
    std::vector<Order> first{r.send('1', 5, '2', 100)};
    if (!r.waitFilled(first, 5)) return;
    r.record.expectDisconnect(true);
    r.record.print("awaiting restart");
    if (!r.record.waitFor([&] { return r.record.logouts() >= 1; }, 30)) {
        r.record.fail("the connection did not drop within 30 s");
        return;
    }
    // The number after the last one the server sent before it went away.
    const std::vector<Seen> before = r.record.seen();
    int expected = 1;
    for (std::size_t i = 0; i < r.record.seenAtLogout().front(); ++i)
        if (before[i].inbound) expected = std::max(expected, wire::seqNum(before[i].raw) + 1);
    r.record.print("disconnected; the engine expects " + std::to_string(expected) + " next");
    r.record.expectDisconnect(false);
    if (!r.waitLogons(2, 30)) return;
    std::string theirs;
    for (const Seen& s : r.record.seen())
        if (s.inbound && wire::field(s.raw, 35) == "A") theirs = s.raw;
    if (wire::field(theirs, 141) == "Y")
        r.record.fail("the server reset the numbers after its restart");
    if (wire::seqNum(theirs) != expected)
        r.record.fail("after the restart the server's Logon has MsgSeqNum " +
                      wire::field(theirs, 34) + ", the engine expected " +
                      std::to_string(expected));
    std::vector<Order> second{r.send('2', 6, '1', 0)};
    r.waitFilled(second, 5);
    first.insert(first.end(), second.begin(), second.end());
    r.checkOrders(first);
    r.logout();
}

// The server refuses the Logon (the engine's CompIDs or its version are not
// the server's) and says why in its Logout's Text: the engine takes the
// Logout as its own session's, so the application gets the Text, answers it,
// and the connection ends at once, long before the engine's own logon
// time-out (10 s).
void refused(Run& r) {
    const Clock::time_point start = Clock::now();
    const bool ended = r.record.waitFor(
        [&] { return !r.record.logoutTextsLocked().empty() && r.record.logouts() >= 1; }, 5);
    if (!ended) {
        r.record.fail(
            "no Logout with a Text reached the application and ended the connection within 5 s");
        return;
    }
    r.record.print(
        "refused and disconnected " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
        " ms after the start");
    if (r.record.logons() != 0) r.record.fail("the engine logged on");
}

}  // namespace

const Scenario scenarios[] = {
    {"logon-reset", true, 30, "", "", "", logonOnly, "logon with ResetSeqNumFlag=Y, logout"},
    {"logon", false, 30, "", "", "", logonOnly,
     "logon without reset, numbers as the store has them, logout"},
    {"resume", false, 30, "", "", "", resume,
     "logon without reset continuing an earlier run's numbers (same DIR), one order"},
    {"orders", true, 30, "", "", "", orders,
     "six orders (buy/sell, limit/market) sent together, each acknowledged and filled"},
    {"burst", true, 30, "", "", "", burst,
     "a hundred orders at once, each acknowledged and filled with its own values"},
    {"test-request", true, 30, "", "", "", testRequest,
     "TestRequest answered at once while an order waits"},
    {"heartbeats", true, 6, "", "", "", heartbeats,
     "idle with HeartBtInt 6: the server's own Heartbeats"},
    {"logout", true, 30, "", "", "", logonOnly, "logon, Logout answered by Logout"},
    {"gap", true, 30, "2", "4", "", gap,
     "a gap made by the engine, recovered through the server's ResendRequest"},
    {"resend", true, 30, "4", "2", "", resend,
     "the engine's ResendRequest answered with the reports and gap fills"},
    {"lost", true, 30, "4", "2", "too high", lost,
     "reports lost by the engine, asked for again by the engine itself"},
    {"business", true, 30, "", "", "", business,
     "cancel and replace of a filled order, an order with OrderQty 0, a limit order without a "
     "price"},
    {"abandon", true, 30, "", "", "", abandon,
     "the client dies after its order's acknowledgement, before the fill"},
    {"recover", false, 30, "4", "2", "too high", recover,
     "after abandon (same DIR): the fill comes once, fresh or re-sent"},
    {"restart", false, 30, "", "", "", restart,
     "the server killed and started again; the engine reconnects and goes on"},
    {"venue-lifecycles", true, 30, "", "", "", venueLifecycles,
     "one order per built-in scenario (QV-*) and a plain one, at once: each one's reports in "
     "order, then its status"},
    {"cancel-replace", true, 30, "", "", "", cancelReplace,
     "cancels and replaces of resting and partly filled orders, refused and pending ones, status "
     "requests of known and unknown orders"},
    {"cancel-race", true, 30, "", "", "", cancelRace,
     "cancels sent when plain orders' fills are due: canceled, or filled then refused"},
    {"controlled", true, 30, "4", "2", "too high", controlled,
     "a client's test against the control port: a fill of 30 then the rest by hand, a cancel "
     "held pending and refused, a gap of skipped numbers recovered (QF_CONTROL_PORT)"},
    {"gtc-restart", false, 30, "", "", "", gtcRestart,
     "a resting GTC order; the server killed and started again; its status, then its cancel"},
    {"pagefill", true, 30, "", "", "", pageFill,
     "an order on QV-MANUAL rests in PendingNew until the control port fills 30 of it (waits up "
     "to 90 s)"},
    {"refused", true, 30, "", "", "", refused,
     "a Logon the server refuses (run with a wrong SENDER or TARGET): the Text of its Logout "
     "reaches the application, the connection ends at once",
     "FIX.4.4", true},
    {"refused-fix42", true, 30, "", "", "", refused,
     "a FIX.4.2 Logon to a session pinned to another version: the server's Logout, in FIX.4.2, "
     "says why, and the connection ends at once",
     "FIX.4.2", true},
};

const std::size_t scenarioCount = sizeof scenarios / sizeof scenarios[0];

}  // namespace judge
