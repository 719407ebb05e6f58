#include "fix/dict_format.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fixdict {
namespace {

static_assert(std::endian::native == std::endian::little, "words are read first byte lowest");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// The number written by the digits at s[at, at + n); the caller knows they are digits.
int number(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

bool digitsAt(std::string_view s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (!isDigit(s[i])) return false;
    return true;
}

// Optional minus, digits with at most one decimal point, at least one digit.
bool isDecimal(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (const char c : s) {
        if (isDigit(c))
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// YYYYMMDD at s[0, 8), a real calendar day.
bool isDate(std::string_view s) {
    if (s.size() < 8 || !digitsAt(s, 0, 8)) return false;
    const int year = number(s, 0, 4);
    const int month = number(s, 4, 2);
    const int day = number(s, 6, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// HH:MM:SS, then optionally a point and milliseconds, the whole of `s`;
// second 60 is a leap second. FIX 4.4 writes milliseconds; micro- and
// nanoseconds (6 or 9 digits) are taken too, since engines with finer clocks
// send them and every counterparty we know accepts them.
bool isTime(std::string_view s) {
    if (s.size() != 8 && s.size() != 12 && s.size() != 15 && s.size() != 18) return false;
    if (!digitsAt(s, 0, 2) || s[2] != ':' || !digitsAt(s, 3, 2) || s[5] != ':' ||
        !digitsAt(s, 6, 2))
        return false;
    if (s.size() > 8 && (s[8] != '.' || !digitsAt(s, 9, s.size() - 9))) return false;
    return number(s, 0, 2) <= 23 && number(s, 3, 2) <= 59 && number(s, 6, 2) <= 60;
}

// The eight bytes at `p` as one word, the first lowest.
std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Whether all eight bytes of `w` are digits: none has its high bit set,
// none is below '0' (which sets it after subtracting '0'; a borrow only
// follows such a byte) and none above '9' (which sets it after adding 0x46;
// no byte below 0x80 carries).
bool eightDigits(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    return ((w | (w - ones * '0') | (w + ones * 0x46)) & highs) == 0;
}

// YYYYMMDD-HH:MM:SS, then optionally a point and 3, 6 or 9 digits: what
// isDate, "-" and isTime take, a word at a time.
bool isUtcTimestamp(std::string_view s) {
    const std::size_t n = s.size();
    if (n != 17 && n != 21 && n != 24 && n != 27) return false;
    if (!hasTimestampLayout(s)) return false;
    if (n > 17 && (s[17] != '.' || !digitsAt(s, 18, n - 18))) return false;
    const int year = number(s, 0, 4);
    const int month = number(s, 4, 2);
    const int day = number(s, 6, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
           number(s, 9, 2) <= 23 && number(s, 12, 2) <= 59 && number(s, 15, 2) <= 60;
}

// YYYYMM, YYYYMMDD or YYYYMMwN (week 1 to 5).
bool isMonthYear(std::string_view s) {
    if (s.size() < 6 || !digitsAt(s, 0, 6)) return false;
    const int month = number(s, 4, 2);
    if (month < 1 || month > 12) return false;
    if (s.size() == 6) return true;
    if (s.size() != 8) return false;
    if (s[6] == 'w') return s[7] >= '1' && s[7] <= '5';
    return isDate(s);
}

// A time zone after a time: Z, or + or - with hours and optionally :minutes.
bool isZone(std::string_view s) {
    if (s == "Z") return true;
    if (s.size() != 3 && s.size() != 6) return false;
    if ((s[0] != '+' && s[0] != '-') || !digitsAt(s, 1, 2) || number(s, 1, 2) > 14) return false;
    return s.size() == 3 || (s[3] == ':' && digitsAt(s, 4, 2) && number(s, 4, 2) <= 59);
}

// HH:MM, then optionally :SS and a point and digits, then a time zone (TZTIMEONLY).
bool isTzTime(std::string_view s) {
    if (s.size() < 6 || !digitsAt(s, 0, 2) || s[2] != ':' || !digitsAt(s, 3, 2)) return false;
    if (number(s, 0, 2) > 23 || number(s, 3, 2) > 59) return false;
    std::size_t at = 5;
    if (s[at] == ':') {
        if (s.size() < at + 3 || !digitsAt(s, at + 1, 2) || number(s, at + 1, 2) > 60) return false;
        at += 3;
        if (at < s.size() && s[at] == '.') {
            const std::size_t from = ++at;
            while (at < s.size() && isDigit(s[at])) ++at;
            if (at == from) return false;
        }
    }
    return isZone(s.substr(at));
}

// Single characters separated by single spaces (MULTIPLECHARVALUE).
bool isCharList(std::string_view s) {
    if (s.size() % 2 == 0) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((i % 2 == 1) != (s[i] == ' ')) return false;
    return true;
}

}  // namespace

bool hasTimestampLayout(std::string_view value) {
    if (value.size() < 17) return false;
    const char* p = value.data();
    if (!eightDigits(word(p)) || p[8] != '-') return false;
    // "HH:MM:SS" with '0' put in place of both colons for the digit test.
    constexpr std::uint64_t colons = 0x0000ff0000ff0000u;
    const std::uint64_t t = word(p + 9);
    return (t & colons) == 0x00003a00003a0000u && eightDigits((t & ~colons) | 0x0000300000300000u);
}

bool hasValidFormat(FieldType type, std::string_view v) {
    switch (type) {
        case FieldType::Int: return allDigits(v[0] == '-' ? v.substr(1) : v);
        case FieldType::Length:
        case FieldType::SeqNum:
        case FieldType::NumInGroup: return allDigits(v);
        case FieldType::DayOfMonth:
            return v.size() <= 2 && allDigits(v) && number(v, 0, v.size()) >= 1 &&
                   number(v, 0, v.size()) <= 31;
        case FieldType::Float:
        case FieldType::Qty:
        case FieldType::Price:
        case FieldType::PriceOffset:
        case FieldType::Amt:
        case FieldType::Percentage: return isDecimal(v);
        case FieldType::Char: return v.size() == 1;
        case FieldType::Boolean: return v == "Y" || v == "N";
        case FieldType::UtcTimestamp: return isUtcTimestamp(v);
        case FieldType::UtcTimeOnly: return isTime(v);
        case FieldType::UtcDateOnly:
        case FieldType::UtcDate:
        case FieldType::LocalMktDate: return v.size() == 8 && isDate(v);
        case FieldType::MonthYear: return isMonthYear(v);
        case FieldType::LocalMktTime: return isTime(v);
        case FieldType::TzTimeOnly: return isTzTime(v);
        case FieldType::TzTimestamp:
            return v.size() > 9 && isDate(v) && v[8] == '-' && isTzTime(v.substr(9));
        case FieldType::TagNum: return v[0] != '0' && allDigits(v);
        case FieldType::MultipleCharValue: return isCharList(v);
        case FieldType::None:
        case FieldType::String:
        case FieldType::MultipleValueString:
        case FieldType::MultipleStringValue:
        case FieldType::Data:
        case FieldType::XmlData:
        case FieldType::Currency:
        case FieldType::Country:
        case FieldType::Exchange:
        case FieldType::Language:
        case FieldType::Xid:
        case FieldType::XidRef: return true;
    }
    return true;
}

std::string printable(std::string_view value) {
    constexpr std::size_t maxShown = 40;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < value.size() && i < maxShown; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (value.size() > maxShown) out += "...";
    return out;
}

std::string_view formatDescription(FieldType type) {
    switch (type) {
        case FieldType::DayOfMonth: return "DAYOFMONTH (1 to 31)";
        case FieldType::Boolean: return "BOOLEAN (Y or N)";
        case FieldType::UtcTimestamp: return "UTCTIMESTAMP (YYYYMMDD-HH:MM:SS[.sss])";
        case FieldType::UtcTimeOnly: return "UTCTIMEONLY (HH:MM:SS[.sss])";
        case FieldType::UtcDateOnly: return "UTCDATEONLY (YYYYMMDD)";
        case FieldType::LocalMktDate: return "LOCALMKTDATE (YYYYMMDD)";
        case FieldType::UtcDate: return "UTCDATE (YYYYMMDD)";
        case FieldType::LocalMktTime: return "LOCALMKTTIME (HH:MM:SS[.sss])";
        case FieldType::TzTimeOnly: return "TZTIMEONLY (HH:MM[:SS][Z or +hh[:mm]])";
        case FieldType::TzTimestamp: return "TZTIMESTAMP (YYYYMMDD-HH:MM[:SS][Z or +hh[:mm]])";
        case FieldType::MultipleCharValue: return "MULTIPLECHARVALUE (characters between spaces)";
        case FieldType::MonthYear: return "MONTHYEAR (YYYYMM, YYYYMMDD or YYYYMMwN)";
        case FieldType::Char: return "CHAR (one character)";
        default: return typeName(type);
    }
}

}  // namespace fixdict
