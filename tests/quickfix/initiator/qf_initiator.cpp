// qf_initiator: a stock FIX 4.4 engine (QuickFIX) as the client of the
// server's session mode. It runs one scenario with the engine's default
// checks and its FIX 4.4 data dictionary, prints one line per event on
// standard output and a summary line last, and exits 0 only when the
// scenario met every expectation.
//
//   qf_initiator SCENARIO PORT DIR [SENDER TARGET]
//
// DIR holds the engine's settings file, its FileStore (the sequence numbers,
// kept across runs with the same DIR) and its FileLog.
//
// Event lines: "recv ..." and "send ..." for every message on the wire, with
// its type, MsgSeqNum and the fields that matter; "event ..." for the
// engine's own session events; "ack ..." and "fill ..." for the
// ExecutionReports the engine handed to the application; "logon", "logout";
// "fail ..." for every expectation not met; "summary ..." last.
#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketInitiator.h>
#include <quickfix/fix44/NewOrderSingle.h>
#include <quickfix/fix44/OrderCancelReplaceRequest.h>
#include <quickfix/fix44/OrderCancelRequest.h>
#include <quickfix/fix44/ResendRequest.h>
#include <quickfix/fix44/TestRequest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The price the server fills market orders at.
const double marketFillPrice = 60000;

// One message on the wire, as the engine logged it.
struct Seen {
    bool inbound;
    std::string raw;
    Clock::time_point at;
};

// One ExecutionReport the engine accepted and handed to the application.
struct Report {
    std::map<int, std::string> fields;
    Clock::time_point at;
    std::string get(int tag) const {
        auto it = fields.find(tag);
        return it == fields.end() ? "" : it->second;
    }
};

