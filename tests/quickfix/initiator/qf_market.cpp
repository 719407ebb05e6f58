// qf_market: a stock FIX engine (QuickFIX, its default checks and the data
// dictionaries of the session's version) trading in the server's order
// books. One scenario a run:
//
//   trade      MKT_A and MKT_B trade with each other in XBT's book (A rests a
//              buy of 10 at 100 beside B's offer of 2 at 105; B sells 4 at 99,
//              then 3 at 98, each trading at A's 100; A cancels the rest, B its
//              offer) while MKT_MD subscribes to XBT's market data and must
//              see the snapshot and then every change of the book in order.
//   liquidity  QUARN_CLIENT alone against the venue's quotes in SOL: the
//              SecurityList names the instruments that trade in a book, a
//              snapshot shows the quotes, a marketable limit buy fills at the
//              best offer and a market buy takes the offers level by level.
//   walk       QUARN_CLIENT watches the venue's quotes in ETH move: every
//              update makes sense applied to the book it had.
//   refusals   QUARN_CLIENT's subscriptions to an unknown symbol, to one not
//              in a book, and twice to one MDReqID, each refused with a
//              MarketDataRequestReject and its reason.
//
//   qf_market [--version FIX.4.2|FIX.4.4|FIX.5.0SP2] SCENARIO PORT DIR
//
// The server is to hold, as the test's scenario file sets, XBT (reference
// 100, band 50..150) and SOL (reference 10, five quotes of 100 a side, tick
// 0.01, spread 0.02, a walk too slow to step during the run) and ETH (three
// quotes of 10 a side, tick 0.01, a step every 50 ms) for matching, and them
// alone. Every report and every market data entry
// is checked against what the book must have done; no Reject either way, no
// Logout unasked, no message left over. One line per event ("SENDER recv
// ...", "SENDER 8 ...", "fail ..."), then "summary SCENARIO pass|FAIL ...";
// exit status 0 only on pass.
#include <quickfix/Application.h>
#include <quickfix/DataDictionary.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketInitiator.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "market_messages.hpp"
#include "order_message.hpp"
#include "record.hpp"
#include "wire.hpp"

using namespace judge;

namespace {

const char* const target = "Q-EXCHANGE";

std::string appDictionaryOf(const std::string& beginString) {
    return beginString == "FIXT.1.1"  ? QUICKFIX_FIX50SP2_XML
           : beginString == "FIX.4.2" ? QUICKFIX_FIX42_XML
                                      : QUICKFIX_FIX44_XML;
}

std::string dictionaries(const std::string& beginString) {
    if (beginString == "FIXT.1.1")
        return "TransportDataDictionary=" QUICKFIX_FIXT11_XML
               "\n"
               "AppDataDictionary=" QUICKFIX_FIX50SP2_XML
               "\n"
               "DefaultApplVerID=FIX.5.0SP2\n";
    return "DataDictionary=" + appDictionaryOf(beginString) + "\n";
}

// What every session saw, filled by the engine's threads, read by the
// scenario on the main thread.
class Observed {
public:
    void print(const std::string& line) {
        std::lock_guard<std::mutex> lock(mu_);
        emit(line);
    }
    void fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mu_);
        failLocked(why);
    }
    void onWire(bool inbound, const std::string& sender, const std::string& raw) {
        std::lock_guard<std::mutex> lock(mu_);
        emit(sender + (inbound ? " recv " : " send ") + wire::describe(raw));
        const std::string type = wire::field(raw, 35);
        if (type == "3" || type == "j")
            failLocked(sender + ": " + (inbound ? "the server sent a " : "the engine sent a ") +
                       wire::describe(raw));
        if (type == "5" && !loggingOut_)
            failLocked(sender + ": a Logout before the scenario's end: " + wire::describe(raw));
        if (type == "2" || type == "4") failLocked(sender + ": unexpected " + wire::describe(raw));
        if (inbound && type == "0" && wire::has(raw, 112))
            heartbeats_.insert(sender + " " + wire::field(raw, 112));
        cv_.notify_all();
    }
    void onEvent(const std::string& sender, const std::string& text) {
        std::lock_guard<std::mutex> lock(mu_);
        emit(sender + " event " + text);
        for (const char* bad : {"Invalid", "not found", "Timed out", "too low", "too high",
                                "ejected", "Unsupported", "Reject"})
            if (text.find(bad) != std::string::npos)
                failLocked(sender + ": the engine said: " + text);
    }
    void onLogon(const std::string& sender) {
        std::lock_guard<std::mutex> lock(mu_);
        ++logons_;
        loggedOn_.insert(sender);
        cv_.notify_all();
    }
    // The engine says so also when a connection it sent a Logon on ends
    // unanswered: only the end of a session that was logged on fails here
    // (one that never was fails the scenario's wait for logons).
    void onLogout(const std::string& sender) {
        std::lock_guard<std::mutex> lock(mu_);
        if (!loggingOut_ && loggedOn_.erase(sender) != 0)
            failLocked(sender + ": the session ended before the scenario's end");
    }
    void onApp(const std::string& sender, const FIX::Message& msg) {
        AppMsg m = AppMsg::of(msg);
        std::lock_guard<std::mutex> lock(mu_);
        std::string line = sender + " " + m.type;
        for (const auto& f : m.fields) line += " " + std::to_string(f.first) + "=" + f.second;
        for (const auto& e : m.entries) {
            line += " [";
            for (const auto& f : e) line += " " + std::to_string(f.first) + "=" + f.second;
            line += " ]";
        }
        emit(line);
        msgs_[sender].push_back(std::move(m));
        cv_.notify_all();
    }
    bool waitFor(const std::function<bool()>& pred, double seconds) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }
    // Runs `fn` under the lock (to read with the ...Locked calls); each line
    // it returns is a failure.
    void withLock(const std::function<std::vector<std::string>()>& fn) {
        std::lock_guard<std::mutex> lock(mu_);
        for (const std::string& why : fn()) failLocked(why);
    }
    void startLogout() {
        std::lock_guard<std::mutex> lock(mu_);
        loggingOut_ = true;
    }
    // Under waitFor's predicate.
    int logonsLocked() const { return logons_; }
    const std::vector<AppMsg>& msgsLocked(const std::string& sender) { return msgs_[sender]; }
    bool heartbeatLocked(const std::string& sender, const std::string& reqId) const {
        return heartbeats_.count(sender + " " + reqId) != 0;
    }
    int logons() {
        std::lock_guard<std::mutex> lock(mu_);
        return logons_;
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
    std::map<std::string, std::vector<AppMsg>> msgs_;
    std::set<std::string> heartbeats_, loggedOn_;
    int logons_ = 0;
    bool loggingOut_ = false;
    std::size_t failures_ = 0;
};

