// The venue's own resting orders around a mid price that moves by a seeded
// random walk, so that an instrument has a market before any client trades in
// it. Pure and reproducible: the walk draws from splitmix64 (not from the std
// distributions, whose output differs between library versions), so the same
// seed gives the same quotes on every build. The caller steps it on its timer
// and sends the cancels and adds to the book under the venue's owner index.
//
// Quotes are on the tick grid: `levels` bids from the best bid down and
// `levels` offers from the best bid + spread up, one tick apart, `size` each.
// A step moves the best bid by -maxStep..+maxStep ticks (kept within
// maxDriftTicks of where it started when that is not zero, and the lowest bid
// at least one tick); quotes whose price is still wanted stay (keeping their
// place in the book's queues), the others are canceled and the missing prices
// quoted anew.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/order_book.hpp"

#include <cstdint>
#include <vector>

struct LiquidityConfig {
    uint64_t seed = 1;
    Fixed reference;             // the starting mid price
    Fixed tick;                  // the price grid, positive
    uint32_t levels = 5;         // quotes per side
    Fixed size;                  // quantity of each quote
    Fixed spread;                // best offer - best bid; rounded up to whole ticks, at least one
    uint32_t maxStep = 1;        // ticks the walk moves at most per step
    uint32_t maxDriftTicks = 0;  // how far (ticks) the best bid may wander; 0: no bound
    uint32_t owner = 0;          // the venue's owner index in the book
};

// One of the venue's quotes: the key it has in the book.
struct Quote {
    OrderKey key;
    Side side = Side::Buy;
    Fixed price;
    Fixed qty;
    bool operator==(const Quote&) const = default;
};

// What the book must be told to bring the venue's quotes to the new mid: the
// cancels first (so that new quotes never meet old ones), then the adds,
// best prices first.
struct LiquidityStep {
    std::vector<OrderKey> cancels;
    std::vector<Quote> adds;
    bool operator==(const LiquidityStep&) const = default;
};

class SyntheticLiquidity {
public:
    explicit SyntheticLiquidity(const LiquidityConfig& config);

    // The first quotes (adds only); a later call quotes again what is missing.
    LiquidityStep start();
    // One step of the walk and the changes it needs.
    LiquidityStep step();
    // A quote traded in the book: it is forgotten when nothing is left, and the
    // next step quotes its price again.
    void traded(OrderKey key, Fixed qty);

    Fixed bestBid() const { return ticks(bidTicks_); }
    Fixed bestOffer() const { return ticks(bidTicks_ + spreadTicks_); }
    // The quotes live now, bids best first then offers best first.
    const std::vector<Quote>& quotes() const { return quotes_; }

private:
    Fixed ticks(int64_t n) const { return Fixed{n * config_.tick.units}; }
    uint64_t next();  // splitmix64
    LiquidityStep requote();

    LiquidityConfig config_;
    uint64_t state_;
    int64_t spreadTicks_ = 1;
    int64_t startTicks_ = 0;
    int64_t bidTicks_ = 0;
    uint64_t nextId_ = 1;
    std::vector<Quote> quotes_;
};