bool sameNumber(const std::string& text, double want) {
    if (text.empty()) return false;
    const double got = std::strtod(text.c_str(), nullptr);
    return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Everything seen during the run, filled by the engine's thread (through the
// application and the log) and read by the scenario on the main thread.
class Record {
public:
    // Message types allowed on the wire only in the scenarios that make them.
    std::string allowedIn, allowedOut;
    // An engine event the scenario brings about on purpose.
    std::string allowedEvent;

    void print(const std::string& line) {
        std::lock_guard<std::mutex> lock(mu_);
        emit(line);
    }

    void onWire(bool inbound, const std::string& raw) {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back({inbound, raw, Clock::now()});
        emit(std::string(inbound ? "recv " : "send ") + wire::describe(raw));
        const std::string type = wire::field(raw, 35);
        if (type == "3" || type == "j")
            failLocked(std::string(inbound ? "the server sent a " : "the engine sent a ") +
                       wire::describe(raw));
        if (type == "5") {
            if (!inbound && !logoutAsked_)
                failLocked("the engine logged out by itself: " + wire::describe(raw));
            if (inbound && !sentLogout_)
                failLocked("unexpected Logout from the server: " + wire::describe(raw));
            if (!inbound) sentLogout_ = true;
        }
        if (type == "A" && !inbound) sentLogout_ = false;
        if ((type == "2" || type == "4") &&
            (inbound ? allowedIn : allowedOut).find(type) == std::string::npos)
            failLocked(std::string("unexpected ") +
                       (inbound ? "from the server: " : "by the engine: ") + wire::describe(raw));
        if (type == "1" && !inbound && wire::field(raw, 112).compare(0, 6, "JUDGE-") != 0)
            failLocked("the engine had to ask the server for a sign of life: " +
                       wire::describe(raw));
        cv_.notify_all();
    }

    void onEvent(const std::string& text) {
        std::lock_guard<std::mutex> lock(mu_);
        emit("event " + text);
        static const char* bad[] = {"Invalid",  "not found", "Timed out",  "too low",
                                    "too high", "ejected",   "Unsupported"};
        const bool allowed = !allowedEvent.empty() && text.find(allowedEvent) != std::string::npos;
        for (const char* b : bad)
            if (!allowed && text.find(b) != std::string::npos)
                failLocked("the engine said: " + text);
        cv_.notify_all();
    }

    void onReport(const FIX::Message& msg) {
        Report r;
        r.at = Clock::now();
        for (auto it = msg.begin(); it != msg.end(); ++it) r.fields[it->getTag()] = it->getString();
        for (int tag : {35, 34, 43, 122, 52})
            if (msg.getHeader().isSetField(tag)) r.fields[tag] = msg.getHeader().getField(tag);
        std::lock_guard<std::mutex> lock(mu_);
        if (r.get(35) == "9") {
            emit("cancel-reject ClOrdID=" + r.get(11) + " OrigClOrdID=" + r.get(41) + " OrderID=" +
                 r.get(37) + " OrdStatus=" + r.get(39) + " CxlRejResponseTo=" + r.get(434) +
                 " CxlRejReason=" + r.get(102) + " Text=" + r.get(58));
            reports_.push_back(std::move(r));
            cv_.notify_all();
            return;
        }
        const std::string execType = r.get(150);
        std::string line = execType == "0"   ? "ack"
                           : execType == "F" ? "fill"
                                             : "report ExecType=" + execType;
        line += " ClOrdID=" + r.get(11) + " Side=" + r.get(54) + " OrderQty=" + r.get(38) +
                " Price=" + r.get(44) + " OrdType=" + r.get(40) + " OrdStatus=" + r.get(39) +
                " OrderID=" + r.get(37) + " ExecID=" + r.get(17);
        if (execType == "F")
            line += " LastQty=" + r.get(32) + " LastPx=" + r.get(31) + " CumQty=" + r.get(14) +
                    " AvgPx=" + r.get(6) + " LeavesQty=" + r.get(151);
        if (!r.get(58).empty()) line += " Text=" + r.get(58);
        emit(line);
        reports_.push_back(std::move(r));
        cv_.notify_all();
    }

    void onLogon() {
        std::lock_guard<std::mutex> lock(mu_);
        ++logons_;
        emit("logon");
        cv_.notify_all();
    }

    void onLogout() {
        std::lock_guard<std::mutex> lock(mu_);
        ++logouts_;
        seenAtLogout_.push_back(seen_.size());
        emit("logout");
        if (!logoutAsked_ && !disconnectExpected_)
            failLocked("the session ended without a Logout of ours");
        cv_.notify_all();
    }

    void fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mu_);
        failLocked(why);
    }

    void askLogout() {
        std::lock_guard<std::mutex> lock(mu_);
        logoutAsked_ = true;
    }
    void expectDisconnect(bool on) {
        std::lock_guard<std::mutex> lock(mu_);
        disconnectExpected_ = on;
    }

    // Waits until `pred` holds (checked under the lock) or `seconds` pass.
    bool waitFor(const std::function<bool()>& pred, double seconds) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }

    // Read these under waitFor's predicate or through the copies below.
    int logons() const { return logons_; }
    int logouts() const { return logouts_; }
    const std::vector<Seen>& seenLocked() const { return seen_; }
    const std::vector<Report>& reportsLocked() const { return reports_; }

    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(mu_);
        return reports_;
    }
    // How many messages had been seen when the session ended each time.
    std::vector<std::size_t> seenAtLogout() {
        std::lock_guard<std::mutex> lock(mu_);
        return seenAtLogout_;
    }
    std::size_t failures() {
        std::lock_guard<std::mutex> lock(mu_);
        return failures_;
    }

