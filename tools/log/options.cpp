/*
 * Turns the command line into an Options that the drivers can run without checking combinations
 * again. parseOptions makes two passes: readArguments walks argv with getopt_long and rejects a
 * value that is wrong in itself, then validate applies the rules between options and fills in the
 * default file. A Given travels through both passes and carries what the Options values cannot
 * show. Either pass stops at its first error, leaves one message in `error` and returns false.
 * helpText stands apart from the parsing and returns a fixed text.
 */
#include "tools/log/options.hpp"

#include <charconv>
#include <getopt.h>
#include <string_view>

namespace qlog {

namespace {

// What the command line said beside the options' values, for the rules
// between options.
struct Given {
    // Needed beside the values because Options::lines starts at 10: "-n 10" and no -n at all leave
    // the same number there.
    bool lines = false, jobs = false;  // -n, -j
    // The first option that named a second output (--fields, --raw,
    // --explain, --stats); reading stops there.
    std::string secondMode;
};

// An output option: taken unless another output was named before.
void setMode(Options& o, Given& g, Mode m, std::string_view name) {
    // Naming the same output twice is accepted: "--raw --raw" stays Raw. With "--raw --stats" the
    // mode stays Raw and secondMode becomes "--stats", which ends the reading loop and makes
    // validate fail.
    if (o.mode != Mode::List && o.mode != m)
        g.secondMode = name;
    else
        o.mode = m;
}

// The rules between options, once each option's value was read.
bool validate(Options& o, const Given& g, std::string& error) {
    // Has to be the first rule: reading stopped at the second output, so the flags set by later
    // arguments are missing and the file list may hold options that were never read. Any other
    // rule could then report something misleading.
    if (!g.secondMode.empty()) {
        error = g.secondMode +
                " cannot be combined with another of --fields, --raw, "
                "--explain, --stats, --orders";
        return false;
    }
    // Operands are known only once reading is over, so the default is filled in here. It comes
    // before the -f rule below, which therefore counts one file for a bare "-f", and `files` is
    // not empty when parsing succeeds.
    if (o.files.empty()) o.files.emplace_back("quorvane.log");
    if (o.mode == Mode::Orders) {
        // An order's life is made of both directions and every MsgType:
        // only the filters that pick connections and times apply.
        if (!o.filter.types.empty() || !o.filter.senders.empty() || o.filter.recv ||
            o.filter.send) {
            error =
                "--orders takes --peer, --since and --until, not --type, --sender, --recv "
                "or --send";
            return false;
        }
        if (o.follow) {
            error = "--orders reads to the end and cannot follow";
            return false;
        }
    }
    // "-" counts as a file like any other, so "-f - a.log" is refused too.
    if (o.follow && o.files.size() > 1) {
        error = "-f follows one file";
        return false;
    }
    if (o.fromStart && !o.follow) {
        error = "--from-start goes with -f";
        return false;
    }
    // Asks whether -n was written, not what it holds: "-n 10" without -f is refused although 10 is
    // also the default.
    if (g.lines && !o.follow) {
        error = "-n goes with -f";
        return false;
    }
    // Reached only with -f present, since the two rules above have already refused either option
    // without it. "-f -n 5 --from-start" fails here, "-n 5 --from-start" already at the
    // --from-start rule.
    if (g.lines && o.fromStart) {
        error = "-n and --from-start cannot be combined";
        return false;
    }
    // These two modes are the ones that run() in main.cpp can serve: it looks at the mode first,
    // so --check --stats goes to runExplainOrStats, and --check with the plain List mode goes to
    // runCheck. In any other mode the check flag would be passed over by that dispatch.
    if (o.check && o.mode != Mode::List && o.mode != Mode::Stats) {
        error = "--check goes alone or with --stats";
        return false;
    }
    if (g.jobs && !o.check) {
        error = "--jobs goes with --check";
        return false;
    }
    if (o.json && o.mode == Mode::Raw) {
        error = "--raw prints the records unchanged; --json does not go with it";
        return false;
    }
    // This also refuses "-f --check --stats", which passes the --check rule above. "-f --explain"
    // and "-f --check" remain allowed.
    if (o.follow && o.mode == Mode::Stats) {
        error = "--stats reads to the end and cannot follow";
        return false;
    }
    if (o.perConnection && o.mode != Mode::Stats) {
        error = "--per-connection goes with --stats";
        return false;
    }
    return true;
}

}  // namespace

const char* helpText() {
    // One literal joined from adjacent pieces, so the caller gets a pointer to static storage and
    // frees nothing. Nothing here is derived from the option table or from the defaults in
    // Options: a new option, or a changed default such as the 10 records of -f, has to be edited
    // here as well.
    return "Usage: quorvane-log [OPTION]... [FILE]...\n"
           "Reads the quorvane audit log (default quorvane.log; - for standard input) and\n"
           "prints every record decoded on one line: time, peer, direction, MsgType and\n"
           "the fields that matter for it.\n"
           "\n"
           "Output (one of):\n"
           "      --fields         every field with its name in the message's FIX version\n"
           "      --raw            the matching records unchanged\n"
           "      --explain        why each inbound message got no reply, or (session mode)\n"
           "                       was rejected, with the reason (-v: also the answered)\n"
           "      --stats          counts, answered/unanswered, order round trip, busiest second,\n"
           "                       per host\n"
           "      --orders         each order's life, a line each: its ClOrdIDs through\n"
           "                       replaces (C-1 > C-2), Symbol, Side, its states with their\n"
           "                       times, its fills (qty@px), its final state (session mode)\n"
           "      --check          what a strict counterparty would say of each inbound message,\n"
           "                       in its connection's FIX version (-v: the clean ones too;\n"
           "                       with --stats: counted)\n"
           "      --json           one JSON object per line (--stats: one object)\n"
           "Filters (combinable; a repeated option means any of them):\n"
           "      --peer ADDR      host, or host:port ([v6]:port)\n"
           "      --type LIST      MsgTypes, e.g. A,0,D,8 (names such as Logon also do)\n"
           "      --recv, --send   inbound messages only, replies only\n"
           "      --since T, --until T  HH:MM[:SS[.mmm]] on any day, or YYYY-MM-DD[ HH:MM...]\n"
           "      --sender ID      SenderCompID\n"
           "Other:\n"
           "      --per-connection with --stats: a block per connection, not per host\n"
           "  -f, --follow         show the last 10 records, then follow the file as it\n"
           "                       grows, also across truncation and replacement\n"
           "  -n, --lines N        -f: show the last N records first (0: none)\n"
           "      --from-start     -f: show the whole file first\n"
           "      --tasks FILE     task file with the ClientID (default quorvane-tasks.txt\n"
           "                       beside the log)\n"
           "      --session ID     the task file's session of ClientID ID, where it names\n"
           "                       several (default: the settings line's)\n"
           "  -v, --verbose        --explain: answered messages too; --check: clean ones too\n"
           "  -j, --jobs N         --check: N threads check messages (default: one per\n"
           "                       CPU, at most 8; 1: all on one thread)\n"
           "  -h, --help           this text\n"
           "      --version        print the version and exit\n"
           "\n"
           "Short options combine (-fv). Exit status: 0 something was found, 1 nothing\n"
           "matched, nothing to explain, no order (--orders), every message passed --check,\n"
           "or no records (said on standard error), 2 usage error or unreadable file. Colour\n"
           "only on a terminal, never with NO_COLOR.\n"
           "\n"
           "Examples:\n"
           "  quorvane-log --explain                 why did my client get no reply?\n"
           "  quorvane-log -f --explain -n 0         explain as the server writes from now on\n"
           "  quorvane-log -fv --explain             the same from the last 10 records, answered "
           "too\n"
           "  quorvane-log --stats --per-connection  counts for every client connection\n"
           "  quorvane-log --peer 127.0.0.1 --type D,8 --since 10:00\n"
           "  quorvane-log --stats quorvane.log.1 quorvane.log\n"
           "  quorvane-log --check --sender QUARN_CLIENT   would a real venue accept these?\n"
           "  quorvane-log --json --type D | jq .fields     orders as JSON\n"
           "  quorvane-log -f --from-start --fields --sender QUARN_CLIENT\n"
           "  quorvane-log --orders --peer 127.0.0.1 --since 10:00   what became of my orders?\n"
           "  quorvane-log --orders --json | jq 'select(.final == \"Canceled\")'\n";
}

namespace {

// Each option's value read into `o`; false with the message at the first
// that is wrong in itself.
bool readArguments(int argc, char** argv, Options& o, Given& given, std::string& error) {
    // Codes for options without a short letter. Starting at 256 keeps them clear of every
    // character code, so one switch can serve both kinds, and the default case can tell a letter
    // from a long-only code by comparing optopt with 256.
    enum LongOnly {
        OptFields = 256,
        OptRaw,
        OptExplain,
        OptStats,
        OptOrders,
        OptFromStart,
        OptPerConnection,
        OptTasks,
        OptSession,
        OptPeer,
        OptType,
        OptRecv,
        OptSend,
        OptSince,
        OptUntil,
        OptSender,
        OptCheck,
        OptJson,
        OptVersion,
    };
    // With a null flag pointer getopt_long returns the last column, so "--follow" and "-f" reach
    // the same case. The all-zero row ends the table and must stay last.
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"follow", no_argument, nullptr, 'f'},
        {"verbose", no_argument, nullptr, 'v'},
        {"lines", required_argument, nullptr, 'n'},
        {"jobs", required_argument, nullptr, 'j'},
        {"fields", no_argument, nullptr, OptFields},
        {"raw", no_argument, nullptr, OptRaw},
        {"explain", no_argument, nullptr, OptExplain},
        {"stats", no_argument, nullptr, OptStats},
        {"orders", no_argument, nullptr, OptOrders},
        {"from-start", no_argument, nullptr, OptFromStart},
        {"per-connection", no_argument, nullptr, OptPerConnection},
        {"tasks", required_argument, nullptr, OptTasks},
        {"session", required_argument, nullptr, OptSession},
        {"peer", required_argument, nullptr, OptPeer},
        {"type", required_argument, nullptr, OptType},
        {"recv", no_argument, nullptr, OptRecv},
        {"send", no_argument, nullptr, OptSend},
        {"since", required_argument, nullptr, OptSince},
        {"until", required_argument, nullptr, OptUntil},
        {"sender", required_argument, nullptr, OptSender},
        {"check", no_argument, nullptr, OptCheck},
        {"json", no_argument, nullptr, OptJson},
        {"version", no_argument, nullptr, OptVersion},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long keeps its place in globals: start afresh on every call,
    // and report errors here, in this tool's words.
    optind = 0;
    // Silences getopt_long's own messages; the default case below words them instead.
    opterr = 0;
    // Ends early once a second output was named: "--raw --stats --bogus" is reported as a bad
    // combination, not as an unknown option.
    while (given.secondMode.empty()) {
        // Reset on every turn, because getopt_long sets it only for a long option. A value left
        // over from "--json" would make a following "-n" appear under the name "--json" in
        // messages.
        int longIndex = -1;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the command line is read before any thread starts.
        const int c = getopt_long(argc, argv, ":hfvn:j:", longOptions, &longIndex);
        if (c == -1) break;
        // The option as the user wrote it, for messages.
        const std::string name = longIndex >= 0 ? std::string("--") + longOptions[longIndex].name
                                                : std::string("-") + static_cast<char>(c);
        // optarg is null for an option that takes no value, and a string_view must not be built
        // from a null pointer. The view points into the argument itself, so the cases that keep
        // the text copy it into strings.
        const std::string_view v = optarg != nullptr ? optarg : "";
        switch (c) {
            case 'h': o.help = true; break;
            case OptVersion: o.version = true; break;
            case 'f': o.follow = true; break;
            case 'v': o.verbose = true; break;
            case 'n': {
                // from_chars takes no sign or leading space for an unsigned type, and reports a
                // number too large through ec. It stops quietly at the first other character, so
                // "10x" is caught only by p != end. 0 is a valid count here.
                const char* end = v.data() + v.size();
                const auto [p, ec] = std::from_chars(v.data(), end, o.lines);
                if (v.empty() || ec != std::errc() || p != end) {
                    error = "-n '" + std::string(v) + "': not a number of records";
                    return false;
                }
                given.lines = true;
                break;
            }
            case 'j': {
                const char* end = v.data() + v.size();
                const auto [p, ec] = std::from_chars(v.data(), end, o.jobs);
                // 0 is refused because Options::jobs uses it for "not given, one per CPU"; that
                // default is had by leaving the option out.
                if (v.empty() || ec != std::errc() || p != end || o.jobs < 1 || o.jobs > 64) {
                    error = name + " '" + std::string(v) + "': not a number of threads (1 to 64)";
                    return false;
                }
                given.jobs = true;
                break;
            }
            case OptFields: setMode(o, given, Mode::Fields, name); break;
            case OptRaw: setMode(o, given, Mode::Raw, name); break;
            case OptExplain: setMode(o, given, Mode::Explain, name); break;
            case OptStats: setMode(o, given, Mode::Stats, name); break;
            case OptOrders: setMode(o, given, Mode::Orders, name); break;
            case OptFromStart: o.fromStart = true; break;
            case OptCheck: o.check = true; break;
            case OptJson: o.json = true; break;
            case OptPerConnection: o.perConnection = true; break;
            case OptRecv: o.filter.recv = true; break;
            case OptSend: o.filter.send = true; break;
            // Assigned, not appended: of "--tasks a --tasks b" the last one counts, whereas --peer
            // and --sender collect every value given.
            case OptTasks: o.tasks.assign(v); break;
            case OptSession: o.session.assign(v); break;
            case OptPeer: {
                // Parsed into a local first, so that the filter receives a peer only when the text
                // was accepted.
                std::string peer;
                if (!parsePeer(v, peer)) {
                    error = "--peer '" + std::string(v) + "': not a host or host:port";
                    return false;
                }
                o.filter.peers.push_back(peer);
                break;
            }
            case OptType: {
                std::string bad;
                if (!parseTypes(v, o.filter.types, bad)) {
                    error = "--type '" + std::string(v) + "': an empty MsgType in the list";
                    return false;
                }
                break;
            }
            case OptSender: o.filter.senders.emplace_back(v); break;
            case OptSince:
            case OptUntil: {
                // Both bounds share this case: the flag picks the field to fill and also tells
                // parseTimeBound which end of the range the text stands for. "--until 10:00"
                // passes true and fills filter.until.
                const bool upper = c == OptUntil;
                if (!parseTimeBound(v, upper, upper ? o.filter.until : o.filter.since)) {
                    error = name + " '" + std::string(v) +
                            "': not HH:MM[:SS[.mmm]] or YYYY-MM-DD[ HH:MM[:SS[.mmm]]]";
                    return false;
                }
                break;
            }
            default: {
                // getopt_long leaves a short option's letter in optopt; for a
                // long one the argument itself is the name to show.
                const std::string written = optopt > 0 && optopt < 256
                                                ? std::string("-") + static_cast<char>(optopt)
                                                : std::string(argv[optind - 1]);
                // The leading ":" in the option string makes getopt_long return ':' for a missing
                // value and '?' for an unknown option. `name` is no use here, as an unknown letter
                // would show as "-?". A trailing "--peer" has optopt 265, beyond the letters, so
                // it is shown from argv; a trailing "--lines" carries the code 'n' and is shown as
                // "-n".
                error =
                    c == ':' ? "option " + written + " needs a value" : "unknown option " + written;
                return false;
            }
        }
    }
    // GNU getopt_long moves operands behind the options as it goes, so "a.log --json b.log" yields
    // both files, in the order written. A lone "-" is an operand too and arrives here as standard
    // input's name.
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
    return true;
}

}  // namespace

// Expects `o` with its default values: files and filters are added to what is there, and a mode
// already set would count as an output named earlier. After a false return `o` may be partly
// filled and only `error` is meant to be used.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    Given given;
    // The order matters: validate relies on every option having been read, and && keeps it from
    // replacing the message of a failed reading. --help and --version only set flags, so the rest
    // of their command line has to pass both steps too.
    return readArguments(argc, argv, o, given, error) && validate(o, given, error);
}

}  // namespace qlog
