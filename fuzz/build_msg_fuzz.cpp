// buildFixMsgAt: for any four argument texts and any valid time, the message
// is exactly "8=FIX.4.4" SOH "9=" BodyLength SOH, the body the arguments give
// with every '|' turned into SOH, and "10=" CheckSum SOH; BodyLength counts the
// body's bytes and CheckSum is the byte sum of everything before "10=".
//
// Input: eight bytes of seconds, four of nanoseconds, then msgType, sender,
// target and body separated by the bytes 0xfe 0xfe.
#include "fix/message.hpp"
#include "fix/utc_time.hpp"
#include "fuzz_common.hpp"

#include <charconv>
#include <cstring>
#include <string>

namespace {

std::string withSoh(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '|') c = SOH;
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYYMMDD-HH:MM:SS.mmm" with fields in range.
void checkSendingTime(std::string_view t) {
    FUZZ_CHECK(t.size() == sendingTimeLen);
    for (std::size_t i :
         {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 12u, 13u, 15u, 16u, 18u, 19u, 20u})
        FUZZ_CHECK(isDigit(t[i]));
    FUZZ_CHECK(t[8] == '-' && t[11] == ':' && t[14] == ':' && t[17] == '.');
    auto num = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    FUZZ_CHECK(num(4) >= 1 && num(4) <= 12);
    FUZZ_CHECK(num(6) >= 1 && num(6) <= 31);
    FUZZ_CHECK(num(9) <= 23 && num(12) <= 59 && num(15) <= 59);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    int64_t sec;
    uint32_t nsecRaw;
    std::memcpy(&sec, data, 8);
    std::memcpy(&nsecRaw, data + 8, 4);
    timespec now{};
    now.tv_sec = static_cast<time_t>(sec);
    now.tv_nsec = static_cast<long>(nsecRaw % 1000000000u);

    Pieces in{std::string_view(reinterpret_cast<const char*>(data + 12), size - 12)};
    const std::string msgType(in.next()), sender(in.next()), target(in.next()), body(in.rest);

    const std::string msg = buildFixMsgAt(msgType, sender, target, body, now);

    char timeText[sendingTimeLen];
    formatSendingTime(now, timeText);
    checkSendingTime(std::string_view(timeText, sendingTimeLen));

    const std::string fullBody =
        withSoh("35=" + msgType + "|49=" + sender + "|56=" + target +
                "|52=" + std::string(timeText, sendingTimeLen) + "|" + body);
    const std::string head = withSoh("8=FIX.4.4|9=" + std::to_string(fullBody.size()) + "|");
    FUZZ_CHECK(msg.size() == head.size() + fullBody.size() + 7);
    FUZZ_CHECK(msg.compare(0, head.size(), head) == 0);
    FUZZ_CHECK(msg.compare(head.size(), fullBody.size(), fullBody) == 0);

    // The trailer, read back from the bytes as a receiver would.
    const std::string_view trailer = std::string_view(msg).substr(msg.size() - 7);
    FUZZ_CHECK(trailer.substr(0, 3) == "10=" && trailer[6] == SOH);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 7 < msg.size(); ++i) sum += static_cast<unsigned char>(msg[i]);
    unsigned stated = 0;
    FUZZ_CHECK(std::from_chars(trailer.data() + 3, trailer.data() + 6, stated).ptr ==
               trailer.data() + 6);
    FUZZ_CHECK(stated == sum % 256);
    FUZZ_CHECK(calculateChecksum(std::string_view(msg).substr(0, msg.size() - 7)) ==
               trailer.substr(3, 3));

    // BodyLength read back: from after its SOH up to "10=".
    const std::size_t lenStart = 12;  // after "8=FIX.4.4" SOH "9="
    const std::size_t lenEnd = msg.find(SOH, lenStart);
    std::size_t statedLen = 0;
    FUZZ_CHECK(std::from_chars(msg.data() + lenStart, msg.data() + lenEnd, statedLen).ptr ==
               msg.data() + lenEnd);
    FUZZ_CHECK(statedLen == msg.size() - 7 - (lenEnd + 1));
    FUZZ_CHECK(msg.find('|') == std::string::npos);
    return 0;
}
