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
#include <optional>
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
        // The levels as last told, best first (with a depth only: without
        // one every change is told as it comes).
        std::vector<LevelView> bidView, offerView;
    };
    using LevelMap = std::map<int64_t, LevelView>;

    LevelMap& levels(Side side) { return side == Side::Buy ? bids_ : asks_; }
    const LevelMap& levels(Side side) const { return side == Side::Buy ? bids_ : asks_; }
    // The best `depth` levels of a side (0: all), best first.
    void top(Side side, uint32_t depth, std::vector<LevelView>& out) const;
    // The entries that bring `view` (a subscription's levels of `side`) to
    // the mirror's best `depth`, appended to `out`; `view` is then the new one.
    void diffView(Side side, uint32_t depth, std::vector<LevelView>& view,
                  std::vector<MdEntry>& out);
    MdEntry entry(MdUpdateAction action, Side side, const LevelView& level) const;

    std::string symbol_;
    // The mirror: price units to the level, per side (bids best first by key
    // order: keys are -price for bids).
    LevelMap bids_;
    LevelMap asks_;
    std::optional<LevelView> lastTrade_;
    std::vector<Subscription> subs_;
    // Scratch: per subscription, the entries of the current call.
    std::vector<std::vector<MdEntry>> pending_;
    std::vector<LevelView> scratch_;
};
