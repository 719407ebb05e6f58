// The dictionary check of every version served: the framing check and the
// field check must not fault on any bytes; a message framed well in its
// version is framed well in some version; the first finding the session asks
// for (all false) is the first of all findings; every finding has a text; a
// body adapted to the version never grows by more than the fields the
// adaptation adds.
//
// Input: one byte choosing the version (its value modulo 4: FIX 4.2, 4.3,
// 4.4, 5.0 SP2), then the message.
#include "fix/dict_check.hpp"
#include "fix/version_body.hpp"
#include "fuzz_common.hpp"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const FixVersion v = allFixVersions[data[0] % 4];
    const std::string msg(reinterpret_cast<const char*>(data) + 1, size - 1);  // own copy for ASan

    std::string detail;
    const Garble g = checkFraming(msg, &detail, v);
    const Garble any = checkFramingAnyVersion(msg, nullptr);
    if (g == Garble::None) FUZZ_CHECK(any == Garble::None);
    if (g != Garble::None) FUZZ_CHECK(!detail.empty());
    FUZZ_CHECK(any != Garble::BeginString);

    std::vector<DictFinding> all, first;
    checkFields(msg, all, true, v);
    checkFields(msg, first, false, v);
    FUZZ_CHECK(first.size() <= 1);
    FUZZ_CHECK(first.empty() == all.empty());
    if (!first.empty()) {
        FUZZ_CHECK(first[0].reason == all[0].reason);
        FUZZ_CHECK(first[0].tag == all[0].tag);
        FUZZ_CHECK(first[0].text == all[0].text);
    }
    for (const DictFinding& f : all) FUZZ_CHECK(!f.text.empty());

    // The message's fields taken as a body of each MsgType the server sends.
    for (const char* type : {"8", "9", "3", "j", "A", "5"}) {
        std::string out;
        appendVersionBody(v, type, msg, out);
        FUZZ_CHECK(out.size() <= msg.size() + 16);
    }
    return 0;
}
