/*
 * Turns task file text into settings along two paths that share parseSettingsLine for finding the
 * first settings line. One path stops there: readTaskFile works on a descriptor as chunks arrive,
 * parseTaskText on text in memory. The other, parseSessionLines, goes on past that line, reads it
 * and every later one with the stricter readSessionLine, and names the first line it cannot use.
 * System errors travel in `err`, while faults in the text travel in the result's `error`.
 */
#include "tasks/task_file.hpp"

#include "base/console.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What reading gives when it ends without a settings line: stop, no settings.
LoadResult stopWithoutSettings() { return {{}, true}; }

// What it gives at the settings line: the settings, and go on.
LoadResult settingsRead(Config cfg) { return {std::move(cfg), false}; }

// What the first run gives once it wrote the template: stop.
LoadResult stopAfterTemplate() { return {{}, true, true}; }

// Length of the white-space character that ends `s`, or 0.
std::size_t spaceAtEnd(std::string_view s) {
    // Tries tails of 1 to 3 bytes, and takes one only when a single white-space character fills it
    // exactly. For "a b" the 2-byte tail " b" starts with a space, but its length 1 is not 2, so
    // nothing is trimmed.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (spaceAtStart(s.substr(s.size() - len)) == len) return len;
    return 0;
}

// Reading the file: complete lines are handed to parseSettingsLine as they
// arrive; reading ends at the settings line, at an over-long line, at the end
// of the file or at a read error (its errno then in `err`).
LoadResult readTaskFile(int fd, int& err) {
    std::string buf;
    char chunk[65536];
    std::size_t scanned = 0;  // bytes of buf already known to hold no line feed
    Config cfg;
    for (;;) {
        // Hand out every complete line in buf.
        std::size_t lineStart = 0;
        for (;;) {
            // The search starts at `scanned`, yet the line starts at `lineStart`, so a line split
            // between reads is not searched twice. With "ab" left over and "c\n" read next, the
            // search begins at 2, finds the line feed at 3 and hands out "abc".
            const std::size_t lf = buf.find('\n', scanned);
            if (lf == std::string::npos) break;
            const std::string_view line(buf.data() + lineStart, lf - lineStart);
            if (line.size() >= maxTaskLineBytes) return stopWithoutSettings();
            if (parseSettingsLine(line, cfg)) return settingsRead(std::move(cfg));
            lineStart = lf + 1;
            scanned = lineStart;
        }
        // The lines handed out are views into buf, so their bytes are dropped only once the inner
        // loop is done with them. The unfinished line moves to the front, which is why lineStart
        // begins at 0 again.
        buf.erase(0, lineStart);
        scanned = buf.size();
        // An unfinished line is checked before more is read, so buf never grows past the line
        // limit by more than one chunk, even for a file without line feeds.
        if (buf.size() >= maxTaskLineBytes) return stopWithoutSettings();
        ssize_t r;
        do {
            r = ::read(fd, chunk, sizeof chunk);
        } while (r < 0 && errno == EINTR);
        if (r < 0) err = errno;
        if (r <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(r));
    }
    // The last line, without a line feed.
    if (!buf.empty() && buf.size() < maxTaskLineBytes && parseSettingsLine(buf, cfg))
        return settingsRead(std::move(cfg));
    return stopWithoutSettings();
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t n = spaceAtStart(text)) text.remove_prefix(n);
    while (std::size_t n = spaceAtEnd(text)) text.remove_suffix(n);
    return text;
}

// Returns false for blank lines, "#" lines and lines with fewer than two bars, and then leaves
// `out` untouched. Empty pieces are accepted here: "||" counts as a settings line with three empty
// fields. Session mode checks for those separately in readSessionLine.
bool parseSettingsLine(std::string_view line, Config& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimSpace(line);
    if (line.empty() || line.front() == '#') return false;
    std::string_view pieces[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            pieces[count++] = line.substr(start);
            break;
        }
        // The third piece ends at the next bar and the loop stops, so in "h:1 | S | C | FIX.4.4"
        // the version is ignored and the line still serves as settings.
        pieces[count++] = line.substr(start, bar - start);
        start = bar + 1;
    }
    if (count < 3) return false;
    out.BindAddr = trimSpace(pieces[0]);
    out.ServerID = trimSpace(pieces[1]);
    out.ClientID = trimSpace(pieces[2]);
    return true;
}

// Applies readTaskFile's rules in the same order: an over-long line ends the search even if a
// settings line follows it, and a last line without a line feed still counts.
LoadResult parseTaskText(std::string_view text) {
    Config cfg;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const bool last = lf == std::string_view::npos;
        const std::string_view line = last ? text : text.substr(0, lf);
        if (line.size() >= maxTaskLineBytes) break;
        if (parseSettingsLine(line, cfg)) return settingsRead(std::move(cfg));
        if (last) break;
        text.remove_prefix(lf + 1);
    }
    return stopWithoutSettings();
}

LoadResult readTaskSettings(const std::string& path, int& err) {
    err = 0;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        err = errno;
        return stopWithoutSettings();
    }
    LoadResult r = readTaskFile(fd.get(), err);
    // A read error leaves readTaskFile's loop the same way as the end of the file, so a line cut
    // short may have been parsed as settings. Whatever came back is therefore dropped when err is
    // set.
    if (err != 0) r = stopWithoutSettings();
    return r;
}

