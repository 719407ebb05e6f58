// Micro-benchmarks of quorvane's per-message work: composing each reply, the
// CheckSum, tag lookup, framing a buffer of pipelined messages, the audit
// record, the time texts, the FIX 4.4 dictionary check and a plain order
// through the venue's order state machine; and the log
// reader's word tricks, each against its plain version (tools/log/words.hpp),
// on the texts of a typical record.
#include "base/escape.hpp"
#include "fix/default_replies.hpp"
#include "fix/dict_check.hpp"
#include "fix/framer.hpp"
#include "fix/message.hpp"
#include "fix/utc_time.hpp"
#include "fix/venue_orders.hpp"
#include "server/audit_log.hpp"
#include "server/local_time.hpp"
#include "tools/log/record.hpp"
#include "tools/log/words.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

const Config cfg{"127.0.0.1:9876", "Q-EXCHANGE", "QUARN_CLIENT"};
constexpr std::string_view peer = "127.0.0.1:54321";

// A client message as a FIX engine sends it (SOH terminators).
std::string clientMsg(std::string_view type, std::string_view body) {
    std::string fields = "35=" + std::string(type) +
                         "\00149=QUARN_CLIENT\00156=Q-EXCHANGE\00134=2\001"
                         "52=20240102-03:04:05.678\001" +
                         std::string(body);
    std::string out = "8=FIX.4.4\0019=" + std::to_string(fields.size()) + "\001" + fields;
    return out + "10=" + calculateChecksum(out) + "\001";
}

const std::string heartbeatIn = clientMsg("0", "");
const std::string orderIn = clientMsg("D",
                                      "11=ORD-000123\00121=1\00155=BTCUSDT\00154=1\001"
                                      "60=20240102-03:04:05.678\00138=1\00140=1\001");
constexpr std::string_view execBody =
    "37=Q-ID-1704164645|11=ORD-000123|17=F-678|150=2|39=2|55=BTCUSDT|54=1|38=1|44=60000|32=1|31="
    "60000|";

void BM_BuildHeartbeat(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(buildFixMsg("0", cfg.ServerID, cfg.ClientID, {}));
}
BENCHMARK(BM_BuildHeartbeat);

void BM_BuildLogon(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(buildFixMsg("A", cfg.ServerID, cfg.ClientID, "98=0|108=30|"));
}
BENCHMARK(BM_BuildLogon);

void BM_BuildExecutionReport(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(buildFixMsg("8", cfg.ServerID, cfg.ClientID, execBody));
}
BENCHMARK(BM_BuildExecutionReport);

// The clock reading apart: composition with a given time.
void BM_BuildHeartbeatAtFixedTime(benchmark::State& st) {
    const timespec t{1704164645, 678000000};
    for (auto _ : st)
        benchmark::DoNotOptimize(buildFixMsgAt("0", cfg.ServerID, cfg.ClientID, {}, t));
}
BENCHMARK(BM_BuildHeartbeatAtFixedTime);

// The whole answer to a Heartbeat: sender check, MsgType, composition (the
// session reads the clock once more for it).
void BM_AnswerHeartbeat(benchmark::State& st) {
    const ReplyClock clock{{}, {}, {1704164645, 678000000}};
    for (auto _ : st) benchmark::DoNotOptimize(replyTo(heartbeatIn, cfg, clock));
}
BENCHMARK(BM_AnswerHeartbeat);

void BM_CalculateChecksum(benchmark::State& st) {
    const std::string text(static_cast<std::size_t>(st.range(0)), 'x');
    for (auto _ : st) benchmark::DoNotOptimize(calculateChecksum(text));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_CalculateChecksum)->Arg(80)->Arg(1024);

void BM_GetTagValue(benchmark::State& st) {
    static const char* const tags[] = {"35", "49", "11", "55", "999"};
    const std::string_view tag = tags[st.range(0)];
    st.SetLabel(std::string("tag ") + std::string(tag));
    for (auto _ : st) benchmark::DoNotOptimize(getTagValue(orderIn, tag));
}
BENCHMARK(BM_GetTagValue)->DenseRange(0, 4);

