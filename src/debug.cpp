// debug.cpp - inspection commands and the board consistency check.
#include "debug.h"

#include "movegen.h"
#include "notation.h"

bool board_is_ok(const Board* board) {
    if (board->color != WHITE && board->color != BLACK)
        return false;
    if (!is_on_board(board->king_sq[WHITE]) || !is_on_board(board->king_sq[BLACK]))
        return false;
    for (int sq = 0; sq < 64; sq++) {
        int count[2] = {0, 0};
        for (int c = WHITE; c <= BLACK; c++)
            for (int t = ALL; t <= KING; t++)
                if (board->pcs[c][t] & bit64[sq])
                    count[c]++;
        for (int c = WHITE; c <= BLACK; c++)
            if (count[c] != 0 && count[c] != 2)
                return false;
        if (count[WHITE] && count[BLACK])
            return false;
        if (((board->all_pcs & bit64[sq]) != 0) != (count[WHITE] || count[BLACK]))
            return false;
    }
    for (int c = WHITE; c <= BLACK; c++) {
        u64 kings = board->pcs[c][KING];
        if (!(kings & bit64[board->king_sq[c]]) || popcount(kings) != 1)
            return false;
    }
    return true;
}

void print_moves(Board* board, bool san) {
    MoveList list;
    gen_moves(board, &list);
    printf("Legal moves in the current position:\n");
    for (int i = 0; i < list.nmoves; i++) {
        char str[256];
        if (san)
            move_to_san(str, board, list.moves[i]);
        else
            move_to_str(list.moves[i], str);
        printf("  %s\n", str);
    }
    printf("%d moves in total.\n", list.nmoves);
}

void bench() { printf("bench: not available in this build\n"); }
void input_testpos(const char**, bool) { printf("testpos: not available in this build\n"); }
void input_testsuite(const char**, bool) { printf("testsuite: not available in this build\n"); }
void test_see(const char*, const char*) { printf("testsee: not available in this build\n"); }
void print_move_details(Move) {}
