// perft.cpp - perft and divide.
//
// Root moves are handed out one at a time to worker threads; each plays on
// its own copy of the position, and all share one table of subtree counts,
// so the total is the same whatever the number of threads.
#include "perft.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "hash.h"
#include "settings.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "util.h"

// The table has no lock: every word is an atomic (relaxed: a worker needs
// no order between its own stores and another's loads, only whole words),
// and the check word makes a pair of words from two different stores read
// as a miss: a false hit would need one store's check word XOR the other's
// count to give the probed tag in all 64 bits, odds like those of two
// positions sharing a key, which any table of keys accepts.
constexpr u64 DEPTH_MASK = ((u64)1 << PERFT_DEPTH_BITS) - 1;

// The key with its low bits (the bucket's index has them) replaced by the
// depth: one tag for each position and depth.
static inline u64 tag_of(u64 key, int depth) { return (key & ~DEPTH_MASK) | (u64)depth; }

static inline PerftEntry* bucket_of(u64 key, const PerftTable* hash) {
    return hash->entries + (key & (hash->size / PERFT_BUCKET - 1)) * PERFT_BUCKET;
}

struct RootSlot {
    Board board;
    Move move;
};

struct PerftWork {
    PerftTable hash;
    RootSlot* slots;
    int depth;          // remaining depth below the root
    bool divide;
    int nmoves;
    int next;           // next root move to hand out
    u64 total;
    pthread_mutex_t work_mutex;
    pthread_mutex_t output_mutex;
};

static size_t table_bytes(u64 size) { return sizeof(PerftEntry) * (size_t)size; }

PerftTable alloc_perft_hash(u64 size) {
    ASSERT(size >= PERFT_MIN_ENTRIES && (size & (size - 1)) == 0);
    // A fresh anonymous mapping reads as zeros, which is the empty entry.
    PerftTable hash = {(PerftEntry*)alloc_large(table_bytes(size)), size};
    if (!hash.entries)
        hash.size = 0;
    return hash;
}

void free_perft_hash(PerftTable* hash) {
    free_large(hash->entries, table_bytes(hash->size));
    hash->entries = nullptr;
    hash->size = 0;
}

void init_perft_hash(PerftTable* hash) { memset((void*)hash->entries, 0, table_bytes(hash->size)); }

u64 perft_table_size(int depth, int nmoves, u64 replies) {
    // Counts are stored at every node two or more plies above the leaves,
    // nearly all of them on the lowest of those plies, depth - 2 below the
    // root. Its width is estimated from the root's moves and the mean
    // number of replies, and the table gets room for twice that. A larger
    // table does not count faster: it costs cache misses and the system's
    // clearing of its pages, which on a virtual machine that hands freed
    // memory back to its host came to 3 ms a megabyte, a third of a perft 6.
    double branching = nmoves > 0 ? (double)replies / nmoves : 0.0;
    double width = 2.0 * nmoves;
    for (int ply = 1; ply < depth - 2 && width < (double)PERFT_HASH_SIZE; ply++)
        width *= branching;
    u64 size = PERFT_MIN_ENTRIES;
    while ((double)size < width && size < PERFT_HASH_SIZE)
        size *= 2;
    return size;
}

u64 probe_perft_hash(u64 key, int depth, const PerftTable* hash) {
    const PerftEntry* bucket = bucket_of(key, hash);
    u64 tag = tag_of(key, depth);
    for (int i = 0; i < PERFT_BUCKET; i++) {
        u64 nodes = load_relaxed(bucket[i].nodes);
        if ((load_relaxed(bucket[i].check) ^ nodes) == tag)
            return nodes;
    }
    return 0;
}

