// test_match_stats.cpp - the match tool's statistics against values worked
// out by hand, a short match of the built engine against itself, and the
// program's "bench" argument.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "stats.h"

using namespace match;

namespace {

TEST(MatchStats, EloFromScore) {
    // -400 log10(1/s - 1): s = 3/4 gives 400 log10(3) = 190.848502;
    // s = 0.9 gives 400 log10(9) = 381.697004; symmetric about 1/2.
    EXPECT_DOUBLE_EQ(elo_from_score(0.5), 0.0);
    EXPECT_NEAR(elo_from_score(0.75), 190.848502, 1e-6);
    EXPECT_NEAR(elo_from_score(0.25), -190.848502, 1e-6);
    EXPECT_NEAR(elo_from_score(0.9), 381.697004, 1e-6);
    EXPECT_NEAR(score_from_elo(190.848502), 0.75, 1e-9);
    EXPECT_TRUE(std::isinf(elo_from_score(1.0)) && elo_from_score(1.0) > 0);
    EXPECT_TRUE(std::isinf(elo_from_score(0.0)) && elo_from_score(0.0) < 0);
}

TEST(MatchStats, TrinomialInterval) {
    // 6 wins, 2 draws, 2 losses: score (6 + 1) / 10 = 0.7; variance of one
    // game (6 * 0.3^2 + 2 * 0.2^2 + 2 * 0.7^2) / 10 = (0.54 + 0.08 + 0.98) / 10
    // = 0.16; standard error sqrt(0.16 / 10) = 0.126491; the interval
    // 0.7 -+ 1.959964 * 0.126491 = [0.452082, 0.947918], in Elo
    // [-33.399350, 504.033292]: Elo 147.190714 +- 268.716321.
    MeanVar mv = trinomial_stats(6, 2, 2);
    EXPECT_DOUBLE_EQ(mv.n, 10);
    EXPECT_NEAR(mv.mean, 0.7, 1e-12);
    EXPECT_NEAR(mv.var, 0.16, 1e-12);
    EloEstimate e = elo_estimate(mv);
    EXPECT_NEAR(e.elo, 147.190714, 1e-5);
    EXPECT_NEAR(e.lo, -33.399350, 1e-5);
    EXPECT_NEAR(e.hi, 504.033292, 1e-5);
    EXPECT_NEAR(e.margin, 268.716321, 1e-5);
}

TEST(MatchStats, PentanomialInterval) {
    // Pairs scoring 0, 0.5, 1, 1.5, 2: 0, 1, 3, 2, 1 (7 pairs). Per-game
    // scores 0, 1/4, 1/2, 3/4, 1: mean (0.25 + 1.5 + 1.5 + 1) / 7 = 0.607143;
    // variance (1 * 0.357143^2 + 3 * 0.107143^2 + 2 * 0.142857^2
    // + 1 * 0.392857^2) / 7 = 0.357143 / 7 = 0.051020; standard error
    // sqrt(0.051020 / 7) = 0.085374; interval [0.439811, 0.774475], in Elo
    // [-42.025332, 214.321890]; the estimate 75.622494.
    MeanVar mv = pentanomial_stats({0, 1, 3, 2, 1});
    EXPECT_DOUBLE_EQ(mv.n, 7);
    EXPECT_NEAR(mv.mean, 4.25 / 7, 1e-12);
    EXPECT_NEAR(mv.var, 0.357142857142857 / 7, 1e-12);
    EloEstimate e = elo_estimate(mv);
    EXPECT_NEAR(e.elo, 75.622494, 1e-5);
    EXPECT_NEAR(e.lo, -42.025332, 1e-5);
    EXPECT_NEAR(e.hi, 214.321890, 1e-5);
    // No games: no estimate.
    EXPECT_DOUBLE_EQ(elo_estimate(pentanomial_stats({0, 0, 0, 0, 0})).margin, 0.0);
}

TEST(MatchStats, SprtBounds) {
    // log(beta / (1 - alpha)) and log((1 - beta) / alpha):
    // alpha = beta = 0.05: log(0.05 / 0.95) = -2.944439, log(19) = 2.944439;
    // alpha 0.05, beta 0.1: log(0.1 / 0.95) = -2.251292, log(18) = 2.890372.
    SprtParams p;
    p.alpha = p.beta = 0.05;
    EXPECT_NEAR(sprt_lower_bound(p), -2.944439, 1e-6);
    EXPECT_NEAR(sprt_upper_bound(p), 2.944439, 1e-6);
    p.beta = 0.1;
    EXPECT_NEAR(sprt_lower_bound(p), -2.251292, 1e-6);
    EXPECT_NEAR(sprt_upper_bound(p), 2.890372, 1e-6);
    EXPECT_EQ(sprt_state(2.9, p), SprtState::ACCEPT_H1);
    EXPECT_EQ(sprt_state(2.8, p), SprtState::CONTINUE);
    EXPECT_EQ(sprt_state(-2.2, p), SprtState::CONTINUE);
    EXPECT_EQ(sprt_state(-2.3, p), SprtState::ACCEPT_H0);
}

TEST(MatchStats, SprtLlr) {
    // LLR = N (s1 - s0) (2 mean - s0 - s1) / (2 var), s = 1 / (1 + 10^(-elo/400)).
    SprtParams p;
    p.elo0 = 0;
    p.elo1 = 5;
    // Pentanomial 0 1 3 2 1 (mean 0.607143, variance 0.051020, N = 7 pairs),
    // s0 = 0.5, s1 = 0.507195: 7 * 0.007195 * (1.214286 - 1.007195)
    // / (2 * 0.051020) = 0.102216.
    EXPECT_NEAR(sprt_llr_pentanomial({0, 1, 3, 2, 1}, p), 0.102216, 1e-6);
    // Pentanomial 2 3 4 1 0: mean (0.75 + 2 + 0.75) / 10 = 0.35, variance
    // (2 * 0.35^2 + 3 * 0.1^2 + 4 * 0.15^2 + 0.4^2) / 10 = 0.0525; with
    // elo0 = -5, elo1 = 5: s0 = 0.492805, s1 = 0.507195:
    // 10 * 0.014390 * (0.7 - 1) / (2 * 0.0525) = -0.411148.
    SprtParams q = p;
    q.elo0 = -5;
    EXPECT_NEAR(sprt_llr_pentanomial({2, 3, 4, 1, 0}, q), -0.411148, 1e-6);
    // Trinomial 6 wins 2 draws 2 losses (mean 0.7, variance 0.16, N = 10),
    // elo0 0, elo1 10: s1 = 0.514387:
    // 10 * 0.014387 * (1.4 - 1.014387) / (2 * 0.16) = 0.173371.
    SprtParams t = p;
    t.elo1 = 10;
    EXPECT_NEAR(sprt_llr_trinomial(6, 2, 2, t), 0.173371, 1e-6);
    // Nothing played: no evidence either way.
    EXPECT_DOUBLE_EQ(sprt_llr_pentanomial({0, 0, 0, 0, 0}, p), 0.0);
    EXPECT_DOUBLE_EQ(sprt_llr_trinomial(0, 0, 0, p), 0.0);
    // Every pair the same: no spread, yet the ratio is finite and points the
    // right way (a run of wins towards H1, of losses towards H0).
    double wins = sprt_llr_pentanomial({0, 0, 0, 0, 40}, p);
    double losses = sprt_llr_pentanomial({40, 0, 0, 0, 0}, p);
    EXPECT_TRUE(std::isfinite(wins) && wins > sprt_upper_bound(p));
    EXPECT_TRUE(std::isfinite(losses) && losses < sprt_lower_bound(p));
    // One pair, or a few alike, is no proof: with half a pair added to
    // every cell, [0 1 0 0 0] has mean 1.5 / 3.5 = 0.428571 and variance
    // 0.357143 / 3.5 = 0.102041: 3.5 * 0.007195 * (0.857143 - 1.007195)
    // / (2 * 0.102041) = -0.018516.
    EXPECT_NEAR(sprt_llr_pentanomial({0, 1, 0, 0, 0}, p), -0.018516, 1e-6);
    EXPECT_EQ(sprt_state(sprt_llr_pentanomial({0, 0, 8, 0, 0}, p), p), SprtState::CONTINUE);
    EXPECT_EQ(sprt_state(sprt_llr_pentanomial({0, 0, 0, 0, 3}, p), p), SprtState::CONTINUE);
}

// ---------------------------------------------------------------------------
// End to end

struct Shell {
    int status = -1;
    std::string out;
};

// Run a shell command in folder dir; standard output is read back.
Shell run_shell(const std::string& dir, const std::string& cmd) {
    Shell r;
    std::string full = "cd '" + dir + "' && " + cmd + " >stdout.txt 2>stderr.txt </dev/null";
    int st = std::system(full.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(dir + "/stdout.txt");
    if (r.status != 0)
        r.out += "\n[stderr]\n" + read_file(dir + "/stderr.txt");
    return r;
}

std::string engine_args(const std::string& dir, const std::string& name, const std::string& extra = "") {
    return " -engine cmd=" VANTLE_BIN " name=" + name + " env.HOME=" + dir + "/home env.XDG_CONFIG_HOME=" + dir +
           "/home/.config env.XDG_DATA_HOME=" + dir + "/home/.local option.OwnBook=false" +
           " 'option.Book Learning=false'" + extra;
}

struct PgnGame {
    std::map<std::string, std::string> tags;
    std::vector<std::string> moves;
    std::string last_comment, result;
};

std::vector<PgnGame> read_pgn(const std::string& text) {
    std::vector<PgnGame> games;
    std::istringstream in(text);
    std::string line;
    PgnGame g;
    bool in_moves = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            if (in_moves) {
                games.push_back(g);
                g = PgnGame();
                in_moves = false;
            }
            size_t sp = line.find(' ');
            size_t q1 = line.find('"'), q2 = line.rfind('"');
            if (sp != std::string::npos && q1 != std::string::npos && q2 > q1)
                g.tags[line.substr(1, sp - 1)] = line.substr(q1 + 1, q2 - q1 - 1);
            continue;
        }
        if (line.empty())
            continue;
        in_moves = true;
        g.result.clear();
        size_t i = 0;
        while (i < line.size()) {
            if (line[i] == ' ') {
                i++;
            } else if (line[i] == '{') {
                size_t e = line.find('}', i);
                g.last_comment = line.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                size_t e = line.find(' ', i);
                if (e == std::string::npos)
                    e = line.size();
                std::string w = line.substr(i, e - i);
                i = e;
                if (w == "1-0" || w == "0-1" || w == "1/2-1/2")
                    g.result = w;
                else if (!isdigit((unsigned char)w[0]))
                    g.moves.push_back(w);
            }
        }
    }
    if (in_moves)
        games.push_back(g);
    return games;
}

