// One instrument's order book, shared by every session that trades it: price-time
// priority, an incoming order trading at the resting order's price, partial fills
// on both sides, market orders, IOC and FOK, a price band around a reference
// price, self-trade prevention between orders of one owner, cancel and replace.
// Pure: no clock, no I/O, no threads; the caller owns time and sessions.
//
// Every request appends to the caller's list the events of the changes it made,
// in the order the book changed (a replace before the trades it causes, a
// trade before the fill that empties an order, an aggressor's resting remainder
// after its trades). An order the book takes ends either resting (Added) or gone
// (Removed); an order it does not take gets one Refused and nothing else changes.
//
// Orders are kept in a pool with a free list and linked into FIFO queues at
// their price level; levels are in one ordered map per side, best first, and an
// index finds an order by key: add, cancel and replace cost O(log levels)
// besides the trades, and the maps and the index draw their nodes from a pool
// of the book's own, so that a book in its steady state does not allocate.
#pragma once

#include "fix/fixed_point.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

enum class Side : uint8_t { Buy, Sell };
enum class OrderType : uint8_t { Limit, Market };
// Day orders leave at expireDay(); GTC stay; IOC and FOK never rest (FOK trades
// its whole quantity at once or is refused).
enum class TimeInForce : uint8_t { Day, Gtc, Ioc, Fok };
// What happens when an incoming order meets a resting order of its own owner.
enum class SelfTradePrevention : uint8_t { None, CancelResting, CancelIncoming };

// An order's identity: the opaque owner (a session's index) and the owner's
// order id. Two owners may use the same id.
struct OrderKey {
    uint32_t owner = 0;
    uint64_t id = 0;
    bool operator==(const OrderKey&) const = default;
};

struct NewOrder {
    OrderKey key;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    TimeInForce tif = TimeInForce::Day;
    Fixed price;  // the limit; ignored for a market order
    Fixed qty;
};

enum class BookEventKind : uint8_t { Added, Trade, Removed, Refused, Replaced };

enum class RemoveReason : uint8_t {
    Canceled,   // by cancel()
    Filled,     // nothing left: a resting order after its last trade, or the aggressor
    Unfilled,   // the rest of a market or IOC order that found nothing more to trade
    SelfTrade,  // self-trade prevention: the resting order, or the incoming order's rest
    Expired,    // a Day order at expireDay()
};

enum class RefuseReason : uint8_t {
    OutsideBand,     // a limit price outside the band around the reference price
    FokCannotFill,   // a FOK order the book cannot fill in full
    SelfTrade,       // would trade first with its own owner's order (cancel-incoming)
    NoLiquidity,     // a market order and nothing on the other side to trade with
    BadQuantity,     // a quantity that is not positive
    BadPrice,        // a limit price that is not positive
    DuplicateOrder,  // the key of an order already in the book
    UnknownOrder,    // cancel or replace of an order not in the book
};

// A price level as it is after an event changed it; count zero: the level is gone.
struct LevelState {
    bool changed = false;  // the event changed no level when false
    Side side = Side::Buy;
    Fixed price;
    Fixed qty;
    uint32_t count = 0;
};

struct BookEvent {
    BookEventKind kind = BookEventKind::Added;
    RemoveReason removeReason = RemoveReason::Canceled;     // Removed
    RefuseReason refuseReason = RefuseReason::BadQuantity;  // Refused
    bool keptPriority = false;  // Replaced: the order kept its place in the queue
    Side side = Side::Buy;      // of `order`
    // Trade: the aggressor; otherwise the order the event is about.
    OrderKey order;
    OrderKey resting;  // Trade: the resting order
    // Added, Removed, Refused, Replaced: the order's price (new price for Replaced,
    // zero for a market order). Trade: the trade price, the resting order's.
    Fixed price;
    // Added: quantity resting. Trade: quantity traded. Removed: quantity that
    // left (zero when Filled). Refused: the order's quantity. Replaced: the new
    // quantity.
    Fixed qty;
    Fixed leaves;          // Trade: the aggressor's quantity left after it
    Fixed restingLeaves;   // Trade: the resting order's quantity left after it
    uint64_t tradeId = 0;  // Trade: from the book's counter, 1 first
    uint64_t seq = 0;      // the book's sequence number after this event
    LevelState level;      // the level the event changed, if any
};

// One price level for market data: price, total quantity, number of orders.
struct LevelView {
    Fixed price;
    Fixed qty;
    uint32_t count = 0;
    bool operator==(const LevelView&) const = default;
};

// A resting order as the book holds it.
struct RestingOrder {
    Side side = Side::Buy;
    TimeInForce tif = TimeInForce::Day;
    Fixed price;
    Fixed qty;  // left to trade
};

struct BookConfig {
    // Limit prices must lie within referencePrice * (1 ± bandFraction); either
    // zero: no band.
    Fixed referencePrice;
    Fixed bandFraction;
    SelfTradePrevention selfTrade = SelfTradePrevention::None;
};

