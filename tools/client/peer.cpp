/*
 * Decides where to connect, under which CompIDs and in which FIX version. findPeer starts from the
 * options and fills what is still empty from the session line that chooseSession finds for
 * --session, or else from the task file's settings, with built-in defaults where the file gives
 * none. With address, sender and target all given and no session named, the task file is not read.
 * The address is split into host and port last, so that one check covers each source.
 */
#include "peer.hpp"

#include "tasks/task_file.hpp"

#include <cerrno>

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1:9876";
constexpr const char* kDefaultSender = "QUARN_CLIENT";
constexpr const char* kDefaultTarget = "Q-EXCHANGE";

// The client's own version for the server's: both name them alike.
std::optional<cfix::Version> clientVersion(const std::optional<FixVersion>& v) {
    // A line without a pin stays without one here, so that findPeer can tell it from a line that
    // pins the default version.
    if (!v) return std::nullopt;
    return cfix::parseVersion(versionName(*v));
}

// "ServerID/ClientID (line 3)", for choices put to people.
std::string describe(const SessionLine& s) {
    return s.cfg.ServerID + "/" + s.cfg.ClientID + " (line " + std::to_string(s.lineNumber) + ")";
}

std::string listOf(const std::vector<const SessionLine*>& lines) {
    std::string out;
    for (const SessionLine* s : lines) {
        if (!out.empty()) out += ", ";
        out += describe(*s);
    }
    return out;
}

// The session `options.session` names among `lines`: the one of that
// ClientID, else the "*" session (whose SenderCompID is then ours to
// choose), of ServerID -t when given. Null with the reason in `why`.
const SessionLine* chooseSession(const Options& options, const SessionLines& lines,
                                 std::string& why) {
    const std::string& id = options.session;
    const auto pick = [&](bool any) {
        // These pointers lead into `lines.sessions`, and so does the one chooseSession returns: it
        // is good for as long as the caller keeps `lines`.
        std::vector<const SessionLine*> found;
        for (const SessionLine& s : lines.sessions)
            if ((any ? s.anyClient() : s.cfg.ClientID == id) &&
                (options.target.empty() || s.cfg.ServerID == options.target))
                found.push_back(&s);
        return found;
    };
    std::vector<const SessionLine*> found = pick(id == "*");
    // An exact ClientID wins over a "*" line: with lines for ALPHA and "*", --session ALPHA takes
    // the first and --session BETA the second. As -t counts in both searches, ALPHA under another
    // ServerID does not stop the fallback to a "*" line of the ServerID asked for.
    if (found.empty() && id != "*") found = pick(true);
    if (found.size() == 1) return found.front();
    std::vector<const SessionLine*> all;
    for (const SessionLine& s : lines.sessions) all.push_back(&s);
    const std::string of = options.target.empty() ? "" : " of ServerID " + options.target;
    if (found.empty()) {
        why = std::string(taskFileName) + " names no session for ClientID " + id + of +
              " and none of ClientID \"*\" (sessions: " + listOf(all) + ")";
    } else {
        why = std::string(taskFileName) + " names several sessions for ClientID " + id + ": " +
              listOf(found) + "; choose one with -t SERVERID";
    }
    return nullptr;
}

}  // namespace

