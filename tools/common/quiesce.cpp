// quiesce.cpp - the offline tools' quiescence search (quiesce.h).
#include "quiesce.h"

#include "hash.h"
#include "makemove.h"
#include "movegen.h"

// Settles captures, promotions and check evasions by negamax on one board, undoing each move made
// before the next; the score returned may lie outside alpha and beta.
int tool_quiesce(Board* b, PawnEntry* table, int alpha, int beta, int max_ply, int ply) {
    const bool in_check = b->posp->in_check;
    MoveList list;
    if (in_check) {
        gen_moves(b, &list);
        if (!list.nmoves)
            return -VAL_MATE + ply;
    }
    const int stand = eval(b, table);
    // Evasions were listed above, so mate is found even at max_ply; a check with an evasion left
    // gets the static score there.
    if (ply >= max_ply || (!in_check && stand >= beta))
        return stand;
    if (!in_check && stand > alpha)
        alpha = stand;
    if (!in_check)
        gen_qs_moves(b, &list);
    // A side in check can't stand pat, so it starts from the mated score.
    int best = in_check ? -VAL_MATE + ply : stand;
    for (int i = 0; i < list.nmoves; i++) {
        const Move m = list.moves[i];
        if (!in_check && see(b, m, b->color) < 0)
            continue;
        make_move(b, m);
        const int v = -tool_quiesce(b, table, -beta, -alpha, max_ply, ply + 1);
        undo_move(b);
        if (v > best) {
            best = v;
            if (v >= beta)
                break;
            if (v > alpha)
                alpha = v;
        }
    }
    return best;
}
