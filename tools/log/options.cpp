#include "tools/log/options.hpp"

#include <cstring>
#include <string_view>

namespace qlog {

namespace {

bool setMode(Options& o, Mode m, std::string_view name, std::string& error) {
    if (o.mode != Mode::List && o.mode != m) {
        error = std::string(name) +
                " cannot be combined with another of --fields, --raw, "
                "--explain, --stats";
        return false;
    }
    o.mode = m;
    return true;
}

}  // namespace

const char* helpText() {
    return "Usage: quorvane-log [OPTION]... [FILE]...\n"
           "Reads the quorvane audit log (default quorvane.log; - for standard input) and\n"
           "prints every record decoded on one line: time, peer, direction, MsgType and\n"
           "the fields that matter for it.\n"
           "\n"
           "Output (one of):\n"
           "      --fields         every field with its FIX 4.4 name\n"
           "      --raw            the matching records unchanged\n"
           "      --explain        why each inbound message got no reply (-v: also the answered)\n"
           "      --stats          counts, answered/unanswered, order round trip, busiest second\n"
           "      --check          what a strict FIX 4.4 counterparty would say of each inbound\n"
           "                       message (-v: the clean ones too; with --stats: counted)\n"
           "      --json           one JSON object per line (--stats: one object)\n"
           "Filters (combinable; a repeated option means any of them):\n"
           "      --peer ADDR      host, or host:port ([v6]:port)\n"
           "      --type LIST      MsgTypes, e.g. A,0,D,8 (names such as Logon also do)\n"
           "      --recv, --send   inbound messages only, replies only\n"
           "      --since T, --until T  HH:MM[:SS[.mmm]] on any day, or YYYY-MM-DD[ HH:MM...]\n"
           "      --sender ID      SenderCompID\n"
           "Other:\n"
           "  -f, --follow         follow the file as it grows, also across truncation and\n"
           "                       replacement (from its end; --from-start: from the start)\n"
           "      --tasks FILE     task file with the ClientID (default quorvane-tasks.txt\n"
           "                       beside the log)\n"
           "  -v, --verbose        --explain: answered messages too; --check: clean ones too\n"
           "  -h, --help           this text\n"
           "\n"
           "Exit status: 0 something was found, 1 nothing matched (nothing to explain,\n"
           "--check: every message passed), 2 usage error or unreadable file. Colour only\n"
           "on a terminal, never with NO_COLOR.\n"
           "\n"
           "Examples:\n"
           "  quorvane-log --explain                 why did my client get no reply?\n"
           "  quorvane-log -f --explain              explain as the server writes\n"
           "  quorvane-log --peer 127.0.0.1 --type D,8 --since 10:00\n"
           "  quorvane-log --stats quorvane.log.1 quorvane.log\n"
           "  quorvane-log --check --sender QUARN_CLIENT   would a real venue accept these?\n"
           "  quorvane-log --json --type D | jq .fields     orders as JSON\n"
           "  quorvane-log -f --from-start --fields --sender QUARN_CLIENT\n";
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            o.files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
            continue;
        }
        // --opt=value and --opt value alike.
        std::string_view name = a, inlineValue;
        bool hasInline = false;
        if (a.size() > 2 && a[1] == '-') {
            const std::size_t eq = a.find('=');
            if (eq != std::string_view::npos) {
                name = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
                hasInline = true;
            }
        }
        auto value = [&](std::string_view& v) {
            if (hasInline) {
                v = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string_view v;
        if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "-f" || name == "--follow") {
            o.follow = true;
        } else if (name == "--from-start") {
            o.fromStart = true;
        } else if (name == "-v" || name == "--verbose") {
            o.verbose = true;
        } else if (name == "--fields") {
            if (!setMode(o, Mode::Fields, name, error)) return false;
        } else if (name == "--raw") {
            if (!setMode(o, Mode::Raw, name, error)) return false;
        } else if (name == "--explain") {
            if (!setMode(o, Mode::Explain, name, error)) return false;
        } else if (name == "--stats") {
            if (!setMode(o, Mode::Stats, name, error)) return false;
        } else if (name == "--check") {  // --check and --json
            o.check = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--recv") {
            o.filter.recv = true;
        } else if (name == "--send") {
            o.filter.send = true;
        } else if (name == "--tasks") {
            if (!value(v)) return false;
            o.tasks.assign(v);
        } else if (name == "--peer") {
            if (!value(v)) return false;
            std::string peer;
            if (!parsePeer(v, peer)) {
                error = "--peer '" + std::string(v) + "': not a host or host:port";
                return false;
            }
            o.filter.peers.push_back(peer);
        } else if (name == "--type") {
            if (!value(v)) return false;
            std::string bad;
            if (!parseTypes(v, o.filter.types, bad)) {
                error = "--type '" + std::string(v) + "': an empty MsgType in the list";
                return false;
            }
        } else if (name == "--sender") {
            if (!value(v)) return false;
            o.filter.senders.emplace_back(v);
        } else if (name == "--since" || name == "--until") {
            if (!value(v)) return false;
            const bool upper = name == "--until";
            if (!parseTimeBound(v, upper, upper ? o.filter.until : o.filter.since)) {
                error = std::string(name) + " '" + std::string(v) +
                        "': not HH:MM[:SS[.mmm]] or YYYY-MM-DD[ HH:MM[:SS[.mmm]]]";
                return false;
            }
        } else {
            error = "unknown option " + std::string(a);
            return false;
        }
    }
    if (o.files.empty()) o.files.emplace_back("quorvane.log");
    if (o.follow && o.files.size() > 1) {
        error = "-f follows one file";
        return false;
    }
    if (o.fromStart && !o.follow) {
        error = "--from-start goes with -f";
        return false;
    }
    if (o.check && o.mode != Mode::List && o.mode != Mode::Stats) {
        error = "--check goes alone or with --stats";
        return false;
    }
    if (o.json && o.mode == Mode::Raw) {
        error = "--raw prints the records unchanged; --json does not go with it";
        return false;
    }
    if (o.follow && o.mode == Mode::Stats) {
        error = "--stats reads to the end and cannot follow";
        return false;
    }
    return true;
}

}  // namespace qlog
