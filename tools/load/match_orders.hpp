// The match mode's orders and trades: which side an order takes, its ClOrdID
// and how a report names it back, and the pairing of the two reports of one
// trade by the trade id both carry in SecondaryExecID (527). No I/O, no clock reads: times are
// handed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Connection `conn` buys with its even orders when `conn` is even, with its
// odd ones when it is odd: consecutive connections take opposite sides, and
// every connection alternates, so that the book stays balanced whatever the
// pace of each connection.
inline bool matchBuys(uint32_t conn, uint64_t order) { return (conn + order) % 2 == 0; }

// "M<conn>-": the start of the ClOrdIDs of connection `conn`'s orders, which
// end with the order's number (from 0).
std::string matchClOrdIdPrefix(uint32_t conn);

// The number of the order a ClOrdID names, when it starts with `prefix` and
// ends with digits only.
std::optional<uint64_t> matchOrderNumber(std::string_view clOrdId, std::string_view prefix);

// Whether two decimal texts are the same number ("100", "100.00", "0100.0").
// Both must be plain decimals (digits with at most one point).
bool sameDecimal(std::string_view a, std::string_view b);

// One side's report of a trade.
struct TradeHalf {
    uint64_t sentAt = 0;  // when the order it fills was sent
    bool buy = false;
    std::string lastPx;   // 31
    std::string lastQty;  // 32
};

// The reports of trades whose other side has not come yet, by trade id.
class TradePairs {
public:
    enum class Outcome {
        Waiting,   // the first report of this trade
        Complete,  // the second, consistent with the first
        Mismatch,  // the second, but both sides alike, or price or quantity differ
    };
    // Adds one side's report of trade `id`. On Complete (and Mismatch),
    // `aggressorSentAt` is the later sending time of the two orders: the order
    // that crossed.
    Outcome add(std::string_view id, TradeHalf half, uint64_t& aggressorSentAt);
    // Trades with one report only.
    std::size_t waiting() const { return halves_.size(); }

private:
    std::unordered_map<std::string, TradeHalf> halves_;
};
