// Market data and the security list on the wire: reading a MarketDataRequest
// (V) and a SecurityListRequest (x) out of a whole message, and writing the
// bodies of MarketDataSnapshotFullRefresh (W), MarketDataIncrementalRefresh
// (X), MarketDataRequestReject (Y) and SecurityList (y) as each FIX version
// has them (their repeating groups in the dictionary's order: they are sent
// as written, not adapted from FIX 4.4 like the other bodies). Pure.
#pragma once

#include "fix/fix_version.hpp"
#include "fix/market_port.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why a MarketDataRequest is refused before it reaches the market: the
// MDReqRejReason (281) where one fits, and a Text for a person.
struct MdRequestRefusal {
    std::optional<char> reason;
    std::string text;
};

// MDReqRejReason (281) values the readers and the session use.
namespace md_reject {
inline constexpr char unknownSymbol = '0';
inline constexpr char duplicateReqId = '1';
inline constexpr char badSubscription = '4';
inline constexpr char badDepth = '5';
inline constexpr char badUpdateType = '6';
inline constexpr char badEntryType = '8';
}  // namespace md_reject

// Reads the MarketDataRequest `msg` (a whole message): 262, 263 (0 snapshot,
// 1 snapshot plus updates, 2 unsubscribe), 264 (a whole number, 0 the whole
// book), 265 (absent or 1, incremental; 0, full refresh, only with a
// snapshot alone, where no update follows), every 269 (0, 1, 2) and every 55.
// The symbols and entry types are needed unless it unsubscribes. `req.reqId`
// is set even when it is refused, for the reject. Nothing when it is taken.
std::optional<MdRequestRefusal> readMarketDataRequest(std::string_view msg, MdRequest& req);

// A SecurityListRequest (x): 320, 559 (0 one symbol, 55; 4 all), 55.
struct SecurityListQuery {
    std::string reqId;  // 320
    std::string type;   // 559 as sent
    std::string symbol;
};
void readSecurityListRequest(std::string_view msg, SecurityListQuery& q);

// What answers a SecurityListRequest: SecurityRequestResult (560) and the
// instruments listed, of the book instruments `symbols` (in their order).
struct SecurityListAnswer {
    char result = '0';  // 0 valid, 1 unsupported request, 2 no instrument matches
    std::vector<std::string> symbols;
};
SecurityListAnswer answerSecurityList(const SecurityListQuery& q,
                                      const std::vector<std::string>& symbols);

// The body of a W for one symbol, answering `reqId`. FIX 5.0 SP2 requires
// LastUpdateTime (779): `updateTime` ("YYYYMMDD-HH:MM:SS.mmm").
void appendSnapshotBody(FixVersion v, std::string_view reqId, const MdSnapshot& snap,
                        std::string_view updateTime, std::string& out);

// The body of an X with the entries of `update` in their order.
void appendIncrementalBody(FixVersion v, const MdUpdate& update, std::string& out);

// The body of a Y: 262, 281 when given, 58.
void appendMdRejectBody(FixVersion v, std::string_view reqId, std::optional<char> reason,
                        std::string_view text, std::string& out);

// The body of a y (FIX 4.3 on; FIX 4.2 has none): 320, 322 `responseId`,
// 560, 393 and the instruments in 146/55.
void appendSecurityListBody(FixVersion v, std::string_view reqId, std::string_view responseId,
                            const SecurityListAnswer& answer, std::string& out);
