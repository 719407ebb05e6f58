// One scenario's run: the engine's session, the orders it sends, and the
// checks the scenarios share (the server's Logon, fills, the Logout handshake).
#pragma once

#include <quickfix/Session.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "order_message.hpp"
#include "record.hpp"

namespace judge {

// The price the server fills market orders at.
const double marketFillPrice = 60000;

// What was asked for in one order, kept so that checkOrders can compare the server's reports with
// it field by field.
struct Order {
    std::string id;
    char side;  // '1' buy, '2' sell
    double qty;
    char type;  // '1' market, '2' limit
    // For a market order this is not compared with anything: checkOrders expects marketFillPrice
    // instead.
    double price;
    // Start of the interval checkOrders measures up to the fill.
    Clock::time_point sent;
};

// One scenario's run: the engine, its session and the checks the scenarios share.
class Run {
public:
    Run(Record& record, const FIX::SessionID& id, bool reset, int heartBtInt)
        : record(record), id(id), reset(reset), heartBtInt(heartBtInt) {
        // fillType() reads the member id, which the initializer list has set by the time the body
        // runs.
        record.fillExecType = fillType();
    }

    // Held by reference, so the record must outlive the run.
    Record& record;
    FIX::SessionID id;
    bool reset;
    int heartBtInt;
    // Without a reset, storeTarget is the MsgSeqNum the scenarios expect on the server's Logon.
    int storeSender = 0, storeTarget = 0;  // the store's next numbers before logon
    // Goes up with every send(), so ClOrdIDs within a run differ: the first order is prefix
    // followed by 1, the second prefix followed by 2.
    int orderCount = 0;
    std::string prefix;

    // Looked up again on each call; the engine owns the session, and it must be registered under
    // id before callers use the pointer.
    FIX::Session* session() { return FIX::Session::lookupSession(id); }

    // Whether the session speaks FIX 4.2, whose reports carry ExecTransType.
    bool fix42() const { return id.getBeginString().getValue() == "FIX.4.2"; }
    // ExecType of a fill in the session's version.
    const char* fillType() const { return fillExecTypeOf(id.getBeginString().getValue()); }

    // The highest MsgSeqNum received so far.
    int lastReceived() {
        // Takes the maximum, not the latest message, because re-sent messages arrive late with low
        // numbers. With nothing received the result is 0.
        int last = 0;
        for (const Seen& s : record.seen())
            if (s.inbound) last = std::max(last, wire::seqNum(s.raw));
        return last;
    }