// The engine's FileLog, each message and event also passed to `seen`.
class ObservedLog : public FIX::Log {
public:
    ObservedLog(FIX::LogFactory& files, FIX::Log* file, Observed& seen, std::string sender)
        : files_(files), file_(file), seen_(seen), sender_(std::move(sender)) {}
    ~ObservedLog() { files_.destroy(file_); }
    void clear() override { file_->clear(); }
    void backup() override { file_->backup(); }
    void onIncoming(const std::string& s) override {
        file_->onIncoming(s);
        seen_.onWire(true, sender_, s);
    }
    void onOutgoing(const std::string& s) override {
        file_->onOutgoing(s);
        seen_.onWire(false, sender_, s);
    }
    void onEvent(const std::string& s) override {
        file_->onEvent(s);
        seen_.onEvent(sender_, s);
    }

private:
    FIX::LogFactory& files_;
    FIX::Log* file_;
    Observed& seen_;
    std::string sender_;
};

class ObservedLogFactory : public FIX::LogFactory {
public:
    ObservedLogFactory(const FIX::SessionSettings& settings, Observed& seen)
        : files_(settings), seen_(seen) {}
    FIX::Log* create() override {
        return new ObservedLog(files_, files_.create(), seen_, "engine");
    }
    FIX::Log* create(const FIX::SessionID& id) override {
        return new ObservedLog(files_, files_.create(id), seen_, id.getSenderCompID().getValue());
    }
    void destroy(FIX::Log* log) override { delete log; }

private:
    FIX::FileLogFactory files_;
    Observed& seen_;
};

// The engine's Application interface still lists what its callbacks may
// throw (throw(...) after the signature), which C++14 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated"
class MarketClient : public FIX::Application {
public:
    explicit MarketClient(Observed& seen) : seen_(seen) {}
    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID& id) override {
        seen_.onLogon(id.getSenderCompID().getValue());
    }
    void onLogout(const FIX::SessionID& id) override {
        seen_.onLogout(id.getSenderCompID().getValue());
    }
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message&,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
    }
    void fromApp(const FIX::Message& msg,
                 const FIX::SessionID& id) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                 FIX::IncorrectTagValue,
                                                 FIX::UnsupportedMessageType) override {
        seen_.onApp(id.getSenderCompID().getValue(), msg);
    }

private:
    Observed& seen_;
};
#pragma GCC diagnostic pop

// An ExecutionReport as the book's events make it.
struct Want {
    enum Kind { New, Trade, Canceled } kind;
    std::string clOrdId;
    char ordStatus;
    double cumQty, leavesQty, avgPx;
    double lastQty = 0, lastPx = 0;  // Trade
    std::string origClOrdId;         // Canceled: the order canceled
};

Want newOf(const std::string& id, double qty) { return {Want::New, id, '0', 0, qty, 0}; }
Want tradeOf(const std::string& id, double lastQty, double lastPx, double cum, double leaves,
             double avgPx) {
    return {Want::Trade, id, leaves == 0 ? '2' : '1', cum, leaves, avgPx, lastQty, lastPx};
}
Want canceledOf(const std::string& id, const std::string& orig, double cum, double avgPx) {
    return {Want::Canceled, id, '4', cum, 0, avgPx, 0, 0, orig};
}