private:
    void emit(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void failLocked(const std::string& why) {
        ++failures_;
        emit("fail " + why);
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
    std::vector<Report> reports_;
    std::vector<std::size_t> seenAtLogout_;
    int logons_ = 0, logouts_ = 0;
    bool logoutAsked_ = false, disconnectExpected_ = false, sentLogout_ = false;
    std::size_t failures_ = 0;
};

// The engine's FileLog, with every message and event also passed to the record.
class TeeLog : public FIX::Log {
public:
    TeeLog(FIX::LogFactory& files, FIX::Log* file, Record* record)
        : files_(files), file_(file), record_(record) {}
    ~TeeLog() { files_.destroy(file_); }
    void clear() override { file_->clear(); }
    void backup() override { file_->backup(); }
    void onIncoming(const std::string& s) override {
        file_->onIncoming(s);
        if (record_) record_->onWire(true, s);
    }
    void onOutgoing(const std::string& s) override {
        file_->onOutgoing(s);
        if (record_) record_->onWire(false, s);
    }
    void onEvent(const std::string& s) override {
        file_->onEvent(s);
        if (record_) record_->onEvent(s);
    }

private:
    FIX::LogFactory& files_;
    FIX::Log* file_;
    Record* record_;
};

class TeeLogFactory : public FIX::LogFactory {
public:
    TeeLogFactory(const FIX::SessionSettings& settings, Record& record)
        : files_(settings), record_(record) {}
    FIX::Log* create() override { return new TeeLog(files_, files_.create(), nullptr); }
    FIX::Log* create(const FIX::SessionID& id) override {
        return new TeeLog(files_, files_.create(id), &record_);
    }
    void destroy(FIX::Log* log) override { delete log; }

private:
    FIX::FileLogFactory files_;
    Record& record_;
};

// The engine's Application interface still declares dynamic exception
// specifications, which C++14 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated"
class Client : public FIX::Application {
public:
    explicit Client(Record& record) : record_(record) {}
    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override { record_.onLogon(); }
    void onLogout(const FIX::SessionID&) override { record_.onLogout(); }
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message&,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
    }
    void fromApp(const FIX::Message& msg,
                 const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                              FIX::IncorrectTagValue,
                                              FIX::UnsupportedMessageType) override {
        FIX::MsgType type;
        msg.getHeader().getField(type);
        if (type.getValue() == "8" || type.getValue() == "9") record_.onReport(msg);
    }

private:
    Record& record_;
};
#pragma GCC diagnostic pop

struct Order {
    std::string id;
    char side;  // '1' buy, '2' sell
    double qty;
    char type;  // '1' market, '2' limit
    double price;
    Clock::time_point sent;
};

// One scenario's run: the engine, its session and the checks the scenarios share.
class Run {
public:
    Run(Record& record, const FIX::SessionID& id, bool reset, int heartBtInt)
        : record(record), id(id), reset(reset), heartBtInt(heartBtInt) {}

    Record& record;
    FIX::SessionID id;
    bool reset;
    int heartBtInt;
    int storeSender = 0, storeTarget = 0;  // the store's next numbers before logon
    int orderCount = 0;
    std::string prefix;

    FIX::Session* session() { return FIX::Session::lookupSession(id); }

    // The highest MsgSeqNum received so far.
    int lastReceived() {
        int last = 0;
        for (const Seen& s : record.seen())
            if (s.inbound) last = std::max(last, wire::seqNum(s.raw));
        return last;
    }

