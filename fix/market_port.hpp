// What a session sees of the market: the order books its instruments trade in
// (shared by every session of the process), and their market data. The
// session's venue (venue_orders.hpp) hands it the orders of instruments that
// trade in a book; the session machine hands it MarketDataRequests and
// SecurityListRequests. The server implements it (one process-wide market
// under one lock); tests implement it with a book of their own. Data types
// and an interface only. Pure.
//
// Each session is an owner (its index in the market). Whatever the books do
// to an owner's orders or subscriptions because of another owner's request
// waits in the owner's inbox, in the order the books changed, until the
// owner takes it; the server wakes the owner's thread to do so. The owner's
// own requests first hand it what waited, then their own events, so that
// after every call the venue's view of its orders is the book's.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/order_book.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The owner index of the venue's own quotes (synthetic liquidity).
inline constexpr uint32_t venueOwner = UINT32_MAX;

// --- market data ---------------------------------------------------------------

// MDEntryType (269) values served.
enum class MdEntryType : char { Bid = '0', Offer = '1', Trade = '2' };

// MDUpdateAction (279).
enum class MdUpdateAction : char { New = '0', Change = '1', Delete = '2' };

// A MarketDataRequest (V) as read and checked by the session: the
// subscription is one of snapshot ('0'), snapshot plus updates ('1') or
// unsubscribe ('2').
struct MdRequest {
    std::string reqId;                 // 262
    char subscription = '0';           // 263
    uint32_t depth = 0;                // 264: 0 is the whole book, 1 the top of the book
    bool bids = false;                 // 269=0 asked
    bool offers = false;               // 269=1 asked
    bool trades = false;               // 269=2 asked
    std::vector<std::string> symbols;  // 55 of each NoRelatedSym entry
};

// One instrument's book as a snapshot shows it: the levels asked for (best
// first, at most the depth asked) and the last trade, if any and if asked.
struct MdSnapshot {
    std::string symbol;
    std::vector<LevelView> bids;
    std::vector<LevelView> offers;
    std::optional<LevelView> lastTrade;  // price and quantity (count 1)
};

// One entry of an incremental refresh: a level of `symbol` that is new,
// changed or gone (price, the quantity and orders now), or a trade (New,
// Trade, its price and quantity).
struct MdEntry {
    MdUpdateAction action = MdUpdateAction::New;
    MdEntryType type = MdEntryType::Bid;
    std::string symbol;
    Fixed price;
    Fixed qty;
    uint32_t count = 0;
    bool operator==(const MdEntry&) const = default;
};

// One MarketDataIncrementalRefresh (X) for one subscription: the entries of
// one request to a book, in the order the book changed. Without entries: the
// market ended the subscription (its session fell too far behind).
struct MdUpdate {
    std::string reqId;
    std::vector<MdEntry> entries;
};

// Why a subscription was refused (MDReqRejReason 281 where it has one).
enum class MdRefusal : uint8_t {
    None,
    UnknownSymbol,   // 0: a symbol that trades in no book (`symbol` names it)
    DuplicateReqId,  // 1: the owner has a subscription of this MDReqID
    UnknownReqId,    // an unsubscribe of an MDReqID the owner does not have
    TooMany,         // the owner holds maxSubscriptions already
};

// How many subscriptions one owner may keep at a time.
inline constexpr std::size_t maxSubscriptions = 1000;

// How many updates may wait in one owner's inbox; past it (its session does
// not keep up) its subscriptions end, each with an update without entries.
inline constexpr std::size_t maxWaitingUpdates = 100000;

struct MdAnswer {
    MdRefusal refusal = MdRefusal::None;
    std::string symbol;                 // UnknownSymbol: the symbol
    std::vector<MdSnapshot> snapshots;  // None: one per symbol asked, in the request's order
};

// What waited for an owner: the events of its orders (BookEvent::order or
// BookEvent::resting is one of its keys, `symbol` the book's) and the market
// data of its subscriptions, each in the order the books changed.
struct MarketOrderEvent {
    std::string symbol;
    BookEvent event;
};
struct MarketInbox {
    std::vector<MarketOrderEvent> orders;
    std::vector<MdUpdate> data;
    bool empty() const { return orders.empty() && data.empty(); }
    void clear() {
        orders.clear();
        data.clear();
    }
};

// An order of a session to put back in its book at start-up: the books are
// rebuilt from every session's live orders, each book in the order `priority`
// gives (the book sequence number at which the order last took its place).
struct BookedOrder {
    std::string symbol;
    uint64_t priority = 0;
    NewOrder order;
};

class MarketPort {
public:
    virtual ~MarketPort() = default;

    // Whether orders for `symbol` trade in a book (else the venue's scenarios
    // decide them).
    virtual bool trades(std::string_view symbol) const = 0;
    // The instruments that trade in a book, in the order configured.
    virtual std::vector<std::string> symbols() const = 0;

    // Book requests of `owner` (the key's owner is the caller's). The events
    // of the owner's orders, those that waited first, are appended to `own`.
    virtual void add(std::string_view symbol, const NewOrder& order,
                     std::vector<MarketOrderEvent>& own) = 0;
    virtual void cancel(std::string_view symbol, OrderKey key,
                        std::vector<MarketOrderEvent>& own) = 0;
    // A replace: the new limit price, and the change of OrderQty (new less
    // old), which the market applies to what the book has left of the order
    // (a fill the owner has not taken yet counts): nothing left is refused
    // (BadQuantity) and the book is not changed.
    virtual void replace(std::string_view symbol, OrderKey key, Fixed price, Fixed orderQtyChange,
                         std::vector<MarketOrderEvent>& own) = 0;

    // Takes what waits for `owner`.
    virtual void take(uint32_t owner, MarketInbox& out) = 0;

    // Market data: a snapshot request answers snapshots only; a subscription
    // also keeps the owner's MDReqID until it unsubscribes or leaves, its
    // updates then waiting in the inbox.
    virtual MdAnswer subscribe(uint32_t owner, const MdRequest& req) = 0;
    virtual MdRefusal unsubscribe(uint32_t owner, std::string_view reqId) = 0;
    // The owner's connection ended: all its subscriptions end.
    virtual void unsubscribeAll(uint32_t owner) = 0;
};
