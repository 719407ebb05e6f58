// The control page's scenario: the engine sends an order the venue leaves
// to the control port, and waits for what a person (or a browser test) at the
// page makes of it.
#include "page_flows.hpp"

#include <quickfix/Session.h>
#include <quickfix/fix44/NewOrderSingle.h>

#include <string>
#include <vector>

#include "run.hpp"

namespace judge {
namespace {

const double orderQty = 100, limitPrice = 10, fillQty = 30;
const double fillWaitSeconds = 90;

// The order's reports in the order they came.
std::vector<Report> reportsOf(const std::vector<Report>& reports, const std::string& clOrdId) {
    std::vector<Report> out;
    for (const Report& rep : reports)
        if (rep.get(11) == clOrdId) out.push_back(rep);
    return out;
}

}  // namespace

// The order rests in PendingNew (the venue's manual scenario); the control
// port may acknowledge it, then fills 30 of it. Before the fill only
// PendingNew and New reports may come; the fill is a partial one (LastQty
// and CumQty 30 at the limit, 70 left), and nothing else follows it.
void pageFill(Run& r) {
    if (!r.logOn(1)) return;
    const std::string id = r.prefix + "manual";
    FIX44::NewOrderSingle m(FIX::ClOrdID(id), FIX::Side('1'), FIX::TransactTime(),
                            FIX::OrdType('2'));
    m.set(FIX::Symbol("QV-MANUAL"));
    m.set(FIX::OrderQty(orderQty));
    m.set(FIX::Price(limitPrice));
    m.set(FIX::TimeInForce('1'));  // GTC: it outlives the end of the day
    FIX::Session::sendToTarget(m, r.id);
    r.record.print("order " + id + " sent: waiting up to " + number(fillWaitSeconds) +
                   " s for the control port's fill of " + number(fillQty));
    const bool filled = r.record.waitFor(
        [&] {
            for (const Report& rep : r.record.reportsLocked())
                if (rep.get(11) == id && rep.get(150) == "F") return true;
            return false;
        },
        fillWaitSeconds);
    if (!filled) {
        r.record.fail("no fill of " + id + " within " + number(fillWaitSeconds) + " s");
        r.logout();
        return;
    }
    r.logout();  // the fence: nothing comes after the server's Logout
    const std::vector<Report> got = reportsOf(r.record.reports(), id);
    std::size_t fills = 0;
    for (const Report& rep : got) {
        const std::string execType = rep.get(150);
        if (execType == "F") {
            ++fills;
            std::string p;
            auto want = [&](const char* what, int tag, double value) {
                if (!sameNumber(rep.get(tag), value))
                    p += std::string(" ") + what + " " + rep.get(tag) + " (want " + number(value) +
                         ")";
            };
            want("LastQty", 32, fillQty);
            want("CumQty", 14, fillQty);
            want("LeavesQty", 151, orderQty - fillQty);
            want("LastPx", 31, limitPrice);
            want("OrderQty", 38, orderQty);
            if (rep.get(39) != "1") p += " OrdStatus " + rep.get(39) + " (want 1)";
            if (rep.get(59) != "1") p += " TimeInForce " + rep.get(59) + " (want 1)";
            if (rep.get(55) != "QV-MANUAL") p += " Symbol " + rep.get(55);
            if (!p.empty())
                r.record.fail(id + ": the fill (ExecID " + rep.get(17) + ") has" + p);
            else if (fills == 1)
                r.record.print("fill " + number(fillQty));
        } else if (fills > 0 || (execType != "A" && execType != "0")) {
            r.record.fail(id + ": an ExecutionReport with ExecType " + execType +
                          (fills > 0 ? " after the fill" : " before the fill"));
        }
    }
    if (fills != 1) r.record.fail(id + ": " + std::to_string(fills) + " fills, want one");
}

}  // namespace judge
