// The readers of MarketDataRequest and SecurityListRequest: never a crash on
// any input; a request taken has what the session needs (a subscription type
// served, an entry type and a symbol unless it unsubscribes), and the bodies
// written from it in every version pass that version's dictionary.
//
// Input: the message's body fields (the reader looks at tags only).
#include "fix/dict_check.hpp"
#include "fix/market_data.hpp"
#include "fix/message.hpp"
#include "fuzz_common.hpp"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    MdRequest req;
    const auto refused = readMarketDataRequest(in, req);
    if (refused) {
        FUZZ_CHECK(!refused->text.empty());
    } else {
        FUZZ_CHECK(req.subscription >= '0' && req.subscription <= '2');
        if (req.subscription != '2') {
            FUZZ_CHECK(req.bids || req.offers || req.trades);
            FUZZ_CHECK(!req.symbols.empty());
        }
    }
    SecurityListQuery q;
    readSecurityListRequest(in, q);
    const SecurityListAnswer a = answerSecurityList(q, {"XBT", "ETH"});
    FUZZ_CHECK(a.result != '0' || !a.symbols.empty());
    // The reject of what was read, with its MDReqID as the client sent it,
    // is valid wherever that MDReqID is a plain value.
    if (req.reqId.empty() ||
        req.reqId.find_first_of(std::string_view("\x01=", 2)) != std::string::npos)
        return 0;
    for (const FixVersion v : allFixVersions) {
        std::string body;
        appendMdRejectBody(v, req.reqId, refused ? refused->reason : std::nullopt, "refused", body);
        OutHeader h{"Y", "SRV", "CLI", 2, "20260102-03:04:05.678", {}};
        h.beginString = beginStringOf(v);
        std::string msg;
        appendFixMsg(msg, h, body, Bars::AsTheyAre);
        std::vector<DictFinding> f;
        checkFields(msg, f, true, v);
        FUZZ_CHECK(f.empty());
    }
    return 0;
}
