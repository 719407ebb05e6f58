// The saved record of a venue order: restore never crashes on any input, and
// a record it takes comes back the same from a fresh machine (recordOf, then
// restore, then recordOf again give the same line).
//
// Input: the record text.
#include "fix/venue_orders.hpp"
#include "fuzz_common.hpp"

#include <string>

namespace {

const ScenarioTable& table() {
    static const ScenarioTable t = [] {
        ScenarioTable s;
        ScenarioRule r;
        r.name = "REST";
        ScenarioStep ack;
        ack.kind = StepKind::Ack;
        ScenarioStep fill;
        fill.kind = StepKind::Fill;
        fill.delayMs = 100;
        r.steps = {ack, fill, fill};
        s.rules = {r};
        return s;
    }();
    return t;
}

// A record's value with its %XX escapes undone, as the record's reader
// reads it.
std::string unescaped(std::string_view v) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10;
    };
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            s += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
            i += 2;
        } else {
            s += v[i];
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    SessionClock now;
    now.wall.tv_sec = 1767323045;
    now.monoMs = 1000;
    uint64_t id = 1;
    VenueOrders a(table(), id);
    std::string why;
    if (!a.restore(in, now, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(a.liveCount() == 1);
    // The OrderID is the value after "oid=" (a record holds it once).
    const std::size_t at = in.find(" oid=");
    FUZZ_CHECK(at != std::string_view::npos);
    const std::string oid = unescaped(in.substr(at + 5, in.find(' ', at + 5) - (at + 5)));
    const std::string rec = a.recordOf(oid);
    FUZZ_CHECK(!rec.empty());
    FUZZ_CHECK(rec.find('\n') == std::string::npos);
    uint64_t id2 = 1;
    VenueOrders b(table(), id2);
    FUZZ_CHECK(b.restore(rec, now, why));
    FUZZ_CHECK(b.recordOf(oid) == rec);
    // Whatever it holds, the order runs to its end without a fault.
    VenueOutput out;
    now.monoMs += 100000000;
    b.onTimer(now, out);
    return 0;
}
