// magicmoves.cpp - builds the magic sliding-attack tables.
//
// The multipliers were found by tools/find_magics.cpp. Every square uses the
// shift 64 minus its mask bits, so the sub-tables fill the bishop database
// (5248 entries) and the rook database (102400 entries) exactly.
#include "magicmoves.h"

#include "board.h"

// Precomputes, for each square and each relevant occupancy, the squares a bishop or rook attacks,
// so that a lookup later costs one index calculation and one read. A plain ray walk supplies both
// the masks and the stored answers; the fill then runs square by square, giving each one the next
// free stretch of its database. The arrays here are what the inline lookups in the header read.
// They start out zeroed, so initmagicmoves must run before the first lookup, which would otherwise
// follow a null sub-table pointer.
u64 magicmoves_b_mask[64];
u64 magicmoves_r_mask[64];
u64 magicmoves_b_magics[64];
u64 magicmoves_r_magics[64];
int magicmoves_b_shift[64];
int magicmoves_r_shift[64];
const u64* magicmoves_b_indices[64];
const u64* magicmoves_r_indices[64];

// Both databases in one block of their own (861 KB, one huge page where
// the system offers them): every slider lookup is a random access into it.
constexpr size_t B_DB_SIZE = 5248, R_DB_SIZE = 102400;
// Bishop entries come first and rook entries follow in the same allocation, so the second pointer
// is never a block of its own to free. A non-null first pointer also marks the block as allocated.
static u64* magicmovesbdb = nullptr;
static u64* magicmovesrdb = nullptr;

// Indexed by square as rank index * 8 + file. Each multiplier fits only its own square's mask and
// shift, so entries can't be reordered, and a change to the masks needs new multipliers.
static const u64 bishop_magics[64] = {
    0x10102002004a1420ULL, 0x8020040400584008ULL, 0x10510800811201c8ULL, 0x5204042080000088ULL,
    0x2204106880000002ULL, 0x1401042004000000ULL, 0x0400880410042004ULL, 0x0028208200a02020ULL,
    0x1500241990010e00ULL, 0x8001200182020a40ULL, 0x40004101030b0000ULL, 0x8002041042000100ULL,
    0x4010011041020038ULL, 0x0000010421044000ULL, 0x1500210808020a00ULL, 0x8000088400880520ULL,
    0x0405004010040100ULL, 0x1005823210040108ULL, 0x2708008102040011ULL, 0x4048200404009100ULL,
    0x0018104101400024ULL, 0x0003000601190101ULL, 0x8004803108491000ULL, 0x8014241200820800ULL,
    0x0006e080100c3040ULL, 0x0501044a11041800ULL, 0x9020300008004045ULL, 0x0894080000220040ULL,
    0x1001010083104000ULL, 0x5004030040900080ULL, 0x000400422c012400ULL, 0x0002128698404812ULL,
    0x1010108404900440ULL, 0x0928021182084100ULL, 0x2006080409020024ULL, 0x1010202020180080ULL,
    0xa010008200202200ULL, 0x2098015100019004ULL, 0x0002041440810811ULL, 0x802a02020000b098ULL,
    0x0009015090004060ULL, 0x4000821082081001ULL, 0x0100210040420800ULL, 0x0800004010488a00ULL,
    0x2000081104004040ULL, 0x4c8e029015000082ULL, 0x0420340322224842ULL, 0x1298260043400210ULL,
    0x0000822802400008ULL, 0x00008a0101600000ULL, 0x3040003412080021ULL, 0x3040290220884800ULL,
    0x4a1500401041004aULL, 0x8010200282020781ULL, 0x0020203142209091ULL, 0x0070300600902110ULL,
    0x0040808800b62048ULL, 0x0000810400c44420ULL, 0x00080400440c0441ULL, 0x8340080020840411ULL,
    0x0000000104208200ULL, 0x0000800810d00080ULL, 0x0400530411080200ULL, 0x4040702400932244ULL,
};
static const u64 rook_magics[64] = {
    0x1080004008801020ULL, 0x0840092002c03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL,
    0x4200100420080200ULL, 0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL,
    0x0404800084400220ULL, 0x0000401000402000ULL, 0x0086001081220440ULL, 0x0408800800100280ULL,
    0x000a001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL, 0x0442000102105084ULL,
    0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021d00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000a0001768104ULL,
    0x0000800080204009ULL, 0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL,
    0x0442000a00049020ULL, 0x2100040080020080ULL, 0x0800120400900148ULL, 0x0010040a00128541ULL,
    0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL, 0x0610008410800800ULL,
    0x0400802402800800ULL, 0xc100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000a0020ULL,
    0x0004080004008080ULL, 0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL,
    0x0088403882010200ULL, 0x0820400080210100ULL, 0x0110910040a00300ULL, 0x0801100280080480ULL,
    0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL, 0x0091800041000080ULL,
    0x0000209300488001ULL, 0x04c1002414824001ULL, 0x020020000b001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084c0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};

