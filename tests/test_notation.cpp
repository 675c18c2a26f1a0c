// Moves in coordinate notation and in SAN, both ways.
#include <gtest/gtest.h>

#include "helpers.h"
#include "movegen.h"
#include "notation.h"

// Runs the move converters over tables of positions and compares what they give with the expected
// text. Each row loads its FEN into a board, converts one move string, and turns the resulting
// move back into text, so a failure shows readable moves rather than packed numbers. The SAN
// writing table goes full circle: coordinate text to move, move to SAN, and SAN back to the same
// move on the same board. The last test checks that writing SAN for every generated move leaves
// the board as it was.
static const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Needs a real move, so callers sort out the refusal values first. The longest text, such as
// "e7e8q", takes five characters and a terminator, which fits the buffer; returning std::string
// copies it before the local array is gone.
static std::string coord(Move m) {
    char s[8];
    move_to_str(m, s);
    return s;
}

// Two kinds of refusal are kept apart. Text that is not shaped like a move gives 1, as "z2e4"
// does; well-formed text that matches no legal move here gives NULLMOVE, as "e2e5" does.
TEST(Notation, CoordinateReading) {
    struct Case {
        const char* fen;
        const char* text;
        const char* expect;  // the move read back, "null" for NULLMOVE, "bad" for 1
    } cases[] = {
        {START, "e2e4", "e2e4"},
        {START, "e2e5", "null"},
        {START, "e3e4", "null"},      // empty from square
        {START, "e7e5", "null"},      // the opponent's pawn
        {START, "e2", "bad"},
        {START, "e2e4x", "bad"},
        {START, "z2e4", "bad"},
        {START, "e2e9", "bad"},
        {START, "e2e4q", "null"},     // a promotion letter on a move that does not promote
        {START, "e1g1", "null"},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8", "null"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e7e8q"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e7e8n"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8k", "bad"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8Q", "bad"},
        {"4k3/8/8/3pP3/2P5/8/8/4K3 w - d6 0 2", "e5d6", "e5d6"},
        {"4k3/8/8/3pP3/2P5/8/8/4K3 w - d6 0 2", "c4d6", "null"},
        {"4k3/8/8/3pP3/2P5/8/8/4K3 w - d6 0 2", "c4d5", "c4d5"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1"},
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        Move m = str_to_move(b, c.text);
        // Both refusal values must be tested before coord(), since neither is a move that can be
        // written out.
        std::string got = m == NULLMOVE ? "null" : m == 1 ? "bad" : coord(m);
        EXPECT_EQ(got, c.expect) << c.fen << " " << c.text;
    }
    // In en passant the captured pawn is not on the target square: the pawn lands on d6, which is
    // empty, yet the move must record a PAWN capture and d5 as the square it is taken from.
    Board* b = board_from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2");
    Move ep = str_to_move(b, "e5d6");
    EXPECT_EQ(get_capt(ep), PAWN);
    EXPECT_EQ(get_ep_sq(ep), get_sq_from_str("d5"));
    // Castling is typed as a plain two-square king move, so the reader has to recognise it and
    // mark the move.
    EXPECT_TRUE(is_castling(str_to_move(board_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), "e1c1")));
}

// Only the shape of the text is judged, as no board is passed in.
TEST(Notation, IsMoveStr) {
    EXPECT_TRUE(is_move_str("e2e4"));
    EXPECT_TRUE(is_move_str("e7e8q"));
    EXPECT_TRUE(is_move_str("e7e8qxyz"));  // after the fifth character nothing counts
    EXPECT_FALSE(is_move_str("e7e8k"));
    EXPECT_FALSE(is_move_str("e2e"));
    EXPECT_FALSE(is_move_str("quit"));
    EXPECT_FALSE(is_move_str(""));
    // Letters are written in upper case, as SAN has them, but read in lower case, as coordinate
    // text has them. Hence 'Q' gives -1 below.
    EXPECT_EQ(get_promotion_chr(QUEEN), 'Q');
    EXPECT_EQ(get_promotion_chr(KING), '\0');
    EXPECT_EQ(get_promotion_int('n'), KNIGHT);
    EXPECT_EQ(get_promotion_int('Q'), -1);
}

