// The task-file reader: parseTaskText, the file reader behind loadConfig and a
// plain model of the rules (lines, CR before LF, the 65,536-byte line limit,
// Unicode white space, "#" comments, three "|" pieces) must all agree, and
// trimSpace must give a trimmed view into its input.
//
// Input: one byte of options, then the file text. Option bit 0 inserts a run
// of 65,520 to 65,551 bytes (length from bits 1-5, filler byte from the second
// input byte) at the first "@" of the text, so short inputs reach the line limit.
#include "fuzz_common.hpp"
#include "tasks/task_file.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Unicode White_Space in UTF-8; U+FEFF is not among them.
const std::vector<std::string_view> whiteSpace = {" ",
                                                  "\t",
                                                  "\n",
                                                  "\v",
                                                  "\f",
                                                  "\r",
                                                  "\xc2\x85",
                                                  "\xc2\xa0",
                                                  "\xe1\x9a\x80",
                                                  "\xe2\x80\x80",
                                                  "\xe2\x80\x81",
                                                  "\xe2\x80\x82",
                                                  "\xe2\x80\x83",
                                                  "\xe2\x80\x84",
                                                  "\xe2\x80\x85",
                                                  "\xe2\x80\x86",
                                                  "\xe2\x80\x87",
                                                  "\xe2\x80\x88",
                                                  "\xe2\x80\x89",
                                                  "\xe2\x80\x8a",
                                                  "\xe2\x80\xa8",
                                                  "\xe2\x80\xa9",
                                                  "\xe2\x80\xaf",
                                                  "\xe2\x81\x9f",
                                                  "\xe3\x80\x80"};

std::string_view modelTrim(std::string_view s) {
    for (bool again = true; again;) {
        again = false;
        for (std::string_view w : whiteSpace)
            if (s.substr(0, w.size()) == w) {
                s.remove_prefix(w.size());
                again = true;
            }
    }
    for (bool again = true; again;) {
        again = false;
        for (std::string_view w : whiteSpace)
            if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) {
                s.remove_suffix(w.size());
                again = true;
            }
    }
    return s;
}

LoadResult modelRead(std::string_view text) {
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.size() >= maxTaskLineBytes) break;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = modelTrim(line);
        if (!line.empty() && line[0] != '#') {
            std::vector<std::string_view> pieces;
            std::size_t start = 0;
            for (std::size_t bar; (bar = line.find('|', start)) != std::string_view::npos;
                 start = bar + 1)
                pieces.push_back(line.substr(start, bar - start));
            pieces.push_back(line.substr(start));
            if (pieces.size() >= 3) {
                LoadResult r;
                r.config = {std::string(modelTrim(pieces[0])), std::string(modelTrim(pieces[1])),
                            std::string(modelTrim(pieces[2]))};
                return r;
            }
        }
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return {{}, true};
}

bool same(const LoadResult& a, const LoadResult& b) {
    return a.stop == b.stop && a.config.BindAddr == b.config.BindAddr &&
           a.config.ServerID == b.config.ServerID && a.config.ClientID == b.config.ClientID;
}

// loadConfig reads the task file of the working directory: a scratch
// directory, in memory where there is one. The fuzzer's own working directory
// is restored after each call, so corpus paths stay valid.
// Removed again when the fuzzer exits normally.
std::string scratchPath;
int scratchFd = -1;

void removeScratchDir() {
    unlinkat(scratchFd, taskFileName, 0);
    rmdir(scratchPath.c_str());
}

int scratchDir() {
    if (scratchFd >= 0) return scratchFd;
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string path = std::string(base) + "/quorvane-fuzz-XXXXXX";
        if (mkdtemp(path.data())) {
            scratchPath = path;
            break;
        }
    }
    FUZZ_CHECK(!scratchPath.empty());
    scratchFd = ::open(scratchPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(scratchFd >= 0);
    std::atexit(removeScratchDir);
    return scratchFd;
}

LoadResult viaFile(std::string_view text) {
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(home >= 0 && fchdir(scratchDir()) == 0);
    const int fd = ::open(taskFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    ::close(fd);
    LoadResult r = loadConfig();
    FUZZ_CHECK(fchdir(home) == 0);
    ::close(home);
    return r;
}

void checkTrimmed(std::string_view v) {
    FUZZ_CHECK(trimSpace(v) == v);
    FUZZ_CHECK(v.find('|') == std::string_view::npos && v.find('\n') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned options = data[0];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (options & 1) {
        const std::size_t at = text.find('@');
        if (at != std::string::npos)
            text.replace(at, 1,
                         std::string(maxTaskLineBytes - 16 + (options >> 1) % 32,
                                     static_cast<char>(data[1])));
    }

    const LoadResult want = modelRead(text);
    const LoadResult got = parseTaskText(text);
    FUZZ_CHECK(same(want, got));
    FUZZ_CHECK(same(want, viaFile(text)));
    if (!got.stop) {
        checkTrimmed(got.config.BindAddr);
        checkTrimmed(got.config.ServerID);
        checkTrimmed(got.config.ClientID);
    }

    // trimSpace on the raw bytes: a view into them, trimmed, as the model trims.
    const std::string_view raw(text);
    const std::string_view t = trimSpace(raw);
    FUZZ_CHECK(t.data() >= raw.data() && t.data() + t.size() <= raw.data() + raw.size());
    FUZZ_CHECK(t == modelTrim(raw));
    FUZZ_CHECK(trimSpace(t) == t);

    Config cfg;
    const std::string_view firstLine = raw.substr(0, raw.find('\n'));
    if (parseSettingsLine(firstLine, cfg)) {
        checkTrimmed(cfg.BindAddr);
        checkTrimmed(cfg.ServerID);
        checkTrimmed(cfg.ClientID);
    }
    return 0;
}
