// "quorvane-session.SERVERID.CLIENTID.orders": the live orders of a session,
// kept beside its numbers so that a restart, kill -9 included, finds every resting, partly
// filled or pending order where it stood. An append-only file of lines
// "ORDERID RECORD" (the order's record after a change) and "ORDERID" (the
// order is done); the last line of an order wins. Read once at start-up and
// written compacted (the live orders only); compacted again when it has grown
// well past them.
#pragma once

#include "base/unique_fd.hpp"
#include "fix/session_clock.hpp"
#include "fix/venue_orders.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The order file of the single session before sessions had files of their
// own: the settings line's session takes it over at start-up.
inline constexpr const char* legacyOrderFileName = "quorvane-session.orders";

// The lines of a journal as the orders they leave live: each order's last
// record, in the order the orders first appeared; lines that are not of the
// form counted in `damaged`.
struct JournalContents {
    std::vector<std::pair<std::string, std::string>> live;  // OrderID, record
    std::size_t damaged = 0;
};
JournalContents readJournalText(std::string_view text);

class OrderJournal {
public:
    // Reads `path` (a missing file is an empty journal), restores its live
    // orders into `venue` and rewrites the file with them alone. Returns what
    // the console is to say about it ("" when there was nothing to say).
    // Failures leave the orders in memory only, said in the text.
    std::string open(const char* path, VenueOrders& venue, const SessionClock& now);

    // How many orders open took back.
    std::size_t restored() const { return restored_; }

    // Appends the records of the orders `ids` (from `venue`) in one write(2).
    void save(const VenueOrders& venue, const std::vector<std::string>& ids);

private:
    void compact(const VenueOrders& venue);

    std::string path_;
    UniqueFd fd_;
    std::unordered_set<std::string> live_;
    std::size_t lines_ = 0;  // lines in the file
    std::size_t restored_ = 0;
    std::string buf_;
};
