// test_strong.cpp - the strong search style: the switch between the styles
// (configuration, UCI and Xboard options), mates and draws, material left
// hanging, the depth and node limits, several lines and chosen root moves,
// four threads (the Smp suites also run under ThreadSanitizer), and its
// UCI output.
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chess.h"
#include "hash.h"
#include "helpers.h"
#include "main.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "search.h"
#include "session.h"
#include "smp.h"
#include "play.h"

namespace {

const int SLOW = 30000;
const std::regex BESTMOVE("bestmove ([a-h][1-8][a-h][1-8][nbrq]?|0000)( ponder [a-h][1-8][a-h][1-8][nbrq]?)?\n");
const std::regex INFO_LINE("info depth (\\d+) seldepth \\d+ score (cp|mate) (-?\\d+)( lowerbound| upperbound)? nodes (\\d+) "
                           "nps \\d+ time \\d+ hashfull \\d+( multipv (\\d+))?( pv( [a-h][1-8][a-h][1-8][nbrq]?)+)?\n");

class StrongSearch : public SearchFixture {
protected:
    void SetUp() override {
        SearchFixture::SetUp();
        options.search_style = SEARCH_STRONG;
    }
    void TearDown() override {
        options.search_style = SEARCH_CLASSIC;
        settings.search_threads = 1;
        set_search_threads(1);
        SearchFixture::TearDown();
    }
    int search_to(int depth, int threads = 1) {
        settings.search_threads = threads;
        chess_->max_depth = depth;
        return search_game(chess_.get(), NULLMOVE);
    }
    std::string best_san() {
        char san[256] = "";
        if (chess_->sd.best_move)
            move_to_san(san, &chess_->board, chess_->sd.best_move);
        return san;
    }
};

// Scores from White's point of view; a mate in n moves scores
// 30000 - (2n - 1) for the side that mates.
struct MateCase {
    const char* fen;
    int depth;
    const char* best;
    int score;
};
const MateCase MATES[] = {
    {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 4, "Qxf7#", 29999},
    {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", 4, "Qh4#", -29999},
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 4, "Ra8#", 29999},
    {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 6, "Nf6+", 29997},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 8, "Ra6+", 29995},
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 8, "Bc5+", -29995},
    // The only move lets Black mate at once.
    {"6r1/8/8/8/8/8/5k2/7K w - - 0 1", 4, "Kh2", -29998},
};

TEST_F(StrongSearch, FindsMatesWithExactScores) {
    for (const MateCase& c : MATES) {
        set_fen(c.fen);
        clear_hash_table();
        EXPECT_EQ(search_to(c.depth), c.score) << c.fen;
        EXPECT_EQ(best_san(), c.best) << c.fen;
    }
}

// A piece left en prise is taken, whatever the depth; a capture that
// loses the capturing piece is not played.
TEST_F(StrongSearch, TakesHangingPiecesAndAvoidsPoisonedOnes) {
    struct Case {
        const char* fen;
        const char* best;
    } cases[] = {
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", "Rxd5"},
        {"4k3/8/8/8/3n4/8/8/3RK3 w - - 0 1", "Rxd4"},
        {"4k3/pp3ppp/8/3b4/8/2N5/PP3PPP/4K3 w - - 0 1", "Nxd5"},
        {"6k1/5ppp/8/8/3n4/8/5PPP/3Q2K1 w - - 0 1", "Qxd4"},
    };
    for (int depth : {1, 3, 7})
        for (const auto& c : cases) {
            set_fen(c.fen);
            clear_hash_table();
            search_to(depth);
            EXPECT_EQ(best_san(), c.best) << c.fen << " depth " << depth;
        }
}

