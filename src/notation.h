// notation.h - positions in FEN, moves in coordinate notation and SAN, the
// board printed.
#pragma once

#include "board.h"

// The largest half-move clock and move number a FEN may give.
constexpr s64 FEN_MAX_COUNTER = 1000000000;

// Read a FEN. Returns 0 and sets up the board, or -1 and leaves the board
// exactly as it was.
int fen_to_board(Board* board, const char* fen);
// Write the position as FEN into fen (256 bytes).
void board_to_fen(const Board* board, char* fen);
// Print the board as letters and dots, then its FEN.
void print_board(const Board* board);

bool is_move_str(const char* word);
// Coordinate notation (e2e4, e7e8q) into str (at least 6 bytes).
void move_to_str(Move move, char* str);
// What str_to_move gives for a text that is not a coordinate move at all
// (no legal move is this word: a real move always has a piece type).
constexpr Move NOT_A_MOVE = 1;
// The legal move named by a coordinate move; NULLMOVE when it names no legal
// move, NOT_A_MOVE when the text is not a coordinate move at all.
Move str_to_move(Board* board, const char* str);
// SAN of a legal move of the position into san (256 bytes).
void move_to_san(char* san, Board* board, Move move);
// The legal move a SAN text names, NULLMOVE when none does.
Move san_to_move(Board* board, const char* san);
char get_promotion_chr(int type);
int get_promotion_int(char ch);
