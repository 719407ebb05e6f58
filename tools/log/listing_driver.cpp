// The listing driver: every selected record as a line, its fields or its
// raw text.
#include "tools/log/drivers.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/input.hpp"
#include "tools/log/json.hpp"
#include "tools/log/output.hpp"
#include "tools/log/record_consumer.hpp"

namespace qlog {

void complainNoRecords(const std::vector<std::string>& files) {
    complain(files.size() == 1 ? shownName(files.front()) : "the logs", "no records");
}

namespace {

// Writes each record that passes the filter to `out` in the form the mode asks for. It keeps
// references to the options and style, so both must outlive it.
class Listing final : public RecordConsumer {
public:
    Listing(const Options& o, const Style& st) : opt_(o), style_(st) {}

    // Counted before the filter, so that runListing can tell an empty log from one where nothing
    // matched.
    uint64_t records = 0;  // whole records read, selected or not
    uint64_t shown = 0;

private:
    void record(const Record& r) override {
        ++records;
        if (opt_.filter.any() && !matches(opt_.filter, r)) return;
        switch (opt_.mode) {
            case Mode::Fields:
                if (opt_.json)
                    appendJsonRecord(out.text, r, true, scratch_);
                else
                    appendFields(out.text, r, style_, scratch_);
                break;
            case Mode::Raw: appendRaw(out.text, r.line, style_); break;
            // main sends the other modes to their own drivers, so List is what arrives here.
            default:
                if (opt_.json)
                    appendJsonRecord(out.text, r, false, scratch_);
                else
                    appendOneLine(out.text, r, style_);
                break;
        }
        ++shown;
        out.flushIfFull();
    }

    const Options& opt_;
    const Style& style_;
    std::vector<Field> scratch_;
};

}  // namespace

int runListing(const Options& o, const Style& st) {
    Listing l(o, st);
    // Standard input is not followed, even with -f; it is read to its end below.
    if (o.follow && o.files.front() != "-")
        return followFile(o.files.front(), o.fromStart ? SIZE_MAX : o.lines, l);
    const bool ok = readFiles(o.files, l);
    // flushIfFull may leave text behind, and it has to be out before the complaint and the exit
    // status.
    l.out.flush();
    if (l.records == 0 && ok) complainNoRecords(o.files);
    // An unreadable file gives 2 even when records of other files were shown.
    if (!ok) return 2;
    return l.shown > 0 ? 0 : 1;
}

}  // namespace qlog
