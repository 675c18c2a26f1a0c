// test_lines.cpp - the lines a search shows: every move of every line
// legal where it is played, a mate's line up to the mate, and the last line
// before the move is the move played, in both search styles, over UCI and
// through the hooks Xboard's thinking output reads.
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chess.h"
#include "engine.h"
#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "search.h"
#include "session.h"
#include "smp.h"

namespace {

const int SLOW = 30000;
const std::regex BESTMOVE("bestmove (\\S+)[^\n]*\n");
const std::regex SCORE(" score (cp|mate) (-?\\d+)");
const std::regex MULTIPV(" multipv (\\d+)");

// A UCI session in a search style, with MultiPV and Threads set.
struct LineSession : Session {
    LineSession(const std::string& style, int multipv, int threads = 1) {
        send("uci\nsetoption name Search value " + style + "\nsetoption name MultiPV value " +
             std::to_string(multipv) + "\nsetoption name Threads value " + std::to_string(threads) + "\n");
        EXPECT_TRUE(wait_for("uciok\n", SLOW)) << rest();
    }
    // The info lines with a line, and the move played.
    std::vector<std::string> search(const std::string& fen, const std::string& go, std::string* best) {
        send("ucinewgame\nposition fen " + fen + "\n" + go + "\n");
        std::string upto;
        std::vector<std::string> m;
        EXPECT_TRUE(wait_for(BESTMOVE, SLOW, &upto, &m)) << rest();
        *best = m.size() > 1 ? m[1] : "";
        std::vector<std::string> lines;
        std::istringstream in(upto);
        for (std::string l; std::getline(in, l);)
            if (l.starts_with("info ") && l.find(" pv ") != std::string::npos)
                lines.push_back(l);
        return lines;
    }
};

std::vector<std::string> pv_moves(const std::string& line) {
    std::istringstream in(line.substr(line.find(" pv ") + 4));
    std::vector<std::string> moves;
    for (std::string m; in >> m;)
        moves.push_back(m);
    return moves;
}

// What is wrong with an info line from fen: an illegal move, or a mate
// score whose line does not end in that mate (2n - 1 plies for the side
// that mates in n, 2n for the side mated); empty when nothing is.
std::string line_fault(const std::string& fen, const std::string& line) {
    Board* b = board_from_fen(fen.c_str());
    const std::vector<std::string> moves = pv_moves(line);
    for (size_t i = 0; i < moves.size(); i++) {
        Move m = str_to_move(b, moves[i].c_str());
        if (m == NULLMOVE || m == NOT_A_MOVE)
            return "illegal move " + moves[i] + " at ply " + std::to_string(i + 1);
        make_move(b, m);
    }
    std::smatch s;
    if (std::regex_search(line, s, SCORE) && s[1] == "mate") {
        const int n = std::stoi(s[2]);
        const size_t plies = (size_t)(n > 0 ? 2 * n - 1 : -2 * n);
        MoveList list;
        gen_moves(b, &list);
        if (moves.size() != plies || !b->posp->in_check || list.nmoves)
            return "a line of " + std::to_string(moves.size()) + " plies that is no mate in " +
                   std::to_string(plies);
    }
    return "";
}

int multipv_of(const std::string& line) {
    std::smatch m;
    return std::regex_search(line, m, MULTIPV) ? std::stoi(m[1]) : 1;
}

// Every line sound, and the last one the best line of the move played.
void expect_sound_search(const std::vector<std::string>& lines, const std::string& fen, const std::string& best,
                         const std::string& what) {
    ASSERT_FALSE(lines.empty()) << what;
    for (const std::string& l : lines)
        EXPECT_EQ(line_fault(fen, l), "") << what << "\n" << l;
    EXPECT_EQ(multipv_of(lines.back()), 1) << what << "\n" << lines.back();
    EXPECT_EQ(pv_moves(lines.back())[0], best) << what << "\n" << lines.back();
}

}  // namespace

