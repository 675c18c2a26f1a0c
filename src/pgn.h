// pgn.h - importing PGN games into the opening book.
#pragma once

#include <cstdio>

#include "book.h"
#include "chess.h"

// Outcome of the next game of a PGN file, from its Result tag.
enum { RESULT_DRAW = 0, RESULT_WHITE_WINS = 1, RESULT_BLACK_WINS = 2, RESULT_OTHER = 3, RESULT_ERROR = 4 };

// Pass over lines up to the next "[Result " tag and return the game's
// outcome; RESULT_ERROR when there is no further game.
int get_pgn_result(FILE* fp);
// Read one movetext token into buf (256 bytes). Returns the length of a
// word (1 to 255), 0 for any other token (comments, variations, tag lines
// and single punctuation characters), -1 at the end of the file.
int read_move(char* buf, FILE* fp);
// Line number (from 1) of the file's current position.
int get_line_num(FILE* fp);
// Store the first plies of every decisive game of the file in the book held
// in memory. Returns the number of new positions, -1 when the file can't be
// opened (or is a folder). Decisive games that start from a set-up position
// (a FEN tag) are skipped and added to *set_up_games when it is given. A
// line longer than a megabyte ends the file's import with a message.
int pgn_to_tree(const char* filename, AvlNode** root, int* set_up_games = nullptr);

void input_readpgn(GameState* chess, const char* param);
void input_readpgnlist(GameState* chess, const char* param);
