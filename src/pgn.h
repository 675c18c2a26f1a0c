// pgn.h - importing PGN games into the opening book.
#pragma once

#include "chess.h"

void input_readpgn(GameState* chess, const char* param);
void input_readpgnlist(GameState* chess, const char* param);
