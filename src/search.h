// search.h - the search data record, iterative deepening with its time
// budget and thinking output, and the alpha-beta and quiescence searches.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>

#include "board.h"
#include "hash.h"
#include "movegen.h"

constexpr int MAX_PV = 128;
// Deepest distance from the root a search may reach (quiescence included).
constexpr int MAX_SEARCH_PLY = 127;
// Rows of the killer table, one per distance from the root: the main
// search's nodes stand on plies 1 to MAX_SEARCH_PLY - 1 (the root's row
// stays empty).
constexpr int KILLER_PLIES = MAX_SEARCH_PLY + 1;

struct PvLine {
    int count;
    Move moves[MAX_PV];
};

// How a running search reacts to a command that arrives while it thinks:
// none waiting, run it at once and go on, stop and play the best move so
// far, stop without a move (the command runs afterwards), nothing read.
enum { CMDT_NONE = 0, CMDT_CONTINUE = 1, CMDT_FINISH = 2, CMDT_CANCEL = 3, CMDT_NO_INPUT = 4 };

// What a search tells about itself: its counters, line and result. The
// main search thread's record is the one the front end reads.
struct SearchState {
    // Set when the search must end; every search thread watches the main
    // thread's flag, so it is an atomic (relaxed: a late look costs a node).
    std::atomic<bool> stop;
    int cmd_type;
    int depth;
    int nmoves_total;
    int nmoves_left;
    int root_ply;
    u64 nnodes;
    u64 nqs_nodes;
    u64 nhash_hits;
    u64 nhash_probes;
    s64 start_time;
    s64 soft_limit;
    s64 hard_limit;
    double bfactor;
    Move root_move;             // the root move being searched (for status lines)
    PvLine pv;
    Move best_move;
    int seldepth;               // deepest ply reached in the iteration in progress
};

// The ways to search: the classic search of this file, and the strong one
// of search_strong.cpp (its own pruning, reductions, ordering and timing).
enum { SEARCH_CLASSIC = 0, SEARCH_STRONG = 1 };

// The limits of one search, fixed by the front end before it starts.
struct SearchLimits {
    s64 start_time;             // ms since the epoch
    s64 soft_limit;             // no new iteration after this moment
    s64 hard_limit;             // stop at once after this moment
    int max_depth;              // iterations to run at most
    u64 max_nodes;              // stop when the search has counted this many nodes; 0 = none
    Move target;                // stop once an iteration's best move is this; 0 = none
    int nsearchmoves;           // root moves to search (all when 0, none when negative)
    Move searchmoves[MAX_MOVES];
    int multipv;                // principal variations to find (1 = the plain search)
    int mate;                   // stop once a mate in this many moves is found; 0 = none
    int style;                  // SEARCH_CLASSIC or SEARCH_STRONG
    int max_threads;            // search threads to use at most; 0 = every thread the pool has
    bool hand_eval;             // the strong style evaluates by hand even when a network is loaded
};
// Limits with no clock, no node limit and every root move, in the classic
// style (the engine sets the style its options name).
void init_search_limits(SearchLimits* limits);

// What the search reports of an iteration or a new best root move.
struct SearchInfo {
    int depth;
    int score;                  // side to move's view
    s64 elapsed_ms;             // since the search started
    u64 nodes;                  // main and quiescence nodes of all threads
    int nthreads;
    const PvLine* pv;           // the principal variation from the root
    const Board* root;          // the root position
    int seldepth;               // deepest ply reached
    int multipv;                // 1 for the best line, 2 for the next best, ...
    int bound;                  // HASH_EXACT, or HASH_LOWER for a best move found mid-iteration
};

// The front end's side of a search. Every call comes from the main search
// thread, in the middle of the search, so nothing here may change the
// position being searched.
class SearchHooks {
public:
    virtual ~SearchHooks() = default;
    // Every 1024 nodes, after the clock: a waiting command is handled and
    // its type returned; CMDT_FINISH stops the search keeping its best move,
    // CMDT_CANCEL stops it without one, anything else lets it go on.
    virtual int poll() { return CMDT_NONE; }
    // An iteration has finished; info.pv is its principal variation. With
    // several lines asked for, one call per line, best first.
    virtual void on_iteration(const SearchInfo& info) { (void)info; }
    // A later root move beat the best one of the iteration in progress.
    virtual void on_new_best(const SearchInfo& info) { (void)info; }
    // The root move the search takes up next: its place (from 1) among the
    // root moves of the iteration of this depth.
    virtual void on_root_move(int depth, Move move, int number) {
        (void)depth;
        (void)move;
        (void)number;
    }
    // About once a second, from a second into the search on: how far it
    // has got (info.nodes and info.elapsed_ms; the line may be half built).
    virtual void on_progress(const SearchInfo& info) { (void)info; }
    // The search has ended on a move the best line of the last iteration
    // it reported does not start with (one that beat it in the unfinished
    // iteration): the line of the move played, with what the search knows
    // of its score (info.bound: HASH_LOWER or HASH_UPPER for a bound),
    // just before on_bestmove, so that the last line shown is the move
    // played. Shown as a new best move unless the hooks say otherwise.
    virtual void on_final_line(const SearchInfo& info) { on_new_best(info); }
    // The search has ended: the move to play and the reply expected to it
    // (either may be 0).
    virtual void on_bestmove(Move best, Move ponder) {
        (void)best;
        (void)ponder;
    }
};

