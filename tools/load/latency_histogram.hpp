// Latency histogram in nanoseconds with a fixed memory size: exact below
// 4096 ns, above that 4096 buckets per power of two (relative error under
// 1/4096, i.e. under 0.1 ms at 300 ms). Values past 2^40 ns are clamped.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

class LatencyHistogram {
public:
    static constexpr int subBits = 12;
    static constexpr uint64_t subCount = uint64_t{1} << subBits;
    static constexpr int maxExp = 40;

    LatencyHistogram() : counts_(subCount * (maxExp - subBits + 2), 0) {}

    void record(uint64_t ns) {
        ++counts_[indexOf(ns)];
        ++total_;
        max_ = std::max(max_, ns);
    }

    void merge(const LatencyHistogram& other) {
        for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
        total_ += other.total_;
        max_ = std::max(max_, other.max_);
    }

    uint64_t count() const { return total_; }
    uint64_t max() const { return max_; }

    // The value at quantile q (0..1): the middle of the bucket that holds it.
    double quantile(double q) const {
        if (total_ == 0) return 0;
        const auto rank = static_cast<uint64_t>(q * static_cast<double>(total_ - 1));
        uint64_t seen = 0;
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen > rank) return std::min(midOf(i), static_cast<double>(max_));
        }
        return static_cast<double>(max_);
    }

private:
    static std::size_t indexOf(uint64_t v) {
        if (v < subCount) return static_cast<std::size_t>(v);
        int e = static_cast<int>(std::bit_width(v)) - 1;  // v in [2^e, 2^(e+1))
        if (e > maxExp) {
            e = maxExp;
            v = (uint64_t{2} << maxExp) - 1;
        }
        const uint64_t sub = (v >> (e - subBits)) - subCount;
        return static_cast<std::size_t>(subCount * static_cast<uint64_t>(e - subBits + 1) + sub);
    }

    static double midOf(std::size_t i) {
        if (i < subCount) return static_cast<double>(i);
        const uint64_t band = i / subCount;  // 1 => e = subBits
        const uint64_t sub = i % subCount;
        const int shift = static_cast<int>(band) - 1;
        const double low = static_cast<double>((subCount + sub) << shift);
        return low + static_cast<double>(uint64_t{1} << shift) / 2.0;
    }

    std::vector<uint64_t> counts_;
    uint64_t total_ = 0;
    uint64_t max_ = 0;
};
