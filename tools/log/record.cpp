#include "tools/log/record.hpp"

#include "fix/utc_time.hpp"

#include <cstring>

namespace qlog {

namespace {

constexpr std::string_view recvMark = "] <- RECV: ";
constexpr std::string_view sendMark = "] -> SEND: ";
constexpr std::size_t tsLen = 23;
constexpr std::size_t peerStart = tsLen + 4;  // "[" ts "] ["

inline bool digit(char c) { return c >= '0' && c <= '9'; }

using words::findByte;
using words::load8;
using words::timestampShape;

inline int num(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

}  // namespace

bool looksLikeRecordStart(std::string_view text) {
    return text.size() >= peerStart && text[0] == '[' && timestampShape(text.data() + 1) &&
           text.compare(tsLen + 1, 3, "] [") == 0;
}

ParseResult parseRecord(std::string_view line) {
    ParseResult r;
    if (!looksLikeRecordStart(line)) return r;
    // The peer ends at the first "]" that the direction follows; an IPv6
    // peer has a "]" of its own before the port.
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* p = begin + peerStart;
    const char* mark = nullptr;
    Dir dir = Dir::Recv;
    while (true) {
        p = findByte(p, end, ']');
        if (static_cast<std::size_t>(end - p) < recvMark.size()) return r;
        if (std::memcmp(p, recvMark.data(), recvMark.size()) == 0) {
            mark = p;
            break;
        }
        if (std::memcmp(p, sendMark.data(), sendMark.size()) == 0) {
            mark = p;
            dir = Dir::Send;
            break;
        }
        ++p;
    }
    const char* msg = mark + recvMark.size();
    // A record cut short and followed by another one on the same line: the
    // other one's start stands inside this message.
    for (const char* q = msg; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '[', static_cast<std::size_t>(end - q)));
        if (q == nullptr) break;
        if (looksLikeRecordStart(std::string_view(q, static_cast<std::size_t>(end - q)))) {
            r.nextStart = static_cast<std::size_t>(q - begin);
            return r;
        }
    }
    if (msg == end || end[-1] != '|') return r;
    r.whole = true;
    r.record.line = line;
    r.record.timestamp = line.substr(1, tsLen);
    r.record.peer =
        std::string_view(begin + peerStart, static_cast<std::size_t>(mark - begin) - peerStart);
    r.record.dir = dir;
    r.record.msg = std::string_view(msg, static_cast<std::size_t>(end - msg));
    return r;
}

int64_t timestampMs(std::string_view ts) {
    // Records come in time order: the day is looked up once per date.
    thread_local char lastDate[10] = {};
    thread_local int64_t lastDays = 0;
    const char* p = ts.data();
    if (std::memcmp(p, lastDate, 10) != 0) {
        lastDays = daysFromCivil(num(p, 4), static_cast<unsigned>(num(p + 5, 2)),
                                 static_cast<unsigned>(num(p + 8, 2)));
        std::memcpy(lastDate, p, 10);
    }
    const int64_t secs = num(p + 11, 2) * 3600 + num(p + 14, 2) * 60 + num(p + 17, 2);
    return (lastDays * 86400 + secs) * 1000 + num(p + 20, 3);
}

std::string_view peerHost(std::string_view peer) {
    if (!peer.empty() && peer[0] == '[') {
        const std::size_t close = peer.find(']');
        return close == std::string_view::npos ? peer : peer.substr(1, close - 1);
    }
    const std::size_t colon = peer.rfind(':');
    return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

std::string_view fieldValue(std::string_view msg, std::string_view tag) {
    const char* p = msg.data();
    const char* const end = p + msg.size();
    while (p < end) {
        const char* bar =
            static_cast<const char*>(std::memchr(p, '|', static_cast<std::size_t>(end - p)));
        const char* pieceEnd = bar ? bar : end;
        const auto len = static_cast<std::size_t>(pieceEnd - p);
        if (len > tag.size() && p[tag.size()] == '=' && std::memcmp(p, tag.data(), tag.size()) == 0)
            return std::string_view(p + tag.size() + 1, len - tag.size() - 1);
        if (!bar) break;
        p = bar + 1;
    }
    return {};
}

void typeAndSender(std::string_view msg, std::string_view& type, std::string_view& sender) {
    // Two plain stores: "type = sender = {}" reads back what it just wrote,
    // a stall on every record.
    type = {};
    sender = {};
    const char* p = msg.data();
    const char* const end = p + msg.size();
    // Nearly every message begins "8=FIX.4.4|9=<digits>|35=<type>|49=": read
    // that layout straight on. Its first two pieces are neither field, so
    // the general scan below would find the same two values.
    constexpr std::string_view head = "8=FIX.4.4|9=";
    if (msg.size() > head.size() && load8(p) == load8(head.data()) &&
        std::memcmp(p + 8, head.data() + 8, 4) == 0) {
        const char* q = p + head.size();
        while (q < end && digit(*q)) ++q;
        if (end - q >= 4 && q[0] == '|' && q[1] == '3' && q[2] == '5' && q[3] == '=') {
            const char* const typeStart = q + 4;
            const char* const typeEnd = findByte(typeStart, end, '|');
            if (end - typeEnd >= 4 && typeEnd[1] == '4' && typeEnd[2] == '9' && typeEnd[3] == '=') {
                const char* const senderStart = typeEnd + 4;
                const char* const senderEnd = findByte(senderStart, end, '|');
                type = std::string_view(typeStart, static_cast<std::size_t>(typeEnd - typeStart));
                sender = std::string_view(senderStart,
                                          static_cast<std::size_t>(senderEnd - senderStart));
                return;
            }
        }
    }
    bool haveType = false, haveSender = false;
    // An inline scan rather than memchr per piece: the two fields stand
    // among the first few short ones, where a call per piece costs more than
    // the bytes. A piece that begins with two digits and "=" is at least three
    // bytes long, so the value starts inside the message.
    while (p < end) {
        const bool tagged = end - p >= 3 && p[2] == '=';
        const bool isType = tagged && !haveType && p[0] == '3' && p[1] == '5';
        const bool isSender = tagged && !haveSender && p[0] == '4' && p[1] == '9';
        if (isType || isSender) p += 3;
        const char* const valueStart = p;
        p = findByte(p, end, '|');
        if (isType) {
            type = std::string_view(valueStart, static_cast<std::size_t>(p - valueStart));
            haveType = true;
        } else if (isSender) {
            sender = std::string_view(valueStart, static_cast<std::size_t>(p - valueStart));
            haveSender = true;
        }
        if (haveType && haveSender) break;
        ++p;
    }
}

void splitFields(std::string_view msg, std::vector<Field>& out) {
    out.clear();
    std::size_t pos = 0;
    // The message ends with "|"; the empty piece after it is no field.
    while (pos < msg.size()) {
        const char* const at = msg.data() + pos;
        const auto bar =
            static_cast<std::size_t>(findByte(at, msg.data() + msg.size(), '|') - msg.data());
        const std::string_view piece = msg.substr(pos, bar - pos);
        std::size_t n = 0;
        while (n < piece.size() && digit(piece[n])) ++n;
        if (n > 0 && n < piece.size() && piece[n] == '=') {
            out.push_back({piece.substr(0, n), piece.substr(n + 1)});
        } else if (!out.empty()) {
            // Text of the previous value: widen that value over the "|".
            Field& prev = out.back();
            prev.value = std::string_view(
                prev.value.data(),
                static_cast<std::size_t>(piece.data() + piece.size() - prev.value.data()));
        } else {
            out.push_back({{}, piece});
        }
        pos = bar + 1;
    }
}

}  // namespace qlog
