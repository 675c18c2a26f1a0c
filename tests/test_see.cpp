// The static exchange evaluator: the swap list, x-rays, promotions, en
// passant, the refused king recapture and the attacker order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "eval.h"
#include "helpers.h"
#include "movegen.h"
#include "notation.h"

namespace {

struct SeeCase {
    const char* what;
    const char* fen;
    const char* san;
    int expected;
};

// The SAN move of the position, which must be legal.
Move legal_move(Board* board, const char* san) {
    Move move = san_to_move(board, san);
    EXPECT_NE(move, NULLMOVE) << san;
    return move;
}

const SeeCase see_cases[] = {
    {"pawn takes an undefended knight", "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "exd5", 325},
    {"queen takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "Qxd5", 70 - 975},
    {"rook takes a rook defended by a rook, the second rook x-rays behind the first",
     "3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", "Rxd5", 500},
    {"the same without the second rook", "3rk3/8/8/3r4/8/8/3R4/4K3 w - - 0 1", "Rxd5", 0},
    {"bishop takes a pawn defended by a pawn, no second attacker", "4k3/8/2p5/3p4/8/8/6B1/4K3 w - - 0 1", "Bxd5",
     70 - 326},
    {"a bishop behind the queen retakes the pawn", "4k3/8/2p5/3p4/8/5Q2/6B1/4K3 w - - 0 1", "Qxd5",
     70 - 975 + 70},
    {"quiet move to an unattacked square", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "Ra4", 0},
    {"quiet move to a square a pawn attacks", "4k3/8/8/1p6/8/8/8/R3K3 w - - 0 1", "Ra4", -500},
    {"pawn push onto a knight's square: the square the pawn left defends nothing",
     "4k3/8/8/3n4/8/8/4P3/4K3 w - - 0 1", "e3", -70},
    {"a rook behind the pushed pawn defends through the square it left", "4k3/8/8/3n4/8/8/4P3/4RK2 w - - 0 1",
     "e3", 0},
    {"quiet queen promotion on an unattacked square", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q+", 975 - 70},
    {"knight under-promotion on an unattacked square", "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=N", 325 - 70},
    {"capturing queen promotion, retaken by the king", "1n6/P1k5/8/8/8/8/8/4K3 w - - 0 1", "axb8=Q+", 325 - 70},
    {"king recapture refused while the mover still attacks the square", "8/8/3k4/4n3/8/8/1B6/4R1K1 w - - 0 1",
     "Rxe5", 325},
    {"king recapture allowed when the square is free", "8/8/3k4/4n3/8/8/8/4R1K1 w - - 0 1", "Rxe5", 325 - 500},
    {"en passant, retaken by the rook", "3r3k/8/8/3pP3/8/8/8/7K w - d6 0 1", "exd6", 0},
    {"en passant opens the file for the mover's rook", "3r3k/8/8/3pP3/8/8/8/3R3K w - d6 0 1", "exd6", 70},
    {"a pawn on its seventh rank retakes as a queen", "4k3/8/8/8/8/8/1p6/R1n1K3 w - - 0 1", "Rxc1",
     325 - (500 + 905)},
    {"black to move: the same exchange seen from Black", "r1N1k3/1P6/8/8/8/8/8/4K3 b - - 0 1", "Rxc8",
     325 - (500 + 905)},
};

TEST(See, ExchangeValues) {
    for (const SeeCase& c : see_cases) {
        Board* board = board_from_fen(c.fen);
        Move move = legal_move(board, c.san);
        EXPECT_EQ(see(board, move, board->color), c.expected) << c.what << ": " << c.fen << " " << c.san;
    }
}

TEST(See, LeavesTheBoardAlone) {
    Board* board = board_from_fen("3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1");
    Board before;
    copy_board(&before, board);
    see(board, legal_move(board, "Rxd5"), WHITE);
    EXPECT_EQ(memcmp((const void*)&before, (const void*)board, offsetof(Board, posp)), 0);
    EXPECT_EQ(memcmp((const void*)before.posp, (const void*)board->posp, sizeof(PosInfo)), 0);
}

// A word made by simple_move, without capture or check fields, is what the
// passed-pawn term asks about.
TEST(See, SimpleMovePushes) {
    Board* board = board_from_fen("4k3/8/8/3n4/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(see(board, simple_move(PAWN, 52, 44, 0), WHITE), -70);
    EXPECT_EQ(see(board, simple_move(PAWN, 52, 36, 0), WHITE), 0);
    board = board_from_fen("4k3/P7/8/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(see(board, simple_move(PAWN, 8, 0, QUEEN), WHITE), 905);
}

// Of two attackers of one type the one on the lower square goes first. That
// rule is the one place where a position and its colour mirror differ:
// here two black queens defend h5 and a white rook hides behind the one on
// h3. Lowest square first, Qg6 retakes, the rook stays hidden, and White has
// traded queens (0). In the mirror the queen in front of the rook has the
// lower square, so it retakes first, the rook joins and White wins a queen
// for a rook (475). Replaying the mirror in mirrored order gives 0 again.
TEST(See, LowestSquareFirstAmongEqualAttackers) {
    Board* board = board_from_fen("k7/7B/6q1/5Q1q/3P4/7q/7R/7K w - - 0 1");
    Move move = legal_move(board, "Qxh5");
    EXPECT_EQ(see(board, move, WHITE), 0);
    EXPECT_EQ(see_ordered(board, move, WHITE, false), 0);
    EXPECT_EQ(see_ordered(board, move, WHITE, true), 475);

    Board* mirror = board_from_fen("7k/7r/7Q/3p4/5q1Q/6Q1/7b/K7 b - - 0 1");
    Move mirrored = legal_move(mirror, "Qxh4");
    EXPECT_EQ(see(mirror, mirrored, BLACK), 475);
    EXPECT_EQ(see_ordered(mirror, mirrored, BLACK, true), 0);
}

}  // namespace