// A market data entry as the book's changes make it: `action` 0 new, 1
// change, 2 delete (' ' in a snapshot), `type` 0 bid, 1 offer, 2 trade. A
// size or count below zero is not compared (a delete's, a trade's count).
struct Entry {
    char action, type;
    double price, size;
    int count;
};

std::string describe(const Entry& e) {
    return std::string("{279=") + e.action + " 269=" + e.type + " 270=" + number(e.price) +
           (e.size >= 0 ? " 271=" + number(e.size) : "") +
           (e.count >= 0 ? " 346=" + std::to_string(e.count) : "") + "}";
}
std::string describe(const std::map<int, std::string>& e) {
    std::string s = "{";
    for (const auto& f : e)
        s += (s.size() > 1 ? " " : "") + std::to_string(f.first) + "=" + f.second;
    return s + "}";
}

bool matches(const Entry& want, const std::map<int, std::string>& got) {
    if (want.action != ' ' && AppMsg::get(got, 279) != std::string(1, want.action)) return false;
    if (AppMsg::get(got, 269) != std::string(1, want.type)) return false;
    if (!sameNumber(AppMsg::get(got, 270), want.price)) return false;
    if (want.size >= 0 && !sameNumber(AppMsg::get(got, 271), want.size)) return false;
    if (want.count >= 0 && AppMsg::get(got, 346) != std::to_string(want.count)) return false;
    return true;
}

struct Sent {
    char side;
    double qty;
    std::string symbol;
};

// One scenario's sessions and the checks they share.
class Market {
public:
    Market(Observed& seen, std::string beginString)
        : seen(seen), beginString(std::move(beginString)) {
        FIX::DataDictionary dict(appDictionaryOf(this->beginString));
        tradeIdInReports = dict.isMsgField("8", tradeIdTag);
    }

    Observed& seen;
    const std::string beginString;
    // The field that names a trade on both sides' reports: SecondaryExecID,
    // which the ExecutionReport has from FIX 4.3 on (TrdMatchID only from
    // FIX 5.0). Whether the version's ExecutionReport has it at all: where it
    // has not, the engine's dictionary check refuses a report that carries it.
    static const int tradeIdTag = 527;
    bool tradeIdInReports = false;

    FIX::SessionID id(const std::string& sender) const {
        return FIX::SessionID(beginString, sender, target);
    }
    void send(const std::string& sender, FIX::Message msg) {
        FIX::Session::sendToTarget(msg, id(sender));
    }
    void order(const std::string& sender, const std::string& clOrdId, char side, double qty,
               char type, double price, const std::string& symbol) {
        sent_[sender + " " + clOrdId] = {side, qty, symbol};
        send(sender, newOrderSingle(beginString, clOrdId, side, qty, type, price, symbol));
    }
    void cancel(const std::string& sender, const std::string& clOrdId, const std::string& orig) {
        const Sent o = sent_[sender + " " + orig];
        sent_[sender + " " + clOrdId] = o;
        send(sender, cancelRequest(beginString, orig, clOrdId, o.symbol, o.side, o.qty));
    }

    // The next `n` application messages of `sender` (fewer on a timeout,
    // which fails).
    std::vector<AppMsg> next(const std::string& sender, std::size_t n, const std::string& what) {
        std::size_t& at = cursor_[sender];
        std::vector<AppMsg> out;
        if (!seen.waitFor([&] { return seen.msgsLocked(sender).size() >= at + n; }, 5))
            seen.fail(sender + ": " + what + ": fewer than " + std::to_string(n) +
                      " messages within 5 s");
        seen.withLock([&] {
            const auto& all = seen.msgsLocked(sender);
            for (std::size_t i = at; i < all.size() && out.size() < n; ++i) out.push_back(all[i]);
            return std::vector<std::string>{};
        });
        at += out.size();
        return out;
    }

    // The next reports of `sender`, each as `want` says, in order. Returns
    // the reports (the trade ids to compare across sessions).
    std::vector<AppMsg> expectReports(const std::string& sender, const std::vector<Want>& want,
                                      const std::string& what) {
        const std::vector<AppMsg> got = next(sender, want.size(), what);
        for (std::size_t i = 0; i < got.size(); ++i) checkReport(sender, got[i], want[i], what);
        for (const AppMsg& r : got) {
            if (!execIds_.insert(sender + " " + r.get(17)).second)
                seen.fail(sender + ": ExecID " + r.get(17) + " used twice");
            const std::string clOrdId = r.get(41).empty() ? r.get(11) : r.get(41);
            auto known = orderIds_.emplace(sender + " " + clOrdId, r.get(37));
            if (!known.second && known.first->second != r.get(37))
                seen.fail(sender + " " + clOrdId + ": OrderID " + r.get(37) + ", before " +
                          known.first->second);
            if (known.second && !ordersById_.insert(sender + " " + r.get(37)).second)
                seen.fail(sender + ": OrderID " + r.get(37) + " given to two orders");
        }
        return got;
    }

