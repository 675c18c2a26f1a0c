// debug.h - inspection commands and the board consistency check.
#pragma once

#include "board.h"

bool board_is_ok(const Board* board);
// List the legal moves in generation order, in SAN or coordinate notation.
void print_moves(Board* board, bool san);

// The benchmark and the EPD test commands; *param is the text after the
// command word.
void bench();
void input_testpos(const char** param, bool post);
void input_testsuite(const char** param, bool post);
// The exchange value of a SAN move in a FEN position, with the move's fields.
void test_see(const char* fen, const char* san_move);
void print_move_details(Move move);
