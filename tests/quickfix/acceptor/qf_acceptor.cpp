// qf_acceptor: QuickFIX's SocketAcceptor as a FIX 4.4 counterparty for the
// tests of quorvane-client, with the engine's default session checks and its
// FIX 4.4 data dictionary. It answers a NewOrderSingle with an ExecutionReport
// New, then one Filled that echoes Side, OrderQty and Price.
//
//   qf_acceptor PORT DIR
//
// DIR holds the engine's FileStore and FileLog (the event log tells how each
// connection ended). "qf_acceptor: listening on PORT" on standard output once
// the port is bound; runs until it is killed.
#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>
#include <quickfix/fix44/ExecutionReport.h>
#include <quickfix/fix44/NewOrderSingle.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Holds all the order logic; main passes one instance to the acceptor, which calls it back. Only
// fromApp acts: the other callbacks are empty, so logons, heartbeats and resends are left to the
// engine. The order counter is the only state kept between calls.
class Exchange : public FIX::Application {
public:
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
        // The engine answers this exception with a Business Message Reject, so a cancel or status
        // request gets no ExecutionReport.
        if (type != FIX::MsgType_NewOrderSingle) throw FIX::UnsupportedMessageType();
        FIX::ClOrdID clOrdID;
        FIX::Symbol symbol;
        FIX::Side side;
        FIX::OrdType ordType;
        FIX::OrderQty qty;
        // getField throws FieldNotFound for an absent tag, which leaves before an order number is
        // used or a report is sent.
        message.getField(clOrdID);
        message.getField(symbol);
        message.getField(side);
        message.getField(ordType);
        message.getField(qty);
        // An order without Price is filled at 60000: that value goes into AvgPx and LastPx, but
        // the Price field itself is left out of both reports.
        FIX::Price price(60000);
        const bool limit = message.isSetField(FIX::FIELD::Price);
        if (limit) message.getField(price);

        // The first order gets QF-1, and its reports carry the ExecIDs QF-1-N and QF-1-F.
        const std::string orderID = "QF-" + std::to_string(++orders_);
        for (const bool filled : {false, true}) {
            // LeavesQty and CumQty add up to OrderQty in both reports: for a quantity of 5, New
            // has 5 and 0, Filled has 0 and 5.
            FIX44::ExecutionReport er(
                FIX::OrderID(orderID), FIX::ExecID(orderID + (filled ? "-F" : "-N")),
                FIX::ExecType(filled ? FIX::ExecType_TRADE : FIX::ExecType_NEW),
                FIX::OrdStatus(filled ? FIX::OrdStatus_FILLED : FIX::OrdStatus_NEW), side,
                FIX::LeavesQty(filled ? 0 : qty.getValue()),
                FIX::CumQty(filled ? qty.getValue() : 0),
                FIX::AvgPx(filled ? price.getValue() : 0));
            er.set(clOrdID);
            er.set(symbol);
            er.set(qty);
            er.set(ordType);
            if (limit) er.set(price);
            if (filled) {
                er.set(FIX::LastQty(qty.getValue()));
                er.set(FIX::LastPx(price.getValue()));
            }
            er.set(FIX::TransactTime());
            FIX::Session::sendToTarget(er, id);
        }
    }

private:
    std::atomic<unsigned> orders_{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qf_acceptor PORT DIR\n");
        return 2;
    }
    const std::string port = argv[1], dir = argv[2];
    // Equal StartTime and EndTime make the session last around the clock, so a test can log on at
    // any hour. SenderCompID is this side's name; a client has to use the two the other way round.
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
        "UseDataDictionary=Y\n"
        "DataDictionary=" QUICKFIX_FIX44_XML
        "\n"
        "[SESSION]\n"
        "BeginString=FIX.4.4\n"
        "SenderCompID=Q-EXCHANGE\n"
        "TargetCompID=QUARN_CLIENT\n");
    try {
        FIX::SessionSettings settings(config);
        Exchange app;
        FIX::FileStoreFactory store(settings);
        FIX::FileLogFactory log(settings);
        FIX::SocketAcceptor acceptor(app, store, settings, log);
        acceptor.start();
        std::printf("qf_acceptor: listening on %s\n", port.c_str());
        // Output to a file or pipe is buffered and this process never exits normally, so without
        // the flush a waiting test would not see the line.
        std::fflush(stdout);
        // pause returns after a handled signal, hence the loop; staying here keeps alive the
        // objects the acceptor refers to.
        for (;;) ::pause();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qf_acceptor: %s\n", e.what());
        return 2;
    }
}
