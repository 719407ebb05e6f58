// The scenario text reader on any input: it must end, and what it gives must
// keep to the format's bounds. A table it returns holds only names, patterns,
// texts, amounts and durations the format allows; a failure names a line of
// the input, in a short message, and is the first bad line: every line before
// it reads, and nothing after it changes the verdict.
//
// Input: one byte of options, one filler byte, then the text. Option bit 0
// inserts a run of 4,080 to 4,111 filler bytes (length from bits 1-5) at the
// first "@" of the text, so short inputs reach the line limit.
#include "fix/scenario_text.hpp"
#include "fuzz_common.hpp"

#include <algorithm>
#include <string>

namespace {

bool nameOk(const std::string& n) {
    return !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '.' || c == '_' || c == '-';
    });
}

// Empty (no condition) or printable ASCII without blanks, '=' or ',', '*'
// only at the end.
bool patternOk(const std::string& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c <= ' ' || c > '~' || c == '=' || c == ',') return false;
        if (c == '*' && i + 1 != p.size()) return false;
    }
    return true;
}

bool textOk(const std::string& t) {
    return t.size() <= maxScenarioTextChars &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"'; });
}

bool rangeOk(const FixedRange& r) { return !r.min || !r.max || *r.min <= *r.max; }

void checkTable(const ScenarioTable& t, const ScenarioTextCounts& counts) {
    const std::size_t builtin = builtinScenarios().rules.size();
    FUZZ_CHECK(counts.ownRules <= maxScenarioRules);
    FUZZ_CHECK(t.rules.size() == counts.ownRules + (counts.builtinAppended ? builtin : 0));
    for (std::size_t i = 0; i < t.rules.size(); ++i) {
        const ScenarioRule& r = t.rules[i];
        FUZZ_CHECK(nameOk(r.name) && r.line >= 1);
        if (i < counts.ownRules)
            for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(t.rules[j].name != r.name);
        const ScenarioMatch& m = r.match;
        FUZZ_CHECK(patternOk(m.symbol) && patternOk(m.account));
        FUZZ_CHECK(m.side.size() <= 1 && m.ordType.size() <= 1 && m.timeInForce.size() <= 1);
        FUZZ_CHECK(rangeOk(m.qty) && rangeOk(m.price));
        FUZZ_CHECK(!r.steps.empty() && r.steps.size() <= maxScenarioSteps);
        for (const ScenarioStep& s : r.steps) {
            FUZZ_CHECK(s.delayMs >= 0 && s.delayMs <= maxScenarioDelayMs);
            FUZZ_CHECK(s.holdMs >= 0 && s.holdMs <= maxScenarioDelayMs);
            FUZZ_CHECK(textOk(s.text));
            if (s.kind == StepKind::Fill && s.amount == FillAmount::Qty)
                FUZZ_CHECK(s.qty.positive());
            if (s.kind == StepKind::Fill && s.amount == FillAmount::Percent)
                FUZZ_CHECK(s.percent.positive() && s.percent <= Fixed::whole(100));
            FUZZ_CHECK((s.reason >= 0 && s.reason <= 15) || s.reason == 99);
        }
    }
    const VenueRules& v = t.venue;
    FUZZ_CHECK(v.instruments.size() <= maxScenarioInstruments);
    for (std::size_t i = 0; i < v.instruments.size(); ++i) {
        const Instrument& ins = v.instruments[i];
        FUZZ_CHECK(!ins.symbol.empty() && patternOk(ins.symbol) && ins.symbol.back() != '*');
        FUZZ_CHECK(ins.bandLow.has_value() == ins.bandHigh.has_value());
        if (ins.bandLow)
            FUZZ_CHECK(*ins.bandLow <= ins.referencePrice && ins.referencePrice <= *ins.bandHigh);
        for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(v.instruments[j].symbol != ins.symbol);
    }
    FUZZ_CHECK(!v.maxQty || v.maxQty->positive());
    FUZZ_CHECK(v.endOfDayMinutesUtc >= 0 && v.endOfDayMinutesUtc < 24 * 60);
    FUZZ_CHECK(v.lotDecimals >= 0 && v.lotDecimals <= 8);
    for (const std::string* list : {&v.ordTypes, &v.timesInForce}) {
        FUZZ_CHECK(!list->empty());
        for (std::size_t i = 0; i < list->size(); ++i)
            FUZZ_CHECK(list->find((*list)[i]) == i);  // each once
    }
}

// The first `n` lines of `text`, each with its LF.
std::string_view firstLines(std::string_view text, int n) {
    std::size_t end = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t lf = text.find('\n', end);
        if (lf == std::string_view::npos) return text;
        end = lf + 1;
    }
    return text.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned options = data[0];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (options & 1) {
        const std::size_t at = text.find('@');
        if (at != std::string::npos)
            text.replace(at, 1,
                         std::string(maxScenarioLineBytes - 16 + (options >> 1) % 32,
                                     static_cast<char>(data[1])));
    }

    ScenarioTable table;
    ScenarioTextError err;
    ScenarioTextCounts counts;
    if (parseScenarioText(text, table, err, &counts)) {
        checkTable(table, counts);
        return 0;
    }
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(err.line >= 1 && err.line <= lines);
    FUZZ_CHECK(!err.what.empty() && err.what.size() <= 400);
    FUZZ_CHECK(err.what.find('\n') == std::string::npos);
    // Every line before the bad one reads.
    ScenarioTable before;
    ScenarioTextError none;
    FUZZ_CHECK(parseScenarioText(firstLines(text, err.line - 1), before, none));
    // Lines after it do not change the verdict.
    ScenarioTextError cut;
    FUZZ_CHECK(!parseScenarioText(firstLines(text, err.line), before, cut));
    FUZZ_CHECK(cut.line == err.line && cut.what == err.what);
    return 0;
}