// Replay a game of the tool's PGN with the engine's own rules: every move
// must be a legal move written as the engine's SAN writer writes it, and a
// game ended by mate or stalemate must end in such a position.
void check_game(const PgnGame& g) {
    SCOPED_TRACE("Round " + g.tags.at("Round"));
    ASSERT_EQ(g.tags.at("Result"), g.result);
    auto fen = g.tags.find("FEN");
    Board* b = board_from_fen(fen != g.tags.end() ? fen->second.c_str()
                                                  : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (const auto& w : g.moves) {
        MoveList list;
        gen_moves(b, &list);
        Move found = NULLMOVE;
        for (int i = 0; i < list.nmoves; i++) {
            char san[256];
            move_to_san(san, b, list.moves[i]);
            if (w == san)
                found = list.moves[i];
        }
        ASSERT_NE(found, NULLMOVE) << "not a legal move: " << w;
        make_move(b, found);
    }
    EXPECT_EQ(std::to_string(g.moves.size()), g.tags.at("PlyCount"));
    MoveList list;
    gen_moves(b, &list);
    if (g.last_comment == "White mates" || g.last_comment == "Black mates") {
        EXPECT_EQ(list.nmoves, 0);
        EXPECT_TRUE(b->posp->in_check);
        EXPECT_EQ(g.result, g.last_comment[0] == 'W' ? "1-0" : "0-1");
    } else if (g.last_comment == "Draw by stalemate") {
        EXPECT_EQ(list.nmoves, 0);
        EXPECT_FALSE(b->posp->in_check);
    } else {
        EXPECT_GT(list.nmoves, 0);
    }
    EXPECT_EQ(g.tags.at("Termination"), "normal") << g.last_comment;
}

TEST(MatchTool, ShortMatchFromEpdAndPgn) {
    std::string dir = make_temp_dir();
    write_file(dir + "/openings.epd",
               "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - c0 \"after 1.e4 e5 2.Nf3 Nc6\";\n"
               "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5\n");
    write_file(dir + "/openings.pgn",
               "[Event \"?\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 {a comment} e6 (2... c6 3. Nf3) 3. Nc3 Nf6 *\n");
    // Two games from the first EPD position, one each way round, two at once.
    Shell r = run_shell(dir, VANTLE_MATCH_BIN + engine_args(dir, "A") + engine_args(dir, "B") +
                                 " -openings file=openings.epd -games 2 -j 2 -nodes 2000 -pgnout games.pgn");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Match A vs B: 2 games, 1 complete pairs (nodes=2000)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A: 0 time losses, 0 illegal moves, 0 crashes, 0 stalls"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("B: 0 time losses, 0 illegal moves, 0 crashes, 0 stalls"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Game 1 (A vs B, opening 1): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Game 2 (B vs A, opening 1): "), std::string::npos) << r.out;
    // The PGN opening: its moves start the game's record, from the start position.
    Shell p = run_shell(dir, VANTLE_MATCH_BIN + engine_args(dir, "A") + engine_args(dir, "B") +
                                 " -openings file=openings.pgn -games 1 -nodes 2000 -pgnout games.pgn -quiet");
    ASSERT_EQ(p.status, 0) << p.out;
    std::vector<PgnGame> games = read_pgn(read_file(dir + "/games.pgn"));
    ASSERT_EQ(games.size(), 3u);
    std::set<std::string> players;
    for (const auto& g : games) {
        check_game(g);
        players.insert(g.tags.at("White") + "-" + g.tags.at("Black"));
    }
    EXPECT_EQ(players.size(), 2u);  // both colours
    EXPECT_EQ(games[0].tags.at("FEN"), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");
    EXPECT_EQ(games[2].tags.count("FEN"), 0u);
    ASSERT_GE(games[2].moves.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(games[2].moves.begin(), games[2].moves.begin() + 6),
              (std::vector<std::string>{"d4", "d5", "c4", "e6", "Nc3", "Nf6"}));
}

