/*
 * Turns ExecType and OrdStatus codes into words by searching two constant tables from the front,
 * and tells which OrdStatus codes end an order. Both word functions share one lookup, which falls
 * back to the field's name and the raw code.
 */
#include "clientfix/order_words.hpp"

namespace cfix {

namespace {

struct Word {
    std::string_view value, word;
};

constexpr Word execTypes[] = {
    {"0", "New"},          {"1", "PartialFill"}, {"2", "Fill"},           {"3", "DoneForDay"},
    {"4", "Canceled"},     {"5", "Replaced"},    {"6", "PendingCancel"},  {"7", "Stopped"},
    {"8", "Rejected"},     {"9", "Suspended"},   {"A", "PendingNew"},     {"B", "Calculated"},
    {"C", "Expired"},      {"D", "Restated"},    {"E", "PendingReplace"}, {"F", "Trade"},
    {"G", "TradeCorrect"}, {"H", "TradeCancel"}, {"I", "OrderStatus"},
};

constexpr Word ordStatuses[] = {
    {"0", "New"},      {"1", "PartiallyFilled"},    {"2", "Filled"},         {"3", "DoneForDay"},
    {"4", "Canceled"}, {"5", "Replaced"},           {"6", "PendingCancel"},  {"7", "Stopped"},
    {"8", "Rejected"}, {"9", "Suspended"},          {"A", "PendingNew"},     {"B", "Calculated"},
    {"C", "Expired"},  {"D", "AcceptedForBidding"}, {"E", "PendingReplace"},
};

template <std::size_t N>
std::string lookUp(const Word (&table)[N], std::string_view value, std::string_view field) {
    for (const Word& w : table)
        if (w.value == value) return std::string(w.word);
    // An empty value also ends here and gives the field name with a trailing blank.
    return std::string(field) + " " + std::string(value);
}

}  // namespace

std::string execTypeWord(std::string_view execType) {
    return lookUp(execTypes, execType, "ExecType");
}

std::string ordStatusWord(std::string_view ordStatus) {
    return lookUp(ordStatuses, ordStatus, "OrdStatus");
}

// Replaced (5) does not count as done, nor does a code outside the table or an empty one.
bool ordStatusDone(std::string_view s) {
    return s == "2" || s == "4" || s == "8" || s == "C" || s == "3";
}

}  // namespace cfix
