// What qf_initiator saw during a run: every message on the wire and every
// engine event (through a log that tees the engine's FileLog), and the
// ExecutionReports and OrderCancelRejects the engine handed to the
// application. Filled by the engine's thread, read by the scenario on the
// main thread; every event is printed as one line as it happens.
#pragma once

#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/Log.h>
#include <quickfix/Message.h>
#include <quickfix/SessionID.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "wire.hpp"

namespace judge {

using Clock = std::chrono::steady_clock;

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

inline bool sameNumber(const std::string& text, double want) {
    if (text.empty()) return false;
    const double got = std::strtod(text.c_str(), nullptr);
    return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
}

inline std::string number(double v) {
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
    // The server is to refuse the Logon: its Logout comes unasked, the engine
    // answers it and the connection ends without a Logout of ours.
    bool refusalExpected = false;
    // ExecType of a fill in the session's version: F (Trade), or 2 (Fill) in FIX 4.2.
    std::string fillExecType = "F";

    void print(const std::string& line) {
        std::lock_guard<std::mutex> lock(mu_);
        emit(line);
    }

    void onWire(bool inbound, const std::string& raw) {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back({inbound, raw, Clock::now()});
        emit(std::string(inbound ? "recv " : "send ") + wire::describe(raw) + " at " + wallNow());
        const std::string type = wire::field(raw, 35);
        if (type == "3" || type == "j")
            failLocked(std::string(inbound ? "the server sent a " : "the engine sent a ") +
                       wire::describe(raw));
        if (type == "5") {
            if (!inbound && !logoutAsked_ && !(refusalExpected && receivedLogout_))
                failLocked("the engine logged out by itself: " + wire::describe(raw));
            if (inbound && !sentLogout_ && !refusalExpected)
                failLocked("unexpected Logout from the server: " + wire::describe(raw));
            if (!inbound) sentLogout_ = true;
            if (inbound) receivedLogout_ = true;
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
        std::string line = execType == "0"            ? "ack"
                           : execType == fillExecType ? "fill"
                                                      : "report ExecType=" + execType;
        line += " ClOrdID=" + r.get(11) + " Side=" + r.get(54) + " OrderQty=" + r.get(38) +
                " Price=" + r.get(44) + " OrdType=" + r.get(40) + " OrdStatus=" + r.get(39) +
                " OrderID=" + r.get(37) + " ExecID=" + r.get(17);
        if (execType == fillExecType)
            line += " LastQty=" + r.get(32) + " LastPx=" + r.get(31) + " CumQty=" + r.get(14) +
                    " AvgPx=" + r.get(6) + " LeavesQty=" + r.get(151);
        if (!r.get(58).empty()) line += " Text=" + r.get(58);
        emit(line);
        reports_.push_back(std::move(r));
        cv_.notify_all();
    }

    // The Text of a Logout the engine took as its session's and handed to the
    // application.
    void onLogoutText(const std::string& text) {
        std::lock_guard<std::mutex> lock(mu_);
        logoutTexts_.push_back(text);
        emit("logout-text " + text);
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
        if (!logoutAsked_ && !disconnectExpected_ && !refusalExpected)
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
    const std::vector<std::string>& logoutTextsLocked() const { return logoutTexts_; }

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
    // The local time to the millisecond, as the server's audit log has it, so
    // that a late message can be told from a late reader.
    static std::string wallNow() {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        tm parts{};
        localtime_r(&t.tv_sec, &parts);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min,
                      parts.tm_sec, t.tv_nsec / 1000000);
        return buf;
    }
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
    std::vector<std::string> logoutTexts_;
    int logons_ = 0, logouts_ = 0;
    bool logoutAsked_ = false, disconnectExpected_ = false, sentLogout_ = false;
    bool receivedLogout_ = false;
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

// The engine's Application interface still lists what its callbacks may
// throw (throw(...) after the signature), which C++14 deprecates.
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
    void fromAdmin(const FIX::Message& msg,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
        FIX::MsgType type;
        msg.getHeader().getField(type);
        if (type.getValue() == "5" && msg.isSetField(58)) record_.onLogoutText(msg.getField(58));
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

}  // namespace judge
