// The market of session mode: one order book per instrument the scenario file
// marks for it (`book`), shared by every session of the process under one
// lock, with the books' market data and the venue's own quotes where
// configured (synthetic liquidity, stepped on a thread of its own).
//
// What a session's request does to other sessions' orders and subscriptions
// waits in their inboxes; a courier thread then wakes each of them, through
// the `deliver` function the registry gives, to take it on its own thread
// (or, for a session nobody holds, under the registry's lock). The courier
// keeps the market's lock and the registry's apart: nothing ever waits for
// the registry while holding the market.
#pragma once

#include "fix/market_feed.hpp"
#include "fix/market_port.hpp"
#include "fix/scenario.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class Market final : public MarketPort {
public:
    // The books of `table`'s `book` instruments; trade ids (SecondaryExecID)
    // count from `tradeIdBase` + 1, so that they stay unique across restarts.
    Market(const ScenarioTable& table, uint64_t tradeIdBase);
    ~Market() override;
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    bool trades(std::string_view symbol) const override;
    std::vector<std::string> symbols() const override;
    void add(std::string_view symbol, const NewOrder& order,
             std::vector<MarketOrderEvent>& own) override;
    void cancel(std::string_view symbol, OrderKey key, std::vector<MarketOrderEvent>& own) override;
    void replace(std::string_view symbol, OrderKey key, Fixed price, Fixed orderQtyChange,
                 std::vector<MarketOrderEvent>& own) override;
    void take(uint32_t owner, MarketInbox& out) override;
    MdAnswer subscribe(uint32_t owner, const MdRequest& req) override;
    MdRefusal unsubscribe(uint32_t owner, std::string_view reqId) override;
    void unsubscribeAll(uint32_t owner) override;

    // Puts the sessions' live orders back in their books, each book in the
    // order of their priorities; what that does to them waits in their
    // inboxes. Before start().
    void rebuild(std::vector<BookedOrder> orders);

    // Starts the courier (waking owners through `deliver`) and the venue's
    // quotes. Once.
    void start(std::function<void(uint32_t owner)> deliver);

    // Instruments with the venue's quotes.
    std::size_t quotedCount() const;

    struct State;

private:
    std::unique_ptr<State> st_;
};

// The process's market: made by openMarket when the scenario table has `book`
// instruments (session mode, at start-up), null otherwise.
Market* processMarket();
Market* openMarket(const ScenarioTable& table);