TEST(MatchTool, SprtStopsTheMatch) {
    // A at 2000 nodes a move against B at depth 1: the test should accept
    // H1 (elo1 = 200) long before the 40 games.
    std::string dir = make_temp_dir();
    write_file(dir + "/openings.epd",
               "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5\n"
               "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n");
    Shell r = run_shell(dir, VANTLE_MATCH_BIN + engine_args(dir, "A", " nodes=2000") +
                                 engine_args(dir, "B", " depth=1") +
                                 " -openings file=openings.epd -games 40 -sprt elo0=0 elo1=200 alpha=0.1 beta=0.1"
                                 " -ratinginterval 2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(": H1 accepted"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Game 40 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LLR "), std::string::npos) << r.out;
}

TEST(MatchTool, BadUsage) {
    std::string dir = make_temp_dir();
    EXPECT_EQ(run_shell(dir, VANTLE_MATCH_BIN " -engine cmd=x").status, 2);
    EXPECT_EQ(run_shell(dir, VANTLE_MATCH_BIN " -engine cmd=x -engine cmd=y").status, 2);  // no limit
    EXPECT_EQ(run_shell(dir, VANTLE_MATCH_BIN " -engine cmd=x -engine cmd=y -tc 1+x").status, 2);
    EXPECT_EQ(run_shell(dir, VANTLE_MATCH_BIN " -help").status, 0);
    // A program that is no engine stops the match with an error.
    Shell r = run_shell(dir, VANTLE_MATCH_BIN " -engine cmd=/nonexistent/engine -engine cmd=/bin/true -nodes 1"
                             " -hangtimeout 1");
    EXPECT_EQ(r.status, 1);
}

