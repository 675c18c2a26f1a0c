// game.h - the play loop and the game in progress.
#pragma once

#include "chess.h"

extern const char* const START_FEN;

// Set up a game from a FEN; prints "Invalid FEN string" and changes nothing
// when the FEN is refused. Returns whether the game was set up.
bool new_game(GameState* chess, const char* fen, int cpu_color);
// Play a move in the game. Returns whether the game is over.
bool update_game(GameState* chess, Move move);
void main_loop(GameState* chess);
