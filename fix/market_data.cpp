/*
 * Reads market data and security list requests into plain structs and writes the bodies of the
 * answers as FIX fields. The readers walk the message once with forEachField, collect the tags
 * they need in whatever order they come, and judge the values afterwards. The writers append to
 * the caller's `out` and add neither header nor trailer. Each repeating group is preceded by its
 * count, which must equal the number of entries written after it. No state is kept between calls.
 */
#include "fix/market_data.hpp"

#include "fix/fixed_point.hpp"
#include "fix/message.hpp"
#include "fix/session_text.hpp"

#include <charconv>

namespace {

MdRequestRefusal refusal(char reason, std::string text) {
    return MdRequestRefusal{reason, std::move(text)};
}

// Writes a Fixed straight into `out` as tag=value SOH; quantities go through it too.
void appendPrice(std::string& out, std::string_view tag, Fixed v) {
    out += tag;
    out += '=';
    appendFixed(out, v);
    out += '\x01';
}

}  // namespace

// The checks after the walk run in a fixed order, and the first that fails decides the reason and
// text. On a refusal `req` keeps what the walk gathered, such as symbols and entry types.
std::optional<MdRequestRefusal> readMarketDataRequest(std::string_view msg, MdRequest& req) {
    req = MdRequest{};
    // Views, not copies, that are read after the walk, so the bytes they point to must outlive the
    // callback.
    std::string_view subscription, depth, updateType;
    bool hasDepth = false, hasUpdateType = false, entryTypes = false;
    std::string badType;
    forEachField(msg, [&](int tag, std::string_view v) {
        switch (tag) {
            case 262:
                // The first 262 that is not empty wins, whereas for 263, 264 and 265 the last one
                // does.
                if (req.reqId.empty()) req.reqId = v;
                break;
            case 263: subscription = v; break;
            case 264:
                depth = v;
                hasDepth = true;
                break;
            case 265:
                updateType = v;
                hasUpdateType = true;
                break;
            case 269:
                entryTypes = true;
                // One unknown type refuses the whole request, even next to good ones: 0, 1 and 7
                // are refused over 7. Only the first unknown one is named. An empty value is
                // stored as two quotes because an empty badType means that none was found.
                if (v == "0")
                    req.bids = true;
                else if (v == "1")
                    req.offers = true;
                else if (v == "2")
                    req.trades = true;
                else if (badType.empty())
                    badType = v.empty() ? std::string("''") : std::string(v);
                break;
            case 55: req.symbols.emplace_back(v); break;
            default: break;
        }
    });
    // A missing 263 leaves the view empty and is refused here too, so subscription[0] is read only
    // when there is exactly one character.
    if (subscription.size() != 1 || subscription[0] < '0' || subscription[0] > '2')
        return refusal(md_reject::badSubscription, "Unsupported SubscriptionRequestType (263) '" +
                                                       std::string(subscription) +
                                                       "': 0, 1 and 2 are served");
    req.subscription = subscription[0];
    // Must come before the checks below, which would refuse an unsubscribe that carries no depth,
    // entry types or symbols.
    if (req.subscription == '2') return std::nullopt;  // an unsubscribe needs its MDReqID only
    uint32_t d = 0;
    const auto r = std::from_chars(depth.data(), depth.data() + depth.size(), d);
    // from_chars stops at the first byte that is no digit, so the end pointer must be compared:
    // "5x" parses as 5 but is refused. "-1", "+5" and 4294967296, which is past 32 bits, fail
    // through r.ec.
    if (!hasDepth || depth.empty() || r.ec != std::errc() || r.ptr != depth.data() + depth.size())
        return refusal(md_reject::badDepth, "Unsupported MarketDepth (264) '" + std::string(depth) +
                                                "': 0 (the whole book) or a number of levels");
    req.depth = d;
    // With 263=0 both "0" and "1" pass; with 263=1 only "1" does. A 265 that is present but empty
    // is refused.
    if (hasUpdateType && updateType != "1" && !(updateType == "0" && req.subscription == '0'))
        return refusal(md_reject::badUpdateType, "Unsupported MDUpdateType (265) '" +
                                                     std::string(updateType) +
                                                     "': updates are incremental (1) only");
    if (!badType.empty())
        return refusal(md_reject::badEntryType,
                       "Unsupported MDEntryType (269) " + badType +
                           ": 0 (bid), 1 (offer) and 2 (trade) are served");
    if (!entryTypes) return refusal(md_reject::badEntryType, "No MDEntryType (269) asked for");
    if (req.symbols.empty()) return refusal(md_reject::unknownSymbol, "No Symbol (55) asked for");
    return std::nullopt;
}

