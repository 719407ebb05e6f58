// Small helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Stops the run with a message; libFuzzer saves the input as a crash.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// A tiny deterministic generator, seeded from the input, for choices that
// need not be mutated byte by byte (chunk sizes).
struct XorShift {
    uint64_t s;
    explicit XorShift(uint64_t seed) : s(seed * 0x9e3779b97f4a7c15ull | 1) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Uniform enough in [lo, hi].
    std::size_t between(std::size_t lo, std::size_t hi) {
        return lo + static_cast<std::size_t>(next() % (hi - lo + 1));
    }
};

// Cuts the fuzzer's input into pieces at a separator byte sequence, so one
// input can carry several strings and stay readable in the corpus.
struct Pieces {
    std::string_view rest;
    bool done = false;
    std::string_view next(std::string_view sep = "\xfe\xfe") {
        if (done) return {};
        const std::size_t at = rest.find(sep);
        if (at == std::string_view::npos) {
            done = true;
            return rest;
        }
        const std::string_view piece = rest.substr(0, at);
        rest.remove_prefix(at + sep.size());
        return piece;
    }
};