class OrderBook {
public:
    explicit OrderBook(const BookConfig& config = {});
    // The maps and the index point at the book's own pool: a book stays where
    // it was made (hold it in a node-based container or behind a pointer).
    OrderBook(const OrderBook&) = delete;
    OrderBook& operator=(const OrderBook&) = delete;

    void add(const NewOrder& order, std::vector<BookEvent>& events);
    void cancel(OrderKey key, std::vector<BookEvent>& events);
    // A resting order's new limit price and new quantity left to trade. It
    // keeps its time priority when the price is the same and the quantity does
    // not grow; otherwise it leaves its queue and enters again as an incoming
    // order (trading if it now crosses), behind the orders already at its price.
    void replace(OrderKey key, Fixed price, Fixed qty, std::vector<BookEvent>& events);
    // The end of the trading day: every Day order leaves, in price-time order,
    // bids first.
    void expireDay(std::vector<BookEvent>& events);

    // Room for `orders` resting orders, so that the index and the pool of
    // orders do not grow (and rehash) while it trades.
    void reserve(std::size_t orders) {
        nodes_.reserve(orders);
        index_.reserve(orders);
    }

    void setReferencePrice(Fixed price);
    void setSelfTradePrevention(SelfTradePrevention mode) { config_.selfTrade = mode; }
    const BookConfig& config() const { return config_; }
    // The band's bounds (inclusive); nothing when there is no band.
    std::optional<std::pair<Fixed, Fixed>> band() const;

    std::optional<RestingOrder> find(OrderKey key) const;
    std::optional<Fixed> best(Side side) const;
    // The best `depth` levels of a side, best first, appended to `out`.
    void topLevels(Side side, std::size_t depth, std::vector<LevelView>& out) const;
    std::vector<LevelView> topLevels(Side side, std::size_t depth) const;
    std::size_t orderCount() const { return index_.size(); }
    std::size_t levelCount(Side side) const { return levels(side).size(); }
    // Incremented by every event that changes the book (a level's quantity or
    // orders): Added, Trade, Replaced and the Removed of a resting order.
    uint64_t sequence() const { return seq_; }
    uint64_t lastTradeId() const { return tradeId_; }

private:
    static constexpr uint32_t nil = UINT32_MAX;
    struct Level {
        Fixed price;
        Fixed qty;
        uint32_t count = 0;
        uint32_t head = nil;
        uint32_t tail = nil;
    };
    // Keyed so that begin() is the best level on both sides: -price for bids.
    using LevelMap = std::pmr::map<int64_t, Level>;
    struct Node {
        OrderKey key;
        Fixed qty;
        LevelMap::iterator level;
        uint32_t prev = nil;
        uint32_t next = nil;
        Side side = Side::Buy;
        TimeInForce tif = TimeInForce::Day;
    };
    struct KeyHash {
        std::size_t operator()(const OrderKey& k) const;
    };
    // The incoming order being matched.
    struct Incoming {
        OrderKey key;
        Side side;
        OrderType type;
        TimeInForce tif;
        Fixed price;
        Fixed qty;
        bool wasResting;  // a replaced order: it can be removed, never refused
    };
    struct Fillable {
        Fixed qty;
        bool blockedBySelf = false;
    };

    LevelMap& levels(Side side) { return side == Side::Buy ? bids_ : asks_; }
    const LevelMap& levels(Side side) const { return side == Side::Buy ? bids_ : asks_; }
    static int64_t levelKey(Side side, Fixed price) {
        return side == Side::Buy ? -price.units : price.units;
    }
    bool outsideBand(Fixed price) const;
    // What the other side holds that `in` could trade with, counted up to `want`.
    Fillable fillable(const Incoming& in, Fixed want) const;
    void match(const Incoming& in, std::vector<BookEvent>& events);
    void rest(const Incoming& in, std::vector<BookEvent>& events);
    uint32_t newNode();
    // Takes the order out of its level's queue and the index, erasing the level
    // when it empties; returns the level as it is left.
    LevelState unlink(uint32_t at);
    void refuse(const Incoming& in, RefuseReason why, std::vector<BookEvent>& events) const;
    void removeRestingEvent(uint32_t at, RemoveReason why, std::vector<BookEvent>& events);

    BookConfig config_;
    Fixed bandLow_;
    Fixed bandHigh_;
    bool hasBand_ = false;
    uint64_t seq_ = 0;
    uint64_t tradeId_ = 0;
    std::pmr::unsynchronized_pool_resource pool_;
    LevelMap bids_{&pool_};
    LevelMap asks_{&pool_};
    std::pmr::unordered_map<OrderKey, uint32_t, KeyHash> index_{&pool_};
    std::vector<Node> nodes_;
    uint32_t freeHead_ = nil;
};
