// texel.cpp - vantle-texel: fits the strong search style's evaluation
// weights to game results (Texel's method).
//
//   vantle-texel extract [-skip N] GAMES.pgn... > positions.txt
//       The quiet positions of the games, one a line: "FEN [R]" with R the
//       game's result from White's side (1.0, 0.5, 0.0). A position is
//       quiet when the side to move is not in check and no capture or
//       promotion changes its static score (a quiescence search over them
//       ends at the stand-pat score). The first N plies of every game are
//       left out (default 0; the openings of the match tool's EPD file are
//       no moves of the game).
//   vantle-texel tune [-iterations N] [-k K] [-l2 L] [-classic] positions.txt
//       Fits the scale K of the logistic curve to the current weights
//       (strong_eval_weights), then, from them, the weights of the terms
//       (opening and endgame apart, in 64ths) by
//       gradient descent on the mean squared error between result and
//       1 / (1 + 10^(-K score / 400)). Prints the loss before and after and
//       the weights as the initialiser of strong_eval_weights (src/eval.cpp).
//       With -l2 L the fit also pays L (w / 64 - w0 / 64)^2 for each weight w
//       that leaves its start w0, which keeps terms the data say little
//       about where they were. -classic starts from the classic weights
//       (all 64) instead.
//
// The evaluation is linear in the weights: each position is evaluated once,
// term by term (eval_terms), and the fit runs on those sums.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "quiesce.h"
#include "util.h"

namespace {

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void usage() {
    fprintf(stderr,
            "usage: vantle-texel extract [-skip N] GAMES.pgn...   (quiet positions with results, to stdout)\n"
            "       vantle-texel tune [-iterations N] [-k K] [-l2 L] [-classic] POSITIONS\n");
    exit(2);
}

bool is_quiet(Board* b) {
    if (b->posp->in_check)
        return false;
    return tool_quiesce(b, pawn_hash, -VAL_MATE, VAL_MATE, 16) == eval(b);
}

// One game of a PGN file: its starting position, result and moves (SAN).
struct PgnGame {
    std::string fen = START_FEN;
    std::string result;
    std::vector<std::string> moves;
};

// Reads the next game; false at the end of the file. Comments, move
// numbers, NAGs and variations are skipped.
bool read_game(std::istream& in, PgnGame* g) {
    *g = PgnGame();
    std::string line;
    bool in_moves = false, any = false;
    int comment = 0, variation = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!in_moves && !line.empty() && line[0] == '[') {
            any = true;
            const size_t q1 = line.find('"'), q2 = line.rfind('"');
            if (q1 == std::string::npos || q2 <= q1)
                continue;
            const std::string tag = line.substr(1, line.find(' ') - 1), value = line.substr(q1 + 1, q2 - q1 - 1);
            if (tag == "FEN")
                g->fen = value;
            else if (tag == "Result")
                g->result = value;
            continue;
        }
        if (line.empty()) {
            if (in_moves)
                return true;
            continue;
        }
        in_moves = any = true;
        std::string word;
        for (size_t i = 0; i <= line.size(); i++) {
            const char ch = i < line.size() ? line[i] : ' ';
            if (comment) {
                if (ch == '}')
                    comment = 0;
                continue;
            }
            if (ch == '{') {
                comment = 1;
                continue;
            }
            if (ch == '(' || ch == ')') {
                variation += ch == '(' ? 1 : -1;
                continue;
            }
            if (ch != ' ' && ch != '\t') {
                word += ch;
                continue;
            }
            if (word.empty() || variation)
                word.clear();
            else {
                // Move numbers ("12." "12..."), NAGs and the result.
                const bool number = isdigit((unsigned char)word[0]) && word.find('.') != std::string::npos;
                if (!number && word[0] != '$' && word != "1-0" && word != "0-1" && word != "1/2-1/2" && word != "*")
                    g->moves.push_back(word);
                word.clear();
            }
        }
    }
    return any;
}

