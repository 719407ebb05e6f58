// The control port's request reader on any input: it must end, and what it
// gives must keep to its bounds. A request it takes names a route with what
// that route needs (a session, an order, an action), a limit of 1 to 1000,
// texts without control characters within their length; a refusal has one
// of the statuses it documents, a message that says something (and renders
// as JSON whatever bytes it quotes), and the methods to use exactly for 405.
// The flat JSON reader under it never gives a name twice nor more fields
// than its bound.
//
// Input: method, path, query and body, separated by "\xfe\xfe" (the body is
// all that follows the third separator).
#include "control/flat_json.hpp"
#include "control/request.hpp"
#include "control/views.hpp"
#include "fuzz_common.hpp"

#include <set>
#include <string>

namespace {

bool textOk(const std::string& t) {
    if (t.size() > maxActionTextBytes) return false;
    for (const char c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

void checkTaken(const ControlRequest& r) {
    const bool named = r.route != Route::Page && r.route != Route::OpenApi &&
                       r.route != Route::Sessions && r.route != Route::Scenarios &&
                       r.route != Route::Events;
    FUZZ_CHECK(named == !r.session.empty());
    FUZZ_CHECK(r.limit >= 1 && r.limit <= maxMessagesLimit);
    FUZZ_CHECK(r.eventTypes >= 1 && r.eventTypes <= eventAllTypes);
    switch (r.route) {
        case Route::OrderAction:
            FUZZ_CHECK(!r.order.empty() && r.venue.order == r.order && !r.action.empty());
            FUZZ_CHECK(textOk(r.venue.text));
            if (r.venue.reason) FUZZ_CHECK(*r.venue.reason >= 0);
            // A decimal taken is one the FIX text writer writes back as read.
            if (r.venue.qty) FUZZ_CHECK(parseFixed(fixedText(*r.venue.qty)) == r.venue.qty);
            if (r.venue.price) FUZZ_CHECK(parseFixed(fixedText(*r.venue.price)) == r.venue.price);
            break;
        case Route::SessionAction:
            FUZZ_CHECK(!r.action.empty() && textOk(r.command.text));
            if (r.command.kind == SessionActionKind::Skip)
                FUZZ_CHECK(r.command.count >= 1 && r.command.count <= maxSkipCount);
            if (r.command.kind == SessionActionKind::SequenceReset)
                FUZZ_CHECK(r.command.newSeqNo >= 1);
            if (r.command.kind == SessionActionKind::ResendRequest)
                FUZZ_CHECK(r.command.from >= 1 &&
                           (r.command.to == 0 || r.command.to >= r.command.from));
            break;
        case Route::RefuseLogon: FUZZ_CHECK(textOk(r.text)); break;
        case Route::Order: FUZZ_CHECK(!r.order.empty()); break;
        default: break;
    }
}

void checkRefused(const RequestError& err) {
    const std::set<int> statuses = {400, 404, 405, 413, 414};
    FUZZ_CHECK(statuses.count(err.status) == 1);
    FUZZ_CHECK(!err.message.empty() && err.message.size() <= 600);
    FUZZ_CHECK((err.status == 405) == !err.allow.empty());
    Json j = Json::object();
    j["error"] = err.message;
    FUZZ_CHECK(!jsonText(j).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Pieces in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::string_view method = in.next();
    const std::string_view path = in.next();
    const std::string_view query = in.next();
    const std::string_view body = in.done ? std::string_view{} : in.rest;  // the rest, whole

    ControlRequest r;
    RequestError err;
    if (parseControlRequest(method, path, query, body, r, err))
        checkTaken(r);
    else
        checkRefused(err);

    std::vector<FlatJsonField> fields;
    std::string why;
    if (parseFlatJsonObject(body, fields, why)) {
        FUZZ_CHECK(fields.size() <= maxFlatJsonFields && why.empty());
        std::set<std::string> names;
        for (const FlatJsonField& f : fields) FUZZ_CHECK(names.insert(f.name).second);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    return 0;
}
