// test_texel.cpp - the weighted evaluation of the strong style, and the
// tuning tool (vantle-texel): its quiet positions and its fit.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "eval.h"
#include "helpers.h"
#include "makemove.h"
#include "notation.h"

namespace {

const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/3PP3/8/8/2B5/4K3 b - - 0 1",
};

// All weights one: the very score of eval. A weight of two on one term
// adds that term once more, before the blend of the phases.
TEST(EvalWeights, UnitWeightsScoreAsEvalAndEachTermScales) {
    init_tables();
    std::unique_ptr<Board> b(new Board);
    EvalWeights unit;
    for (int t = 0; t < NTERMS; t++)
        unit.op[t] = unit.eg[t] = EVAL_WEIGHT_ONE;
    for (const char* fen : FENS) {
        ASSERT_EQ(fen_to_board(b.get(), fen), 0) << fen;
        EXPECT_EQ(eval_weighted(b.get(), pawn_hash, unit), eval(b.get())) << fen;
        EvalTerms terms;
        eval_terms(b.get(), &terms);
        for (int t = 0; t < NTERMS; t++) {
            EvalWeights w = unit;
            w.op[t] = w.eg[t] = 2 * EVAL_WEIGHT_ONE;
            int op = terms.term[t].op, eg = terms.term[t].eg;
            for (int u = 0; u < NTERMS; u++) {
                op += terms.term[u].op;
                eg += terms.term[u].eg;
            }
            const int white = ((max_phase - terms.phase) * op + terms.phase * eg) / max_phase;
            EXPECT_EQ(eval_weighted(b.get(), pawn_hash, w), b->color == WHITE ? white : -white)
                << fen << " " << eval_term_names[t];
        }
    }
}

struct TexelRun {
    int status = -1;
    std::string out;
};

TexelRun run_texel(const std::string& dir, const std::string& args) {
    TexelRun r;
    const std::string cmd = "cd '" + dir + "' && " VANTLE_TEXEL_BIN " " + args + " >out.txt 2>err.txt </dev/null";
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(dir + "/out.txt");
    if (r.status != 0)
        r.out += "\n[stderr]\n" + read_file(dir + "/err.txt");
    return r;
}

// The FEN after the moves (SAN) from the initial position, as the tool
// writes it.
std::string fen_after(const std::vector<std::string>& moves) {
    std::unique_ptr<Board> b(new Board);
    fen_to_board(b.get(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (const std::string& m : moves)
        make_move(b.get(), san_to_move(b.get(), m.c_str()));
    char fen[256];
    board_to_fen(b.get(), fen);
    return fen;
}

// Quiet positions only, each with its game's result; then a fit that
// does not lose to the weights it starts from.
TEST(TexelTool, QuietPositionsWithResultsAndAFit) {
    init_tables();
    const std::string dir = make_temp_dir();
    write_file(dir + "/games.pgn",
               "[Event \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 {-3.50/5 0.01s} 4. Qxf7# 1-0\n\n"
               "[Event \"b\"]\n[Result \"1/2-1/2\"]\n\n1. e4 d5 2. exd5 Qxd5 1/2-1/2\n\n"
               "[Event \"c\"]\n[Result \"0-1\"]\n\n1. e4 f5 2. Qh5+ g6 0-1\n\n"
               "[Event \"d\"]\n[Result \"*\"]\n\n1. e4 *\n");
    TexelRun r = run_texel(dir, "extract games.pgn");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string& out = r.out;
    auto has = [&](const std::vector<std::string>& moves, const char* result) {
        return out.find(fen_after(moves) + " [" + result + "]\n") != std::string::npos;
    };
    // Nothing to take: quiet, with each game's result.
    EXPECT_TRUE(has({}, "1.0")) << out;
    EXPECT_TRUE(has({"e4", "e5", "Qh5", "Nc6"}, "1.0")) << out;
    EXPECT_TRUE(has({}, "0.5")) << out;
    EXPECT_TRUE(has({"e4"}, "0.0")) << out;
    // A pawn to take back, and a king in check: left out.
    EXPECT_FALSE(has({"e4", "d5", "exd5"}, "0.5")) << out;
    EXPECT_FALSE(has({"e4", "f5", "Qh5+"}, "0.0")) << out;
    // The unfinished game is not read.
    int lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(read_file(dir + "/err.txt"), "vantle-texel: 3 games, " + std::to_string(lines) + " quiet positions\n");

    write_file(dir + "/positions.txt", out);
    r = run_texel(dir, "tune -iterations 100 positions.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    double after = 0, rounded = 0, before = 0;
    const size_t at = r.out.find("loss with the fitted weights");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "loss with the fitted weights %lf (rounded %lf), before %lf", &after,
                     &rounded, &before),
              3)
        << r.out;
    EXPECT_LE(after, before) << r.out;
    EXPECT_NE(r.out.find("const EvalWeights strong_eval_weights = {\n    {"), std::string::npos) << r.out;
    EXPECT_NE(run_texel(dir, "tune missing.txt").status, 0);
    EXPECT_EQ(run_texel(dir, "frobnicate").status, 2);
}

}  // namespace
