// test_strength.cpp - playing strength a person can set: the options and
// configuration keys with their errors in both protocols, the plan of a
// level, the choice among lines, a limited search that still mates in one
// and takes a free queen, honest thinking output, and the defaults that
// leave the engine at full strength.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chess.h"
#include "hash.h"
#include "helpers.h"
#include "notation.h"
#include "options.h"
#include "search.h"
#include "settings.h"
#include "smp.h"
#include "session.h"
#include "strength.h"
#include "play.h"

namespace {

const int SLOW = 30000;

// The options are announced with their defaults, take values in range and
// refuse others with the protocol's answer, changing nothing.
TEST(StrengthOptions, UciAnnouncesAndRefuses) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("");
    RunResult r = run_vantle(
        "uci\nsetoption name UCI_Elo value 1399\nsetoption name UCI_Elo value 2401\n"
        "setoption name UCI_Elo value 18OO\nsetoption name Skill Level value 21\n"
        "setoption name Skill Level value -1\nsetoption name UCI_LimitStrength value maybe\nuci\n"
        "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1800\n"
        "setoption name Skill Level value 7\nuci\nquit\n",
        opts);
    EXPECT_EQ(r.status, 0);
    const std::string defaults = "option name UCI_LimitStrength type check default false\n"
                                 "option name UCI_Elo type spin default 2400 min 1400 max 2400\n"
                                 "option name Skill Level type spin default 20 min 0 max 20\n";
    const std::string set = "option name UCI_LimitStrength type check default true\n"
                            "option name UCI_Elo type spin default 1800 min 1400 max 2400\n"
                            "option name Skill Level type spin default 7 min 0 max 20\n";
    size_t first = r.out.find(defaults);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(defaults, first + 1), std::string::npos) << r.out;  // the refusals changed nothing
    EXPECT_NE(r.out.find(set), std::string::npos) << r.out;
    for (const char* msg : {"info string invalid value for UCI_Elo: '1399' (1400 to 2400); nothing changed\n",
                            "info string invalid value for UCI_Elo: '2401' (1400 to 2400); nothing changed\n",
                            "info string invalid value for UCI_Elo: '18OO' (1400 to 2400); nothing changed\n",
                            "info string invalid value for Skill Level: '21' (0 to 20); nothing changed\n",
                            "info string invalid value for Skill Level: '-1' (0 to 20); nothing changed\n",
                            "info string invalid value for UCI_LimitStrength: 'maybe' (true or false); nothing changed\n"})
        EXPECT_NE(r.out.find(msg), std::string::npos) << msg << r.out;
}

TEST(StrengthOptions, XboardAnnouncesAndRefuses) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("");
    RunResult r = run_vantle(
        "xboard\nprotover 2\noption UCI_Elo=99999\noption Skill Level=x\noption UCI_LimitStrength=2\n"
        "option UCI_LimitStrength=1\noption UCI_Elo=1600\noption Skill Level=3\nprotover 2\nquit\n",
        opts);
    EXPECT_EQ(r.status, 0);
    const std::string defaults = "feature option=\"UCI_LimitStrength -check 0\"\n"
                                 "feature option=\"UCI_Elo -spin 2400 1400 2400\"\n"
                                 "feature option=\"Skill Level -spin 20 0 20\"\n";
    const std::string set = "feature option=\"UCI_LimitStrength -check 1\"\n"
                            "feature option=\"UCI_Elo -spin 1600 1400 2400\"\n"
                            "feature option=\"Skill Level -spin 3 0 20\"\n";
    EXPECT_NE(r.out.find(defaults), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(set), std::string::npos) << r.out;
    for (const char* msg : {"Error (invalid value for UCI_Elo: '99999' (1400 to 2400)): option\n",
                            "Error (invalid value for Skill Level: 'x' (0 to 20)): option\n",
                            "Error (invalid value for UCI_LimitStrength: '2' (true or false)): option\n"})
        EXPECT_NE(r.out.find(msg), std::string::npos) << msg << r.out;
}