    // The next entries of `sender`'s market data, incremental refreshes of
    // `reqId` for `symbol`: the ones in `want`, in any order within this
    // step of the book, and no others.
    void expectUpdates(const std::string& sender, const std::string& reqId,
                       const std::string& symbol, const std::vector<Entry>& want,
                       const std::string& what) {
        std::size_t& at = cursor_[sender];
        std::vector<std::map<int, std::string>> got;
        const auto enough = [&] {
            std::size_t n = 0;
            const auto& all = seen.msgsLocked(sender);
            for (std::size_t i = at; i < all.size() && n < want.size(); ++i)
                n += all[i].entries.size();
            return n >= want.size();
        };
        if (!seen.waitFor(enough, 5))
            seen.fail(sender + ": " + what + ": fewer than " + std::to_string(want.size()) +
                      " market data entries within 5 s");
        seen.withLock([&] {
            std::vector<std::string> fails;
            const auto& all = seen.msgsLocked(sender);
            for (; at < all.size() && got.size() < want.size(); ++at) {
                const AppMsg& m = all[at];
                if (m.type != "X")
                    fails.push_back(sender + ": " + what + ": MsgType " + m.type +
                                    ", want X (MarketDataIncrementalRefresh)");
                if (m.get(262) != reqId)
                    fails.push_back(sender + ": " + what + ": MDReqID " + m.get(262) + ", want " +
                                    reqId);
                for (const auto& e : m.entries) {
                    got.push_back(e);
                    if (AppMsg::get(e, 55) != symbol)
                        fails.push_back(sender + ": " + what + ": an entry of symbol '" +
                                        AppMsg::get(e, 55) + "', want " + symbol);
                }
            }
            return fails;
        });
        sameEntries(sender, got, want, what);
    }

    // A snapshot (W) of `reqId` for `symbol` with exactly `want`'s entries.
    void expectSnapshot(const std::string& sender, const std::string& reqId,
                        const std::string& symbol, const std::vector<Entry>& want,
                        const std::string& what) {
        const std::vector<AppMsg> got = next(sender, 1, what);
        if (got.empty()) return;
        const AppMsg& w = got[0];
        if (w.type != "W") seen.fail(sender + ": " + what + ": MsgType " + w.type + ", want W");
        if (w.get(262) != reqId)
            seen.fail(sender + ": " + what + ": MDReqID " + w.get(262) + ", want " + reqId);
        if (w.get(55) != symbol)
            seen.fail(sender + ": " + what + ": Symbol " + w.get(55) + ", want " + symbol);
        sameEntries(sender, w.entries, want, what);
    }

    // Every session answers a TestRequest: what the server sent before it has
    // arrived, and none of it is left unchecked.
    void expectNothingMore(const std::vector<std::string>& senders) {
        for (const std::string& sender : senders) {
            const std::string reqId = "JUDGE-" + std::to_string(::getpid()) + "-" + sender;
            FIX::Message tr;
            tr.getHeader().setField(FIX::MsgType(FIX::MsgType_TestRequest));
            tr.setField(FIX::TestReqID(reqId));
            send(sender, tr);
            if (!seen.waitFor([&] { return seen.heartbeatLocked(sender, reqId); }, 10))
                seen.fail(sender + ": no Heartbeat for TestReqID " + reqId + " within 10 s");
        }
        for (const std::string& sender : senders) {
            const std::size_t at = cursor_[sender];
            seen.withLock([&] {
                std::vector<std::string> fails;
                const auto& all = seen.msgsLocked(sender);
                for (std::size_t i = at; i < all.size(); ++i)
                    fails.push_back(sender + ": a message more than expected: " + all[i].type +
                                    " ClOrdID=" + all[i].get(11) + " ExecType=" + all[i].get(150) +
                                    " MDReqID=" + all[i].get(262));
                return fails;
            });
        }
    }

    // The trade's id: the same on both sides' reports, where the version's
    // reports carry it; a new one for every trade.
    void expectSameTrade(const AppMsg& a, const AppMsg& b, const std::string& what) {
        if (!tradeIdInReports) return;
        const std::string ta = a.get(tradeIdTag), tb = b.get(tradeIdTag);
        if (ta.empty() || ta != tb)
            seen.fail(what + ": SecondaryExecID '" + ta + "' and '" + tb +
                      "' on the two sides' reports, want one value on both");
        else if (!tradeIds_.insert(ta).second)
            seen.fail(what + ": SecondaryExecID " + ta + " of an earlier trade");
    }