void readSecurityListRequest(std::string_view msg, SecurityListQuery& q) {
    q = SecurityListQuery{};
    bool hasId = false, hasType = false, hasSymbol = false;
    forEachField(msg, [&](int tag, std::string_view v) {
        // The first occurrence of each tag counts, even an empty one, which is why flags are used
        // rather than a test for an empty string.
        if (tag == 320 && !hasId) {
            q.reqId = v;
            hasId = true;
        } else if (tag == 559 && !hasType) {
            q.type = v;
            hasType = true;
        } else if (tag == 55 && !hasSymbol) {
            q.symbol = v;
            hasSymbol = true;
        }
    });
}

// A type other than "4" or "0", a missing one included, gives result 1. The symbol must match
// exactly, case included.
SecurityListAnswer answerSecurityList(const SecurityListQuery& q,
                                      const std::vector<std::string>& symbols) {
    SecurityListAnswer a;
    if (q.type == "4") {
        a.symbols = symbols;
    } else if (q.type == "0") {
        for (const std::string& s : symbols)
            if (s == q.symbol) a.symbols.push_back(s);
    } else {
        a.result = '1';
        return a;
    }
    // Also covers a request for all instruments when `symbols` is empty.
    if (a.symbols.empty()) a.result = '2';
    return a;
}

void appendSnapshotBody(FixVersion v, std::string_view reqId, const MdSnapshot& snap,
                        std::string_view updateTime, std::string& out) {
    if (!reqId.empty()) appendField(out, "262", reqId);
    appendField(out, "55", snap.symbol);
    if (v == FixVersion::Fix50Sp2) appendField(out, "779", updateTime);
    // Counts the last trade as one entry: 2 bids, 3 offers and a trade give 268=6. It must agree
    // with the three writes at the end.
    const std::size_t n = snap.bids.size() + snap.offers.size() + (snap.lastTrade ? 1 : 0);
    appendField(out, "268", static_cast<uint64_t>(n));
    // 269 comes first in every entry, since a FIX group's first field marks where the next entry
    // begins. `orders` is false for the trade, which leaves out 346.
    auto level = [&](std::string_view type, const LevelView& l, bool orders) {
        appendField(out, "269", type);
        appendPrice(out, "270", l.price);
        appendPrice(out, "271", l.qty);
        if (orders) appendField(out, "346", static_cast<uint64_t>(l.count));
    };
    for (const LevelView& l : snap.bids) level("0", l, true);
    for (const LevelView& l : snap.offers) level("1", l, true);
    if (snap.lastTrade) level("2", *snap.lastTrade, false);
}

void appendIncrementalBody(FixVersion /*v*/, const MdUpdate& update, std::string& out) {
    // The same fields in every version served: 262, then per entry 279, 269,
    // 55 (the Instrument's Symbol), 270, 271, 346, in the group's order.
    if (!update.reqId.empty()) appendField(out, "262", update.reqId);
    appendField(out, "268", static_cast<uint64_t>(update.entries.size()));
    for (const MdEntry& e : update.entries) {
        // The enumerators of both types carry the FIX character as their value, so a cast is
        // enough to get the text.
        const char action = static_cast<char>(e.action);
        const char type = static_cast<char>(e.type);
        appendField(out, "279", std::string_view(&action, 1));
        appendField(out, "269", std::string_view(&type, 1));
        appendField(out, "55", e.symbol);
        appendPrice(out, "270", e.price);
        // A deleted entry ends after its price, with no quantity or order count. It is still a
        // whole entry, so the 268 count holds.
        if (e.action == MdUpdateAction::Delete) continue;
        appendPrice(out, "271", e.qty);
        if (e.type != MdEntryType::Trade) appendField(out, "346", static_cast<uint64_t>(e.count));
    }
}

// 262 is written even when `reqId` is empty, unlike in the two bodies above; 281 and 58 appear
// only when there is something to say.
void appendMdRejectBody(FixVersion /*v*/, std::string_view reqId, std::optional<char> reason,
                        std::string_view text, std::string& out) {
    appendField(out, "262", reqId);
    if (reason) appendField(out, "281", std::string_view(&*reason, 1));
    if (!text.empty()) appendField(out, "58", text);
}

void appendSecurityListBody(FixVersion /*v*/, std::string_view reqId, std::string_view responseId,
                            const SecurityListAnswer& answer, std::string& out) {
    appendField(out, "320", reqId);
    appendField(out, "322", responseId);
    appendField(out, "560", std::string_view(&answer.result, 1));
    // Any result but 0 ends the body at 560, without counts or instruments.
    if (answer.result != '0') return;
    // The total (393) and the group count (146) are the same because the whole list goes into one
    // message.
    appendField(out, "393", static_cast<uint64_t>(answer.symbols.size()));
    appendField(out, "146", static_cast<uint64_t>(answer.symbols.size()));
    for (const std::string& s : answer.symbols) appendField(out, "55", s);
}