// The configuration keys set the options' defaults; bad values are reported
// and leave full strength.
TEST(StrengthOptions, ConfigurationKeys) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("limit_strength = on\nelo = 1700\n");
    RunResult r = run_vantle("uci\nquit\n", opts);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("option name UCI_LimitStrength type check default true\n"
                         "option name UCI_Elo type spin default 1700 min 1400 max 2400\n"),
              std::string::npos)
        << r.out;
    opts.env["HOME"] = make_config_home("limit_strength = yes\nelo = 1000\nelo = 3000\n");
    r = run_vantle("uci\nquit\n", opts);
    EXPECT_EQ(r.err, "config: invalid limit_strength mode: yes\nconfig: invalid elo (1400 to 2400): 1000\n"
                     "config: invalid elo (1400 to 2400): 3000\n");
    EXPECT_NE(r.out.find("option name UCI_LimitStrength type check default false\n"
                         "option name UCI_Elo type spin default 2400 min 1400 max 2400\n"),
              std::string::npos)
        << r.out;
}

// A level's plan: more nodes a line, fewer lines, a longer time cap and a narrower choice the
// higher the Elo; the skill levels step through the range.
TEST(StrengthPlan, MonotoneInElo) {
    StrengthPlan prev = strength_plan(STRENGTH_MIN_ELO);
    for (int elo = STRENGTH_MIN_ELO + 100; elo <= STRENGTH_MAX_ELO; elo += 100) {
        StrengthPlan p = strength_plan(elo);
        // Several lines get more nodes for the depth they cost: per line.
        EXPECT_GE(p.nodes / (u64)p.multipv, prev.nodes / (u64)prev.multipv) << elo;
        EXPECT_LE(p.multipv, prev.multipv) << elo;
        EXPECT_GE(p.time_cap, prev.time_cap) << elo;
        EXPECT_LE(p.temperature, prev.temperature) << elo;
        EXPECT_LE(p.margin, 300) << elo;  // never a free minor piece or worse given away on purpose
        prev = p;
    }
    EXPECT_EQ(skill_level_elo(0), STRENGTH_MIN_ELO);
    EXPECT_EQ(skill_level_elo(SKILL_FULL), 0);
    for (int level = 1; level < SKILL_FULL; level++)
        EXPECT_GT(skill_level_elo(level), skill_level_elo(level - 1));
}

// A plan narrows the limits a front end set: the strong style, the node
// limit, the lines, and the time cap from the start; a tighter limit
// already there stays.
TEST(StrengthPlan, NarrowsTheLimits) {
    const StrengthPlan plan = strength_plan(STRENGTH_MIN_ELO);
    SearchLimits limits;
    init_search_limits(&limits);
    limits.style = SEARCH_CLASSIC;
    limits.soft_limit = limits.hard_limit = INT64_MAX;
    apply_strength(plan, 1000, &limits);
    EXPECT_EQ(limits.style, SEARCH_STRONG);
    EXPECT_EQ(limits.max_nodes, plan.nodes);
    EXPECT_EQ(limits.multipv, plan.multipv);
    EXPECT_EQ(limits.soft_limit, 1000 + plan.time_cap);
    EXPECT_EQ(limits.hard_limit, 1000 + plan.time_cap);
    init_search_limits(&limits);
    limits.max_nodes = 100;
    limits.multipv = 8;
    limits.soft_limit = 1010;
    limits.hard_limit = 1020;
    apply_strength(plan, 1000, &limits);
    EXPECT_EQ(limits.max_nodes, 100u);
    EXPECT_EQ(limits.multipv, 8);
    EXPECT_EQ(limits.soft_limit, 1010);
    EXPECT_EQ(limits.hard_limit, 1020);
}

// The defaults play at full strength: no limit at all.
TEST(StrengthPlan, DefaultsAreFullStrength) {
    EXPECT_FALSE(strength.limit);
    EXPECT_EQ(strength.skill, SKILL_FULL);
    EXPECT_EQ(strength_elo(), 0);
}

// The choice: the same seed gives the same draws; the better lines come
// more often; a line beyond the margin and a line when a mate is seen never.
TEST(StrengthChoice, FavoursBetterLinesWithinTheMargin) {
    const StrengthPlan plan = strength_plan(STRENGTH_MIN_ELO);
    ASSERT_GT(plan.temperature, 0);
    const int scores[] = {60, 40, 0, 60 - plan.margin - 1};
    int count[4] = {0, 0, 0, 0};
    u64 rng = 1;
    for (int i = 0; i < 2000; i++)
        count[choose_line(scores, 4, plan, &rng)]++;
    EXPECT_GT(count[0], count[1]);
    EXPECT_GT(count[1], count[2]);
    EXPECT_GT(count[2], 0);
    EXPECT_EQ(count[3], 0);
    u64 a = 7, b = 7;
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(choose_line(scores, 4, plan, &a), choose_line(scores, 4, plan, &b));
    const int mate[] = {VAL_MATE - 3, 50, 40};
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(choose_line(mate, 3, plan, &rng), 0);
    // At full strength's end of the range the best line alone.
    const StrengthPlan top = strength_plan(STRENGTH_MAX_ELO);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(choose_line(scores, 4, top, &rng), 0);
}