    // The engine checks every message on both sides through its dictionary; a
    // failure in the server's reports beyond that is counted here.
    void checkReport(const std::string& sender, const AppMsg& r, const Want& w,
                     const std::string& what) {
        const Sent o = sent_[sender + " " + w.clOrdId];
        const char* kinds[] = {"New", "Trade", "Canceled"};
        const std::string label =
            sender + " " + w.clOrdId + " " + kinds[w.kind] + " (" + what + "): ";
        if (r.type != "8") {
            seen.fail(label + "MsgType " + r.type + ", want 8 (ExecutionReport)");
            return;
        }
        const bool fix42 = beginString == "FIX.4.2";
        const std::string execType = w.kind == Want::New        ? "0"
                                     : w.kind == Want::Canceled ? "4"
                                     : fix42                    ? std::string(1, w.ordStatus)
                                                                : "F";
        const auto want = [&](int tag, const std::string& value, const char* name) {
            if (r.get(tag) != value)
                seen.fail(label + name + " (" + std::to_string(tag) + ") '" + r.get(tag) +
                          "', want '" + value + "'");
        };
        const auto wantNumber = [&](int tag, double value, const char* name) {
            if (!sameNumber(r.get(tag), value) &&
                !(tag == 6 && std::fabs(std::strtod(r.get(tag).c_str(), nullptr) - value) < 1e-7))
                seen.fail(label + name + " (" + std::to_string(tag) + ") '" + r.get(tag) +
                          "', want " + number(value));
        };
        want(11, w.clOrdId, "ClOrdID");
        want(150, execType, "ExecType");
        want(39, std::string(1, w.ordStatus), "OrdStatus");
        want(54, std::string(1, o.side), "Side");
        want(55, o.symbol, "Symbol");
        if (fix42) want(20, "0", "ExecTransType");
        wantNumber(38, o.qty, "OrderQty");
        wantNumber(14, w.cumQty, "CumQty");
        wantNumber(151, w.leavesQty, "LeavesQty");
        if (w.cumQty > 0) wantNumber(6, w.avgPx, "AvgPx");
        if (w.kind == Want::Trade) {
            wantNumber(32, w.lastQty, "LastQty");
            wantNumber(31, w.lastPx, "LastPx");
            if (tradeIdInReports && r.get(tradeIdTag).empty())
                seen.fail(label + "no SecondaryExecID (527), the trade's id");
        }
        if (w.kind == Want::Canceled) want(41, w.origClOrdId, "OrigClOrdID");
    }

private:
    void sameEntries(const std::string& sender, const std::vector<std::map<int, std::string>>& got,
                     const std::vector<Entry>& want, const std::string& what) {
        std::vector<bool> used(got.size(), false);
        std::string missing;
        for (const Entry& w : want) {
            bool found = false;
            for (std::size_t i = 0; i < got.size() && !found; ++i)
                if (!used[i] && matches(w, got[i])) used[i] = found = true;
            if (!found) missing += " " + describe(w);
        }
        std::string extra;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (!used[i]) extra += " " + describe(got[i]);
        if (!missing.empty() || !extra.empty()) {
            std::string all;
            for (const auto& e : got) all += " " + describe(e);
            seen.fail(sender + ": " + what + ": market data entries" + all + "; missing" +
                      (missing.empty() ? " none" : missing) + "; not expected" +
                      (extra.empty() ? " none" : extra));
        }
    }

    std::map<std::string, std::size_t> cursor_;
    std::map<std::string, Sent> sent_;
    std::set<std::string> execIds_, ordersById_, tradeIds_;
    std::map<std::string, std::string> orderIds_;
};

const char* const traderA = "MKT_A";
const char* const traderB = "MKT_B";
const char* const watcher = "MKT_MD";
const char* const lone = "QUARN_CLIENT";

// Two sessions trade through XBT's book while a third watches its market data.
void trade(Market& m) {
    const std::string xbt = "XBT", md = "MD-XBT-1";
    // B's offer stays away from the trading, so that the snapshot has a level.
    m.order(traderB, "B-1", '2', 2, '2', 105, xbt);
    m.expectReports(traderB, {newOf("B-1", 2)}, "B's offer of 2 at 105 rests");

    m.send(watcher, marketDataRequest(m.beginString, md, '1', xbt));
    m.expectSnapshot(watcher, md, xbt, {{' ', '1', 105, 2, 1}}, "the snapshot: B's offer alone");

    m.order(traderA, "A-1", '1', 10, '2', 100, xbt);
    m.expectReports(traderA, {newOf("A-1", 10)}, "A's bid of 10 at 100 rests");
    m.expectUpdates(watcher, md, xbt, {{'0', '0', 100, 10, 1}}, "A's bid appears");

    // B sells 4 at 99: it trades at A's resting 100, partly filling A.
    m.order(traderB, "B-2", '2', 4, '2', 99, xbt);
    const auto b1 = m.expectReports(traderB, {newOf("B-2", 4), tradeOf("B-2", 4, 100, 4, 0, 100)},
                                    "B's sell of 4 at 99 trades");
    const auto a1 =
        m.expectReports(traderA, {tradeOf("A-1", 4, 100, 4, 6, 100)}, "A's bid trades 4");
    if (b1.size() == 2 && a1.size() == 1) m.expectSameTrade(a1[0], b1[1], "the trade of 4");
    m.expectUpdates(watcher, md, xbt, {{'0', '2', 100, 4, -1}, {'1', '0', 100, 6, 1}},
                    "the trade of 4 and A's bid down to 6");

    m.order(traderB, "B-3", '2', 3, '2', 98, xbt);
    const auto b2 = m.expectReports(traderB, {newOf("B-3", 3), tradeOf("B-3", 3, 100, 3, 0, 100)},
                                    "B's sell of 3 at 98 trades");
    const auto a2 =
        m.expectReports(traderA, {tradeOf("A-1", 3, 100, 7, 3, 100)}, "A's bid trades 3 more");
    if (b2.size() == 2 && a2.size() == 1) m.expectSameTrade(a2[0], b2[1], "the trade of 3");
    m.expectUpdates(watcher, md, xbt, {{'0', '2', 100, 3, -1}, {'1', '0', 100, 3, 1}},
                    "the trade of 3 and A's bid down to 3");

    m.cancel(traderA, "A-2", "A-1");
    m.expectReports(traderA, {canceledOf("A-2", "A-1", 7, 100)}, "A cancels the rest of its bid");
    m.expectUpdates(watcher, md, xbt, {{'2', '0', 100, -1, -1}}, "A's bid goes");

    m.cancel(traderB, "B-4", "B-1");
    m.expectReports(traderB, {canceledOf("B-4", "B-1", 0, 0)}, "B cancels its offer");
    m.expectUpdates(watcher, md, xbt, {{'2', '1', 105, -1, -1}}, "B's offer goes");

    m.expectNothingMore({traderA, traderB, watcher});
}

