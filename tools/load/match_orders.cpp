/*
 * Turns order numbers and trade reports back from text into values the load tool can compare. The
 * free functions keep no state; the pairing holds a trade's first report in a map until its second
 * arrives, then judges the two with the decimal comparison, so differently padded prices still
 * agree.
 */
#include "match_orders.hpp"

#include <algorithm>

std::string matchClOrdIdPrefix(uint32_t conn) {
    std::string p = "M";
    p += std::to_string(conn);
    // The dash ends the connection number: "M1-" is no prefix of "M12-7".
    p += '-';
    return p;
}

std::optional<uint64_t> matchOrderNumber(std::string_view clOrdId, std::string_view prefix) {
    if (clOrdId.size() <= prefix.size() || clOrdId.substr(0, prefix.size()) != prefix ||
        clOrdId.size() - prefix.size() > 18)
        return std::nullopt;
    uint64_t n = 0;
    for (const char c : clOrdId.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

namespace {

// The digits of a decimal without leading zeros of its whole part and
// trailing zeros of its fraction: "0100.50" -> "100." "5".
struct DecimalParts {
    std::string_view whole, fraction;
    // Tells zero from unreadable text: "0.00" leaves both parts empty with ok true.
    bool ok = false;
};

DecimalParts partsOf(std::string_view t) {
    DecimalParts d;
    if (t.empty()) return d;
    const std::size_t point = t.find('.');
    std::string_view whole = t.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : t.substr(point + 1);
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A second point lands in the fraction and fails here, as does a sign; "5." and ".5" pass, "."
    // does not.
    if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) return d;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    d.whole = whole;
    d.fraction = fraction;
    d.ok = true;
    return d;
}

}  // namespace

bool sameDecimal(std::string_view a, std::string_view b) {
    const DecimalParts x = partsOf(a), y = partsOf(b);
    return x.ok && y.ok && x.whole == y.whole && x.fraction == y.fraction;
}

TradePairs::Outcome TradePairs::add(std::string_view id, TradeHalf half,
                                    uint64_t& aggressorSentAt) {
    const auto it = halves_.find(std::string(id));
    if (it == halves_.end()) {
        halves_.emplace(std::string(id), std::move(half));
        return Outcome::Waiting;
    }
    // Moved out before the erase destroys the entry. Mismatched pairs are removed too, so a third
    // report of the id waits as a first.
    const TradeHalf first = std::move(it->second);
    halves_.erase(it);
    aggressorSentAt = std::max(first.sentAt, half.sentAt);
    const bool consistent = first.buy != half.buy && sameDecimal(first.lastPx, half.lastPx) &&
                            sameDecimal(first.lastQty, half.lastQty);
    return consistent ? Outcome::Complete : Outcome::Mismatch;
}
