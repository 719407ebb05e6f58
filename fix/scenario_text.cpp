/*
 * Turns scenario text, line by line, into a ScenarioTable of venue settings, instruments and
 * rules, or into the number and message of the first line that fails. Each line is cut into
 * tokens, its first word picks a handler in Reader, and the handler checks the remaining tokens
 * with small value parsers before it stores anything in the table. These helpers return false and
 * put a message in `why`, which Reader::read pairs with the line number. Tokens are views into the
 * caller's text, so that text must outlive the parse; what the table keeps is copied into strings.
 * The built-in rules are written in the same language, go through the same Reader, and are
 * appended behind the caller's own unless the text turns them off.
 */
#include "fix/scenario_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

// ---- words of a line -------------------------------------------------------

enum class TokKind { Word, Quoted, Comma, Colon };

// A Word is never empty, because tokenize drops empty ones; step() relies on that when it reads
// text[0] or back() unchecked. A Quoted text may be empty.
struct Token {
    TokKind kind;
    std::string_view text;  // Word: the word; Quoted: between the quotes
};

// A word as shown in a message: quoted, cut after 40 bytes so that a message
// stays one short line whatever the input.
std::string quote(std::string_view w) {
    // The limit counts bytes of the input alone; the surrounding quotes and the "..." come on top
    // of it.
    constexpr std::size_t shown = 40;
    std::string s = "'";
    if (w.size() > shown) {
        s.append(w.substr(0, shown));
        s += "...";
    } else {
        s.append(w);
    }
    s += '\'';
    return s;
}

// Carriage return is no blank here; read() strips the one at the end of a line before tokenizing.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts a line into words, quoted texts, commas and colons. A colon counts on
// its own only at the start or the end of a word (so "rule a side=buy: ack"
// and "rule a : ack" both work, while a symbol like "A:B" stays one word).
// "#" outside quotes ends the line. False with `why` on an unclosed quote or a
// quote inside a word.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    // `i` is the start of the next token, and each branch must move it forward or leave the loop.
    // Example: "rule a side=buy: ack, 5s fill rest" gives the words rule, a and side=buy, a colon,
    // the word ack, a comma, then the words 5s, fill and rest.
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == ',') {
            out.push_back({TokKind::Comma, line.substr(i, 1)});
            ++i;
        } else if (c == '"') {
            // The next quote ends the text, as there is no escape for a quote inside it. Commas,
            // colons and '#' before that quote are plain text.
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                why = "a quoted text is not closed: " + quote(line.substr(i));
                return false;
            }
            out.push_back({TokKind::Quoted, line.substr(i + 1, end - i - 1)});
            std::size_t next = end + 1;
            // After the closing quote only a blank, a comma, a '#' or the end of the line may
            // follow. Even a colon is refused here, since it would be the start of a new word.
            if (next < line.size() && !isBlank(line[next]) && line[next] != ',' &&
                line[next] != '#') {
                while (next < line.size() && !isBlank(line[next])) ++next;
                why = "a quoted text must stand apart from the word after it: " +
                      quote(line.substr(i, next - i));
                return false;
            }
            i = next;
        } else {
            std::size_t j = i;
            // A comma or '#' ends a word without a blank before it, so "ack,silent" is three
            // tokens and "ack#note" is the word ack and a comment. A colon does not end it; colons
            // are sorted out below, once the whole word is known.
            while (j < line.size() && !isBlank(line[j]) && line[j] != ',' && line[j] != '#') {
                if (line[j] == '"') {
                    why = "a quoted text must stand apart from the word before it: " +
                          quote(line.substr(i, j - i + 1));
                    return false;
                }
                ++j;
            }
            std::string_view w = line.substr(i, j - i);
            i = j;
            // `w` holds at least one character here, because the branches above have taken every
            // character that would stop the scan at once. A leading colon comes off first, so
            // ":ack" becomes a colon and a word, and a lone ":" leaves `w` empty and yields a
            // single colon.
            if (w.front() == ':') {
                out.push_back({TokKind::Colon, w.substr(0, 1)});
                w.remove_prefix(1);
            }
            // Checked after the leading colon is gone, so that one character is not counted as
            // both. The word must be pushed before its trailing colon to keep the tokens in the
            // order of the line.
            const bool colonAfter = !w.empty() && w.back() == ':';
            if (colonAfter) w.remove_suffix(1);
            if (!w.empty()) out.push_back({TokKind::Word, w});
            if (colonAfter) out.push_back({TokKind::Colon, ":"});
        }
    }
    return true;
}

// Puts back the double quotes that tokenize cut off, so a message shows a quoted text as it was
// written. The cut in quote() then counts the opening one as well.
std::string tokenText(const Token& t) {
    if (t.kind == TokKind::Quoted) return quote("\"" + std::string(t.text) + "\"");
    return quote(t.text);
}

// ---- values ----------------------------------------------------------------

bool isPrintableAscii(char c) { return c >= 0x20 && c <= 0x7e; }