// One session against the venue's quotes in SOL.
void liquidity(Market& m) {
    const std::string sol = "SOL";
    if (hasSecurityList(m.beginString)) {
        m.send(lone, securityListRequest(m.beginString, "SL-1"));
        const std::vector<AppMsg> got = m.next(lone, 1, "the SecurityList");
        if (!got.empty()) {
            const AppMsg& y = got[0];
            std::string symbols;
            for (const auto& e : y.entries)
                symbols += (symbols.empty() ? "" : ",") + AppMsg::get(e, 55);
            if (y.type != "y" || y.get(320) != "SL-1" || y.get(560) != "0" ||
                symbols != "XBT,SOL,ETH")
                m.seen.fail(std::string(lone) + ": SecurityList MsgType " + y.type +
                            " SecurityReqID " + y.get(320) + " SecurityRequestResult " +
                            y.get(560) + " symbols " + symbols +
                            ", want y SL-1 0 (valid request) XBT,SOL,ETH (the instruments that "
                            "trade in a book, in the order configured)");
        }
    }

    // The quotes: five bids and five offers of 100, 0.01 apart, the best
    // offer 0.02 (the spread) above the best bid, around the reference 10.
    m.send(lone, marketDataRequest(m.beginString, "MD-SOL-S", '0', sol));
    const std::vector<AppMsg> snap = m.next(lone, 1, "the snapshot of SOL");
    if (snap.empty()) return;
    std::vector<double> bids, offers;
    for (const auto& e : snap[0].entries) {
        const double px = std::strtod(AppMsg::get(e, 270).c_str(), nullptr);
        const std::string type = AppMsg::get(e, 269);
        (type == "0" ? bids : offers).push_back(px);
        if ((type != "0" && type != "1") || !sameNumber(AppMsg::get(e, 271), 100) ||
            AppMsg::get(e, 346) != "1")
            m.seen.fail(std::string(lone) + ": a snapshot entry " + describe(e) +
                        ", want bids and offers of one quote of 100 each");
    }
    std::sort(bids.rbegin(), bids.rend());
    std::sort(offers.begin(), offers.end());
    bool grid = bids.size() == 5 && offers.size() == 5 &&
                std::fabs(offers[0] - bids[0] - 0.02) < 1e-9 && bids[0] <= 10 && offers[0] >= 10;
    for (std::size_t i = 1; grid && i < 5; ++i)
        grid = std::fabs(bids[i - 1] - bids[i] - 0.01) < 1e-9 &&
               std::fabs(offers[i] - offers[i - 1] - 0.01) < 1e-9;
    if (snap[0].type != "W" || snap[0].get(262) != "MD-SOL-S" || snap[0].get(55) != sol || !grid) {
        m.seen.fail(std::string(lone) + ": the snapshot of SOL is not the venue's quotes (" +
                    std::to_string(bids.size()) + " bids, " + std::to_string(offers.size()) +
                    " offers), want 5 and 5 a tick apart, spread 0.02, around 10");
        return;
    }
    const double best = offers[0], second = offers[1];

    // A subscription starts from the same book.
    std::vector<Entry> book;
    for (double b : bids) book.push_back({' ', '0', b, 100, 1});
    for (double o : offers) book.push_back({' ', '1', o, 100, 1});
    m.send(lone, marketDataRequest(m.beginString, "MD-SOL-1", '1', sol));
    m.expectSnapshot(lone, "MD-SOL-1", sol, book, "the subscription's snapshot of SOL");

    // A limit buy 5 ticks through the best offer fills there.
    m.order(lone, "L-1", '1', 30, '2', best + 0.05, sol);
    m.expectReports(lone, {newOf("L-1", 30), tradeOf("L-1", 30, best, 30, 0, best)},
                    "a marketable buy of 30 fills at the best offer");
    m.expectUpdates(lone, "MD-SOL-1", sol, {{'0', '2', best, 30, -1}, {'1', '1', best, 70, 1}},
                    "the trade of 30 and the best offer down to 70");

    // A market buy of 150 takes the 70 left there and 80 of the next offer.
    m.order(lone, "L-2", '1', 150, '1', 0, sol);
    m.expectReports(lone,
                    {newOf("L-2", 150), tradeOf("L-2", 70, best, 70, 80, best),
                     tradeOf("L-2", 80, second, 150, 0, (70 * best + 80 * second) / 150)},
                    "a market buy of 150 takes two offers");
    m.expectUpdates(lone, "MD-SOL-1", sol,
                    {{'0', '2', best, 70, -1},
                     {'2', '1', best, -1, -1},
                     {'0', '2', second, 80, -1},
                     {'1', '1', second, 20, 1}},
                    "two trades, the best offer gone, the next down to 20");

    m.expectNothingMore({lone});
}

