/*
 * Turns the program's arguments, or one typed line, into Options and a list of Commands. parseArgs
 * goes through argv once: takeOption stores the program's own options, and the words left over are
 * collected in order for parseCommands, which has takeCommand read each command with its
 * arguments. parseLine splits its line into words, with quotes, and hands them to the same
 * parseCommands, so both ways in share one command syntax. A failure comes back as false with the
 * reason in `why`; the output may by then be partly filled and should not be used.
 */
#include "options.hpp"

#include <cmath>
#include <cstdlib>

// A raw string, printed as it stands, line breaks included. Nothing ties it to the parser, so a
// change to a command, option or exit status has to be made here as well.
const char* const usageText =
    R"(Usage: quorvane-client [options] [COMMAND...]

Logs on to a FIX server (quorvane) in FIX 4.2, 4.3, 4.4 or 5.0 SP2, sends
requests and prints every reply decoded and checked. Several commands run in order on one connection; with no
command, an interactive prompt on a terminal, else commands one a line from
standard input.

Commands:
  logon                      Logon (MsgType A)
  ping                       Heartbeat (0), after a Logon; with --seqnum, against
                             a server that numbers its messages, a TestRequest
                             (1) answered by a Heartbeat with its TestReqID
  order SYMBOL [QTY] [--side buy|sell] [--price P] [--clordid ID]
                             NewOrderSingle (D), after a Logon; waits for the
                             ExecutionReport that fills or rejects it, or
                             (--seqnum) for the order to rest: New and no more
                             within 0.5 s
  cancel [CLORDID]           OrderCancelRequest (F) of the order CLORDID, or of
                             the last order of this run; waits for Canceled or
                             an OrderCancelReject (--seqnum only)
  replace [CLORDID] [--qty Q] [--price P]
                             OrderCancelReplaceRequest (G): the new quantity or
                             price; waits for Replaced or an OrderCancelReject;
                             the order then goes by its new ClOrdID (--seqnum)
  status [CLORDID]           OrderStatusRequest (H); waits for the
                             ExecutionReport with ExecType I (--seqnum only)
                             cancel, replace and status take --symbol S and
                             --side buy|sell for an order this run did not send
  send [--as-is] 'TEXT'      FIX text with '|' for SOH; 8, 9, 10 and, unless
                             present, 49, 56, 52 are filled in (--as-is, before
                             or after the text: sent as written, only '|'
                             becomes SOH and \xNN a byte)
  logout                     Logout (5), waits for the Logout in answer

Options:
  -a, --address HOST:PORT  server (default: from ./quorvane-tasks.txt, else
                           127.0.0.1:9876)
  -s, --sender SENDER      our SenderCompID (default: the file's ClientID, else
                           QUARN_CLIENT)
  -t, --target TARGET      the server's CompID (default: the file's ServerID,
                           else Q-EXCHANGE)
      --session CLIENTID   the task file's session of this ClientID (its
                           address, ServerID and pinned version), else its "*"
                           session as CLIENTID; '*' with -s takes the "*"
                           session; -t chooses between ServerIDs (default: the
                           file's first session)
      --fix-version V      FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2 (or 4.2, 42,
                           FIXT.1.1...): every message's BeginString (5.0SP2:
                           FIXT.1.1, 1137=9 on the Logon), the orders' fields
                           and the names replies are decoded with (default:
                           the session's pinned version, else FIX.4.4)
      --timeout SECS       wait this long for each reply (default 2; an order
                           0.3 s more)
      --seqnum             a FIX session: MsgSeqNum (34) from 1 and 141=Y on the
                           Logon; the server's MsgSeqNum checked, its
                           TestRequests answered, Heartbeats sent at the
                           prompt, a Logout at the end
      --raw                print only the received messages, one a line
      --json               print one JSON object per received message
  -h, --help               this text
      --version            print the version and exit

Exit status: 0 every request answered (an ExecutionReport that rejects an
order and an OrderCancelReject are answers), 1 a reply missing, refused (a
Logout, a Reject) or faulty, 2 usage or connection error.

Examples:
  quorvane-client order BTCUSDT 5 --side sell --price 59000
  quorvane-client logon ping ping
  quorvane-client -a 127.0.0.1:9876 -s QUARN_CLIENT send '35=0|'
  quorvane-client --seqnum -a 127.0.0.1:5001 logon ping order ETHUSDT 2 logout
  quorvane-client --seqnum order QV-REST 10 --price 100 replace --qty 5 status cancel
  quorvane-client --seqnum cancel C-7 --symbol QV-REST --side sell
  quorvane-client --seqnum --fix-version FIX.4.2 order ETHUSDT 2 status
  quorvane-client --seqnum --fix-version 5.0SP2 logon ping logout
  quorvane-client --seqnum --session DESK-2 order BTCUSDT 1
  quorvane-client --seqnum --session '*' -s ANYONE-7 logon ping
  printf 'logon\norder ETHUSDT 2\n' | quorvane-client --json
)";