void store_perft_hash(u64 key, u64 nodes, int depth, PerftTable* hash) {
    PerftEntry* bucket = bucket_of(key, hash);
    u64 tag = tag_of(key, depth);
    // The entry with this very count if there is one, else the shallowest
    // (an empty one has depth 0), when it is no deeper than the new count;
    // with every entry deeper the bucket's last one takes it, so that a
    // full table keeps storing the shallow counts that are hit the most.
    // A torn entry reads as some depth, which only chooses the victim.
    int victim = PERFT_BUCKET - 1;
    int shallowest = depth + 1;
    for (int i = 0; i < PERFT_BUCKET; i++) {
        u64 stored = load_relaxed(bucket[i].check) ^ load_relaxed(bucket[i].nodes);
        if (stored == tag) {
            victim = i;
            break;
        }
        int d = (int)(stored & DEPTH_MASK);
        if (d < shallowest) {
            shallowest = d;
            victim = i;
        }
    }
    store_relaxed(bucket[victim].check, tag ^ nodes);
    store_relaxed(bucket[victim].nodes, nodes);
}

// The key of a position for the table. A double step puts its en-passant
// square in the key even when no pawn can take there; such a position has
// the moves, and so the counts, of the same one without the square, and
// shares its entries: transpositions that end in a double step (1.e4 Nc6
// 2.Nf3 e5 and 1.e4 e5 2.Nf3 Nc6) are counted once.
static inline u64 perft_key(const Board* board) {
    const PosInfo* ps = board->posp;
    u64 key = ps->key;
    int c = board->color;
    if (ps->ep_sq && !(pawn_attacks(!c, ps->ep_sq) & board->pcs[c][PAWN]))
        key ^= ep_key(ps->ep_sq);
    return key;
}

u64 perft(Board* board, int depth, PerftTable* hash) {
    if (depth == 0)
        return 1;
    // Leaves are counted, not made (nor even listed).
    if (depth == 1)
        return (u64)count_moves(board);
    // A signal to end the program ends a long count too: every worker gives
    // up within a few thousand leaves (the count is then meaningless, and
    // nothing stored from here on is kept: the table dies with the run).
    if (depth >= 3 && quit_signalled())
        return 0;
    u64 key = perft_key(board);
    u64 cached = probe_perft_hash(key, depth, hash);
    if (cached)
        return cached;
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0)
        return 0;
    // The children's counts are looked up straight after each move: asking
    // for all their buckets first overlaps the memory latencies, at the
    // cost of making every move twice, which pays only where the children
    // probe (depth 2 and more).
    if (depth >= 3) {
        for (int i = 0; i < list.nmoves; i++) {
            make_move(board, list.moves[i]);
            __builtin_prefetch(bucket_of(perft_key(board), hash));
            undo_move(board);
        }
    }
    u64 nodes = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.moves[i]);
        nodes += perft(board, depth - 1, hash);
        undo_move(board);
    }
    store_perft_hash(key, nodes, depth, hash);
    return nodes;
}

static void* threadfunc(void* arg) {
    PerftWork* work = (PerftWork*)arg;
    for (;;) {
        pthread_mutex_lock(&work->work_mutex);
        if (work->next >= work->nmoves) {
            pthread_mutex_unlock(&work->work_mutex);
            return nullptr;
        }
        RootSlot* slot = &work->slots[work->next++];
        pthread_mutex_unlock(&work->work_mutex);

        char str[8];
        move_to_uci(&slot->board, slot->move, str);
        make_move(&slot->board, slot->move);
        u64 nodes = perft(&slot->board, work->depth, &work->hash);
        if (quit_signalled())
            return nullptr;

        pthread_mutex_lock(&work->output_mutex);
        if (work->divide)
            printf("%s %" PRIu64 "\n", str, nodes);
        work->total += nodes;
        pthread_mutex_unlock(&work->output_mutex);
    }
}

static void join_threads(pthread_t* threads, int count) {
    for (int i = 0; i < count; i++) {
        int err = pthread_join(threads[i], nullptr);
        if (err) {
            errno = err;
            fatal_perror("Can't join thread");
        }
    }
}

