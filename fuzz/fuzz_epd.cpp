// fuzz_epd.cpp - one EPD test line: the position, the " bm " solution in
// SAN and a short search towards it.
#include <string>

#include "chess.h"
#include "debug.h"
#include "eval.h"
#include "fuzz_common.h"
#include "hash.h"

static GameState chess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size > 512)
        return 0;
    std::string line((const char*)data, size);
    init_chess(&chess);
    chess.max_depth = 3;
    chess.time_increment = 30;
    int outcome = test_pos(&chess, line.c_str());
    FUZZ_CHECK(outcome >= -1 && outcome <= 1);
    if (outcome >= 0) {
        FUZZ_CHECK(board_is_ok(&chess.board));
        FUZZ_CHECK(keys_are_fresh(&chess.board));
    }
    clear_hash_table();
    clear_pawn_hash();
    return 0;
}
