// quorvane-client's command line and its commands: the options, and the
// commands (logon, ping, order, cancel, replace, status, send, logout) as they come from the
// command line, from lines of standard input or from the interactive prompt.
#pragma once

#include "clientfix/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Format { Decoded, Raw, Json };

enum class CommandKind { Logon, Ping, Order, Cancel, Replace, Status, Send, Logout, Help, Quit };

struct Command {
    CommandKind kind = CommandKind::Logon;
    // order
    std::string symbol;
    std::string qty = "1";
    char side = '1';      // Side (54): 1 buy, 2 sell
    std::string price;    // empty: a market order
    std::string clOrdID;  // empty: one is made up
    // cancel, replace, status: clOrdID names the order (empty: the last one
    // sent in this run); symbol and side (sideGiven) stand in for an order
    // this run did not send; replace: qty and price empty unless given.
    bool sideGiven = false;
    // send
    std::string text;  // FIX text with '|' for SOH
    bool asIs = false;
};

struct Options {
    std::string address, sender, target;  // empty when not given
    std::optional<cfix::Version>
        fixVersion;       // --fix-version; none: the task file's pin, else FIX 4.4
    std::string session;  // --session: the task file's session of this ClientID
    int timeoutMs = 2000;
    bool seqnum = false;
    Format format = Format::Decoded;
    std::vector<Command> commands;
    bool help = false;
    bool version = false;
};

// Reads argv. False with the reason in `why` on a usage error.
bool parseArgs(int argc, const char* const* argv, Options& out, std::string& why);

// Reads one line of commands ("order BTCUSDT 5 --side sell"); words are cut
// at blanks, and '...' or "..." keep blanks inside one word. False with the
// reason in `why`; true with no commands for an empty or "#" comment line.
bool parseLine(std::string_view line, std::vector<Command>& out, std::string& why);

// Why `c` cannot run without --seqnum (cancel, replace and status act on a
// FIX session's orders), or empty when it can.
std::string needsSeqnum(const Command& c);

// The command words, as usage errors list them: "logon, ping, order, ...".
extern const char* const commandList;

// The short help text, with examples.
extern const char* const usageText;
// The commands of the interactive prompt.
extern const char* const promptHelpText;