// The fifty-move rule and repetitions are draws below the root: a mate
// that comes one move too late scores 0.
TEST_F(StrongSearch, DrawRules) {
    set_fen("7k/8/6K1/8/8/8/8/1Q6 w - - 99 120");
    EXPECT_EQ(search_to(6), 0);
    set_fen("7k/8/6K1/8/8/8/8/1Q6 w - - 90 120");
    EXPECT_EQ(search_to(6), 29999);
    // A side without pawns and with a bishop alone never scores above 0.
    set_fen("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
    EXPECT_EQ(search_to(8), 0);
}

// The same search gives the same tree: the histories start afresh.
TEST_F(StrongSearch, FixedDepthIsRepeatable) {
    set_fen("r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
    clear_hash_table();
    search_to(9);
    const u64 nodes = chess_->sd.nnodes + chess_->sd.nqs_nodes;
    const Move best = chess_->sd.best_move;
    EXPECT_EQ(chess_->sd.depth, 9);
    clear_hash_table();
    search_to(9);
    EXPECT_EQ(chess_->sd.nnodes + chess_->sd.nqs_nodes, nodes);
    EXPECT_EQ(chess_->sd.best_move, best);
}

class SmpStrong : public StrongSearch {};

// Four threads: every move legal, mates exact, the depth limit kept.
TEST_F(SmpStrong, FourThreadsFindLegalMovesAndMates) {
    for (const MateCase& c : MATES) {
        set_fen(c.fen);
        clear_hash_table();
        EXPECT_EQ(search_to(c.depth, 4), c.score) << c.fen;
        EXPECT_EQ(best_san(), c.best) << c.fen;
    }
    for (const char* fen : {"r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
                            "8/1P4k1/8/3pP3/8/8/6K1/8 w - d6 0 2"}) {
        set_fen(fen);
        search_to(8, 4);
        EXPECT_TRUE(is_legal(chess_->sd.best_move)) << fen;
        EXPECT_EQ(chess_->sd.depth, 8) << fen;
    }
}

// A session switched to UCI and to the strong style.
struct StrongUci : Session {
    explicit StrongUci(const std::string& conf = "") : Session(conf) {
        send("uci\n");
        EXPECT_TRUE(wait_for("uciok\n", SLOW)) << rest();
        if (conf.empty())
            send("setoption name Search value strong\n");
    }
    std::string bestmove(const std::string& go, std::string* infos = nullptr) {
        send(go + "\n");
        std::string upto;
        std::vector<std::string> m;
        EXPECT_TRUE(wait_for(BESTMOVE, SLOW, &upto, &m)) << rest();
        if (infos)
            *infos = upto;
        return m.empty() ? "" : m[1];
    }
    void quit() {
        send("quit\n");
        EXPECT_EQ(wait_exit(SLOW), 0);
    }
};

std::vector<std::string> info_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
        std::string l = text.substr(at, nl - at);
        if (l.starts_with("info depth"))
            lines.push_back(l);
        at = nl + 1;
    }
    return lines;
}

// Every line well formed; the depth, node, mate and searchmoves limits
// kept; the lines of a MultiPV search distinct and best first.
TEST(StrongUciTest, LimitsLinesAndOutput) {
    StrongUci s;
    std::string infos;
    s.send("position startpos moves e2e4\n");
    EXPECT_FALSE(s.bestmove("go depth 10", &infos).empty());
    std::vector<std::string> lines = info_lines(infos);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines)
        EXPECT_TRUE(std::regex_match(l + "\n", INFO_LINE)) << l;
    EXPECT_TRUE(lines.back().starts_with("info depth 10 ")) << infos;

    // The node limit holds (one thread: exactly; see Uci.ThreadsKeepTheNodeLimit).
    EXPECT_FALSE(s.bestmove("go nodes 30000", &infos).empty());
    lines = info_lines(infos);
    ASSERT_FALSE(lines.empty());
    std::smatch m;
    std::string last = lines.back() + "\n";
    ASSERT_TRUE(std::regex_match(last, m, INFO_LINE)) << last;
    EXPECT_LT(std::stoull(m[5]), 30000u + 5000u) << last;

    s.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n");
    EXPECT_EQ(s.bestmove("go mate 2", &infos), "d1d8");
    EXPECT_NE(info_lines(infos).back().find(" score mate 1 "), std::string::npos) << infos;

    s.send("position startpos\n");
    std::string best = s.bestmove("go depth 6 searchmoves a2a3 h2h3");
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    EXPECT_EQ(s.bestmove("go depth 5 searchmoves g1h3"), "g1h3");

    s.send("setoption name MultiPV value 3\n");
    s.send("position fen r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1\n");
    best = s.bestmove("go depth 7", &infos);
    lines = info_lines(infos);
    std::vector<std::string> firsts;
    int prev_score = 1 << 30;
    for (const std::string& l : lines) {
        std::string withnl = l + "\n";
        ASSERT_TRUE(std::regex_match(withnl, m, INFO_LINE)) << l;
        if (m[1] != "7" || m[4].matched)
            continue;
        // The search ends with the best line once more (the final line).
        if (firsts.size() == 3) {
            EXPECT_EQ(l.substr(l.find(" pv ") + 4, 4), firsts[0]) << infos;
            continue;
        }
        ASSERT_TRUE(m[7].matched) << l;
        const int score = std::stoi(m[3]);
        EXPECT_LE(score, prev_score) << infos;
        prev_score = score;
        firsts.push_back(l.substr(l.find(" pv ") + 4, 4));
    }
    ASSERT_EQ(firsts.size(), 3u) << infos;
    EXPECT_NE(firsts[0], firsts[1]);
    EXPECT_NE(firsts[0], firsts[2]);
    EXPECT_NE(firsts[1], firsts[2]);
    EXPECT_EQ(best, firsts[0]);
    s.quit();
}