class LimitedSearch : public SearchFixture {
protected:
    void TearDown() override {
        strength = {false, STRENGTH_MAX_ELO, SKILL_FULL};
        settings.search_threads = 1;
        set_search_threads(1);
        SearchFixture::TearDown();
    }
    std::string play(const char* fen, int elo, u64 seed) {
        strength = {true, elo, SKILL_FULL};
        // A depth limit keeps the upper levels' searches short (no clock
        // here: only the node or the depth limit ends them).
        chess_->max_depth = 8;
        set_fen(fen);
        clear_hash_table();
        seed_strength(seed);
        search_game(chess_.get(), NULLMOVE);
        char san[256] = "";
        if (chess_->sd.best_move)
            move_to_san(san, &chess_->board, chess_->sd.best_move);
        return san;
    }
};

struct MustPlay {
    const char* fen;
    const char* move;
};
// Mates in one, then queens left en prise with nothing better on the board.
const MustPlay MATES_AND_QUEENS[] = {
    {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "Qxf7#"},
    {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", "Qh4#"},
    {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "Ra8#"},
    {"7k/6pp/8/8/8/8/1Q4PP/6K1 w - - 0 1", "Qb8#"},
    {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "Rh8#"},
    {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", "Rxd5"},
    {"rnb1kbnr/pppp1ppp/8/4p1q1/4P3/3P4/PPP2PPP/RNBQKBNR w KQkq - 0 3", "Bxg5"},
    {"r1b1kbnr/pppp1ppp/2n5/4p3/3qP3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 0 4", "Nxd4"},
    {"rnb1kbnr/ppp2ppp/8/3qp3/8/2N5/PPPP1PPP/R1BQKBNR w KQkq - 0 4", "Nxd5"},
    {"4r1k1/pp3ppp/8/8/4q3/8/PP3PPP/3RR1K1 w - - 0 1", "Rxe4"},
};

// Every time at 2200; at 1400 in at least 9 of 10 tries (seeds 1 to 10).
// A level that draws no lots (no temperature) plays the same move for
// every seed: two tries show it.
TEST_F(LimitedSearch, MatesInOneAndTakesAFreeQueen) {
    const u64 tries2200 = strength_plan(2200).temperature > 0 ? 10 : 2;
    for (const MustPlay& c : MATES_AND_QUEENS) {
        int hits1400 = 0;
        for (u64 seed = 1; seed <= 10; seed++) {
            if (seed <= tries2200) {
                EXPECT_EQ(play(c.fen, 2200, seed), c.move) << c.fen << " seed " << seed;
            }
            hits1400 += play(c.fen, 1400, seed) == c.move;
        }
        EXPECT_GE(hits1400, 9) << c.fen;
    }
}

// The limit is per search, whatever the thread count: two threads still
// take the queen and mate.
TEST_F(LimitedSearch, TwoThreads) {
    settings.search_threads = 2;
    for (const MustPlay& c : {MATES_AND_QUEENS[0], MATES_AND_QUEENS[9]})
        for (int elo : {1400, 2200})
            EXPECT_EQ(play(c.fen, elo, 3), c.move) << c.fen << " at " << elo;
}

// A limited search plays a legal move in every position, with the same
// seed the same one.
TEST_F(LimitedSearch, SameSeedSameMove) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    for (u64 seed = 1; seed <= 5; seed++) {
        std::string a = play(fen, 1400, seed);
        EXPECT_TRUE(is_legal(chess_->sd.best_move)) << seed;
        EXPECT_EQ(play(fen, 1400, seed), a) << seed;
    }
}

// A level searches with one thread: with the same seed it plays the same
// move after the very same search (node for node) whatever the thread count.
TEST_F(LimitedSearch, ThreadsChangeNothing) {
    const char* const fens[] = {
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
        "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    };
    for (const char* fen : fens)
        for (int elo : {1400, 2000}) {
            std::string move;
            u64 nodes = 0;
            for (int threads : {1, 4, 16}) {
                settings.search_threads = threads;
                const std::string m = play(fen, elo, 7);
                const u64 n = chess_->sd.nnodes + chess_->sd.nqs_nodes;
                if (threads == 1) {
                    move = m;
                    nodes = n;
                }
                EXPECT_EQ(get_search_threads(), threads);
                EXPECT_EQ(m, move) << fen << " at " << elo << ", " << threads << " threads";
                EXPECT_EQ(n, nodes) << fen << " at " << elo << ", " << threads << " threads";
            }
        }
}

// A level's nodes per move hold whatever the thread count: on the clock
// ("go wtime 60000 btime 60000", where the node limit binds first) the last
// line's count, every thread's nodes, is at most the level's budget
// (strength_plan(elo).nodes) at 1, 4 and 16 threads, for UCI_Elo and for
// a Skill Level alike.
TEST(StrengthUci, NodeBudgetWhateverTheThreads) {
    const char* const positions[] = {
        "startpos",
        "fen r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
        "fen 2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    };
    struct Level {
        const char* options;
        int elo;
    } levels[] = {
        {"setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1400\n", 1400},
        {"setoption name UCI_LimitStrength value false\nsetoption name Skill Level value 10\n", skill_level_elo(10)},
    };
    Session s;
    s.send("uci\nsetoption name OwnBook value false\n");
    for (const Level& level : levels) {
        const u64 budget = strength_plan(level.elo).nodes;
        for (int threads : {1, 4, 16}) {
            s.send(std::string(level.options) + "setoption name Threads value " + std::to_string(threads) + "\n");
            for (const char* pos : positions) {
                s.send(std::string("ucinewgame\nposition ") + pos + "\ngo wtime 60000 btime 60000\n");
                std::string upto;
                std::vector<std::string> g;
                ASSERT_TRUE(s.wait_for(std::regex("info depth [^\n]* nodes (\\d+) [^\n]*\nbestmove "), SLOW, &upto, &g))
                    << s.rest();
                const u64 nodes = std::stoull(g[1]);
                const std::string what = std::string(level.options) + std::to_string(threads) + " threads, " + pos;
                EXPECT_LE(nodes, budget) << what;
                // The limit, not the clock, ended it: near the budget.
                EXPECT_GE(nodes, budget / 2) << what;
            }
        }
    }
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// UCI: the last line of thinking before the answer is the line of the
// move played (with that move's own score), whichever line was drawn.
TEST(StrengthUci, LastLineIsTheMovePlayed) {
    Session s;
    s.send("uci\nsetoption name OwnBook value false\nsetoption name UCI_LimitStrength value true\n"
           "setoption name UCI_Elo value 1400\nisready\n");
    ASSERT_TRUE(s.wait_for(std::regex("readyok\n"), SLOW)) << s.rest();
    const char* moves[] = {"", " e2e4", " e2e4 e7e5", " e2e4 e7e5 g1f3", " d2d4", " d2d4 d7d5", " c2c4", " g1f3"};
    const std::regex answer("info depth [^\n]* pv ([a-h][1-8][a-h][1-8][nbrq]?)[^\n]*\nbestmove ([a-h][1-8][a-h][1-8][nbrq]?)");
    for (const char* m : moves) {
        s.send(std::string("position startpos moves") + m + "\ngo wtime 10000 btime 10000 winc 100 binc 100\n");
        std::vector<std::string> g;
        ASSERT_TRUE(s.wait_for(answer, SLOW, nullptr, &g)) << s.rest();
        EXPECT_EQ(g[1], g[2]) << m;
    }
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

// Under Xboard the options limit the next game's moves, "hard" or not:
// the engine moves and answers the next command.
TEST(StrengthXboard, OptionsLimitThePlay) {
    Session s;
    s.send("xboard\nprotover 2\nhard\npost\noption UCI_LimitStrength=1\noption UCI_Elo=1400\nnew\n"
           "level 0 0:10 0.1\ngo\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for(std::regex("move [a-h][1-8][a-h][1-8][nbrq]?\n"), SLOW, &upto)) << s.rest();
    // The thinking of a level: a search of a few thousand nodes, no deeper
    // than a few plies (full strength posts far deeper lines here).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(upto, m, std::regex("\n(\\d+) -?\\d+ \\d+ (\\d+) [^\n]*\nmove"))) << upto;
    EXPECT_LE(std::stoi(m[1]), 10) << upto;
    EXPECT_LE(std::stoull(m[2]), 100000u) << upto;
    s.send("ping 7\n");
    ASSERT_TRUE(s.wait_for("pong 7\n", SLOW, &upto)) << s.rest();
    EXPECT_EQ(upto, "pong 7\n");
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
}

}  // namespace