// Lists help and quit, which the usage text leaves out because only parseLine knows them; as
// program arguments they are unknown commands.
const char* const promptHelpText =
    R"(Commands:
  logon
  ping
  order SYMBOL [QTY] [--side buy|sell] [--price P] [--clordid ID]
  cancel [CLORDID]           (--seqnum; the last order without CLORDID)
  replace [CLORDID] [--qty Q] [--price P]
  status [CLORDID]
  send [--as-is] 'TEXT'      ('|' for SOH)
  logout
  help
  quit                       (or Ctrl-D)
Messages from the server are printed as they arrive.
)";

// Quoted in the unknown-command message. It must be kept in step by hand with isCommandWord.
const char* const commandList = "logon, ping, order, cancel, replace, status, send, logout";

// An empty result means the command may run without --seqnum; otherwise the result is the full
// error text. parseArgs makes this check, while parseLine has no Options to consult and does not.
std::string needsSeqnum(const Command& c) {
    const char* word = c.kind == CommandKind::Cancel    ? "cancel"
                       : c.kind == CommandKind::Replace ? "replace"
                       : c.kind == CommandKind::Status  ? "status"
                                                        : nullptr;
    // Once the other kinds have left here, the last choice below can take whatever is neither
    // Cancel nor Replace to be Status.
    if (word == nullptr) return {};
    return std::string(word) +
           " needs --seqnum: it acts on an order a FIX session keeps (quorvane --session); the "
           "default mode fills every order at once and answers no " +
           (c.kind == CommandKind::Cancel    ? "OrderCancelRequest"
            : c.kind == CommandKind::Replace ? "OrderCancelReplaceRequest"
                                             : "OrderStatusRequest");
}