// Rays as (rank step, file step); rank index 0 is the eighth rank.
static const int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
static const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Walks the four rays outward from sq, starting one step away, so a piece on sq itself never
// matters.
static u64 slide(int sq, u64 occ, const int (*dirs)[2]) {
    u64 att = 0;
    for (int d = 0; d < 4; d++) {
        int r = get_rank(sq), f = get_file(sq);
        for (;;) {
            r += dirs[d][0];
            f += dirs[d][1];
            // Rank and file are tested separately because the combined index would wrap: from rank
            // 0, file 7, a step right gives 0 * 8 + 8 = 8, a real square on the next rank.
            if (r < 0 || r > 7 || f < 0 || f > 7)
                break;
            // Added before the blocker test, so the blocker's square is included whatever its
            // colour; occ doesn't tell the sides apart.
            att |= bit64[r * 8 + f];
            if (occ & bit64[r * 8 + f])
                break;
        }
    }
    return att;
}

u64 slow_bishop_attacks(int sq, u64 occ) { return slide(sq, occ, bishop_dirs); }
u64 slow_rook_attacks(int sq, u64 occ) { return slide(sq, occ, rook_dirs); }

// The squares whose occupancy matters: every ray without its last square.
static u64 relevant_mask(int sq, const int (*dirs)[2]) {
    // The last square of a ray is attacked whether or not it is occupied, so leaving it out halves
    // the table for each ray without losing anything. It is found per ray, not by clearing the
    // board's border: a rook on square 0 still needs squares 1 to 6, and loses only 7 and 56.
    u64 full = slide(sq, 0, dirs), edge = 0;
    for (int d = 0; d < 4; d++) {
        int r = get_rank(sq), f = get_file(sq), last = -1;
        for (;;) {
            r += dirs[d][0];
            f += dirs[d][1];
            if (r < 0 || r > 7 || f < 0 || f > 7)
                break;
            last = r * 8 + f;
        }
        // Still -1 when the ray leaves the board on its first step, as three of a bishop's four do
        // from a corner.
        if (last >= 0)
            edge |= bit64[last];
    }
    return full & ~edge;
}

static void fill_kind(const int (*dirs)[2], const u64* magics, u64* masks, u64* magic_out, int* shifts,
                      const u64** indices, u64* db) {
    u64* sub = db;
    for (int sq = 0; sq < 64; sq++) {
        u64 mask = relevant_mask(sq, dirs);
        int bits = popcount(mask);
        masks[sq] = mask;
        magic_out[sq] = magics[sq];
        // Keeps the top bits of the product, giving an index below 2^bits. A rook on square 0 has
        // 12 mask bits, hence shift 52 and 4096 entries.
        shifts[sq] = 64 - bits;
        indices[sq] = sub;
        // Enumerate every subset of the mask (carry-rippler).
        u64 occ = 0;
        do {
            // Two subsets may share a slot only if their attack sets are equal, since the later
            // store replaces the earlier one unchecked.
            sub[magic_index(occ, mask, magics[sq], 64 - bits)] = slide(sq, occ, dirs);
            // Subtracting the mask carries through the gaps between its bits. With mask 101 in
            // binary, occ runs 000, 001, 100, 101 and back to 000, which ends the loop; testing at
            // the end lets the empty subset be stored too.
            occ = (occ - mask) & mask;
        } while (occ);
        // Sub-tables are packed without gaps, so the sizes over all 64 squares must add up to the
        // database size, or the fill would run past its part of the block.
        sub += (size_t)1 << bits;
    }
}

void initmagicmoves() {
    // A repeated call keeps the block and rewrites the same contents, so sub-table pointers
    // already handed out stay valid.
    if (!magicmovesbdb) {
        magicmovesbdb = (u64*)alloc_large(sizeof(u64) * (B_DB_SIZE + R_DB_SIZE));
        if (!magicmovesbdb)
            fatal_perror("Can't allocate the sliding attack tables");
        magicmovesrdb = magicmovesbdb + B_DB_SIZE;
    }
    fill_kind(bishop_dirs, bishop_magics, magicmoves_b_mask, magicmoves_b_magics, magicmoves_b_shift,
              magicmoves_b_indices, magicmovesbdb);
    fill_kind(rook_dirs, rook_magics, magicmoves_r_mask, magicmoves_r_magics, magicmoves_r_shift,
              magicmoves_r_indices, magicmovesrdb);
}
