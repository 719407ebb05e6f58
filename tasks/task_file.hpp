// The task file "quorvane-tasks.txt": the three settings, read once at start-up.
// Its settings line is the first line (after trimming, not empty and not a
// "#" comment) that "|" cuts into three or more pieces.
#pragma once

#include "fix/config.hpp"
#include "fix/fix_version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LoadResult {
    Config config;
    bool stop = false;           // true: the program is to end (config is then empty)
    bool wroteTemplate = false;  // stop because this first run wrote the template
};

inline constexpr const char* taskFileName = "quorvane-tasks.txt";
inline constexpr std::string_view taskTemplate =
    "# 监听地址 | ServerID | 允许的ClientID\n"
    "0.0.0.0:9876 | Q-EXCHANGE | QUARN_CLIENT\n";

// A line holding this many bytes or more (before its line feed) ends reading.
inline constexpr std::size_t maxTaskLineBytes = 65536;

// Reads the task file in the working directory. When it does not exist, writes
// the template, prints the init line and returns stop with wroteTemplate.
// Without a usable settings line returns stop without a word; the caller
// says so.
LoadResult loadConfig();

// The settings of the task file at `path` (taskFileName: the one in the
// working directory), read by the same rules as loadConfig but never writing
// the template and never printing: for the tools that talk to this server or
// read its log. `err` is 0 when the file was read, else the errno of the open
// or read that failed (ENOENT: no such file); both a failure and a file
// without a settings line give stop.
LoadResult readTaskSettings(const std::string& path, int& err);

// `text` trimmed of Unicode white space (UTF-8) at both ends. U+FEFF is not
// white space.
std::string_view trimSpace(std::string_view text);

// If `line` (without its line feed) is the settings line, fills `out` and
// returns true.
bool parseSettingsLine(std::string_view line, Config& out);

// The settings from a whole task-file text, read as loadConfig reads the file.
LoadResult parseTaskText(std::string_view text);

// Session mode reads every line: the settings line is its first session, and
// each further line of the same form (HOST:PORT | ServerID | ClientID, and an
// optional fourth piece pinning the session to one FIX version) adds one.
// ClientID "*" takes any SenderCompID, each its own session.
struct SessionLine {
    Config cfg;
    std::optional<FixVersion> version;  // pinned; none: the Logon chooses
    int lineNumber = 0;                 // in the task file, from 1
    bool anyClient() const { return cfg.ClientID == "*"; }
};

struct SessionLines {
    std::vector<SessionLine> sessions;  // the settings line's first
    std::string error;                  // not empty: a line session mode cannot use ("line 3: ...")
};

// Whole-text reading. Lines before the settings line are read as the default
// mode reads them; after it, a line that is not blank, not a comment and not
// a session line is an error, as are an unknown version, an empty ServerID or
// ClientID and a session given twice. No settings line: no sessions, no error.
SessionLines parseSessionLines(std::string_view text);

// The same from the file at `path`; `err` as for readTaskSettings.
SessionLines readSessionLines(const std::string& path, int& err);
