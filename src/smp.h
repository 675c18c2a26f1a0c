// smp.h - the thread pool above the search: helper threads that search the
// same root as the main search thread, each on its own board, sharing the
// transposition table and the records of a SharedSearch.
#pragma once

#include <atomic>

#include "search.h"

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
// Main and quiescence nodes the helpers have searched in the search in
// progress, as far as they have told.
u64 helper_nodes();
// End every helper thread (at exit).
void destroy_search_threads();

// The whole search of a root position: the helpers start with the main
// worker w on the same root and limits, and they stop when it stops, in
// every way it stops (time, a command, its last iteration, a helper
// having finished the last iteration). Returns the main search's result
// (thread_search); w->sd then holds the main search's line and move (those
// of the deepest iteration finished by any thread), with the node and
// table counters of all threads summed.
// Called by the engine seam (engine_search) for every search.
int run_search_threads(SearchWorker* w, const Board* root);

