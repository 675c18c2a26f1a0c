// egbb.h - endgame bitbases through a library loaded at run time.
#pragma once

#include "board.h"

// Open egbbso.so from settings.egbb_path and hand it the settings.
bool load_bitbases();
void unload_bitbases();
bool bitbases_are_loaded();
// Score of a position with few men, or VAL_NONE when no probe is made or
// the library has no answer.
int probe_bitbases(const Board* board, int ply, int depth);
