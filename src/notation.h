// notation.h - positions in FEN, moves in coordinate notation and SAN, the
// board printed.
#pragma once

#include "board.h"

// The largest half-move clock and move number a FEN may give.
constexpr s64 FEN_MAX_COUNTER = 1000000000;

// Chess960 games: while on, a FEN's castling field is read as X-FEN or
// Shredder-FEN (the rooks' files) and the king may castle from any square
// of its back rank; the boards set up then write castling as Chess960 does
// (Board::chess960). Off, FENs are read as in standard chess.
void set_chess960(bool on);
bool get_chess960();

// Read a FEN. Returns 0 and sets up the board, or -1 and leaves the board
// exactly as it was.
int fen_to_board(Board* board, const char* fen);
// After a refused FEN whose castling field was at fault in a way that
// standard chess does not know (rook files outside Chess960 games, two
// rooks claiming one right): the reason in words; otherwise null.
const char* fen_castle_refusal();
// Write the position as FEN into fen (256 bytes).
void board_to_fen(const Board* board, char* fen);
// Print the board as letters and dots, then its FEN.
void print_board(const Board* board);

// The word has the shape of a coordinate move (or, in Chess960 games, is
// O-O or O-O-O).
bool is_move_str(const char* word);
// Coordinate notation (e2e4, e7e8q) into str (at least 6 bytes).
void move_to_str(Move move, char* str);
// The same, but castling in a Chess960 game as UCI writes it there: the
// king takes its own rook (e1h1 in the standard position).
void move_to_uci(const Board* board, Move move, char* str);
// The same for Xboard: castling in a Chess960 game is O-O or O-O-O.
void move_to_xboard(const Board* board, Move move, char* str);
// What str_to_move gives for a text that is not a coordinate move at all
// (no legal move is this word: a real move always has a piece type).
constexpr Move NOT_A_MOVE = 1;
// The legal move named by a coordinate move; NULLMOVE when it names no legal
// move, NOT_A_MOVE when the text is not a coordinate move at all. In a
// Chess960 game castling is also read as O-O, O-O-O or king takes rook.
Move str_to_move(Board* board, const char* str);
// SAN of a legal move of the position into san (256 bytes).
void move_to_san(char* san, Board* board, Move move);
// The legal move a SAN text names, NULLMOVE when none does.
Move san_to_move(Board* board, const char* san);
char get_promotion_chr(int type);
int get_promotion_int(char ch);
