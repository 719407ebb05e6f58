// --orders: the life of each venue order from the audit log, collected from
// the server's ExecutionReports (8) and OrderCancelRejects (9). An order is
// known per connection (peer) by its OrderID (37); a report without one (a
// rejected order, "NONE") by its ClOrdID. A replace gives the order a new
// ClOrdID (11, with the old one in OrigClOrdID 41): the chain is kept. An
// OrderCancelReject of an order the server does not know (37 NONE) is a life
// of its own, named by the OrigClOrdID it asked for.
//
// Pure: records in, lives out; no output, no clock.
#pragma once

#include "tools/log/record.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace qlog {

struct OrderStep {
    std::string time;   // "HH:MM:SS.mmm" of the record
    std::string state;  // "New", "PartiallyFilled", "Replaced", "CancelRejected"...
};

struct OrderFill {
    std::string qty, px;  // LastQty (32), LastPx (31), as the log writes them
    std::string time;
};

struct OrderLife {
    std::string peer;
    std::string orderId;                // empty when the server gave none
    std::vector<std::string> clOrdIds;  // the first, then each replace's
    std::string symbol, side;           // Side as written ("1")
    std::vector<OrderStep> steps;
    std::vector<OrderFill> fills;
    std::string final;  // the last OrdStatus in words; "Unknown" for a cancel reject of none
};

class OrderCollector {
public:
    // Every record to be looked at, in log order.
    void add(const Record& r);
    // The lives in the order their first record came.
    const std::vector<OrderLife>& orders() const { return lives_; }

private:
    OrderLife& lifeFor(std::string_view peer, std::string_view orderId, std::string_view clOrdId,
                       std::string_view origClOrdId);
    std::vector<OrderLife> lives_;
    // "peer|37=OrderID" and "peer|11=ClOrdID" to the index of the life.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<Field> fields_;
};

// "Buy", "Sell", or the value as written.
std::string sideWord(std::string_view side);

}  // namespace qlog
