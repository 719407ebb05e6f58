// getTagValue against the lookup rule written out plainly: cut the message at
// every SOH, take the first piece that begins with the tag and "=", give the
// rest of that piece. The result must also be a view into the message.
//
// Input: the tag, the bytes 0xfe 0xfe, then the message.
#include "fix/message.hpp"
#include "fuzz_common.hpp"

#include <string>
#include <vector>

namespace {

std::string lookup(std::string_view msg, std::string_view tag) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : msg) {
        if (c == SOH) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    pieces.push_back(piece);
    const std::string search = std::string(tag) + "=";
    for (const std::string& p : pieces)
        if (p.rfind(search, 0) == 0) return p.substr(search.size());
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Pieces in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::string tag(in.next());
    const std::string msg(in.rest);  // own copy, so ASan sees reads past its end

    const std::string_view got = getTagValue(msg, tag);
    FUZZ_CHECK(got == lookup(msg, tag));
    if (!got.empty()) {
        FUZZ_CHECK(got.data() >= msg.data() && got.data() + got.size() <= msg.data() + msg.size());
        FUZZ_CHECK(got.find(SOH) == std::string_view::npos);
    }
    // The same lookup on every prefix must never read past it.
    const std::string_view whole(msg);
    for (std::size_t cut = 0; cut < whole.size() && cut < 64; ++cut) {
        const std::string part(whole.substr(0, cut));
        FUZZ_CHECK(getTagValue(part, tag) == lookup(part, tag));
    }
    return 0;
}