// "vantle bench": the console's benchmark, then the node count and speed as
// the last line, and exit; no input is read (standard input is /dev/null).
// Only optimised builds have it: a skip would fail the run elsewhere.
#ifdef VANTLE_TEST_OPTIMISED
TEST(BenchArgument, LastLineHasNodesAndSpeed) {
    std::string dir = make_temp_dir();
    std::string want;
    {
        std::ifstream sig(VANTLE_TEST_DATA "/../../bench/signature");
        std::string k, v;
        while (sig >> k) {
            if (k == "total")
                sig >> want;
            std::getline(sig, v);
        }
    }
    ASSERT_FALSE(want.empty());
    Shell r = run_shell(dir, "mkdir -p home && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + dir +
                                 "/home " VANTLE_BIN " bench");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Benchmark finished in "), std::string::npos);
    EXPECT_NE(r.out.find("Hash table hit rate: "), std::string::npos);
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    std::string last = out.substr(out.rfind('\n') + 1);
    std::istringstream in(last);
    std::string nodes, w1, nps, w2, extra;
    in >> nodes >> w1 >> nps >> w2;
    EXPECT_EQ(nodes, want) << last;
    EXPECT_EQ(w1, "nodes");
    EXPECT_EQ(w2, "nps");
    EXPECT_FALSE(in >> extra);
    EXPECT_FALSE(nps.empty());
    EXPECT_EQ(nps.find_first_not_of("0123456789"), std::string::npos) << last;
}
#endif

