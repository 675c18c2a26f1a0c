// Board record, FEN reading and writing, and the small square helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board.h"
#include "debug.h"
#include "helpers.h"
#include "makemove.h"
#include "notation.h"

static const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Fen, InitialPosition) {
    Board* b = board_from_fen(START);
    EXPECT_EQ(b->nplies, 0);
    EXPECT_EQ(b->color, WHITE);
    EXPECT_EQ(b->posp, &b->pos[0]);
    EXPECT_EQ(b->posp->castle_rights, 15);
    EXPECT_EQ(b->posp->ep_sq, 0);
    EXPECT_EQ(b->posp->fifty, 0);
    EXPECT_FALSE(b->posp->in_check);
    EXPECT_EQ(b->material[WHITE], 3277);
    EXPECT_EQ(b->material[BLACK], 3277);
    EXPECT_EQ(b->phase, 0);
    EXPECT_EQ(b->king_sq[WHITE], 60);
    EXPECT_EQ(b->king_sq[BLACK], 4);
    EXPECT_TRUE(board_is_ok(b));
    char fen[256];
    board_to_fen(b, fen);
    EXPECT_STREQ(fen, START);
}

// Each FEN is either refused (-1, board untouched) or read with the given
// game ply (from the move number and side), rights, en-passant square and
// clock. The position stack holds only the FEN's position, whatever the
// move number: its entry is 0 with White to move, 1 with Black.
struct FenCase {
    const char* fen;
    bool ok;
    int nplies = 0, rights = 0, ep = 0, fifty = 0;
};