// Positions where the lines went wrong: after a mate the strong style's
// line went on with moves of an earlier move's line (moves of the mated
// side); a mate's line stopped before the mate where the quiescence search
// had found its end (both styles); the move played came in no line (a root
// move that failed high in the strong style, the best of several lines in
// the classic one's stopped iteration). Each final mate line says a mate
// in at most the moves asked for.
TEST(PvLines, NamedPositions) {
    const std::string wac1 = "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1";
    struct Case {
        const char* style;
        int multipv;
        std::string fen;
        const char* go;
        int mate;               // the final line's "score mate"; 0: not looked at
    } cases[] = {
        {"strong", 1, "2r1Rn1k/1p1q2pp/p7/5p2/3P4/1B4P1/P1P1QP1P/6K1 w - - 0 1", "go mate 3", 3},
        {"strong", 1, "r1bq3r/ppppR1p1/5n1k/3P4/6pP/3Q4/PP1N1PP1/5K1R w - - 0 1", "go mate 7", 7},
        {"classic", 1, wac1, "go mate 2", 2},
        {"strong", 1, wac1, "go mate 2", 2},
        {"classic", 1, "r2rb1k1/pp1q1p1p/2n1p1p1/2bp4/5P2/PP1BPR1Q/1BPN2PP/R5K1 w - - 0 1", "go mate 4", 4},
        {"classic", 1, "2rr3k/1b2bppP/p2p1n2/R7/3P4/1qB2P2/1P4Q1/1K5R w - - 0 1", "go mate 5", 5},
        {"strong", 1, "k4r2/1R4pb/1pQp1n1p/3P4/5p1P/3P2P1/r1q1R2K/8 w - - 0 1", "go mate 3", 3},
        {"strong", 1, "r3q1kr/ppp5/3p2pQ/8/3PP1b1/5R2/PPP3P1/5RK1 w - - 0 1", "go mate 3", 3},
        {"strong", 1, "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1", "go nodes 5000", 0},
        {"classic", 4, wac1, "go nodes 5000", 0},
    };
    for (const Case& c : cases) {
        LineSession s(c.style, c.multipv);
        std::string best;
        std::vector<std::string> lines = s.search(c.fen, c.go, &best);
        const std::string what = std::string(c.style) + ", MultiPV " + std::to_string(c.multipv) + ", " + c.fen +
                                 ", " + c.go;
        expect_sound_search(lines, c.fen, best, what);
        if (c.mate && !lines.empty()) {
            // A mate in at most the moves asked for (a network may see a
            // shorter one than the hand-written evaluation leads to).
            std::smatch m;
            ASSERT_TRUE(std::regex_search(lines.back(), m, std::regex(" score mate (\\d+) "))) << what << "\n"
                                                                                              << lines.back();
            EXPECT_LE(std::stoi(m[1]), c.mate) << what << "\n" << lines.back();
        }
    }
}

// Over a set of positions at small node limits, in both styles, with one
// line and with four, on one thread and on two: every line sound, the last
// one the move played.
TEST(PvLines, LastLineIsTheMovePlayed) {
    std::vector<std::string> fens;
    for (const std::string& l : data_lines("wac.epd")) {
        std::istringstream in(l);
        std::string f[4];
        in >> f[0] >> f[1] >> f[2] >> f[3];
        fens.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " 0 1");
        if (fens.size() == 12)
            break;
    }
    for (const char* style : {"classic", "strong"})
        for (int multipv : {1, 4})
            for (int threads : {1, 2}) {
                LineSession s(style, multipv, threads);
                for (const std::string& fen : fens)
                    for (int nodes : {1500, 5000}) {
                        std::string best;
                        const std::string go = "go nodes " + std::to_string(nodes);
                        std::vector<std::string> lines = s.search(fen, go, &best);
                        expect_sound_search(lines, fen, best,
                                            std::string(style) + ", MultiPV " + std::to_string(multipv) + ", " +
                                                std::to_string(threads) + " threads, " + fen + ", " + go);
                    }
            }
}

