// Micro-benchmarks of the order book (fix/order_book.hpp): the cost of one
// order on a book of realistic depth. Each book is filled first with `levels`
// price levels a side, `perLevel` orders each, and kept at that depth while it
// is measured, so that every figure is of the steady state.
//   BM_BookPassiveAddCancel  an order that rests inside the book, then its cancel
//   BM_BookAggressiveTrade   an order that trades with the best offer, and the
//                            offer that takes its place again
//   BM_BookCancelReAdd       the cancel of an order in the middle of a queue
//                            and its return at the back
//   BM_BookMixedFlow         a stream of adds, crossing orders, cancels and
//                            replaces; besides the mean, p50/p99/max of one
//                            request each, timed one by one
#include "fix/order_book.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t tickUnits = Fixed::scale / 100;  // 0.01
constexpr int64_t midTicks = 10000;                // 100.00

Fixed ticks(int64_t n) { return Fixed{n * tickUnits}; }

// A small deterministic generator, so that every run sees the same flow.
struct Lcg {
    uint64_t s = 42;
    uint64_t operator()(uint64_t n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (s >> 33) % n;
    }
};

// Bids at 99.99 down, offers at 100.01 up; owner 1 holds them, ids from 1.
// Returns the next free id.
uint64_t fill(OrderBook& book, int64_t levels, int64_t perLevel, std::vector<BookEvent>& ev) {
    uint64_t id = 1;
    for (int64_t l = 0; l < levels; ++l)
        for (int64_t k = 0; k < perLevel; ++k) {
            book.add(NewOrder{{1, id++},
                              Side::Buy,
                              OrderType::Limit,
                              TimeInForce::Gtc,
                              ticks(midTicks - 1 - l),
                              Fixed::whole(10)},
                     ev);
            book.add(NewOrder{{1, id++},
                              Side::Sell,
                              OrderType::Limit,
                              TimeInForce::Gtc,
                              ticks(midTicks + 1 + l),
                              Fixed::whole(10)},
                     ev);
        }
    ev.clear();
    return id;
}

void depthLabel(benchmark::State& st) {
    st.counters["orders"] = static_cast<double>(st.range(0) * st.range(1) * 2);
}

void BM_BookPassiveAddCancel(benchmark::State& st) {
    OrderBook book;
    std::vector<BookEvent> ev;
    const int64_t levels = st.range(0);
    uint64_t id = fill(book, levels, st.range(1), ev);
    Lcg rng;
    for (auto _ : st) {
        const OrderKey key{2, id++};
        const auto l = static_cast<int64_t>(rng(static_cast<uint64_t>(levels)));
        book.add(NewOrder{key, Side::Buy, OrderType::Limit, TimeInForce::Day,
                          ticks(midTicks - 1 - l), Fixed::whole(5)},
                 ev);
        book.cancel(key, ev);
        benchmark::DoNotOptimize(ev.data());
        ev.clear();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 2);
    depthLabel(st);
}
BENCHMARK(BM_BookPassiveAddCancel)->Args({10, 10})->Args({50, 20})->Args({200, 50});

void BM_BookAggressiveTrade(benchmark::State& st) {
    OrderBook book;
    std::vector<BookEvent> ev;
    const int64_t levels = st.range(0);
    uint64_t id = fill(book, levels, st.range(1), ev);
    for (auto _ : st) {
        // Takes half an offer at the top; the offer taken in full is quoted
        // again at the same price, at the back of its queue.
        book.add(NewOrder{{2, id++},
                          Side::Buy,
                          OrderType::Limit,
                          TimeInForce::Ioc,
                          ticks(midTicks + 1),
                          Fixed::whole(5)},
                 ev);
        for (const BookEvent& e : ev)
            if (e.kind == BookEventKind::Removed && e.removeReason == RemoveReason::Filled &&
                e.order.owner == 1)
                book.add(NewOrder{{1, id++},
                                  Side::Sell,
                                  OrderType::Limit,
                                  TimeInForce::Gtc,
                                  ticks(midTicks + 1),
                                  Fixed::whole(10)},
                         ev);
        benchmark::DoNotOptimize(ev.data());
        ev.clear();
    }
    if (book.levelCount(Side::Sell) != static_cast<std::size_t>(levels))
        st.SkipWithError("the book did not keep its depth");
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
    depthLabel(st);
}
BENCHMARK(BM_BookAggressiveTrade)->Args({10, 10})->Args({50, 20})->Args({200, 50});

