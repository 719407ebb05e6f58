#include "load_settings.hpp"

#include "clientfix/connection.hpp"
#include "tasks/task_file.hpp"

#include <cstdio>
#include <vector>

namespace {

constexpr const char* defaultAddress = "127.0.0.1:9876";
constexpr const char* defaultSender = "QUARN_CLIENT";
constexpr const char* defaultTarget = "Q-EXCHANGE";
constexpr const char* defaultPrefix = "LOAD";

// The settings of the default mode: one sender and target for every connection.
bool fillOneSession(Options& o, std::string& why) {
    if (o.address.empty() || o.sender.empty() || o.target.empty()) {
        int err = 0;
        const LoadResult task = readTaskSettings(taskFileName, err);
        if (task.stop) {
            if (o.address.empty()) o.address = defaultAddress;
            if (o.sender.empty()) o.sender = defaultSender;
            if (o.target.empty()) o.target = defaultTarget;
        } else {
            if (o.sender.empty()) o.sender = task.config.ClientID;
            if (o.target.empty()) o.target = task.config.ServerID;
            if (o.address.empty() &&
                !cfix::connectAddressFor(task.config.BindAddr, o.address, why)) {
                why = std::string(taskFileName) + ": listen address \"" + task.config.BindAddr +
                      "\": " + why;
                return false;
            }
        }
    }
    o.sessions.assign(static_cast<std::size_t>(o.connections),
                      LoadSession{o.sender, o.target, FixVersion::Fix44});
    return true;
}

// The session's version: --fix-version, else the line's pin, else FIX 4.4.
// False when --fix-version contradicts the pin (the server would refuse it).
bool versionFor(const Options& o, const SessionLine* line, const std::string& sender,
                FixVersion& out, std::string& why) {
    const std::optional<FixVersion> pin = line ? line->version : std::nullopt;
    if (o.fixVersion && pin && *o.fixVersion != *pin) {
        why = std::string(taskFileName) + " line " + std::to_string(line->lineNumber) +
              " pins session " + sender + " to " + std::string(versionName(*pin)) +
              ", not --fix-version " + std::string(versionName(*o.fixVersion));
        return false;
    }
    out = o.fixVersion ? *o.fixVersion : pin ? *pin : FixVersion::Fix44;
    return true;
}

}  // namespace

std::string madeSender(const std::string& prefix, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    return prefix + digits;
}

bool fillSettings(Options& o, std::string& why) {
    if (!o.session) return fillOneSession(o, why);
    int err = 0;
    const SessionLines file = readSessionLines(taskFileName, err);
    if (!file.error.empty()) {
        why = std::string(taskFileName) + ": " + file.error;
        return false;
    }
    if (o.address.empty()) {
        if (file.sessions.empty()) {
            o.address = defaultAddress;
        } else if (const std::string& bind = file.sessions.front().cfg.BindAddr;
                   !cfix::connectAddressFor(bind, o.address, why)) {
            why = std::string(taskFileName) + ": listen address \"" + bind + "\": " + why;
            return false;
        }
    }
    // The lines of the address connected to: named sessions, and the first
    // "*" line, which takes any SenderCompID.
    std::vector<const SessionLine*> named;
    const SessionLine* any = nullptr;
    for (const SessionLine& line : file.sessions) {
        std::string address, ignored;
        if (!cfix::connectAddressFor(line.cfg.BindAddr, address, ignored) ||
            address != addressList(o.address).front())
            continue;
        if (!line.anyClient())
            named.push_back(&line);
        else if (!any)
            any = &line;
    }
    const bool noFile = file.sessions.empty();
    // An address the file names no session for (given with -a): its settings
    // line, as the default mode and the other tools take it.
    if (named.empty() && !any && !noFile) {
        const SessionLine& first = file.sessions.front();
        if (first.anyClient())
            any = &first;
        else
            named.push_back(&first);
    }
    const std::string fileTarget = any              ? any->cfg.ServerID
                                   : !named.empty() ? named.front()->cfg.ServerID
                                                    : defaultTarget;
    auto add = [&](const std::string& sender, const SessionLine* line) {
        LoadSession s;
        s.sender = sender;
        s.target = !o.target.empty() ? o.target : line ? line->cfg.ServerID : fileTarget;
        if (!versionFor(o, line, sender, s.version, why)) return false;
        o.sessions.push_back(std::move(s));
        return true;
    };
    o.sessions.clear();
    if (!o.sender.empty()) {  // one connection (load_options)
        const SessionLine* line = any;
        for (const SessionLine* n : named)
            if (n->cfg.ClientID == o.sender) line = n;
        return add(o.sender, line);
    }
    if (!o.senderPrefix.empty()) {
        for (int i = 1; i <= o.connections; ++i)
            if (!add(madeSender(o.senderPrefix, i), any)) return false;
        return true;
    }
    const std::size_t wanted = static_cast<std::size_t>(o.connections);
    if (noFile && wanted == 1) return add(defaultSender, nullptr);
    if (!any && named.size() < wanted) {
        why = noFile ? "without " + std::string(taskFileName) + " --session has one session"
                     : std::string(taskFileName) + " names " + std::to_string(named.size()) +
                           " session(s) for " + o.address + " and no \"*\" line";
        why += ", too few for " + std::to_string(wanted) +
               " connections: a FIX session is served on one connection at a time "
               "(--sender-prefix names one for each connection)";
        return false;
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        const bool isNamed = i < named.size();
        const std::string sender =
            isNamed ? named[i]->cfg.ClientID
                    : madeSender(defaultPrefix, static_cast<int>(i - named.size() + 1));
        if (!add(sender, isNamed ? named[i] : any)) return false;
    }
    return true;
}
