// The lines of a log read as records, for the drivers that take them one by
// one (the listing, --explain and --stats): a line that is no record is said
// on standard error with its place, after the output so far.
#pragma once

#include "tools/log/input.hpp"
#include "tools/log/output.hpp"
#include "tools/log/record.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qlog {

class RecordConsumer : public LineConsumer {
public:
    void line(const std::string& file, uint64_t lineNo, std::string_view text) override {
        recordsOfLine(
            text, [this](const Record& r) { record(r); },
            [&](const char* why) { torn(file, lineNo, why); });
    }
    void torn(const std::string& file, uint64_t lineNo, const char* why) override {
        out.flush();
        complain(file + ":" + std::to_string(lineNo), why);
    }
    void caughtUp() override { out.flush(); }

    Output out;

protected:
    // One whole record of the log.
    virtual void record(const Record& r) = 0;
};

}  // namespace qlog
