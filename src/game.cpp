// game.cpp - the play loop and the game in progress.
#include "game.h"

#include <cerrno>
#include <cstdio>

#include "input.h"
#include "makemove.h"
#include "notation.h"

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

static const char* GAMELOG = "gamelog.txt";

bool new_game(GameState* chess, const char* fen, int cpu_color) {
    ASSERT(chess != NULL);
    ASSERT(fen != NULL);
    if (fen_to_board(&chess->board, fen) != 0) {
        printf("Invalid FEN string: %s\n", fen);
        return false;
    }
    chess->cpu_color = cpu_color;
    chess->game_over = false;
    chess->in_book = false;
    if (remove(GAMELOG) != 0 && errno != ENOENT)
        my_perror("Can't delete file %s", GAMELOG);
    return true;
}

bool update_game(GameState* chess, Move move) {
    ASSERT(chess != NULL);
    ASSERT(!chess->game_over);
    make_move(&chess->board, move);
    if (!chess->xboard)
        print_board(&chess->board);
    return chess->game_over;
}

void main_loop(GameState* chess) {
    ASSERT(chess != NULL);
    for (;;) {
        if (chess->board.color == chess->cpu_color && !chess->game_over) {
            // The engine has no search to move with yet: it stops playing a
            // side rather than wait for a move it cannot make.
            chess->cpu_color = 2;
            continue;
        }
        if (read_input(chess))
            break;
    }
}
