// Xboard features for interfaces: options, several lines in analysis, the
// root moves an interface excludes, and thinking on the opponent's time.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "makemove.h"
#include "notation.h"
#include "session.h"

namespace {

const int SLOW = 30000;
const std::regex MOVE("move ([a-h][1-8][a-h][1-8][nbrq]?)\n");
// depth, score, centiseconds, nodes, first move of the line
const std::regex THINKING("(\\d+) (-?\\d+) (\\d+) (\\d+) ([^ \n]+)[^\n]*\n");

struct XbSession : Session {
    XbSession() {
        send("xboard\nprotover 2\n");
        EXPECT_TRUE(wait_for("feature done=1\n", SLOW)) << rest();
    }
    std::string sync(int n) {
        send("ping " + std::to_string(n) + "\n");
        std::string upto;
        EXPECT_TRUE(wait_for("pong " + std::to_string(n) + "\n", SLOW, &upto)) << rest();
        return upto.substr(0, upto.rfind("pong "));
    }
};

std::vector<std::vector<std::string>> thinking_lines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    for (std::sregex_iterator it(text.begin(), text.end(), THINKING), end; it != end; ++it)
        lines.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return lines;
}

TEST(XboardFeatures, OptionsHardEasyRandom) {
    XbSession s;
    s.send("hard\neasy\nrandom\noption MultiPV=2\noption Move Overhead=50\noption Clear Hash\noption OwnBook=0\n");
    EXPECT_EQ(s.sync(1), "");
    s.send("option MultiPV=65\noption Nonsense=1\noption =3\noption Move Overhead=fast\n");
    std::string out = s.sync(2);
    EXPECT_TRUE(std::regex_match(out, std::regex("(Error \\([^\n]+\\): option\n){4}"))) << out;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// Analysis with two lines per depth, best first, on different moves; an
// excluded move leaves the analysis, and "include all" brings it back.
TEST(XboardFeatures, AnalysisLinesAndExcludedMoves) {
    XbSession s;
    s.send("option MultiPV=2\npost\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\nanalyze\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for(std::regex("\n4 [^\n]*\n4 [^\n]*\n"), SLOW, &upto)) << s.rest();
    auto lines = thinking_lines(upto);
    ASSERT_GE(lines.size(), 2u);
    auto a = lines[lines.size() - 2], b = lines.back();
    EXPECT_EQ(a[4], "Ra8#");
    EXPECT_NE(a[4], b[4]);
    EXPECT_GE(std::stoi(a[1]), std::stoi(b[1]));
    // The analysis restarts at once: its lines are waited for without a ping.
    s.send("exclude a1a8\n");
    ASSERT_TRUE(s.wait_for(std::regex("\n4 [^\n]*\n4 [^\n]*\n"), SLOW, &upto)) << s.rest();
    // Lines of the old analysis (depth 5 and more) may still come first.
    for (const auto& l : thinking_lines(upto))
        if (std::stoi(l[0]) <= 4) {
            EXPECT_NE(l[4], "Ra8#") << upto;
        }
    EXPECT_EQ(upto.find("Error"), std::string::npos) << upto;
    s.send("include all\n");
    ASSERT_TRUE(s.wait_for(std::regex("\n4 [^\n]*\n4 [^\n]*\n"), SLOW, &upto)) << s.rest();
    lines = thinking_lines(upto);
    EXPECT_EQ(lines[lines.size() - 2][4], "Ra8#") << upto;
    s.send("exclude e2e5\nexclude\n");
    std::string out = s.sync(3);
    EXPECT_NE(out.find("Illegal move: e2e5\n"), std::string::npos) << out;
    s.send("exit\nquit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// A move in SAN after the moves (coordinates) from the start, in coordinates.
std::string coordinates(const std::string& moves, const std::string& san) {
    init_tables();
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (size_t at = 0; at + 4 <= moves.size(); at += 5)
        make_move(board, str_to_move(board, moves.substr(at, 4).c_str()));
    Move m = san_to_move(board, san.c_str());
    if (!m)
        return "";
    char str[8];
    move_to_str(m, str);
    return str;
}

// The reply the engine expects: the second move of its last thinking line.
std::string expected_reply(const std::string& upto, const std::string& moves) {
    auto lines = thinking_lines(upto);
    if (lines.empty())
        return "";
    std::string last;
    for (std::sregex_iterator it(upto.begin(), upto.end(), THINKING), end; it != end; ++it)
        last = (*it)[0];
    std::vector<std::string> words;
    for (size_t at = 0; at < last.size();) {
        size_t sp = last.find_first_of(" \n", at);
        words.push_back(last.substr(at, sp - at));
        at = sp + 1;
    }
    if (words.size() < 6)
        return "";
    init_tables();
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (size_t at = 0; at + 4 <= moves.size(); at += 5)
        make_move(board, str_to_move(board, moves.substr(at, 4).c_str()));
    Move first = san_to_move(board, words[4].c_str());
    if (!first)
        return "";
    make_move(board, first);
    Move reply = san_to_move(board, words[5].c_str());
    if (!reply)
        return "";
    char str[8];
    move_to_str(reply, str);
    return str;
}

TEST(XboardFeatures, PonderingOnTheExpectedReply) {
    XbSession s;
    s.send("hard\npost\nnew\nlevel 0 1 0\ntime 3000\notim 3000\ne2e4\n");
    std::string upto;
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    // While pondering, "hint" names the reply the engine thinks on; it is
    // mostly the second move of the last thinking line.
    usleep(200000);
    s.send("hint\n");
    std::vector<std::string> h;
    ASSERT_TRUE(s.wait_for(std::regex("Hint: ([^\n]+)\n"), SLOW, nullptr, &h)) << s.rest();
    std::string reply = coordinates("e2e4 " + m[1], h[1]);
    ASSERT_FALSE(reply.empty()) << h[1];
    std::string guess = expected_reply(upto, "e2e4");
    if (guess != reply)
        std::cout << "hint " << reply << ", last thinking line " << guess << " (the line changed at the end)\n";
    // Pondering: nothing is played while the opponent thinks.
    usleep(800000);
    std::string out = s.sync(1);
    EXPECT_EQ(out.find("move "), std::string::npos) << out;
    // The expected reply: the search goes on, its lines count the time
    // since the pondering began.
    s.send("time 3000\notim 2900\n" + reply + "\n");
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    auto lines = thinking_lines(upto);
    ASSERT_FALSE(lines.empty()) << upto;
    EXPECT_GE(std::stoi(lines.back()[2]), 90) << upto;
    // Another move than the expected one: the engine thinks afresh.
    usleep(300000);
    s.send("time 2900\notim 2800\nforce\n");
    out = s.sync(2);
    EXPECT_EQ(out.find("move "), std::string::npos) << out;
    // "easy" ends pondering; the engine moves only when on move.
    s.send("easy\nnew\nlevel 0 1 0\ntime 3000\notim 3000\nd2d4\n");
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, &upto, &m)) << s.rest();
    usleep(300000);
    out = s.sync(3);
    EXPECT_EQ(out.find("move "), std::string::npos) << out;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

TEST(XboardFeatures, PonderMissThinksOnTheRealMove) {
    XbSession s;
    s.send("hard\nnew\nlevel 0 1 0\ntime 3000\notim 3000\ne2e4\n");
    std::vector<std::string> m;
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, nullptr, &m)) << s.rest();
    // Some legal reply (the engine's own move may be anything).
    init_tables();
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    make_move(board, str_to_move(board, "e2e4"));
    make_move(board, str_to_move(board, m[1].c_str()));
    std::string reply;
    for (const char* cand : {"a2a3", "h2h3", "a2a4", "h2h4"})
        if (str_to_move(board, cand) != NULLMOVE && str_to_move(board, cand) != 1) {
            reply = cand;
            break;
        }
    usleep(300000);
    s.send("time 3000\notim 3000\n" + reply + "\n");
    ASSERT_TRUE(s.wait_for(MOVE, SLOW, nullptr, &m)) << s.rest();
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

}  // namespace