// Digits only: no sign, blank or point, though leading zeros pass. `maxDigits` is also the
// overflow guard, since nothing else bounds `v`; up to 18 digits fit in an int64_t, and no caller
// may ask for more than that.
std::optional<int64_t> smallNumber(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "250ms" or "5s", at most a day; `what` names it in messages.
bool duration(std::string_view w, int64_t& ms, std::string_view what, std::string& why) {
    std::optional<int64_t> n;
    int64_t unit = 1;
    // "ms" has to be tried before "s", because "250ms" ends in 's' too and would leave "250m" as
    // its number. A bare "ms" or "s" has no digits and ends up with `n` unset, as does a number
    // without a unit.
    if (w.size() > 2 && w.substr(w.size() - 2) == "ms") {
        // Twelve digits keep the product below in range: even in seconds it stays under 10^15, far
        // inside int64_t.
        n = smallNumber(w.substr(0, w.size() - 2), 12);
    } else if (w.size() > 1 && w.back() == 's') {
        n = smallNumber(w.substr(0, w.size() - 1), 12);
        unit = 1000;
    }
    if (!n) {
        why = quote(w) + " is not a " + std::string(what) + " (like 250ms or 5s)";
        return false;
    }
    if (*n * unit > maxScenarioDelayMs) {
        why = std::string(what) + " " + quote(w) + " is longer than a day";
        return false;
    }
    // Written only on success, so a refused duration leaves the caller's value as it was. Zero, as
    // in "0ms", is accepted.
    ms = *n * unit;
    return true;
}

// Takes whatever parseFixed accepts, zero included. Callers that need more than that use
// positiveDecimal or compare the value themselves.
bool decimal(std::string_view w, Fixed& v, std::string_view what, std::string& why) {
    const auto f = parseFixed(w);
    if (!f) {
        why = quote(w) + " is not a " + std::string(what) + " (a decimal number like 100 or 2.5)";
        return false;
    }
    v = *f;
    return true;
}

// On a value that is not above zero `v` has already been overwritten, so callers must not use it
// after false.
bool positiveDecimal(std::string_view w, Fixed& v, std::string_view what, std::string& why) {
    if (!decimal(w, v, what, why)) return false;
    if (!v.positive()) {
        why = std::string(what) + " " + quote(w) + " is not above zero";
        return false;
    }
    return true;
}

// "A..B", "A..", "..B" or "A".
bool range(std::string_view w, FixedRange& r, std::string_view what, std::string& why) {
    // A single decimal point does not get in the way, as two dots in a row are searched for:
    // "1.5..2.5" splits into 1.5 and 2.5.
    const std::size_t dots = w.find("..");
    Fixed v;
    if (dots == std::string_view::npos) {
        if (!decimal(w, v, what, why)) return false;
        // A lone value is a range of one point, so qty=100 sets both ends to 100.
        r.min = r.max = v;
        return true;
    }
    const std::string_view lo = w.substr(0, dots), hi = w.substr(dots + 2);
    if (lo.empty() && hi.empty()) {
        why = std::string(what) + " range " + quote(w) +
              " has no bound (like 10..100, 10.. or ..100)";
        return false;
    }
    // A bound that is left out stays unset, which is how an open end is told from zero: "10.."
    // sets min to 10 and leaves max alone.
    if (!lo.empty()) {
        if (!decimal(lo, v, what, why)) return false;
        r.min = v;
    }
    if (!hi.empty()) {
        if (!decimal(hi, v, what, why)) return false;
        r.max = v;
    }
    // Equal ends pass, so "5..5" means the same as "5".
    if (r.min && r.max && *r.max < *r.min) {
        why = std::string(what) + " range " + quote(w) + " runs backwards (its low end first)";
        return false;
    }
    return true;
}

// A symbol or account pattern: printable ASCII without blanks, '=' or ',';
// a '*' only at its end (a prefix).
bool pattern(std::string_view w, std::string_view what, std::string& why) {
    if (w.empty()) {
        why = std::string(what) + " pattern is empty";
        return false;
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        if (!isPrintableAscii(c) || c == ' ' || c == '=' || c == ',') {
            why = std::string(what) + " " + quote(w) +
                  " may hold printable ASCII only, without blanks, '=' or ','";
            return false;
        }
        // Only the last position may hold '*', so "AB*" passes and "A*B" fails. A lone "*" passes
        // too, as a prefix of no characters.
        if (c == '*' && i + 1 != w.size()) {
            why = std::string(what) + " " + quote(w) +
                  " has a '*' before its end ('*' only ends a prefix)";
            return false;
        }
    }
    return true;
}

// One readable name and the single character stored for it.
struct Named {
    std::string_view name;
    char code;
};

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Side is narrower than the other two fields, which take any letter or digit: '0' and letters are
// refused here.
bool sideChar(char c) { return c >= '1' && c <= '9'; }

// A FIX field of one character, given by name or as the character itself.
struct CharField {
    // A view of one of the constant tables below, which live as long as the program.
    std::span<const Named> names;
    bool (*charOk)(char);
    std::string_view what, choices;  // for messages
};
constexpr Named sideNames[] = {{"buy", '1'}, {"sell", '2'}};
constexpr Named typeNames[] = {{"market", '1'}, {"limit", '2'}, {"stop", '3'}, {"stop-limit", '4'}};
constexpr Named tifNames[] = {{"day", '0'}, {"gtc", '1'}, {"ioc", '3'}, {"fok", '4'}, {"gtd", '6'}};
// The last string is shown to users when a value is refused and repeats the names of the table by
// hand, so a name added to a table has to be added here as well.
constexpr CharField sideField{sideNames, sideChar, "side", "buy, sell or 1-9"};
constexpr CharField typeField{typeNames, isAlnum, "order type",
                              "market, limit, stop, stop-limit or one FIX character"};
constexpr CharField tifField{tifNames, isAlnum, "time in force",
                             "day, gtc, ioc, fok, gtd or one FIX character"};

// Names are compared first and exactly, with case: "buy" gives "1", "Buy" is refused. A single
// character that passes charOk stands for itself, so side=1 and side=buy store the same value. On
// success `out` holds exactly one character, which charList relies on.
bool fixChar(std::string_view w, const CharField& f, std::string& out, std::string& why) {
    for (const Named& n : f.names)
        if (w == n.name) {
            out.assign(1, n.code);
            return true;
        }
    if (w.size() == 1 && f.charOk(w[0])) {
        out.assign(w);
        return true;
    }
    why = "unknown " + std::string(f.what) + " " + quote(w) + " (" + std::string(f.choices) + ")";
    return false;
}

// The length is checked before the characters, so a long text is reported as long whatever it
// holds. An empty text passes and is stored as empty.
bool quotedText(const Token& t, std::string& out, std::string& why) {
    if (t.text.size() > maxScenarioTextChars) {
        why = "text " + tokenText(t) + " is longer than 200 characters";
        return false;
    }
    for (char c : t.text)
        if (!isPrintableAscii(c)) {
            why = "text " + tokenText(t) + " may hold printable ASCII only";
            return false;
        }
    out.assign(t.text);
    return true;
}

// The reason numbers a step may carry; 12 is left out on purpose of the check, so "reject 12"
// fails. The two lists are spelled out again in the messages of step(), and both places must
// change together.
constexpr std::array<int, 16> ordRejReasons{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 99};
constexpr std::array<int, 8> cxlRejReasons{0, 1, 2, 3, 4, 5, 6, 99};

// ---- statements ------------------------------------------------------------

constexpr std::string_view stepList =
    "steps: pending-new, ack, fill, cancel, reject, expire, done-for-day, refuse-cancel, "
    "refuse-replace, pending-cancel, pending-replace, silent, manual";

using Toks = std::vector<Token>;

// The words of one step, from `begin` to `end` (a comma or the line's end).
bool step(const Toks& t, std::size_t begin, std::size_t end, ScenarioStep& s, std::string& why) {
    std::size_t i = begin;
    // An empty stretch comes from "ack, , silent" or from a comma at the end of the line. This
    // must come first, since the code below reads t[i] without a check.
    if (i == end) {
        why = "a step is missing between two ',' or after the last one";
        return false;
    }
    // The colon that ends the conditions lies before `begin`, so one found here is a second one.
    // Looking through the whole step first gives this message instead of a vaguer one about a
    // leftover token.
    for (std::size_t k = begin; k < end; ++k)
        if (t[k].kind == TokKind::Colon) {
            why = "unexpected ':' among the steps";
            return false;
        }
    // A leading digit is enough to tell a delay, because no action starts with one. The price of
    // this is that a new action name must not start with a digit either.
    if (t[i].kind == TokKind::Word && t[i].text[0] >= '0' && t[i].text[0] <= '9') {
        if (!duration(t[i].text, s.delayMs, "delay", why)) return false;
        if (++i == end) {
            why = "delay " + quote(t[begin].text) + " has no step after it";
            return false;
        }
    }
    // Reached with a quoted text at the front, with or without a delay before it; commas and
    // colons have been ruled out by now.
    if (t[i].kind != TokKind::Word) {
        why = "a step starts with a word, not " + tokenText(t[i]) + " (" + std::string(stepList) +
              ")";
        return false;
    }
    const std::string_view action = t[i++].text;
    // What may follow: an optional number (reason), an optional duration
    // (hold), an optional quoted text; in that order.
    bool takesText = false, takesHold = false;
    // A null pointer means the action takes no reason number, so a number after it is left over
    // and refused at the end.
    const int* reasons = nullptr;
    std::size_t reasonCount = 0;
    std::string_view reasonName;
    if (action == "pending-new") {
        s.kind = StepKind::PendingNew;
    } else if (action == "ack") {
        s.kind = StepKind::Ack;
    } else if (action == "done-for-day") {
        s.kind = StepKind::DoneForDay;
    } else if (action == "silent") {
        s.kind = StepKind::Silent;
    } else if (action == "manual") {
        s.kind = StepKind::Manual;
    } else if (action == "cancel") {
        s.kind = StepKind::Cancel;
        takesText = true;
    } else if (action == "expire") {
        s.kind = StepKind::Expire;
        takesText = true;
    } else if (action == "reject") {
        s.kind = StepKind::Reject;
        takesText = true;
        reasons = ordRejReasons.data();
        reasonCount = ordRejReasons.size();
        reasonName = "OrdRejReason (0-11, 13, 14, 15 or 99)";
    } else if (action == "refuse-cancel" || action == "refuse-replace") {
        // Two actions share a branch where they differ in nothing but their kind.
        s.kind = action == "refuse-cancel" ? StepKind::RefuseCancel : StepKind::RefuseReplace;
        takesText = true;
        reasons = cxlRejReasons.data();
        reasonCount = cxlRejReasons.size();
        reasonName = "CxlRejReason (0-6 or 99)";
    } else if (action == "pending-cancel" || action == "pending-replace") {
        s.kind = action == "pending-cancel" ? StepKind::PendingCancel : StepKind::PendingReplace;
        takesHold = true;
    } else if (action == "fill") {
        s.kind = StepKind::Fill;
        if (i == end || t[i].kind != TokKind::Word) {
            why =
                "fill needs an amount: rest, a quantity or a percentage (fill rest, fill 10, fill "
                "50%)";
            return false;
        }
        const std::string_view amount = t[i++].text;
        // "rest" and a trailing '%' are tested before the plain quantity, which takes anything
        // else and reports it if it is no decimal.
        if (amount == "rest") {
            s.amount = FillAmount::Rest;
        } else if (amount.back() == '%') {
            s.amount = FillAmount::Percent;
            if (!positiveDecimal(amount.substr(0, amount.size() - 1), s.percent, "fill percentage",
                                 why))
                return false;
            // The percentage is kept as written, 50 for "50%" and not 0.5, so it is compared with
            // 100. Exactly 100% is allowed.
            if (Fixed::whole(100) < s.percent) {
                why = "fill percentage " + quote(amount) + " is above 100%";
                return false;
            }
        } else {
            s.amount = FillAmount::Qty;
            if (!positiveDecimal(amount, s.qty, "fill quantity", why)) return false;
        }
        // The price is optional for all three kinds of amount, as in "fill rest at 10.5". Without
        // "at" s.price is not touched.
        if (i < end && t[i].kind == TokKind::Word && t[i].text == "at") {
            if (++i == end || t[i].kind != TokKind::Word) {
                why = "'fill ... at' needs a price after 'at'";
                return false;
            }
            Fixed p;
            // A price only has to be a decimal; the above-zero test made for amounts is not made
            // here.
            if (!decimal(t[i++].text, p, "fill price", why)) return false;
            s.price = p;
        }
    } else {
        why = "unknown step " + quote(action) + " (" + std::string(stepList) + ")";
        return false;
    }
    // The number may be left out, and s.reason then keeps its initial value. A word in this place
    // must be a listed reason, though: it is never passed over as something else.
    if (reasons && i < end && t[i].kind == TokKind::Word) {
        const auto n = smallNumber(t[i].text, 3);
        if (!n || std::find(reasons, reasons + reasonCount, *n) == reasons + reasonCount) {
            why = quote(t[i].text) + " is not a " + std::string(reasonName);
            return false;
        }
        // The cast cannot lose anything, since the value was just found in a list of int.
        s.reason = static_cast<int>(*n);
        ++i;
    }
    if (takesHold && i < end && t[i].kind == TokKind::Word) {
        if (!duration(t[i].text, s.holdMs, "hold", why)) return false;
        ++i;
    }
    // Text comes after the number, so `reject 99 "no"` works, while `reject "no" 99` takes the
    // text and then fails on the leftover 99.
    if (takesText && i < end && t[i].kind == TokKind::Quoted) {
        if (!quotedText(t[i], s.text, why)) return false;
        ++i;
    }
    // This catches extra tokens for every action, so the branches above need no such check of
    // their own: "ack 5" ends here with '5' unexpected.
    if (i < end) {
        why = "unexpected " + tokenText(t[i]) + " after step " + quote(action);
        return false;
    }
    return true;
}

// Names hold no blanks, colons or quotes, so a name can be read back as one word. The limit of 64
// is repeated in the message of rule().
bool validName(std::string_view n) {
    if (n.empty() || n.size() > 64) return false;
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return isAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

constexpr std::string_view conditionList =
    "conditions: symbol, account, side, qty, price, type, tif";

// Splits at the first '=', so a second one is part of the value and is refused by the value's own
// parser. `seen` carries one bit per condition across the calls for one rule; the caller starts it
// at zero for each rule.
bool condition(std::string_view w, ScenarioMatch& m, unsigned& seen, std::string& why) {
    const std::size_t eq = w.find('=');
    if (eq == std::string_view::npos) {
        why = quote(w) + " is not a condition NAME=VALUE (" + std::string(conditionList) +
              "), or the ':' before the steps is missing";
        return false;
    }
    const std::string_view key = w.substr(0, eq), value = w.substr(eq + 1);
    static constexpr std::array<std::string_view, 7> keys{"symbol", "account", "side", "qty",
                                                          "price",  "type",    "tif"};
    // The position in `keys` gives the bit: symbol is 1, account 2, side 4, up to 64 for tif. The
    // order is otherwise free.
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
        why = "unknown condition " + quote(key) + " (" + std::string(conditionList) + ")";
        return false;
    }
    const unsigned bit = 1u << (at - keys.begin());
    if (seen & bit) {
        why = "condition " + quote(key) + " given twice in one rule";
        return false;
    }
    seen |= bit;
    if (key == "symbol") {
        if (!pattern(value, "symbol", why)) return false;
        m.symbol.assign(value);
    } else if (key == "account") {
        if (!pattern(value, "account", why)) return false;
        m.account.assign(value);
    } else if (key == "side") {
        return fixChar(value, sideField, m.side, why);
    } else if (key == "qty") {
        return range(value, m.qty, "qty", why);
    } else if (key == "price") {
        return range(value, m.price, "price", why);
    } else if (key == "type") {
        return fixChar(value, typeField, m.ordType, why);
    } else {
        // The last branch is tif because the lookup above let no other key through. A key added to
        // the list without its own branch would be read as a time in force.
        return fixChar(value, tifField, m.timeInForce, why);
    }
    return true;
}

// State of one pass over one text: the table built so far, the settings already met and the last
// message. A Reader is used for a single text, since nothing resets these between reads.
struct Reader {
    ScenarioTable table;
    bool builtinOff = false;
    unsigned settingsSeen = 0;
    std::string why;

    // Starts at 1 because statement() has checked the first token. Commas are refused as well, so
    // list settings separate their values with blanks: "order-types market limit".
    bool onlyWords(const Toks& t, std::string_view what) {
        for (std::size_t i = 1; i < t.size(); ++i)
            if (t[i].kind != TokKind::Word) {
                why = "unexpected " + tokenText(t[i]) + " in " + quote(what) + " line";
                return false;
            }
        return true;
    }

    // A setting may be given once; `bit` tells which.
    bool once(unsigned bit, std::string_view what) {
        // Each setting in statement() passes its own power of two. A new setting needs the next
        // free one, or it would clash with a setting already there.
        if (settingsSeen & bit) {
            why = quote(what) + " given twice";
            return false;
        }
        settingsSeen |= bit;
        return true;
    }

    // The size counts the setting's own name, so one value means two tokens.
    bool oneArg(const Toks& t, std::string_view what, std::string_view form) {
        if (!onlyWords(t, what)) return false;
        if (t.size() != 2) {
            why = quote(what) + (t.size() < 2 ? " needs a value: " : " takes one value: ") +
                  std::string(form);
            return false;
        }
        return true;
    }

    // Shown in messages only; the parsing is done by the chain of keys in instrument(), and both
    // must be kept in step.
    static constexpr std::string_view instrumentForm =
        "instrument SYMBOL reference=PRICE [band=LOW..HIGH] [book] "
        "[self-trade=off|cancel-resting|cancel-incoming] [liquidity=LEVELS size=QTY "
        "spread=PRICE tick=PRICE interval=DURATION seed=N max-step=TICKS]";

    // Options may come in any order, so the loop only reads and stores them, and the rules that
    // tie options together are checked after it. The finished instrument is added as the last act,
    // so a refused line leaves no half-built entry.
    bool instrument(const Toks& t) {
        if (!onlyWords(t, "instrument")) return false;
        if (t.size() < 3) {
            why = "instrument needs: " + std::string(instrumentForm);
            return false;
        }
        if (table.venue.instruments.size() >= maxScenarioInstruments) {
            why = "more than 1000 instruments";
            return false;
        }
        Instrument ins;
        const std::string_view sym = t[1].text;
        if (!pattern(sym, "instrument symbol", why)) return false;
        // Only the last character needs a look, because pattern() has already refused a '*'
        // anywhere else.
        if (sym.back() == '*') {
            why = "instrument symbol " + quote(sym) + " is a pattern; give the symbol itself";
            return false;
        }
        for (const Instrument& other : table.venue.instruments)
            if (other.symbol == sym) {
                why = "instrument " + quote(sym) + " given twice";
                return false;
            }
        ins.symbol.assign(sym);
        InstrumentLiquidity liq;
        // Size 100 and tick 0.01 hold unless the line sets them. These values reach the instrument
        // only if liquidity= is given.
        liq.walk.size = Fixed::whole(100);
        liq.walk.tick = Fixed{Fixed::scale / 100};
        bool haveLevels = false, haveSpread = false;
        std::vector<std::string_view> seen;
        for (std::size_t i = 2; i < t.size(); ++i) {
            const std::string_view w = t[i].text;
            const std::size_t eq = w.find('=');
            // For a word without '=' the key is the whole word, since substr takes npos as "to the
            // end". That is why each branch for a NAME=VALUE option also tests `eq`: a bare
            // "reference" must not be read as one with an empty value.
            const std::string_view key = w.substr(0, eq);
            const std::string_view val = eq == std::string_view::npos ? "" : w.substr(eq + 1);
            // Compares keys, not whole words, so band=1..2 and band=1..3 on one line count as a
            // repeat.
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                why = quote(key) + " given twice in instrument " + quote(sym);
                return false;
            }
            seen.push_back(key);
            if (w == "book") {
                ins.book = true;
            } else if (key == "reference" && eq != std::string_view::npos) {
                if (!decimal(val, ins.referencePrice, "reference price", why)) return false;
            } else if (key == "band" && eq != std::string_view::npos) {
                const std::size_t dots = val.find("..");
                Fixed lo, hi;
                // Both ends are required, unlike in range(): a `dots` of 0 means no low end, and
                // `dots + 2` equal to the length means no high end. Their order is not checked
                // here; the test against the reference price after the loop covers it.
                if (dots == std::string_view::npos || dots == 0 || dots + 2 == val.size()) {
                    why = "band " + quote(val) + " needs both ends: band=LOW..HIGH";
                    return false;
                }
                if (!decimal(val.substr(0, dots), lo, "band price", why) ||
                    !decimal(val.substr(dots + 2), hi, "band price", why))
                    return false;
                ins.bandLow = lo;
                ins.bandHigh = hi;
            } else if (key == "self-trade" && eq != std::string_view::npos) {
                if (val == "off") {
                    ins.selfTrade = SelfTradePrevention::None;
                } else if (val == "cancel-resting") {
                    ins.selfTrade = SelfTradePrevention::CancelResting;
                } else if (val == "cancel-incoming") {
                    ins.selfTrade = SelfTradePrevention::CancelIncoming;
                } else {
                    why = "self-trade takes off, cancel-resting or cancel-incoming, not " +
                          quote(val);
                    return false;
                }
            } else if ((key == "liquidity" || key == "seed" || key == "max-step") &&
                       eq != std::string_view::npos) {
                // A seed may have 18 digits, the most smallNumber can hold without overflow, and
                // may be 0. The other two are counts from 1 to 1000, for which four digits are
                // enough.
                const auto n = smallNumber(val, key == "seed" ? 18 : 4);
                if (!n || (key != "seed" && (*n < 1 || *n > 1000))) {
                    why = quote(key) + " " + quote(val) +
                          (key == "seed" ? " is not a number" : " is not a number from 1 to 1000");
                    return false;
                }
                if (key == "liquidity") {
                    liq.walk.levels = static_cast<uint32_t>(*n);
                    haveLevels = true;
                } else if (key == "seed") {
                    liq.walk.seed = static_cast<uint64_t>(*n);
                } else {
                    liq.walk.maxStep = static_cast<uint32_t>(*n);
                }
            } else if ((key == "size" || key == "spread" || key == "tick") &&
                       eq != std::string_view::npos) {
                Fixed v;
                // The key itself serves as the name in the message, so the three options can share
                // one parser.
                if (!positiveDecimal(val, v, key, why)) return false;
                if (key == "size") liq.walk.size = v;
                if (key == "spread") {
                    liq.walk.spread = v;
                    haveSpread = true;
                }
                if (key == "tick") liq.walk.tick = v;
            } else if (key == "interval" && eq != std::string_view::npos) {
                int64_t ms = 0;
                // A number without a unit is taken as milliseconds, so interval=500 and
                // interval=500ms are the same. It has to be tried first because duration() refuses
                // a bare number.
                const auto bare = smallNumber(val, 9);
                if (bare) {
                    ms = *bare;
                } else if (!duration(val, ms, "interval", why)) {
                    return false;
                }
                if (ms < 10) {
                    why = "interval " + quote(val) + " is shorter than 10ms";
                    return false;
                }
                liq.intervalMs = ms;
            } else {
                why = "unexpected " + quote(w) + " in instrument line (" +
                      std::string(instrumentForm) + ")";
                return false;
            }
        }
        // Tells whether an option was written at all, which the stored values cannot show once
        // they have defaults.
        const auto has = [&](std::string_view k) {
            return std::find(seen.begin(), seen.end(), k) != seen.end();
        };
        if (!has("reference")) {
            why = "instrument " + quote(sym) + " needs reference=PRICE";
            return false;
        }
        // Both ends are set whenever "band" was seen, since the loop returns early otherwise, so
        // they can be dereferenced. LOW <= reference <= HIGH also rules out a band that runs
        // backwards. For example, band=90..110 holds a reference of 100, and band=110..90 holds
        // none.
        if (has("band") &&
            !(*ins.bandLow <= ins.referencePrice && ins.referencePrice <= *ins.bandHigh)) {
            why = "instrument " + quote(sym) +
                  ": its band must hold the reference price (LOW <= reference <= HIGH)";
            return false;
        }
        // Without this an option such as tick= on an instrument without liquidity would be dropped
        // in silence.
        for (const std::string_view k : {"size", "spread", "tick", "interval", "seed", "max-step"})
            if (has(k) && !haveLevels) {
                why = "instrument " + quote(sym) + ": " + quote(k) + " needs liquidity=LEVELS";
                return false;
            }
        // Self-trade prevention and liquidity both switch the book on even if the word is not
        // there. self-trade=off does not, as it asks for nothing.
        if ((ins.selfTrade != SelfTradePrevention::None || haveLevels) && !has("book"))
            ins.book = true;
        if (haveLevels) {
            // Must wait until the loop is over, because tick= may come anywhere on the line:
            // "liquidity=5 tick=0.05" gives a spread of 0.05, not the default tick.
            if (!haveSpread) liq.walk.spread = liq.walk.tick;
            // Checked only with liquidity, so an instrument without it may have a reference of
            // zero.
            if (!ins.referencePrice.positive()) {
                why = "instrument " + quote(sym) + ": liquidity needs a positive reference price";
                return false;
            }
            liq.walk.reference = ins.referencePrice;
            ins.liquidity = liq;
        }
        table.venue.instruments.push_back(std::move(ins));
        return true;
    }

    // The values of a list setting, each once.
    bool charList(const Toks& t, std::string_view what, const CharField& f, std::string& out) {
        if (!onlyWords(t, what)) return false;
        if (t.size() < 2) {
            why = quote(what) + " needs at least one value";
            return false;
        }
        std::string list;
        for (std::size_t i = 1; i < t.size(); ++i) {
            std::string c;
            if (!fixChar(t[i].text, f, c, why)) return false;
            if (list.find(c[0]) != std::string::npos) {
                why = quote(t[i].text) + " given twice in " + quote(what);
                return false;
            }
            list += c[0];
        }
        out = std::move(list);
        return true;
    }

    // Reads the name, then conditions up to the colon, then steps separated by commas. Conditions
    // may be missing altogether, as in "rule a : ack", but the colon and at least one step are
    // required.
    bool rule(const Toks& t, int line) {
        if (table.rules.size() >= maxScenarioRules) {
            why = "more than 1000 rules";
            return false;
        }
        if (t.size() < 2 || t[1].kind != TokKind::Word) {
            why = "a rule needs a name: rule NAME [CONDITION ...] : STEP [, STEP ...]";
            return false;
        }
        ScenarioRule r;
        const std::string_view name = t[1].text;
        if (!validName(name)) {
            why = "rule name " + quote(name) +
                  " may hold only letters, digits, '.', '_' and '-' (at most 64)";
            return false;
        }
        for (const ScenarioRule& other : table.rules)
            if (other.name == name) {
                why = "rule name " + quote(name) + " given twice (line " +
                      std::to_string(other.line) + ")";
                return false;
            }
        r.name.assign(name);
        // Kept so that a later rule with the same name can be reported with the line of the first.
        r.line = line;
        std::size_t i = 2;
        unsigned seen = 0;
        // Stops at the first colon token. A colon inside a value, as in symbol=A:B, is part of its
        // word and does not end the conditions.
        for (; i < t.size() && t[i].kind != TokKind::Colon; ++i) {
            if (t[i].kind != TokKind::Word) {
                why = "unexpected " + tokenText(t[i]) + " among the conditions of rule " +
                      quote(name) + " (the ':' before the steps is missing?)";
                return false;
            }
            if (!condition(t[i].text, r.match, seen, why)) return false;
        }
        if (i == t.size()) {
            why = "rule " + quote(name) + " has no ':' before its steps";
            return false;
        }
        ++i;
        if (i == t.size()) {
            why = "rule " + quote(name) + " has no steps after ':'";
            return false;
        }
        // The "<=" is needed to catch a comma at the end. In "rule a : ack," the comma is token 4
        // of 5, so `i` becomes 5, the loop runs once more and step() reports the missing step;
        // with "<" the comma would pass unseen. Without that comma `end` is 4, `i` becomes 5 with
        // 4 tokens, and the loop stops.
        while (i <= t.size()) {
            std::size_t end = i;
            while (end < t.size() && t[end].kind != TokKind::Comma) ++end;
            if (r.steps.size() >= maxScenarioSteps) {
                why = "rule " + quote(name) + " has more than 64 steps";
                return false;
            }
            ScenarioStep s;
            if (!step(t, i, end, s, why)) return false;
            r.steps.push_back(std::move(s));
            // Skips the comma. After the last step this goes one past the size, which ends the
            // loop.
            i = end + 1;
        }
        table.rules.push_back(std::move(r));
        return true;
    }

    // Needs at least one token; read() does not call it for blank lines and comments. Rules and
    // instruments may be repeated, so they go straight to their handlers, while the other lines
    // pass through once() first.
    bool statement(const Toks& t, int line) {
        if (t[0].kind != TokKind::Word) {
            why = "a line starts with a word, not " + tokenText(t[0]);
            return false;
        }
        const std::string_view head = t[0].text;
        VenueRules& v = table.venue;
        if (head == "rule") return rule(t, line);
        if (head == "instrument") return instrument(t);
        if (head == "max-qty") {
            if (!once(1, head) || !oneArg(t, head, "max-qty QTY")) return false;
            Fixed q;
            if (!positiveDecimal(t[1].text, q, "max-qty", why)) return false;
            v.maxQty = q;
            return true;
        }
        if (head == "end-of-day") {
            if (!once(2, head) || !oneArg(t, head, "end-of-day HH:MM (UTC)")) return false;
            const std::string_view w = t[1].text;
            // The time arrives as one word because its colon stands between digits. One digit is
            // enough for the hour, but the minutes need exactly two: the colon and what follows
            // must be three characters. So 7:05 is read as 425 minutes, and 17:5 is refused.
            const std::size_t colon = w.find(':');
            const auto h =
                colon == std::string_view::npos ? std::nullopt : smallNumber(w.substr(0, colon), 2);
            const auto m = colon == std::string_view::npos || w.size() - colon != 3
                               ? std::nullopt
                               : smallNumber(w.substr(colon + 1), 2);
            if (!h || !m || *h > 23 || *m > 59) {
                why = quote(w) + " is not a time of day HH:MM (00:00 to 23:59, UTC)";
                return false;
            }
            v.endOfDayMinutesUtc = static_cast<int>(*h * 60 + *m);
            return true;
        }
        if (head == "order-types") return once(4, head) && charList(t, head, typeField, v.ordTypes);
        if (head == "times-in-force")
            return once(8, head) && charList(t, head, tifField, v.timesInForce);
        if (head == "lot-decimals") {
            if (!once(16, head) || !oneArg(t, head, "lot-decimals N (0 to 8)")) return false;
            // One digit at most, so 9 is the only number left for the next test to refuse.
            const auto n = smallNumber(t[1].text, 1);
            if (!n || *n > 8) {
                why = "lot-decimals " + quote(t[1].text) + " is not a number from 0 to 8";
                return false;
            }
            v.lotDecimals = static_cast<int>(*n);
            return true;
        }
        if (head == "builtin-scenarios") {
            if (!once(32, head) || !oneArg(t, head, "builtin-scenarios off")) return false;
            if (t[1].text != "off" && t[1].text != "on") {
                why = "builtin-scenarios takes off or on, not " + quote(t[1].text);
                return false;
            }
            // "on" has the same result as leaving the line out, as the flag starts as false.
            builtinOff = t[1].text == "off";
            return true;
        }
        why = "unknown word " + quote(head) +
              " at the start of a line (lines: instrument, max-qty, end-of-day, order-types, "
              "times-in-force, lot-decimals, builtin-scenarios, rule)";
        return false;
    }

    // False with `err` at the first line that cannot be read.
    bool read(std::string_view text, ScenarioTextError& err) {
        int line = 0;
        Toks toks;
        while (!text.empty()) {
            // Blank and comment lines count too, so the number matches what an editor shows,
            // starting from 1.
            ++line;
            const std::size_t lf = text.find('\n');
            // On a last line without a line feed `lf` is npos, and substr then takes all that is
            // left.
            std::string_view l = text.substr(0, lf);
            text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
            // Measured before the '\r' is removed, so that byte counts towards the limit.
            if (l.size() > maxScenarioLineBytes) {
                err = {line, "line longer than 4096 bytes"};
                return false;
            }
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            // Cleared for each line but kept as one vector, so its storage is reused.
            toks.clear();
            // The order matters: statement() may only see tokens of a line that was cut without
            // error, and never an empty list. Reading stops at the first bad line, with the table
            // still holding what came before it.
            if (!tokenize(l, toks, why) || (!toks.empty() && !statement(toks, line))) {
                err = {line, std::move(why)};
                return false;
            }
        }
        return true;
    }
};

