// qf_sessions: one QuickFIX engine (SocketInitiator) with many sessions of
// mixed versions against the server's session mode, each with the engine's
// default checks and its version's data dictionaries. All log on; once every
// one is logged on at the same time, each sends two orders (a limit buy and a
// market sell) and must get each acknowledged and filled once with its own
// values, in its version's terms; then all log out. No Reject either way.
//
//   qf_sessions PORT DIR COUNT
//
// Session i (from 1) is MIX<i, four digits> to Q-EXCHANGE, in FIX.4.2,
// FIX.4.3, FIX.4.4 and FIXT.1.1 (FIX 5.0 SP2) in turn. DIR holds the engine's
// settings, FileStore and FileLog. One line per failure ("fail ..."), then
// "summary pass|FAIL ..."; exit status 0 only on pass.
#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketInitiator.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "order_message.hpp"
#include "record.hpp"
#include "wire.hpp"

using namespace judge;

namespace {

// The table is indexed by (i - 1) % 4 in two places in main, once to write the settings and once
// to send the orders, so a new entry means changing both divisors. Session 1 is FIX.4.2, session 4
// is FIXT.1.1 and session 5 is FIX.4.2 again.
const char* const versions[] = {"FIX.4.2", "FIX.4.3", "FIX.4.4", "FIXT.1.1"};

// Session 7 is MIX0007. The same string is the SenderCompID in the settings, the key of the
// collected reports and the prefix of the session's ClOrdIDs, so all of them must come from here.
std::string senderOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "MIX%04d", i);
    return name;
}

// FIXT.1.1 carries only the session layer, so it needs a second dictionary for the application
// messages and a default version for them. The paths are macros that must expand to string
// literals, since they are joined to their neighbours at compile time.
std::string dictionaries(const std::string& beginString) {
    if (beginString == "FIXT.1.1")
        return "TransportDataDictionary=" QUICKFIX_FIXT11_XML
               "\n"
               "AppDataDictionary=" QUICKFIX_FIX50SP2_XML
               "\n"
               "DefaultApplVerID=FIX.5.0SP2\n";
    // Any version not named here falls through to the FIX 4.4 dictionary, so a new entry in
    // versions needs its own branch.
    const char* dict = beginString == "FIX.4.2"   ? QUICKFIX_FIX42_XML
                       : beginString == "FIX.4.3" ? QUICKFIX_FIX43_XML
                                                  : QUICKFIX_FIX44_XML;
    return std::string("DataDictionary=") + dict + "\n";
}

