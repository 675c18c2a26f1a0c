// Zobrist keys and the engine's random numbers: fixed in every run and
// build, since the book file identifies positions by key alone.
#include <gtest/gtest.h>

#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "notation.h"

TEST(Random, ParkMillerSequence) {
    int32_t saved = rand_seed;
    my_srand(1);
    EXPECT_EQ(my_rand(), 16807);
    EXPECT_EQ(my_rand(), 282475249);
    EXPECT_EQ(my_rand(), 1622650073);
    my_srand(1);
    EXPECT_EQ(rand64(), 0x486b1d78800041a7ULL);
    // The generator's full period ends where it started.
    my_srand(2147483646);
    EXPECT_EQ(my_rand(), 2147466840);
    my_srand(saved);
}

TEST(Keys, TableConstants) {
    init_tables();
    EXPECT_EQ(zobrist[0], 0x486b1d78800041a7ULL);
    EXPECT_EQ(zobrist[65], 0x2218dbc13ab50c2aULL);
    EXPECT_EQ(zobrist[66], 0xeb7284ff06058ed8ULL);
    EXPECT_EQ(zobrist[67], 0x9f9227406c0ecaccULL);
    EXPECT_EQ(zobrist[68], 0x5bdd304652451e16ULL);
    // Slots of piece types 0 and 7 stay empty.
    for (int c = 0; c < 2; c++)
        for (int sq = 0; sq < 64; sq++) {
            EXPECT_EQ(zobrist[69 + 512 * c + sq], 0u);
            EXPECT_EQ(zobrist[69 + 512 * c + 448 + sq], 0u);
        }
}

TEST(Keys, InitialPosition) {
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(b->posp->key, 10354470247196783110ULL);
    EXPECT_EQ(b->posp->pawn_key, 11181804409477913533ULL);
}

// A position reached by moves has the key of the same position set up by
// FEN, including the en-passant square set after every double step.
TEST(Keys, MovesAndFenAgree) {
    struct Case {
        const char* moves;
        const char* fen;
    } cases[] = {
        {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {"g1f3 g8f6 f3g1 f6g8", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3"},
        // Rights: white's go with castling, black's queen side with the rook taken on a8.
        // Castling is no pawn move or capture: one half-move since ...h6.
        {"e2e4 d7d5 e4d5 g8f6 f1b5 c7c6 d5c6 d8d2 b1d2 b8a6 c6b7 c8d7 b7a8q a6b8 g1f3 h7h6 e1g1",
         "Qn2kb1r/p2bppp1/5n1p/1B6/8/5N2/PPPN1PPP/R1BQ1RK1 b k - 1 9"},
        {"h2h4 a7a5 h4h5 g7g5 h5g6", "rnbqkbnr/1ppppp1p/6P1/p7/8/8/PPPPPPP1/RNBQKBNR b KQkq - 0 3"},
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        static Board game;
        copy_board(&game, b);
        char moves[512];
        strlcpy(moves, c.moves, sizeof moves);
        char* save = nullptr;
        for (char* m = strtok_r(moves, " ", &save); m; m = strtok_r(nullptr, " ", &save)) {
            Move mv = str_to_move(&game, m);
            ASSERT_GT(mv, 1u) << m;
            make_move(&game, mv);
        }
        Board* f = board_from_fen(c.fen);
        EXPECT_EQ(game.posp->key, f->posp->key) << c.moves;
        EXPECT_EQ(game.posp->pawn_key, f->posp->pawn_key) << c.moves;
        char fen[256];
        board_to_fen(&game, fen);
        EXPECT_STREQ(fen, c.fen);
    }
}
