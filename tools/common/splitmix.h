// splitmix.h - the small seeded generator (splitmix64) of the offline tools:
// fast, and the same sequence on every platform, so that a run is
// reproduced from its seed.
#pragma once

#include <cstdint>

struct SplitMix64 {
    uint64_t state;
    explicit SplitMix64(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n) for n > 0: the remainder's bias is below n / 2^64,
    // nothing for the small n the tools draw from.
    uint64_t below(uint64_t n) { return next() % n; }
    // Uniform in [0, 1), 53 bits.
    double uniform() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }
};
