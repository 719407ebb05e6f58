/*
 * Lines go from a LineReader to a LineConsumer, either from each named file up to its end or from
 * one file that is polled for ever. Once lines have been handed on, caughtUp comes before a
 * message about the file, so the consumer's output stays ahead of it, and restart follows when
 * numbering begins again. Following keeps two positions in step, the reader's and the one in
 * FollowState, since checkFollow judges the file by the latter.
 */
#include "tools/log/input.hpp"

#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "tools/log/follow.hpp"
#include "tools/log/line_reader.hpp"
#include "tools/log/output.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace qlog {

std::string shownName(const std::string& file) { return file == "-" ? "(standard input)" : file; }

namespace {

// Reads one file to its end; false when it cannot be read.
bool readFile(const std::string& name, LineConsumer& to) {
    // Stays invalid for "-", so the reader below takes STDIN_FILENO and standard input is not
    // closed on return.
    UniqueFd file;
    if (name != "-") {
        file.reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid()) {
            complain(name, errorText(errno));
            return false;
        }
    }
    LineReader reader(file.valid() ? file.get() : STDIN_FILENO);
    const std::string shown = shownName(name);
    const bool runs = to.takesRuns();
    bool ok = true;
    std::string_view text;
    bool done = false;
    while (!done) {
        const LineReader::Got got = runs ? reader.nextRun(text) : reader.next(text);
        switch (got) {
            case LineReader::Got::Line:
                if (runs)
                    to.runOfLines(shown, text);
                else
                    to.line(shown, reader.lineNumber(), text);
                break;
            case LineReader::Got::TooLong: to.torn(shown, reader.lineNumber(), tooLongText); break;
            // The unfinished piece has not been counted yet, hence the plus one. It must be
            // dropped because the loop goes on and would otherwise meet it again.
            case LineReader::Got::Partial:
                to.torn(shown, reader.lineNumber() + 1,
                        "not a whole record (no line end), skipped");
                reader.dropPending();
                break;
            case LineReader::Got::Error: {
                // Saved first, as the consumer's output in caughtUp may change errno.
                const int err = errno;
                to.caughtUp();
                complain(shown, errorText(err));
                ok = false;
                done = true;
                break;
            }
            case LineReader::Got::End: done = true; break;
        }
    }
    to.caughtUp();
    to.restart();  // each file from its line 1
    return ok;
}

}  // namespace

bool readFiles(const std::vector<std::string>& files, LineConsumer& to) {
    bool ok = true;
    // The call stands left of && so that files after a failed one are still read.
    for (const std::string& f : files) ok = readFile(f, to) && ok;
    return ok;
}

int followFile(const std::string& name, std::size_t lastLines, LineConsumer& to) {
    FollowState fs;
    fs.path = name;
    if (!openFollow(fs, lastLines)) {
        complain(name, errorText(errno));
        return 2;
    }
    // Reading starts at the offset openFollow left the descriptor at. The reader is not told of
    // skipped lines, so numbers count from there.
    LineReader reader(fs.fd.get());
    std::string_view text;
    while (true) {
        const LineReader::Got got = reader.next(text);
        if (got == LineReader::Got::Line) {
            noteLine(fs, text, reader.lastLineBytes());
            to.line(name, reader.lineNumber(), text);
            continue;
        }
        if (got == LineReader::Got::TooLong) {
            // The byte count includes what was dropped from the line; without it `consumed` would
            // fall behind the file and the next tail comparison would look in the wrong place.
            noteLine(fs, text, reader.lastLineBytes());
            to.torn(name, reader.lineNumber(), tooLongText);
            continue;
        }
        if (got == LineReader::Got::Error) {
            const int err = errno;
            to.caughtUp();
            complain(name, errorText(err));
            return 2;
        }
        // No more data for now.
        to.caughtUp();
        to.idle();
        // Look at the file just before reading on, so that a file cut and
        // written again meanwhile is not read from the old place.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Change c = checkFollow(fs);
        // An unfinished line stays pending in the reader, and a later read can complete it.
        if (c == Change::None) continue;
        if (!reader.pending().empty())
            to.torn(name, reader.lineNumber() + 1, "not a whole record (file cut), skipped");
        to.caughtUp();
        complain(name, c == Change::Truncated ? "truncated; reading from its start"
                                              : "replaced; following the new file");
        // After a replacement the old descriptor is closed and fs.fd holds the new one, so the
        // reader must switch before it reads again.
        reader.reset(fs.fd.get());
        to.restart();
    }
}

}  // namespace qlog
