/*
 * Builds the task file's path from the log's path, and reads the two IDs from a task file, turning
 * a failure into a reason text.
 */
#include "tools/log/task_ids.hpp"

#include "base/sys_error.hpp"
#include "tasks/task_file.hpp"

namespace qlog {

std::string tasksBeside(const std::string& log) {
    if (log == "-") return taskFileName;
    const std::size_t slash = log.rfind('/');
    // Keeping the slash makes "/a.log" give "/" plus the file name.
    return slash == std::string::npos ? std::string(taskFileName)
                                      : log.substr(0, slash + 1) + taskFileName;
}

bool readTaskIds(const std::string& path, TaskIds& ids, std::string& reason) {
    int err = 0;
    const LoadResult r = readTaskSettings(path, err);
    // On either failure ids is left unchanged.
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
