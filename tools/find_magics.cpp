// find_magics.cpp - searches the magic multipliers embedded in
// src/magicmoves.cpp. Every square uses the shift 64 - (mask bits), so the
// sub-tables fill 5248 bishop and 102400 rook entries exactly. The search is
// deterministic: the same numbers come out on every run.
//   g++ -O2 -std=c++20 tools/find_magics.cpp -o find_magics && ./find_magics
#include <cstdint>
#include <cstdio>
#include <vector>

using u64 = uint64_t;

// Must stay non-zero, since the xorshift steps map zero to zero. The state carries over from
// square to square, so adding, removing or reordering calls changes the magics found afterwards.
static u64 rng = 0x9e3779b97f4a7c15ULL;
static u64 next_rand() {  // xorshift64*
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return rng * 2685821657736338717ULL;
}

// Square 0 = a8; rank index 0 is the eighth rank.
static u64 slide(int sq, u64 occ, const int (*dirs)[2]) {
    u64 att = 0;
    for (int d = 0; d < 4; d++) {
        int r = sq >> 3, f = sq & 7;
        for (;;) {
            r += dirs[d][0];
            f += dirs[d][1];
            if (r < 0 || r > 7 || f < 0 || f > 7)
                break;
            // Set before the occupancy test, so the first blocker on a ray counts as attacked,
            // whatever its colour.
            att |= 1ULL << (r * 8 + f);
            if (occ & (1ULL << (r * 8 + f)))
                break;
        }
    }
    return att;
}

// Collects the squares whose occupancy can change the attack set, looking one step ahead to drop
// each ray's edge square. A rook on square 0 gets 1 to 6 along the rank and 8 to 48 down the file:
// 12 bits, so 4096 subsets.
static u64 mask_of(int sq, const int (*dirs)[2]) {
    u64 m = 0;
    for (int d = 0; d < 4; d++) {
        int r = sq >> 3, f = sq & 7;
        for (;;) {
            int nr = r + dirs[d][0], nf = f + dirs[d][1];
            if (nr < 0 || nr > 7 || nf < 0 || nf > 7)
                break;
            int nnr = nr + dirs[d][0], nnf = nf + dirs[d][1];
            if (nnr < 0 || nnr > 7 || nnf < 0 || nnf > 7)
                break;  // the last square of a ray never matters
            m |= 1ULL << (nr * 8 + nf);
            r = nr;
            f = nf;
        }
    }
    return m;
}

int main() {
    const int bdirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int rdirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int kind = 0; kind < 2; kind++) {
        const int(*dirs)[2] = kind ? rdirs : bdirs;
        printf("static const u64 %s_magics[64] = {\n", kind ? "rook" : "bishop");
        for (int sq = 0; sq < 64; sq++) {
            u64 mask = mask_of(sq, dirs);
            int bits = __builtin_popcountll(mask);
            int n = 1 << bits;
            std::vector<u64> occ(n), att(n), used(n);
            for (int j = 0; j < n; j++) {
                u64 o = 0, m = mask;
                for (int k = 0; m; k++) {
                    // Isolates the lowest set bit of m. Bit k of j decides whether the k-th mask
                    // square is occupied, so j = 5 takes the first and third, and j from 0 to n -
                    // 1 covers every subset once.
                    u64 b = m & (0 - m);
                    m ^= b;
                    if (j & (1 << k))
                        o |= b;
                }
                occ[j] = o;
                att[j] = slide(sq, o, dirs);
            }
            for (;;) {
                // ANDing three draws leaves about one bit in eight set, and sparse multipliers
                // succeed far more often.
                u64 magic = next_rand() & next_rand() & next_rand();
                // Cheap rejection before the costlier pass over all subsets.
                if (__builtin_popcountll((mask * magic) & 0xFF00000000000000ULL) < 6)
                    continue;
                // Zero can mark a free slot because a slider attacks at least one square from
                // anywhere on the board.
                std::fill(used.begin(), used.end(), 0);
                bool ok = true;
                for (int j = 0; j < n && ok; j++) {
                    // The product wraps modulo 2^64 and its top bits form the index, which stays
                    // below n.
                    u64 idx = (occ[j] * magic) >> (64 - bits);
                    // Subsets may share a slot if their attacks are equal, as when they differ
                    // only behind a blocker.
                    if (!used[idx])
                        used[idx] = att[j];
                    else if (used[idx] != att[j])
                        ok = false;
                }
                if (ok) {
                    printf("%s0x%016llxULL,%s", sq % 4 ? " " : "    ", (unsigned long long)magic, sq % 4 == 3 ? "\n" : "");
                    break;
                }
            }
        }
        printf("};\n");
    }
}
