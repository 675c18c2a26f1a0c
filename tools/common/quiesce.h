// quiesce.h - the small quiescence search the offline tools use to tell a
// quiet position (its static score stands against every capture) from one
// whose value hangs on an exchange.
#pragma once

#include "board.h"
#include "eval.h"

// A quiescence search over captures and promotions that do not lose
// material (see), from the side to move's view, scored with the pawn table
// given. In check it searches every evasion (the capture generator lists
// captures for a side out of check only) and finds mate; from max_ply on it
// stands pat.
int tool_quiesce(Board* b, PawnEntry* table, int alpha, int beta, int max_ply, int ply = 0);