// Read by the same Reader as any other text, so an edit has to keep to the same rules: unique
// names, at most 64 steps in a rule, lines within the byte limit. A ')' directly followed by a
// double quote would end the raw string early.
constexpr std::string_view builtinText =
    R"(# quorvane's built-in scenario table. Each rule is picked by a test symbol
# starting with "QV-" (any ending: QV-REST, QV-REST.AAPL, QV-REST-2 all rest);
# none of these names is the start of another. Every other order is
# acknowledged at once and filled in full 300 ms later.

# New, then the order rests until the client cancels or replaces it.
rule rest symbol=QV-REST* : ack

# New; half filled after 200 ms; the rest filled 300 ms later.
rule partial symbol=QV-PARTIAL* : ack, 200ms fill 50%, 300ms fill rest

# New; four fills of a quarter each, 200 ms apart.
rule sliced symbol=QV-SLICED* : ack, 200ms fill 25%, 200ms fill 25%, 200ms fill 25%, 200ms fill rest

# New; half filled after 200 ms; the other half rests until cancelled.
rule half symbol=QV-HALF* : ack, 200ms fill 50%

# Rejected at once (OrdRejReason 99, other), with a Text.
rule reject symbol=QV-REJECT* : reject 99 "rejected by the QV-REJECT scenario"