bool findPeer(const Options& options, Peer& peer, std::string& source, std::string& why) {
    std::string address = options.address;
    peer.sender = options.sender;
    peer.target = options.target;
    source = "settings given";
    std::optional<cfix::Version> pinned;
    if (!options.session.empty()) {
        // A session of the task file chosen by name: its line read as session
        // mode reads every line.
        int err = 0;
        const SessionLines lines = readSessionLines(taskFileName, err);
        if (err != 0 || lines.sessions.empty()) {
            why = "--session " + options.session + ": " +
                  (err == ENOENT ? std::string("no ") + taskFileName + " in this directory"
                   : err != 0    ? std::string(taskFileName) + " cannot be read"
                                 : std::string(taskFileName) + " has no settings line");
            return false;
        }
        if (!lines.error.empty()) {
            why = std::string(taskFileName) + ": " + lines.error;
            return false;
        }
        const SessionLine* s = chooseSession(options, lines, why);
        if (s == nullptr) return false;
        const bool any = s->anyClient();
        if (peer.sender.empty()) {
            // On a "*" line the name given to --session becomes our SenderCompID, so --session
            // BETA logs on as BETA. A literal "*" is no name to send, hence the demand for -s.
            if (any && options.session == "*") {
                why = "--session '*': " + describe(*s) +
                      " takes any SenderCompID; give ours with -s SENDER";
                return false;
            }
            peer.sender = any ? options.session : s->cfg.ClientID;
        }
        if (peer.target.empty()) peer.target = s->cfg.ServerID;
        // With -a given, the line's listen address is not looked at, so one that cannot be turned
        // into an address to connect to does not stop the command.
        if (address.empty() && !cfix::connectAddressFor(s->cfg.BindAddr, address, why)) {
            why = std::string(taskFileName) + " line " + std::to_string(s->lineNumber) +
                  ": listen address \"" + s->cfg.BindAddr + "\": " + why;
            return false;
        }
        source =
            std::string("session of ") + taskFileName + " line " + std::to_string(s->lineNumber);
        peer.taskFile = taskFileName;
        // A "*" line has no ClientID of its own, so our sender stands in for it; the session's
        // hint about an unanswered message compares the SenderCompID it sent with this value.
        peer.taskClientID = any ? peer.sender : s->cfg.ClientID;
        pinned = clientVersion(s->version);
    } else if (address.empty() || peer.sender.empty() || peer.target.empty()) {
        int err = 0;
        const LoadResult task = readTaskSettings(taskFileName, err);
        const Config& cfg = task.config;
        if (!task.stop) {
            source = std::string("settings from ") + taskFileName;
            peer.taskFile = taskFileName;
            peer.taskClientID = cfg.ClientID;
            if (peer.sender.empty()) peer.sender = cfg.ClientID;
            if (peer.target.empty()) peer.target = cfg.ServerID;
            if (address.empty() && !cfix::connectAddressFor(cfg.BindAddr, address, why)) {
                why =
                    std::string(taskFileName) + ": listen address \"" + cfg.BindAddr + "\": " + why;
                return false;
            }
            // The settings line may pin its session's version; a file that
            // session mode cannot read pins nothing (the default mode reads
            // no more than the three settings).
            const SessionLines lines = readSessionLines(taskFileName, err);
            if (lines.error.empty() && !lines.sessions.empty())
                pinned = clientVersion(lines.sessions.front().version);
        } else {
            // `err` still comes from readTaskSettings here, and tells a missing file from one that
            // is there but gave no settings.
            source = err != ENOENT
                         ? std::string(taskFileName) + " has no settings line, default settings"
                         : "default settings";
            if (peer.sender.empty()) peer.sender = kDefaultSender;
            if (peer.target.empty()) peer.target = kDefaultTarget;
            if (address.empty()) address = kDefaultAddress;
        }
    }
    if (!cfix::splitHostPort(address, peer.host, peer.port, why)) {
        why = "address \"" + address + "\": " + why;
        return false;
    }
    peer.address = address;
    // --fix-version comes first, then the pin, then the default. A line pinning FIX 4.2 with
    // --fix-version 4.4 is read as FIX 4.4; the mismatch is no error and is just told in `source`.
    peer.version = options.fixVersion.value_or(pinned.value_or(cfix::defaultVersion));
    if (pinned && options.fixVersion && *pinned != *options.fixVersion)
        source += "; its line pins " + std::string(cfix::versionName(*pinned)) +
                  ", --fix-version says " + std::string(cfix::versionName(*options.fixVersion));
    return true;
}
