// Making and unmaking moves: incremental state, null moves, repetitions.
#include <gtest/gtest.h>

#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

// Parses a coordinate move for the side to move in b, so it must be called on the position just
// before the move is played. Results 0 and 1 stand for no playable move; EXPECT_GT records that
// but still returns the value.
static Move mv(Board* b, const char* str) {
    Move m = str_to_move(b, str);
    EXPECT_GT(m, 1u) << str;
    return m;
}

TEST(MakeMove, DoubleStepSetsEnPassant) {
    static Board b;
    copy_board(&b, board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    u64 key0 = b.posp->key;
    make_move(&b, mv(&b, "e2e4"));
    // Squares count from a8 = 0 row by row, so e3, the square the pawn passed over, is 5 * 8 + 4 =
    // 44.
    EXPECT_EQ(b.posp->ep_sq, 44);
    EXPECT_EQ(b.posp->fifty, 0);
    EXPECT_EQ(b.nplies, 1);
    // The en-passant key counts although no black pawn can capture.
    u64 key = b.posp->key;
    // Recomputes the keys from the position and overwrites the stored ones, so equality proves
    // that make_move's incremental update was right.
    comp_hash_key(&b);
    EXPECT_EQ(b.posp->key, key);
    b.posp->ep_sq = 0;
    comp_hash_key(&b);
    // The two keys differ only in the en-passant term; XOR cancels everything else.
    EXPECT_EQ(b.posp->key ^ key, ep_key(44));
    // The edited ep_sq and key belong to the entry of ply 1; undoing returns to the entry of ply
    // 0, which still holds key0.
    undo_move(&b);
    EXPECT_EQ(b.posp->key, key0);
}

TEST(MakeMove, KingRookAndCastling) {
    static Board b;
    copy_board(&b, board_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 10"));
    make_move(&b, mv(&b, "e1g1"));
    // The rook has gone from h1 (63) to f1 (61).
    EXPECT_EQ(b.mailbox[61], ROOK);
    EXPECT_EQ(b.mailbox[63], 0);
    EXPECT_EQ(b.posp->fifty, 0);
    EXPECT_EQ(b.posp->castle_rights, BLACK_OO | BLACK_OOO);
    make_move(&b, mv(&b, "a8a7"));  // a rook leaving a8 drops only that right
    EXPECT_EQ(b.posp->castle_rights, BLACK_OO);
    EXPECT_EQ(b.posp->fifty, 1);
    undo_move(&b);
    undo_move(&b);
    EXPECT_EQ(b.posp->castle_rights, 15);
    EXPECT_EQ(b.mailbox[63], ROOK);
    EXPECT_EQ(b.mailbox[60], KING);
    copy_board(&b, board_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"));
    make_move(&b, mv(&b, "e1e2"));
    EXPECT_EQ(b.posp->castle_rights, BLACK_OO | BLACK_OOO);
    u64 key = b.posp->key;
    comp_hash_key(&b);
    EXPECT_EQ(b.posp->key, key);
}

TEST(MakeMove, MaterialAndPhase) {
    static Board b;
    copy_board(&b, board_from_fen("3q3k/4P3/8/8/8/8/8/4K3 w - - 0 1"));
    int mat = b.material[WHITE], phase = b.phase;
    int black = b.material[BLACK];
    make_move(&b, mv(&b, "e7d8q"));
    // White gains and Black loses the same 975, a queen's value: the promoted pawn takes nothing
    // off the material sum.
    EXPECT_EQ(b.material[WHITE], mat + 975);
    EXPECT_EQ(b.material[BLACK], black - 975);
    EXPECT_EQ(b.phase, phase);  // +4 for the promotion, -4 for the queen taken
    undo_move(&b);
    make_move(&b, mv(&b, "e7e8q"));
    // Nothing is captured here, so the new queen alone lowers phase by 4.
    EXPECT_EQ(b.phase, phase - 4);
    EXPECT_EQ(b.material[WHITE], mat + 975);
}

TEST(MakeMove, NullMove) {
    static Board b;
    copy_board(&b, board_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 3 1"));
    // A copy by value, for the byte comparison after undo_nullmove.
    PosInfo before = *b.posp;
    make_nullmove(&b);
    EXPECT_EQ(b.posp->fifty, 0);
    EXPECT_EQ(b.posp->move, NULLMOVE);
    EXPECT_EQ(b.posp->ep_sq, 0);
    EXPECT_EQ(b.color, WHITE);
    u64 key = b.posp->key;
    comp_hash_key(&b);
    EXPECT_EQ(b.posp->key, key);
    undo_nullmove(&b);
    EXPECT_EQ(memcmp(b.posp, &before, sizeof before), 0);
    EXPECT_EQ(b.color, BLACK);
}

TEST(MakeMove, Repetitions) {
    static Board b;
    copy_board(&b, board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (const char* m : cycle)
        make_move(&b, mv(&b, m));
    // The count leaves out the current position: one cycle gives 1 earlier occurrence, two give 2.
    EXPECT_EQ(get_nrepeats(&b, 3), 1);
    for (const char* m : cycle)
        make_move(&b, mv(&b, m));
    EXPECT_EQ(get_nrepeats(&b, 3), 2);
    EXPECT_EQ(get_nrepeats(&b, 1), 1);  // stops at the count asked for
    // A FEN's large clock never walks below the first entry of the stack.
    copy_board(&b, board_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 90 1"));
    EXPECT_EQ(get_nrepeats(&b, 3), 0);
    make_move(&b, mv(&b, "e1e2"));
    make_move(&b, mv(&b, "e8e7"));
    make_move(&b, mv(&b, "e2e1"));
    make_move(&b, mv(&b, "e7e8"));
    // The match is the stack's first entry itself, so the walk back must include it.
    EXPECT_EQ(get_nrepeats(&b, 3), 1);
}
