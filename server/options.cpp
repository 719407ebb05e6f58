/*
 * Turns the program's arguments into one Options value and builds the texts that answer them:
 * usage, version and the warning for an unknown option. parseOptions scans left to right, hands a
 * control address to readControlAddress, and judges combinations only after the scan, so --control
 * may stand before --session. Nothing is printed and the process is not ended here: problems are
 * left in `error`, `warnings` and `unknown` for the caller. unknownOptionWarning then takes one
 * argument and looks for a near match by edit distance.
 */
#include "server/options.hpp"

#include "base/host_port.hpp"
#include "quorvane_version.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

// "[HOST:]PORT": a bare port listens on 127.0.0.1.
void readControlAddress(std::string_view addr, Options& o) {
    ControlSettings& c = o.control;
    // Set before the address is checked, so that a bad address without --session still reaches the
    // branch of parseOptions that drops the control settings and clears the error.
    c.enabled = true;
    std::string host, port, why;
    if (addr.find(':') == std::string_view::npos) {
        port = addr;
    } else if (!splitHostPort(addr, host, port, why)) {
        o.error = "--control '" + std::string(addr) + "': " + why;
        return;
    }
    // Five digits at most keep std::stoul in range, so it cannot throw: 99999 converts and is then
    // refused by the comparison, as 65536 is. Port 0 passes; the empty port of a bare `--control=`
    // does not.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoul(port) > 65535) {
        o.error =
            "--control '" + std::string(addr) + "': the port must be a number from 0 to 65535";
        return;
    }
    if (!host.empty()) c.host = host;
    c.port = port;
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--control") {
            if (i + 1 >= argc) {
                o.error = "--control needs [HOST:]PORT";
                o.control.enabled = true;
            } else {
                // The following argument is consumed as the address whatever it looks like: in
                // `--session --control --help` the last word is a refused port and `help` stays
                // false.
                readControlAddress(argv[++i], o);
            }
        } else if (a.starts_with("--control=")) {
            // 10 is the length of `--control=`; the two must change together.
            readControlAddress(a.substr(10), o);
        } else if (a == "--control-token") {
            o.control.requireToken = true;
        } else if (a == "--help")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--session")
            o.session = true;
        else if (a.starts_with('-'))
            o.unknown.emplace_back(a);
    }
    // An error can only come from the control options, so clearing it here loses no other
    // complaint; `unknown` is kept.
    if (!o.session && (o.control.enabled || o.control.requireToken)) {
        // The default mode takes no arguments: the control options are
        // noted and the program goes on as without them.
        o.warnings.emplace_back(
            "quorvane: --control ignored: it goes with --session (the default mode has no "
            "control port)\n");
        o.control = ControlSettings{};
        o.error.clear();
        return o;
    }
    // Needs the finished scan, since --control-token may come before --control.
    if (o.error.empty() && o.control.requireToken && !o.control.enabled)
        o.error = "--control-token goes with --control [HOST:]PORT";
    return o;
}

namespace {

// Serves both the guess and the list in the warning. parseOptions compares with its own literals
// and usageText spells the options out again, so a new option has to be added in all three places.
constexpr std::array<std::string_view, 5> knownOptions = {"--session", "--control",
                                                          "--control-token", "--help", "--version"};

// Levenshtein distance, for the "did you mean" of a mistyped option; the
// texts are short command-line words.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the distance table: after step i, row[j] is the distance between the first i
    // characters of `a` and the first j of `b`. It starts as 0, 1, 2 and so on, the cost of
    // building `b` from nothing.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the write to row[j - 1] has already
        // replaced.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of `a`, inserting one of `b`, or matching the
            // two at a cost of 0 or 1. Swapped letters cost 2: `--versoin` is 2 away from
            // `--version`.
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string unknownOptionWarning(std::string_view arg) {
    std::string s = "quorvane: unknown option '";
    s += arg;
    s += "' ignored";
    std::string_view nearest;
    // The strict comparison below lets distances 0 to 2 through, and on a tie the option listed
    // first wins.
    std::size_t best = 3;  // a guess only for up to two typing slips
    for (const std::string_view known : knownOptions) {
        const std::size_t d = editDistance(arg, known);
        if (d < best) {
            best = d;
            nearest = known;
        }
    }
    if (!nearest.empty()) {
        s += " (did you mean ";
        s += nearest;
        s += "?)";
    }
    s += "; the options are";
    for (const std::string_view known : knownOptions) {
        s += ' ';
        s += known;
    }
    s += '\n';
    return s;
}

std::string usageText() {
    return "Usage: quorvane [--session [--control [HOST:]PORT [--control-token]]]\n"
           "       quorvane --help | --version\n"
           "\n"
           "The exchange side of a FIX 4.4 connection, for testing FIX clients. Reads\n"
           "quorvane-tasks.txt (listen address | ServerID | ClientID) in the current\n"
           "directory, writing a template on the first run, and appends every message\n"
           "to quorvane.log there.\n"
           "\n"
           "Options:\n"
           "  --session   a full FIX session layer (MsgSeqNum, heartbeats, resends,\n"
           "              rejects) in FIX 4.2, 4.3, 4.4 or FIXT 1.1 / FIX 5.0 SP2, for\n"
           "              clients built on a FIX engine; every further task-file line\n"
           "              HOST:PORT | ServerID | ClientID [| VERSION] adds a session\n"
           "              (ClientID * takes any SenderCompID); each session's numbers\n"
           "              and orders are kept in quorvane-session.SERVERID.CLIENTID.*\n"
           "  --control [HOST:]PORT\n"
           "              with --session: an HTTP/JSON API and a live web page on PORT\n"
           "              (HOST 127.0.0.1 by default) to watch sessions and act on\n"
           "              orders; any address but loopback needs the token written to\n"
           "              quorvane-control.token (Authorization: Bearer TOKEN)\n"
           "  --control-token\n"
           "              ask for the token on a loopback address too\n"
           "  --help      print this help and exit\n"
           "  --version   print the version and exit\n"
           "Any other argument is ignored; one that starts with '-' gets a warning on\n"
           "standard error.\n"
           "\n"
           "Examples:\n"
           "  quorvane              fixed replies, as a plain FIX test counter\n"
           "  quorvane --session    for a client built on QuickFIX or another engine\n"
           "  quorvane --session --control 8081\n"
           "                        the same, with the API and the page on\n"
           "                        http://127.0.0.1:8081/\n";
}

std::string versionText() {
    std::string s = "quorvane ";
    s += programVersion;
    s += '\n';
    return s;
}
