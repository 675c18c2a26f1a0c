// uci.h - the UCI protocol: the engine under an interface that speaks the
// Universal Chess Interface, on the same search as the Xboard front end.
#pragma once

#include "chess.h"

// Run the session after the console's "uci" until "quit" or the end of
// the input; announces the engine first. Returns -1: the program ends.
int uci_loop(GameState* chess);

// Bring a long game's position stack back down so that more moves and a
// search fit on it: only the positions a repetition can still reach (the
// last fifty-move window) are kept. The position itself is unchanged.
void compact_history(Board* board);
