#include "server/options.hpp"

#include "quorvane_version.hpp"

#include <string_view>

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--session")
            o.session = true;
    }
    return o;
}

std::string usageText() {
    return "Usage: quorvane [--session]\n"
           "       quorvane --help | --version\n"
           "\n"
           "The exchange side of a FIX 4.4 connection, for testing FIX clients. Reads\n"
           "quorvane-tasks.txt (listen address | ServerID | ClientID) in the current\n"
           "directory, writing a template on the first run, and appends every message\n"
           "to quorvane.log there.\n"
           "\n"
           "Options:\n"
           "  --session   full FIX 4.4 session layer (MsgSeqNum, heartbeats, resends,\n"
           "              rejects), for clients built on a FIX engine; sequence numbers\n"
           "              are kept in quorvane-session.seq\n"
           "  --help      print this help and exit\n"
           "  --version   print the version and exit\n"
           "Any other argument is ignored.\n"
           "\n"
           "Examples:\n"
           "  quorvane              fixed replies, as a plain FIX test counter\n"
           "  quorvane --session    for a client built on QuickFIX or another engine\n";
}

std::string versionText() {
    std::string s = "quorvane ";
    s += programVersion;
    s += '\n';
    return s;
}