// SAN written for a coordinate move, and read back to the same move.
TEST(Notation, SanWriting) {
    // The shortest prefix that tells the pieces apart is expected: file first, then rank, then
    // both. With queens on a1, c1 and a3 all reaching b2, the one on a1 shares its file with a3
    // and its rank with c1, so it needs "Qa1b2"; the one on a3 shares only its file, so "Q3b2" is
    // enough.
    struct Case {
        const char* fen;
        const char* move;
        const char* san;
    } cases[] = {
        {START, "g1f3", "Nf3"},
        {START, "e2e4", "e4"},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e4d5", "exd5"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
        {"3kr3/3P4/8/8/8/8/8/4K3 w - - 0 1", "d7e8r", "dxe8=R+"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3d2", "Nfd2"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a3b2", "Q3b2"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", "exd6"},
        {"4k3/8/8/8/8/8/4p3/3RK3 b - - 0 1", "e2d1q", "exd1=Q+"},
        {"7k/8/8/8/8/8/8/K5R1 w - - 0 1", "a1b1", "Kb1"},
        {"4k3/8/3q4/8/8/8/8/4K3 b - - 0 1", "d6d1", "Qd1+"},
        {"1k6/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", "O-O-O"},
        {"4k3/8/8/8/8/2n5/8/4K3 b - - 0 1", "c3d1", "Nd1"},
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        Move m = str_to_move(b, c.move);
        // Stops the whole test, not just this row, because move_to_san must not be given a refusal
        // value.
        ASSERT_GT(m, 1u) << c.fen << " " << c.move;
        char san[256];
        move_to_san(san, b, m);
        EXPECT_STREQ(san, c.san) << c.fen << " " << c.move;
        // Compares the whole move value, so flags such as promotion or en passant must survive
        // too. The board must still hold the position before the move.
        EXPECT_EQ(san_to_move(b, san), m) << c.fen << " " << san;
    }
}

// When one candidate fits, surplus marks are ignored; when several do, the text must equal the
// written SAN exactly. Four promotions share e7-e8, so "e8=N" is found but "e8=N+", which gives no
// check, is refused.
TEST(Notation, SanReading) {
    struct Case {
        const char* fen;
        const char* san;
        const char* expect;  // coordinate move, or "null"
    } cases[] = {
        {START, "Nf3", "g1f3"},
        {START, "Ngf3", "g1f3"},     // only one knight reaches f3: the rest is not compared
        {START, "N1f3", "g1f3"},
        {START, "Nxf3", "g1f3"},
        {START, "Nf3+", "g1f3"},
        {START, "e4", "e2e4"},
        {START, "Pe4", "e2e4"},
        {START, "e5", "null"},
        {START, "Ke2", "null"},
        {START, "4", "null"},
        {START, "", "null"},
        {START, "N", "null"},
        {START, "Nz3", "null"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nfd2", "f3d2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", "null"},      // ambiguous
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "N1d2", "null"},     // not the SAN written
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2+", "null"},    // no check: exact text only
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O+", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", "null"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", "O-O", "null"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8q"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=N", "e7e8n"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=N+", "null"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", "null"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8", "null"},
        {"4k3/8/8/3pP3/2P5/8/8/4K3 w - d6 0 2", "exd6", "e5d6"},
        {"4k3/8/8/3pP3/2P5/8/8/4K3 w - d6 0 2", "cxd5", "c4d5"},
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 2", "cxd6", "c5d6"},
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 2", "d6", "null"},
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        Move m = san_to_move(b, c.san);
        // Unlike the coordinate reader, this one is expected to answer malformed text with
        // NULLMOVE as well, so there is no "bad" case.
        std::string got = m == NULLMOVE ? "null" : coord(m);
        EXPECT_EQ(got, c.expect) << c.fen << " " << c.san;
    }
    // A 300-character word never overruns anything.
    std::string longword(300, 'N');
    EXPECT_EQ(san_to_move(board_from_fen(START), longword.c_str()), NULLMOVE);
}

TEST(Notation, WritersLeaveTheBoardUnchanged) {
    // Ra8# is among the moves here, so the loop also covers writing a mate sign.
    Board* b = board_from_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    Board before;
    copy_board(&before, b);
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        char san[256];
        move_to_san(san, b, list.moves[i]);
    }
    // The comparison stops short of posp, a pointer into the board's own pos array, because two
    // equal boards can hold different addresses there.
    EXPECT_EQ(memcmp((const void*)b, (const void*)&before, offsetof(Board, posp)), 0);
    // posp must still address the entry numbered nplies, the rule the byte comparison above cannot
    // check.
    EXPECT_EQ(b->posp, &b->pos[b->nplies]);
}