// The most search threads a search may use.
constexpr int MAX_SEARCH_THREADS = 256;

// The moves being searched by some thread, at nodes of a depth of at least
// SHARE_DEPTH: a key per (position, move), kept in a small table where a
// newer move may push out an older one (it is only a hint).
constexpr int SHARE_DEPTH = 3;
inline u64 move_key(u64 key, Move move) { return key ^ ((u64)move + 1) * 0x9e3779b97f4a7c15ULL; }

// An iteration a thread of the search in progress has finished, so that no
// thread searches again a depth another one has already done.
struct FinishedIteration {
    int depth;
    int score;                  // side to move's view, exact
    int seldepth;
    Move best_move;
    PvLine pv;
    bool final;                 // the depth or mate limit is met: the search is over
};

// What the threads of one search share besides the transposition table,
// reached through each worker (the thread pool owns it): the moves in
// search (deferred by the others), the first finished iteration of every
// depth (published under a mutex, read by the main thread when an
// iteration ends; with one thread nothing is ever published), the threads
// at each iteration depth, and the helpers' node counts.
struct SharedSearch {
    // Ready the records for a new search (no helper runs).
    void reset();
    bool is_searched_elsewhere(u64 mkey) const {
        return searching[mkey & (SEARCHING_SIZE - 1)].load(std::memory_order_relaxed) == mkey;
    }
    void begin_move_search(u64 mkey) { searching[mkey & (SEARCHING_SIZE - 1)].store(mkey, std::memory_order_relaxed); }
    void end_move_search(u64 mkey);
    // Offer an iteration just finished; kept when it is its depth's first.
    void publish_iteration(const FinishedIteration& it);
    // The finished iteration of depth + 1, when there is one.
    bool take_iteration(int depth, FinishedIteration* it);
    // The deepest finished iteration, when it is deeper than depth.
    bool take_deepest_iteration(int depth, FinishedIteration* it);
    // Whether some thread has finished the iteration of this depth (a hint:
    // it may come late), and the depth of the deepest finished one.
    bool is_finished(int depth) const {
        return depth >= 1 && depth <= MAX_SEARCH_PLY && have_depth[depth].load(std::memory_order_relaxed);
    }
    int finished_depth() const { return finished_at.load(std::memory_order_relaxed); }
    // A thread has finished the search's last iteration.
    bool search_is_done() const { return done.load(std::memory_order_relaxed); }
    // The depth a helper searches next, at least depth: when half of the
    // threads already search a depth, the helper goes one deeper, so that the
    // threads divide themselves between two depths. Enter and leave mark the
    // thread's iteration in the counts.
    int helper_next_depth(int depth, int max_depth) const;
    void enter_depth(int depth);
    void leave_depth(int depth);
    // Main and quiescence nodes the helpers have searched in the search in
    // progress, as far as they have told (about every 1024 nodes each).
    u64 helper_nodes() const;

    int nthreads = 1;           // the threads of the search: the main thread and its helpers
    // Under a node limit, the nodes of all threads of the search, each
    // thread adding its own in batches of NODE_BATCH.
    std::atomic<u64> nodes{0};
    // Each helper's published node count (the pool keeps this up to date).
    const std::atomic<u64>* helper_counts[MAX_SEARCH_THREADS] = {};

private:
    static constexpr int SEARCHING_SIZE = 1 << 15;
    std::atomic<u64> searching[SEARCHING_SIZE] = {};
    std::mutex finished_mtx;
    FinishedIteration finished[MAX_SEARCH_PLY + 1];
    std::atomic<bool> have_depth[MAX_SEARCH_PLY + 1] = {};
    std::atomic<int> finished_at{0};
    std::atomic<bool> done{false};
    std::atomic<int> at_depth[MAX_SEARCH_PLY + 2] = {};
};