# New; 300 ms later the venue cancels the order unasked (ExecType 4).
rule venue-cancel symbol=QV-VENUE-CANCEL* : ack, 300ms cancel "cancelled by the venue"

# New only after 5 s; filled 300 ms after that.
rule late-ack symbol=QV-LATE-ACK* : 5s ack, 300ms fill rest

# Nothing at all: no New, no fill (an order status request still answers).
rule no-ack symbol=QV-NO-ACK* : silent

# PendingNew at once; New 200 ms later; filled 300 ms after that.
rule pending-new symbol=QV-PENDING-NEW* : pending-new, 200ms ack, 300ms fill rest

# New; rests; every cancel request gets an OrderCancelReject (CxlRejReason 0).
rule no-cancel symbol=QV-NO-CANCEL* : ack, refuse-cancel 0 "cancel refused by the QV-NO-CANCEL scenario"

# New; rests; every replace request gets an OrderCancelReject (CxlRejReason 99).
rule no-replace symbol=QV-NO-REPLACE* : ack, refuse-replace 99 "replace refused by the QV-NO-REPLACE scenario"

# New; rests; a cancel gets PendingCancel first, Canceled 500 ms later.
rule pending-cancel symbol=QV-PENDING-CANCEL* : ack, pending-cancel 500ms

