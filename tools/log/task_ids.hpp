// The task file beside a log, and the CompIDs quorvane-log takes from it:
// the ClientID (--explain, --stats) and the ServerID (--check).
#pragma once

#include <string>

namespace qlog {

// The task file beside a log: same directory ("-": the working directory).
std::string tasksBeside(const std::string& log);

struct TaskIds {
    std::string clientId, serverId;
};

// Reads the ClientID and the ServerID from `path`; false with the reason
// when it cannot. With `session` (a ClientID), those of the task file's
// session of that ClientID (a session of ClientID "*" takes any), else the
// settings line's.
bool readTaskIds(const std::string& path, TaskIds& ids, std::string& reason,
                 const std::string& session = {});

}  // namespace qlog