// Four threads under UCI, on the clock, and a stop in the middle.
TEST(SmpStrongUci, FourThreadsOnTheClockAndStop) {
    StrongUci s;
    s.send("setoption name Threads value 4\nposition startpos moves e2e4 e7e5\n");
    EXPECT_FALSE(s.bestmove("go wtime 2000 btime 2000 winc 50 binc 50").empty());
    s.send("go infinite\n");
    EXPECT_TRUE(s.wait_for("info depth 6 ", SLOW)) << s.rest();
    EXPECT_FALSE(s.bestmove("stop").empty());
    s.quit();
}

// The style comes from the configuration file; a bad value is reported
// and leaves the classic style. Both protocols announce the option with
// the style in force, and take a new one for the next search.
TEST(StrongConfig, ConfigurationAndOptions) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("search = turbo\n");
    RunResult r = run_vantle("uci\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "config: invalid search style: turbo\n");
    EXPECT_NE(r.out.find("option name Search type combo default classic var classic var strong\n"), std::string::npos)
        << r.out;

    opts.env["HOME"] = make_config_home("search = strong\n");
    r = run_vantle("uci\nquit\n", opts);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("option name Search type combo default strong var classic var strong\n"), std::string::npos)
        << r.out;
    r = run_vantle("xboard\nprotover 2\nquit\n", opts);
    EXPECT_NE(r.out.find("feature option=\"Search -combo classic /// *strong\"\n"), std::string::npos) << r.out;

    opts.env["HOME"] = make_config_home("");
    r = run_vantle("xboard\nprotover 2\noption Search=strong\noption Search=fast\nquit\n", opts);
    EXPECT_NE(r.out.find("feature option=\"Search -combo classic /// strong\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error (invalid value for Search: 'fast' (classic or strong)): option\n"), std::string::npos)
        << r.out;
    r = run_vantle("uci\nsetoption name Search value strong\nuci\nsetoption name Search value none\nquit\n", opts);
    EXPECT_NE(r.out.find("option name Search type combo default strong var classic var strong\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("info string invalid value for Search: 'none' (classic or strong)"), std::string::npos)
        << r.out;
}

// Under Xboard the strong style plays a move and posts its thinking; the
// option switches the style for the next search: the thinking at a fixed
// depth is then the one of a program configured for the strong style, and
// not the classic one's (a fresh table and one thread make it repeatable).
std::string xboard_thinking(const std::string& conf, const std::string& option) {
    Session s(conf);
    // A fixed time far beyond what depth 7 needs, even in a sanitizer
    // build: the depth ends the search, not a clock.
    s.send("xboard\nprotover 2\npost\nst 600\nsd 7\n" + option +
           "setboard r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1\ngo\n");
    std::string upto;
    EXPECT_TRUE(s.wait_for(std::regex("move [a-h][1-8][a-h][1-8][nbrq]?\n"), SLOW, &upto)) << s.rest();
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    // The last line of depth 7, its time (centiseconds) left out.
    std::smatch m;
    std::string last;
    const std::regex line("\n(7 +-?[0-9]+) +[0-9]+ +([0-9]+ [^\n]*)");
    for (auto it = std::sregex_iterator(upto.begin(), upto.end(), line); it != std::sregex_iterator(); ++it)
        last = (*it)[1].str() + " " + (*it)[2].str();
    EXPECT_FALSE(last.empty()) << upto;
    return last;
}

TEST(StrongXboard, OptionSwitchesTheNextSearch) {
    const std::string configured = xboard_thinking("search = strong\n", "");
    const std::string switched = xboard_thinking("", "option Search=strong\n");
    const std::string classic = xboard_thinking("", "");
    EXPECT_EQ(switched, configured);
    EXPECT_NE(switched, classic);
    // And back: the classic style again.
    EXPECT_EQ(xboard_thinking("search = strong\n", "option Search=classic\n"), classic);
}

}  // namespace
