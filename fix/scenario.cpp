/*
 * Finds the rule an order follows by testing the rules in table order and returning the first
 * whose conditions all hold. The returned pointer points into the table, so it lasts only while
 * the table's rules stay unchanged.
 */
#include "fix/scenario.hpp"

namespace {

// A text condition: empty matches anything, "ABC*" matches by prefix, anything
// else exactly.
bool textMatches(std::string_view cond, std::string_view value) {
    if (cond.empty()) return true;
    if (cond.back() == '*') {
        cond.remove_suffix(1);
        // substr stops at the end of a shorter value, so "QV" simply fails to match "QV-REST*".
        return value.substr(0, cond.size()) == cond;
    }
    return value == cond;
}

bool rangeMatches(const FixedRange& range, std::string_view text) {
    // Without bounds the text is not parsed, so an order without a price still matches; with a
    // bound, text that is no decimal never does.
    if (!range.min && !range.max) return true;
    const std::optional<Fixed> v = parseFixed(text);
    return v && range.contains(*v);
}

}  // namespace

bool scenarioSymbolMatches(std::string_view condition, std::string_view symbol) {
    return !condition.empty() && textMatches(condition, symbol);
}

const ScenarioRule* matchScenario(const ScenarioTable& table, const OrderFacts& order) {
    const std::string_view tif = order.timeInForce.empty() ? "0" : order.timeInForce;
    for (const ScenarioRule& rule : table.rules) {
        const ScenarioMatch& m = rule.match;
        if (textMatches(m.symbol, order.symbol) && textMatches(m.side, order.side) &&
            textMatches(m.ordType, order.ordType) && textMatches(m.timeInForce, tif) &&
            textMatches(m.account, order.account) && rangeMatches(m.qty, order.qty) &&
            rangeMatches(m.price, order.price))
            return &rule;
    }
    return nullptr;
}
