// The venue's quotes: the seeded walk of the best bid and the requote it needs.
#include "fix/synthetic_liquidity.hpp"

#include <algorithm>

// Keeps a ladder of quotes around a walking best bid and tells the caller what to cancel and add
// in the book. The constructor fixes the starting bid, step moves it, and requote compares quotes_
// with the ladder now wanted. traded shrinks or removes quotes, which leaves holes for the next
// requote to fill. quotes_ matches the book only while the caller applies each step and reports
// each trade.
SyntheticLiquidity::SyntheticLiquidity(const LiquidityConfig& config)
    : config_(config), state_(config.seed) {
    // Must come first: the tick is a divisor below, so it cannot stay at zero.
    if (!config_.tick.positive()) config_.tick = Fixed{1};
    if (config_.levels == 0) config_.levels = 1;
    const int64_t tick = config_.tick.units;
    // Rounds up to whole ticks: spread 25 on tick 10 gives 3. With reference 1000 the bid is then
    // (2000 - 30) / 20 = 98 ticks, so the quotes open at 980 and 1010.
    spreadTicks_ = std::max<int64_t>(1, (config_.spread.units + tick - 1) / tick);
    // The best bid half a spread below the reference, on the grid; the lowest
    // bid at least one tick.
    const int64_t bid = (2 * config_.reference.units - spreadTicks_ * tick) / (2 * tick);
    startTicks_ = std::max<int64_t>(bid, config_.levels);
    bidTicks_ = startTicks_;
}

uint64_t SyntheticLiquidity::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

LiquidityStep SyntheticLiquidity::start() { return requote(); }

LiquidityStep SyntheticLiquidity::step() {
    // The span is odd, so moves are symmetric around zero: maxStep 2 gives span 5, remainders 0 to
    // 4 and moves of -2 to +2.
    const auto span = static_cast<uint64_t>(config_.maxStep) * 2 + 1;
    const int64_t delta = static_cast<int64_t>(next() % span) - config_.maxStep;
    int64_t bid = bidTicks_ + delta;
    if (config_.maxDriftTicks != 0)
        bid = std::clamp<int64_t>(bid, startTicks_ - config_.maxDriftTicks,
                                  startTicks_ + config_.maxDriftTicks);
    // Applied after the drift limit, so the floor wins: start 6, drift 4 and 5 levels allow a bid
    // of 2 at first, raised to 5 here.
    bidTicks_ = std::max<int64_t>(bid, config_.levels);
    return requote();
}

void SyntheticLiquidity::traded(OrderKey key, Fixed qty) {
    const auto it =
        std::find_if(quotes_.begin(), quotes_.end(), [&](const Quote& q) { return q.key == key; });
    if (it == quotes_.end()) return;
    it->qty -= qty;
    // A partly traded quote stays with its smaller quantity; requote looks at side and price only
    // and does not top it up.
    if (!it->qty.positive()) quotes_.erase(it);
}

LiquidityStep SyntheticLiquidity::requote() {
    const int64_t levels = config_.levels;
    const int64_t askTicks = bidTicks_ + spreadTicks_;
    // In ticks, with best bid 98, spread 3 and 5 levels, bids at 94 to 98 and offers at 101 to 105
    // are kept.
    auto wanted = [&](const Quote& q) {
        const int64_t at = q.price.units / config_.tick.units;
        return q.side == Side::Buy ? at <= bidTicks_ && at > bidTicks_ - levels
                                   : at >= askTicks && at < askTicks + levels;
    };
    LiquidityStep out;
    std::vector<Quote> kept;
    kept.reserve(quotes_.size());
    for (const Quote& q : quotes_) {
        if (wanted(q)) {
            kept.push_back(q);
        } else {
            out.cancels.push_back(q.key);
        }
    }
    // Rebuilt in ladder order, which gives quotes() its best-first order. Surviving quotes keep
    // their key and remaining quantity; new ones take a fresh id.
    quotes_.clear();
    for (const Side side : {Side::Buy, Side::Sell}) {
        for (int64_t k = 0; k < levels; ++k) {
            const Fixed price = ticks(side == Side::Buy ? bidTicks_ - k : askTicks + k);
            const auto it = std::find_if(kept.begin(), kept.end(), [&](const Quote& q) {
                return q.side == side && q.price == price;
            });
            if (it != kept.end()) {
                quotes_.push_back(*it);
                continue;
            }
            const Quote q{OrderKey{config_.owner, nextId_++}, side, price, config_.size};
            quotes_.push_back(q);
            out.adds.push_back(q);
        }
    }
    return out;
}
