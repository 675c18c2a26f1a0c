// chess.cpp - the game state record.
#include "chess.h"

#include <cstring>

// Resets a game record: both boards are zeroed with posp on their own first history entry, and the
// search data is set up before the worker that receives its address. Limits return to defaults
// here, so callers set theirs, and a position, afterwards.
void init_chess(GameState* chess) {
    ASSERT(chess != NULL);
    memset((void*)&chess->board, 0, sizeof chess->board);
    chess->board.posp = &chess->board.pos[0];
    memset((void*)&chess->sboard, 0, sizeof chess->sboard);
    chess->sboard.posp = &chess->sboard.pos[0];
    init_search_data(&chess->sd);
    init_worker(&chess->worker, &chess->sboard, &chess->sd, nullptr);
    chess->book = nullptr;
    chess->xboard = 0;
    chess->cpu_color = NEITHER_SIDE;
    chess->max_depth = 64;
    chess->clock_end = 0;
    chess->time_increment = 0;
    chess->moves_per_tc = 0;
    chess->opponent_name[0] = '\0';
    chess->in_book = chess->debug = chess->game_over = chess->post = chess->analyze = false;
    chess->position_refused = false;
    chess->ponder_move = NULLMOVE;
    chess->nexcluded = 0;
}
