// The Xboard command table: what each row changes, how a running search is
// told to react to it in each mode, and transcripts through the program for
// the rows that answer (missing parameters, the analyze-mode filter, moves).
#include <unistd.h>

#include <functional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "chess.h"
#include "game.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "main.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "xboard.h"

namespace {

// The answer to "protover 2": the feature line, one line per option (the
// book file as given), and the end of the features.
std::string features(const std::string& book_file) {
    // Apart from the book file the text is literal, option order and default values included. The
    // tests compare the program's answer with it byte for byte, so a new option or a changed
    // default has to be entered here as well.
    return "feature myname=\"Vantle-0.2.3\" ping=1 setboard=1 playother=1 san=0 usermove=0 time=1 draw=0 "
           "variants=\"normal,fischerandom\" colors=0 sigint=0 sigterm=0 reuse=0 analyze=1 ics=0 name=1 pause=0 nps=0 debug=0 "
           "memory=1 smp=1 exclude=1 egt=\"scorpio\"\n"
           "feature option=\"MultiPV -spin 1 1 64\"\n"
           "feature option=\"OwnBook -check 0\"\n"  // the tests run without a book
           "feature option=\"Book Learning -check 0\"\n"
           "feature option=\"Book File -file " + book_file + "\"\n"
           "feature option=\"Clear Hash -button\"\n"
           "feature option=\"Move Overhead -spin 10 0 5000\"\n"
           "feature option=\"Search -combo classic /// strong\"\n"
           "feature option=\"UCI_LimitStrength -check 0\"\n"
           "feature option=\"UCI_Elo -spin 2400 1400 2400\"\n"
           "feature option=\"Skill Level -spin 20 0 20\"\n"
           "feature option=\"EvalFile -file <built-in>\"\n"
           "feature option=\"Use NNUE -check 1\"\n"
           "feature done=1\n";
}

// The tests drive the handler inside this process, on globals that outlive a single test:
// settings, last_input and the hash table. SetUp puts the game at a known start and TearDown gives
// back the settings, the hash size and the working directory, so that a later test finds them as
// they were.
class Xboard : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        // The old directory has to be read before the change below, as TearDown returns to it. In
        // the temporary directory, files that the handler writes by a relative name do not land in
        // the source tree.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(make_temp_dir().c_str()), 0);
        saved = settings;
        // The size is kept apart from the settings because the "memory" rows rebuild the table,
        // which a plain copy back of the settings would not undo.
        saved_hash_size = get_hash_size();
        // With the book off, "bk" has one fixed answer, and with learning off "result" does not
        // turn to a book.
        settings.book_mode = BOOK_OFF;
        settings.book_learning = false;
        if (!hash_table)
            init_hash();
        // One game object serves every test of the fixture, so it still holds what the test before
        // left in it. init_chess and new_game below must therefore run for each test, before
        // anything is checked.
        static GameState game;
        chess = &game;
        init_chess(chess);
        // 2000 is a marker: no accepted "level" or "st" row yields it, so a row that still finds
        // 2000 afterwards proves that the refused line left the increment alone.
        chess->time_increment = 2000;
        chess->xboard = 1;
        // The last argument is the side the engine plays. With Black the engine has no move to
        // make at the start, and rows can tell "side unchanged" (BLACK) from "go" (WHITE) and
        // "force" (2).
        ASSERT_TRUE(new_game(chess, START_FEN, BLACK));
    }
    void TearDown() override {
        // Most tests leave the size alone, and for them the table is not built anew. Otherwise the
        // entry count is set first and init_hash then makes the table from it.
        if (get_hash_size() != saved_hash_size) {
            set_hash_entries(saved_hash_size);
            init_hash();
        }
        settings = saved;
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    // Run one line as the Xboard handler does; returns what it printed.
    std::string run(const char* line, int* status = nullptr) {
        // The handler takes its line from the global last_input and not from an argument. A line
        // longer than that buffer would be cut by strlcpy.
        strlcpy(last_input, line, sizeof last_input);
        testing::internal::CaptureStdout();
        int st = read_xb_input(chess);
        // Text still waiting in the stdio buffer must reach the captured stream before it is
        // collected, or it could be missed here and turn up later.
        fflush(stdout);
        // The status is 0 for a line that was dealt with, also when it was refused with a message,
        // and -1 for "quit". Callers that do not care leave the pointer null.
        if (status)
            *status = st;
        return testing::internal::GetCapturedStdout();
    }

    // The position goes through a local buffer, and the returned std::string holds its own copy,
    // so the result stays good after further moves.
    std::string fen() {
        char buf[256];
        board_to_fen(&chess->board, buf);
        return buf;
    }

    GameState* chess = nullptr;
    char old_cwd[4096];
    Settings saved;
    u64 saved_hash_size = 0;
};