// Any other arguments leave the program as it was: it starts its console
// (and ends at the end of its input), after naming them on standard error.
TEST(BenchArgument, OtherArgumentsStartTheConsole) {
    std::string dir = make_temp_dir();
    struct Case {
        const char* args;
        const char* err;
    } cases[] = {
        {"bench extra", "unknown argument extra, usage: vantle [bench]\n"},
        {"Bench", "unknown argument Bench, usage: vantle [bench]\n"},
        {"perft 5", "unknown argument perft, usage: vantle [bench]\nunknown argument 5, usage: vantle [bench]\n"},
        {"--helpme", "unknown argument --helpme, usage: vantle [bench]\n"},
    };
    for (const Case& c : cases) {
        Shell r = run_shell(dir, "mkdir -p home && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" +
                                     dir + "/home " VANTLE_BIN " " + c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_NE(r.out.find("Type \"help\" to display a list of commands"), std::string::npos) << c.args;
        EXPECT_EQ(r.out.find("Benchmark"), std::string::npos) << c.args;
        EXPECT_EQ(read_file(dir + "/stderr.txt"), c.err) << c.args;
    }
}

// "--help" and "--version" answer on standard output and exit at once.
TEST(BenchArgument, HelpAndVersion) {
    std::string dir = make_temp_dir();
    struct Case {
        const char* args;
        const char* first_line;
    } cases[] = {{"--help", "usage: vantle [bench]\n"}, {"-h", "usage: vantle [bench]\n"},
                 {"--version", "Vantle 0.2.3\n"}, {"annotate --help", "usage: vantle annotate GAMES.pgn "}};
    for (const Case& c : cases) {
        Shell r = run_shell(dir, "mkdir -p home && HOME=" + dir + "/home " VANTLE_BIN " " + c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Initializing"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir + "/stderr.txt"), "") << c.args;
    }
}

}  // namespace
