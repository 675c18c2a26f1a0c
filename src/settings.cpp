// settings.cpp - the settings record and the request to end the session.
#include "settings.h"

#include <atomic>
#include <cstdio>

const char* const egbb_load_type_names[EGBB_OFF + 1] = {"none", "4men", "smart", "5men", "off"};

Settings settings = {
    4,          // egbb_max_men
    EGBB_OFF,   // egbb_load_type
    4194304,    // egbb_cache_size
    "",         // book_file
    "",         // egbb_path
    -1,         // perft_threads: detect
    1,          // search_threads: one
    BOOK_MEM,   // book_mode
    true,       // book_learning
    false,      // use_logfile
    false,      // egbb_type_chosen
};

// The signal that asked the program to end, 0 while none has. The handler
// only notes it: the book is written by the ordinary shutdown, once the
// program has come to a safe point. Perft's worker threads look at it too:
// a lock-free atomic, which a signal handler may set.
static std::atomic<int> quit_signal{0};

void note_quit_signal(int sig) { quit_signal.store(sig, std::memory_order_relaxed); }

bool quit_requested() { return quit_signalled() || ferror(stdout); }

bool quit_signalled() { return quit_signal.load(std::memory_order_relaxed) != 0; }
