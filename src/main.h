// main.h - settings, start-up and shutdown.
#pragma once

#include "util.h"

enum { EGBB_NONE = 0, EGBB_4MEN = 1, EGBB_SMART = 2, EGBB_5MEN = 3, EGBB_OFF = 4 };
enum { BOOK_MEM = 0, BOOK_DISK = 1, BOOK_OFF = 2 };

struct Settings {
    int egbb_max_men;       // largest number of men probed in the bitbases
    int egbb_load_type;
    s64 egbb_cache_size;    // bytes
    char book_file[256];
    char egbb_path[256];    // ends in '/' when set
    int threads;            // perft threads; 0 or less: detect
    int cores;              // search threads, 1 to 256
    int book_mode;
    bool book_learning;
    bool use_logfile;
};

extern Settings settings;

struct GameState;

// Read one configuration file and apply its entries.
void parse_config_file(const char* path);
// Apply one key = value pair.
void set_config_option(const char* key, const char* value);
// The configuration file to read, from XDG_CONFIG_HOME, HOME or the
// working directory.
void get_config_path(char* path);
void initialize(GameState* chess);
void shutdown(GameState* chess);
// Whether the session is to end as "quit" ends it: SIGINT, SIGTERM or
// SIGHUP has arrived, or writing to standard output has failed (the
// interface is gone). Looked at where stopping is safe: the search's input
// polling, the PGN import and the command loop.
bool quit_requested();
// Only the signals of quit_requested: cheap, and safe from any thread
// (perft's workers stop on it).
bool quit_signalled();
// Catch the ending signals (and ignore SIGPIPE) for quit_requested.
void init_signals();
// The whole program: start-up, the play loop, shutdown. Returns the exit status.
int run_vantle();
// "vantle bench": the console's benchmark from a fresh start, then a last
// line "N nodes N nps"; returns 0, or 1 when the run was cancelled.
int run_vantle_bench();