LoadResult loadConfig() {
    struct stat st {};
    // Only a missing file leads to the template. Any other stat failure falls through to the
    // read-only open, because the open below uses O_TRUNC and would empty a file that exists.
    if (::stat(taskFileName, &st) != 0 && errno == ENOENT) {
        const UniqueFd fd(::open(taskFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.valid()) {
            [[maybe_unused]] const ssize_t r =
                ::write(fd.get(), taskTemplate.data(), taskTemplate.size());
        }
        writeConsole("[Init] tasks.txt generated. Please edit and restart.\n");
        return stopAfterTemplate();
    }
    const UniqueFd fd(::open(taskFileName, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return stopWithoutSettings();
    int readErr = 0;
    return readTaskFile(fd.get(), readErr);
}

namespace {

std::string lineError(int number, std::string_view what) {
    std::string s = "line ";
    s += std::to_string(number);
    s += ": ";
    s += what;
    return s;
}

// The pieces of a line cut at every "|", each trimmed.
std::vector<std::string_view> cutPieces(std::string_view line) {
    // The pieces are views into the caller's line and must not outlive it. There is always at
    // least one, and empty ones are kept: "a||b" gives three, "a|b|c|" gives four.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        // Without a further bar, `bar - start` is still larger than what remains, and substr cuts
        // it down to the end of the line.
        pieces.push_back(trimSpace(line.substr(start, bar - start)));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return pieces;
}

// One session line (the settings line included) into `out`; false with
// `error` set when session mode cannot use it.
bool readSessionLine(std::string_view line, int number, SessionLine& out, std::string& error) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> pieces = cutPieces(trimSpace(line));
    // Unlike parseSettingsLine, a fifth piece is refused here, so a line that default mode accepts
    // can end session mode's start-up.
    if (pieces.size() < 3 || pieces.size() > 4) {
        error =
            lineError(number, "a session line is HOST:PORT | ServerID | ClientID [| FIX version]");
        return false;
    }
    out.cfg.BindAddr = pieces[0];
    out.cfg.ServerID = pieces[1];
    out.cfg.ClientID = pieces[2];
    out.lineNumber = number;
    if (out.cfg.BindAddr.empty() || out.cfg.ServerID.empty() || out.cfg.ClientID.empty()) {
        error = lineError(number, "HOST:PORT, ServerID and ClientID must not be empty");
        return false;
    }
    if (out.cfg.ServerID == "*") {
        error = lineError(number, "ServerID cannot be \"*\": only a ClientID takes any CompID");
        return false;
    }
    // An empty fourth piece, as in "h:1 | S | C |", is treated like an absent one and leaves
    // `out.version` as it was.
    if (pieces.size() == 4 && !pieces[3].empty()) {
        out.version = parseVersionName(pieces[3]);
        if (!out.version) {
            error = lineError(number, "unknown FIX version \"" + std::string(pieces[3]) +
                                          "\" (FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2)");
            return false;
        }
    }
    return true;
}

}  // namespace

// Stops at the first line it cannot use, with the sessions before it still in the result, so
// callers must look at `error` before using `sessions`. The settings line's session is always the
// first element.
SessionLines parseSessionLines(std::string_view text) {
    SessionLines result;
    bool settingsSeen = false;
    int number = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const bool last = lf == std::string_view::npos;
        std::string_view line = last ? text : text.substr(0, lf);
        text.remove_prefix(last ? text.size() : lf + 1);
        // Skipped lines count too, so the number in a message matches the line seen in an editor.
        ++number;
        if (line.size() >= maxTaskLineBytes) {
            // Before the settings line, an over-long line ends reading without an error, and the
            // caller sees just an empty list. After it, the same length is reported.
            if (settingsSeen) result.error = lineError(number, "longer than 65535 bytes");
            return result;
        }
        Config ignored;
        if (!settingsSeen) {
            // Before the settings line, lines are skipped as the default mode skips them.
            if (!parseSettingsLine(line, ignored)) continue;
            // There is no `continue` here: the settings line goes on below and becomes a session
            // itself.
            settingsSeen = true;
        } else {
            std::string_view t = line;
            if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
            t = trimSpace(t);
            // Past the settings line only blank and "#" lines are skipped. Other text with too few
            // pieces, which would have been passed over earlier, is now an error.
            if (t.empty() || t.front() == '#') continue;
        }
        SessionLine s;
        if (!readSessionLine(line, number, s, result.error)) return result;
        // The address is not compared, so one ServerID/ClientID pair cannot be served on two
        // ports. "*" is compared as plain text: a second "S | *" is refused, while "S | *" beside
        // "S | A" is allowed.
        for (const SessionLine& other : result.sessions)
            if (other.cfg.ServerID == s.cfg.ServerID && other.cfg.ClientID == s.cfg.ClientID) {
                result.error = lineError(number, "session " + s.cfg.ServerID + "/" +
                                                     s.cfg.ClientID + " is already on line " +
                                                     std::to_string(other.lineNumber));
                return result;
            }
        result.sessions.push_back(std::move(s));
    }
    return result;
}

SessionLines readSessionLines(const std::string& path, int& err) {
    err = 0;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        err = errno;
        return {};
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            err = errno;
            // Lines read before the failure are discarded, so a caller never starts with part of
            // the sessions.
            return {};
        }
        if (r == 0) break;
        text.append(chunk, static_cast<std::size_t>(r));
        if (text.size() > std::size_t{64} * 1024 * 1024) break;  // no task file is this long
    }
    return parseSessionLines(text);
}
