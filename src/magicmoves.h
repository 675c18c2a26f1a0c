// magicmoves.h - sliding attacks of bishops and rooks by magic multiplication.
//
// The attack set of a slider is looked up as
//   indices[sq][((occ & mask[sq]) * magic[sq]) >> shift[sq]]
// and holds every square up to and including the first blocker of each ray.
#pragma once

#include "util.h"

#if defined(VANTLE_PEXT)
#include <immintrin.h>
#endif

extern u64 magicmoves_b_mask[64];
extern u64 magicmoves_r_mask[64];
extern u64 magicmoves_b_magics[64];
extern u64 magicmoves_r_magics[64];
extern int magicmoves_b_shift[64];
extern int magicmoves_r_shift[64];
extern const u64* magicmoves_b_indices[64];
extern const u64* magicmoves_r_indices[64];

// Index of an occupancy inside a square's sub-table: the one function through
// which the tables are both filled and read, so both always agree.
// Built with VANTLE_PEXT (BMI2), the index is the mask's bits gathered by
// one instruction instead; keep it off on processors where that
// instruction is microcoded (AMD before Zen 3).
inline unsigned magic_index(u64 occ, u64 mask, u64 magic, int shift) {
#if defined(VANTLE_PEXT)
    (void)magic;
    (void)shift;
    return (unsigned)_pext_u64(occ, mask);
#else
    return (unsigned)(((occ & mask) * magic) >> shift);
#endif
}

inline u64 bishop_attacks(int sq, u64 occ) {
    return magicmoves_b_indices[sq][magic_index(occ, magicmoves_b_mask[sq], magicmoves_b_magics[sq],
                                                 magicmoves_b_shift[sq])];
}

inline u64 rook_attacks(int sq, u64 occ) {
    return magicmoves_r_indices[sq][magic_index(occ, magicmoves_r_mask[sq], magicmoves_r_magics[sq],
                                                 magicmoves_r_shift[sq])];
}

inline u64 queen_attacks(int sq, u64 occ) { return bishop_attacks(sq, occ) | rook_attacks(sq, occ); }

// Fill the masks and both attack databases.
void initmagicmoves();
// Attacks found by walking the rays square by square; the reference the
// tables are built from.
u64 slow_bishop_attacks(int sq, u64 occ);
u64 slow_rook_attacks(int sq, u64 occ);