# New; rests; a replace gets PendingReplace first, Replaced 500 ms later.
rule pending-replace symbol=QV-PENDING-REPLACE* : ack, pending-replace 500ms

# New; expires 500 ms later (ExecType C).
rule expire symbol=QV-EXPIRE* : ack, 500ms expire "expired by the QV-EXPIRE scenario"

# New; half filled after 200 ms; the rest done for the day 300 ms later (ExecType 3).
rule done-for-day symbol=QV-DONE-FOR-DAY* : ack, 200ms fill 50%, 300ms done-for-day

# PendingNew at once; then the order is left to the control interface (the
# "manual" step): nothing more happens on its own, and a cancel or replace
# waits in PendingCancel / PendingReplace until the interface accepts or
# refuses it.
rule manual symbol=QV-MANUAL* : pending-new, manual
)";

}  // namespace

// On false only `err` is written; `out` and `counts` keep their old values, because the table is
// built inside the Reader and moved out at the end. `counts` may be null.
bool parseScenarioText(std::string_view text, ScenarioTable& out, ScenarioTextError& err,
                       ScenarioTextCounts* counts) {
    Reader r;
    if (!r.read(text, err)) return false;
    // Taken before the built-in rules are added, so it counts the rules of the text alone. It is
    // also the index where the built-in ones begin in the finished table.
    const std::size_t own = r.table.rules.size();
    if (!r.builtinOff) {
        ScenarioTable builtin = builtinScenarios();
        for (ScenarioRule& rule : builtin.rules) r.table.rules.push_back(std::move(rule));
    }
    if (counts) *counts = {own, !r.builtinOff};
    out = std::move(r.table);
    return true;
}

// The view points at a string constant and stays valid for the whole run of the program.
std::string_view builtinScenarioText() { return builtinText; }

// Uses a Reader directly. Going through parseScenarioText would never end, as that function calls
// this one to get the rules to append. The text is parsed anew on each call, and the caller owns
// the result.
ScenarioTable builtinScenarios() {
    Reader r;
    ScenarioTextError err;
    // The built-in text is part of the program; its test reads it too.
    if (!r.read(builtinText, err)) r.table.rules.clear();
    r.table.source = "built-in";
    // The move has to be written out: `r.table` is a member and not a local variable, so a plain
    // return would copy the whole table.
    return std::move(r.table);
}