namespace {

// The lines Xboard's thinking output shows: the iterations' and the final
// one (not the new best moves of an unfinished iteration).
struct ShownLines : SearchHooks {
    std::vector<PvLine> lines;
    Move best = NULLMOVE;
    void on_iteration(const SearchInfo& info) override {
        if (info.multipv == 1)
            lines.push_back(*info.pv);
    }
    void on_final_line(const SearchInfo& info) override { lines.push_back(*info.pv); }
    void on_bestmove(Move m, Move ponder) override {
        (void)ponder;
        best = m;
    }
};

class ShownLineSearch : public SearchFixture {
protected:
    void TearDown() override {
        options.search_style = SEARCH_CLASSIC;
        SearchFixture::TearDown();
    }
};

}  // namespace

// Through the hooks: the last line shown without the new best moves
// (Xboard's thinking output) starts with the move played, when the search
// stops at a node limit in the middle of an iteration.
TEST_F(ShownLineSearch, LastShownLineIsTheMovePlayed) {
    struct Case {
        int style, multipv;
        const char* fen;
        u64 nodes;
    } cases[] = {
        {SEARCH_STRONG, 1, "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1", 5000},
        {SEARCH_CLASSIC, 4, "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", 5000},
        {SEARCH_STRONG, 1, "r1bqr1k1/pp1nb1p1/4p2p/3p1p2/3P4/P1N1PNP1/1PQ2PP1/3RKB1R w K - 0 1", 3000},
        {SEARCH_STRONG, 1, "R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1", 8000},
        {SEARCH_CLASSIC, 1, "1k6/5RP1/1P6/1K6/6r1/8/8/8 w - - 0 1", 3000},
        {SEARCH_CLASSIC, 1, "r3r1k1/pp1q1pp1/4b1p1/3p2B1/3Q1R2/8/PPP3PP/4R1K1 w - - 0 1", 8000},
        {SEARCH_CLASSIC, 1, "r3r1k1/pp1q1pp1/4b1p1/3p2B1/3Q1R2/8/PPP3PP/4R1K1 w - - 0 1", 20000},
    };
    for (const Case& c : cases) {
        set_fen(c.fen);
        clear_hash_table();
        options.search_style = c.style;
        SearchLimits limits;
        init_search_limits(&limits);
        limits.style = c.style;
        limits.multipv = c.multipv;
        limits.max_nodes = c.nodes;
        ShownLines shown;
        engine_search(chess_.get(), &chess_->board, &limits, &shown);
        ASSERT_FALSE(shown.lines.empty()) << c.fen;
        ASSERT_GT(shown.lines.back().count, 0) << c.fen;
        EXPECT_EQ(shown.lines.back().moves[0], shown.best) << c.fen;
        EXPECT_EQ(shown.best, chess_->sd.best_move) << c.fen;
    }
}

// Xboard's thinking lines: a mate's line up to the mate, where the table
// has no entry for its last move (the quiescence search found it).
TEST(PvLines, XboardMateLineReachesTheMate) {
    for (const char* style : {"classic", "strong"}) {
        Session s;
        // The hand-written evaluation, with which depth 3 finds the mate
        // in both styles.
        s.send(std::string("xboard\nprotover 2\noption Search=") + style +
               "\noption Use NNUE=0\npost\nsd 3\nsetboard 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1\ngo\n");
        std::string upto;
        ASSERT_TRUE(s.wait_for("move g3g6\n", SLOW, &upto)) << style << "\n" << s.rest();
        std::vector<std::string> mates;
        std::istringstream in(upto);
        for (std::string l; std::getline(in, l);)
            if (std::regex_match(l, std::regex("\\d+ 29997 \\d+ \\d+ .*")))
                mates.push_back(l);
        ASSERT_FALSE(mates.empty()) << style << "\n" << upto;
        for (const std::string& l : mates)
            EXPECT_TRUE(l.ends_with(" Qg6 fxg6 Nxg6#")) << style << "\n" << l;
        s.send("quit\n");
        EXPECT_EQ(s.wait_exit(SLOW), 0);
    }
}
