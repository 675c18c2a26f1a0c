// fuzz_fen.cpp - the FEN reader. A refused FEN leaves the board untouched;
// an accepted one gives a consistent board that writes back to a FEN the
// reader accepts again unchanged, and whose legal moves make and unmake
// cleanly, with fresh keys, a SAN and a coordinate form that read back to
// the same move, and an evaluation. Each input is read twice: as standard
// chess, and in a Chess960 game (rook files in the castling field, castling
// written as the king taking its rook).
#include <cstring>
#include <string>

#include "debug.h"
#include "eval.h"
#include "fuzz_common.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

static Board board, before, again;

static void check_fen(const std::string& fen) {
    fen_to_board(&board, "4k3/8/8/8/8/8/8/4K3 b - - 7 40");
    copy_board(&before, &board);
    if (fen_to_board(&board, fen.c_str()) != 0) {
        FUZZ_CHECK(same_position(&board, &before));
        return;
    }
    FUZZ_CHECK(board_is_ok(&board));
    FUZZ_CHECK(keys_are_fresh(&board));
    FUZZ_CHECK(board.posp->move == NULLMOVE);

    char out[256], out2[256];
    board_to_fen(&board, out);
    FUZZ_CHECK(strlen(out) < 100);
    FUZZ_CHECK(fen_to_board(&again, out) == 0);
    FUZZ_CHECK(same_position(&board, &again));
    board_to_fen(&again, out2);
    FUZZ_CHECK(!strcmp(out, out2));

    eval(&board);
    MoveList list;
    gen_moves(&board, &list);
    FUZZ_CHECK(list.nmoves >= 0 && list.nmoves <= MAX_MOVES);
    FUZZ_CHECK(count_moves(&board) == list.nmoves);
    copy_board(&before, &board);
    for (int i = 0; i < list.nmoves; i++) {
        Move move = list.moves[i];
        char san[256], str[8];
        move_to_san(san, &board, move);
        FUZZ_CHECK(same_position(&board, &before));
        FUZZ_CHECK(san_to_move(&board, san) == move);
        move_to_uci(&board, move, str);  // move_to_str's form outside Chess960 games
        FUZZ_CHECK(str_to_move(&board, str) == move);

        make_move(&board, move);
        FUZZ_CHECK(board_is_ok(&board));
        FUZZ_CHECK(keys_are_fresh(&board));
        FUZZ_CHECK(board.posp->in_check == board_is_check(&board));
        FUZZ_CHECK(board.posp->in_check == is_check(move));
        eval(&board);
        // One ply down, where the leaf counter of perft works.
        MoveList replies;
        gen_moves(&board, &replies);
        FUZZ_CHECK(count_moves(&board) == replies.nmoves);
        undo_move(&board);
        FUZZ_CHECK(same_position(&board, &before));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size > 1024)
        return 0;
    std::string fen((const char*)data, size);  // cut at a NUL, as C text is
    check_fen(fen);
    set_chess960(true);
    check_fen(fen);
    set_chess960(false);
    return 0;
}