int extract(int argc, char** argv) {
    int skip = 0, first = 0;
    std::vector<std::string> files;
    for (int i = first; i < argc; i++) {
        if (!strcmp(argv[i], "-skip") && i + 1 < argc)
            skip = atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
        usage();
    std::unique_ptr<Board> b(new Board);
    long games = 0, positions = 0;
    for (const std::string& f : files) {
        std::ifstream in(f);
        if (!in) {
            fprintf(stderr, "vantle-texel: can't read %s\n", f.c_str());
            return 1;
        }
        PgnGame g;
        while (read_game(in, &g)) {
            const char* r = g.result == "1-0" ? "1.0" : g.result == "0-1" ? "0.0" : g.result == "1/2-1/2" ? "0.5" : nullptr;
            if (!r || fen_to_board(b.get(), g.fen.c_str()) != 0)
                continue;
            games++;
            for (size_t i = 0; i < g.moves.size() && b->nplies < MAX_PLIES - 8; i++) {
                if ((int)i >= skip && is_quiet(b.get())) {
                    char fen[256];
                    board_to_fen(b.get(), fen);
                    printf("%s [%s]\n", fen, r);
                    positions++;
                }
                const Move m = san_to_move(b.get(), g.moves[i].c_str());
                if (!m)
                    break;
                make_move(b.get(), m);
            }
        }
    }
    fprintf(stderr, "vantle-texel: %ld games, %ld quiet positions\n", games, positions);
    return 0;
}

// A position as the fit sees it: its terms, phase and result.
struct Sample {
    int16_t op[NTERMS];
    int16_t eg[NTERMS];
    int8_t phase;
    float result;
};

double score_of(const Sample& s, const double* w) {
    double op = 0, eg = 0;
    for (int t = 0; t < NTERMS; t++) {
        op += s.op[t] * w[t];
        eg += s.eg[t] * w[NTERMS + t];
    }
    return ((max_phase - s.phase) * op + s.phase * eg) / max_phase / EVAL_WEIGHT_ONE;
}

inline double sigmoid(double k, double score) { return 1.0 / (1.0 + std::pow(10.0, -k * score / 400.0)); }

double loss(const std::vector<Sample>& data, const double* w, double k) {
    double sum = 0;
    for (const Sample& s : data) {
        const double d = s.result - sigmoid(k, score_of(s, w));
        sum += d * d;
    }
    return sum / (double)data.size();
}

// The scale of the curve that fits the given weights best (a golden-section
// search: the loss is unimodal in K).
double fit_k(const std::vector<Sample>& data, const double* w) {
    double lo = 0.1, hi = 3.0;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 40; i++) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (loss(data, w, a) < loss(data, w, b))
            hi = b;
        else
            lo = a;
    }
    return (lo + hi) / 2;
}

