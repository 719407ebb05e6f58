/*
 * Composes test messages as text with '|' for SOH, has the cfix library frame them, and splits
 * replies into tag and value pairs for assertions. The client opens its connection in the
 * constructor, and later sends and reads share it. Received bytes go through a framer that lives
 * as long as the client, so a message split over several reads is joined even across calls.
 * Waiting is bounded by steady-clock deadlines.
 */
#include "support/fix_client.hpp"

#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/reply_check.hpp"
#include "clientfix/version.hpp"

#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 and cut to whole milliseconds, so 0.4 ms left already counts as expired.
int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string clientMsg(std::string_view body) { return cfix::wrapBody(cfix::barsToSoh(body)); }

std::string rawClientMsg(std::string_view body) { return cfix::wrapBody(body); }

std::string logonMsg(std::string_view sender) {
    return clientMsg("35=A|49=" + std::string(sender) + "|56=Q-EXCHANGE|34=1|98=0|108=30|");
}

std::string heartbeatMsg(std::string_view sender) {
    return clientMsg("35=0|49=" + std::string(sender) + "|56=Q-EXCHANGE|34=2|");
}

// Sequence numbers are fixed in these builders: logon 1, heartbeat 2, order 3. A second order
// repeats 34=3.
std::string orderMsg(std::string_view clOrdID, std::string_view symbol, std::string_view sender) {
    return clientMsg("35=D|49=" + std::string(sender) +
                     "|56=Q-EXCHANGE|34=3|11=" + std::string(clOrdID) +
                     "|55=" + std::string(symbol) + "|54=2|38=100|40=2|44=123.5|");
}

Fields splitFields(std::string_view msg) {
    Fields out;
    for (const cfix::Field& f : cfix::parseFields(msg))
        out.emplace_back(std::string(f.tag), std::string(f.value));
    return out;
}

std::string tagsOf(const Fields& f) {
    std::string out;
    for (const auto& [tag, value] : f) {
        if (!out.empty()) out += ',';
        out += tag;
    }
    return out;
}

// The first match wins for a repeated tag; a missing tag looks the same as an empty value.
std::string valueOf(const Fields& f, std::string_view tag) {
    for (const auto& [t, v] : f)
        if (t == tag) return v;
    return {};
}

std::string framingError(std::string_view msg) {
    // Only the framing is judged here, in the version the message names
    // (FIX 4.4 when it names none served): the CompIDs are the tests' own
    // matter.
    const std::size_t soh = msg.find('\x01');
    // With "8=FIX.4.4" the SOH is at index 9, so substr(2, 7) gives "FIX.4.4".
    const cfix::Version v =
        cfix::versionOfBeginString(msg.substr(0, 2) == "8=" && soh != std::string_view::npos
                                       ? msg.substr(2, soh - 2)
                                       : std::string_view())
            .value_or(cfix::Version::Fix44);
    const cfix::Fault fault = cfix::checkReply(msg, {}, {}, v).fault;
    if (fault == cfix::Fault::None || fault == cfix::Fault::CompIDs) return {};
    return cfix::describeFault(msg, {}, {}, v);
}

// Retries every 20 ms for up to 5 s, as open returns an empty string only on success. Running out
// of time does not throw, so callers must check connected().
FixClient::FixClient(const std::string& host, int port) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (SteadyClock::now() < deadline) {
        if (conn_.open(host, std::to_string(port), msLeft(deadline)).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FixClient::~FixClient() { close(); }

void FixClient::close() { conn_.close(); }

void FixClient::send(std::string_view bytes) { conn_.sendAll(bytes); }

std::optional<std::string> FixClient::readMessage(int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered messages come first: one read can bring several, and a timeout of 0 still
        // returns one already held.
        if (auto msg = framer_.next()) return msg;
        if (framer_.overflowed() || msLeft(deadline) == 0) return std::nullopt;
        std::string got;
        switch (conn_.readSome(got, msLeft(deadline))) {
            case cfix::ReadResult::Data: framer_.feed(got); break;
            case cfix::ReadResult::Timeout: break;
            case cfix::ReadResult::Closed:
            case cfix::ReadResult::Error: return std::nullopt;
        }
    }
}

bool FixClient::waitClosed(int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (msLeft(deadline) == 0) return false;
        // Data read here is dropped without reaching framer_, so a later readMessage cannot return
        // it.
        std::string ignored;
        switch (conn_.readSome(ignored, msLeft(deadline))) {
            case cfix::ReadResult::Data:
            case cfix::ReadResult::Timeout: break;
            case cfix::ReadResult::Closed:
            case cfix::ReadResult::Error: return true;
        }
    }
}

std::string FixClient::localAddr() const { return conn_.localAddr(); }
