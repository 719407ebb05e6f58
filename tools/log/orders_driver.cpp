// The --orders driver: the life of each order (orders.hpp), a line each or
// (--json) an object each, once the logs are read to their end.
#include "tools/log/decode.hpp"
#include "tools/log/drivers.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/input.hpp"
#include "tools/log/json.hpp"
#include "tools/log/orders.hpp"
#include "tools/log/output.hpp"
#include "tools/log/record_consumer.hpp"

namespace qlog {

namespace {

// Gathers instead of printing: a later record can still add a step, a fill or a new ClOrdID to an
// order already seen, so the lives in `orders` are complete only once readFiles has returned.
class Collecting final : public RecordConsumer {
public:
    explicit Collecting(const Options& o) : opt_(o) {}

    OrderCollector orders;
    // Counted before the filter, so a filter that matches nothing is not reported as a log without
    // records.
    uint64_t records = 0;

private:
    void record(const Record& r) override {
        ++records;
        // A record the filter drops never reaches the collector, so a life shows only the steps
        // and fills of the records that matched.
        if (opt_.filter.any() && !matches(opt_.filter, r)) return;
        orders.add(r);
    }
    // Held by reference: the Options passed in must outlive this object, as they do in runOrders.
    const Options& opt_;
};

constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[0m";

void appendLine(std::string& out, const OrderLife& o, const Style& st) {
    appendShown(out, o.peer);
    out += "  ";
    if (st.colour) out += bold;
    for (std::size_t i = 0; i < o.clOrdIds.size(); ++i) {
        if (i > 0) out += " > ";
        appendShown(out, o.clOrdIds[i]);
    }
    if (o.clOrdIds.empty()) out += "(no ClOrdID)";
    if (st.colour) out += reset;
    if (!o.orderId.empty()) {
        out += "  OrderID ";
        appendShown(out, o.orderId);
    }
    // Symbol and Side, as far as the reports name them.
    if (!o.symbol.empty() || !o.side.empty()) {
        out += "  ";
        appendShown(out, o.symbol);
        if (!o.symbol.empty() && !o.side.empty()) out += ' ';
        appendShown(out, sideWord(o.side));
    }
    for (std::size_t i = 0; i < o.steps.size(); ++i) {
        out += i == 0 ? "  " : ", ";
        out += o.steps[i].state;
        out += ' ';
        out += o.steps[i].time;
    }
    if (!o.fills.empty()) {
        out += "  fills";
        for (std::size_t i = 0; i < o.fills.size(); ++i) {
            out += i == 0 ? " " : ", ";
            appendShown(out, o.fills[i].qty);
            out += '@';
            appendShown(out, o.fills[i].px);
        }
    }
    out += "  final ";
    out += o.final.empty() ? "?" : o.final;
    out += '\n';
}

// One object per line, every key present even when its value is empty, so a reader can rely on the
// same shape for each order.
void appendJson(std::string& out, const OrderLife& o) {
    out += "{\"peer\":";
    appendJsonValue(out, o.peer);
    out += ",\"order_id\":";
    if (o.orderId.empty())
        out += "null";
    else
        appendJsonValue(out, o.orderId);
    out += ",\"cl_ord_ids\":[";
    for (std::size_t i = 0; i < o.clOrdIds.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonValue(out, o.clOrdIds[i]);
    }
    out += "],\"symbol\":";
    appendJsonValue(out, o.symbol);
    out += ",\"side\":";
    appendJsonString(out, sideWord(o.side));
    out += ",\"states\":[";
    for (std::size_t i = 0; i < o.steps.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"state\":";
        appendJsonString(out, o.steps[i].state);
        out += ",\"time\":";
        appendJsonString(out, o.steps[i].time);
        out += '}';
    }
    out += "],\"fills\":[";
    for (std::size_t i = 0; i < o.fills.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"qty\":";
        appendJsonValue(out, o.fills[i].qty);
        out += ",\"px\":";
        appendJsonValue(out, o.fills[i].px);
        out += ",\"time\":";
        appendJsonString(out, o.fills[i].time);
        out += '}';
    }
    out += "],\"final\":";
    appendJsonString(out, o.final);
    out += "}\n";
}

}  // namespace

int runOrders(const Options& o, const Style& st) {
    Collecting c(o);
    const bool ok = readFiles(o.files, c);
    // The lives gathered before a failed read are still printed; the failure shows in the exit
    // status.
    for (const OrderLife& life : c.orders.orders()) {
        if (o.json)
            appendJson(c.out.text, life);
        else
            appendLine(c.out.text, life, st);
        // Checked after each life, so the buffer exceeds its limit by one life at most.
        c.out.flushIfFull();
    }
    c.out.flush();
    if (c.records == 0 && ok) complainNoRecords(o.files);
    // A failed read gives 2 even when orders were printed; otherwise 1 means no order was found
    // and 0 that at least one was.
    if (!ok) return 2;
    return c.orders.orders().empty() ? 1 : 0;
}

}  // namespace qlog
