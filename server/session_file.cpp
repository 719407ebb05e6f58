/*
 * Converts a session's sequence numbers to and from a small checksummed text record, and CompIDs
 * to and from pieces of file names. formatSessionRecordInto writes the fields in a fixed order and
 * closes with a checksum over all that precedes it. parseSessionRecord checks the frame and the
 * checksum before it reads a field, then takes the fields in the same order. appendCompIdPiece and
 * decodeCompIdPiece are inverses, so a file name leads back to exactly one CompID.
 */
#include "server/session_file.hpp"

#include <charconv>
#include <cstdio>

namespace {

// Doubles as the format's version mark: once it changes, records written before are reported as
// damaged.
constexpr std::string_view magic = "quorvane-session 1\n";

// FNV-1a, 32 bits: enough to tell a torn or edited record.
uint32_t fnv1a(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char c : s) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and the
        // sum would differ between platforms.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Twenty digits, zero-padded: every record of a session has the same length.
void appendPadded(std::string& out, uint64_t v) {
    // Twenty digits hold the largest uint64_t, 18446744073709551615; 42 becomes eighteen zeros and
    // "42".
    char buf[20];
    for (int i = 19; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    out.append(buf, sizeof buf);
}

void appendHex8(std::string& out, uint32_t v) {
    // Lower case, to match the `%08x` that parseSessionRecord compares against.
    static constexpr char hex[] = "0123456789abcdef";
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = hex[v & 15];
        v >>= 4;
    }
    out.append(buf, sizeof buf);
}

// Takes "name=value\n" off the front of `rest`.
bool takeLine(std::string_view& rest, std::string_view name, std::string_view& value) {
    // The size test comes before rest[name.size()] is read. On failure `rest` stays as it was.
    if (rest.substr(0, name.size()) != name || rest.size() <= name.size() ||
        rest[name.size()] != '=')
        return false;
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    value = rest.substr(name.size() + 1, nl - name.size() - 1);
    rest.remove_prefix(nl + 1);
    return true;
}

bool takeNumber(std::string_view& rest, std::string_view name, uint64_t& v) {
    std::string_view text;
    if (!takeLine(rest, name, text) || text.size() != 20) return false;
    // Leading zeros are accepted, a sign is not. Twenty nines overflow and fail through `ec`; a
    // letter among the digits fails through `ptr`.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

bool appendCompIdPiece(std::string& out, std::string_view compId) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Measured in a pass of its own, so that `out` is untouched when the id is empty or too long.
    std::size_t len = 0;
    for (char c : compId) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                           (b >= 'a' && b <= 'z') || b == '-' || b == '_';
        len += plain ? 1 : 3;
    }
    if (len == 0 || len > maxEncodedCompId) return false;
    for (char c : compId) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                           (b >= 'a' && b <= 'z') || b == '-' || b == '_';
        if (plain) {
            out += c;
        } else {
            // The dot is escaped too, which keeps it free as the separator in sessionFileStem, and
            // so is '%' itself: "A.B" becomes "A%2EB".
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return true;
}

bool decodeCompIdPiece(std::string_view piece, std::string& compId) {
    compId.clear();
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '%') {
            compId += piece[i];
            continue;
        }
        // Both hex digits must exist: in "A%2" the sign is at 1, and 1 + 2 reaches the size of 3.
        if (i + 2 >= piece.size()) return false;
        const int hi = hexValue(piece[i + 1]), lo = hexValue(piece[i + 2]);
        if (hi < 0 || lo < 0) return false;
        compId += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Encoding the result again refuses every spelling the encoder would not produce, such as
    // "%41" for "A", a raw dot, or an empty piece.
    std::string again;
    return appendCompIdPiece(again, compId) && again == piece;
}

std::string sessionFileStem(const Config& cfg) {
    std::string stem = "quorvane-session.";
    if (!appendCompIdPiece(stem, cfg.ServerID)) return {};
    stem += '.';
    if (!appendCompIdPiece(stem, cfg.ClientID)) return {};
    return stem;
}

std::string formatSessionRecord(const Config& cfg, const SessionNumbers& nums) {
    std::string out;
    formatSessionRecordInto(out, cfg, nums);
    return out;
}

void formatSessionRecordInto(std::string& out, const Config& cfg, const SessionNumbers& nums) {
    out.assign(magic);
    out += "server=";
    out += cfg.ServerID;
    out += "\nclient=";
    out += cfg.ClientID;
    out += "\nin=";
    appendPadded(out, nums.nextIn);
    out += "\nout=";
    appendPadded(out, nums.nextOut);
    out += "\nid=";
    appendPadded(out, nums.nextId);
    out += '\n';
    const uint32_t sum = fnv1a(out);
    out += "check=";
    appendHex8(out, sum);
    out += '\n';
}

RecordRead parseSessionRecord(std::string_view text, const Config& cfg, SessionNumbers& out,
                              std::string& why) {
    // Searches from the end, since a CompID may itself contain "check=".
    const std::size_t checkAt = text.rfind("check=");
    if (text.substr(0, magic.size()) != magic || checkAt == std::string_view::npos) {
        why = "not a session record";
        return RecordRead::Damaged;
    }
    char expected[24];
    std::snprintf(expected, sizeof expected, "check=%08x\n", fnv1a(text.substr(0, checkAt)));
    // Compares all that is left of the text, so bytes after the checksum line make the record
    // damaged as well.
    if (text.substr(checkAt) != expected) {
        why = "checksum does not match";
        return RecordRead::Damaged;
    }
    // Cannot underflow: the text starts with `magic`, which does not contain "check=", so
    // `checkAt` lies at or behind its end.
    std::string_view rest = text.substr(magic.size(), checkAt - magic.size());
    std::string_view server, client;
    SessionNumbers n;
    // Sequence numbers start at 1, so a zero in either is malformed, while a zero `id` is
    // accepted. `out` is not written on any Damaged result.
    if (!takeLine(rest, "server", server) || !takeLine(rest, "client", client) ||
        !takeNumber(rest, "in", n.nextIn) || !takeNumber(rest, "out", n.nextOut) ||
        !takeNumber(rest, "id", n.nextId) || !rest.empty() || n.nextIn == 0 || n.nextOut == 0) {
        why = "fields missing or malformed";
        return RecordRead::Damaged;
    }
    if (server != cfg.ServerID || client != cfg.ClientID) {
        // Another pair of CompIDs starts its sequence numbers afresh at 1, but the id counter
        // carries on from the record. `why` names the pair found, not an error.
        out = SessionNumbers{1, 1, n.nextId};
        why = std::string(server) + "/" + std::string(client);
        return RecordRead::OtherSession;
    }
    out = n;
    return RecordRead::Ok;
}
