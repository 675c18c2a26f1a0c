// game.h - the game in progress, the end of the game and the
// game's records on disk.
#pragma once

#include "chess.h"

extern const char* const START_FEN;

// The longest game: the search works on the same position stack above the
// game and needs up to 127 plies there, so game moves stop at this ply.
constexpr int MAX_GAME_PLIES = MAX_PLIES - 130;

// Whether the game still has room on the position stack for one more move.
inline bool game_has_room(const Board* board) { return board->nplies < MAX_GAME_PLIES; }

// Set up a game from a FEN; prints "Invalid FEN string" and changes nothing
// when the FEN is refused. Returns whether the game was set up.
bool new_game(GameState* chess, const char* fen, int cpu_color);
// Play a move in the game, print the board at the console and look for the
// end of the game. Returns whether the game is over.
bool update_game(GameState* chess, Move move);
// Play the user's move (word is how it was written, for the messages):
// refused when the game is over, the move is NULLMOVE (illegal) or the game
// has no room left; otherwise logged and made.
void play_user_move(GameState* chess, Move move, const char* word);
// Announce the result and return true when the game has ended.
bool is_game_over(GameState* chess);

// The table move of the position when it is legal there, else NULLMOVE.
Move get_legal_hash_move(Board* board);

// Append a game move (not yet made) to gamelog.txt when logging is on;
// score VAL_NONE writes no comment.
void update_game_log(GameState* chess, const char* san, int score, bool from_book);
// Append the game in gamelog.txt to games.pgn when logging is on.
void log_game(const char* result, const char* white, const char* black);
// The local date as PGN writes it, into date (256 bytes).
void get_date_for_pgn(char* date);
