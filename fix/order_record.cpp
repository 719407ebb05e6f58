/*
 * Turns a live venue order into one line of text and back. On the way out the values share one
 * escaping routine, and optional fields such as the price or a due time are left out when unset.
 * On the way in a fresh order is filled word by word, so an absent key leaves its default, and how
 * the fields fit together is checked only after the last word. The key names are spelled out in
 * both directions: a key added to the writer must be added to the reader, which refuses a key it
 * does not know.
 */
#include "fix/order_record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

using Order = VenueOrders::Order;

namespace {

// Written first and demanded back by the reader, so changing it makes lines saved under the old
// value unreadable.
constexpr std::string_view version = "VO1";
// Wall times a record may hold: 1970 to 9999.
constexpr int64_t maxWallMs = 253402300799999;
// Upper bound, in milliseconds, of the two hold times "pc" and "pr"; about 31 years.
constexpr int64_t maxHoldMs = 1000000000000;

// '=' (0x3D) comes out as "%3D". The unsigned cast is needed: where char is signed, a byte such as
// 0xE9 would be negative and index outside the hex table.
void appendEscaped(std::string& out, std::string_view v) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '%' || c == '=') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Upper case only, matching what appendEscaped writes, so "%3d" is refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(std::string_view v, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            out += v[i];
            continue;
        }
        // Both digits must lie inside the text: "A%4" has i = 1 and size 3 and fails, "A%41" has
        // size 4 and passes.
        if (i + 2 >= v.size()) return false;
        const int hi = hexValue(v[i + 1]);
        const int lo = hexValue(v[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Steps over the two digits; the loop's own increment steps over the '%'.
        i += 2;
    }
    return true;
}

// The key goes out unescaped, so it must be free of blanks and '='. An empty value still gives a
// word, "acct=", which reads back as empty.
void put(std::string& out, std::string_view key, std::string_view value) {
    out += ' ';
    out += key;
    out += '=';
    appendEscaped(out, value);
}

void putNum(std::string& out, std::string_view key, int64_t v) { put(out, key, std::to_string(v)); }

void putFixed(std::string& out, std::string_view key, Fixed v) { put(out, key, fixedText(v)); }

__extension__ typedef unsigned __int128 UWideInt;

