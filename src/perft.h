// perft.h - leaf counts of the legal move tree, on several threads.
#pragma once

#include "board.h"

struct PerftEntry {
    int depth;  // remaining depth of the count, 0 = empty
    u64 nodes;
    u64 key;
};

constexpr u64 PERFT_HASH_SIZE = 0x200000;

// The console's perft and divide commands; param is the text after the word.
void input_perft(Board* board, const char* param, bool divide);
// Leaf count at depth, on settings.threads workers.
u64 perft_root(Board* board, int depth, bool divide);
// Workers a run with nmoves root moves starts: the configured threads, but
// no more than there are root moves to hand out, and at least one.
int perft_workers(int nmoves);
u64 perft(Board* board, int depth, PerftEntry* hash);
void init_perft_hash(PerftEntry* hash);
u64 probe_perft_hash(u64 key, int depth, const PerftEntry* hash);
void store_perft_hash(u64 key, u64 nodes, int depth, PerftEntry* hash);