// The venue's quotes in ETH move (a step every 50 ms): the subscription's
// snapshot and then its updates, applied one after another to a mirror of
// the book, always make sense (a new level where there was none, a change
// or a delete of a level there is, quotes of 10 on the tick grid, never a
// crossed book) until the quotes stand whole (three a side, 0.02 apart)
// somewhere else.
void walk(Market& m) {
    const std::string eth = "ETH", md = "MD-ETH-1";
    m.send(lone, marketDataRequest(m.beginString, md, '1', eth));
    const std::vector<AppMsg> snap = m.next(lone, 1, "the snapshot of ETH");
    if (snap.empty()) return;
    std::map<double, double> side[2];  // bids, offers: price to size
    const auto onGrid = [](const std::string& px) {
        const double v = std::strtod(px.c_str(), nullptr) * 100;
        return std::fabs(v - std::round(v)) < 1e-6;
    };
    for (const auto& e : snap[0].entries) {
        const std::string type = AppMsg::get(e, 269);
        if ((type != "0" && type != "1") || !sameNumber(AppMsg::get(e, 271), 10) ||
            !onGrid(AppMsg::get(e, 270)))
            m.seen.fail(std::string(lone) + ": a snapshot entry " + describe(e) +
                        ", want bids and offers of 10 on the tick grid");
        else
            side[type == "1"][std::strtod(AppMsg::get(e, 270).c_str(), nullptr)] = 10;
    }
    if (snap[0].type != "W" || side[0].size() != 3 || side[1].size() != 3) {
        m.seen.fail(std::string(lone) + ": the snapshot of ETH has " +
                    std::to_string(side[0].size()) + " bids and " + std::to_string(side[1].size()) +
                    " offers, want 3 and 3");
        return;
    }
    const double firstBid = side[0].rbegin()->first;
    // Whether the quotes have moved and are whole again: three a side, the
    // spread between the best two.
    const auto moved = [&] {
        return side[0].size() == 3 && side[1].size() == 3 && side[0].rbegin()->first != firstBid &&
               std::fabs(side[1].begin()->first - side[0].rbegin()->first - 0.02) < 1e-9;
    };
    int updates = 0;
    for (int i = 0; i < 200 && !moved(); ++i) {
        const std::vector<AppMsg> got = m.next(lone, 1, "the walk of ETH's quotes");
        if (got.empty()) return;
        const AppMsg& x = got[0];
        ++updates;
        const std::string what = std::string(lone) + ": update " + std::to_string(updates) + " ";
        if (x.type != "X" || x.get(262) != md) {
            m.seen.fail(what + "MsgType " + x.type + " MDReqID " + x.get(262) + ", want X " + md);
            return;
        }
        for (const auto& e : x.entries) {
            const std::string type = AppMsg::get(e, 269), action = AppMsg::get(e, 279);
            const double px = std::strtod(AppMsg::get(e, 270).c_str(), nullptr);
            if (AppMsg::get(e, 55) != eth || (type != "0" && type != "1") ||
                !onGrid(AppMsg::get(e, 270))) {
                m.seen.fail(what + describe(e) + ": want a bid or offer of ETH on the tick grid");
                return;
            }
            auto& levels = side[type == "1"];
            const bool there = levels.count(px) != 0;
            if ((action == "0") == there || (action != "0" && action != "1" && action != "2") ||
                (action != "2" && !sameNumber(AppMsg::get(e, 271), 10))) {
                m.seen.fail(what + describe(e) +
                            (there ? ": the level is there already" : ": no such level") +
                            " (or not a quote of 10)");
                return;
            }
            if (action == "2")
                levels.erase(px);
            else
                levels[px] = 10;
        }
        if (!side[0].empty() && !side[1].empty() &&
            side[0].rbegin()->first >= side[1].begin()->first)
            m.seen.fail(what + "crosses the book: best bid " + number(side[0].rbegin()->first) +
                        ", best offer " + number(side[1].begin()->first));
    }
    if (!moved())
        m.seen.fail(std::string(lone) + ": the quotes did not move to three a side 0.02 apart in " +
                    std::to_string(updates) + " updates");
    else
        m.seen.print(std::string(lone) + ": the best bid moved from " + number(firstBid) + " to " +
                     number(side[0].rbegin()->first) + " in " + std::to_string(updates) +
                     " updates");
    m.send(lone, marketDataRequest(m.beginString, md, '2', eth));
}

