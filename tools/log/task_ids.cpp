/*
 * Derives the task file's path from the log's path by text alone, then reads the IDs by one of two
 * routes: session lines when a ClientID is given, else the settings line. Both routes test the
 * read error before the parsed content, and `ids` is written only on success.
 */
#include "tools/log/task_ids.hpp"

#include "base/sys_error.hpp"
#include "tasks/task_file.hpp"

namespace qlog {

std::string tasksBeside(const std::string& log) {
    if (log == "-") return taskFileName;
    const std::size_t slash = log.rfind('/');
    // The slash is kept: "logs/a.log" gives "logs/" plus the file name, and "/a.log" stays in the
    // root.
    return slash == std::string::npos ? std::string(taskFileName)
                                      : log.substr(0, slash + 1) + taskFileName;
}

bool readTaskIds(const std::string& path, TaskIds& ids, std::string& reason,
                 const std::string& session) {
    int err = 0;
    if (!session.empty()) {
        const SessionLines lines = readSessionLines(path, err);
        if (err != 0) {
            reason = errorText(err);
            return false;
        }
        if (!lines.error.empty()) {
            reason = lines.error;
            return false;
        }
        // Only remembered, not returned, so an exact ClientID further down still wins; among
        // several such sessions the first counts.
        const SessionLine* any = nullptr;
        for (const SessionLine& l : lines.sessions) {
            if (l.cfg.ClientID == session) {
                ids.clientId = l.cfg.ClientID;
                ids.serverId = l.cfg.ServerID;
                return true;
            }
            if (l.anyClient() && any == nullptr) any = &l;
        }
        if (any == nullptr) {
            reason = "no session of ClientID " + session;
            return false;
        }
        // The session's own ClientID is a wildcard here, so the requested one is reported.
        ids.clientId = session;
        ids.serverId = any->cfg.ServerID;
        return true;
    }
    const LoadResult r = readTaskSettings(path, err);
    if (err != 0) {
        reason = errorText(err);
        return false;
    }
    if (r.stop) {
        reason = "no settings line (address | ServerID | ClientID)";
        return false;
    }
    ids.clientId = r.config.ClientID;
    ids.serverId = r.config.ServerID;
    return true;
}

}  // namespace qlog
