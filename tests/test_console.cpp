// The console: its command rows reach their handlers, and a game played at
// the console shows the board after each move and ends as under Xboard.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers.h"

namespace {

// Each run gets a fresh HOME whose config switches the book and learning off, and a working
// directory of its own, so the exact output comparisons below don't depend on the user's own
// settings.
RunOptions quiet_home() {
    RunOptions opts;
    std::string home = make_temp_dir();
    // mkdir makes one level at a time, so .config must exist before .config/vantle, and both
    // before the file is written.
    mkdir((home + "/.config").c_str(), 0700);
    mkdir((home + "/.config/vantle").c_str(), 0700);
    write_file(home + "/.config/vantle/vantle.conf", "bookmode = off\nlearn = off\n");
    opts.env["HOME"] = home;
    opts.cwd = make_temp_dir();
    return opts;
}

// Cuts off everything up to and including the help line. If that line is absent, the test is
// marked failed but goes on with the whole output.
std::string after_startup(const std::string& out) {
    const std::string mark = "Type \"help\" to display a list of commands\n";
    size_t at = out.find(mark);
    EXPECT_NE(at, std::string::npos) << out;
    return at == std::string::npos ? out : out.substr(at + mark.size());
}

const char* const START_BOARD =
    "\nr n b q k b n r\np p p p p p p p\n. . . . . . . .\n. . . . . . . .\n. . . . . . . .\n"
    ". . . . . . . .\nP P P P P P P P\nR N B Q K B N R\n\n"
    "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n";

TEST(Console, CommandRowsReachTheirHandlers) {
    // The testsee position is the one after e4 d5, with move number 2. The prompt that follows
    // must still read White(1), so the command may not replace the game's own position.
    RunResult r = run_vantle(
        "printmat\nprintmoves\nperft 1\ndivide 1\nprinteval\n"
        "testsee exd5 rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2\nquit\n",
        quiet_home());
    EXPECT_EQ(r.status, 0);
    std::string out = after_startup(r.out);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("White(1): eval: White 3277, Black 3277\nMax phase: 24\nPhase: 0\nWhite(1): ", 0), 0u)
        << out;
    for (const char* expected : {"e2e4", "g1f3", "20", "eval: ", "SEE: "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // The seven commands give seven prompts, and the last one ends the run.
    size_t prompts = 0;
    // The step of one moves past the match just counted; without it find would return the same
    // prompt forever.
    for (size_t at = 0; (at = out.find("White(1): ", at)) != std::string::npos; at++)
        prompts++;
    EXPECT_EQ(prompts, 7u) << out;
}

// With the engine on no side, both sides move at the console: the board
// after every move, the result once, then refusals; "undo" reopens.
TEST(Console, GameAtTheConsoleEndsInMate) {
    RunResult r = run_vantle("force\nf2f3\ne7e5\ng2g4\ne2e5\nd8h4\ne2e4\nundo\nprintboard\nquit\n", quiet_home());
    EXPECT_EQ(r.status, 0);
    auto board = [](const char* rows, const char* fen) { return std::string("\n") + rows + "\nFen: " + fen + "\n"; };
    std::string after_f3 = board(
        "r n b q k b n r\np p p p p p p p\n. . . . . . . .\n. . . . . . . .\n. . . . . . . .\n"
        ". . . . . P . .\nP P P P P . P P\nR N B Q K B N R\n",
        "rnbqkbnr/pppppppp/8/8/8/5P2/PPPPP1PP/RNBQKBNR b KQkq - 0 1");
    // The Fen names the en passant square after a double step even when no pawn can capture there:
    // e6 here, g3 after g4.
    std::string after_e5 = board(
        "r n b q k b n r\np p p p . p p p\n. . . . . . . .\n. . . . p . . .\n. . . . . . . .\n"
        ". . . . . P . .\nP P P P P . P P\nR N B Q K B N R\n",
        "rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq e6 0 2");
    std::string after_g4 = board(
        "r n b q k b n r\np p p p . p p p\n. . . . . . . .\n. . . . p . . .\n. . . . . . P .\n"
        ". . . . . P . .\nP P P P P . . P\nR N B Q K B N R\n",
        "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2");
    std::string after_qh4 = board(
        "r n b . k b n r\np p p p . p p p\n. . . . . . . .\n. . . . p . . .\n. . . . . . P q\n"
        ". . . . . P . .\nP P P P P . . P\nR N B Q K B N R\n",
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    // The text is compared whole, so "force" and "undo" must print nothing between prompts. After
    // the undo, printboard must give after_g4 again, with g3 and the halfmove clock of 0 restored.
    EXPECT_EQ(after_startup(r.out),
              "White(1): White(1): " + after_f3 + "Black(1): " + after_e5 + "White(2): " + after_g4 +
                  "Black(2): Illegal move: e2e5\nBlack(2): " + after_qh4 + "0-1 {Black mates}\n" +
                  "White(3): Error (the game is over, move rejected)\nWhite(3): Black(2): " + after_g4 +
                  "Black(2): ");
    EXPECT_EQ(r.err, "");
}

TEST(Console, StartBoardAndPromptAfterNew) {
    RunResult r = run_vantle("force\ne2e4\nnew\nprintboard\nquit\n", quiet_home());
    EXPECT_EQ(r.status, 0);
    std::string out = after_startup(r.out);
    // Only the end is compared, as the board printed after e2e4 comes first. Black(1) turning into
    // White(1) shows that "new" reset the game.
    EXPECT_TRUE(out.ends_with(std::string("Black(1): White(1): ") + START_BOARD + "White(1): ")) << out;
}

}  // namespace