// The game is set up afresh for each row, but settings, options and the hash size carry over from
// row to row, so the order of the rows matters. "MultiPV=3x" expects the 2 set by the row before
// it, and the refused sizes expect 2097152 entries and so must stand before "memory 8". The last
// MultiPV row puts the value back to 1, as TearDown restores settings but not options.
TEST_F(Xboard, CommandsChangeTheGameRecord) {
    using Check = std::function<void(GameState*)>;
    // The "protover 2" row keeps a pointer into this string, so it must live, unchanged, until the
    // loop below is done.
    std::string feature_text = features(settings.book_file);
    if (settings.book_learning)
        feature_text.replace(feature_text.find("Book Learning -check 0"), 22, "Book Learning -check 1");
    // The printed text is compared whole, so an empty string demands silence. The checks show the
    // units: "level 0 1 1.2345" gives 1234, seconds turned into milliseconds with the rest cut
    // off, and "memory 8" gives 8 * 1048576 / 18 = 466033 entries, rounded down. A line may also
    // take effect in part: "level 40" lacks a parameter, yet moves_per_tc is 40 afterwards.
    struct Case {
        const char* line;
        const char* printed;
        Check check;
    } cases[] = {
        {"level 40 5 0", "", [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 40); EXPECT_EQ(g->time_increment, 0); }},
        {"level 0 2:30 5", "", [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 0); EXPECT_EQ(g->time_increment, 5000); }},
        // Fractional increments as interfaces send them.
        {"level 0 0:10 0.1", "", [](GameState* g) { EXPECT_EQ(g->time_increment, 100); }},
        {"level 0 1 2.25", "", [](GameState* g) { EXPECT_EQ(g->time_increment, 2250); }},
        {"level 0 1 .5", "", [](GameState* g) { EXPECT_EQ(g->time_increment, 500); }},
        {"level 0 1 1.2345", "", [](GameState* g) { EXPECT_EQ(g->time_increment, 1234); }},
        // Parameters that are no numbers are refused and change nothing.
        {"level 0 1 x", "Error (a number is needed): level x\n", [](GameState* g) { EXPECT_EQ(g->time_increment, 2000); }},
        {"level 40x 5 0", "Error (a number is needed): level 40x\n", [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 0); }},
        {"level 40 5y 0", "Error (a number is needed): level 5y\n", [](GameState* g) { EXPECT_EQ(g->time_increment, 2000); }},
        {"level 40 2:3x 0", "Error (a number is needed): level 2:3x\n", [](GameState* g) { EXPECT_EQ(g->time_increment, 2000); }},
        {"level 40 5 1.5s", "Error (a number is needed): level 1.5s\n", [](GameState* g) { EXPECT_EQ(g->time_increment, 2000); }},
        {"st 3abc", "Error (a number is needed): st 3abc\n", [](GameState* g) { EXPECT_EQ(g->time_increment, 2000); }},
        {"st 1.5", "", [](GameState* g) { EXPECT_EQ(g->time_increment, 1300); }},
        {"sd 5x", "Error (a number is needed): sd 5x\n", [](GameState* g) { EXPECT_EQ(g->max_depth, 64); }},
        {"time 5x", "Error (a number is needed): time 5x\n", [](GameState* g) { EXPECT_EQ(g->clock_end, 0); }},
        {"otim abc", "Error (a number is needed): otim abc\n", [](GameState*) {}},
        {"otim 100 ", "", [](GameState*) {}},
        {"memory 16MB", "Error (hash size must be between 8 and 16384 MB): memory 16MB\n",
         [](GameState*) { EXPECT_EQ(get_hash_size(), 2097152u); }},
        {"cores 2abc", "Error (bad core count): 2abc\n", [](GameState*) {}},
        {"protover 2x", "Xboard protocol 2 or newer is needed.\n", [](GameState* g) { EXPECT_EQ(g->xboard, 0); }},
        // White space around an option's name and after its value is dropped.
        {"option MultiPV=3 ", "", [](GameState*) { EXPECT_EQ(options.multipv, 3); }},
        {"option  MultiPV = 2\t", "", [](GameState*) { EXPECT_EQ(options.multipv, 2); }},
        {"option MultiPV=3x", "Error (invalid value for MultiPV: '3x' (1 to 64)): option\n",
         [](GameState*) { EXPECT_EQ(options.multipv, 2); }},
        {"option MultiPV=1", "", [](GameState*) { EXPECT_EQ(options.multipv, 1); }},
        // Counters of any game: the position is taken as it stands.
        {"setboard 4k3/8/8/8/8/8/3Q4/4K3 w - - 100 80", "", [](GameState* g) {
             char buf[256];
             // Writing the position back shows both counters as they came in, 100 and 80, and not
             // clamped or reset.
             board_to_fen(&g->board, buf);
             EXPECT_STREQ(buf, "4k3/8/8/8/8/8/3Q4/4K3 w - - 100 80");
             EXPECT_FALSE(g->position_refused);
         }},
        {"setboard 4k3/8/8/8/8/8/3Q4/4K3 w - - 120 0", "", [](GameState* g) { EXPECT_EQ(g->board.posp->fifty, 120); }},
        {"setboard 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 512", "", [](GameState* g) { EXPECT_TRUE(game_has_room(&g->board)); }},
        {"setboard 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 5000000000", "Invalid FEN string: 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 5000000000\n",
         [](GameState* g) { EXPECT_TRUE(g->position_refused); }},
        {"level 40", "TIME_PER_TC parameter is needed.\n",
         [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 40); EXPECT_EQ(g->time_increment, 2000); }},
        {"level 30 5", "TIME_INCREMENT parameter is needed.\n",
         [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 30); EXPECT_EQ(g->time_increment, 2000); }},
        {"level", "MOVES_PER_TC parameter is needed.\n", [](GameState* g) { EXPECT_EQ(g->moves_per_tc, 0); }},
        {"st 5", "", [](GameState* g) {
             // A fixed time per move is kept as an increment with no clock and no move count. The
             // stored value is 200 ms below the time asked for: "st 5" gives 5000 - 200 = 4800, as
             // "st 1.5" above gives 1500 - 200 = 1300.
             EXPECT_EQ(g->moves_per_tc, 0);
             EXPECT_EQ(g->clock_end, 0);
             EXPECT_EQ(g->time_increment, 4800);
         }},
        {"sd 7", "", [](GameState* g) { EXPECT_EQ(g->max_depth, 7); }},
        {"sd 0", "", [](GameState* g) { EXPECT_EQ(g->max_depth, 64); }},
        {"sd -3", "", [](GameState* g) { EXPECT_EQ(g->max_depth, 64); }},
        {"time 0", "", [](GameState* g) { EXPECT_EQ(g->clock_end, 0); }},
        {"time -20", "", [](GameState* g) { EXPECT_EQ(g->clock_end, 0); }},
        {"time 500", "", [](GameState* g) {
             // 500 centiseconds: 5 s ahead, less the moments since (a
             // tenth of it, or ten times it, would be another unit).
             s64 ahead = g->clock_end - get_ms();
             // The lower bound leaves 2.5 s for a slow machine between the handling of the line
             // and this reading of the clock.
             EXPECT_GT(ahead, 2500);
             EXPECT_LE(ahead, 5000);
         }},
        // No wrap-around with a huge clock.
        {"time 99999999999999999999", "", [](GameState* g) { EXPECT_GT(g->clock_end - get_ms(), (s64)1 << 40); }},
        {"memory 7", "Error (hash size must be between 8 and 16384 MB): memory 7\n",
         [](GameState*) { EXPECT_EQ(get_hash_size(), 2097152u); }},
        {"memory 16385", "Error (hash size must be between 8 and 16384 MB): memory 16385\n",
         [](GameState*) { EXPECT_EQ(get_hash_size(), 2097152u); }},
        {"memory", "Error (hash size must be between 8 and 16384 MB): memory\n", [](GameState*) {}},
        {"memory 8", "", [](GameState*) { EXPECT_EQ(get_hash_size(), 8u * 1048576 / 18); }},
        {"memory 1024", "", [](GameState*) { EXPECT_EQ(get_hash_size(), 1024u * 1048576 / 18); }},
        {"name John  Doe", "", [](GameState* g) { EXPECT_STREQ(g->opponent_name, "John  Doe"); }},
        {"go", "", [](GameState* g) { EXPECT_EQ(g->cpu_color, WHITE); }},
        {"playother", "", [](GameState* g) { EXPECT_EQ(g->cpu_color, BLACK); }},
        {"force", "", [](GameState* g) { EXPECT_EQ(g->cpu_color, 2); }},
        {"post", "", [](GameState* g) { EXPECT_TRUE(g->post); }},
        {"xboard", "Xboard mode disabled.\n", [](GameState* g) { EXPECT_EQ(g->xboard, 0); }},
        {"protover 1", "Xboard protocol 2 or newer is needed.\n", [](GameState* g) { EXPECT_EQ(g->xboard, 0); }},
        {"protover 2", feature_text.c_str(), [](GameState* g) { EXPECT_EQ(g->xboard, 1); }},
        {"setboard 4k3/8/8/8/8/8/8/4K2R b K - 3 20", "", [](GameState* g) {
             // An accepted position leaves the engine with no side, as -1, which differs from the
             // 2 that "force" sets.
             EXPECT_EQ(g->cpu_color, -1);
             // The ply is worked out from the FEN's move number and side: 19 full moves before
             // move 20 make 38 plies, and Black to move adds one, so 39.
             EXPECT_EQ(get_game_ply(&g->board), 39);
         }},
        {"setboard 4k3/8/8/8", "Invalid FEN string: 4k3/8/8/8\n", [](GameState* g) {
             // A refused FEN keeps the old game whole: the engine still has Black, and no move is
             // on the stack.
             EXPECT_EQ(g->cpu_color, BLACK);
             EXPECT_EQ(g->board.nplies, 0);
         }},
        {"setboard", "A valid FEN string is needed.\n", [](GameState* g) { EXPECT_EQ(g->cpu_color, BLACK); }},
        {"result 1-0", "", [](GameState* g) { EXPECT_TRUE(g->game_over); }},
        {"result 1-0 {White mates}", "", [](GameState* g) { EXPECT_TRUE(g->game_over); }},
        {"result draw", "Invalid result string: draw\n", [](GameState* g) { EXPECT_TRUE(g->game_over); }},
        {"result", "A result string is needed.\n", [](GameState* g) { EXPECT_FALSE(g->game_over); }},
        {"ping 7", "pong 7\n", [](GameState*) {}},
        {"ping", "A ping number is needed.\n", [](GameState*) {}},
        {"bk", "Opening book is disabled\n", [](GameState*) {}},
        {"hint", "", [](GameState*) {}},
        {"egtpath", "Egt type and path are needed.\n", [](GameState*) { EXPECT_EQ(settings.egbb_path[0], '\0'); }},
        {"egtpath nalimov /tmp", "Unknown egt type: nalimov\n",
         [](GameState*) { EXPECT_EQ(settings.egbb_load_type, EGBB_OFF); }},
        {"egtpath scorpio", "Egt path is needed.\n", [](GameState*) { EXPECT_EQ(settings.egbb_load_type, EGBB_OFF); }},
        {"accepted", "", [](GameState*) {}},
        {"rejected", "", [](GameState*) {}},
        {"computer", "", [](GameState*) {}},
        {"otim 100", "", [](GameState*) {}},
        {"?", "", [](GameState*) {}},
        {"nopost", "", [](GameState* g) { EXPECT_FALSE(g->post); }},
        {"exit", "Error (unknown command): exit\n", [](GameState* g) { EXPECT_FALSE(g->analyze); }},
        {".", "Error (unknown command): .\n", [](GameState*) {}},
        {"usermove e2e4", "Error (unknown command): usermove\n", [](GameState* g) { EXPECT_EQ(g->board.nplies, 0); }},
        {"e2e5", "Illegal move: e2e5\n", [](GameState* g) { EXPECT_EQ(g->board.nplies, 0); }},
        {"e7e8k", "Error (unknown command): e7e8k\n", [](GameState*) {}},
        {"e2e4", "", [](GameState* g) { EXPECT_EQ(g->board.nplies, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The reset comes first and the two marks after it, as in SetUp, so each row meets the
        // same game whatever the row before did to it (ended it, gave a side away or left Xboard
        // mode).
        init_chess(chess);
        chess->time_increment = 2000;
        chess->xboard = 1;
        ASSERT_TRUE(new_game(chess, START_FEN, BLACK));
        // Any value but 0 serves here: the 0 expected below then has to come from the handler.
        int status = 1;
        EXPECT_EQ(run(c.line, &status), c.printed);
        EXPECT_EQ(status, 0);
        c.check(chess);
    }
    // "quit" stands outside the table because the loop demands status 0 for each row, while this
    // one returns -1, the sign to leave the program.
    int status = 0;
    EXPECT_EQ(run("quit", &status), "");
    EXPECT_EQ(status, -1);
}

TEST_F(Xboard, EgtpathSetsThePathAndLoadType) {
    // Standard error is captured around run(), which captures standard output itself. The two
    // streams have separate captures, so they may overlap, whereas a second capture of the same
    // stream may not be started inside the first.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("egtpath scorpio /no/such/dir"), "# No endgame bitbases: no bitbase library /no/such/dir/egbbso.so\n");
    std::string err = testing::internal::GetCapturedStderr();
    // The path is stored with a '/' added at its end, and the load type goes from off to
    // EGBB_4MEN, even though no library was found. The message above shows the same joined path,
    // with one slash before the file name.
    EXPECT_STREQ(settings.egbb_path, "/no/such/dir/");
    EXPECT_EQ(settings.egbb_load_type, EGBB_4MEN);
    // No library there is no fault: nothing on standard error.
    EXPECT_EQ(err, "");
    // A load type already chosen stays; a path that ends in '/' keeps it.
    settings.egbb_load_type = EGBB_SMART;
    // This capture just keeps the text out of the test's own output; what is checked after it is
    // the path and the load type.
    testing::internal::CaptureStderr();
    run("egtpath scorpio /other/");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(settings.egbb_path, "/other/");
    EXPECT_EQ(settings.egbb_load_type, EGBB_SMART);
}

// "undo" takes back one half-move and "remove" two. Neither goes below the position the game was
// set up with, and a "remove" that finds a single half-move does nothing at all, rather than
// taking back that one.
TEST_F(Xboard, UndoAndRemoveStopAtTheSetUpPosition) {
    EXPECT_EQ(run("undo"), "");  // nothing to take back
    EXPECT_EQ(chess->board.nplies, 0);
    run("e2e4");
    EXPECT_EQ(run("remove"), "");  // one half-move only: nothing happens
    EXPECT_EQ(chess->board.nplies, 1);
    run("e7e5");
    // The game is ended first so that the "remove" below has two things to show: both half-moves
    // go, and the game counts as running again.
    run("result 1-0");
    ASSERT_TRUE(chess->game_over);
    run("remove");
    EXPECT_EQ(fen(), START_FEN);
    EXPECT_FALSE(chess->game_over);
    EXPECT_EQ(chess->cpu_color, BLACK);  // taking back gives the engine no side

    // A game set up at move 30: its stack holds nothing below the set-up
    // position, so nothing there is taken back.
    const char* setup = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 30";
    run((std::string("setboard ") + setup).c_str());
    run("undo");
    run("remove");
    // Move 30 with White to move is ply 58, so a limit that looked at the ply and not at the moves
    // played would wrongly let "undo" and "remove" go ahead here.
    EXPECT_EQ(fen(), setup);
    run("e2e4");
    run("e8d7");
    run("e1d2");
    EXPECT_EQ(run("remove"), "");
    // Three half-moves from ply 58 lead to 61, and "remove" brings that to 59. One half-move is
    // then left above the set-up position, so the second "remove" changes nothing, while the
    // "undo" after it reaches ply 58 again.
    EXPECT_EQ(get_game_ply(&chess->board), 59);
    run("remove");
    EXPECT_EQ(get_game_ply(&chess->board), 59);
    run("undo");
    EXPECT_EQ(fen(), setup);
    run("undo");
    EXPECT_EQ(fen(), setup);
}

TEST_F(Xboard, HintNamesTheTableMoveWhenLegal) {
    // With no entry for the position there is nothing to name, and the command stays silent
    // instead of reporting an error.
    EXPECT_EQ(run("hint"), "");
    u64 key = chess->board.posp->key;
    Move e4 = str_to_move(&chess->board, "e2e4");
    // The entry must be stored under the key of the position on the board, as that is where "hint"
    // looks. The move goes in as coordinates, e2e4, and comes out in short notation, e4.
    store_hash(5, 20, HASH_EXACT, key, e4, 0);
    EXPECT_EQ(run("hint"), "Hint: e4\n");
    // An entry whose move this position cannot play is not shown.
    store_hash(6, 20, HASH_EXACT, key, simple_move(QUEEN, 59, 31, 0), 0);
    // The queen move was stored under the same key, so the lookup does meet an entry. What keeps
    // it from being printed is the test against the position, which guards against a move that
    // belongs to another one.
    EXPECT_EQ(run("hint"), "");
    // The table outlives this test. Entries left for the start position could give a later "hint"
    // an answer where silence is expected.
    clear_hash_table();
}

// How a running search treats each line, outside and inside analyze mode.
TEST_F(Xboard, CommandTypesDuringASearch) {
    // Each line has two expected answers, since analyze mode reads the table differently. Commands
    // that analyze mode refuses, such as "go" or "quit", must not disturb the search there and so
    // give CMDT_CONTINUE, while "exit" is the reverse: it cancels the analysis and is without
    // effect outside it. Lines that are no command, the empty one included, let the search go on.
    struct Case {
        const char* line;
        int basic;
        int analyze;
    } cases[] = {
        {"xboard", CMDT_CONTINUE, CMDT_CONTINUE}, {"protover 2", CMDT_CONTINUE, CMDT_CONTINUE},
        {"accepted", CMDT_CONTINUE, CMDT_CONTINUE}, {"rejected", CMDT_CONTINUE, CMDT_CONTINUE},
        {"new", CMDT_CANCEL, CMDT_CANCEL}, {"quit", CMDT_CANCEL, CMDT_CONTINUE},
        {"force", CMDT_CANCEL, CMDT_CONTINUE}, {"go", CMDT_CANCEL, CMDT_CONTINUE},
        {"playother", CMDT_CANCEL, CMDT_CONTINUE}, {"level 40 5 0", CMDT_CANCEL, CMDT_CONTINUE},
        {"st 1", CMDT_CANCEL, CMDT_CONTINUE}, {"sd 1", CMDT_CANCEL, CMDT_CONTINUE},
        {"time 100", CMDT_CONTINUE, CMDT_CONTINUE}, {"otim 100", CMDT_CONTINUE, CMDT_CONTINUE},
        {"?", CMDT_FINISH, CMDT_CONTINUE}, {"ping 1", CMDT_CONTINUE, CMDT_CONTINUE},
        {"result 1-0", CMDT_CANCEL, CMDT_CONTINUE}, {"setboard 8/8/8/8/8/8/8/8 w - - 0 1", CMDT_CANCEL, CMDT_CANCEL},
        {"hint", CMDT_CONTINUE, CMDT_CONTINUE}, {"bk", CMDT_CONTINUE, CMDT_CONTINUE},
        {"undo", CMDT_CANCEL, CMDT_CANCEL}, {"remove", CMDT_CANCEL, CMDT_CONTINUE},
        {"post", CMDT_CONTINUE, CMDT_CONTINUE}, {"nopost", CMDT_CONTINUE, CMDT_CONTINUE},
        {"analyze", CMDT_CANCEL, CMDT_CONTINUE}, {"name x", CMDT_CONTINUE, CMDT_CONTINUE},
        {"computer", CMDT_CONTINUE, CMDT_CONTINUE}, {"memory 16", CMDT_CANCEL, CMDT_CANCEL},
        {"egtpath scorpio /x", CMDT_CANCEL, CMDT_CANCEL}, {"exit", CMDT_CONTINUE, CMDT_CANCEL},
        {".", CMDT_CONTINUE, CMDT_CONTINUE}, {"e2e4", CMDT_CANCEL, CMDT_CANCEL},
        {"e7e8q", CMDT_CANCEL, CMDT_CANCEL}, {"e7e8k", CMDT_CONTINUE, CMDT_CONTINUE},
        {"nonsense", CMDT_CONTINUE, CMDT_CONTINUE}, {"", CMDT_CONTINUE, CMDT_CONTINUE},
        // Console words: the console table decides outside analyze mode.
        {"perft 3", CMDT_CONTINUE, CMDT_CONTINUE}, {"printboard", CMDT_CONTINUE, CMDT_CONTINUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line is placed in last_input directly and not sent through run(), because just its
        // type is asked for; nothing is carried out, and the game stays as it is for the next row.
        strlcpy(last_input, c.line, sizeof last_input);
        chess->analyze = false;
        EXPECT_EQ(get_xboard_cmd_type(chess), c.basic);
        chess->analyze = true;
        EXPECT_EQ(get_xboard_cmd_type(chess), c.analyze);
    }
    // At the console the console rows come first, also for a running search.
    struct Console {
        // These rows ask the console's function, where "perft 3" cancels the search, although in
        // the table above the Xboard function lets it go on. Words that are just Xboard commands
        // or moves, such as "ping 1" and "e2e4", get the same answer as there.
        const char* line;
        int type;
    } console[] = {{"perft 3", CMDT_CANCEL}, {"printboard", CMDT_CONTINUE}, {"quit", CMDT_CANCEL},
                   {"xboard", CMDT_CONTINUE}, {"bench", CMDT_CANCEL}, {"ping 1", CMDT_CONTINUE},
                   {"e2e4", CMDT_CANCEL}, {"?", CMDT_FINISH}};
    chess->analyze = false;
    for (const Console& c : console) {
        SCOPED_TRACE(c.line);
        strlcpy(last_input, c.line, sizeof last_input);
        EXPECT_EQ(get_vantle_cmd_type(chess), c.type);
    }
    // With analyze mode on, the same function lets the search go on for a line that cancelled it a
    // moment ago, so the console rows do not come first in that mode.
    chess->analyze = true;
    strlcpy(last_input, "perft 3", sizeof last_input);
    EXPECT_EQ(get_vantle_cmd_type(chess), CMDT_CONTINUE);
    chess->analyze = false;
}

// An interface is told of a refused hash size by an Error line, the console
// by a sentence.
TEST_F(Xboard, RefusedMemorySize) {
    // 32768 MB is twice the upper limit. The size is read beforehand so that the last check holds
    // whatever size the table has when the test begins.
    const u64 size = get_hash_size();
    EXPECT_EQ(run("memory 32768"), "Error (hash size must be between 8 and 16384 MB): memory 32768\n");
    // The xboard flag alone picks the wording here: the line and the handler are the same in both
    // runs.
    chess->xboard = 0;
    EXPECT_EQ(run("memory 32768"), "Hash size must be between 8 and 16384 MB.\n");
    EXPECT_EQ(get_hash_size(), size);
}

TEST_F(Xboard, AnalyzeModeCommands) {
    // The flag is set by hand and no search is running, so the lines meet the analyze filter and
    // "." answers from the search data as it stands.
    chess->analyze = true;
    EXPECT_EQ(run("go"), "Error (unknown command): go\n");
    EXPECT_EQ(run("quit"), "Error (unknown command): quit\n");
    EXPECT_EQ(run("remove"), "Error (unknown command): remove\n");
    // The match covers the whole output: five numbers, each with a space after it, then the move.
    // With no move to show, the space after the fifth number stays.
    EXPECT_TRUE(std::regex_match(run("."), std::regex("stat01: \\d+ \\d+ \\d+ \\d+ \\d+ \n")));
    // The root move in the status line is written for the analysed board,
    // and a move that is not legal there (left by an earlier search) is not.
    chess->sd.root_move = str_to_move(&chess->board, "g1f3");
    EXPECT_TRUE(std::regex_match(run("."), std::regex("stat01: \\d+ \\d+ \\d+ \\d+ \\d+ Nf3\n")));
    // The order matters: e2e4 is turned into a move while the pawn can still play it, and playing
    // it afterwards is what makes the stored root move illegal on the new board.
    chess->sd.root_move = str_to_move(&chess->board, "e2e4");
    run("e2e4");
    EXPECT_TRUE(std::regex_match(run("."), std::regex("stat01: \\d+ \\d+ \\d+ \\d+ \\d+ \n")));
    run("undo");
    chess->sd.root_move = NULLMOVE;
    EXPECT_EQ(run("e2e4"), "");
    EXPECT_EQ(chess->board.nplies, 1);
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(chess->board.nplies, 0);
    // Leaving the mode prints nothing, whereas outside it "exit" is an unknown command, so the
    // silence itself shows that the mode was on.
    EXPECT_EQ(run("exit"), "");
    EXPECT_FALSE(chess->analyze);
}

// ---- Transcripts through the program ---------------------------------------

// Everything the program printed after its start-up lines.
std::string after_startup(const std::string& out) {
    const std::string mark = "Type \"help\" to display a list of commands\n";
    size_t at = out.find(mark);
    // A missing mark is reported by EXPECT because ASSERT cannot be used in a function that
    // returns a value. The whole output is then returned, so the comparison that follows fails
    // with the text in view.
    EXPECT_NE(at, std::string::npos) << out;
    return at == std::string::npos ? out : out.substr(at + mark.size());
}

// A HOME whose configuration switches the book off (and more when asked).
RunOptions home_with(const std::string& conf) {
    RunOptions opts;
    // The extra text is put after the two book lines, so it has to consist of complete lines, each
    // with its own line end.
    opts.env["HOME"] = make_config_home("bookmode = off\nlearn = off\n" + conf);
    // The program runs in a fresh directory apart from HOME, which lets a test look for
    // gamelog.txt, games.pgn or errlog.txt there and know that this run wrote them.
    opts.cwd = make_temp_dir();
    return opts;
}

// The book's place in the features of a program run with home_with.
std::string home_book(const RunOptions& opts) { return opts.env.at("HOME") + "/.local/share/vantle/book.bin"; }

TEST(XboardTranscript, EveryRowAnswers) {
    RunOptions opts = home_with("");
    // Accepted lines are mostly silent, so the expected text holds little but the refusals, in
    // input order. Near the end "result" ends the game and e7e5 is rejected; "undo" takes back
    // e2e4 and reopens the game, and e2e4 is then accepted again. That is why the last prompt
    // reads Black(1). No "quit" is given: the program ends with status 0 when its input ends.
    RunResult r = run_vantle(
        "xboard\nprotover 2\naccepted usermove\nrejected foo\ncomputer\notim 100\ntime 100\npost\nnopost\n"
        "name Some One\nlevel\nlevel 40\nlevel 40 5\nlevel 40 5 0\nst 3\nsd\nsd 0\nsd 5\nping\nping 7\n"
        "result\nsetboard\nsetboard not a fen\nmemory\nmemory 7\nmemory 16385\nmemory 8\negtpath\n"
        "egtpath gaviota /tmp\negtpath scorpio\n?\nhint\nbk\n.\nexit\nfrobnicate\n\n   \nforce\ne2e4\n"
        "e7e8k\ne2e5\ne7e5\nundo\ne7e5\nremove\ne2e4\nresult 1/2-1/2 {Draw}\ne7e5\nundo\ne2e4\nxboard\n",
        opts);
    EXPECT_EQ(r.status, 0);
    // The first prompt is printed before "xboard" is read. No further one may appear until Xboard
    // mode is left, as an interface would take it for an answer.
    EXPECT_EQ(after_startup(r.out),
              std::string("White(1): \n") + features(home_book(opts)) +
                  "MOVES_PER_TC parameter is needed.\nTIME_PER_TC parameter is needed.\n"
                  "TIME_INCREMENT parameter is needed.\nA ping number is needed.\npong 7\n"
                  "A result string is needed.\nA valid FEN string is needed.\nInvalid FEN string: not a fen\n"
                  "Error (hash size must be between 8 and 16384 MB): memory\n"
                  "Error (hash size must be between 8 and 16384 MB): memory 7\n"
                  "Error (hash size must be between 8 and 16384 MB): memory 16385\nEgt type and path are needed.\n"
                  "Unknown egt type: gaviota\nEgt path is needed.\nOpening book is disabled\n"
                  "Error (unknown command): .\nError (unknown command): exit\n"
                  "Error (unknown command): frobnicate\nError (unknown command): e7e8k\nIllegal move: e2e5\n"
                  "Error (the game is over, move rejected)\nXboard mode disabled.\nBlack(1): ");
    EXPECT_EQ(r.err, "");
}

TEST(XboardTranscript, OldProtocolReturnsToTheConsole) {
    RunResult r = run_vantle("xboard\nprotover 1\nquit\n", home_with(""));
    EXPECT_EQ(r.status, 0);
    // The second prompt shows that the engine is back at the console, where the "quit" after it is
    // read.
    EXPECT_EQ(after_startup(r.out), "White(1): \nXboard protocol 2 or newer is needed.\nWhite(1): ");
}

TEST(XboardTranscript, AnalyzeModeFilter) {
    // The first "quit" is refused in analyze mode and must not end the program; the one at the
    // end, after "exit", does. Moves, "undo", "new" and "setboard" are taken without a word, and
    // "." changes from a status line to an unknown command once the mode is left.
    RunResult r = run_vantle(
        "xboard\nanalyze\ngo\nquit\nlevel 40 5 0\nforce\n?\nremove\nresult 1-0\nanalyze\nping 3\nbk\n.\n"
        "e2e4\nundo\nnew\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\nexit\n.\nping 4\nquit\n",
        home_with(""));
    EXPECT_EQ(r.status, 0);
    std::string out = after_startup(r.out);
    // A pattern is needed because the numbers in the status line depend on how far the search got,
    // and whether it has a root move by then is open too. The rest is fixed text.
    std::regex expected(
        "White\\(1\\): \n"
        "Error \\(unknown command\\): go\nError \\(unknown command\\): quit\nError \\(unknown command\\): level\n"
        "Error \\(unknown command\\): force\nError \\(unknown command\\): \\?\nError \\(unknown command\\): remove\n"
        "Error \\(unknown command\\): result\nError \\(unknown command\\): analyze\npong 3\n"
        "Opening book is disabled\nstat01: \\d+ \\d+ \\d+ \\d+ \\d+ [^\n]*\n"
        "Error \\(unknown command\\): \\.\npong 4\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST(XboardTranscript, GameLogAndPgnRecordBytes) {
    RunOptions opts = home_with("logfile = on\n");
    char before[256], after[256];
    // The date is taken on both sides of the run, since midnight may fall within it; the records
    // may carry either one.
    get_date_for_pgn(before);
    // The first game ends in mate with d8h4, so the program prints the result itself and rejects
    // h2h3. The "result" line that follows must not add a second record: the file is expected to
    // hold one per game.
    RunResult r = run_vantle(
        "xboard\nprotover 2\nforce\nname Some One\nf2f3\ne7e5\ng2g4\nd8h4\nh2h3\nresult 0-1 {Black mates}\n"
        "new\nforce\ne2e4\nc7c5\ng1f3\nplayother\nresult 1-0\nquit\n",
        opts);
    get_date_for_pgn(after);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_startup(r.out), std::string("White(1): \n") + features(home_book(opts)) +
                                        "0-1 {Black mates}\nError (the game is over, move rejected)\n");
    // "new" started a fresh log; the second game is still in it.
    EXPECT_EQ(read_file(opts.cwd + "/gamelog.txt"), "\n1. e4 c5\n2. Nf3");
    // Each record has seven tags, then the moves, the result once more and two empty lines. The
    // moves are passed in with a line end in front, which makes the empty line between the tags
    // and the moves.
    auto record = [](const char* date, const char* white, const char* black, const char* result,
                     const char* moves) {
        return std::string("[Event \"?\"]\n[Site \"?\"]\n[Date \"") + date + "\"]\n[Round \"?\"]\n[White \"" + white +
               "\"]\n[Black \"" + black + "\"]\n[Result \"" + result + "\"]\n" + moves + " " + result + "\n\n\n";
    };
    std::string pgn = read_file(opts.cwd + "/games.pgn");
    // In the first game the engine played no side and counts as Black; in
    // the second "playother" with Black to move gave it White.
    std::string expect_a = record(before, "Some One", "Vantle", "0-1", "\n1. f3 e5\n2. g4 Qh4#") +
                           record(before, "Vantle", "Some One", "1-0", "\n1. e4 c5\n2. Nf3");
    std::string expect_b = record(after, "Some One", "Vantle", "0-1", "\n1. f3 e5\n2. g4 Qh4#") +
                           record(after, "Vantle", "Some One", "1-0", "\n1. e4 c5\n2. Nf3");
    EXPECT_TRUE(pgn == expect_a || pgn == expect_b) << pgn;
}

TEST(XboardTranscript, NoRecordsWithLoggingOff) {
    RunOptions opts = home_with("");
    // The old file gives the program something to delete. Without it, the check below would also
    // pass if nothing had been removed.
    write_file(opts.cwd + "/gamelog.txt", "old");
    RunResult r = run_vantle("xboard\nforce\ne2e4\nresult 1-0\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(path_exists(opts.cwd + "/gamelog.txt"));  // deleted by the new game at start-up
    EXPECT_FALSE(path_exists(opts.cwd + "/games.pgn"));
}

// The position stack holds 1024 entries and the search needs up to 127 of
// them above the game: game moves stop at ply 894.
TEST(XboardTranscript, LongGamesStopBeforeTheStackEnds) {
    // A game of 895 plies, played: the first 894 fit, the last not.
    std::vector<std::string> moves;
    {
        // The moves come as one text parted by white space. They are split so that the last two
        // can be sent again on their own after "undo".
        std::string text = long_quiet_game(START_FEN, 895), word;
        std::istringstream in(text);
        while (in >> word)
            moves.push_back(word);
    }
    ASSERT_EQ(moves.size(), 895u);
    std::string game;
    for (size_t i = 0; i < 894; i++)
        game += moves[i] + "\n";
    // After the 894 moves that fit, the last one is refused, "go" gives no move and "analyze"
    // searches nothing. The "exit" after it prints no error, so analyze mode was entered all the
    // same. Taking one move back makes room for exactly one: moves[893] is accepted again and
    // moves[894] refused a second time.
    RunResult r = run_vantle(
        "xboard\nforce\n" + game + moves[894] + "\nsd 64\ngo\nanalyze\nexit\nundo\n" + moves[893] + "\n" +
            moves[894] + "\nxboard\nprintboard\nquit\n",
        home_with(""));
    EXPECT_EQ(r.status, 0);
    const char* refused = "Error (the game is too long, move rejected)\n";
    std::string out = after_startup(r.out);
    // 894 plies are 447 full moves, so White is to move at move 448, as the prompt says.
    const std::string head = std::string("White(1): \n") + refused +
                             "Error (the game is too long, the engine stops playing)\n" +
                             "Error (the game is too long to analyze)\n" + refused + "Xboard mode disabled.\nWhite(448): \n";
    // Just the beginning is compared, because the board drawing of "printboard" follows; the
    // pattern after it picks out the FEN and the final prompt.
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_search(out, std::regex("\nFen: [^ ]+ w - - \\d+ 448\nWhite\\(448\\): $"))) << out;
}

// A set-up position takes no room on the stack, whatever its move number.
TEST(XboardTranscript, MoveNumbersOfASetUpPositionTakeNoRoom) {
    // Move 511 with White to move is ply 1020, beyond the 894 at which a played game stops, yet
    // two moves and a search must still be possible. After e1d1 and e8d8 it is move 512, and the
    // engine's reply for White leaves Black to move, hence the prompt Black(512).
    RunResult r = run_vantle("xboard\nsetboard 4k3/8/8/3p4/3P4/8/8/4K3 w - - 0 511\nforce\ne1d1\ne8d8\nsd 2\ngo\n"
                             "xboard\nquit\n",
                             home_with(""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("too long"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nmove [a-h][1-8][a-h][1-8]\nXboard mode disabled.\nBlack\\(512\\): ")))
        << r.out;
}

// After a refused "setboard" the engine does not know the interface's
// position: it makes no move and analyses nothing until "new" or a good
// "setboard" (moves the user plays are still taken, on the board it has).
TEST(XboardTranscript, RefusedSetboardGivesNoMove) {
    // Two kinds of bad FEN are sent, a broken board and a move number beyond 32 bits, and each
    // must block "go". The last "setboard" is good and lifts the block; there a1a8 mates at once,
    // so the move expected from the engine is certain.
    RunResult r = run_vantle("xboard\nprotover 2\nnew\nsetboard 8/8 w - -\nsd 2\ngo\nhint\nanalyze\nexit\n"
                             "setboard 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 5000000000\ngo\n"
                             "setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 80\ngo\nping 1\nquit\n",
                             home_with(""));
    EXPECT_EQ(r.status, 0);
    const std::string no_move = "Error (the last position was refused, the engine does not move)\n";
    // The messages are searched for as one unbroken piece, which also proves that "hint" and
    // "exit" in between printed nothing.
    size_t at = r.out.find("Invalid FEN string: 8/8 w - -\n" + no_move +
                           "Error (the last position was refused, nothing to analyze)\n"
                           "Invalid FEN string: 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 5000000000\n" + no_move);
    EXPECT_NE(at, std::string::npos) << r.out;
    // The first "move " after the refusals must be the mating move, so no move was made before it.
    // The blank at the end of the search text matters, as the refusal itself ends in "move)". If
    // neither text were found both sides would be equal, which is why the next check is needed.
    EXPECT_EQ(r.out.find("move ", at), r.out.find("move a1a8\n", at)) << r.out;
    EXPECT_NE(r.out.find("move a1a8\n", at), std::string::npos) << r.out;
}

// "egtpath" loads the library it is pointed at, once.
TEST(XboardTranscript, EgtpathLoadsTheLibrary) {
    std::string bin = VANTLE_BIN;
    // The test library is looked for in a folder beside the program under test, so the path is cut
    // from the program's own. A build without that library skips the test.
    std::string dir = bin.substr(0, bin.rfind('/')) + "/egbb/null";
    if (!path_exists(dir + "/egbbso.so"))
        GTEST_SKIP() << "no null bitbase library in " << dir;
    // The same folder is given without and then with the closing '/'. Both name one library, so
    // the second command must find it loaded and say so on standard error, leaving standard output
    // with the prompt alone.
    RunResult r = run_vantle("xboard\negtpath scorpio " + dir + "\negtpath scorpio " + dir + "/\nquit\n",
                             home_with(""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_startup(r.out), "White(1): \n");
    EXPECT_EQ(r.err, "Bitbases are already loaded\n");
}

// XBoard as installed names a bitbase folder of its own ("egtpath scorpio
// /EGT/bitbases"), seldom there: no bitbases, said as a comment line with
// no words of the system's (XBoard takes "No such file" for a failed
// start), nothing on standard error, and the engine plays. A load type the
// configuration sets to off stands.
TEST(XboardTranscript, EgtpathWithoutALibrary) {
    std::string bin = VANTLE_BIN;
    std::string null_dir = bin.substr(0, bin.rfind('/')) + "/egbb/null/";
    // One folder exists but is empty, the other holds a file of the right name that is no library.
    // The first is reported as having no library, the second as one that can't be loaded.
    std::string empty = make_temp_dir() + "/", junk = make_temp_dir() + "/";
    write_file(junk + "egbbso.so", "not a shared library\n");
    struct Case {
        std::string conf, dir, said;
        bool xboard;
    } cases[] = {
        {"", "/no/such/folder/", "# No endgame bitbases: no bitbase library /no/such/folder/egbbso.so\n", true},
        {"", empty, "# No endgame bitbases: no bitbase library " + empty + "egbbso.so\n", true},
        {"", junk, "# No endgame bitbases: Can't load egbb library " + junk + "egbbso.so\n", true},
        {"egbb_load_type = off\n", null_dir,
         "# Endgame bitbases are off in the configuration: " + null_dir + " is not loaded\n", true},
        // At the console the same words, as a line of their own.
        {"", "/no/such/folder", "No endgame bitbases: no bitbase library /no/such/folder/egbbso.so\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf + c.dir);
        // The log is switched on for each case because the system's own words on a failed load are
        // expected in errlog.txt and must not show in the output.
        RunOptions opts = home_with("logfile = on\n" + c.conf);
        // Without these two lines the commands are read at the console, where the message comes
        // without the leading "# ".
        std::string start = c.xboard ? "xboard\nprotover 2\n" : "";
        // Twice: a second folder is tried as the first was.
        RunResult r = run_vantle(start + "egtpath scorpio " + c.dir + "\negtpath scorpio " + c.dir +
                                     "\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\nsd 3\ngo\nquit\n",
                                 opts);
        EXPECT_EQ(r.status, 0);
        std::string out = after_startup(r.out);
        size_t first = out.find(c.said);
        EXPECT_NE(first, std::string::npos) << out;
        // Starting one character after the first find makes this a second occurrence, so the
        // repeated command was answered again.
        EXPECT_NE(out.find(c.said, first + 1), std::string::npos) << out;
        EXPECT_NE(out.find("move a1a8\n"), std::string::npos) << out;
        for (const std::string& text : {out, r.err})
            for (const char* bad : {"No such file", "not found", "Permission denied"})
                EXPECT_EQ(text.find(bad), std::string::npos) << bad << ": " << text;
        EXPECT_EQ(r.err, "");
        // The system's words on a library that is there but refused are
        // kept in the log.
        if (c.dir == junk) {
            std::string log = read_file(opts.cwd + "/errlog.txt");
            // The log entry goes on after the path with a colon and the system's reason, while the
            // line sent to the interface ends at the path.
            EXPECT_NE(log.find("Can't load egbb library " + junk + "egbbso.so: "), std::string::npos) << log;
        }
    }
}

// "result" teaches the book only games the engine lost; with no side it
// counts as Black. An empty book announces its creation on the first lesson.
TEST(XboardTranscript, ResultLearnsFromLostGamesOnly) {
    // The moves decide the engine's side. After "force" it has none and counts as Black, so 1-0 is
    // a loss; "playother" after g1f3, with Black to move, gives it White, and then 0-1 is the
    // loss. Draws and unfinished games teach nothing.
    struct Case {
        const char* moves;  // after "force"
        const char* result;
        bool learns;
    } cases[] = {
        {"e2e4\ne7e5\n", "1-0", true},
        {"e2e4\ne7e5\n", "0-1", false},
        {"e2e4\ne7e5\n", "1/2-1/2", false},
        {"e2e4\ne7e5\n", "*", false},
        {"e2e4\ne7e5\ng1f3\nplayother\n", "0-1", true},  // the engine plays White
        {"e2e4\ne7e5\ng1f3\nplayother\n", "1-0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moves) + c.result);
        // home_with is not used here, since its configuration turns the book and learning off. The
        // empty HOME holds no book, so the creation message appears exactly when a lesson is
        // written.
        RunOptions opts;
        opts.env["HOME"] = make_temp_dir();
        RunResult r = run_vantle(std::string("xboard\nforce\n") + c.moves + "result " + c.result + "\nquit\n", opts);
        EXPECT_EQ(r.status, 0);
        // Comparing with the flag checks both directions: the message has to be there after a loss
        // and must be missing otherwise.
        EXPECT_EQ(after_startup(r.out).find("Creating a new opening book...\n") != std::string::npos, c.learns)
            << r.out;
    }
}

}  // namespace
