/*
 * Feeds typed or piped commands to a Session. Both loops collect raw input in a buffer, cut whole
 * lines off it and hand them to the same line runner, which parses a line and runs its commands in
 * order. The prompt also polls the connection, so that inbound messages and due Heartbeats are
 * handled while nobody types. The script loop reads input alone and leaves with the first status
 * that is not kAnswered.
 */
#include "prompt.hpp"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reads standard input into `buf`; false at its end or on an error.
bool readInput(std::string& buf) {
    char tmp[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, tmp, sizeof tmp);
        // A signal that interrupts the read is not the end of input, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // One read may bring half a line or several lines; the bytes gather in `buf` until
        // takeLine finds a line feed.
        buf.append(tmp, static_cast<std::size_t>(n));
        return true;
    }
}

// Takes the first whole line off `buf`, without its line feed.
bool takeLine(std::string& buf, std::string& line) {
    const std::size_t nl = buf.find('\n');
    if (nl == std::string::npos) return false;
    line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    return true;
}

// Runs the commands of one line; `quit` set by quit. The worst status.
int runLine(Session& session, const std::string& line, bool& quit, bool interactive, int lineNo) {
    std::vector<Command> commands;
    std::string why;
    // The whole line is parsed before its first command runs, so a mistake late in the line keeps
    // the earlier commands from being sent.
    bool parsed = parseLine(line, commands, why);
    if (parsed && !session.seqnum())
        for (const Command& c : commands)
            if (why = needsSeqnum(c); !why.empty()) parsed = false;
    if (!parsed) {
        if (interactive) {
            writeErr("quorvane-client: " + why + " (help lists the commands)\n");
            // At the prompt a mistyped line counts as answered, so it neither ends the session nor
            // changes the exit status.
            return kAnswered;
        }
        writeErr("quorvane-client: standard input line " + std::to_string(lineNo) + ": " + why +
                 "\n");
        return kFailed;
    }
    int worst = kAnswered;
    for (const Command& c : commands) {
        if (c.kind == CommandKind::Quit) {
            quit = true;
            break;
        }
        if (c.kind == CommandKind::Help) {
            writeOut(promptHelpText);
            continue;
        }
        const int s = session.run(c);
        // Keeping the larger value relies on the status constants rising with severity.
        if (s > worst) worst = s;
        if (s != kAnswered) break;
    }
    return worst;
}

}  // namespace

int runPrompt(Session& session, const Style& style) {
    const std::string prompt = style.colour ? "\x1b[1mquorvane>\x1b[0m " : "quorvane> ";
    writeOut("Type help for the commands, quit to end.\n" + prompt);
    std::string buf, line;
    int worst = kAnswered;
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {session.fd(), POLLIN, 0}};
        // Woken when a Heartbeat of ours is due (--seqnum).
        const int n = ::poll(p, 2, session.heartbeatDueIn());
        if (n < 0) {
            if (errno == EINTR) continue;
            return kFailed;
        }
        // heartbeatDueIn gives -1 when no Heartbeat is owed, and poll then waits without limit; a
        // timeout therefore means one is due.
        if (n == 0) {
            writeOut("\n");
            session.sendHeartbeat();
            writeOut(prompt);
            continue;
        }
        // Any event counts, since poll reports a hang-up or an error without being asked. The
        // server's messages are shown before typed input is looked at.
        if (p[1].revents != 0) {
            writeOut("\n");
            // The server's Logout, then its close: the session is over.
            if (!session.pump(0)) return session.ended() && worst != kFailed ? worst : kFailed;
            writeOut(prompt);
        }
        if (p[0].revents == 0) continue;
        if (!readInput(buf)) {
            writeOut("\n");
            break;
        }
        bool quit = false;
        while (!quit && takeLine(buf, line)) {
            const int s = runLine(session, line, quit, true, 0);
            // Only kFailed ends the prompt at once; after kNoReply the user can go on, and the
            // status is kept for the end.
            if (s == kFailed) return s;
            if (s > worst) worst = s;
        }
        if (quit || session.ended()) break;
        writeOut(prompt);
    }
    // A faulty message seen at any time turns an otherwise good exit status into kNoReply.
    return session.sawFault() && worst == kAnswered ? kNoReply : worst;
}

int runScript(Session& session) {
    std::string buf, line;
    int lineNo = 0;
    bool more = true;
    while (more) {
        more = readInput(buf);
        // The added line feed lets takeLine deliver that last line in the same pass, before the
        // loop sees that `more` is false.
        if (!more && !buf.empty() && buf.back() != '\n') buf += '\n';  // a last line without end
        bool quit = false;
        while (takeLine(buf, line)) {
            const int s = runLine(session, line, quit, false, ++lineNo);
            if (s != kAnswered) return s;
            if (quit) return session.sawFault() ? kNoReply : kAnswered;
        }
    }
    return session.sawFault() ? kNoReply : kAnswered;
}
