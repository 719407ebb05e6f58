/*
 * Keeps a session's live orders on disk as an append-only journal and brings them back at
 * start-up. OrderJournal::open reads the whole file, reduces it to each order's last record
 * through readJournalText, restores those into the venue and rewrites the file through compact.
 * After that, save appends the changed orders and calls compact again once dead lines pile up.
 * `live_` holds the ids that compact writes out, and `lines_` is weighed against its size. Without
 * a valid `fd_`, as before open, save writes nothing.
 */
#include "server/order_journal.hpp"

#include "base/sys_error.hpp"
#include "base/write_all.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// A journal larger than this is not read (a file this size is not ours).
constexpr std::size_t maxJournalBytes = std::size_t{1} << 30;

// Compacted when its lines pass twice the live orders plus this.
constexpr std::size_t compactSlack = 10000;

// Reads into the string itself, never through a buffer on the stack: a
// session's files are read on its connection's thread, whose touched stack
// pages stay resident while the connection lives.
bool readWhole(int fd, std::string& out) {
    constexpr std::size_t chunk = 65536;
    for (;;) {
        const std::size_t had = out.size();
        if (had + chunk > maxJournalBytes + chunk) {
            errno = EFBIG;
            return false;
        }
        // The string grows by a full chunk before each read and is trimmed to what arrived: a
        // 100-byte file goes to 65536, back to 100, then up and back once more for the read that
        // returns 0.
        out.resize(had + chunk);
        const ssize_t n = ::read(fd, out.data() + had, chunk);
        out.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Exactly 1 GiB still passes. Setting errno lets the caller word this refusal like a
        // failed read.
        if (out.size() > maxJournalBytes) {
            errno = EFBIG;
            return false;
        }
    }
}

// Only '!' to '~' are allowed: a space would end the id early in the line. Bytes above 127 fail
// whether char is signed or not.
bool soundId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

JournalContents readJournalText(std::string_view text) {
    JournalContents c;
    std::unordered_map<std::string, std::size_t> at;  // OrderID -> index in c.live
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // A last line without its newline was cut short by a crash mid-write.
        if (nl == std::string_view::npos) {
            ++c.damaged;
            break;
        }
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        const std::size_t sp = line.find(' ');
        const std::string_view id = line.substr(0, sp);
        // An id followed by a space and nothing more is damaged, not done: an empty record would
        // be taken for a finished order further down.
        if (!soundId(id) || (sp != std::string_view::npos && sp + 1 == line.size())) {
            ++c.damaged;
            continue;
        }
        const std::string key(id);
        const auto it = at.find(key);
        if (sp == std::string_view::npos) {  // done
            // The entry is emptied, not erased, because `at` holds indexes into c.live that an
            // erase would shift. After "A r1", "B r2", "A", "A r3" the result is A with r3, then B
            // with r2. A done line for an id not seen before is ignored and not counted as
            // damaged.
            if (it != at.end()) c.live[it->second].second.clear();
            continue;
        }
        const std::string_view record = line.substr(sp + 1);
        if (it != at.end()) {
            c.live[it->second].second.assign(record);
        } else {
            at.emplace(key, c.live.size());
            c.live.emplace_back(key, std::string(record));
        }
    }
    std::erase_if(c.live, [](const auto& p) { return p.second.empty(); });
    return c;
}

std::string OrderJournal::open(const char* path, VenueOrders& venue, const SessionClock& now) {
    path_ = path;
    std::string text;
    std::string say;
    {
        UniqueFd in(::open(path, O_RDONLY | O_CLOEXEC));
        // A missing file goes on with empty text and so gives an empty journal. Any other failure
        // returns before compact, which would replace a file that could not be read.
        if (!in.valid() && errno != ENOENT)
            return std::string("Order file error: open ") + path + ": " + sysErrorText(errno) +
                   "; orders are kept in memory only";
        if (in.valid() && !readWhole(in.get(), text))
            return std::string("Order file error: read ") + path + ": " + sysErrorText(errno) +
                   "; orders are kept in memory only";
    }
    const JournalContents c = readJournalText(text);
    std::size_t restored = 0, refused = 0;
    std::string firstWhy;
    for (const auto& [id, record] : c.live) {
        std::string why;
        if (venue.restore(record, now, why)) {
            ++restored;
        } else {
            if (firstWhy.empty()) {
                firstWhy = id;
                firstWhy += ": ";
                firstWhy += why;
            }
            ++refused;
        }
    }
    restored_ = restored;
    if (restored > 0) say = std::to_string(restored) + " live order(s) taken back from " + path;
    // Records the venue refused are counted together with malformed lines, but only the first
    // refusal is quoted with its id and reason.
    if (c.damaged + refused > 0) {
        if (!say.empty()) say += "; ";
        say += std::to_string(c.damaged + refused) + " damaged line(s) of " + path + " skipped";
        if (!firstWhy.empty()) say += " (first: " + firstWhy + ")";
    }
    // Goes by what the venue can write back, so a refused record without an order behind it is
    // dropped by the rewrite that follows.
    for (const auto& entry : c.live)
        if (!venue.recordOf(entry.first).empty()) live_.insert(entry.first);
    // The rewrite also removes a cut last line, which the next appended line would otherwise run
    // into.
    compact(venue);
    if (!fd_.valid()) {
        if (!say.empty()) say += "; ";
        say += std::string("Order file error: write ") + path + ": " + sysErrorText(errno) +
               "; orders are kept in memory only";
    }
    return say;
}

void OrderJournal::compact(const VenueOrders& venue) {
    const std::string tmp = path_ + ".new";
    // Written beside the journal and renamed over it only when complete, so a process killed
    // halfway leaves the old file under its name.
    UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) return;
    buf_.clear();
    std::size_t lines = 0;
    for (const std::string& id : live_) {
        const std::string record = venue.recordOf(id);
        if (record.empty()) continue;
        buf_ += id;
        buf_ += ' ';
        buf_ += record;
        buf_ += '\n';
        ++lines;
    }
    if (!writeAll(out.get(), buf_) || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        // At start-up there is no descriptor yet, so the old file is opened for appending. Later,
        // the current descriptor still refers to the unreplaced file and stays in use.
        if (!fd_.valid())
            fd_.reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        return;
    }
    // `out` now refers to the file under the journal's name and stands at its end, so later writes
    // append. The former descriptor would write to the replaced file.
    fd_ = std::move(out);
    lines_ = lines;
}

void OrderJournal::save(const VenueOrders& venue, const std::vector<std::string>& ids) {
    buf_.clear();
    for (const std::string& id : ids) {
        const std::string record = venue.recordOf(id);
        buf_ += id;
        if (record.empty()) {
            // An order the file never held needs no line to say it is done.
            if (live_.erase(id) == 0) {
                // Takes back the id added above, before it was known whether a line was needed.
                buf_.resize(buf_.size() - id.size());
                continue;
            }
        } else {
            live_.insert(id);
            buf_ += ' ';
            buf_ += record;
        }
        buf_ += '\n';
        ++lines_;
    }
    if (buf_.empty() || !fd_.valid()) return;
    writeAll(fd_.get(), buf_);
    if (lines_ > 2 * live_.size() + compactSlack) compact(venue);
}