namespace {

// Besides starting a command, these words end the arguments of the one before. The match is exact,
// so "Order" is not a command.
bool isCommandWord(std::string_view w) {
    return w == "logon" || w == "ping" || w == "order" || w == "cancel" || w == "replace" ||
           w == "status" || w == "send" || w == "logout";
}

// Takes digits with at most one point: "5", "5." and ".5" pass; "", ".", "-1", "1e3" and "1.2.3"
// do not. Only the form is checked, and callers keep the text as typed.
bool isDecimal(std::string_view s) {
    if (s.empty()) return false;
    bool digit = false, point = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Without the digit flag a lone "." would pass.
    return digit;
}

// Reads the command starting at words[i] (a command word) and its arguments;
// leaves i after them.
bool takeCommand(const std::vector<std::string>& words, std::size_t& i, Command& c,
                 std::string& why) {
    // From here on, i is the next unread word in each branch.
    const std::string& word = words[i++];
    // Stops at the next command word as well as at the end, which lets "logon ping ping" be read
    // as three commands.
    auto more = [&]() { return i < words.size() && !isCommandWord(words[i]); };
    // Takes the next word whatever it is, even a command word or one with dashes: "--symbol order"
    // sets the symbol to "order".
    auto value = [&](const std::string& opt, std::string& into) {
        if (i >= words.size()) {
            why = opt + " needs a value";
            return false;
        }
        into = words[i++];
        return true;
    };
    if (word == "logon" || word == "ping" || word == "logout") {
        c.kind = word == "logon"  ? CommandKind::Logon
                 : word == "ping" ? CommandKind::Ping
                                  : CommandKind::Logout;
    } else if (word == "cancel" || word == "replace" || word == "status") {
        c.kind = word == "cancel"    ? CommandKind::Cancel
                 : word == "replace" ? CommandKind::Replace
                                     : CommandKind::Status;
        // Empty has to mean "no --qty given" here, since the check at the end of this branch
        // relies on it.
        c.qty.clear();
        // The ClOrdID is optional and counts only directly after the command word: "cancel C-7
        // --side sell" sets it, "cancel --side sell" leaves it as it was.
        if (more() && words[i].rfind("--", 0) != 0) c.clOrdID = words[i++];
        while (more()) {
            const std::string& opt = words[i++];
            std::string v;
            if (opt == "--side") {
                if (!value(opt, v)) return false;
                if (v != "buy" && v != "sell") {
                    why = "--side takes buy or sell, not '" + v + "'";
                    return false;
                }
                // FIX codes for Side: 1 is buy, 2 is sell.
                c.side = v == "buy" ? '1' : '2';
                // Lets later code tell a side that was asked for from the default one.
                c.sideGiven = true;
            } else if (opt == "--symbol") {
                if (!value(opt, c.symbol)) return false;
            } else if (c.kind == CommandKind::Replace && (opt == "--qty" || opt == "--price")) {
                // Both options share one path and differ only in the field they fill. For cancel
                // and status they are refused below as unknown words.
                std::string& into = opt == "--qty" ? c.qty : c.price;
                if (!value(opt, into)) return false;
                if (!isDecimal(into)) {
                    ((why = opt) += " must be a number, not '") += into + "'";
                    return false;
                }
            } else {
                ((why = word) += ": unknown word '") += opt + "'";
                return false;
            }
        }
        if (c.kind == CommandKind::Replace && c.qty.empty() && c.price.empty()) {
            why = "replace needs --qty or --price (what changes)";
            return false;
        }
        // Can return without the stray-word check at the end, because the loop has read up to the
        // next command and refused what it did not know.
        return true;
    } else if (word == "order") {
        c.kind = CommandKind::Order;
        // The symbol must come first. "order --side buy" fails here, and so does "order ping",
        // because ping already starts the next command.
        if (!more() || words[i].rfind("--", 0) == 0) {
            why = "order needs a SYMBOL";
            return false;
        }
        c.symbol = words[i++];
        // QTY counts only right after the symbol, so "order ETHUSDT two" is reported as a bad
        // number. Left out, c.qty keeps the value a new Command has.
        if (more() && words[i].rfind("--", 0) != 0) {
            if (!isDecimal(words[i])) {
                why = "order: QTY must be a number, not '" + words[i] + "'";
                return false;
            }
            c.qty = words[i++];
        }
        // Options may come in any order, and a repeated one overwrites: "--price 1 --price 2"
        // leaves 2.
        while (more()) {
            const std::string& opt = words[i++];
            std::string v;
            if (opt == "--side") {
                if (!value(opt, v)) return false;
                if (v != "buy" && v != "sell") {
                    why = "--side takes buy or sell, not '" + v + "'";
                    return false;
                }
                c.side = v == "buy" ? '1' : '2';
            } else if (opt == "--price") {
                if (!value(opt, c.price)) return false;
                if (!isDecimal(c.price)) {
                    why = "--price must be a number, not '" + c.price + "'";
                    return false;
                }
            } else if (opt == "--clordid") {
                if (!value(opt, c.clOrdID)) return false;
            } else {
                why = "order: unknown word '" + opt + "'";
                return false;
            }
        }
        return true;
    } else {
        // Only "send" can get here, provided words[i] was a command word on entry, which
        // parseCommands checks before the call.
        c.kind = CommandKind::Send;
        // --as-is on either side of the text.
        if (i < words.size() && words[i] == "--as-is") {
            c.asIs = true;
            ++i;
        }
        if (i >= words.size()) {
            why = "send needs the FIX text, for example send '35=0|'";
            return false;
        }
        // Taken without a look at its content, so "send logout" sends the text "logout" and does
        // not log out.
        c.text = words[i++];
        if (!c.asIs && more() && words[i] == "--as-is") {
            c.asIs = true;
            ++i;
        }
    }
    // Reached by logon, ping, logout and send, which have no further arguments: "ping now" gives
    // "ping: unexpected 'now'".
    if (more()) {
        why = word + ": unexpected '" + words[i] + "'";
        return false;
    }
    return true;
}

// No words at all is a success that adds nothing. When a later command is faulty, those before it
// are already in `out`.
bool parseCommands(const std::vector<std::string>& words, std::vector<Command>& out,
                   std::string& why) {
    std::size_t i = 0;
    while (i < words.size()) {
        if (!isCommandWord(words[i])) {
            why = "unknown command '" + words[i] + "' (commands: " + commandList + ")";
            return false;
        }
        // A new Command each round keeps the side, price or id of one command from leaking into
        // the next.
        Command c;
        if (!takeCommand(words, i, c, why)) return false;
        out.push_back(std::move(c));
    }
    return true;
}

}  // namespace

