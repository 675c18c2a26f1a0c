// perft.cpp - perft and divide.
//
// Root moves are handed out one at a time to worker threads; each plays on
// its own copy of the position, and all share one table of subtree counts,
// so the total is the same whatever the number of threads.
#include "perft.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "util.h"

// The shared table is guarded by mutexes, one for each of many stripes of
// entries: a worker never reads an entry while another one writes it, and
// workers on different stripes never wait for each other.
constexpr unsigned HASH_STRIPES = 4096;
static pthread_mutex_t hash_mutex[HASH_STRIPES];

static inline pthread_mutex_t* stripe_of(u64 index) { return &hash_mutex[index & (HASH_STRIPES - 1)]; }

struct RootSlot {
    Board board;
    Move move;
};

struct PerftWork {
    PerftEntry* hash;
    RootSlot* slots;
    int depth;          // remaining depth below the root
    bool divide;
    int nmoves;
    int next;           // next root move to hand out
    u64 total;
    pthread_mutex_t work_mutex;
    pthread_mutex_t output_mutex;
};

static PerftEntry* alloc_perft_hash() {
    return (PerftEntry*)alloc_large(sizeof(PerftEntry) * PERFT_HASH_SIZE);
}

void init_perft_hash(PerftEntry* hash) { memset((void*)hash, 0, sizeof(PerftEntry) * PERFT_HASH_SIZE); }

u64 probe_perft_hash(u64 key, int depth, const PerftEntry* hash) {
    u64 index = key & (PERFT_HASH_SIZE - 1);
    const PerftEntry* e = &hash[index];
    pthread_mutex_t* m = stripe_of(index);
    pthread_mutex_lock(m);
    u64 nodes = (e->key == key && e->depth == depth) ? e->nodes : 0;
    pthread_mutex_unlock(m);
    return nodes;
}

void store_perft_hash(u64 key, u64 nodes, int depth, PerftEntry* hash) {
    u64 index = key & (PERFT_HASH_SIZE - 1);
    PerftEntry* e = &hash[index];
    pthread_mutex_t* m = stripe_of(index);
    pthread_mutex_lock(m);
    if (depth >= e->depth) {
        e->depth = depth;
        e->nodes = nodes;
        e->key = key;
    }
    pthread_mutex_unlock(m);
}

u64 perft(Board* board, int depth, PerftEntry* hash) {
    if (depth == 0)
        return 1;
    if (depth > 1) {
        u64 cached = probe_perft_hash(board->posp->key, depth, hash);
        if (cached)
            return cached;
    }
    // Leaves are counted, not made (nor even listed).
    if (depth == 1)
        return (u64)count_moves(board);
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0)
        return 0;
    u64 nodes = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.moves[i]);
        nodes += perft(board, depth - 1, hash);
        undo_move(board);
    }
    store_perft_hash(board->posp->key, nodes, depth, hash);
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
        move_to_str(slot->move, str);
        make_move(&slot->board, slot->move);
        u64 nodes = perft(&slot->board, work->depth, work->hash);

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
    int n = settings.threads > 0 ? settings.threads : 1;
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
    work.hash = alloc_perft_hash();
    work.slots = (RootSlot*)malloc(sizeof(RootSlot) * (size_t)list.nmoves);
    if (!work.hash || !work.slots)
        fatal_perror("perft_root: Couldn't allocate memory");
    // Clearing here, before any worker starts, also maps every page: pages
    // first touched by many threads at once cost each of them a fault and
    // every other one a TLB flush.
    init_perft_hash(work.hash);
    for (pthread_mutex_t& m : hash_mutex)
        pthread_mutex_init(&m, nullptr);
    pthread_mutex_init(&work.work_mutex, nullptr);
    pthread_mutex_init(&work.output_mutex, nullptr);
    work.depth = depth - 1;
    work.divide = divide;
    work.nmoves = list.nmoves;
    work.next = 0;
    work.total = 0;

    // Perft needs no history below the root: each copy starts its stack at
    // the root position, which leaves room for the deepest count whatever
    // the game's length.
    for (int i = 0; i < list.nmoves; i++) {
        Board* b = &work.slots[i].board;
        memcpy((void*)b, (const void*)board, offsetof(Board, posp));
        b->pos[0] = *board->posp;
        b->nplies = 0;
        b->posp = &b->pos[0];
        work.slots[i].move = list.moves[i];
    }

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
    free_large(work.hash, sizeof(PerftEntry) * PERFT_HASH_SIZE);
    pthread_mutex_destroy(&work.work_mutex);
    pthread_mutex_destroy(&work.output_mutex);
    for (pthread_mutex_t& m : hash_mutex)
        pthread_mutex_destroy(&m);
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
    s64 start = get_ms();
    u64 nodes = perft_root(board, depth, divide);
    s64 elapsed = get_ms() - start;
    printf("Perft(%d): %" PRIu64 " nodes.\n", depth, nodes);
    printf("Time: %.2f seconds.\n", elapsed / 1000.0);
    printf("Processing speed: %.0f nodes per second.\n", (double)nodes / (elapsed / 1000.0));
}
