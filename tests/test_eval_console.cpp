// printeval, printmat and testsee at the console, exactly as a user sees
// them, bad testsee input included.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "helpers.h"
#include "nnue.h"

namespace {

using namespace std::string_literals;

// What the program prints after its banner.
std::string after_banner(const std::string& out) {
    // The banner's last line, newline included, so what follows starts exactly at the first
    // prompt.
    const std::string mark = "Type \"help\" to display a list of commands\n";
    size_t at = out.find(mark);
    EXPECT_NE(at, std::string::npos) << out;
    // EXPECT_NE doesn't stop the function, so a missing banner still gets here; adding to npos
    // would wrap round, hence the whole output is returned instead.
    return at == std::string::npos ? out : out.substr(at + mark.size());
}

// printeval's line of the network for a position: the built-in one's
// value when the program has one (the network of every build that embeds
// nets/default.nnue), else the note that there is none.
std::string network_line(const char* fen) {
    if (!nnue_has_builtin())
        return "network: none (this program has no built-in network; EvalFile loads one)\n";
    std::string error;
    EXPECT_TRUE(nnue_load(NNUE_BUILTIN_NAME, &error)) << error;
    char buf[200];
    snprintf(buf, sizeof buf, "network: %d (nn-%016" PRIx64 ", %s; the strong style's evaluation)\n",
             nnue_evaluate(board_from_fen(fen)), nnue_hash(), NNUE_BUILTIN_NAME);
    nnue_unload();  // the other tests of the program evaluate by hand
    return buf;
}

// Printed by both testsee and the closing printboard; the two positions differ only in the side to
// move, which shows in the Fen line alone.
const char* const board_text =
    "\n"
    ". . . . . . . .\n"
    ". . . . . . . .\n"
    ". . . k . . . .\n"
    ". . . . n . . .\n"
    ". . . . . . . .\n"
    ". . . . . . . .\n"
    ". B . . . . . .\n"
    ". . . . R . K .\n"
    "\n";

// Rook, bishop and king against knight and king, Black to move: White
// 903/790 (material 826, rook 27/18, bishop 0/-6, king 50/-48), Black
// 336/363 (material 325, knight 31/26, king -20/12); phase 20 gives
// (4 * 567 + 20 * 427) / 24 = 450 for White, -450 for Black.
TEST(EvalConsole, PrintevalPrintmatTestsee) {
    RunResult r = run_vantle(
        "printeval\n"
        "printmat\n"
        "setboard 8/8/3k4/4n3/8/8/1B6/4R1K1 b - - 0 1\n"
        "printeval\n"
        "printmat\n"
        "testsee Rxe5 8/8/3k4/4n3/8/8/1B6/4R1K1 w - - 0 1\n"
        "testsee\n"
        "testsee e4\n"
        "testsee e4 8/8/8\n"
        "testsee Ke3 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"
        "printboard\n"
        "quit\n");
    EXPECT_EQ(r.status, 0);
    std::string expected = "White(1): eval: 0\n" +
                           network_line("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1") +
                           "White(1): eval: White 3277, Black 3277\n"
                           "Max phase: 24\n"
                           "Phase: 0\n"
                           "White(1): Black(1): eval: -450\n" +
                           network_line("8/8/3k4/4n3/8/8/1B6/4R1K1 b - - 0 1") +
                           "Black(1): eval: White 826, Black 325\n"
                           "Max phase: 24\n"
                           "Phase: 20\n"
                           "Black(1): "s +
                           board_text +
                           "Fen: 8/8/3k4/4n3/8/8/1B6/4R1K1 w - - 0 1\n"
                           "Move: e1e5\n"
                           "Moving piece: R\n"
                           "Captured piece: N\n"
                           "From square: 60\n"
                           "To square: 28\n"
                           "Promotion: \0\n"s
                           "\n"
                           "SEE: 325\n"
                           "Black(1): Usage: testsee <move> <fen>\n"
                           "Black(1): Usage: testsee <move> <fen>\n"
                           "Black(1): Invalid FEN string: 8/8/8\n"
                           "Black(1): Illegal move: Ke3\n"
                           "Black(1): " +
                           board_text +
                           "Fen: 8/8/3k4/4n3/8/8/1B6/4R1K1 b - - 0 1\n"
                           "Black(1): ";
    EXPECT_EQ(after_banner(r.out), expected);
}

// A quiet move: the captured-piece and promotion fields print code 0.
TEST(EvalConsole, TestseeQuietMove) {
    RunResult r = run_vantle("testsee e4 rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\nquit\n");
    EXPECT_EQ(r.status, 0);
    std::string out = after_banner(r.out);
    // The suffix matters here too: without it the search would end at the first \0 and miss the
    // squares and the score.
    EXPECT_NE(out.find("Move: e2e4\nMoving piece: P\nCaptured piece: \0\nFrom square: 52\nTo square: 36\n"
                       "Promotion: \0\n\nSEE: 0\n"s),
              std::string::npos)
        << out;
}

}  // namespace