namespace {

// No leaves the word for parseArgs to judge; Error means `why` has been set.
enum class Taken { No, Yes, Error };

// One of our own options at argv[i] (with its value, leaving i on it).
Taken takeOption(int argc, const char* const* argv, int& i, Options& out, std::string& why) {
    const std::string_view a = argv[i];
    auto value = [&](std::string& into) {
        if (i + 1 >= argc) {
            why = "option " + std::string(a) + " needs a value";
            return Taken::Error;
        }
        // Leaves i on the value, and the loop in parseArgs then steps past it. The next argument
        // is taken even if it looks like an option: "-s -t" makes "-t" the sender.
        into = argv[++i];
        return Taken::Yes;
    };
    if (a == "-h" || a == "--help") {
        // Parsing goes on after this, so a mistake further along still makes parseArgs fail.
        out.help = true;
    } else if (a == "--version") {
        out.version = true;
    } else if (a == "-a" || a == "--address") {
        return value(out.address);
    } else if (a == "-s" || a == "--sender") {
        return value(out.sender);
    } else if (a == "-t" || a == "--target") {
        return value(out.target);
    } else if (a == "--timeout") {
        std::string v;
        if (value(v) == Taken::Error) return Taken::Error;
        char* end = nullptr;
        const double s = std::strtod(v.c_str(), &end);
        // The end pointer catches trailing text such as "2s". Writing the range as a negation also
        // refuses NaN, for which both comparisons are false.
        if (v.empty() || *end != '\0' || !(s > 0 && s <= 3600)) {
            why = "--timeout takes seconds above 0 (up to 3600), not '" + v + "'";
            return Taken::Error;
        }
        // 0.25 becomes 250. Rounding keeps a product just below a whole number from losing a
        // millisecond, and the limit of 3600 s keeps the result well within int.
        out.timeoutMs = static_cast<int>(std::lround(s * 1000));
    } else if (a == "--fix-version") {
        std::string v;
        if (value(v) == Taken::Error) return Taken::Error;
        out.fixVersion = cfix::parseVersion(v);
        if (!out.fixVersion) {
            why = "--fix-version takes FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2, not '" + v + "'";
            return Taken::Error;
        }
    } else if (a == "--session") {
        if (value(out.session) == Taken::Error) return Taken::Error;
        if (out.session.empty()) {
            why = "--session needs a ClientID of the task file (or '*')";
            return Taken::Error;
        }
    } else if (a == "--seqnum") {
        out.seqnum = true;
    } else if (a == "--raw" || a == "--json") {
        // Both set the same field, so the later of --raw and --json wins.
        out.format = a == "--raw" ? Format::Raw : Format::Json;
    } else {
        return Taken::No;
    }
    return Taken::Yes;
}

}  // namespace