TEST(Fen, AcceptsAndRefuses) {
    const FenCase cases[] = {
        {"8/8/8/8/8/8/8/8 w - -", false},                                               // no kings
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", true, 0, 15, 0, 0},     // four fields
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", false},                  // three fields
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", true, 1, 15, 44, 0},
        // Any count a game can reach is taken: move 0, move numbers beyond the
        // stack, a fifty-move count past 100 (a draw to claim, not a bad FEN).
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 0", true, -1, 15, 44, 0},     // move 0
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0", true, -2, 15, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 512", true, 1023, 15, 44, 0}, // move 512
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 511", true, 1021, 15, 44, 0},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 0 460", true, 918, 0, 0, 0},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1000000000", true, 1999999998, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 1", true, 0, 15, 0, 100},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 100 80", true, 158, 0, 0, 100},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 120 1", true, 0, 0, 0, 120},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 1000000000 1", true, 0, 0, 0, 1000000000},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99 1", true, 0, 15, 0, 99},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 -1", false},
        // Counts beyond any game are refused rather than overflowing later.
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 1000000001 1", false},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1000000001", false},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 99999999999999999999 1", false},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 0 99999999999999999999", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1", true, 0, 15, 0, 0},  // non-number is 0
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w qkQK -", true, 0, 15, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -K -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KK -", true, 0, 1, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -x", true, 0, 15, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR wb KQkq -", false},
        {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},  // nine squares
        {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},    // seven squares
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},
        {"rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},
        {"rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},  // digit after digit
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -", false},  // trailing slash
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -", false},
        {"4k3/8/8/8 w - -", false},                                         // under 15 characters
        {"4k3/8/8/8/8/8/8/4K3 w - -", true, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/3KK3 w - -", false},                              // two white kings
        {"4k3/8/8/8/4r3/8/8/4K3 w - -", true, 0, 0, 0, 0},                  // side to move in check
        // The side not to move in check is refused: the generator could take a king.
        {"4k3/8/8/8/4R3/8/8/4K3 w - -", false},
        {"8/8/8/8/8/8/3k4/4K3 w - -", false},                               // kings side by side
        // Material no game can produce: 9 pawns, 17 men, too many promotions.
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - -", false},
        {"4k3/8/8/8/8/NN6/PPPPPPPP/RNBQKBNR w - -", false},
        {"4k3/8/8/8/8/QQQ5/PPPPPPP1/4K3 w - -", false},  // 2 extra queens, 1 missing pawn
        {"4k3/8/8/8/8/QQ6/PPPPPP2/4K3 w - -", true, 0, 0, 0, 0},
        // Rights whose king or rook is off its square are dropped.
        {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq -", true, 0, 14, 0, 0},
        {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq -", true, 0, 13, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq -", true, 0, 12, 0, 0},
        {"r4k1r/8/8/8/8/8/8/R3K2R w KQkq -", true, 0, 3, 0, 0},
        // En-passant squares no double step explains are dropped.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", true, 2, 0, 19, 0},
        {"4k3/8/8/3nP3/8/8/8/4K3 w - d6 0 2", true, 2, 0, 0, 0},   // no pawn stepped
        {"4k3/3p4/8/3pP3/8/8/8/4K3 w - d6 0 2", true, 2, 0, 0, 0}, // its start square is taken
        {"4k3/8/8/8/8/8/4P3/4K3 w - e3 0 1", true, 0, 0, 0, 0},    // wrong rank for the side
        {"k7/8/8/8/8/8/Pp6/7K b - a1", true, 1, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", true, 1, 15, 44, 0},
    };
    init_tables();
    for (const FenCase& c : cases) {
        Board b;
        ASSERT_EQ(fen_to_board(&b, START), 0);
        Board before;
        copy_board(&before, &b);
        int r = fen_to_board(&b, c.fen);
        EXPECT_EQ(r == 0, c.ok) << c.fen;
        if (!c.ok) {
            EXPECT_EQ(memcmp((const void*)&b, (const void*)&before, offsetof(Board, posp)), 0) << c.fen;
            EXPECT_EQ(b.posp, &b.pos[0]) << c.fen;
            EXPECT_EQ(b.posp->key, before.posp->key) << c.fen;
            continue;
        }
        EXPECT_EQ(get_game_ply(&b), c.nplies) << c.fen;
        EXPECT_EQ(b.nplies, b.color == BLACK ? 1 : 0) << c.fen;
        EXPECT_EQ(b.posp, &b.pos[b.nplies]) << c.fen;
        EXPECT_EQ(b.posp->castle_rights, c.rights) << c.fen;
        EXPECT_EQ(b.posp->ep_sq, c.ep) << c.fen;
        EXPECT_EQ(b.posp->fifty, c.fifty) << c.fen;
        EXPECT_TRUE(board_is_ok(&b)) << c.fen;
    }
}

TEST(Fen, InCheckFlagAndHugeInput) {
    EXPECT_TRUE(board_from_fen("4k3/8/8/8/4r3/8/8/4K3 w - -")->posp->in_check);
    EXPECT_FALSE(board_from_fen("4k3/8/8/8/3r4/8/8/4K3 w - -")->posp->in_check);
    // Text beyond 255 characters is cut before parsing; it never overruns.
    std::string junk = std::string(START) + " " + std::string(1000, 'x');
    Board b;
    EXPECT_EQ(fen_to_board(&b, junk.c_str()), 0);
    std::string blanks(600, ' ');
    EXPECT_EQ(fen_to_board(&b, blanks.c_str()), -1);
    EXPECT_EQ(fen_to_board(&b, ""), -1);
}

TEST(Fen, MoveNumberWritten) {
    // After one half-move the full-move number is still 1, after two it is 2.
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    char fen[256];
    board_to_fen(b, fen);
    EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    b = board_from_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
    board_to_fen(b, fen);
    EXPECT_STREQ(fen, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
    b = board_from_fen("8/8/4k3/8/8/3K4/8/8 b - - 37 60");
    board_to_fen(b, fen);
    EXPECT_STREQ(fen, "8/8/4k3/8/8/3K4/8/8 b - - 37 60");
}

// The counters come back as the FEN gave them, also after moves.
TEST(Fen, CountersWrittenAsGiven) {
    init_tables();
    struct Case {
        const char* fen;
        const char* moves;  // coordinate moves played before writing
        const char* written;
    } cases[] = {
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 100 80", "", "4k3/8/8/8/8/8/3Q4/4K3 w - - 100 80"},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 120 1", "", "4k3/8/8/8/8/8/3Q4/4K3 w - - 120 1"},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 0 0", "", "4k3/8/8/8/8/8/3Q4/4K3 w - - 0 0"},
        {"4k3/8/8/8/8/8/3Q4/4K3 b - - 0 0", "", "4k3/8/8/8/8/8/3Q4/4K3 b - - 0 0"},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 7 0", "d2d3 e8e7", "8/4k3/8/8/8/3Q4/8/4K3 w - - 9 1"},
        {"4k3/8/8/8/8/8/3Q4/4K3 b - - 0 512", "e8e7 d2d3", "8/4k3/8/8/8/3Q4/8/4K3 b - - 2 513"},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 3 460", "d2d3", "4k3/8/8/8/8/3Q4/8/4K3 b - - 4 460"},
        {"4k3/8/8/8/8/8/3Q4/4K3 w - - 1000000000 1000000000", "",
         "4k3/8/8/8/8/8/3Q4/4K3 w - - 1000000000 1000000000"},
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        std::string moves = c.moves;
        for (size_t at = 0; at + 4 <= moves.size(); at += 5) {
            Move m = str_to_move(b, moves.substr(at, 4).c_str());
            ASSERT_NE(m, NULLMOVE) << c.fen << " " << moves.substr(at, 4);
            make_move(b, m);
        }
        char fen[256];
        board_to_fen(b, fen);
        EXPECT_STREQ(fen, c.written) << c.fen;
    }
}

TEST(Board, CopyPointsIntoItsOwnStack) {
    Board* src = board_from_fen("8/8/4k3/8/8/3K4/8/8 w - - 0 19");
    ASSERT_EQ(get_game_ply(src), 36);
    src->nplies = 37;  // any index: the copy must follow nplies, not the source's pointer
    src->posp = &src->pos[37];
    static Board dst;
    copy_board(&dst, src);
    EXPECT_EQ(dst.posp, &dst.pos[37]);
    EXPECT_EQ(dst.king_sq[WHITE], src->king_sq[WHITE]);
}

TEST(Board, SquareHelpers) {
    EXPECT_EQ(get_distance(0, 63), 7);
    EXPECT_EQ(get_distance(56, 41), 2);
    EXPECT_EQ(get_sq_from_str("a8"), 0);
    EXPECT_EQ(get_sq_from_str("h1"), 63);
    EXPECT_EQ(get_sq_from_str("e2x"), 52);
    EXPECT_EQ(get_sq_from_str("e"), -1);
    EXPECT_EQ(get_sq_from_str("i2"), -1);
    EXPECT_EQ(get_sq_from_str("e0"), -1);
    EXPECT_EQ(get_file_chr(8), '\0');
    EXPECT_EQ(get_rank_chr(0), '8');
    EXPECT_EQ(get_rank_int('1'), 7);
    EXPECT_EQ(get_pc_type_int('n'), 0);
    EXPECT_EQ(get_pc_type_int('N'), KNIGHT);
    EXPECT_EQ(get_pc_type_chr(7), '\0');
    EXPECT_FALSE(is_on_board(-1));
    EXPECT_FALSE(is_on_board(64));
    u64 bb = 0x8000000000000101ULL;
    EXPECT_EQ(popcount(bb), 3);
    EXPECT_EQ(get_lsb(bb), 0);
    EXPECT_EQ(pop_lsb(&bb), 0);
    EXPECT_EQ(pop_lsb(&bb), 8);
    EXPECT_EQ(pop_lsb(&bb), 63);
    EXPECT_EQ(bb, 0u);
    EXPECT_EQ(popcount(~0ULL), 64);
}

// The big tables' allocator: zero-filled, on 2 MB boundaries where the
// address space allows, sizes that are not whole pages included.
TEST(AllocLarge, ZeroFilledAlignedAndFreed) {
    for (size_t bytes : {(size_t)0, (size_t)1, (size_t)786432, (size_t)3 << 20, ((size_t)36 << 20) + 5}) {
        unsigned char* p = (unsigned char*)alloc_large(bytes);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ((uintptr_t)p % ((uintptr_t)1 << 21), 0u) << bytes;
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; i += 4093)
            nonzero += p[i] != 0;
        if (bytes)
            nonzero += p[bytes - 1] != 0;
        EXPECT_EQ(nonzero, 0u) << bytes;
        if (bytes) {
            memset(p, 0xa5, bytes);
            EXPECT_EQ(p[bytes - 1], 0xa5);
        }
        free_large(p, bytes);
    }
}