// Takes digits from the low end and puts each in front: 305 yields 5, then 0, then 3.
std::string wideText(WideInt v) {
    if (v == 0) return "0";
    const bool neg = v < 0;
    // Negates in the unsigned type, because the lowest WideInt has no positive counterpart and
    // negating it directly would overflow.
    UWideInt u = neg ? UWideInt{0} - static_cast<UWideInt>(v) : static_cast<UWideInt>(v);
    std::string s;
    while (u > 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return neg ? "-" + s : s;
}

bool parseWide(std::string_view s, WideInt& out) {
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    // The largest 38-digit number, 10^38 - 1, is below 2^127 (about 1.7 * 10^38), so the loop
    // cannot overflow; 39 digits could. A lone "-" is empty by now and fails too.
    if (s.empty() || s.size() > 38) return false;
    WideInt v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = neg ? -v : v;
    return true;
}

// Leaves `out` untouched unless the whole text is a number within lo and hi, both inclusive.
bool parseInt(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is not a digit, so "12x" parses as 12 and only
    // the end pointer shows the rest.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// FIX OrdStatus codes of an order still working: pending new, new, partially filled. A final state
// such as '2' (filled) makes the record unreadable.
bool liveState(char c) { return c == 'A' || c == '0' || c == '1'; }

}  // namespace

std::string orderRecord(const Order& o) {
    std::string out(version);
    put(out, "oid", o.orderId);
    put(out, "cl", o.clOrdID);
    // One word per entry, in order; the reader appends them as they come, so the chain keeps its
    // order.
    for (const std::string& id : o.chain) put(out, "ch", id);
    put(out, "sym", o.symbol);
    put(out, "side", o.side);
    put(out, "ot", o.ordType);
    put(out, "tif", o.timeInForce);
    put(out, "acct", o.account);
    putFixed(out, "qty", o.orderQty);
    if (o.price) putFixed(out, "px", *o.price);
    putFixed(out, "cum", o.cumQty);
    put(out, "not", wideText(o.notional.value));
    put(out, "st", std::string(1, static_cast<char>(o.state)));
    put(out, "rule", o.ruleName);
    putNum(out, "ri", o.ruleIndex);
    putNum(out, "ns", static_cast<int64_t>(o.nextStep));
    if (o.stepDueWallMs != noDue) putNum(out, "due", o.stepDueWallMs);
    // The flag has no word of its own: the presence of "rc" stands for it, so a reason of 0 must
    // be written as well.
    if (o.refuseCancel) {
        putNum(out, "rc", o.refuseCancelReason);
        put(out, "rct", o.refuseCancelText);
    }
    if (o.refuseReplace) {
        putNum(out, "rr", o.refuseReplaceReason);
        put(out, "rrt", o.refuseReplaceText);
    }
    // Presence again carries the mode, and a hold of 0 ms is still written.
    if (o.pendingCancelMode) putNum(out, "pc", o.pendingCancelHoldMs);
    if (o.pendingReplaceMode) putNum(out, "pr", o.pendingReplaceHoldMs);
    // Zero is a real setting here; a negative value means none and gets no word.
    if (o.cutAfter >= 0) putNum(out, "cut", o.cutAfter);
    if (o.skipFills) putNum(out, "skip", 1);
    if (o.fillAll) putNum(out, "all", 1);
    if (o.manual) putNum(out, "man", 1);
    if (o.pending != Pending::None) {
        put(out, "pend", std::string(1, static_cast<char>(o.pending)));
        put(out, "pcl", o.pendingClOrdID);
        putFixed(out, "pq", o.pendingQty);
        if (o.pendingPrice) putFixed(out, "ppx", *o.pendingPrice);
        put(out, "pot", o.pendingOrdType);
        // A manual order's pending request has no hold time: it waits.
        if (o.holdDueWallMs != noDue) putNum(out, "hold", o.holdDueWallMs);
    }
    if (o.expiryWallMs != noDue) putNum(out, "exp", o.expiryWallMs);
    if (o.bookOrder) putNum(out, "bk", static_cast<int64_t>(o.bookPriority));
    return out;
}

bool parseOrderRecord(std::string_view line, Order& o, std::string& why) {
    // Clears whatever the caller's order held. After a false return it may contain the part read
    // so far.
    o = Order{};
    // The version must be a whole word: "VO10" is refused, while "VO1" alone passes here and fails
    // later for its missing keys.
    if (line.substr(0, version.size()) != version ||
        (line.size() > version.size() && line[version.size()] != ' ')) {
        why = "not an order record (it does not begin with VO1)";
        return false;
    }
    bool haveId = false, haveQty = false, haveState = false, haveCl = false;
    bool haveHold = false;
    std::string value;
    std::vector<std::string_view> seen;
    std::size_t pos = version.size();
    while (pos < line.size()) {
        // `pos` is at a blank each time round, thanks to the check above and to `pos = end`. A
        // doubled or trailing blank gives an empty word, refused for lacking '='.
        ++pos;  // the blank
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view word = line.substr(pos, end - pos);
        pos = end;
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos) {
            why = "word without '=': " + std::string(word.substr(0, 40));
            return false;
        }
        const std::string_view key = word.substr(0, eq);
        // A repeated key would silently overwrite the earlier value, so it is an error; "ch" is
        // the one list.
        if (key != "ch") {
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                why = "key repeated: " + std::string(key.substr(0, 40));
                return false;
            }
            seen.push_back(key);
        }
        // Split first, unescape after: an escaped blank or '=' inside a value therefore cannot be
        // taken for a separator.
        if (!unescape(word.substr(eq + 1), value)) {
            why = "bad escape in " + std::string(key);
            return false;
        }
        const auto bad = [&] {
            why = "bad value of " + std::string(key);
            return false;
        };
        int64_t n = 0;
        if (key == "oid") {
            // Needs the prefix and at least one more character, which also makes value[4] below
            // valid.
            if (value.size() < 5 || value.compare(0, 4, "Q-O-") != 0) return bad();
            uint64_t num = 0;
            const char* b = value.data() + 4;
            const auto r = std::from_chars(b, value.data() + value.size(), num);
            // With zero and leading zeros refused, number and text match one to one: "Q-O-7" is
            // taken, "Q-O-07" is not.
            if (r.ec != std::errc() || r.ptr != value.data() + value.size() || num == 0 ||
                num > (uint64_t{1} << 62) || value[4] == '0')
                return bad();
            o.num = num;
            o.orderId = value;
            haveId = true;
        } else if (key == "cl") {
            o.clOrdID = value;
            haveCl = true;
        } else if (key == "ch") {
            // Bounds the memory a single line can claim through its one repeatable key.
            if (o.chain.size() >= 1000) return bad();
            o.chain.push_back(value);
        } else if (key == "sym") {
            o.symbol = value;
        } else if (key == "side") {
            o.side = value;
        } else if (key == "ot") {
            o.ordType = value;
        } else if (key == "tif") {
            o.timeInForce = value;
        } else if (key == "acct") {
            o.account = value;
        } else if (key == "qty" || key == "cum" || key == "px" || key == "pq" || key == "ppx") {
            const std::optional<Fixed> v = parseFixed(value);
            if (!v) return bad();
            // The comma keeps both assignments under the one `if`; a semicolon would set haveQty
            // for the other keys too.
            if (key == "qty") o.orderQty = *v, haveQty = true;
            if (key == "cum") o.cumQty = *v;
            if (key == "px") o.price = *v;
            if (key == "pq") o.pendingQty = *v;
            if (key == "ppx") o.pendingPrice = *v;
        } else if (key == "not") {
            if (!parseWide(value, o.notional.value)) return bad();
        } else if (key == "st") {
            if (value.size() != 1 || !liveState(value[0])) return bad();
            o.state = static_cast<OrdState>(value[0]);
            haveState = true;
        } else if (key == "rule") {
            o.ruleName = value;
        } else if (key == "ri") {
            if (!parseInt(value, -1, 1000000000, n)) return bad();
            o.ruleIndex = static_cast<int>(n);
        } else if (key == "ns") {
            if (!parseInt(value, 0, 1000000000, n)) return bad();
            o.nextStep = static_cast<std::size_t>(n);
        } else if (key == "due" || key == "hold" || key == "exp") {
            if (!parseInt(value, 0, maxWallMs, n)) return bad();
            if (key == "due") o.stepDueWallMs = n;
            if (key == "hold") o.holdDueWallMs = n, haveHold = true;
            if (key == "exp") o.expiryWallMs = n;
        } else if (key == "bk") {
            // The upper limit is INT64_MAX because the writer passes the unsigned priority through
            // int64_t.
            if (!parseInt(value, 0, INT64_MAX, n)) return bad();
            o.bookOrder = true;
            o.bookPriority = static_cast<uint64_t>(n);
        } else if (key == "rc" || key == "rr") {
            if (!parseInt(value, 0, 999999, n)) return bad();
            if (key == "rc") o.refuseCancel = true, o.refuseCancelReason = static_cast<int>(n);
            if (key == "rr") o.refuseReplace = true, o.refuseReplaceReason = static_cast<int>(n);
        } else if (key == "rct") {
            o.refuseCancelText = value;
        } else if (key == "rrt") {
            o.refuseReplaceText = value;
        } else if (key == "pc" || key == "pr") {
            if (!parseInt(value, 0, maxHoldMs, n)) return bad();
            if (key == "pc") o.pendingCancelMode = true, o.pendingCancelHoldMs = n;
            if (key == "pr") o.pendingReplaceMode = true, o.pendingReplaceHoldMs = n;
        } else if (key == "cut") {
            if (!parseInt(value, 0, 1000000000, n)) return bad();
            o.cutAfter = static_cast<int>(n);
        } else if (key == "skip" || key == "all" || key == "man") {
            // These flags are written only when set, so "1" is the sole value; "skip=0" is an
            // error.
            if (value != "1") return bad();
            (key == "skip" ? o.skipFills : key == "all" ? o.fillAll : o.manual) = true;
        } else if (key == "pend") {
            if (value != "C" && value != "R") return bad();
            o.pending = static_cast<Pending>(value[0]);
        } else if (key == "pcl") {
            o.pendingClOrdID = value;
        } else if (key == "pot") {
            o.pendingOrdType = value;
        } else {
            why = "unknown key " + std::string(key.substr(0, 40));
            return false;
        }
    }
    if (!haveId || !haveQty || !haveState || !haveCl) {
        why = "record lacks oid, cl, qty or st";
        return false;
    }
    // A live order has something left to trade: qty 10 with cum 9 passes, cum 10 does not.
    if (!o.orderQty.positive() || o.cumQty.units < 0 || o.cumQty >= o.orderQty) {
        why = "quantities of a live order do not add up (qty " + fixedText(o.orderQty) + ", cum " +
              fixedText(o.cumQty) + ")";
        return false;
    }
    // Waits until all words are read, since "man" or "hold" may follow "pend". Only a manual order
    // may lack a hold time, and only a replace needs a new quantity.
    if (o.pending != Pending::None &&
        ((!haveHold && !o.manual) || (o.pending == Pending::Replace && !o.pendingQty.positive()))) {
        why = "pending request without its hold time or quantity";
        return false;
    }
    // Drops details of a request that came without "pend", so an order with nothing pending
    // carries no leftovers.
    if (o.pending == Pending::None) {
        o.pendingClOrdID.clear();
        o.pendingQty = Fixed{};
        o.pendingPrice.reset();
        o.pendingOrdType.clear();
        o.holdDueWallMs = noDue;
    }
    return true;
}
