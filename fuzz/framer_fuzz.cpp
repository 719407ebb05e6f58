// frameBytes: one byte stream, fed whole, byte by byte, in the server's 4096-byte
// reads and in random chunkings, must give the same messages, the same kept tail,
// and the same end at the gathering bound; all must match a byte-at-a-time
// model of the framing rule.
//
// Input: four bytes seeding the chunk sizes, then the stream. In the stream,
// 0xff 0xff stands for one 0xff byte and 0xff K C for a run of the byte C:
// K from 0x80 up gives a run of (K - 0x80) * 97 + 1 bytes; K below 0x80 gives
// a run within 64 bytes of the gathering bound when the first input byte has
// its top bit set (else a run of K bytes). This lets short inputs reach the
// bound, while most inputs stay short and fast. (A run near the bound of the
// byte SOH is made of the byte 2 instead.)
#include "fix/framer.hpp"
#include "fuzz_common.hpp"

#include <string>
#include <vector>

namespace {

constexpr std::size_t maxStream = 2 * maxGatherBytes + 65536;

// What framing a stream gives; the views point into the stream.
struct Outcome {
    std::vector<std::string_view> messages;
    bool cutOff = false;    // the gathering bound was passed
    std::string_view tail;  // the unfinished message kept (when not cut off)
};

__attribute__((no_sanitize("coverage"))) void expandStream(std::string_view in, bool nearBound,
                                                           std::string& s) {
    s.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c != 0xff) {
            s.push_back(static_cast<char>(c));
            continue;
        }
        if (i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xff) {
            s.push_back('\xff');
            ++i;
            continue;
        }
        if (i + 2 >= in.size()) break;
        const auto k = static_cast<unsigned char>(in[i + 1]);
        char fill = in[i + 2];
        i += 2;
        // A megabyte of SOH is a megabyte of empty fields: slow to run through
        // four times, so long runs use another byte; short ones may be SOH.
        if (fill == '\x01' && k < 0x80 && nearBound) fill = '\x02';
        const std::size_t len = k >= 0x80   ? static_cast<std::size_t>(k - 0x80) * 97 + 1
                                : nearBound ? maxGatherBytes - 40 + k % 64
                                            : k;
        if (s.size() + len > maxStream) continue;
        s.append(len, fill);
    }
}

// The framing rule, one byte at a time: a message ends with the SOH of a field
// beginning "10="; a message not complete after more than maxGatherBytes
// bytes (its unfinished field included) ends the stream.
__attribute__((no_sanitize("coverage"))) Outcome model(std::string_view s) {
    Outcome out;
    std::size_t msgStart = 0, fieldStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x01') {
            if (s.substr(fieldStart, 3) == "10=" && i - fieldStart >= 3) {
                out.messages.emplace_back(s.substr(msgStart, i + 1 - msgStart));
                msgStart = fieldStart = i + 1;
                continue;
            }
            fieldStart = i + 1;
        }
        if (i + 1 - msgStart > maxGatherBytes) {
            out.cutOff = true;
            return out;
        }
    }
    out.tail = s.substr(msgStart);
    return out;
}

// Feeds `s` in chunks whose sizes `nextSize` chooses and checks that the
// framer gives what `want` holds, message by message, as they come.
template <class NextSize>
__attribute__((no_sanitize("coverage"))) void feedAndCompare(std::string_view s,
                                                             const Outcome& want,
                                                             NextSize&& nextSize) {
    // A framer emptied by hand is a new one; keeping its buffer saves a
    // megabyte allocation per feed on long inputs.
    static ServerFramer f;
    f.pending.clear();
    f.fieldStart = 0;
    std::size_t delivered = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t n = std::min(nextSize(), s.size() - pos);
        const bool ok = frameBytes(f, s.substr(pos, n), [&](std::string_view msg) {
            FUZZ_CHECK(delivered < want.messages.size());
            FUZZ_CHECK(msg == want.messages[delivered]);
            ++delivered;
        });
        pos += n;
        if (!ok) {
            FUZZ_CHECK(want.cutOff);
            FUZZ_CHECK(delivered == want.messages.size());
            return;
        }
    }
    FUZZ_CHECK(!want.cutOff);
    FUZZ_CHECK(delivered == want.messages.size());
    FUZZ_CHECK(f.pending == want.tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const bool nearBound = !in.empty() && (static_cast<uint8_t>(in[0]) & 0x80);
    uint32_t seed = 0;
    for (std::size_t i = 0; i < 4 && i < in.size(); ++i)
        seed = seed << 8 | static_cast<uint8_t>(in[i]);
    in.remove_prefix(std::min<std::size_t>(4, in.size()));

    static std::string stream;
    expandStream(in, nearBound, stream);
    const Outcome want = model(stream);

    feedAndCompare(stream, want, [&] { return stream.size(); });
    feedAndCompare(stream, want, [] { return std::size_t{4096}; });
    if (stream.size() <= 4096) {
        feedAndCompare(stream, want, [] { return std::size_t{1}; });
    } else {
        XorShift tiny(seed);
        feedAndCompare(stream, want, [&] { return tiny.between(1, 16); });
    }
    XorShift rng(seed);
    const std::size_t scale = std::size_t{1} << (seed % 22);  // chunks up to 1 B .. 2 MiB
    feedAndCompare(stream, want, [&] { return rng.between(1, scale); });
    return 0;
}
