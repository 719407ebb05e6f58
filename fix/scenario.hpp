// What the venue does with an order: the scenario table (rules matched in
// order on the order's own fields, each naming its steps and their delays)
// and the venue's settings (instruments, maximum quantity, end of day, the
// order types and times in force it takes). Data only; read from text by
// scenario_text.hpp, used by venue_orders.hpp. Pure.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/order_book.hpp"
#include "fix/synthetic_liquidity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One step of a scenario. Steps run in order, each `delayMs` after the one
// before it (the first counted from the order's arrival). When the steps run
// out the order rests, if anything is left, until it is cancelled, replaced,
// expires or the day ends.
enum class StepKind {
    PendingNew,      // ExecutionReport PendingNew (150=A, 39=A)
    Ack,             // ExecutionReport New (150=0, 39=0)
    Fill,            // a trade: qty / percent / rest, at price or the order's fill price
    Cancel,          // unsolicited cancel of what is left by the venue (150=4)
    Reject,          // ExecutionReport Rejected with OrdRejReason `reason`, Text `text`
    Expire,          // what is left expires (150=C)
    DoneForDay,      // what is left is done for the day (150=3)
    RefuseCancel,    // from here on, OrderCancelRequests get OrderCancelReject (`reason`, `text`)
    RefuseReplace,   // from here on, OrderCancelReplaceRequests get OrderCancelReject
    PendingCancel,   // from here on, a cancel is answered PendingCancel first, then Canceled
                     // `holdMs` later
    PendingReplace,  // from here on, a replace is answered PendingReplace first, then Replaced
                     // `holdMs` later
    Silent,          // nothing more is sent for this order on its own (no ack, no fill)
    Manual,          // as Silent, and the order is handed to the control interface: a cancel
                     // or replace waits in its pending state until the interface decides it
};

// How much a Fill step trades.
enum class FillAmount {
    Rest,     // everything left
    Qty,      // `qty`, at most what is left
    Percent,  // `percent` of OrderQty, rounded down to the instrument's lot; at most what is left
};

struct ScenarioStep {
    StepKind kind = StepKind::Ack;
    int64_t delayMs = 0;
    FillAmount amount = FillAmount::Rest;  // Fill
    Fixed qty;                             // Fill with Qty
    Fixed percent;                         // Fill with Percent (50 is half)
    std::optional<Fixed> price;            // Fill: at this price instead of the order's fill price
    int reason = 0;      // Reject: OrdRejReason (103); Refuse*: CxlRejReason (102)
    std::string text;    // Reject / Refuse* / Cancel / Expire: Text (58); may be empty
    int64_t holdMs = 0;  // PendingCancel / PendingReplace: how long the pending state lasts
};

// A closed range of decimals; an absent bound is open.
struct FixedRange {
    std::optional<Fixed> min, max;
    bool contains(Fixed v) const { return (!min || *min <= v) && (!max || v <= *max); }
};

// What a rule matches; an empty or absent condition matches anything. A text
// condition ending in '*' matches by prefix ("QV-REST*"), otherwise exactly.
struct ScenarioMatch {
    std::string symbol;   // 55
    std::string side;     // 54: "1", "2", ...
    FixedRange qty;       // 38
    FixedRange price;     // 44 (a rule with a price range never matches an order without a price)
    std::string ordType;  // 40
    std::string timeInForce;  // 59 ("0" when the order has none)
    std::string account;      // 1
};

struct ScenarioRule {
    std::string name;  // shown on the console for each of its steps
    ScenarioMatch match;
    std::vector<ScenarioStep> steps;
    int line = 0;  // line of the text it came from (0 for the fallback)
};

// The venue's own quotes of an instrument that trades in a book: the walk's
// settings (its owner and reference are the market's to set) and how often
// it steps.
struct InstrumentLiquidity {
    LiquidityConfig walk;
    int64_t intervalMs = 1000;
};

struct Instrument {
    std::string symbol;
    Fixed referencePrice;          // a market order's fill price
    std::optional<Fixed> bandLow;  // a limit price outside [bandLow, bandHigh] is refused
    std::optional<Fixed> bandHigh;
    // Orders trade in the market's book of the instrument, shared by every
    // session, rather than following the scenarios.
    bool book = false;
    SelfTradePrevention selfTrade = SelfTradePrevention::None;
    std::optional<InstrumentLiquidity> liquidity;  // implies book
};

// The default reference price of a market order where no instrument is configured.
inline constexpr Fixed defaultReferencePrice = Fixed::whole(60000);

struct VenueRules {
    // Empty: any symbol is taken. Otherwise an order for another symbol is
    // refused (OrdRejReason 1, unknown symbol).
    std::vector<Instrument> instruments;
    std::optional<Fixed> maxQty;         // above it: OrdRejReason 3 (order exceeds limit)
    int endOfDayMinutesUtc = 0;          // Day orders expire at this time of day (UTC); 0 is 00:00
    std::string ordTypes = "12";         // OrdTypes taken (one char each); others: OrdRejReason 11
    std::string timesInForce = "01346";  // TimeInForce values taken; others: OrdRejReason 11
    int lotDecimals = 0;                 // decimals of the fill quantities a percent gives
};

struct ScenarioTable {
    std::string source;  // "built-in" or the file's name
    std::vector<ScenarioRule> rules;
    VenueRules venue;
};

// The rule that an order with these fields follows: the first that matches,
// or null (the order is acknowledged at once and filled in full 300 ms later).
struct OrderFacts {
    std::string_view symbol, side, qty, price, ordType, timeInForce, account;
};
const ScenarioRule* matchScenario(const ScenarioTable& table, const OrderFacts& order);

// Whether a rule's symbol condition names `symbol` (exactly, or by prefix with
// a trailing '*'); an empty condition names nothing. A symbol some rule names
// counts as known to the venue even where instruments are configured.
bool scenarioSymbolMatches(std::string_view condition, std::string_view symbol);