// What all the sessions saw, filled by the engine's threads.
class Observed {
public:
    // Takes mu_, which is not recursive: never call this with the lock held or from a waitFor
    // predicate.
    void fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mu_);
        ++failures_;
        std::printf("fail %s\n", why.c_str());
        std::fflush(stdout);
    }
    // Runs for each logged message in both directions. Types 3 (Reject) and j (Business Message
    // Reject) fail the run whichever side sent them; an inbound 5 (Logout) fails it only before
    // startLogout. The lock is taken separately inside loggingOut and fail, not held across them.
    void onWire(bool inbound, const std::string& sender, const std::string& raw) {
        const std::string type = wire::field(raw, 35);
        if (type == "3" || type == "j")
            fail(sender + ": " + (inbound ? "the server sent a " : "the engine sent a ") +
                 wire::describe(raw));
        if (type == "5" && inbound && !loggingOut())
            fail(sender + ": unexpected Logout from the server: " + wire::describe(raw));
    }
    void onLogon() {
        std::lock_guard<std::mutex> lock(mu_);
        ++logons_;
        cv_.notify_all();
    }
    // The flag is copied under the lock and the lock released before fail, which locks the same
    // mutex and would otherwise deadlock.
    void onLogout(const std::string& sender) {
        std::unique_lock<std::mutex> lock(mu_);
        ++logouts_;
        const bool asked = loggingOut_;
        lock.unlock();
        if (!asked) fail(sender + ": the session ended before the scenario logged out");
    }
    // The report is built before locking, so the lock covers only the append. Iterating the
    // message yields body fields only, so header tags such as 35 are absent from these reports.
    void onReport(const std::string& sender, const FIX::Message& msg) {
        Report r;
        r.at = Clock::now();
        for (auto it = msg.begin(); it != msg.end(); ++it) r.fields[it->getTag()] = it->getString();
        std::lock_guard<std::mutex> lock(mu_);
        reports_[sender].push_back(std::move(r));
        cv_.notify_all();
    }
    // The predicate runs with mu_ held, so it may use only the accessors that do not lock, such as
    // logons() and reports(); failures() or loggingOut() would deadlock. The result is the
    // predicate's last value, false on timeout.
    bool waitFor(const std::function<bool()>& pred, double seconds) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }
    // Must come before the engine is stopped, or the Logouts that follow count as failures.
    void startLogout() {
        std::lock_guard<std::mutex> lock(mu_);
        loggingOut_ = true;
    }
    bool loggingOut() {
        std::lock_guard<std::mutex> lock(mu_);
        return loggingOut_;
    }
    // Under waitFor's predicate, or once the engine has stopped.
    int logons() const { return logons_; }
    int logouts() const { return logouts_; }
    const std::map<std::string, std::vector<Report>>& reports() const { return reports_; }
    std::size_t failures() {
        std::lock_guard<std::mutex> lock(mu_);
        return failures_;
    }

private:
    // Guards every field below.
    std::mutex mu_;
    std::condition_variable cv_;
    int logons_ = 0, logouts_ = 0;
    bool loggingOut_ = false;
    // Keyed by SenderCompID. A session that received no report has no entry, so readers must use
    // find.
    std::map<std::string, std::vector<Report>> reports_;
    std::size_t failures_ = 0;
};

// The engine's FileLog, each message also passed to `seen`.
class ObservedLog : public FIX::Log {
public:
    ObservedLog(FIX::LogFactory& files, FIX::Log* file, Observed& seen, std::string sender)
        : files_(files), file_(file), seen_(seen), sender_(std::move(sender)) {}
    // The inner log goes back to the factory that made it, so that factory must outlive this
    // object.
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
    void onEvent(const std::string& s) override { file_->onEvent(s); }

private:
    FIX::LogFactory& files_;
    FIX::Log* file_;
    Observed& seen_;
    std::string sender_;
};

// Wraps each log the engine asks for, so that wire traffic reaches the shared Observed under its
// session's SenderCompID. The wrappers keep a reference to files_, so this factory must outlive
// them.
class ObservedLogFactory : public FIX::LogFactory {
public:
    ObservedLogFactory(const FIX::SessionSettings& settings, Observed& seen)
        : files_(settings), seen_(seen) {}
    FIX::Log* create() override {
        // This log belongs to no session, hence the fixed label.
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
class SessionsClient : public FIX::Application {
public:
    explicit SessionsClient(Observed& seen) : seen_(seen) {}
    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override { seen_.onLogon(); }
    void onLogout(const FIX::SessionID& id) override {
        seen_.onLogout(id.getSenderCompID().getValue());
    }
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message&,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
    }
    // Only ExecutionReports (type 8) are kept. The session's own SenderCompID, not one read from
    // the message, files the report under the MIX name that sent the order.
    void fromApp(const FIX::Message& msg,
                 const FIX::SessionID& id) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                 FIX::IncorrectTagValue,
                                                 FIX::UnsupportedMessageType) override {
        FIX::MsgType type;
        msg.getHeader().getField(type);
        if (type.getValue() == "8") seen_.onReport(id.getSenderCompID().getValue(), msg);
    }

private:
    Observed& seen_;
};
#pragma GCC diagnostic pop