int tune(int argc, char** argv) {
    int iterations = 2000;
    double k = 0, l2 = 0;
    bool classic = false;
    std::string file;
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "-iterations") && i + 1 < argc)
            iterations = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-k") && i + 1 < argc)
            k = atof(argv[++i]);
        else if (!strcmp(argv[i], "-l2") && i + 1 < argc)
            l2 = atof(argv[++i]);
        else if (!strcmp(argv[i], "-classic"))
            classic = true;
        else
            file = argv[i];
    }
    if (file.empty())
        usage();
    std::ifstream in(file);
    if (!in) {
        fprintf(stderr, "vantle-texel: can't read %s\n", file.c_str());
        return 1;
    }
    std::unique_ptr<Board> b(new Board);
    std::vector<Sample> data;
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.rfind('[');
        if (open == std::string::npos || fen_to_board(b.get(), line.substr(0, open).c_str()) != 0)
            continue;
        EvalTerms terms;
        eval_terms(b.get(), &terms);
        Sample s;
        for (int t = 0; t < NTERMS; t++) {
            s.op[t] = (int16_t)terms.term[t].op;
            s.eg[t] = (int16_t)terms.term[t].eg;
        }
        s.phase = (int8_t)terms.phase;
        s.result = (float)atof(line.c_str() + open + 1);
        data.push_back(s);
    }
    if (data.empty()) {
        fprintf(stderr, "vantle-texel: no positions in %s\n", file.c_str());
        return 1;
    }
    double w[2 * NTERMS];
    for (int t = 0; t < NTERMS; t++) {
        w[t] = classic ? EVAL_WEIGHT_ONE : strong_eval_weights.op[t];
        w[NTERMS + t] = classic ? EVAL_WEIGHT_ONE : strong_eval_weights.eg[t];
    }
    double start[2 * NTERMS];
    memcpy(start, w, sizeof w);
    if (k <= 0)
        k = fit_k(data, w);
    const double before = loss(data, w, k);
    printf("%zu positions, K %.4f, loss with the %s weights %.6f\n", data.size(), k, classic ? "classic" : "current", before);

    // Adam on the mean squared error; the gradient of a position's error
    // is linear in its terms.
    double m[2 * NTERMS] = {}, v[2 * NTERMS] = {};
    const double rate = 0.5, b1 = 0.9, b2 = 0.999, ln10 = std::log(10.0);
    for (int it = 1; it <= iterations; it++) {
        double grad[2 * NTERMS] = {};
        for (const Sample& s : data) {
            const double p = sigmoid(k, score_of(s, w));
            // d loss / d score = -2 (r - p) p (1 - p) K ln 10 / 400
            const double g = -2.0 * (s.result - p) * p * (1 - p) * k * ln10 / 400.0;
            const double fo = (double)(max_phase - s.phase) / max_phase / EVAL_WEIGHT_ONE;
            const double fe = (double)s.phase / max_phase / EVAL_WEIGHT_ONE;
            for (int t = 0; t < NTERMS; t++) {
                grad[t] += g * s.op[t] * fo;
                grad[NTERMS + t] += g * s.eg[t] * fe;
            }
        }
        for (int i = 0; i < 2 * NTERMS; i++) {
            const double gi = grad[i] / (double)data.size() +
                              2 * l2 * (w[i] - start[i]) / (EVAL_WEIGHT_ONE * EVAL_WEIGHT_ONE);
            m[i] = b1 * m[i] + (1 - b1) * gi;
            v[i] = b2 * v[i] + (1 - b2) * gi * gi;
            const double mh = m[i] / (1 - std::pow(b1, it)), vh = v[i] / (1 - std::pow(b2, it));
            w[i] -= rate * mh / (std::sqrt(vh) + 1e-12);
            if (w[i] < 0)
                w[i] = 0;
            if (w[i] > 4 * EVAL_WEIGHT_ONE)
                w[i] = 4 * EVAL_WEIGHT_ONE;
        }
        if (it % 500 == 0)
            printf("iteration %d: loss %.6f\n", it, loss(data, w, k));
    }
    double rounded[2 * NTERMS];
    for (int i = 0; i < 2 * NTERMS; i++)
        rounded[i] = std::round(w[i]);
    printf("loss with the fitted weights %.6f (rounded %.6f), before %.6f\n", loss(data, w, k),
           loss(data, rounded, k), before);
    for (int t = 0; t < NTERMS; t++)
        printf("  %-12s op %3.0f eg %3.0f\n", eval_term_names[t], rounded[t], rounded[NTERMS + t]);
    printf("const EvalWeights strong_eval_weights = {\n    {");
    for (int t = 0; t < NTERMS; t++)
        printf("%s%.0f", t ? ", " : "", rounded[t]);
    printf("},\n    {");
    for (int t = 0; t < NTERMS; t++)
        printf("%s%.0f", t ? ", " : "", rounded[NTERMS + t]);
    printf("},\n};\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        usage();
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    if (!strcmp(argv[1], "extract"))
        return extract(argc - 2, argv + 2);
    if (!strcmp(argv[1], "tune"))
        return tune(argc - 2, argv + 2);
    usage();
}
