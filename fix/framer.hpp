// Cuts an inbound byte stream into FIX messages. A message is every byte up to
// and including the SOH that ends a field beginning with "10=". The stream may
// arrive in chunks of any size; the messages are the same however it is split.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// A message still being gathered (its unfinished field included) may hold at
// most this many bytes; past it the peer is cut off.
inline constexpr std::size_t maxGatherBytes = 1048576;

struct ServerFramer {
    std::string pending;                 // bytes of the unfinished message from earlier chunks
    std::size_t fieldStart = 0;          // offset in `pending` where the unfinished field begins
    std::size_t bound = maxGatherBytes;  // the gathering bound (smaller in tests)
};

// Hands every message completed by `chunk` to `onMessage(std::string_view)`,
// in order, and keeps the unfinished tail in `f`. The view is valid only
// during the call. Returns false once the unfinished message exceeds
// f.bound bytes; the framer must not be fed again after that.
template <class OnMessage>
bool frameBytes(ServerFramer& f, std::string_view chunk, OnMessage&& onMessage);

// The one rule the server cuts a stream by: a message ends with the SOH of a
// field that begins with "10=". `field` is the field's bytes, or at least its
// first three.
inline bool isChecksumField(std::string_view field) {
    return field.size() >= 3 && field[0] == '1' && field[1] == '0' && field[2] == '=';
}

// Implementation detail of frameBytes: isChecksumField of the field made of
// `tail` (its bytes from earlier chunks) followed by `head`.
bool fieldIsChecksum(std::string_view tail, std::string_view head);

template <class OnMessage>
bool frameBytes(ServerFramer& f, std::string_view chunk, OnMessage&& onMessage) {
    const char* const data = chunk.data();
    const std::size_t n = chunk.size();
    std::size_t msgStart = 0;  // where this chunk's part of the current message begins
    std::size_t pos = 0;       // where the current field's bytes in this chunk begin
    while (pos < n) {
        const void* hit = std::memchr(data + pos, '\x01', n - pos);
        if (!hit) break;
        const std::size_t soh = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const bool fieldInPending = pos == 0 && f.pending.size() > f.fieldStart;
        const std::string_view head(data + pos, soh - pos);
        bool isChecksum;
        if (!fieldInPending)
            isChecksum = isChecksumField(head);
        else
            isChecksum = fieldIsChecksum(std::string_view(f.pending).substr(f.fieldStart), head);
        pos = soh + 1;
        if (!isChecksum) continue;
        // Everything but the final SOH was gathered before completion.
        if (f.pending.size() + (pos - msgStart) - 1 > f.bound) return false;
        if (f.pending.empty()) {
            onMessage(std::string_view(data + msgStart, pos - msgStart));
        } else {
            f.pending.append(data + msgStart, pos - msgStart);
            onMessage(std::string_view(f.pending));
            // Do not hold on to the memory of a rare long message.
            if (f.pending.capacity() > 65536)
                std::string().swap(f.pending);
            else
                f.pending.clear();
        }
        f.fieldStart = 0;
        msgStart = pos;
    }
    if (msgStart < n) {
        if (f.pending.size() + (n - msgStart) > f.bound) return false;
        // With no SOH in the chunk it only continues the unfinished field.
        if (pos != 0) f.fieldStart = f.pending.size() + (pos - msgStart);
        f.pending.append(data + msgStart, n - msgStart);
    }
    return true;
}
