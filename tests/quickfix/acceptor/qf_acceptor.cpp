// qf_acceptor: QuickFIX's SocketAcceptor as a counterparty for the tests of
// quorvane-client and for the benchmark's session rows, with the engine's
// default session checks and its data dictionary of the version served
// (FIX 4.2, 4.4, or FIXT 1.1 with FIX 5.0 SP2 as the application version). It
// answers a NewOrderSingle with an ExecutionReport New, then one Filled that
// echoes Side, OrderQty and Price, each as the version has it.
//
//   qf_acceptor PORT DIR [--version V] [--sessions PREFIX FIRST LAST]
//
// DIR holds the engine's FileStore and FileLog (the event log tells how each
// connection ended). One session, Q-EXCHANGE serving QUARN_CLIENT, unless
// --sessions names them: PREFIX0001 for FIRST 1 ... (a [SESSION] block each).
// V: FIX.4.2, FIX.4.4 (the default) or FIX.5.0SP2. The engine waits on its
// sockets with select(), which takes no descriptor past 1023, and keeps six
// files open a session: one process serves some 140 sessions at most.
// "qf_acceptor: listening on PORT" on standard output once the port is bound;
// runs until it is killed.
#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>
#include <quickfix/fix44/NewOrderSingle.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The version served: its BeginString, and whether its fill is ExecType 2
// (Fill, with ExecTransType beside it) as in FIX 4.2, or F (Trade).
struct Served {
    std::string beginString = "FIX.4.4";
    bool fix42 = false;
    bool fixt = false;
};

class Exchange : public FIX::Application {
public:
    explicit Exchange(const Served& served) : served_(served) {}

    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override {}
    void onLogout(const FIX::SessionID&) override {}
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    // The throw lists follow those of the base class, since an override may not allow more
    // exceptions than the function it overrides. C++17 dropped such lists, so this code has to be
    // built for an earlier standard.
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message&,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override {
    }

    void fromApp(const FIX::Message& message,
                 const FIX::SessionID& id) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                 FIX::IncorrectTagValue,
                                                 FIX::UnsupportedMessageType) override {
        FIX::MsgType type;
        message.getHeader().getField(type);
        if (type != FIX::MsgType_NewOrderSingle) throw FIX::UnsupportedMessageType();
        FIX::ClOrdID clOrdID;
        FIX::Symbol symbol;
        FIX::Side side;
        FIX::OrdType ordType;
        FIX::OrderQty qty;
        message.getField(clOrdID);
        message.getField(symbol);
        message.getField(side);
        message.getField(ordType);
        message.getField(qty);
        FIX::Price price(60000);
        const bool limit = message.isSetField(FIX::FIELD::Price);
        if (limit) message.getField(price);

        const std::string orderID = "QF-" + std::to_string(++orders_);
        for (const bool filled : {false, true}) {
            // The same fields in every version served; FIX 4.2 adds
            // ExecTransType New and calls the fill ExecType 2.
            FIX::Message er;
            er.getHeader().setField(FIX::MsgType(FIX::MsgType_ExecutionReport));
            er.setField(FIX::OrderID(orderID));
            er.setField(FIX::ExecID(orderID + (filled ? "-F" : "-N")));
            if (served_.fix42) er.setField(FIX::ExecTransType(FIX::ExecTransType_NEW));
            er.setField(FIX::ExecType(!filled         ? FIX::ExecType_NEW
                                      : served_.fix42 ? FIX::ExecType_FILL
                                                      : FIX::ExecType_TRADE));
            er.setField(FIX::OrdStatus(filled ? FIX::OrdStatus_FILLED : FIX::OrdStatus_NEW));
            er.setField(side);
            er.setField(FIX::LeavesQty(filled ? 0 : qty.getValue()));
            er.setField(FIX::CumQty(filled ? qty.getValue() : 0));
            er.setField(FIX::AvgPx(filled ? price.getValue() : 0));
            er.setField(clOrdID);
            er.setField(symbol);
            er.setField(qty);
            er.setField(ordType);
            if (limit) er.setField(price);
            if (filled) {
                // LastShares in FIX 4.2, LastQty later: the same tag 32.
                er.setField(FIX::LastQty(qty.getValue()));
                er.setField(FIX::LastPx(price.getValue()));
            }
            er.setField(FIX::TransactTime());
            FIX::Session::sendToTarget(er, id);
        }
    }

private:
    Served served_;
    std::atomic<unsigned> orders_{0};
};

int usage() {
    std::fprintf(stderr,
                 "usage: qf_acceptor PORT DIR [--version FIX.4.2|FIX.4.4|FIX.5.0SP2] "
                 "[--sessions PREFIX FIRST LAST]\n");
    return 2;
}

// The settings of the version served: its data dictionaries.
std::string versionSettings(const Served& v) {
    if (v.fixt)
        return "TransportDataDictionary=" QUICKFIX_FIXT11_XML
               "\n"
               "AppDataDictionary=" QUICKFIX_FIX50SP2_XML
               "\n"
               "DefaultApplVerID=FIX.5.0SP2\n";
    return std::string("DataDictionary=") + (v.fix42 ? QUICKFIX_FIX42_XML : QUICKFIX_FIX44_XML) +
           "\n";
}

std::string sessionBlock(const Served& v, const std::string& client) {
    return "[SESSION]\nBeginString=" + v.beginString +
           "\nSenderCompID=Q-EXCHANGE\nTargetCompID=" + client + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string port = argv[1], dir = argv[2];
    Served served;
    std::string prefix;
    long first = 1, last = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version" && i + 1 < argc) {
            const std::string v = argv[++i];
            served.fix42 = v == "FIX.4.2";
            served.fixt = v == "FIX.5.0SP2";
            if (!served.fix42 && !served.fixt && v != "FIX.4.4") return usage();
            served.beginString = served.fixt ? "FIXT.1.1" : v;
        } else if (a == "--sessions" && i + 3 < argc) {
            prefix = argv[++i];
            first = std::strtol(argv[++i], nullptr, 10);
            last = std::strtol(argv[++i], nullptr, 10);
            if (prefix.empty() || first < 1 || last < first || last > 99999) return usage();
        } else {
            return usage();
        }
    }
    std::string sessions;
    if (last == 0) sessions = sessionBlock(served, "QUARN_CLIENT");
    for (long n = first; n <= last; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04ld", prefix.c_str(), n);
        sessions += sessionBlock(served, name);
    }
    std::istringstream config(
        "[DEFAULT]\n"
        "ConnectionType=acceptor\n"
        "SocketAcceptPort=" +
        port +
        "\n"
        "SocketReuseAddress=Y\n"
        "StartTime=00:00:00\n"
        "EndTime=00:00:00\n"
        "FileStorePath=" +
        dir +
        "/store\n"
        "FileLogPath=" +
        dir +
        "/log\n"
        "UseDataDictionary=Y\n" +
        versionSettings(served) + sessions);
    try {
        FIX::SessionSettings settings(config);
        Exchange app(served);
        FIX::FileStoreFactory store(settings);
        FIX::FileLogFactory log(settings);
        FIX::SocketAcceptor acceptor(app, store, settings, log);
        acceptor.start();
        std::printf("qf_acceptor: listening on %s\n", port.c_str());
        std::fflush(stdout);
        for (;;) ::pause();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qf_acceptor: %s\n", e.what());
        return 2;
    }
}