struct PawnEntry;

// A worker's evaluations of the positions it met lately, by key. A slot
// holds the key's upper bits over a score of EVAL_CACHE_BITS bits, and the
// key's lower bits choose the slot, so a hit names the whole key. 64 KB:
// a larger cache finds more, but its misses in the processor's cache cost
// more time than the evaluations it saves.
constexpr int EVAL_CACHE_BITS = 13;
constexpr int EVAL_CACHE_SIZE = 1 << EVAL_CACHE_BITS;

// What one search thread owns and changes: its copy of the board, its
// counters and line, its killers and its pawn hash. Threads share nothing
// else but the transposition table.
struct SearchWorker {
    Board* board;               // the searched copy of the root position
    SearchState* sd;            // counters, line and result of this thread
    PawnEntry* pawn_hash;       // this thread's pawn hash
    const std::atomic<bool>* stop;  // this thread's stop flag (the main thread's: the front end's)
    const std::atomic<bool>* search_over;  // helpers: raised when the main search has ended
    const SearchLimits* limits;
    SearchHooks* hooks;         // main thread only; null in helpers
    SharedSearch* shared;       // the records of all threads of the search; null outside the pool
    int root_nplies;            // the board's nplies at the root
    int id;                     // 0 for the main thread
    int first_depth;            // depth of the first iteration (1 in the main thread)
    bool share_moves;           // other threads search too: defer their moves
    bool cut_iteration;         // stopped because another thread finished the iteration
    u64 done_nodes;             // main and quiescence nodes of finished iterations
    // The search's node limit, looked at in every node of every thread
    // while one is set: main nodes poll when their count has none of these
    // bits set (1023 without a limit: every 1024th node; 0 with one: every
    // node), quiescence nodes when theirs has none of qs_poll_mask's (all
    // bits without a limit: never).
    u64 node_limit;
    u64 poll_mask;
    u64 qs_poll_mask;
    // Under a node limit with other threads: the search's shared total
    // (null with one thread), how much of this thread's count it holds,
    // and the other threads' nodes it held when this thread last added.
    std::atomic<u64>* node_total;
    u64 flushed_nodes;
    u64 other_nodes;
    s64 next_progress;          // when the hooks hear next how far the search has got
    Move reported_move;         // first move of the last best line (multipv 1) of an iteration reported
    // A helper's node count as the main thread may read it during the
    // search, renewed at every 1024th node.
    std::atomic<u64> published_nodes;
    Move killer[KILLER_PLIES][2];  // quiet refutations per ply, slot 0 newest
    u64 eval_cache[EVAL_CACHE_SIZE];
    Board pv_board;             // the thinking line's replay of the line
};

// The lines of a search for several principal variations, best first.
constexpr int MAX_ROOT_LINES = 64;
struct RootLines {
    int count;
    int score[MAX_ROOT_LINES];
    PvLine pv[MAX_ROOT_LINES];
};

void init_search_data(SearchState* sd);
// Copy a position so that a search path of MAX_SEARCH_PLY plies fits on
// the copy's position stack (the history is cut when the game is long).
void copy_root_board(Board* dst, const Board* src);
void print_search_data(const SearchState* sd, s64 elapsed_ms);

