// perft.h - leaf counts of the legal move tree, on several threads.
#pragma once

#include "board.h"

// One stored subtree count. The table is shared by every worker without a
// lock: each word is read and written atomically, but a reader may see one
// word of an entry from one store and the other from another. The check
// word is the tag (the position's key with the depth in its low bits) XOR
// the count, so such a torn pair fails the tag test and reads as a miss.
struct PerftEntry {
    u64 check;  // tag ^ nodes; 0 (with nodes 0) is the empty entry
    u64 nodes;  // leaf count of the subtree
};

// Entries per bucket: a bucket fills one 64-byte cache line, and a probe
// looks at all of them.
constexpr int PERFT_BUCKET = 4;
// The tag keeps the depth in the key's low bits: those are the low bits of
// the bucket index too, so that at least 2^PERFT_DEPTH_BITS buckets keep
// the whole key in the (bucket, tag) pair.
constexpr int PERFT_DEPTH_BITS = 10;
static_assert(MAX_PLIES <= (1 << PERFT_DEPTH_BITS), "perft depths must fit the tag's depth bits");
constexpr u64 PERFT_MIN_ENTRIES = (u64)PERFT_BUCKET << PERFT_DEPTH_BITS;
// The largest table a run allocates (32 MiB).
constexpr u64 PERFT_HASH_SIZE = 0x200000;

struct PerftTable {
    PerftEntry* entries;
    u64 size;  // entries, a power of two, at least PERFT_MIN_ENTRIES
};

// The console's perft and divide commands; param is the text after the word.
void input_perft(Board* board, const char* param, bool divide);
// Leaf count at depth, on settings.perft_threads workers.
u64 perft_root(Board* board, int depth, bool divide);
// Workers a run with nmoves root moves starts: the configured threads, but
// no more than there are root moves to hand out, and at least one.
int perft_workers(int nmoves);
// Table entries for a count at depth from a root with nmoves moves and
// replies moves in answer to them (the count at depth 2).
u64 perft_table_size(int depth, int nmoves, u64 replies);
u64 perft(Board* board, int depth, PerftTable* hash);
// A table of size entries (a power of two, at least PERFT_MIN_ENTRIES),
// every entry empty; entries is null when the memory could not be had.
PerftTable alloc_perft_hash(u64 size);
void free_perft_hash(PerftTable* hash);
void init_perft_hash(PerftTable* hash);
// The stored count for the key at depth, 0 on a miss.
u64 probe_perft_hash(u64 key, int depth, const PerftTable* hash);
void store_perft_hash(u64 key, u64 nodes, int depth, PerftTable* hash);
