// placeholder until the feed lands
#include "fix/market_feed.hpp"
MarketFeed::MarketFeed(std::string symbol) : symbol_(std::move(symbol)) {}
MdSnapshot MarketFeed::subscribe(uint32_t, const MdRequest&, bool) { return {}; }
bool MarketFeed::unsubscribe(uint32_t, std::string_view) { return false; }
void MarketFeed::unsubscribeAll(uint32_t) {}
bool MarketFeed::subscribed(uint32_t, std::string_view) const { return false; }
void MarketFeed::onEvents(const std::vector<BookEvent>&,
                          std::vector<std::pair<uint32_t, MdUpdate>>&) {}
