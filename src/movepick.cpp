// movepick.cpp - move ordering: the scoring of the root's moves (the
// pickers of the nodes below are inline in movepick.h).
#include "movepick.h"

void score_moves(const PickContext& ctx, const MoveList* list, int* scores, Move hash_move) {
    const Move k1 = ctx.killer[0], k2 = ctx.killer[1];
    for (int i = 0; i < list->nmoves; i++) {
        Move m = list->moves[i];
        scores[i] = m == hash_move ? SCORE_HASH : score_move(ctx.board, m, k1, k2);
    }
}
