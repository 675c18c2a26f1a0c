// smp.h - the parallel search: helper threads that search the same root
// as the main search thread, each on its own board, sharing only the
// transposition table.
#pragma once

#include <atomic>

#include "search.h"

// The most search threads a search may use.
constexpr int MAX_SEARCH_THREADS = 256;

// Make the next searches use n threads (1 to MAX_SEARCH_THREADS): n - 1
// helper threads are created (once; they wait between searches) or ended.
// A helper that cannot be created is reported and left out; asking for
// the count last asked for does nothing, and so does asking during a
// search (from a command run inside it: the next search asks again).
// Returns the number of search threads that will run. The front ends ask
// when the count is set, so that the first search after it starts at once
// (creating 255 helpers takes seconds on some systems).
int set_search_threads(int n);
int get_search_threads();
// End every helper thread (at exit).
void destroy_search_threads();

// The whole search of a root position: the helpers start with the main
// worker w on the same root and limits, and they stop when it stops, in
// every way it stops (time, a command, its last iteration, a helper
// having finished the last iteration). Returns the main search's result
// (search_root); w->sd then holds the main search's line and move (those
// of the deepest iteration finished by any thread), with the node and
// table counters of all threads summed.
int search_position(SearchWorker* w, const Board* root);

// The moves being searched by some thread, at nodes of a depth of at least
// SHARE_DEPTH: a key per (position, move), kept in a small table where a
// newer move may push out an older one (it is only a hint).
constexpr int SHARE_DEPTH = 3;
inline u64 move_key(u64 key, Move move) { return key ^ ((u64)move + 1) * 0x9e3779b97f4a7c15ULL; }
bool is_searched_elsewhere(u64 mkey);
void begin_move_search(u64 mkey);
void end_move_search(u64 mkey);

// The iterations the threads of the search in progress have finished, so
// that no thread searches again a depth another one has already done.
// Published once per iteration (under a mutex), read by the main thread
// when an iteration ends; with one thread nothing is ever published.
struct FinishedIteration {
    int depth;
    int score;                  // side to move's view, exact
    int seldepth;
    Move best_move;
    PvLine pv;
    bool final;                 // the depth or mate limit is met: the search is over
};
// Offer an iteration just finished; kept when it is its depth's first.
void publish_iteration(const FinishedIteration& it);
// The finished iteration of depth + 1, when there is one.
bool take_iteration(int depth, FinishedIteration* it);
// The deepest finished iteration, when it is deeper than depth.
bool take_deepest_iteration(int depth, FinishedIteration* it);
// Whether some thread has finished the iteration of this depth (a hint:
// it may come late), and the depth of the deepest finished one.
bool is_finished(int depth);
int finished_depth();
// A thread has finished the search's last iteration.
bool search_is_done();
// The depth a helper searches next, at least depth: when half of the
// threads already search a depth, the helper goes one deeper, so that the
// threads divide themselves between two depths. Enter and leave mark the
// thread's iteration in the counts.
int helper_next_depth(int depth, int max_depth);
void enter_depth(int depth);
void leave_depth(int depth);

// Main and quiescence nodes the helpers have searched in the search in
// progress, as far as they have told (about every 1024 nodes each).
u64 helper_nodes();
