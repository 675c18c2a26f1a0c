// The end of the game (mate, stalemate, repetition, material, fifty moves, in
// that order of precedence), announced once, and the game log's lines.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "chess.h"
#include "game.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "main.h"
#include "notation.h"
#include "xboard.h"

namespace {

// Runs every test in a fresh working folder, since the game writes and
// deletes gamelog.txt there.
class GameEnd : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        dir = make_temp_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        saved = settings;
        static GameState game;
        chess = &game;
        init_chess(chess);
        chess->xboard = 1;  // no board printing after moves
    }
    void TearDown() override {
        settings = saved;
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    // Play the user's moves (coordinate words) through the Xboard handler;
    // returns what was printed.
    std::string play(const std::string& moves) {
        std::istringstream in(moves);
        testing::internal::CaptureStdout();
        for (std::string word; in >> word;) {
            strlcpy(last_input, word.c_str(), sizeof last_input);
            read_xb_input(chess);
        }
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    GameState* chess = nullptr;
    std::string dir;
    char old_cwd[4096];
    Settings saved;
};

TEST_F(GameEnd, AnnouncedOnceInPrecedenceOrder) {
    struct Case {
        const char* what;
        const char* fen;
        const char* moves;
        const char* announced;  // everything printed; "" when the game goes on
    } cases[] = {
        {"fool's mate", START_FEN, "f2f3 e7e5 g2g4 d8h4", "0-1 {Black mates}\n"},
        {"scholar's mate", START_FEN, "e2e4 e7e5 d1h5 b8c6 f1c4 g8f6 h5f7", "1-0 {White mates}\n"},
        {"stalemate", "7k/8/6K1/8/8/8/5Q2/8 w - - 0 1", "f2f7", "1/2-1/2 {Stalemate}\n"},
        {"third occurrence", START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
         "1/2-1/2 {Draw by repetition}\n"},
        {"second occurrence only", START_FEN, "g1f3 g8f6 f3g1 f6g8", ""},
        // Bishop against knight is no dead position: a mate is possible.
        {"bishop against knight", "4k3/8/8/8/8/2n5/4R3/4KB2 b - - 0 1", "c3e2", ""},
        {"knight left against the king", "4k3/8/8/8/8/2n5/4R3/4K3 b - - 0 1", "c3e2",
         "1/2-1/2 {Insufficient mating material}\n"},
        {"bare kings", "4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1e2", "1/2-1/2 {Insufficient mating material}\n"},
        {"two knights can mate", "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", "b1c3", ""},
        {"a pawn can mate", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e1d1", ""},
        {"fifty moves", "7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a2", "1/2-1/2 {Draw by 50 move rule}\n"},
        {"mate on the hundredth half-move", "7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a8", "1-0 {White mates}\n"},
        {"ninety-nine half-moves", "7k/8/6K1/8/8/8/8/R7 w - - 98 80", "a1a2", ""},
        // Castling is no pawn move and no capture: it counts toward the fifty.
        {"castling as the hundredth half-move", "4k3/8/8/8/8/8/8/4K2R w K - 99 80", "e1g1",
         "1/2-1/2 {Draw by 50 move rule}\n"},
        // The clock claims more plies than the stack holds: the repetition
        // scan must stop at the set-up position.
        {"clock beyond the stack", "7k/8/6K1/8/8/8/8/R7 w - - 60 1", "a1a2 h8g8 a2a1 g8h8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(new_game(chess, c.fen, 2));
        EXPECT_EQ(play(c.moves), c.announced);
        bool over = c.announced[0] != '\0';
        EXPECT_EQ(chess->game_over, over);
        if (over) {  // nothing more is accepted, and nothing is announced again
            std::string refused = "Error (the game is over, move rejected)\n";
            EXPECT_EQ(play("e2e4 a1a2 h2h1"), refused + refused + refused);
        }
    }
}

// Only a dead position is announced as a draw for want of material: an
// interface checks the claim and scores a false one as a loss.
TEST_F(GameEnd, InsufficientMaterialOnlyWhenNoMateIsPossible) {
    struct Case {
        const char* what;
        const char* fen;
        bool dead;
    } cases[] = {
        {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
        {"white knight", "4k3/8/8/8/8/8/8/3NK3 w - - 0 1", true},
        {"black knight", "4k3/8/8/8/8/8/8/1n2K3 b - - 0 1", true},
        {"white bishop", "4k3/8/8/8/8/8/8/2B1K3 b - - 0 1", true},
        {"black bishop", "2b1k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
        {"bishops on light squares", "2b1k3/8/8/8/8/8/8/3BK3 w - - 0 1", true},
        {"bishops on dark squares", "4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", true},
        {"three bishops on one colour", "4k3/8/8/8/8/8/1B6/B1B1K3 w - - 0 1", true},
        {"bishops on both colours", "2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", false},
        {"two bishops against the king", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false},
        {"knight against knight", "4k3/8/2n5/8/8/8/8/3NK3 w - - 0 1", false},
        {"bishop against knight", "4k3/8/2n5/8/8/8/8/2B1K3 b - - 0 1", false},
        {"knight against bishop", "2b1k3/8/8/8/8/8/8/3NK3 w - - 0 1", false},
        {"two knights", "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", false},
        {"knight and bishop", "4k3/8/8/8/8/8/8/1N2KB2 w - - 0 1", false},
        {"bishops on one colour and a knight", "2b1k3/8/8/8/8/8/8/1N1BK3 w - - 0 1", false},
        {"a pawn", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},
        {"a rook", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false},
        {"a queen", "3qk3/8/8/8/8/8/8/4K3 w - - 0 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(new_game(chess, c.fen, 2));
        testing::internal::CaptureStdout();
        bool over = is_game_over(chess);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(over, c.dead);
        EXPECT_EQ(out, c.dead ? "1/2-1/2 {Insufficient mating material}\n" : "");
    }
}

TEST_F(GameEnd, UndoReopensTheGame) {
    ASSERT_TRUE(new_game(chess, START_FEN, 2));
    play("f2f3 e7e5 g2g4 d8h4");
    ASSERT_TRUE(chess->game_over);
    EXPECT_EQ(play("undo"), "");
    EXPECT_FALSE(chess->game_over);
    EXPECT_EQ(play("d8g5"), "");
    EXPECT_FALSE(chess->game_over);
}

TEST_F(GameEnd, GameLogLines) {
    settings.use_logfile = true;
    ASSERT_TRUE(new_game(chess, START_FEN, 2));
    Board* board = &chess->board;
    struct Step {
        const char* san;
        int score;
        bool book;
    } steps[] = {
        {"e4", 0, true}, {"e5", 25, false}, {"Nf3", 0, false}, {"Nc6", -150, false},
        {"Bb5", VAL_NONE, false}, {"a6", 1, false}, {"Ba4", -1, false},
    };
    for (const Step& s : steps) {
        Move m = san_to_move(board, s.san);
        ASSERT_NE(m, NULLMOVE) << s.san;
        update_game_log(chess, s.san, s.score, s.book);
        update_game(chess, m);
    }
    EXPECT_EQ(read_file("gamelog.txt"), "\n1. e4 {book} e5 {+0.25}\n2. Nf3 {0.00} Nc6 {-1.50}\n3. Bb5 a6 {+0.01}\n"
                                        "4. Ba4 {-0.01}");

    // A game set up with Black to move starts without a number.
    ASSERT_TRUE(new_game(chess, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 30", 2));
    EXPECT_FALSE(path_exists("gamelog.txt"));
    update_game_log(chess, "Kd7", 5, false);
    update_game(chess, san_to_move(board, "Kd7"));
    update_game_log(chess, "e4", VAL_NONE, false);
    EXPECT_EQ(read_file("gamelog.txt"), " Kd7 {+0.05}\n31. e4");

    // Logging off: nothing is written, but a new game still deletes the log.
    settings.use_logfile = false;
    update_game_log(chess, "e4", 0, false);
    EXPECT_EQ(read_file("gamelog.txt"), " Kd7 {+0.05}\n31. e4");
    ASSERT_TRUE(new_game(chess, START_FEN, 2));
    EXPECT_FALSE(path_exists("gamelog.txt"));
    log_game("1-0", "a", "b");
    EXPECT_FALSE(path_exists("games.pgn"));
}

TEST_F(GameEnd, PgnRecord) {
    settings.use_logfile = true;
    // No game log yet: the record is skipped (games.pgn is only opened).
    testing::internal::CaptureStderr();
    log_game("1-0", "Vantle", "x");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't open file gamelog.txt: ", 0), 0u) << err;
    EXPECT_EQ(read_file("games.pgn"), "");

    write_file("gamelog.txt", "\n1. e4 e5");
    char date[256];
    get_date_for_pgn(date);
    log_game("1/2-1/2", "Vantle", "Opponent Name");
    log_game("*", "A", "B");
    std::string tags = std::string("[Event \"?\"]\n[Site \"?\"]\n[Date \"") + date + "\"]\n[Round \"?\"]\n";
    EXPECT_EQ(read_file("games.pgn"),
              tags + "[White \"Vantle\"]\n[Black \"Opponent Name\"]\n[Result \"1/2-1/2\"]\n\n1. e4 e5 1/2-1/2\n\n\n" +
                  tags + "[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 e5 *\n\n\n");
    ASSERT_EQ(strlen(date), 10u);
    EXPECT_EQ(date[4], '.');
    EXPECT_EQ(date[7], '.');
}

}  // namespace
