// The log reader's word tricks against their plain versions (tools/log/
// words.hpp), on records generated from the input and on the input itself
// as a mutated record: the first `c` of a span, the timestamp's shape at
// every place, the plain prefix of every value, equality and hashing of
// short texts, MsgType and SenderCompID found in one pass against two
// plain lookups, and --check's bytes of a message against their plain reading
// (with the listing line from the fields found on the way).
//
// Input: bytes taken as a record line; the same bytes also seed a generator
// that builds a record of near-valid pieces (timestamps with one byte off,
// peers, fields with escapes, "|" and "[" inside values).
#include "fuzz_common.hpp"
#include "tools/log/check.hpp"
#include "tools/log/format.hpp"
#include "tools/log/record.hpp"
#include "tools/log/words.hpp"

#include <string>
#include <vector>

namespace {

using namespace qlog;

// Bytes chosen to sit on the tricks' edges: digits and the layout's
// separators, the bytes each word test looks for, and their neighbours.
constexpr std::string_view edgeBytes =
    "0123456789-: .[]|=\\\x1f\x20\x7e\x7f\x80\xc2\x85\x2f\x3a\xff\x00x";

char pick(XorShift& g) { return edgeBytes[g.between(0, edgeBytes.size() - 1)]; }

std::string generated(XorShift& g) {
    std::string ts = "2026-12-14 10:00:00.123";
    for (char& c : ts)
        if (c >= '0' && c <= '9') c = static_cast<char>('0' + g.between(0, 9));
    if (g.between(0, 3) == 0) ts[g.between(0, ts.size() - 1)] = pick(g);
    std::string line = "[" + ts + "] [";
    line += g.between(0, 1) ? "127.0.0.1:" + std::to_string(g.between(1, 65535))
                            : "[::1]:" + std::to_string(g.between(1, 65535));
    line += g.between(0, 1) ? "] <- RECV: " : "] -> SEND: ";
    if (g.between(0, 2) != 0) line += "8=FIX.4.4|9=" + std::to_string(g.between(0, 999)) + "|";
    const std::size_t fields = g.between(0, 8);
    for (std::size_t i = 0; i < fields; ++i) {
        static constexpr const char* tags[] = {"35", "49", "56", "11", "58", "3", "355", ""};
        line += tags[g.between(0, 7)];
        line += '=';
        const std::size_t len = g.between(0, 24);
        for (std::size_t k = 0; k < len; ++k)
            line += g.between(0, 3) == 0 ? pick(g) : static_cast<char>('A' + g.between(0, 25));
        line += '|';
    }
    return line;
}

void compare(const std::string& line) {
    const char* const b = line.data();
    const char* const e = b + line.size();
    // findByte from every place (bounded) for the bytes the reader seeks.
    for (std::size_t at = 0; at < line.size() && at < 48; ++at) {
        for (const char c : {'|', ']', '[', '\x00', '\x80', line[at]})
            FUZZ_CHECK(words::findByte(b + at, e, c) == words::findBytePlain(b + at, e, c));
    }
    // The timestamp's shape wherever 23 bytes remain.
    for (std::size_t at = 0; at + 23 <= line.size() && at < 64; ++at)
        FUZZ_CHECK(words::timestampShape(b + at) == words::timestampShapePlain(b + at));
    // The plain prefix of every suffix.
    const std::string_view all(line);
    for (std::size_t at = 0; at < line.size() && at < 64; ++at)
        FUZZ_CHECK(words::plainPrefix(all.substr(at)) == words::plainPrefixPlain(all.substr(at)));
    // Equality of slices that are equal, and of some that are not; a hash
    // is a function of the text, not of where it lies.
    for (std::size_t n = 0; n <= line.size() && n < 40; ++n) {
        const std::string_view x = all.substr(0, n);
        const std::string copy(x);
        FUZZ_CHECK(words::sameText(x, copy));
        FUZZ_CHECK(words::peerHash(x) == words::peerHash(copy));
        const std::string_view y = all.substr(line.size() - n);
        FUZZ_CHECK(words::sameText(x, y) == words::sameTextPlain(x, y));
        if (n > 0) {
            std::string changed = copy;
            changed[n / 2] = static_cast<char>(changed[n / 2] ^ 1);
            FUZZ_CHECK(!words::sameText(x, changed));
        }
    }
    // MsgType and SenderCompID in one pass, as two plain lookups find them.
    const ParseResult p = parseRecord(line);
    for (const std::string_view msg : {p.record.msg, all}) {
        std::string_view type, sender;
        typeAndSender(msg, type, sender);
        FUZZ_CHECK(type == fieldValue(msg, "35"));
        FUZZ_CHECK(sender == fieldValue(msg, "49"));
        // --check's bytes of the message: the short path for common texts
        // against the plain reading, bytes, certainty and session fields.
        std::string b1, b2;
        std::string_view v1, v2;
        SessionFields f1, f2;
        ShownFields shown;
        FUZZ_CHECK(messageBytes(msg, b1, v1, &f1, &shown) == messageBytesPlain(msg, b2, v2, &f2));
        // The listing's fields found on the way give the line found alone.
        if (shown.known && p.whole && msg.data() == p.record.msg.data()) {
            std::string fromWalk, alone;
            appendOneLine(fromWalk, p.record, Style{}, shown);
            appendOneLine(alone, p.record, Style{});
            FUZZ_CHECK(fromWalk == alone);
        }
        FUZZ_CHECK(v1 == v2);
        for (const auto field :
             {&SessionFields::type, &SessionFields::sender, &SessionFields::target,
              &SessionFields::seq, &SessionFields::sendingTime, &SessionFields::reset,
              &SessionFields::possDup, &SessionFields::newSeqNo, &SessionFields::gapFill}) {
            FUZZ_CHECK(((f1.*field).data() == nullptr) == ((f2.*field).data() == nullptr));
            FUZZ_CHECK(f1.*field == f2.*field);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Own copies, so AddressSanitizer sees a read past the end.
    const std::string input(reinterpret_cast<const char*>(data), size);
    compare(input);
    uint64_t seed = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i) seed = (seed << 8) | data[i];
    XorShift g(seed + size);
    for (int i = 0; i < 4; ++i) compare(generated(g));
    return 0;
}
