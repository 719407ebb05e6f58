// The monotonic clock in nanoseconds, for the load tool's timings.
#pragma once

#include <cstdint>
#include <ctime>

inline uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}
