// The log's lines handed to a driver: whole files (or standard input) read
// to their end, or one file followed as it grows (-f). What a driver does
// with the lines is its own; the reading, the line numbers and the messages
// about files are here.
#pragma once

#include "tools/log/record.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlog {

// What a driver does with the lines of the log.
class LineConsumer {
public:
    virtual ~LineConsumer() = default;
    // One line, without its line feed: line `lineNo` of `file` (the name
    // as shown in messages).
    virtual void line(const std::string& file, uint64_t lineNo, std::string_view text) = 0;
    // Whether whole runs of lines are taken at once (runOfLines) when a
    // file is read to its end; line numbers are then the consumer's to count.
    virtual bool takesRuns() const { return false; }
    // Whole lines of `file`, each with its line feed (only when takesRuns()).
    virtual void runOfLines(const std::string& file, std::string_view run) {
        (void)file;
        (void)run;
    }
    // A line not read as a record, for this reason (a static text).
    virtual void torn(const std::string& file, uint64_t lineNo, const char* why) = 0;
    // Everything given so far put out: before a message of the program's
    // own about the file, and when following, whenever no more data is
    // there.
    virtual void caughtUp() = 0;
    // Following: no more data for now (after caughtUp).
    virtual void idle() {}
    // The next line is line 1 of a file read anew (after caughtUp).
    virtual void restart() {}
};

// Reads each file (or "-", standard input) to its end. A file that cannot
// be read is named on standard error; returns false when there was one.
bool readFiles(const std::vector<std::string>& files, LineConsumer& to);

// Follows `name` for ever from its last `lastLines` whole lines (SIZE_MAX:
// from its start), across truncation and replacement; returns only when it
// cannot be read (said on standard error), with exit status 2.
int followFile(const std::string& name, std::size_t lastLines, LineConsumer& to);

// The records of one line (without its line feed), or the reason it is not
// one: a line holding a cut record before a whole one gives both, in order.
// A CR before the line end (a log copied through tools that end lines with
// CR LF) is the line end's, not the message's.
template <typename OnRecord, typename OnTorn>
void recordsOfLine(std::string_view text, OnRecord&& onRecord, OnTorn&& onTorn) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    while (true) {
        const ParseResult p = parseRecord(text);
        if (p.whole) {
            onRecord(p.record);
            return;
        }
        onTorn(notWholeText);
        if (p.nextStart == std::string_view::npos) return;
        text.remove_prefix(p.nextStart);
    }
}

// The name a file is shown by in messages: "(standard input)" for "-".
std::string shownName(const std::string& file);

}  // namespace qlog