    // Waits (bounded) until the engine expects `seq` next.
    bool engineExpects(int seq) {
        // 500 tries 10 ms apart give about 5 s. Polling is needed because the engine raises its
        // expected number after the application has already been handed the message.
        for (int i = 0; i < 500; ++i) {
            if (session()->getExpectedTargetNum() == seq) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        record.fail("the engine does not expect " + std::to_string(seq) + " next but " +
                    std::to_string(session()->getExpectedTargetNum()));
        return false;
    }

    // Counts logons since the start of the run, not since the call: after a reconnect the caller
    // has to ask for 2, as the first logon still counts.
    bool waitLogons(int n, double seconds) {
        if (record.waitFor([&] { return record.logons() >= n; }, seconds)) return true;
        record.fail("no logon within " + number(seconds) + " s");
        return false;
    }

    // The server's Logon answers ours: HeartBtInt echoed, the reset flag as
    // asked, and the number the engine expects (1 after a reset).
    void checkLogon(int expectedSeq) {
        // Later Logons overwrite earlier ones, so after a reconnect these hold the newest Logon in
        // each direction.
        std::string ours, theirs;
        for (const Seen& s : record.seen()) {
            if (wire::field(s.raw, 35) != "A") continue;
            (s.inbound ? theirs : ours) = s.raw;
        }
        if (theirs.empty()) {
            record.fail("no Logon from the server");
            return;
        }
        if (wire::field(theirs, 108) != std::to_string(heartBtInt))
            record.fail("the server's Logon has HeartBtInt " + wire::field(theirs, 108) +
                        ", ours was " + std::to_string(heartBtInt));
        // The flag must match in both directions: a missing Y after a reset was asked for fails,
        // and so does a Y when none was asked for.
        const bool resetFlag = wire::field(theirs, 141) == "Y";
        if (reset != resetFlag)
            record.fail(reset ? "the server's Logon does not echo ResetSeqNumFlag=Y"
                              : "the server's Logon carries ResetSeqNumFlag=Y unasked");
        if (reset && wire::field(ours, 141) != "Y")
            record.fail("the engine's Logon has no ResetSeqNumFlag=Y");
        if (wire::seqNum(theirs) != expectedSeq)
            record.fail("the server's Logon has MsgSeqNum " + wire::field(theirs, 34) +
                        ", the engine expected " + std::to_string(expectedSeq));
    }

    // Waits for the first logon and checks the server's Logon.
    bool logOn(int expectedSeq) {
        // False means that no logon came. A wrong field in the Logon is recorded as a failure but
        // still returns true, so the scenario goes on and can report more.
        if (!waitLogons(1, 10)) return false;
        checkLogon(expectedSeq);
        return true;
    }

    // A TestRequest of ours ("JUDGE-<pid><suffix>") answered by its Heartbeat.
    std::string ping(const std::string& suffix = "") {
        // waitHeartbeat searches everything received so far, so a second ping in one run needs its
        // own suffix; otherwise the first ping's Heartbeat would satisfy it at once. The resend
        // scenario uses "-after" for this.
        const std::string reqId = "JUDGE-" + std::to_string(::getpid()) + suffix;
        testRequest(reqId);
        waitHeartbeat(reqId, 5);
        return reqId;
    }

    Order send(char side, double qty, char type, double price) {
        Order o{prefix + std::to_string(++orderCount), side, qty, type, price, Clock::now()};
        FIX::Message nos =
            newOrderSingle(id.getBeginString().getValue(), o.id, side, qty, type, price);
        // Stamped again once the message is built and before it is handed over: building time is
        // left out, and the fill cannot arrive ahead of the stamp.
        o.sent = Clock::now();
        FIX::Session::sendToTarget(nos, id);
        return o;
    }

    // A session message of type `msgType`, its BeginString the session's.
    static FIX::Message adminMessage(const char* msgType) {
        FIX::Message m;
        // Only MsgType is set here; sendToTarget fills in BeginString and the CompIDs from the
        // SessionID it is given.
        m.getHeader().setField(FIX::MsgType(msgType));
        return m;
    }

    void testRequest(const std::string& reqId) {
        FIX::Message tr = adminMessage(FIX::MsgType_TestRequest);
        tr.setField(FIX::TestReqID(reqId));
        FIX::Session::sendToTarget(tr, id);
    }

    // Waits for the Heartbeat that answers TestReqID `reqId`.
    bool waitHeartbeat(const std::string& reqId, double seconds) {
        // Predicates passed to waitFor read through the Locked accessors, code outside them
        // through the plain ones; keep to that when adding a wait.
        const bool ok = record.waitFor(
            [&] {
                // The server's idle Heartbeats carry no TestReqID, so comparing tag 112 keeps them
                // from passing as the answer.
                for (const Seen& s : record.seenLocked())
                    if (s.inbound && wire::field(s.raw, 35) == "0" &&
                        wire::field(s.raw, 112) == reqId)
                        return true;
                return false;
            },
            seconds);
        if (!ok)
            record.fail("no Heartbeat with TestReqID " + reqId + " within " + number(seconds) +
                        " s");
        return ok;
    }

    // Tells that a matching report exists, not how many there are; checkOrders does the counting.
    static bool hasReport(const std::vector<Report>& reports, const std::string& clOrdId,
                          const char* execType) {
        for (const Report& r : reports)
            if (r.get(11) == clOrdId && r.get(150) == execType) return true;
        return false;
    }

    // Returns as soon as every order has one fill, so a duplicate may still be on its way.
    // Scenarios that must rule that out log out before calling checkOrders. An empty list succeeds
    // at once.
    bool waitFilled(const std::vector<Order>& orders, double seconds) {
        const bool ok = record.waitFor(
            [&] {
                for (const Order& o : orders)
                    if (!hasReport(record.reportsLocked(), o.id, fillType())) return false;
                return true;
            },
            seconds);
        if (!ok) record.fail("not every order filled within " + number(seconds) + " s");
        return ok;
    }

    // Each order acknowledged once (ExecType 0, OrdStatus 0, nothing done) and then filled
    // once (ExecType F, OrdStatus 2) with its own Side, OrderQty and Price,
    // no sooner than the server's 300 ms; OrderIDs and ExecIDs unique.
    void checkOrders(const std::vector<Order>& orders) {
        // A local copy: ack and fill below point into it, and they stay valid while the engine
        // goes on recording.
        const std::vector<Report> reports = record.reports();
        std::set<std::string> execIds, orderIds;
        // Covers every report of the run, not just those of the given orders. A report delivered
        // again repeats its ExecID and would fail here, so call this before provoking a resend
        // that reaches the application.
        for (const Report& r : reports)
            if (!execIds.insert(r.get(17)).second)
                record.fail("ExecID " + r.get(17) + " used twice");
        for (const Order& o : orders) {
            const Report *ack = nullptr, *fill = nullptr;
            int acks = 0, fills = 0;
            for (const Report& r : reports) {
                if (r.get(11) != o.id) continue;
                // With duplicates the pointer ends on the last one, while the counter reveals that
                // there were several.
                if (r.get(150) == "0")
                    ack = &r, ++acks;
                else if (r.get(150) == fillType())
                    fill = &r, ++fills;
                else
                    record.fail(o.id + ": an ExecutionReport with ExecType " + r.get(150));
            }
            // Two acknowledgements and one fill are recorded as a failure, yet the fields are
            // still checked. With no acknowledgement or no fill there is nothing to compare, and
            // the order is skipped.
            if (acks != 1 || fills != 1) {
                record.fail(o.id + ": " + std::to_string(acks) + " acknowledgements and " +
                            std::to_string(fills) + " fills, want one each");
                if (!ack || !fill) continue;
            }
            const std::string want =
                o.id + " (Side " + std::string(1, o.side) + " OrderQty " + number(o.qty) +
                (o.type == '2' ? " Price " + number(o.price) : " market") + "): ";
            if (ack->at > fill->at) record.fail(want + "filled before it was acknowledged");
            // FIX 4.2 tells a new report from a correction: ExecTransType New.
            if (fix42() && (ack->get(20) != "0" || fill->get(20) != "0"))
                record.fail(want + "ExecTransType " + ack->get(20) + " and " + fill->get(20) +
                            ", want 0 (New) on both");
            if (ack->get(39) != "0")
                record.fail(want + "acknowledged with OrdStatus " + ack->get(39));
            if (ack->get(54) != std::string(1, o.side))
                record.fail(want + "acknowledged with Side " + ack->get(54));
            // Nothing done yet: CumQty and AvgPx 0, all of OrderQty left.
            if (!sameNumber(ack->get(14), 0))
                record.fail(want + "acknowledged with CumQty " + ack->get(14));
            if (!sameNumber(ack->get(151), o.qty))
                record.fail(want + "acknowledged with LeavesQty " + ack->get(151));
            if (!sameNumber(ack->get(6), 0))
                record.fail(want + "acknowledged with AvgPx " + ack->get(6));
            if (fill->get(39) != "2") record.fail(want + "filled with OrdStatus " + fill->get(39));
            if (fill->get(54) != std::string(1, o.side))
                record.fail(want + "filled with Side " + fill->get(54));
            if (fill->get(55) != "EURUSD")
                record.fail(want + "filled with Symbol " + fill->get(55));
            if (fill->get(40) != std::string(1, o.type))
                record.fail(want + "filled with OrdType " + fill->get(40));
            if (!sameNumber(fill->get(38), o.qty))
                record.fail(want + "filled with OrderQty " + fill->get(38));
            if (o.type == '2' && !sameNumber(fill->get(44), o.price))
                record.fail(want + "filled with Price " + fill->get(44));
            // A limit order fills at its own price and a market order at the fixed one: selling
            // 250 at limit 99.5 expects 99.5, selling 7500 at market expects 60000.
            const double px = o.type == '2' ? o.price : marketFillPrice;
            // One fill completes the order, so LastQty and CumQty both equal OrderQty, nothing is
            // left, and the average price is the last price. For 7500 at market: 7500, 7500, 0,
            // 60000, 60000.
            if (!sameNumber(fill->get(32), o.qty)) record.fail(want + "LastQty " + fill->get(32));
            if (!sameNumber(fill->get(14), o.qty)) record.fail(want + "CumQty " + fill->get(14));
            if (!sameNumber(fill->get(151), 0)) record.fail(want + "LeavesQty " + fill->get(151));
            if (!sameNumber(fill->get(31), px)) record.fail(want + "LastPx " + fill->get(31));
            if (!sameNumber(fill->get(6), px)) record.fail(want + "AvgPx " + fill->get(6));
            if (ack->get(37) != fill->get(37))
                record.fail(want + "OrderID changed between acknowledgement and fill");
            // One OrderID per order goes into the set, the fill's, which was just compared with
            // the acknowledgement's; a failed insert therefore means two orders share it.
            if (!orderIds.insert(fill->get(37)).second)
                record.fail(want + "OrderID " + fill->get(37) + " given to two orders");
            // Allows 50 ms below the nominal 300: a fill after 260 ms passes, one after 240 ms
            // fails. Late fills are not judged here but by the time limit of waitFilled.
            if (fill->at - o.sent < std::chrono::milliseconds(250))
                record.fail(want + "filled " +
                            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               fill->at - o.sent)
                                               .count()) +
                            " ms after it was sent, before the server's 300 ms");
        }
    }

    // Our Logout, answered by the server's Logout.
    void logout() {
        // Told to the record first, so that it knows of the request before the engine can report
        // the session's end.
        record.askLogout();
        session()->logout("judge: scenario done");
        // Every logon needs its logout. After a reconnect there are two logons and already one
        // logout, so this waits for the second instead of being satisfied by the earlier drop.
        if (!record.waitFor([&] { return record.logouts() >= record.logons(); }, 10)) {
            record.fail("the session did not end within 10 s of our Logout");
            return;
        }
        // Order matters: an inbound Logout counts as the answer only after ours was seen going
        // out, so one the server sent first does not pass.
        bool sent = false, answered = false;
        for (const Seen& s : record.seen()) {
            if (wire::field(s.raw, 35) != "5") continue;
            if (!s.inbound)
                sent = true;
            else if (sent)
                answered = true;
        }
        if (!sent)
            record.fail("the engine sent no Logout");
        else if (!answered)
            record.fail("the server did not answer our Logout with a Logout");
    }
};

}  // namespace judge
