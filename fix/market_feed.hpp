// The market data of one instrument's book: a mirror of its levels, kept by
// the book's events alone, and the subscriptions to it, each with the levels
// it was last told. Every event of the book passes through onEvents in the
// order the book made them; each subscription gets, per call, one update with
// the entries of the levels within its depth that changed (new, changed, gone;
// a level that moves into or out of the depth is new or gone), and the trades
// when it asked for them, in the order the book changed. Pure.
#pragma once

#include "fix/market_port.hpp"
#include "fix/order_book.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MarketFeed {
public:
    explicit MarketFeed(std::string symbol);

    const std::string& symbol() const { return symbol_; }

    // The book as the mirror holds it, as `req` asks for it (depth and entry
    // types); with `keep`, the owner's subscription `req.reqId` starts from it.
    MdSnapshot subscribe(uint32_t owner, const MdRequest& req, bool keep);
    // False when the owner has no subscription of that MDReqID here.
    bool unsubscribe(uint32_t owner, std::string_view reqId);
    void unsubscribeAll(uint32_t owner);
    bool subscribed(uint32_t owner, std::string_view reqId) const;

    // The events of one request to the book, in order: the mirror follows
    // them, and each subscription whose view changed gets one update, pushed
    // to `out` with its owner.
    void onEvents(const std::vector<BookEvent>& events,
                  std::vector<std::pair<uint32_t, MdUpdate>>& out);

private:
    struct Subscription {
        uint32_t owner = 0;
        std::string reqId;
        uint32_t depth = 0;  // 0: every level
        bool bids = false, offers = false, trades = false;
        std::vector<LevelView> bidView, offerView;  // as last told (with a depth)
    };
    std::string symbol_;
    // The mirror: price units to the level, per side (bids best first by key
    // order: keys are -price for bids).
    std::map<int64_t, LevelView> bids_;
    std::map<int64_t, LevelView> asks_;
    std::optional<LevelView> lastTrade_;
    std::vector<Subscription> subs_;
};
