// qf_initiator: a stock FIX engine (QuickFIX) as the client of the server's
// session mode. It runs one scenario with the engine's default checks and the
// data dictionary of the session's version (FIX 4.4 unless --version names
// another; FIX 5.0 SP2 over FIXT 1.1 with a dictionary each), prints one line
// per event on standard output and a summary line last, and exits 0 only when
// the scenario met every expectation.
//
//   qf_initiator [--version FIX.4.2|FIX.4.3|FIX.4.4|FIX.5.0SP2] SCENARIO PORT DIR
//                [SENDER TARGET]
//
// DIR holds the engine's settings file, its FileStore (the sequence numbers,
// kept across runs with the same DIR) and its FileLog.
//
// With QF_INITIATOR_GO=FILE in the environment the engine is made ready
// (settings, data dictionary, store), says "ready" and waits (up to 60 s)
// until FILE exists; then it reads its store again and connects. A run made
// ready while another run with the same DIR is still going logs on within
// moments of that one's end.
//
// Event lines: "recv ..." and "send ..." for every message on the wire, with
// its type, MsgSeqNum and the fields that matter; "event ..." for the
// engine's own session events; "ack ..." and "fill ..." for the
// ExecutionReports the engine handed to the application; "logout-text ..."
// for the Text of a Logout it handed to the application; "logon", "logout";
// "fail ..." for every expectation not met; "summary ..." last.
#include <quickfix/FileStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketInitiator.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record.hpp"
#include "run.hpp"
#include "scenarios.hpp"

using namespace judge;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: qf_initiator [--version FIX.4.2|FIX.4.3|FIX.4.4|FIX.5.0SP2] SCENARIO "
                 "PORT DIR [SENDER TARGET]\nscenarios:\n");
    for (std::size_t i = 0; i < scenarioCount; ++i)
        std::fprintf(stderr, "  %-13s %s\n", scenarios[i].name, scenarios[i].what);
    return 2;
}

// The data dictionaries of the session's version.
std::string dictionarySettings(const std::string& beginString) {
    if (beginString == "FIXT.1.1")
        return "TransportDataDictionary=" QUICKFIX_FIXT11_XML
               "\n"
               "AppDataDictionary=" QUICKFIX_FIX50SP2_XML
               "\n"
               "DefaultApplVerID=FIX.5.0SP2\n";
    const char* dict = beginString == "FIX.4.2"   ? QUICKFIX_FIX42_XML
                       : beginString == "FIX.4.3" ? QUICKFIX_FIX43_XML
                                                  : QUICKFIX_FIX44_XML;
    return std::string("DataDictionary=") + dict + "\n";
}

std::string settingsText(const Scenario& sc, const std::string& beginString,
                         const std::string& port, const std::string& dir, const std::string& sender,
                         const std::string& target) {
    std::ostringstream s;
    s << "[DEFAULT]\n"
      << "ConnectionType=initiator\n"
      << "ReconnectInterval=1\n"
      << "FileStorePath=" << dir << "/store\n"
      << "FileLogPath=" << dir << "/log\n"
      << "StartTime=00:00:00\n"
      << "EndTime=00:00:00\n"
      << "UseDataDictionary=Y\n"
      << dictionarySettings(beginString) << "SocketConnectHost=127.0.0.1\n"
      << "SocketConnectPort=" << port << "\n"
      << "\n"
      << "[SESSION]\n"
      << "BeginString=" << beginString << "\n"
      << "SenderCompID=" << sender << "\n"
      << "TargetCompID=" << target << "\n"
      << "HeartBtInt=" << sc.heartBtInt << "\n"
      << "ResetOnLogon=" << (sc.reset ? "Y" : "N") << "\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    // --version: the session's version, for every scenario that does not
    // log on in a version of its own.
    std::string version;
    if (argc > 2 && std::string(argv[1]) == "--version") {
        version = argv[2];
        if (version != "FIX.4.2" && version != "FIX.4.3" && version != "FIX.4.4" &&
            version != "FIX.5.0SP2")
            return usage();
        argv += 2;
        argc -= 2;
    }
    if (argc != 4 && argc != 6) return usage();
    const Scenario* sc = nullptr;
    for (std::size_t i = 0; i < scenarioCount; ++i)
        if (std::string(argv[1]) == scenarios[i].name) sc = &scenarios[i];
    if (!sc) return usage();
    const std::string port = argv[2], dir = argv[3];
    // A scenario of a version of its own (the refused FIX 4.2 Logon) keeps it.
    const bool ownVersion = std::string(sc->beginString) != "FIX.4.4";
    const std::string beginString = version.empty() || ownVersion ? sc->beginString
                                    : version == "FIX.5.0SP2"     ? "FIXT.1.1"
                                                                  : version;
    const std::string sender = argc == 6 ? argv[4] : "QUARN_CLIENT";
    const std::string target = argc == 6 ? argv[5] : "Q-EXCHANGE";
    ::mkdir(dir.c_str(), 0755);
    const std::string cfgPath = dir + "/initiator.cfg";
    {
        std::ofstream cfg(cfgPath, std::ios::trunc);
        cfg << settingsText(*sc, beginString, port, dir, sender, target);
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
    record.refusalExpected = sc->refused;
    int status = 1;
    try {
        FIX::SessionSettings settings(cfgPath);
        FIX::FileStoreFactory store(settings);
        TeeLogFactory logs(settings, record);
        Client client(record);
        FIX::SocketInitiator initiator(client, store, settings, logs);
        const FIX::SessionID id(beginString, sender, target);
        Run run(record, id, sc->reset, sc->heartBtInt);
        run.prefix = std::string(sc->name) + "-" + std::to_string(::getpid()) + "-";
        if (const char* go = std::getenv("QF_INITIATOR_GO")) {
            record.print("ready");
            struct stat st {};
            for (int i = 0; i < 12000 && ::stat(go, &st) != 0; ++i) ::usleep(5000);
            if (FIX::Session* s = run.session()) s->refresh();
        }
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
