// makemove.h - making and taking back moves and null moves, repetitions.
#pragma once

#include "board.h"

// The whole position record agrees with itself: the sets per colour and
// type, the square table, the kings, material, phase and both keys.
// Asserted after every make and unmake in Debug builds.
bool board_is_ok(const Board* board);
// Play a legal move generated for this very position.
void make_move(Board* board, Move move);
// Take back the move stored in posp->move.
void undo_move(Board* board);
void make_nullmove(Board* board);
void undo_nullmove(Board* board);
// How many earlier positions within the fifty-move window have the current
// key; counting stops at count.
int get_nrepeats(const Board* board, int count);