void BM_BookCancelReAdd(benchmark::State& st) {
    OrderBook book;
    std::vector<BookEvent> ev;
    const int64_t levels = st.range(0);
    const int64_t perLevel = st.range(1);
    const uint64_t last = fill(book, levels, perLevel, ev);
    Lcg rng;
    for (auto _ : st) {
        const OrderKey key{1, 1 + rng(last - 1)};
        const std::optional<RestingOrder> r = book.find(key);
        book.cancel(key, ev);
        book.add(NewOrder{key, r->side, OrderType::Limit, r->tif, r->price, r->qty}, ev);
        benchmark::DoNotOptimize(ev.data());
        ev.clear();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 2);
    depthLabel(st);
}
BENCHMARK(BM_BookCancelReAdd)->Args({10, 10})->Args({50, 20})->Args({200, 50});

// The orders resting, to pick cancels and replaces from: kept from the events.
struct LiveOrders {
    std::vector<OrderKey> keys;
    std::unordered_map<uint64_t, std::size_t> at;  // id -> place in keys (ids are unique)
    void add(OrderKey k) {
        at[k.id] = keys.size();
        keys.push_back(k);
    }
    void remove(OrderKey k) {
        const auto it = at.find(k.id);
        if (it == at.end()) return;
        const std::size_t i = it->second;
        at.erase(it);
        if (i + 1 != keys.size()) {
            keys[i] = keys.back();
            at[keys[i].id] = i;
        }
        keys.pop_back();
    }
    void follow(const std::vector<BookEvent>& ev) {
        for (const BookEvent& e : ev) {
            if (e.kind == BookEventKind::Added) add(e.order);
            if (e.kind == BookEventKind::Removed) remove(e.order);
            if (e.kind == BookEventKind::Trade && e.restingLeaves.zero()) remove(e.resting);
            if (e.kind == BookEventKind::Replaced && !e.keptPriority) remove(e.order);
        }
    }
};

// A flow of several sessions near the top of the book: 45 % passive adds
// within 20 ticks of the mid, 15 % crossing orders (limit Day or IOC two
// ticks through the best, market), 30 % cancels and 10 % replaces of resting
// orders; an add becomes a cancel while the book holds twice its first depth.
void BM_BookMixedFlow(benchmark::State& st) {
    OrderBook book;
    std::vector<BookEvent> ev;
    uint64_t id = fill(book, st.range(0), st.range(1), ev);
    LiveOrders live;
    for (uint64_t i = 1; i < id; ++i) live.add({1, i});
    const std::size_t cap = live.keys.size() * 2;
    book.reserve(cap + 64);
    Lcg rng;
    std::vector<int64_t> nanos;
    nanos.reserve(1 << 22);
    for (auto _ : st) {
        uint64_t what = rng(100);
        if (what < 45 && live.keys.size() >= cap) what = 70;
        const auto owner = static_cast<uint32_t>(2 + rng(8));
        const Side side = rng(2) == 0 ? Side::Buy : Side::Sell;
        const auto off = static_cast<int64_t>(1 + rng(20));
        const Fixed qty = Fixed::whole(static_cast<int64_t>(1 + rng(20)));
        const Fixed best =
            book.best(side == Side::Buy ? Side::Sell : Side::Buy).value_or(ticks(midTicks));
        const auto t0 = std::chrono::steady_clock::now();
        if (what < 45 || live.keys.empty()) {
            const Fixed price = side == Side::Buy ? ticks(midTicks - off) : ticks(midTicks + off);
            book.add(NewOrder{{owner, id++}, side, OrderType::Limit, TimeInForce::Day, price, qty},
                     ev);
        } else if (what < 60) {
            const OrderType type = what < 55 ? OrderType::Limit : OrderType::Market;
            const Fixed through = side == Side::Buy ? best + ticks(2) : best - ticks(2);
            book.add(NewOrder{{owner, id++},
                              side,
                              type,
                              what < 50 ? TimeInForce::Day : TimeInForce::Ioc,
                              through,
                              qty},
                     ev);
        } else {
            const OrderKey key = live.keys[rng(live.keys.size())];
            if (what < 90) {
                book.cancel(key, ev);
            } else {
                const std::optional<RestingOrder> r = book.find(key);
                const Fixed price =
                    r->side == Side::Buy ? ticks(midTicks - off) : ticks(midTicks + off);
                book.replace(key, price, qty, ev);
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (nanos.size() < nanos.capacity())
            nanos.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        live.follow(ev);
        ev.clear();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
    if (!nanos.empty()) {
        std::sort(nanos.begin(), nanos.end());
        auto pct = [&](double p) {
            return static_cast<double>(
                nanos[static_cast<std::size_t>(p * static_cast<double>(nanos.size() - 1))]);
        };
        st.counters["p50_ns"] = pct(0.50);
        st.counters["p99_ns"] = pct(0.99);
        st.counters["p999_ns"] = pct(0.999);
        st.counters["max_ns"] = static_cast<double>(nanos.back());
    }
    st.counters["resting"] = static_cast<double>(book.orderCount());
    st.counters["trades"] = static_cast<double>(book.lastTradeId());
}
BENCHMARK(BM_BookMixedFlow)->Args({50, 20})->Args({200, 50});

}  // namespace