int perft_workers(int nmoves) {
    // A worker takes one root move at a time: any beyond the number of root
    // moves would start, find nothing to do and end, at the cost of a thread
    // and its stack each (a large "threads" setting made that 100,000).
    int n = settings.perft_threads > 0 ? settings.perft_threads : 1;
    return nmoves > 0 && n > nmoves ? nmoves : n;
}

u64 perft_root(Board* board, int depth, bool divide) {
    if (depth <= 0)
        return 0;
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0)
        return 0;

    PerftWork work;
    work.slots = (RootSlot*)malloc(sizeof(RootSlot) * (size_t)list.nmoves);
    if (!work.slots)
        fatal_perror("perft_root: Couldn't allocate memory");
    // Perft needs no history below the root: each copy starts its stack at
    // the root position, which leaves room for the deepest count whatever
    // the game's length.
    u64 replies = 0;
    for (int i = 0; i < list.nmoves; i++) {
        Board* b = &work.slots[i].board;
        memcpy((void*)b, (const void*)board, offsetof(Board, posp));
        b->pos[0] = *board->posp;
        b->nplies = 0;
        b->posp = &b->pos[0];
        work.slots[i].move = list.moves[i];
        make_move(b, list.moves[i]);
        replies += (u64)count_moves(b);
        undo_move(b);
    }
    // The fresh table is not cleared: its mapping reads as zeros, and its
    // pages are only mapped where the workers first store (the system
    // clears each page then, as it would for a memset here).
    work.hash = alloc_perft_hash(perft_table_size(depth, list.nmoves, replies));
    if (!work.hash.entries)
        fatal_perror("perft_root: Couldn't allocate memory");
    pthread_mutex_init(&work.work_mutex, nullptr);
    pthread_mutex_init(&work.output_mutex, nullptr);
    work.depth = depth - 1;
    work.divide = divide;
    work.nmoves = list.nmoves;
    work.next = 0;
    work.total = 0;

    int nthreads = perft_workers(list.nmoves);
    pthread_t* threads = (pthread_t*)malloc(sizeof(pthread_t) * (size_t)nthreads);
    if (!threads)
        fatal_perror("perft_root: Couldn't allocate memory");
    int started = 0;
    for (int i = 0; i < nthreads; i++) {
        int err = pthread_create(&threads[i], nullptr, threadfunc, &work);
        if (err) {
            errno = err;
            my_perror("Can't create thread");
            break;
        }
        started++;
    }
    // With no worker at all the calling thread does the work itself.
    if (started == 0)
        threadfunc(&work);
    join_threads(threads, started);

    u64 total = work.total;
    free(threads);
    free(work.slots);
    free_perft_hash(&work.hash);
    pthread_mutex_destroy(&work.work_mutex);
    pthread_mutex_destroy(&work.output_mutex);
    return total;
}

void input_perft(Board* board, const char* param, bool divide) {
    ASSERT(param != NULL);
    if (!*param) {
        printf("A parameter for perft is needed\n");
        return;
    }
    int depth = read_int(param);
    if (depth <= 0) {
        printf("Depth is too small: %d (minimum 1)\n", depth);
        return;
    }
    if (depth >= MAX_PLIES) {
        printf("Depth is too large: %d (maximum %d)\n", depth, MAX_PLIES - 1);
        return;
    }
    // Timed in microseconds: a shallow perft ends within the millisecond it
    // began, and a speed over milliseconds would read as infinite (or a
    // thousand times off when the clock has just ticked).
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    u64 nodes = perft_root(board, depth, divide);
    s64 us = (s64)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // Stopped by a signal: the count is incomplete, and the program ends.
    if (quit_signalled())
        return;
    printf("Perft(%d): %" PRIu64 " nodes.\n", depth, nodes);
    printf("Time: %.2f seconds.\n", (double)us / 1e6);
    printf("Processing speed: %.0f nodes per second.\n", (double)nodes / ((double)(us > 0 ? us : 1) / 1e6));
}
