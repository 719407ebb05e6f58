#include "tasks/task_file.hpp"

#include "base/console.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What reading gives when it ends without a settings line: stop, no settings.
LoadResult stopWithoutSettings() { return {{}, true}; }

// What it gives at the settings line: the settings, and go on.
LoadResult settingsRead(Config cfg) { return {std::move(cfg), false}; }

// What the first run gives once it wrote the template: stop.
LoadResult stopAfterTemplate() { return {{}, true, true}; }

// Length of the white-space character that ends `s`, or 0.
std::size_t spaceAtEnd(std::string_view s) {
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
            const std::size_t lf = buf.find('\n', scanned);
            if (lf == std::string::npos) break;
            const std::string_view line(buf.data() + lineStart, lf - lineStart);
            if (line.size() >= maxTaskLineBytes) return stopWithoutSettings();
            if (parseSettingsLine(line, cfg)) return settingsRead(std::move(cfg));
            lineStart = lf + 1;
            scanned = lineStart;
        }
        buf.erase(0, lineStart);
        scanned = buf.size();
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
        pieces[count++] = line.substr(start, bar - start);
        start = bar + 1;
    }
    if (count < 3) return false;
    out.BindAddr = trimSpace(pieces[0]);
    out.ServerID = trimSpace(pieces[1]);
    out.ClientID = trimSpace(pieces[2]);
    return true;
}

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
    if (err != 0) r = stopWithoutSettings();
    return r;
}

LoadResult loadConfig() {
    struct stat st {};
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