// Own options may stand between or after commands: "logon --seqnum ping" sets seqnum and leaves
// the words logon and ping.
bool parseArgs(int argc, const char* const* argv, Options& out, std::string& why) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // What follows send (or send --as-is), order or an option of order is
        // its argument, never an option of ours: send '-a' sends "-a".
        const bool afterSendAsIs =
            words.size() >= 2 && words.back() == "--as-is" && words[words.size() - 2] == "send";
        // Looks only at the word kept last. In "order BTCUSDT -s X" that is the symbol, so -s is
        // still read as the sender option.
        const bool commandArg =
            !words.empty() &&
            (words.back() == "send" || words.back() == "order" || words.back() == "--side" ||
             words.back() == "--price" || words.back() == "--clordid" || words.back() == "--qty" ||
             words.back() == "--symbol" || afterSendAsIs);
        if (!commandArg) {
            const Taken t = takeOption(argc, argv, i, out, why);
            if (t == Taken::Error) return false;
            if (t == Taken::Yes) continue;
            // Options of a command (--side, --as-is) come after the command.
            if (a.size() > 1 && a[0] == '-' && (words.empty() || a.rfind("--", 0) != 0)) {
                // "-x" is refused before and after a command alike; "--side" is refused before the
                // first command but kept after one for takeCommand to judge. A lone "-" is an
                // ordinary word.
                why = "unknown option " + std::string(a);
                return false;
            }
        }
        words.emplace_back(a);
    }
    if (!parseCommands(words, out.commands, why)) return false;
    // Has to wait until all of argv is read, because --seqnum may follow the command that needs
    // it, as in "cancel C-7 --seqnum".
    if (!out.seqnum)
        for (const Command& c : out.commands)
            if (why = needsSeqnum(c); !why.empty()) return false;
    return true;
}

// Gives true and adds nothing for a blank or comment line. One line may hold several commands.
bool parseLine(std::string_view line, std::vector<Command>& out, std::string& why) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // Without this, blanks at the end of a line would add an empty word.
        if (i >= line.size()) break;
        // A # starts a comment only before the first word; later it is part of a word, as in
        // "cancel #7".
        if (words.empty() && line[i] == '#') break;
        std::string w;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            const char q = line[i];
            // Quotes may open anywhere in a word and the pieces join up: a'b c'd is the one word
            // "ab cd", and '' alone is an empty word. A backslash has no special meaning, and the
            // other kind of quote inside is plain text.
            if (q == '\'' || q == '"') {
                const std::size_t close = line.find(q, i + 1);
                if (close == std::string_view::npos) {
                    why = std::string("no closing ") + q;
                    return false;
                }
                w.append(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                w += line[i++];
            }
        }
        words.push_back(std::move(w));
    }
    // Recognised only as the sole word of the line; "help order" goes on to parseCommands and
    // fails as an unknown command.
    const bool help = words.size() == 1 && (words[0] == "help" || words[0] == "?");
    const bool quit = words.size() == 1 && (words[0] == "quit" || words[0] == "exit");
    if (help || quit) {
        Command c;
        c.kind = help ? CommandKind::Help : CommandKind::Quit;
        out.push_back(c);
        return true;
    }
    return parseCommands(words, out, why);
}