// Subscriptions the server refuses, each with a MarketDataRequestReject
// the engine takes as valid in the version: a symbol it does not know, one
// that trades by the scenarios and not in a book, an MDReqID already
// subscribed.
void refusals(Market& m) {
    const auto expectRefusal = [&](const std::string& reqId, const char* reason,
                                   const std::string& what) {
        const std::vector<AppMsg> got = m.next(lone, 1, what);
        if (got.empty()) return;
        const AppMsg& y = got[0];
        if (y.type != "Y" || y.get(262) != reqId || y.get(281) != reason || y.get(58).empty())
            m.seen.fail(std::string(lone) + ": " + what + ": MsgType " + y.type + " MDReqID " +
                        y.get(262) + " MDReqRejReason " + y.get(281) + " Text '" + y.get(58) +
                        "', want Y " + reqId + " " + reason + " with a Text");
    };
    m.send(lone, marketDataRequest(m.beginString, "MD-R-1", '1', "NOPE"));
    expectRefusal("MD-R-1", "0", "a symbol not known");
    m.send(lone, marketDataRequest(m.beginString, "MD-R-2", '1', "AAPL"));
    expectRefusal("MD-R-2", "0", "a symbol that does not trade in a book");
    m.send(lone, marketDataRequest(m.beginString, "MD-R-3", '1', "XBT"));
    m.expectSnapshot(lone, "MD-R-3", "XBT", {}, "XBT's empty book");
    m.send(lone, marketDataRequest(m.beginString, "MD-R-3", '1', "XBT"));
    expectRefusal("MD-R-3", "1", "the same MDReqID again");
    m.expectNothingMore({lone});
}

struct Flow {
    const char* name;
    std::vector<const char*> senders;
    void (*run)(Market&);
};

const Flow flows[] = {
    {"trade", {traderA, traderB, watcher}, trade},
    {"liquidity", {lone}, liquidity},
    {"walk", {lone}, walk},
    {"refusals", {lone}, refusals},
};

int usage() {
    std::fprintf(
        stderr,
        "usage: qf_market [--version FIX.4.2|FIX.4.4|FIX.5.0SP2] trade|liquidity|walk|refusals "
        "PORT "
        "DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string beginString = "FIX.4.4";
    if (argc > 2 && std::string(argv[1]) == "--version") {
        const std::string v = argv[2];
        if (v != "FIX.4.2" && v != "FIX.4.4" && v != "FIX.5.0SP2") return usage();
        beginString = v == "FIX.5.0SP2" ? "FIXT.1.1" : v;
        argv += 2;
        argc -= 2;
    }
    if (argc != 4) return usage();
    const Flow* flow = nullptr;
    for (const Flow& f : flows)
        if (std::string(argv[1]) == f.name) flow = &f;
    if (!flow) return usage();
    const std::string port = argv[2], dir = argv[3];
    ::mkdir(dir.c_str(), 0755);
    std::ostringstream cfg;
    cfg << "[DEFAULT]\nConnectionType=initiator\nReconnectInterval=1\n"
        << "FileStorePath=" << dir << "/store\nFileLogPath=" << dir << "/log\n"
        << "StartTime=00:00:00\nEndTime=00:00:00\nUseDataDictionary=Y\n"
        << "ValidateFieldsOutOfOrder=Y\nValidateFieldsHaveValues=Y\nValidateUserDefinedFields=Y\n"
        << "SocketConnectHost=127.0.0.1\nSocketConnectPort=" << port << "\n"
        << "HeartBtInt=30\nResetOnLogon=Y\n";
    for (const char* sender : flow->senders)
        cfg << "\n[SESSION]\nBeginString=" << beginString << "\nSenderCompID=" << sender
            << "\nTargetCompID=" << target << "\n"
            << dictionaries(beginString);
    std::istringstream settingsText(cfg.str());
    Observed seen;
    seen.print(std::string("scenario ") + flow->name + " in " + beginString);
    try {
        FIX::SessionSettings settings(settingsText);
        FIX::FileStoreFactory store(settings);
        ObservedLogFactory logs(settings, seen);
        MarketClient client(seen);
        FIX::SocketInitiator initiator(client, store, settings, logs);
        Market market(seen, beginString);
        initiator.start();
        const int count = static_cast<int>(flow->senders.size());
        if (!seen.waitFor([&] { return seen.logonsLocked() == count; }, 10))
            seen.fail("not every session logged on within 10 s");
        else
            flow->run(market);
        seen.startLogout();
        initiator.stop();
    } catch (const std::exception& e) {
        seen.fail(std::string("the engine stopped: ") + e.what());
    }
    const std::size_t failures = seen.failures();
    seen.print(std::string("summary ") + flow->name + (failures == 0 ? " pass" : " FAIL") +
               " logons=" + std::to_string(seen.logons()) +
               " failures=" + std::to_string(failures));
    return failures == 0 ? 0 : 1;
}
