// test_testsuite.cpp - EPD tests and suites: the messages of testpos and
// testsuite, what counts as a test and a solution, the totals of a suite,
// cancelling, and suite files with bad lines.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "chess.h"
#include "debug.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "notation.h"
#include "search.h"

namespace {

// Checks EPD tests at three levels: test_pos called directly, then input_testpos and test_suite
// with their printed text captured, and last the program itself fed with console lines. A test is
// a FEN followed by operations such as "bm". The fixture's tests share the engine state in chess_,
// the hash table and the input pipe, so what one search leaves behind can change the next one's
// node counts. Input meant to cancel a search is sent before the search starts and is already
// waiting when the engine looks for it.
const char* const SCHOLAR = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
// A middlegame and a losing move as its solution: the search runs on.
const char* const MIDDLEGAME = "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1";


class TestPosTest : public SearchFixture {
protected:
    // The base SetUp comes first because chess_ belongs to the fixture. The depth limit of 3 keeps
    // unsolved tests short; tests that need a long search raise it to 64 themselves.
    void SetUp() override {
        SearchFixture::SetUp();
        chess_->max_depth = 3;
    }
    // Puts one blank between position and operations. With empty operations a trailing blank
    // remains, and the line still has to be refused as a test without a solution.
    std::string line(const char* fen, const char* ops) { return std::string(fen) + " " + ops; }
};

TEST_F(TestPosTest, OutcomeOfOneTest) {
    struct Case {
        const char* fen;
        const char* ops;
        // 1 is solved, 0 is searched but not solved, -1 is no valid test. A cancelled search gives
        // 2, which InputDuringTheSearchCancels covers.
        int outcome;
        const char* out;    // printed by test_pos itself
    } cases[] = {
        {SCHOLAR, "bm Qxf7#; id \"mate\";", 1, ""},
        // Only the first of several best moves is the solution.
        {SCHOLAR, "bm Qxf7# Qh6;", 1, ""},
        {SCHOLAR, "bm Qh6 Qxf7#;", 0, ""},
        {SCHOLAR, "bm ;;Qxf7#;", 1, ""},
        {SCHOLAR, "bm Qxf7#", 1, ""},
        {SCHOLAR, "bm ;", -1, ""},
        {SCHOLAR, "bm ", -1, ""},
        {SCHOLAR, "bm Qxf8;", -1, "Illegal test solution: Qxf8\n"},
        {SCHOLAR, "bm h5f7;", -1, "Illegal test solution: h5f7\n"},
        {SCHOLAR, "bm  Qxf7#;", -1, "Illegal test solution: \n"},
        {SCHOLAR, "id \"no solution\";", -1, ""},
        {SCHOLAR, "", -1, ""},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP w KQkq - 4 4", "bm Qxf7#;", -1, ""},
        {"not a position", "bm e4;", -1, ""},
        // Four FEN fields, as EPD has them.
        {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -", "bm Qg6;", 1, ""},
    };
    for (const Case& c : cases) {
        std::string epd = line(c.fen, c.ops);
        chess_->max_depth = 4;
        testing::internal::CaptureStdout();
        // The outcome is stored and compared only after the capture has ended. Google Test prints
        // its failures to standard output, so a check made in between would lose its message in
        // the captured text.
        int outcome = test_pos(chess_.get(), epd.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << epd;
        EXPECT_EQ(outcome, c.outcome) << epd;
    }
}

TEST_F(TestPosTest, AvoidMoveIsRefusedWithAnError) {
    std::string epd = line(SCHOLAR, "am Qxf7#;");
    testing::internal::CaptureStderr();
    EXPECT_EQ(test_pos(chess_.get(), epd.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'Avoid move' positions not currently allowed\n");
}

// The search stops at the first iteration whose best move is the solution,
// long before its depth limit.
TEST_F(TestPosTest, SolvedTestStopsIterating) {
    // With a limit of 64 an early end can only come from the solution. Qxf7# is mate in one, so
    // the first iteration finds it and the depth stays at 1.
    chess_->max_depth = 64;
    std::string epd = line(SCHOLAR, "bm Qxf7#;");
    EXPECT_EQ(test_pos(chess_.get(), epd.c_str()), 1);
    EXPECT_EQ(chess_->sd.depth, 1);
    char fen[256];
    // The search makes and takes back moves on this same board, so reading the FEN back shows that
    // the position is again the one the test began with.
    board_to_fen(&chess_->board, fen);
    EXPECT_STREQ(fen, SCHOLAR);
}

TEST_F(TestPosTest, InputDuringTheSearchCancels) {
    chess_->max_depth = 64;
    // The line is sent before the call, so it is pending as soon as the search polls its input.
    pipe_->send("perft 1\n");
    std::string epd = line(MIDDLEGAME, "bm Qxd6;");
    EXPECT_EQ(test_pos(chess_.get(), epd.c_str()), 2);
    // The cancelling line must survive, without its line end, because the console still has to run
    // it as a command afterwards.
    EXPECT_STREQ(last_input, "perft 1");
}

TEST_F(TestPosTest, TestposReportsWithSearchData) {
    std::string param = std::string("30 ") + SCHOLAR + " bm Qxf7#;";
    const char* p = param.c_str();
    testing::internal::CaptureStdout();
    input_testpos(&p, false);
    std::string out = testing::internal::GetCapturedStdout();
    // The two time lines are optional as a pair. Main nodes must not be 0, since a search ran,
    // while quiescence nodes may be. regex_match has to cover the whole output, so one extra line,
    // such as thinking output, fails the test.
    std::regex expected(
        "Test solved\n"
        "(Time elapsed: [0-9]+\\.[0-9]{2} seconds\\.\nTotal nodes per second: [0-9]+\n)?"
        "Main nodes searched: [1-9][0-9]*\n"
        "Quiescence nodes searched: [0-9]+\n"
        "Hash table hit rate: [0-9]+\\.[0-9]{2}%\n"
        "Branching factor: [0-9]+\\.[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;

    // With thinking output on, the lines of the iterations come first.
    param = std::string("30 ") + "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - bm Qg6;";
    // p has to be taken again: assigning to param may move its text, and input_testpos was given
    // the address of p and can have advanced it.
    p = param.c_str();
    testing::internal::CaptureStdout();
    input_testpos(&p, true);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, std::regex("^ 2  [+-][0-9]+\\.[0-9]{2}  [0-9]{2}:[0-9]{2}  "))) << out;
    EXPECT_NE(out.find("Qg6"), std::string::npos) << out;
    // The line end in front of "Test solved" proves that the verdict comes after other output and
    // is not the first line.
    EXPECT_NE(out.find("\nTest solved\n"), std::string::npos) << out;
}

TEST_F(TestPosTest, TestposCancelled) {
    std::string param = std::string("30 ") + MIDDLEGAME + " bm Qxd6;";
    const char* p = param.c_str();
    pipe_->send("perft 1\n");
    testing::internal::CaptureStdout();
    input_testpos(&p, false);
    // The comparison is with the entire output, so a cancelled test must print neither a verdict
    // nor search statistics.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Test cancelled by user\n");
}

// Runs test_suite on text written to a file; returns what it printed.
std::string run_suite(GameState* chess, const std::string& text) {
    // Each call gets a folder of its own, so suites never mix. Only standard output is returned; a
    // test that expects errors captures standard error around the call.
    std::string path = make_temp_dir() + "/suite.epd";
    write_file(path, text);
    testing::internal::CaptureStdout();
    test_suite(chess, path.c_str());
    return testing::internal::GetCapturedStdout();
}

// The statistics lines of print_search_data with the time lines, which a
// suite of very short searches may leave out.
const char* const STATS =
    "(Time elapsed: [0-9]+\\.[0-9]{2} seconds\\.\nTotal nodes per second: [0-9]+\n)?"
    "Main nodes searched: ([0-9]+)\n"
    "Quiescence nodes searched: ([0-9]+)\n"
    "Hash table hit rate: ([0-9]+\\.[0-9]{2})%\n"
    "Branching factor: ([0-9]+\\.[0-9]{2})\n";

TEST_F(TestPosTest, SuiteNumbersTestsAndCountsOnlyValidOnes) {
    const std::string solved = line(SCHOLAR, "bm Qxf7#;");
    const std::string unsolved = line(SCHOLAR, "bm Qh6;");
    const std::string illegal = line(SCHOLAR, "bm Qxf8;");
    const std::string avoid = line(SCHOLAR, "am Qh6;");
    const std::string mate2 = "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - bm Qg6;";
    // Blank and one-character lines are no tests; CR LF line ends leave
    // empty lines; the last line has no line end and still runs.
    std::string text = solved + "\n\n \n" + unsolved + "\r\n" + illegal + "\n" + avoid + "\nx\n" + "garbage\n" + mate2;
    testing::internal::CaptureStderr();
    std::string out = run_suite(chess_.get(), text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'Avoid move' positions not currently allowed\n");
    // The number is printed before the test runs. That is why test_pos's own message about Qxf8
    // follows "3.: " directly and the suite's verdict comes on the next line.
    std::string head = "Running test suite...\n"
                       "1.: Solved test: " + solved + "\n"
                       "2.: Couldn't solve test: " + unsolved + "\n"
                       "3.: Illegal test solution: Qxf8\nInvalid test position: " + illegal + "\n"
                       "4.: Invalid test position: " + avoid + "\n"
                       "5.: Invalid test position: garbage\n"
                       "6.: Solved test: " + mate2 + "\n\n";
    // This must be an ASSERT: if the output were shorter than head, the substr below would throw
    // instead of reporting a failure.
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    std::smatch m;
    // tail has to stay a named variable, because the matches in m point into its text and are read
    // until the end of the test.
    std::string tail = out.substr(head.size());
    ASSERT_TRUE(std::regex_match(tail, m, std::regex(std::string(STATS) + "\n2 of 3 tests were solved\\.\n")))
        << tail;

    // The totals are those of the three valid tests searched one by one
    // from the same table contents.
    clear_hash_table();
    u64 nodes = 0, qs_nodes = 0;
    double bfactor = 0;
    // The order is that of the suite. Entries left in the hash table by one search can change the
    // node count of the next, so another order could give other totals.
    for (const std::string& t : {solved, unsolved, mate2}) {
        testing::internal::CaptureStdout();
        test_pos(chess_.get(), t.c_str());
        testing::internal::GetCapturedStdout();
        nodes += chess_->sd.nnodes;
        qs_nodes += chess_->sd.nqs_nodes;
        bfactor += chess_->sd.bfactor;
    }
    // Group 1 is the optional pair of time lines, so main nodes are group 2, quiescence nodes 3,
    // the hit rate 4 and the branching factor 5.
    EXPECT_EQ(m[2].str(), std::to_string(nodes));
    EXPECT_EQ(m[3].str(), std::to_string(qs_nodes));
    char avg[32];
    // The average is taken over all valid tests, not just the solved ones: factors of 2, 3 and 4
    // would give "3.00". Both sides are compared as text with two decimals, which avoids rounding
    // differences.
    snprintf(avg, sizeof avg, "%.2f", bfactor / 3);
    EXPECT_EQ(m[5].str(), avg);
}

// No valid test at all: nothing to divide by, the rates print as 0.00.
TEST_F(TestPosTest, SuiteWithoutValidTests) {
    // The first two texts hold no test at all; the last two hold lines that are numbered and
    // refused. The pattern is therefore tied to the end of the output, not its beginning.
    for (const char* text : {"", "\n\n", "8/8/8/8/8/8/8/8 w - - bm Ka1;\n", "just words\nmore words"}) {
        std::string out = run_suite(chess_.get(), text);
        EXPECT_TRUE(std::regex_search(out, std::regex("\nMain nodes searched: 0\nQuiescence nodes searched: 0\n"
                                                      "Hash table hit rate: 0\\.00%\nBranching factor: 0\\.00\n"
                                                      "\n0 of 0 tests were solved\\.\n$")))
            << out;
    }
}

TEST_F(TestPosTest, SuiteCancelled) {
    chess_->max_depth = 64;
    pipe_->send("perft 1\n");
    std::string first = line(MIDDLEGAME, "bm Qxd6;");
    // The second test would be solved at once, so its absence shows that cancelling ends the whole
    // suite, without a summary.
    std::string out = run_suite(chess_.get(), first + "\n" + line(SCHOLAR, "bm Qxf7#;") + "\n");
    EXPECT_EQ(out, "Running test suite...\n1.: Test suite cancelled by user\n");
}

// Bad files end in the summary, never in a crash: random bytes (NUL bytes
// included) are invalid tests, and an overlong line ends the reading.
TEST_F(TestPosTest, SuiteWithBadLines) {
    std::string bytes;
    unsigned x = 12345;
    for (int i = 0; i < 4000; i++) {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
        // arithmetic wraps by definition, and the shift skips the low bits, which repeat quickly
        // in this kind of generator.
        x = x * 1103515245u + 12345u;
        bytes += (char)(x >> 16);
    }
    std::string out = run_suite(chess_.get(), bytes);
    EXPECT_NE(out.find("tests were solved."), std::string::npos);

    const std::string solved = line(SCHOLAR, "bm Qxf7#;");
    testing::internal::CaptureStderr();
    // The valid test after the 300 characters must never be reached: there is no "2.: ", and the
    // summary counts 1 of 1.
    out = run_suite(chess_.get(), solved + "\n" + std::string(300, 'k') + "\n" + solved + "\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Input too long"), std::string::npos);
    EXPECT_NE(out.find("1.: Solved test: "), std::string::npos) << out;
    EXPECT_EQ(out.find("2.: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n1 of 1 tests were solved.\n"), std::string::npos) << out;

    // A position the FEN reader refuses.
    std::string refused = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1 bm e4;";
    out = run_suite(chess_.get(), refused + "\n");
    EXPECT_NE(out.find("1.: Invalid test position: " + refused + "\n"), std::string::npos) << out;
}

// The console: every message of a command that runs no search.
TEST(TestCommands, Messages) {
    RunOptions opts;
    std::string home = make_temp_dir();
    opts.env["HOME"] = home;
    opts.cwd = make_temp_dir();
    // The file exists, so the cases with a bad time limit can fail only on that limit. missing.epd
    // is never created.
    write_file(opts.cwd + "/suite.epd", "");
    // An illegal solution is refused before a search, so the exact output can be compared even
    // where the time limit is good.
    const std::string bad = std::string(SCHOLAR) + " bm Qxf8;";
    struct Case {
        std::string input;
        std::string out;
        std::string err;
    } cases[] = {
        {"testpos", "A time limit (in seconds) and a valid test position are needed.\n", ""},
        {"testpos    ", "A time limit (in seconds) and a valid test position are needed.\n", ""},
        {"testpos 5", "A valid test position is needed.\n", ""},
        {"testpos 5   ", "A valid test position is needed.\n", ""},
        {"testpos 0 " + bad, "The time limit has to be greater than 0.\n", ""},
        {"testpos -5 " + bad, "The time limit has to be greater than 0.\n", ""},
        {"testpos five " + bad, "The time limit has to be greater than 0.\n", ""},
        {"testpos 5 " + bad, "Illegal test solution: Qxf8\nInvalid test position: " + bad + "\n", ""},
        {"testpos 5 " + std::string(SCHOLAR) + " am Qh6;", "Invalid test position: " + std::string(SCHOLAR) + " am Qh6;\n",
         "'Avoid move' positions not currently allowed\n"},
        {"testpos 5 8/8 w - - bm e4;", "Invalid test position: 8/8 w - - bm e4;\n", ""},
        {"testsuite", "A time limit (in seconds) and the filename of the test suite are needed.\n", ""},
        {"testsuite  ", "A time limit (in seconds) and the filename of the test suite are needed.\n", ""},
        {"testsuite 5", "The filename of the test suite is needed.\n", ""},
        {"testsuite 0 suite.epd", "The time limit has to be greater than 0.\n", ""},
        {"testsuite -5 suite.epd", "The time limit has to be greater than 0.\n", ""},
        {"testsuite 5 missing.epd", "", "Can't open file missing.epd: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_vantle(c.input + "\nquit\n", opts);
        EXPECT_EQ(r.status, 0);
        const std::string mark = "Type \"help\" to display a list of commands\n";
        size_t at = r.out.find(mark);
        // Without this stop, the substr below would compute its start from npos. The text up to
        // the mark is cut off because start-up lines such as the build date vary.
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + mark.size()), "White(1): " + c.out + "White(1): ") << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

// A suite stopped by a command: the command runs afterwards.
TEST(TestCommands, SuiteCancelledByCommand) {
    RunOptions opts;
    opts.env["HOME"] = make_temp_dir();
    opts.cwd = make_temp_dir();
    write_file(opts.cwd + "/suite.epd", std::string(MIDDLEGAME) + " bm Qxd6;\n");
    RunResult r = run_vantle("testsuite 60 suite.epd\nperft 1\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    // 20 is the number of first moves from the starting position, so perft ran on the console's
    // own board and not on the position of the cancelled test.
    EXPECT_NE(r.out.find("Running test suite...\n1.: Test suite cancelled by user\nPerft(1): 20 nodes.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("tests were solved"), std::string::npos);
}

}  // namespace