// Side is 1 for buy and 2 for sell; type is 1 for market and 2 for limit. A market order has price
// 0, which checkOrder does not compare.
struct SentOrder {
    std::string sender, beginString, clOrdId;
    char side;
    double qty;
    char type;
    double price;
};

// Each order acknowledged once and filled once, in its session's version,
// with its own Side and OrderQty, at its limit or, at market, at the
// server's fill price.
void checkOrder(Observed& seen, const SentOrder& o, const std::vector<Report>& reports) {
    const std::string fill = fillExecTypeOf(o.beginString);
    const bool fix42 = o.beginString == "FIX.4.2";
    int acks = 0, fills = 0;
    const std::string what = o.sender + " " + o.clOrdId + ": ";
    for (const Report& r : reports) {
        // The list holds reports for both of the session's orders, so the other one's are skipped.
        if (r.get(11) != o.clOrdId) continue;
        const bool isFill = r.get(150) == fill;
        if (r.get(150) == "0")
            ++acks;
        else if (isFill)
            ++fills;
        else
            seen.fail(what + "an ExecutionReport with ExecType " + r.get(150));
        // ExecTransType exists only up to FIX 4.2, where 0 means New; later versions are not
        // checked for it.
        if (fix42 && r.get(20) != "0") seen.fail(what + "ExecTransType " + r.get(20));
        if (r.get(54) != std::string(1, o.side)) seen.fail(what + "Side " + r.get(54));
        // Compared as numbers, so 11 and 11.00 are equal; a missing field never matches.
        if (!sameNumber(r.get(38), o.qty)) seen.fail(what + "OrderQty " + r.get(38));
        if (!isFill) continue;
        const double px = o.type == '2' ? o.price : 60000;
        // Status 2 (Filled), the whole quantity in LastQty and nothing left: one complete fill is
        // required, so a partial one fails here.
        if (r.get(39) != "2") seen.fail(what + "filled with OrdStatus " + r.get(39));
        if (!sameNumber(r.get(32), o.qty)) seen.fail(what + "LastQty " + r.get(32));
        if (!sameNumber(r.get(31), px)) seen.fail(what + "LastPx " + r.get(31));
        if (!sameNumber(r.get(151), 0)) seen.fail(what + "LeavesQty " + r.get(151));
    }
    // An order with no reports arrives here with both counts at 0 and fails, as does a duplicate,
    // which makes one of them 2.
    if (acks != 1 || fills != 1)
        seen.fail(what + std::to_string(acks) + " acknowledgements and " + std::to_string(fills) +
                  " fills, want one each");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qf_sessions PORT DIR COUNT\n");
        return 2;
    }
    const std::string port = argv[1], dir = argv[2];
    // Text that is not a number becomes 0, which the range check below refuses.
    const int count = std::atoi(argv[3]);
    if (count < 1 || count > 500) {
        std::fprintf(stderr, "qf_sessions: COUNT from 1 to 500\n");
        return 2;
    }
    ::mkdir(dir.c_str(), 0755);
    // Equal start and end times keep the sessions open round the clock. ResetOnLogon restarts
    // sequence numbers at each logon, so files left in DIR by an earlier run do not matter.
    std::ostringstream cfg;
    cfg << "[DEFAULT]\nConnectionType=initiator\nReconnectInterval=1\n"
        << "FileStorePath=" << dir << "/store\nFileLogPath=" << dir << "/log\n"
        << "StartTime=00:00:00\nEndTime=00:00:00\nUseDataDictionary=Y\n"
        << "SocketConnectHost=127.0.0.1\nSocketConnectPort=" << port << "\n"
        << "HeartBtInt=30\nResetOnLogon=Y\n";
    for (int i = 1; i <= count; ++i) {
        const std::string begin = versions[(i - 1) % 4];
        cfg << "\n[SESSION]\nBeginString=" << begin << "\nSenderCompID=" << senderOf(i)
            << "\nTargetCompID=Q-EXCHANGE\n"
            << dictionaries(begin);
    }
    std::istringstream settingsText(cfg.str());
    // Declared outside the try block so that it outlives the engine and its logs, which refer to
    // it, and can still be read for the summary.
    Observed seen;
    std::size_t fills = 0, orders = 0;
    try {
        FIX::SessionSettings settings(settingsText);
        FIX::FileStoreFactory store(settings);
        ObservedLogFactory logs(settings, seen);
        SessionsClient client(seen);
        // Declared last, so destroyed first: it uses the client, store and logs above.
        FIX::SocketInitiator initiator(client, store, settings, logs);
        initiator.start();
        if (!seen.waitFor([&] { return seen.logons() == count; }, 60)) {
            seen.fail("not every session logged on within 60 s");
        } else {
            // Every session is logged on at this moment: none has ended yet.
            std::printf("all %d sessions logged on at once\n", count);
            std::fflush(stdout);
            std::vector<SentOrder> sent;
            for (int i = 1; i <= count; ++i) {
                const std::string begin = versions[(i - 1) % 4];
                // Must match the BeginString, SenderCompID and TargetCompID written in the
                // settings, or sendToTarget finds no session and throws.
                const FIX::SessionID id(begin, senderOf(i), "Q-EXCHANGE");
                // Session 3 buys 13 at a limit of 103.25 as MIX0003-1 and sells 3 at market as
                // MIX0003-2. The limit order's values differ by session, so a report with another
                // session's values shows up in checkOrder.
                for (const SentOrder& o :
                     {SentOrder{senderOf(i), begin, senderOf(i) + "-1", '1', 10.0 + i, '2',
                                100.25 + i},
                      SentOrder{senderOf(i), begin, senderOf(i) + "-2", '2', 3, '1', 0}}) {
                    FIX::Message nos =
                        newOrderSingle(begin, o.clOrdId, o.side, o.qty, o.type, o.price);
                    FIX::Session::sendToTarget(nos, id);
                    sent.push_back(o);
                }
            }
            orders = sent.size();
            // Accepts either version's fill code, since this only counts; checkOrder holds each
            // order to its own version. It takes no lock, so call it within waitFor or after the
            // engine has stopped.
            auto filled = [&] {
                std::size_t n = 0;
                for (const auto& s : seen.reports())
                    for (const Report& r : s.second)
                        if (r.get(150) == "2" || r.get(150) == "F") ++n;
                return n;
            };
            // With >=, an extra fill cannot stall the wait; checkOrder reports it afterwards.
            if (!seen.waitFor([&] { return filled() >= sent.size(); }, 30))
                seen.fail("not every order filled within 30 s");
            if (seen.logouts() != 0) seen.fail("a session ended before every order was filled");
            seen.startLogout();
            // Logs the sessions out and joins the engine's thread, after which the reports can be
            // read without the lock.
            initiator.stop();
            // Counted again to include fills that came in after the wait ended.
            fills = filled();
            for (const SentOrder& o : sent) {
                const auto it = seen.reports().find(o.sender);
                checkOrder(seen, o,
                           it == seen.reports().end() ? std::vector<Report>{} : it->second);
            }
        }
        // True only when the logon wait failed, as the other branch has already set the flag. The
        // forced stop does not wait for Logouts to complete.
        if (!seen.loggingOut()) {
            seen.startLogout();
            initiator.stop(true);
        }
    } catch (const std::exception& e) {
        // Bad settings or an unknown session end up here; unwinding has already destroyed the
        // engine objects.
        seen.fail(std::string("the engine stopped: ") + e.what());
    }
    const std::size_t failures = seen.failures();
    std::printf("summary %s sessions=%d logons=%d orders=%zu fills=%zu failures=%zu\n",
                failures == 0 ? "pass" : "FAIL", count, seen.logons(), orders, fills, failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
