// debug.cpp - inspection commands and the board consistency check.
#include "debug.h"

#include "eval.h"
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
void test_see(const char* fen, const char* san_move) {
    ASSERT(fen != NULL);
    ASSERT(san_move != NULL);
    if (!*san_move || !*fen) {
        printf("Usage: testsee <move> <fen>\n");
        return;
    }
    // A board of its own: the game position stays as it is.
    Board board;
    if (fen_to_board(&board, fen) == -1) {
        printf("Invalid FEN string: %s\n", fen);
        return;
    }
    Move move = san_to_move(&board, san_move);
    if (move == NULLMOVE) {
        printf("Illegal move: %s\n", san_move);
        return;
    }
    print_board(&board);
    print_move_details(move);
    printf("\nSEE: %d\n", see(&board, move, board.color));
}

// A field without a piece prints the character code 0, as get_pc_type_chr
// gives it.
void print_move_details(Move move) {
    char str[8];
    move_to_str(move, str);
    printf("Move: %s\n", str);
    printf("Moving piece: %c\n", get_pc_type_chr(get_pc(move)));
    printf("Captured piece: %c\n", get_pc_type_chr(get_capt(move)));
    printf("From square: %u\n", (unsigned)get_from(move));
    printf("To square: %u\n", (unsigned)get_to(move));
    printf("Promotion: %c\n", get_pc_type_chr(get_prom(move)));
}
