// test_midsearch.cpp - every command that changes what a search shares
// with its threads (the table, the thread count, the book, the bitbases,
// the options), sent in the middle of a four-thread search, in both
// protocols and while pondering: the search goes on (or stops, where the
// protocol says the command ends it), the command takes effect once the
// search is over, and the engine answers and exits cleanly. Under the
// sanitizer builds a command run under the helper threads shows here as a
// crash or a race report.
//
// The suites' names start with "Smp" so that the ThreadSanitizer stage
// runs them.
#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "session.h"

namespace {

constexpr int SLOW = 60000;  // a bound no sound run comes near, even under a sanitizer

// Many pieces: the search is far from its depth limit when the command comes.
const char* const MIDDLEGAME = "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1";
// Five men: every thread probes the bitbases (the stand-in library).
const char* const ENDGAME = "8/5k2/8/4P3/8/8/1r6/4K2R w K - 0 1";

std::string egbb_dir(const char* which) {
    std::string bin = VANTLE_BIN;
    return bin.substr(0, bin.rfind('/')) + "/egbb/" + which + "/";
}

// The bitbase stand-in that answers nothing, loaded at start-up when the
// build has it, so that the helpers call into the library.
std::string engine_conf() {
    std::string dir = egbb_dir("null");
    if (!path_exists(dir + "egbbso.so"))
        return "";
    return "egbb_path = " + dir + "\negbb_load_type = 5men\n";
}

// A Polyglot book of one entry (1. e4 from an unreachable key).
std::string polyglot_file() {
    std::string path = make_temp_dir() + "/one.bin";
    const unsigned char entry[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0x03, 0x1c, 0, 1, 0, 0, 0, 0};
    write_file(path, std::string((const char*)entry, sizeof entry));
    return path;
}

// The session's folder for a file the command names ("@" in the line).
std::string with_dir(std::string text, const std::string& dir) {
    size_t at = text.find('@');
    if (at != std::string::npos)
        text.replace(at, 1, dir);
    return text;
}

struct Case {
    const char* name;     // for the test's name
    const char* line;     // "@" stands for a folder of the session's own
    const char* fen;
    bool stops;           // the protocol has the command end the search (no move)
    const char* option;   // the UCI "option" line expected afterwards (a regular expression), or ""
    const char* message;  // output expected once the search is over, or ""
};

// Xboard: the options through "option", and the commands of their own.
const Case XBOARD_CASES[] = {
    {"Hash", "option Hash=1", MIDDLEGAME, false, "option name Hash type spin default 1 ", ""},
    {"ClearHash", "option Clear Hash", MIDDLEGAME, false, "", ""},
    {"Threads", "option Threads=2", MIDDLEGAME, false, "option name Threads type spin default 2 ", ""},
    {"Ponder", "option Ponder=1", MIDDLEGAME, false, "option name Ponder type check default true\n", ""},
    {"MultiPV", "option MultiPV=3", MIDDLEGAME, false, "option name MultiPV type spin default 3 ", ""},
    {"OwnBook", "option OwnBook=0", MIDDLEGAME, false, "option name OwnBook type check default false\n", ""},
    {"BookLearning", "option Book Learning=1", MIDDLEGAME, false, "option name Book Learning type check default false\n",
     "Error (book learning needs the book in memory (bookmode = mem)): option\n"},
    {"BookFile", "option Book File=@/other.bin", MIDDLEGAME, false, "option name Book File type string default .*/other.bin\n", ""},
    {"PolyglotBook", "option Polyglot Book=@", MIDDLEGAME, false, "option name Polyglot Book type string default .*/one.bin\n", ""},
    {"MoveOverhead", "option Move Overhead=50", MIDDLEGAME, false, "option name Move Overhead type spin default 50 ", ""},
    {"BitbasePath", "option Bitbase Path=@", ENDGAME, false, "option name Bitbase Path type string default /.*/\n", ""},
    {"BitbaseLoadType", "option Bitbase Load Type=4men", ENDGAME, false,
     "option name Bitbase Load Type type combo default 4men ", ""},
    {"UnknownOption", "option Nonsense=1", MIDDLEGAME, false, "", "Error (unknown option: Nonsense): option\n"},
    {"Cores", "cores 2", MIDDLEGAME, false, "option name Threads type spin default 2 ", ""},
    // These two end the search, and run at once after it.
    {"Memory", "memory 16", MIDDLEGAME, true, "option name Hash type spin default 16 ", ""},
    {"Egtpath", "egtpath scorpio @", ENDGAME, true, "option name Bitbase Path type string default /.*/\n", ""},
};

const Case UCI_CASES[] = {
    {"Hash", "setoption name Hash value 1", MIDDLEGAME, false, "option name Hash type spin default 1 ", ""},
    {"ClearHash", "setoption name Clear Hash", MIDDLEGAME, false, "", ""},
    {"Threads", "setoption name Threads value 2", MIDDLEGAME, false, "option name Threads type spin default 2 ", ""},
    {"Ponder", "setoption name Ponder value true", MIDDLEGAME, false, "option name Ponder type check default true\n", ""},
    {"MultiPV", "setoption name MultiPV value 3", MIDDLEGAME, false, "option name MultiPV type spin default 3 ", ""},
    {"OwnBook", "setoption name OwnBook value false", MIDDLEGAME, false, "option name OwnBook type check default false\n", ""},
    {"BookFile", "setoption name Book File value @/other.bin", MIDDLEGAME, false,
     "option name Book File type string default .*/other.bin\n", ""},
    {"PolyglotBook", "setoption name Polyglot Book value @", MIDDLEGAME, false,
     "option name Polyglot Book type string default .*/one.bin\n", ""},
    {"MoveOverhead", "setoption name Move Overhead value 50", MIDDLEGAME, false,
     "option name Move Overhead type spin default 50 ", ""},
    {"BitbasePath", "setoption name Bitbase Path value @", ENDGAME, false,
     "option name Bitbase Path type string default /.*/\n", ""},
    {"BitbaseLoadType", "setoption name Bitbase Load Type value 4men", ENDGAME, false,
     "option name Bitbase Load Type type combo default 4men ", ""},
    {"Debug", "debug on", MIDDLEGAME, false, "", ""},
    // A new game: this search answers at once, the table is cleared after.
    {"NewGame", "ucinewgame", MIDDLEGAME, true, "", ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.line; }

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The folder a command names: the bitbase stand-in's for the bitbase
// commands, a fresh one holding a Polyglot book for that option, and the
// session's own otherwise.
std::string folder_for(const Case& c, const Session& s) {
    std::string line = c.line;
    if (line.find("Bitbase") != std::string::npos || line.find("egtpath") != std::string::npos)
        return egbb_dir("null");
    if (line.find("Polyglot") != std::string::npos)
        return polyglot_file();
    return s.cwd;
}

// The option lines of a UCI announcement, after the session has left the
// protocol it was in: the current values are the defaults shown.
void check_option(Session& s, const Case& c) {
    std::string upto;
    ASSERT_TRUE(s.wait_for("uciok\n", SLOW, &upto)) << s.rest();
    if (*c.option) {
        EXPECT_TRUE(std::regex_search(upto, std::regex(c.option))) << c.option << "\n" << upto;
    }
    s.send("isready\n");
    EXPECT_TRUE(s.wait_for("readyok\n", SLOW)) << s.rest();
}

void check_clean_exit(Session& s) {
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0) << s.err;
    EXPECT_EQ(s.err.find("Sanitizer"), std::string::npos) << s.err;
}

// A line of its own, also the first after the last match.
const std::regex XB_MOVE("(^|\n)move ([a-h][1-8][a-h][1-8][qrbn]?)\n");
const std::regex BESTMOVE("(^|\n)bestmove [a-h][1-8][a-h][1-8]");

class SmpMidSearchXboard : public testing::TestWithParam<Case> {};

// The engine thinks on its move with four threads; the command comes in the
// middle, a "ping" right after it is answered at once; "?" then asks for
// the move. A later search works, and the value holds.
TEST_P(SmpMidSearchXboard, CommandDuringASearch) {
    const Case& c = GetParam();
    Session s(engine_conf());
    s.send(std::string("xboard\nprotover 2\ncores 4\npost\nsetboard ") + c.fen + "\nst 60\ngo\n");
    // A thinking line of depth 4 or more: every thread is well into it.
    ASSERT_TRUE(s.wait_for(std::regex("\n([4-9]|\\d\\d) -?\\d+ \\d+ \\d+ "), SLOW)) << s.rest();
    usleep(300000);
    s.send(with_dir(c.line, folder_for(c, s)) + "\nping 1\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto)) << s.rest();
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    if (!c.stops) {
        // Still searching, with the command waiting: its answer comes as
        // the search ends, with the move.
        EXPECT_EQ(upto.find(c.message), *c.message ? std::string::npos : 0) << upto;
        usleep(300000);
        s.send("ping 2\n");
        ASSERT_TRUE(s.wait_for("pong 2\n", SLOW, &upto)) << s.rest();
        EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
        EXPECT_EQ(upto.find(c.message), *c.message ? std::string::npos : 0) << upto;
        s.send("?\n");
        ASSERT_TRUE(s.wait_for(XB_MOVE, SLOW, &upto)) << s.rest();
        EXPECT_NE(upto.find(c.message), std::string::npos) << upto;
    }
    // A search with the new setting, to its end.
    s.send("force\nsd 3\ngo\n");
    ASSERT_TRUE(s.wait_for(XB_MOVE, SLOW)) << s.rest();
    s.send("force\nping 3\n");
    ASSERT_TRUE(s.wait_for("pong 3\n", SLOW)) << s.rest();
    s.send("xboard\nuci\n");
    check_option(s, c);
    check_clean_exit(s);
}

INSTANTIATE_TEST_SUITE_P(Commands, SmpMidSearchXboard, testing::ValuesIn(XBOARD_CASES), case_name);

class SmpMidSearchUci : public testing::TestWithParam<Case> {};

// "go infinite" with four threads; the command comes in the middle and
// "isready" right after it is answered while the search goes on; "stop"
// then asks for the move.
TEST_P(SmpMidSearchUci, CommandDuringASearch) {
    const Case& c = GetParam();
    Session s(engine_conf());
    s.send("uci\nsetoption name Threads value 4\nisready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", SLOW)) << s.rest();
    s.send(std::string("position fen ") + c.fen + "\ngo infinite\n");
    ASSERT_TRUE(s.wait_for(std::regex("info depth ([4-9]|\\d\\d) "), SLOW)) << s.rest();
    usleep(300000);
    s.send(with_dir(c.line, folder_for(c, s)) + "\nisready\n");
    std::string upto;
    if (c.stops) {
        ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
        ASSERT_TRUE(s.wait_for("readyok\n", SLOW)) << s.rest();
    } else {
        ASSERT_TRUE(s.wait_for("readyok\n", SLOW, &upto)) << s.rest();
        EXPECT_EQ(upto.find("bestmove"), std::string::npos) << upto;
        usleep(300000);
        s.send("stop\n");
        ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
    }
    s.send("isready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", SLOW, &upto)) << s.rest();
    EXPECT_EQ(upto.find("bestmove"), std::string::npos) << upto;
    // A search with the new setting, to its end.
    s.send("go depth 3\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
    s.send("uci\n");
    check_option(s, c);
    check_clean_exit(s);
}

INSTANTIATE_TEST_SUITE_P(Commands, SmpMidSearchUci, testing::ValuesIn(UCI_CASES), case_name);

// Some legal reply to the engine's move in the start position after 1. e4.
std::string some_reply(const std::string& engine_move) {
    init_tables();
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    make_move(board, str_to_move(board, "e2e4"));
    make_move(board, str_to_move(board, engine_move.c_str()));
    MoveList list;
    gen_moves(board, &list);
    if (!list.nmoves)
        return "";
    char str[8];
    move_to_str(list.moves[0], str);
    return str;
}

// Pondering with four threads: an option sent while the engine thinks on
// the opponent's time waits for that search to end (here at the
// opponent's move), the engine then answers the move, and the value holds.
TEST(SmpMidSearchPonder, XboardOptionWhilePondering) {
    Session s;
    s.send("xboard\nprotover 2\ncores 4\nhard\nnew\nlevel 0 1 0\ntime 3000\notim 3000\ne2e4\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(XB_MOVE, SLOW, nullptr, &m)) << s.rest();
    usleep(500000);  // pondering meanwhile
    s.send("option Hash=1\noption Clear Hash\nping 1\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto)) << s.rest();
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    usleep(300000);
    std::string reply = some_reply(m[2]);
    ASSERT_FALSE(reply.empty()) << m[2];
    s.send("time 3000\notim 3000\n" + reply + "\n");
    ASSERT_TRUE(s.wait_for(XB_MOVE, SLOW)) << s.rest();
    s.send("force\nxboard\nuci\n");
    check_option(s, {"", "", "", false, "option name Hash type spin default 1 ", ""});
    check_clean_exit(s);
}

// The same in UCI: "go ponder", the option, "ponderhit", the move.
TEST(SmpMidSearchPonder, UciOptionWhilePondering) {
    Session s;
    s.send("uci\nsetoption name Threads value 4\nsetoption name Ponder value true\nisready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", SLOW)) << s.rest();
    s.send("position startpos moves e2e4 e7e5\ngo ponder wtime 3000 btime 3000\n");
    usleep(500000);
    s.send("setoption name Hash value 1\nsetoption name Clear Hash\nisready\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("readyok\n", SLOW, &upto)) << s.rest();
    EXPECT_EQ(upto.find("bestmove"), std::string::npos) << upto;
    usleep(300000);
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
    s.send("uci\n");
    check_option(s, {"", "", "", false, "option name Hash type spin default 1 ", ""});
    check_clean_exit(s);
}

}  // namespace
