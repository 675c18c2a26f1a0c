// pgn.cpp - PGN import (placeholder until the import lands).
#include "pgn.h"

void input_readpgn(GameState*, const char*) { printf("readpgn: not available in this build\n"); }
void input_readpgnlist(GameState*, const char*) { printf("readpgnlist: not available in this build\n"); }
