// quorvane-client: log on to a FIX server in FIX 4.2, 4.3, 4.4 or 5.0 SP2,
// send requests and print the replies decoded and checked, in one command,
// from a script or at a prompt.
//
// The parts: options (command line and commands), peer (where to connect and
// as whom), session (the connection and its requests), output (decoded, raw
// and JSON), prompt (the interactive prompt and commands from standard input).
#include "options.hpp"
#include "output.hpp"
#include "peer.hpp"
#include "prompt.hpp"
#include "quorvane_version.hpp"
#include "session.hpp"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    std::string why;
    if (!parseArgs(argc, argv, options, why)) {
        writeErr("quorvane-client: usage: " + why + " (see quorvane-client --help)\n");
        return kFailed;
    }
    if (options.help) {
        writeOut(usageText);
        return kAnswered;
    }
    if (options.version) {
        writeOut("quorvane-client " + std::string(programVersion) + "\n");
        return kAnswered;
    }
    Peer peer;
    std::string source;
    if (!findPeer(options, peer, source, why)) {
        writeErr("quorvane-client: " + visible(why) + "\n");
        return kFailed;
    }
    const bool interactive = options.commands.empty() && ::isatty(STDIN_FILENO);
    Style style{options.format, false, peer.version};
    style.colour = options.format == Format::Decoded && ::isatty(STDOUT_FILENO) &&
                   std::getenv("NO_COLOR") == nullptr;

    // Said once, on standard error, so that --raw and --json output stays
    // nothing but messages.
    // The version only when it is not the default, FIX 4.4.
    const std::string in = peer.version == cfix::defaultVersion
                               ? std::string()
                               : " in " + std::string(cfix::versionName(peer.version));
    writeErr("quorvane-client: connecting to " + visible(peer.address) + " as " +
             visible(peer.sender) + " (to " + visible(peer.target) + "; " + visible(source) + ")" +
             in + "\n");
    Session session(options, peer, style);
    if (!session.connect()) return kFailed;

    int status = kAnswered;
    if (interactive) {
        status = runPrompt(session, style);
    } else if (options.commands.empty()) {
        status = runScript(session);
    } else {
        for (const Command& c : options.commands)
            if (status = session.run(c); status != kAnswered) break;
        if (status == kAnswered && session.sawFault()) status = kNoReply;
    }
    // With --seqnum the session ends as FIX ends one: with a Logout.
    if (status != kFailed) session.finish();
    return status;
}
