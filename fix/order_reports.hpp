// The bodies VenueOrders sends: the ExecutionReport (MsgType 8) of an order
// and the OrderCancelReject (MsgType 9). Fields each end with SOH; the session
// adds the header. Every number is written exactly (appendFixed). Pure.
#pragma once

#include "fix/venue_order.hpp"

#include <string>
#include <string_view>

// What one ExecutionReport says beyond the order's own fields.
struct ReportFacts {
    char execType = '0';
    OrdState ordStatus = OrdState::New;
    std::string_view clOrdID;      // 11; the order's own when empty
    std::string_view origClOrdID;  // 41 when not empty
    std::string_view execId;       // 17
    // 527 (SecondaryExecID) when not empty: the id of a trade in the book, the
    // same on both sides' reports of it (FIX 4.2 has no such field).
    std::string_view tradeMatchId;
    int rejReason = -1;                    // 103 when 0 or more
    int restateReason = -1;                // 378 when 0 or more
    std::optional<Fixed> lastQty, lastPx;  // 32 and 31 on a trade
    std::string_view text;                 // 58 when not empty
    int64_t transactWallMs = 0;            // 60
};

// ExecutionReport body: 37 11 41 17 527 150 39 103 378 1 55 54 38 40 44 59 32 31 151 14 6 60 58.
// LeavesQty is OrderQty - CumQty while the order lives, 0 once done.
void appendExecReport(std::string& body, const VenueOrders::Order& o, const ReportFacts& f);

// OrderCancelReject body: 37 11 41 39 434 102 58.
void appendCancelRejectBody(std::string& body, std::string_view orderId, std::string_view clOrdID,
                            std::string_view origClOrdID, OrdState status, bool replace, int reason,
                            std::string_view text);

// UTCTimestamp "YYYYMMDD-HH:MM:SS.mmm" of wall milliseconds, and the timespec.
timespec wallOfMs(int64_t ms);
int64_t msOfWall(const timespec& t);
