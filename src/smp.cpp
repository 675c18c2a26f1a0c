// smp.cpp - the helper threads of the parallel search.
//
// Every helper runs the main search's iterative deepening on its own copy
// of the root with its own killers and pawn hash. What one thread learns
// reaches the others through the shared transposition table (a helper's
// entries cut off or order the main search's nodes) and through three
// small records that keep the threads from doing the same work twice: the
// moves being searched (deferred by the others), the threads at each
// iteration depth (half of them go one depth deeper), and the first
// finished iteration of every depth (nobody searches a finished depth on;
// the main thread takes such an iteration up as its own). The helpers
// decide nothing: the move, the thinking lines and the polling of input
// are the main thread's. They wait on a condition variable between searches.
#include "smp.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "eval.h"
#include "search_strong.h"

namespace {

struct Helper {
    pthread_t thread;
    Board board;
    SearchState sd;
    SearchWorker w;
    u64 seen = 0;           // the last search generation it took up
    bool quit = false;
};

// The pool; everything but the helpers' search data is guarded by mtx.
std::mutex mtx;
std::condition_variable work_cv;    // a new search or a helper to quit
std::condition_variable done_cv;    // the last busy helper has finished
Helper* helpers[MAX_SEARCH_THREADS];
int nhelpers = 0;
// The thread count last asked for: asking again changes nothing, so that
// a helper that could not be created is not tried (and reported) anew at
// every search.
int threads_asked = 1;
int nbusy = 0;
u64 generation = 0;
// The helpers the search in progress uses (the first ones): a search may
// ask for fewer threads than the pool has. The others sit it out.
int nactive = 0;
// A search is in progress (main thread only): the count asked for meanwhile
// waits for the next search.
bool in_search = false;
// The search the helpers take up: written only while none is busy.
Board root_board;
SearchLimits root_limits;
// Raised when the main search has ended: every helper then stops at its
// next look (every 1024 nodes). Each thread's own stop flag also cuts its
// iterations short when another thread has finished them.
std::atomic<bool> helpers_stop{false};
// The records the threads of a search share.
SharedSearch shared;

// One thread's search in the style the limits name: every thread of a
// search searches in the same one.
int search_in_style(SearchWorker* w, const Board* root) {
    return w->limits->style == SEARCH_STRONG ? search_root_strong(w, root) : thread_search(w, root);
}

void helper_loop(Helper* h) {
    std::unique_lock<std::mutex> lock(mtx);
    for (;;) {
        work_cv.wait(lock, [h] { return h->quit || h->seen != generation; });
        if (h->quit)
            return;
        h->seen = generation;
        if (h->w.id > nactive)
            continue;
        lock.unlock();
        h->w.stop = &h->sd.stop;
        h->w.search_over = &helpers_stop;
        h->w.limits = &root_limits;
        h->sd.stop = false;
        search_in_style(&h->w, &root_board);
        lock.lock();
        if (--nbusy == 0)
            done_cv.notify_all();
    }
}

void* helper_main(void* arg) {
    helper_loop(static_cast<Helper*>(arg));
    return nullptr;
}

// A helper with its own pawn hash, its thread started; null when memory or
// a thread could not be had (reported).
Helper* create_helper(int id) {
    Helper* h = new (std::nothrow) Helper;
    PawnEntry* pawns = h ? alloc_pawn_hash() : nullptr;
    if (!pawns) {
        delete h;
        my_error("Can't allocate search thread %d: out of memory", id + 1);
        return nullptr;
    }
    init_search_data(&h->sd);
    memset((void*)&h->board, 0, offsetof(Board, pos) + sizeof(PosInfo));
    h->board.posp = &h->board.pos[0];
    init_worker(&h->w, &h->board, &h->sd, pawns);
    h->w.id = id;
    // Half the helpers run one iteration ahead of the main search: the
    // table then holds deeper results for it to cut off with.
    h->w.first_depth = 1 + id % 2;
    h->w.share_moves = true;
    h->w.shared = &shared;
    {
        std::lock_guard<std::mutex> lock(mtx);
        h->seen = generation;
    }
    // The search recurses up to MAX_SEARCH_PLY plies with its move lists on
    // the stack: give helpers the room the main thread has.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, (size_t)8 << 20);
    int r = pthread_create(&h->thread, &attr, helper_main, h);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        my_error("Can't create search thread %d: %s", id + 1, strerror(r));
        free_pawn_hash(pawns);
        delete h;
        return nullptr;
    }
    return h;
}

void end_helper(Helper* h) {
    {
        std::lock_guard<std::mutex> lock(mtx);
        h->quit = true;
    }
    work_cv.notify_all();
    pthread_join(h->thread, nullptr);
    free_pawn_hash(h->w.pawn_hash);
    delete h;
}

}  // namespace

int set_search_threads(int n) {
    if (n < 1)
        n = 1;
    if (n > MAX_SEARCH_THREADS)
        n = MAX_SEARCH_THREADS;
    if (n == threads_asked || in_search)
        return nhelpers + 1;
    threads_asked = n;
    while (nhelpers > n - 1)
        end_helper(helpers[--nhelpers]);
    while (nhelpers < n - 1) {
        Helper* h = create_helper(nhelpers + 1);
        if (!h)
            break;
        helpers[nhelpers++] = h;
    }
    for (int i = 0; i < nhelpers; i++)
        shared.helper_counts[i] = &helpers[i]->w.published_nodes;
    shared.nthreads = nhelpers + 1;
    return nhelpers + 1;
}

int get_search_threads() { return nhelpers + 1; }

u64 helper_nodes() { return shared.helper_nodes(); }

void destroy_search_threads() { set_search_threads(1); }

int run_search_threads(SearchWorker* w, const Board* root) {
    ASSERT(w != NULL);
    ASSERT(w->limits != NULL);
    const int wanted = w->limits->max_threads;
    const int active = wanted > 0 && wanted - 1 < nhelpers ? wanted - 1 : nhelpers;
    // No helper runs now: the records are the main thread's to set.
    shared.nthreads = active + 1;
    w->share_moves = active > 0;
    w->shared = &shared;
    if (active == 0) {
        in_search = true;
        int result = search_in_style(w, root);
        in_search = false;
        return result;
    }
    in_search = true;
    for (int i = 0; i < active; i++)
        helpers[i]->w.published_nodes.store(0, std::memory_order_relaxed);
    shared.reset();
    {
        std::lock_guard<std::mutex> lock(mtx);
        copy_root_board(&root_board, root);
        root_limits = *w->limits;
        helpers_stop.store(false, std::memory_order_relaxed);
        nactive = active;
        nbusy = active;
        generation++;
    }
    work_cv.notify_all();
    int result = search_in_style(w, root);
    in_search = false;
    // The main search has ended: so do the helpers.
    SearchState* sd = w->sd;
    helpers_stop.store(true, std::memory_order_relaxed);
    {
        std::unique_lock<std::mutex> lock(mtx);
        done_cv.wait(lock, [] { return nbusy == 0; });
    }
    for (int i = 0; i < active; i++) {
        const SearchState* hs = &helpers[i]->sd;
        sd->nnodes += hs->nnodes;
        sd->nqs_nodes += hs->nqs_nodes;
        sd->nhash_hits += hs->nhash_hits;
        sd->nhash_probes += hs->nhash_probes;
    }
    return result;
}