    // Waits (bounded) until the engine expects `seq` next.
    bool engineExpects(int seq) {
        for (int i = 0; i < 500; ++i) {
            if (session()->getExpectedTargetNum() == seq) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        record.fail("the engine does not expect " + std::to_string(seq) + " next but " +
                    std::to_string(session()->getExpectedTargetNum()));
        return false;
    }

    bool waitLogons(int n, double seconds) {
        if (record.waitFor([&] { return record.logons() >= n; }, seconds)) return true;
        record.fail("no logon within " + number(seconds) + " s");
        return false;
    }

    // The server's Logon answers ours: HeartBtInt echoed, the reset flag as
    // asked, and the number the engine expects (1 after a reset).
    void checkLogon(int expectedSeq) {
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
        if (!waitLogons(1, 10)) return false;
        checkLogon(expectedSeq);
        return true;
    }

    // A TestRequest of ours ("JUDGE-<pid><suffix>") answered by its Heartbeat.
    std::string ping(const std::string& suffix = "") {
        const std::string reqId = "JUDGE-" + std::to_string(::getpid()) + suffix;
        testRequest(reqId);
        waitHeartbeat(reqId, 5);
        return reqId;
    }

    Order send(char side, double qty, char type, double price) {
        Order o{prefix + std::to_string(++orderCount), side, qty, type, price, Clock::now()};
        FIX44::NewOrderSingle nos(FIX::ClOrdID(o.id), FIX::Side(side), FIX::TransactTime(),
                                  FIX::OrdType(type));
        nos.set(FIX::Symbol("EURUSD"));
        nos.set(FIX::OrderQty(qty));
        if (type == '2') nos.set(FIX::Price(price));
        o.sent = Clock::now();
        FIX::Session::sendToTarget(nos, id);
        return o;
    }

    void testRequest(const std::string& reqId) {
        FIX44::TestRequest tr(FIX::TestReqID{reqId});
        FIX::Session::sendToTarget(tr, id);
    }

    // Waits for the Heartbeat that answers TestReqID `reqId`.
    bool waitHeartbeat(const std::string& reqId, double seconds) {
        const bool ok = record.waitFor(
            [&] {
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

    static bool hasReport(const std::vector<Report>& reports, const std::string& clOrdId,
                          const char* execType) {
        for (const Report& r : reports)
            if (r.get(11) == clOrdId && r.get(150) == execType) return true;
        return false;
    }

    bool waitFilled(const std::vector<Order>& orders, double seconds) {
        const bool ok = record.waitFor(
            [&] {
                for (const Order& o : orders)
                    if (!hasReport(record.reportsLocked(), o.id, "F")) return false;
                return true;
            },
            seconds);
        if (!ok) record.fail("not every order filled within " + number(seconds) + " s");
        return ok;
    }

    // Each order acknowledged once (ExecType 0, OrdStatus 0) and then filled
    // once (ExecType F, OrdStatus 2) with its own Side, OrderQty and Price,
    // no sooner than the server's 300 ms; OrderIDs and ExecIDs unique.
    void checkOrders(const std::vector<Order>& orders) {
        const std::vector<Report> reports = record.reports();
        std::set<std::string> execIds, orderIds;
        for (const Report& r : reports)
            if (!execIds.insert(r.get(17)).second)
                record.fail("ExecID " + r.get(17) + " used twice");
        for (const Order& o : orders) {
            const Report *ack = nullptr, *fill = nullptr;
            int acks = 0, fills = 0;
            for (const Report& r : reports) {
                if (r.get(11) != o.id) continue;
                if (r.get(150) == "0")
                    ack = &r, ++acks;
                else if (r.get(150) == "F")
                    fill = &r, ++fills;
                else
                    record.fail(o.id + ": an ExecutionReport with ExecType " + r.get(150));
            }
            if (acks != 1 || fills != 1) {
                record.fail(o.id + ": " + std::to_string(acks) + " acknowledgements and " +
                            std::to_string(fills) + " fills, want one each");
                if (!ack || !fill) continue;
            }
            const std::string want =
                o.id + " (Side " + std::string(1, o.side) + " OrderQty " + number(o.qty) +
                (o.type == '2' ? " Price " + number(o.price) : " market") + "): ";
            if (ack->at > fill->at) record.fail(want + "filled before it was acknowledged");
            if (ack->get(39) != "0")
                record.fail(want + "acknowledged with OrdStatus " + ack->get(39));
            if (ack->get(54) != std::string(1, o.side))
                record.fail(want + "acknowledged with Side " + ack->get(54));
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
            const double px = o.type == '2' ? o.price : marketFillPrice;
            if (!sameNumber(fill->get(32), o.qty)) record.fail(want + "LastQty " + fill->get(32));
            if (!sameNumber(fill->get(14), o.qty)) record.fail(want + "CumQty " + fill->get(14));
            if (!sameNumber(fill->get(151), 0)) record.fail(want + "LeavesQty " + fill->get(151));
            if (!sameNumber(fill->get(31), px)) record.fail(want + "LastPx " + fill->get(31));
            if (!sameNumber(fill->get(6), px)) record.fail(want + "AvgPx " + fill->get(6));
            if (ack->get(37) != fill->get(37))
                record.fail(want + "OrderID changed between acknowledgement and fill");
            if (!orderIds.insert(fill->get(37)).second)
                record.fail(want + "OrderID " + fill->get(37) + " given to two orders");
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
        record.askLogout();
        session()->logout("judge: scenario done");
        if (!record.waitFor([&] { return record.logouts() >= record.logons(); }, 10)) {
            record.fail("the session did not end within 10 s of our Logout");
            return;
        }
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

// ---- the scenarios ---------------------------------------------------------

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
        if (rep.get(150) == "F" && rep.at > last) last = rep.at;
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(last - sent.front().sent);
    if (span >= std::chrono::milliseconds(300 * (sent.size() - 1)))
        r.record.fail("the last of " + std::to_string(sent.size()) +
                      " orders sent together was filled " + std::to_string(span.count()) +
                      " ms after the first was sent");
    // Room for a duplicate report to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    r.checkOrders(sent);
    r.logout();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    r.checkOrders(sent);
    r.logout();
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
        if (rep.get(150) == "F") fill = rep.at;
    if (beat != Clock::time_point{} && fill != Clock::time_point{} && beat > fill)
        r.record.fail("the Heartbeat for " + reqId + " came after the pending order's fill");
    r.checkOrders(sent);
    r.logout();
}

void heartbeats(Run& r) {
    if (!r.logOn(1)) return;
    const double idle = 3.5 * r.heartBtInt;
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    int beats = 0;
    for (const Seen& s : r.record.seen())
        if (s.inbound && wire::field(s.raw, 35) == "0" && !wire::has(s.raw, 112)) ++beats;
    r.record.print("idle " + number(idle) + " s: " + std::to_string(beats) +
                   " Heartbeats from the server");
    if (beats < 2)
        r.record.fail("only " + std::to_string(beats) + " Heartbeats from the server in " +
                      number(idle) + " s idle with HeartBtInt " + std::to_string(r.heartBtInt));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
    r.ping();
    r.logout();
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
    FIX44::ResendRequest rr(FIX::BeginSeqNo(1), FIX::EndSeqNo(0));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    r.ping("-after");
    r.logout();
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
// filled order get an OrderCancelReject (too late), an order with OrderQty 0
// and a limit order without a price get an ExecutionReport Rejected with a Text.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<Report> reports = r.record.reports();
    for (const std::string& id : ids) {
        int answers = 0;
        for (const Report& rep : reports) answers += rep.get(11) == id ? 1 : 0;
        if (answers > 1) r.record.fail(id + ": " + std::to_string(answers) + " answers, want 1");
    }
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
    r.logout();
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

// After "abandon": the client logs on again without reset, finds the
// server's numbers ahead of its own, asks for what it missed, and receives
// the fill of its order re-sent (PossDupFlag), with that order's own Side,
// OrderQty and Price.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int fills = 0;
    for (const Report& rep : r.record.reports()) {
        if (!isFill(rep)) continue;
        ++fills;
        const std::string what = "the fill of " + rep.get(11) + ": ";
        if (rep.get(43) != "Y") r.record.fail(what + "no PossDupFlag=Y");
        if (rep.get(122).empty()) r.record.fail(what + "no OrigSendingTime");
        if (rep.get(54) != "1") r.record.fail(what + "Side " + rep.get(54) + ", the order's was 1");
        if (!sameNumber(rep.get(38), 77))
            r.record.fail(what + "OrderQty " + rep.get(38) + ", the order's was 77");
        if (!sameNumber(rep.get(44), 33.5))
            r.record.fail(what + "Price " + rep.get(44) + ", the order's was 33.5");
        if (!sameNumber(rep.get(31), 33.5)) r.record.fail(what + "LastPx " + rep.get(31));
        if (!sameNumber(rep.get(32), 77)) r.record.fail(what + "LastQty " + rep.get(32));
    }
    if (fills > 1) r.record.fail(std::to_string(fills) + " fills of the abandoned order, want 1");
    r.logout();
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

struct Scenario {
    const char* name;
    bool reset;
    int heartBtInt;
    const char* allowedIn;  // "2": ResendRequest, "4": SequenceReset
    const char* allowedOut;
    const char* allowedEvent;
    void (*run)(Run&);
    const char* what;
};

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
    {"heartbeats", true, 2, "", "", "", heartbeats,
     "idle with HeartBtInt 2: the server's own Heartbeats"},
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
     "after abandon (same DIR): the fill comes on the next logon"},
    {"restart", false, 30, "", "", "", restart,
     "the server killed and started again; the engine reconnects and goes on"},
};

int usage() {
    std::fprintf(stderr, "usage: qf_initiator SCENARIO PORT DIR [SENDER TARGET]\nscenarios:\n");
    for (const Scenario& s : scenarios) std::fprintf(stderr, "  %-13s %s\n", s.name, s.what);
    return 2;
}

std::string settingsText(const Scenario& sc, const std::string& port, const std::string& dir,
                         const std::string& sender, const std::string& target) {
    std::ostringstream s;
    s << "[DEFAULT]\n"
      << "ConnectionType=initiator\n"
      << "ReconnectInterval=1\n"
      << "FileStorePath=" << dir << "/store\n"
      << "FileLogPath=" << dir << "/log\n"
      << "StartTime=00:00:00\n"
      << "EndTime=00:00:00\n"
      << "UseDataDictionary=Y\n"
      << "DataDictionary=" << QUICKFIX_FIX44_XML << "\n"
      << "SocketConnectHost=127.0.0.1\n"
      << "SocketConnectPort=" << port << "\n"
      << "\n"
      << "[SESSION]\n"
      << "BeginString=FIX.4.4\n"
      << "SenderCompID=" << sender << "\n"
      << "TargetCompID=" << target << "\n"
      << "HeartBtInt=" << sc.heartBtInt << "\n"
      << "ResetOnLogon=" << (sc.reset ? "Y" : "N") << "\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return usage();
    const Scenario* sc = nullptr;
    for (const Scenario& s : scenarios)
        if (std::string(argv[1]) == s.name) sc = &s;
    if (!sc) return usage();
    const std::string port = argv[2], dir = argv[3];
    const std::string sender = argc == 6 ? argv[4] : "QUARN_CLIENT";
    const std::string target = argc == 6 ? argv[5] : "Q-EXCHANGE";
    ::mkdir(dir.c_str(), 0755);
    const std::string cfgPath = dir + "/initiator.cfg";
    {
        std::ofstream cfg(cfgPath, std::ios::trunc);
        cfg << settingsText(*sc, port, dir, sender, target);
        if (!cfg) {
            std::fprintf(stderr, "qf_initiator: %s: cannot write the settings file\n",
                         cfgPath.c_str());
            return 2;
        }
    }
    std::printf("scenario %s: %s\n", sc->name, sc->what);
    std::fflush(stdout);

    Record record;
    record.allowedIn = sc->allowedIn;
    record.allowedOut = sc->allowedOut;
    record.allowedEvent = sc->allowedEvent;
    int status = 1;
    try {
        FIX::SessionSettings settings(cfgPath);
        FIX::FileStoreFactory store(settings);
        TeeLogFactory logs(settings, record);
        Client client(record);
        FIX::SocketInitiator initiator(client, store, settings, logs);
        const FIX::SessionID id("FIX.4.4", sender, target);
        Run run(record, id, sc->reset, sc->heartBtInt);
        run.prefix = std::string(sc->name) + "-" + std::to_string(::getpid()) + "-";
        if (FIX::Session* s = run.session()) {
            run.storeSender = s->getExpectedSenderNum();
            run.storeTarget = s->getExpectedTargetNum();
        }
        initiator.start();
        record.print("store next_sender=" + std::to_string(run.storeSender) +
                     " next_target=" + std::to_string(run.storeTarget));
        sc->run(run);
        int nextSender = 0, nextTarget = 0;
        if (FIX::Session* s = run.session()) {
            nextSender = s->getExpectedSenderNum();
            nextTarget = s->getExpectedTargetNum();
        }
        initiator.stop(true);
        const std::vector<Seen> seen = record.seen();
        std::size_t in = 0;
        for (const Seen& s : seen) in += s.inbound ? 1 : 0;
        const std::size_t failures = record.failures();
        std::printf(
            "summary %s %s received=%zu sent=%zu failures=%zu next_sender=%d next_target=%d\n",
            sc->name, failures == 0 ? "pass" : "FAIL", in, seen.size() - in, failures, nextSender,
            nextTarget);
        status = failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("fail the engine stopped: %s\nsummary %s FAIL\n", e.what(), sc->name);
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