// A read of 16 pipelined Heartbeats, framed whole; and the same bytes in
// 7-byte pieces, the worst case for carrying fields across reads.
void BM_FrameBytes(benchmark::State& st) {
    std::string buf;
    for (int i = 0; i < 16; ++i) buf += heartbeatIn;
    const auto piece = static_cast<std::size_t>(st.range(0));
    for (auto _ : st) {
        ServerFramer f;
        std::size_t count = 0;
        for (std::size_t at = 0; at < buf.size(); at += piece)
            frameBytes(f, std::string_view(buf).substr(at, piece), [&](std::string_view m) {
                benchmark::DoNotOptimize(m.data());
                ++count;
            });
        benchmark::DoNotOptimize(count);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 16);
}
BENCHMARK(BM_FrameBytes)->Arg(4096)->Arg(7);

// The dictionary check of one clean inbound message, framing and fields, as
// session mode makes it on every message: 0 Heartbeat, 1 NewOrderSingle.
void BM_Fix44Check(benchmark::State& st) {
    const std::string& m = st.range(0) == 0 ? heartbeatIn : orderIn;
    st.SetLabel(st.range(0) == 0 ? "Heartbeat" : "NewOrderSingle");
    std::vector<DictFinding> findings;
    for (auto _ : st) {
        benchmark::DoNotOptimize(checkFraming(m, nullptr, FixVersion::Fix44));
        checkFields(m, findings, false, FixVersion::Fix44);
        benchmark::DoNotOptimize(findings.data());
    }
    if (!findings.empty()) st.SkipWithError(findings[0].text.c_str());
}
BENCHMARK(BM_Fix44Check)->DenseRange(0, 1);

// A plain order through the venue's order state machine: NewOrderSingle
// (checks, ack) and the timer that fills it 300 ms later, both reports composed.
void BM_VenuePlainOrder(benchmark::State& st) {
    static const ScenarioTable table;
    uint64_t nextId = 1;
    VenueOrders venue(table, nextId);
    VenueOutput out;
    OrderRequest req;
    req.clOrdID = "ORD-000123";
    req.symbol = "BTCUSDT";
    req.side = "1";
    req.qty = "1";
    req.ordType = "2";
    req.price = "60000.5";
    req.timeInForce = "1";
    SessionClock now;
    now.wall = {1704164645, 678000000};
    for (auto _ : st) {
        out.clear();
        venue.onRequest(req, now, out);
        now.monoMs += plainFillDelayMs;
        now.wall.tv_sec += 1;
        venue.onTimer(now, out);
        benchmark::DoNotOptimize(out.replies.data());
    }
    if (out.replies.size() != 2) st.SkipWithError("a plain order did not give two reports");
}
BENCHMARK(BM_VenuePlainOrder);

void BM_AppendEscaped(benchmark::State& st) {
    std::string out;
    for (auto _ : st) {
        out.clear();
        appendEscaped(out, orderIn, SohAs::Bar);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * orderIn.size()));
}
BENCHMARK(BM_AppendEscaped);

void BM_FormatAuditRecord(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(
            formatAuditRecord("2024-01-02 03:04:05.678", peer, recvDirection, heartbeatIn));
}
BENCHMARK(BM_FormatAuditRecord);

// logAudit as the session calls it, with no log file: composition, lock,
// clock reading and timestamp, everything but the write(2).
void BM_LogAuditNoFile(benchmark::State& st) {
    closeAuditLog();
    for (auto _ : st) logAudit(peer, recvDirection, heartbeatIn);
}
BENCHMARK(BM_LogAuditNoFile);

