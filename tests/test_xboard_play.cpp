// Whole games and running searches through the program, driven line by line
// as an interface drives it: each line is sent only when the engine's last
// answer has arrived, since a line that waits while the engine thinks is a
// command to the running search. Tests that need thinking lines skip while
// the search is a stand-in that finds no move.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "session.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

namespace {

const std::regex THINKING("\n(\\d+) (-?\\d+) (\\d+) (\\d+)[^\n]*\n");
const std::regex MOVE("move ([a-h][1-8][a-h][1-8][nbrq]?)\n");
const int SLOW = 30000;  // for answers that take well under a second

// Whether the search is the real one: it posts thinking lines.
bool search_posts() {
    static int known = -1;
    if (known < 0) {
        Session s;
        s.send("xboard\nprotover 2\npost\nsd 3\ngo\n");
        std::string upto;
        known = s.wait_for(MOVE, 60000, &upto) && std::regex_search(upto, THINKING) ? 1 : 0;
        s.send("quit\n");
        s.wait_exit(SLOW);
    }
    return known == 1;
}

// The tests below need thinking lines. A search that stops posting them is
// a fault: these tests fail then rather than skip, which would leave a
// green run behind a broken search.
#define NEED_SEARCH() ASSERT_TRUE(search_posts()) << "the search posts no thinking lines"

// Our copy of the game, to check the engine's moves and to answer them.
struct Referee {
    Board board;
    Referee() {
        init_tables();
        EXPECT_EQ(fen_to_board(&board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    }
    bool play(const std::string& word) {
        Move m = str_to_move(&board, word.c_str());
        if (m == NULLMOVE || m == 1)
            return false;
        make_move(&board, m);
        return true;
    }
    std::string first_legal() {
        MoveList list;
        gen_moves(&board, &list);
        if (!list.nmoves)
            return "";
        char s[8];
        move_to_str(list.moves[0], s);
        return s;
    }
};

TEST(Play, ConsoleGame) {
    Session s;
    ASSERT_TRUE(s.wait_for("White(1): ", SLOW));
    s64 sent = get_ms();
    s.send("e2e4\n");
    std::string upto;
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    s64 elapsed = get_ms() - sent;
    std::string reply = m[1];
    EXPECT_EQ(upto, "\nr n b q k b n r\np p p p p p p p\n. . . . . . . .\n. . . . . . . .\n. . . . P . . .\n"
                    ". . . . . . . .\nP P P P . P P P\nR N B Q K B N R\n\n"
                    "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\nmove " + reply + "\n");
    Referee ref;
    ASSERT_TRUE(ref.play("e2e4"));
    ASSERT_TRUE(ref.play(reply)) << reply;
    char fen[256];
    board_to_fen(&ref.board, fen);
    ASSERT_TRUE(s.wait_for("White(2): ", SLOW, &upto));
    std::string tail = std::string("\n\nFen: ") + fen + "\nWhite(2): ";
    EXPECT_TRUE(upto.ends_with(tail)) << upto;
    // The default budget is two seconds a move at the console; the bound
    // leaves a slow, loaded machine seconds more.
    if (search_posts()) {
        EXPECT_LT(elapsed, 10000);
    }
    std::cout << "engine reply after " << elapsed << " ms\n";
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    EXPECT_EQ(s.err, "");
}

// A short game under the protocol: every engine move is legal.
TEST(Play, XboardGame) {
    Session s;
    s.send("xboard\nprotover 2\n");
    ASSERT_TRUE(s.wait_for("done=1\n", SLOW));
    s.send("new\nlevel 0 0:10 0.1\npost\nsd 3\ntime 1000\notim 1000\ne2e4\n");
    Referee ref;
    ASSERT_TRUE(ref.play("e2e4"));
    for (int i = 0; i < 6; i++) {
        std::string upto;
        std::vector<std::string> m;
        ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
        EXPECT_EQ(upto.find("Error"), std::string::npos) << upto;
        std::string reply = m[1];
        ASSERT_TRUE(ref.play(reply)) << reply;
        std::string mine = ref.first_legal();
        ASSERT_TRUE(ref.play(mine));
        s.send("time 1000\notim 1000\n" + mine + "\n");
    }
    ASSERT_TRUE(s.wait_for(MOVE, SLOW)) << s.rest();
    s.send("result 1/2-1/2 {adjourned}\nquit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    EXPECT_EQ(s.rest().find("Error"), std::string::npos) << s.rest();
    EXPECT_EQ(s.err, "");
}

// A set-up position without a legal move: the result, never a null move.
TEST(Play, NoLegalMoveAnnouncesTheResult) {
    Session s;
    s.send("xboard\nsetboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo\nping 1\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto));
    EXPECT_EQ(upto, "White(1): \n1/2-1/2 {Stalemate}\npong 1\n");
    s.send("setboard R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1\ngo\nh7h6\nping 2\n");
    ASSERT_TRUE(s.wait_for("pong 2\n", SLOW, &upto));
    EXPECT_EQ(upto, "1-0 {White mates}\nError (the game is over, move rejected)\npong 2\n");
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// One ply below the game-length bound the engine may still search, to any
// depth; its move fills the game.
TEST(Play, EngineAtTheEndOfTheStack) {
    // A game played to ply 893: the engine's move is the last that fits.
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    std::string game = long_quiet_game(start, 893);
    Session s;
    std::string lines = "xboard\nforce\n" + game + "\n";
    for (char& c : lines)
        if (c == ' ')
            c = '\n';
    s.send(lines + "st 1\nsd 64\ngo\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, nullptr, &m)) << s.rest();
    // A legal reply, refused for want of room.
    Board* b = board_from_fen(start);
    std::string all = game + " " + m[1];
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(' ', at);
        std::string word = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        Move mv = str_to_move(b, word.c_str());
        ASSERT_TRUE(mv != NULLMOVE && mv != 1) << word;
        if (b->nplies >= MAX_PLIES - 2) {
            int keep = b->posp->fifty;
            memmove((void*)b->pos, (const void*)(b->posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
            b->nplies = keep;
            b->posp = &b->pos[keep];
        }
        make_move(b, mv);
        at = end == std::string::npos ? all.size() : end + 1;
    }
    MoveList replies;
    gen_moves(b, &replies);
    ASSERT_GT(replies.nmoves, 0);
    char reply[8];
    move_to_str(replies.moves[0], reply);
    s.send(std::string(reply) + "\nping 1\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto));
    EXPECT_EQ(upto, "Error (the game is too long, move rejected)\npong 1\n");
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    EXPECT_EQ(s.err, "");
}

// "ping", "time" and "." while thinking are answered at once and the search
// goes on; "?" then makes it move at once.
TEST(Play, CommandsDuringASearch) {
    NEED_SEARCH();
    Session s;
    s.send("xboard\nprotover 2\nnew\npost\nst 100\ngo\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(THINKING, SLOW, nullptr, &m)) << s.rest();
    int depth = std::stoi(m[1]);
    s.send("ping 7\ntime 100000\notim 100000\n.\nhint\nbogus\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 7\n", SLOW, &upto));
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    ASSERT_TRUE(s.wait_for("Error (unknown command): bogus\n", SLOW, &upto));
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    // "." belongs to analyze mode: outside it, it is refused like any word.
    EXPECT_NE(upto.find("Error (unknown command): .\n"), std::string::npos) << upto;
    // The search goes on: a deeper iteration finishes.
    ASSERT_TRUE(s.wait_for(THINKING, SLOW, &upto, &m)) << s.rest();
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    EXPECT_GT(std::stoi(m[1]), depth);
    s64 sent = get_ms();
    s.send("?\n");
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, nullptr, &m)) << s.rest();
    EXPECT_LT(get_ms() - sent, 20000);  // far below the 100 s the move had
    Referee ref;
    EXPECT_TRUE(ref.play(m[1]));
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// "force" (as every other command that changes the game) stops the search
// without a move; the engine then plays no side until "go".
TEST(Play, ForceStopsTheSearchWithoutAMove) {
    NEED_SEARCH();
    Session s;
    s.send("xboard\nprotover 2\nnew\npost\nst 100\ngo\n");
    ASSERT_TRUE(s.wait_for(THINKING, SLOW)) << s.rest();
    s.send("force\nping 9\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 9\n", SLOW, &upto));
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    s.send("e2e4\nping 10\n");  // the engine has no side: no answer
    ASSERT_TRUE(s.wait_for("pong 10\n", SLOW, &upto));
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    s.send("sd 2\ngo\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    Referee ref;
    ref.play("e2e4");
    EXPECT_TRUE(ref.play(m[1]));
    // A move while it thinks: no answer to the old position, the move is made.
    s.send("force\nundo\nsd 64\nst 100\ngo\n");
    ASSERT_TRUE(s.wait_for(THINKING, SLOW)) << s.rest();
    s.send("e7e5\nping 11\n");
    ASSERT_TRUE(s.wait_for("pong 11\n", SLOW, &upto));
    EXPECT_EQ(upto.find("move "), std::string::npos) << upto;
    EXPECT_EQ(upto.find("Illegal"), std::string::npos) << upto;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// "quit" while thinking, and the end of the input while thinking, end the
// program without a move, at the console and under the protocol.
TEST(Play, QuitAndEndOfInputWhileThinking) {
    NEED_SEARCH();
    for (int eof = 0; eof <= 1; eof++) {
        SCOPED_TRACE(eof ? "end of input" : "quit");
        Session s;
        s.send("xboard\nprotover 2\nnew\npost\nst 100\ngo\n");
        ASSERT_TRUE(s.wait_for(THINKING, SLOW)) << s.rest();
        if (eof)
            s.close_input();
        else
            s.send("quit\n");
        EXPECT_EQ(s.wait_exit(SLOW), 0);
        EXPECT_EQ(s.rest().find("move "), std::string::npos) << s.rest();
    }
    Session c;
    ASSERT_TRUE(c.wait_for("White(1): ", SLOW));
    c.send("e2e4\n");
    c.close_input();
    EXPECT_EQ(c.wait_exit(SLOW), 0);
    EXPECT_EQ(c.rest().find("move "), std::string::npos) << c.rest();
}

TEST(Play, EngineMatesAndResigns) {
    NEED_SEARCH();
    Session s;
    s.send("xboard\nprotover 2\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nsd 4\ngo\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("move a1a8\n1-0 {White mates}\n", SLOW, &upto)) << s.rest();
    s.send("g8h8\nping 1\n");
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto));
    EXPECT_EQ(upto, "Error (the game is over, move rejected)\npong 1\n");
    // Mated in two plies whatever it plays: Black resigns without moving.
    s.send("setboard k7/8/1K6/8/8/8/8/7R b - - 0 1\ngo\nping 2\n");
    ASSERT_TRUE(s.wait_for("pong 2\n", SLOW, &upto));
    EXPECT_EQ(upto, "1-0 {Black resigns}\npong 2\n");
    s.send("a8b8\nping 3\n");
    ASSERT_TRUE(s.wait_for("pong 3\n", SLOW, &upto));
    EXPECT_EQ(upto, "Error (the game is over, move rejected)\npong 3\n");
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// The engine's searched moves carry their score in the game log.
TEST(Play, GameLogScoresTheEngineMoves) {
    NEED_SEARCH();
    Session s("logfile = on\n");
    s.send("xboard\nprotover 2\nnew\nsd 3\ne2e4\n");
    ASSERT_TRUE(s.wait_for(MOVE, SLOW)) << s.rest();
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    std::string log = read_file(s.cwd + "/gamelog.txt");
    EXPECT_TRUE(std::regex_match(log, std::regex("\n1\\. e4 [A-Za-z][a-h1-8x=QRBN+#]* \\{(\\+\\d+\\.\\d\\d|-\\d+\\.\\d\\d|0\\.00)\\}")))
        << log;
}

// At the console, lines typed while the engine thinks: the inspection
// commands and errors are answered at once from the game position, and the
// search goes on to its move (with the debugging statistics after it).
TEST(Play, ConsoleCommandsWhileThinking) {
    NEED_SEARCH();
    Session s;
    ASSERT_TRUE(s.wait_for("White(1): ", SLOW));
    s.send("e2e4\nprintboard\nfrobnicate\ndebug\n");
    std::string upto;
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    const std::string fen = "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n";
    size_t first = upto.find(fen);
    ASSERT_NE(first, std::string::npos) << upto;
    EXPECT_TRUE(upto.substr(first + fen.size()).starts_with("\nr n b q k b n r\n")) << upto;
    EXPECT_TRUE(upto.ends_with(fen + "Error (unknown command): frobnicate\nDebugging mode ON\nmove " + m[1] + "\n"))
        << upto;
    ASSERT_TRUE(s.wait_for("White(2): ", SLOW, &upto));
    for (const char* line : {"\nMain nodes searched: ", "\nQuiescence nodes searched: ", "\nScore: "})
        EXPECT_NE(upto.find(line), std::string::npos) << line << upto;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// "hint" names the table move of the position: after taking back the
// engine's move, the move it had found there.
TEST(Play, HintAfterASearch) {
    NEED_SEARCH();
    Session s;
    s.send("xboard\nprotover 2\nnew\nsd 4\ngo\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, nullptr, &m)) << s.rest();
    Referee ref;
    Move played = str_to_move(&ref.board, m[1].c_str());
    ASSERT_NE(played, NULLMOVE);
    char san[256];
    move_to_san(san, &ref.board, played);
    s.send("force\nundo\nhint\nping 1\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("pong 1\n", SLOW, &upto));
    EXPECT_EQ(upto, std::string("Hint: ") + san + "\npong 1\n");
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// The answer to "." in analysis counts the nodes of the whole search so
// far, as the thinking lines do (not only the iteration in progress), in
// both search styles.
TEST(Play, AnalysisStatusCountsTheWholeSearch) {
    NEED_SEARCH();
    const std::regex thinking("(?:^|\n) *([0-9]+) +-?[0-9]+ +[0-9]+ +([0-9]+) [^\n]*\n");
    for (const char* style : {"classic", "strong"}) {
        SCOPED_TRACE(style);
        Session s;
        s.send(std::string("xboard\nprotover 2\noption Search=") + style + "\npost\nanalyze\n");
        // A line after a few iterations, so that finished ones count.
        u64 shown = 0;
        for (;;) {
            std::vector<std::string> m;
            ASSERT_TRUE(s.wait_for(thinking, SLOW, nullptr, &m)) << s.rest();
            shown = std::stoull(m[2]);
            if (std::stoi(m[1]) >= 6 && shown >= 20000)
                break;
        }
        s.send(".\n");
        std::vector<std::string> m;
        std::string upto;
        ASSERT_TRUE(s.wait_for(std::regex("stat01: [0-9]+ ([0-9]+) [0-9]+ [0-9]+ [0-9]+ [^\n]*\n"), SLOW, &upto, &m))
            << s.rest();
        // Lines that came between: the count only grows.
        for (std::sregex_iterator it(upto.begin(), upto.end(), thinking), end; it != end; ++it)
            shown = std::max(shown, (u64)std::stoull((*it)[2]));
        EXPECT_GE(std::stoull(m[1]), shown) << upto;
        s.send("exit\nquit\n");
        EXPECT_EQ(s.wait_exit(SLOW), 0);
    }
}

}  // namespace
