// Making and unmaking moves: incremental state, null moves, repetitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
    EXPECT_EQ(b.mailbox[61], ROOK);
    EXPECT_EQ(b.mailbox[63], 0);
    EXPECT_EQ(b.posp->fifty, 6);  // castling counts toward the fifty moves
    EXPECT_EQ(b.posp->castle_rights, BLACK_OO | BLACK_OOO);
    make_move(&b, mv(&b, "a8a7"));  // a rook leaving a8 drops only that right
    EXPECT_EQ(b.posp->castle_rights, BLACK_OO);
    EXPECT_EQ(b.posp->fifty, 7);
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

// The FEN after a line of moves, castling among them. Only a pawn move or a
// capture resets the half-move clock; castling counts as any other move.
// The expected FENs are chess.js's (standard chess) and stockfish's
// (Chess960, UCI_Chess960 on, its castling field in Shredder notation read
// here as X-FEN: "hb" with the rooks outermost is "kq").
TEST(MakeMove, FenAfterCastling) {
    struct Case {
        bool chess960;
        const char* fen;
        const char* moves;
        const char* expected;
    } cases[] = {
        {false, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1",
         "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
        {false, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 f1e1 e8g8",
         "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQR1K1 w - - 8 6"},
        {false, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 5 10", "e1c1 e8c8",
         "2kr3r/pppppppp/8/8/8/8/PPPPPPPP/2KR3R w - - 7 11"},
        {false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 10", "e1g1 a8a7", "4k2r/r7/8/8/8/8/8/R4RK1 w k - 7 11"},
        // A capture after both castlings resets it.
        {false, "r3k2r/ppp2ppp/8/3n4/8/8/PPP2PPP/R3K2R w KQkq - 5 10", "e1c1 e8g8 d1d5",
         "r4rk1/ppp2ppp/8/3R4/8/8/PPP2PPP/2K4R b - - 0 11"},
        {false, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 98 60", "e1g1",
         "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 99 60"},
        // Chess960: the king takes its own rook.
        {true, "rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 3 20", "b1e1 b8a8",
         "2krr3/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 w - - 5 21"},
        {true, "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 7 30", "g1h1",
         "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b kq - 8 30"},
        {true, "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 7 30", "g1h1 g8b8",
         "2kr3r/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 w - - 9 31"},
    };
    static Board b;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " moves " + c.moves);
        set_chess960(c.chess960);
        copy_board(&b, board_from_fen(c.fen));
        char word[16];
        int n = 0;
        for (const char* p = c.moves; sscanf(p, "%15s%n", word, &n) == 1; p += n)
            make_move(&b, mv(&b, word));
        char fen[256];
        board_to_fen(&b, fen);
        EXPECT_STREQ(fen, c.expected);
    }
    set_chess960(false);
}
