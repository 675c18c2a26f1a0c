// fuzz_move.cpp - the coordinate and SAN readers on a few fixed positions.
// A move they return is a legal move of the position, its coordinate form
// is the text read, and its SAN reads back to the same move; the readers
// leave the board as it was.
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "movegen.h"
#include "notation.h"

// Castling both ways, en passant, promotions with and without capture and
// check, pieces that need their file, rank or both to be told apart.
static const char* const fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R b KQkq - 0 1",
    "4k3/8/8/8/8/Q1Q5/8/Q1Q1K3 w - - 0 1",
    "1k6/8/8/R7/8/8/8/R3K1N1 w - - 0 1",
    "n1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
    "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
};
constexpr int NFENS = sizeof fens / sizeof fens[0];
static Board boards[NFENS], board;

static bool in_list(const MoveList* list, Move move) {
    for (int i = 0; i < list->nmoves; i++)
        if (list->moves[i] == move)
            return true;
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < NFENS; i++)
            if (fen_to_board(&boards[i], fens[i]) != 0)
                fuzz_fail(__FILE__, __LINE__, fens[i]);
        ready = true;
    }
    if (size > 300)
        return 0;
    std::string text((const char*)data, size);
    const char* str = text.c_str();

    for (int i = 0; i < NFENS; i++) {
        copy_board(&board, &boards[i]);
        MoveList list;
        gen_moves(&board, &list);

        Move move = str_to_move(&board, str);
        FUZZ_CHECK(same_position(&board, &boards[i]));
        FUZZ_CHECK((move != 1) == is_move_str(str));
        if (move != NULLMOVE && move != 1) {
            FUZZ_CHECK(in_list(&list, move));
            char back[8];
            move_to_str(move, back);
            size_t len = strlen(back);
            FUZZ_CHECK(!strncmp(back, str, len));
        }

        move = san_to_move(&board, str);
        FUZZ_CHECK(same_position(&board, &boards[i]));
        if (move != NULLMOVE) {
            FUZZ_CHECK(in_list(&list, move));
            char san[256];
            move_to_san(san, &board, move);
            FUZZ_CHECK(same_position(&board, &boards[i]));
            FUZZ_CHECK(san_to_move(&board, san) == move);
        }
    }
    return 0;
}
