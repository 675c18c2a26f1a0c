// main.h - start-up, the configuration file and shutdown.
#pragma once

#include "settings.h"
#include "util.h"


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
// Catch the ending signals (and ignore SIGPIPE) for quit_requested.
void init_signals();
// The whole program: start-up, the play loop, shutdown. Returns the exit status.
int run_vantle();
// "vantle bench": the console's benchmark from a fresh start, then a last
// line "N nodes N nps"; returns 0, or 1 when the run was cancelled.
int run_vantle_bench();
// "vantle annotate FILE [options]" (argv holds the words after "annotate"):
// the games of a PGN file annotated (annotate.h); returns the exit status
// (2 for words that are not understood).
int run_vantle_annotate(int argc, char** argv);
