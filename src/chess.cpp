// chess.cpp - the game state record and the search data.
#include "chess.h"

#include <cstring>

void init_search_data(SearchState* sd) {
    ASSERT(sd != NULL);
    sd->stop = false;
    sd->cmd_type = 0;
    sd->depth = sd->nmoves_total = sd->nmoves_left = sd->root_ply = 0;
    sd->nnodes = sd->nqs_nodes = sd->nhash_hits = sd->nhash_probes = 0;
    sd->start_time = sd->soft_limit = sd->hard_limit = 0;
    sd->bfactor = 0.0;
    sd->move_str[0] = '\0';
    sd->pv.count = 0;
    memset(sd->pv.moves, 0, sizeof sd->pv.moves);
    sd->best_move = NULLMOVE;
}

void print_search_data(const SearchState* sd, s64 elapsed_ms) {
    ASSERT(sd != NULL);
    if (elapsed_ms > 0) {
        printf("Time elapsed: %.2f seconds.\n", elapsed_ms / 1000.0);
        printf("Total nodes per second: %d\n", (int)((double)(sd->nnodes + sd->nqs_nodes) / (elapsed_ms / 1000.0)));
    }
    printf("Main nodes searched: %" PRIu64 "\n", sd->nnodes);
    printf("Quiescence nodes searched: %" PRIu64 "\n", sd->nqs_nodes);
    printf("Hash table hit rate: %.2f%%\n",
           sd->nhash_probes ? (double)sd->nhash_hits / (double)sd->nhash_probes * 100.0 : 0.0);
    printf("Branching factor: %.2f\n", sd->bfactor);
}

void init_chess(GameState* chess) {
    ASSERT(chess != NULL);
    memset((void*)&chess->board, 0, sizeof chess->board);
    chess->board.posp = &chess->board.pos[0];
    memset((void*)&chess->sboard, 0, sizeof chess->sboard);
    chess->sboard.posp = &chess->sboard.pos[0];
    init_search_data(&chess->sd);
    chess->book = nullptr;
    chess->xboard = 0;
    chess->cpu_color = 2;
    chess->max_depth = 64;
    chess->clock_end = 0;
    chess->time_increment = 0;
    chess->moves_per_tc = 0;
    chess->opponent_name[0] = '\0';
    chess->in_book = chess->debug = chess->game_over = chess->post = chess->analyze = false;
}
