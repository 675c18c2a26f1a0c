// settings.h - the engine's settings (from the configuration file, changed
// by a few commands) and the request to end the session: read by every
// layer, so they live below all of them.
#pragma once

#include <cstdint>

enum { EGBB_NONE = 0, EGBB_4MEN = 1, EGBB_SMART = 2, EGBB_5MEN = 3, EGBB_OFF = 4 };
enum { BOOK_MEM = 0, BOOK_DISK = 1, BOOK_OFF = 2 };

// The names of the bitbase load types, by EGBB_* value, as the
// configuration file and the option take them.
extern const char* const egbb_load_type_names[EGBB_OFF + 1];

struct Settings {
    int egbb_max_men;       // largest number of men probed in the bitbases
    int egbb_load_type;
    int64_t egbb_cache_size;  // bytes
    char book_file[256];
    char egbb_path[256];    // ends in '/' when set
    int perft_threads;      // perft's worker threads (key "threads"); 0 or less: detect
    int search_threads;     // search threads, 1 to MAX_SEARCH_THREADS (key "cores")
    int book_mode;
    bool book_learning;
    bool use_logfile;
    bool egbb_type_chosen;  // the load type was set (configuration or option): egtpath keeps it
};

extern Settings settings;

// Whether the session is to end as "quit" ends it: SIGINT, SIGTERM or
// SIGHUP has arrived, or writing to standard output has failed (the
// interface is gone). Looked at where stopping is safe: the search's input
// polling, the PGN import and the command loop.
bool quit_requested();
// Only the signals of quit_requested: cheap, and safe from any thread
// (perft's workers stop on it).
bool quit_signalled();
// Note an ending signal (safe inside a signal handler).
void note_quit_signal(int sig);