// Tie a worker to a board, a search record and a pawn hash (the main
// thread's: the global pawn hash). No hooks, no limits yet.
void init_worker(SearchWorker* w, Board* board, SearchState* sd, PawnEntry* pawn_hash);
// Copy the root position into the worker's board so that a whole search
// path fits on its position stack, and reset what a search starts from:
// root ply, killers, command type and best move.
void set_search_root(SearchWorker* w, const Board* root);
// The iterative deepening of one search thread on the root position, the
// limits in w->limits. Returns the score of the last finished iteration
// from the side to move's view and leaves the move to play in
// w->sd->best_move; best_move stays 0 only when there is no legal move.
// Run by the thread pool (run_search_threads) once in every thread.
int thread_search(SearchWorker* w, const Board* root);
// Complete the line of a mate score (the root side's view, mate in
// VAL_MATE - |score| plies) from the transposition table, as long as each
// position's entry names a legal move and a score that says the same mate
// from there on; scratch is a board to play the line on. Reads the table
// only. Nothing changes for other scores.
void extend_mate_line(Board* scratch, const Board* root, int score, PvLine* pv);
// What both search styles use.
// A node limit holds for the nodes of all threads: each thread adds its
// count to the search's shared total every NODE_BATCH nodes and compares
// its own exact count plus the others' as the total last told it with the
// limit at every node. One thread stops at the limit exactly; with n
// threads every thread stops within NODE_BATCH nodes of the total's passing
// the limit, so the search ends within (n + 1) * NODE_BATCH nodes past it
// (the batch that passes it, and one more of each thread). The
// main thread's first iteration is never cut by the limit, so that even the
// smallest limit plays a searched move with its line: a limit spent before
// that iteration has ended (go nodes 1, or a main thread the system held
// up while the helpers ran) is passed by the rest of it as well.
constexpr u64 NODE_BATCH = 32;
// Ready the worker's clock, node limit (w->limits) and progress reports
// for a search starting now.
void start_limits(SearchWorker* w);
// Under a node limit, at every node, once the node is counted: whether it
// is past the limit and the search must stop.
bool past_node_limit(SearchWorker* w);
// Whether the search has been told to stop (by the interface, or by the
// main thread for its helpers).
inline bool is_stopped(const SearchWorker* w) { return w->stop->load(std::memory_order_relaxed); }
// The node-limit part of a node's poll (the limit is looked at on every
// node, the rest of the poll on every 1024th): true when it settles the
// poll, with *stop telling whether the search stops. A node past the limit
// is not counted: one thread stops at the count asked for.
inline bool poll_node_limit(SearchWorker* w, bool* stop) {
    SearchState* sd = w->sd;
    if (!w->node_limit)
        return false;
    if (past_node_limit(w)) {
        sd->nnodes--;
        sd->stop = true;
        *stop = true;
        return true;
    }
    *stop = false;
    return sd->nnodes % 1024 != 0;
}
// A quiescence node under a node limit: one past the limit is not counted
// (nor searched), and the search stops there (not in the main thread's
// first iteration).
inline bool qs_stop(SearchWorker* w) {
    SearchState* sd = w->sd;
    if (is_stopped(w) || past_node_limit(w)) {
        sd->nqs_nodes--;
        sd->stop = true;
        return true;
    }
    return false;
}
// The main thread's look at its hooks, from a poll of the clock: the
// progress line once a second, then a waiting command; true when that
// command stops the search (its type is kept in sd->cmd_type).
bool poll_hooks(SearchWorker* w, s64 now);
// The root moves the limits allow (searchmoves), in generation order.
void filter_root_moves(MoveList* list, const SearchLimits* limits);
// The report of an iteration or a new best move for the hooks: the
// worker's line and counters, with the helper threads' nodes added.
SearchInfo make_info(const SearchWorker* w, const Board* root, int depth, int score, u64 nodes);
// An iteration's line for the hooks (main thread), its first move kept as
// the one reported when it is the best line.
void report_iteration(SearchWorker* w, const SearchInfo& info);
// Before the move is played: when it is not the one the last reported
// iteration's best line starts with, its line (info.pv, starting with the
// move) for the hooks.
void report_final_line(SearchWorker* w, const SearchInfo& info);
// Start loading the table entry of the position the search is about to
// look up, so that the memory access overlaps the work before the probe.
// An entry is 18 bytes, so about one in four straddles two cache lines:
// both are fetched (the second prefetch is free when it is the same line).
inline void prefetch_hash(u64 key) {
#if defined(__GNUC__)
    u64 size = get_hash_size();
    if (hash_table && (size & (size - 1)) == 0) {
        const char* e = (const char*)&hash_table[key & (size - 1)];
        __builtin_prefetch(e);
        __builtin_prefetch(e + sizeof(HashEntry) - 1);
    }
#else
    (void)key;
#endif
}

// A side without pawns and with less than a rook's worth of pieces cannot
// win, so its score is never above a draw.
inline bool cannot_win(const Board* board) {
    int c = board->color;
    return !board->pcs[c][PAWN] && board->material[c] < pc_val[ROOK];
}

// The line of a move: the move, then its child's line (cut to MAX_PV).
inline void set_pv(PvLine* pv, Move move, const PvLine* child) {
    pv->moves[0] = move;
    int n = child->count < MAX_PV - 1 ? child->count : MAX_PV - 1;
    memcpy(pv->moves + 1, child->moves, sizeof(Move) * (size_t)n);
    pv->count = n + 1;
}

// Alpha-beta below the root, on the worker's board; VAL_NONE once stopped.
// Called by thread_search for each root move, and by itself.
int alpha_beta(SearchWorker* w, int alpha, int beta, int depth, bool pv_node, PvLine* pv);
// Captures (and at qdepth 0 quiet checks) until the position is quiet.
int qs_search(SearchWorker* w, int alpha, int beta, int qdepth);

