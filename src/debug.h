// debug.h - inspection commands and the board consistency check.
#pragma once

#include "board.h"

bool board_is_ok(const Board* board);
// List the legal moves in generation order, in SAN or coordinate notation.
void print_moves(Board* board, bool san);
