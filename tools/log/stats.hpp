// --stats: counts over the whole log and per host (or per connection), in
// bounded memory: fixed arrays per host (at most maxPeers listed one by one,
// the rest together),
// MsgTypes up to maxTypes (the rest together), a round-trip histogram of
// fixed buckets, and the busiest second found by counting runs of one second
// (records are in time order).
#pragma once

#include "tools/log/record.hpp"
#include "tools/log/replies.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlog {

// Round trips in milliseconds: exact up to 1023 ms, then 16 buckets per power
// of two (within 1/16 of the value). The buckets are kept in chunks made on
// first use: a peer's round trips fall in one or two chunks, so a thousand
// peers take kilobytes each instead of the whole table.
class Histogram {
public:
    void add(int64_t ms);
    uint64_t count() const { return count_; }
    int64_t max() const { return max_; }
    int64_t quantile(double q) const;  // the smallest value with at least q of all at or below

private:
    static constexpr int exact = 1024;
    static constexpr int perOctave = 16;
    static constexpr int octaves = 44;
    static constexpr std::size_t buckets = exact + perOctave * octaves;
    static constexpr std::size_t chunkSize = 64;
    static constexpr std::size_t chunks = (buckets + chunkSize - 1) / chunkSize;
    using Chunk = std::array<uint64_t, chunkSize>;
    std::array<std::unique_ptr<Chunk>, chunks> chunks_{};
    uint64_t count_ = 0;
    int64_t max_ = 0;
};

class Stats {
public:
    static constexpr std::size_t maxPeers = 1000;
    static constexpr std::size_t maxTypes = 62;

    // `perConnection`: a block per connection (host and port) rather than
    // per host (a client that connects nine times is one host).
    explicit Stats(bool perConnection = false);
    // Every whole record that passed the filters.
    void record(const Record& r, int64_t ms, std::string_view type);
    // Every resolved inbound message (only selected ones count).
    void resolved(const Resolution& res);
    uint64_t records() const { return total_.records; }
    // The report; `withSender` false when there was no task file to check
    // SenderCompIDs against.
    void print(std::string& out, bool withSender) const;
    // --json: the report as one object and a line feed; `check` (when given)
    // the --check counts' object, under "check" (stats_json.cpp).
    void printJson(std::string& out, bool withSender, const std::string* check) const;

private:
    // clang-tidy reads the index of the loop that copies the arrays below
    // (the compiler's, named __i0) as one of ours.
    // NOLINTNEXTLINE(bugprone-reserved-identifier)
    struct Counts {
        uint64_t records = 0;
        std::vector<uint64_t> byType[2];  // [direction][type index]
        uint64_t outcomes[outcomeCount] = {};
        std::unique_ptr<Histogram> roundTrip;
        std::string first;
        // The latest record's time, written on every record: a fixed array
        // copied in place rather than a string assigned.
        std::array<char, 23> last{};
        std::size_t lastLen = 0;
        int64_t curSecond = -1, curCount = 0, bestCount = 0;
        std::string curSecondText, bestSecondText;
    };
    Counts& peerCounts(std::string_view connection);  // of the connection's host, or its own
    int typeIndex(std::string_view type);
    void add(Counts& c, const Record& r, int dir, int type, int64_t ms);
    static void setLast(Counts& c, std::string_view timestamp);
    void printCounts(std::string& out, const Counts& c, std::string_view indent,
                     bool withSender) const;
    void countsJson(std::string& out, const Counts& c, bool withSender) const;

    Counts total_, others_;
    std::vector<std::unique_ptr<Counts>> peers_;
    std::vector<std::string> peerNames_;
    std::size_t otherPeers_ = 0;  // 1: peers beyond maxPeers were seen
    std::unordered_map<std::string, std::size_t, PeerHash, PeerEq> peerIndex_;
    std::vector<std::string> types_;  // index 0: no MsgType; last: other types
    std::array<int16_t, 256> oneCharType_{};
    bool perConnection_ = false;
    std::string lastPeer_;
    Counts* lastCounts_ = nullptr;
};

}  // namespace qlog