void BM_FormatAuditTimestampSameSecond(benchmark::State& st) {
    char out[auditTimestampLen];
    timespec t{1704164645, 0};
    for (auto _ : st) {
        t.tv_nsec = (t.tv_nsec + 1000000) % 1000000000;
        formatAuditTimestamp(t, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FormatAuditTimestampSameSecond);

// Every call in a new second: the local-time conversion each time.
void BM_FormatAuditTimestampNewSecond(benchmark::State& st) {
    char out[auditTimestampLen];
    timespec t{1704164645, 0};
    for (auto _ : st) {
        ++t.tv_sec;
        formatAuditTimestamp(t, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FormatAuditTimestampNewSecond);

void BM_FormatSendingTime(benchmark::State& st) {
    char out[sendingTimeLen];
    timespec t{1704164645, 678000000};
    for (auto _ : st) {
        ++t.tv_sec;
        formatSendingTime(t, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FormatSendingTime);

void BM_WallClockNow(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(wallClockNow());
}
BENCHMARK(BM_WallClockNow);

// --- The log reader's word tricks: Arg 1 the trick, Arg 0 its plain version.

constexpr std::string_view logRecord =
    "[2026-12-14 06:46:35.065] [127.0.0.1:34060] -> SEND: 8=FIX.4.4|9=152|35=8|49=Q-EXCHANGE|"
    "56=QUARN_CLIENT|52=20261214-06:46:35.064|37=Q-ID-1797230795|11=ORD-1|17=F-846|150=2|39=2|"
    "55=BTCUSDT|54=1|38=1|44=60000|32=1|31=60000|10=141|";

// Every "|" of the record's message, as the field splitter seeks them.
void BM_LogFindByte(benchmark::State& st) {
    const std::string line(logRecord);
    const char* const end = line.data() + line.size();
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        std::size_t n = 0;
        for (const char* p = line.data() + 52; p < end; ++p, ++n) {
            p = fast ? qlog::words::findByte(p, end, '|') : qlog::words::findBytePlain(p, end, '|');
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LogFindByte)->Arg(1)->Arg(0);

void BM_LogTimestampShape(benchmark::State& st) {
    std::string line(logRecord);
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(line.data());
        benchmark::DoNotOptimize(fast ? qlog::words::timestampShape(line.data() + 1)
                                      : qlog::words::timestampShapePlain(line.data() + 1));
    }
}
BENCHMARK(BM_LogTimestampShape)->Arg(1)->Arg(0);

// A value shown in a listing: plain from end to end.
void BM_LogPlainPrefix(benchmark::State& st) {
    std::string value = "Q-ID-1797230795 QUARN_CLIENT ORD-000123 BTCUSDT";
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(value.data());
        benchmark::DoNotOptimize(fast ? qlog::words::plainPrefix(value)
                                      : qlog::words::plainPrefixPlain(value));
    }
}
BENCHMARK(BM_LogPlainPrefix)->Arg(1)->Arg(0);

void BM_LogSameText(benchmark::State& st) {
    std::string a = "127.0.0.1:34060", b = a;
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(fast ? qlog::words::sameText(a, b)
                                      : qlog::words::sameTextPlain(a, b));
    }
}
BENCHMARK(BM_LogSameText)->Arg(1)->Arg(0);

void BM_LogPeerHash(benchmark::State& st) {
    std::string peerText = "127.0.0.1:34060";
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(peerText.data());
        benchmark::DoNotOptimize(fast ? qlog::words::peerHash(peerText)
                                      : qlog::words::peerHashPlain(peerText));
    }
}
BENCHMARK(BM_LogPeerHash)->Arg(1)->Arg(0);

// The record's MsgType and SenderCompID, which --stats reads on every record:
// the layout read straight on (findByte inside) against two plain lookups.
void BM_LogTypeAndSender(benchmark::State& st) {
    const qlog::ParseResult p = qlog::parseRecord(logRecord);
    const bool fast = st.range(0) != 0;
    for (auto _ : st) {
        std::string_view type, sender;
        if (fast) {
            qlog::typeAndSender(p.record.msg, type, sender);
        } else {
            type = qlog::fieldValue(p.record.msg, "35");
            sender = qlog::fieldValue(p.record.msg, "49");
        }
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(sender);
    }
}
BENCHMARK(BM_LogTypeAndSender)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
