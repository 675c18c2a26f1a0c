// egbb.h - endgame bitbases through a library loaded at run time.
#pragma once

#include "board.h"

#include <string>

// Open egbbso.so from settings.egbb_path and hand it the settings. A
// failure is reported on standard error (and to a UCI interface); with
// failure given it is described there instead, without the system's words
// (those go to the log), and a missing library is no more than that.
bool load_bitbases(std::string* failure = nullptr);
void unload_bitbases();
bool bitbases_are_loaded();
// Score of a position with few men, or VAL_NONE when no probe is made or
// the library has no answer.
int probe_bitbases(const Board* board, int ply, int depth);
