// bench_nnue.cpp - the network's kernels on their own, and test networks.
//
//   bench_nnue random SEED FILE   write a network of seeded random small
//                                 weights (as the tests use) to FILE
//   bench_nnue speed [FILE]       evaluations a second of every SIMD path
//                                 this processor runs: the output alone, and
//                                 a move's update with the output, over the
//                                 positions of random games from the bench's
//                                 kind of positions (FILE: the network, else
//                                 the built-in one, else a random one)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "nnue.h"
#include "notation.h"

namespace {

const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int speed(const char* file) {
    std::string error;
    if (file) {
        if (!nnue_load(file, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } else if (!nnue_loaded()) {
        std::vector<unsigned char> net = nnue_random_network(1, 12, 40);
        nnue_load_memory(net.data(), net.size(), "random network (seed 1)", &error);
    }
    printf("network: nn-%016" PRIx64 " (%s)\n", nnue_hash(), nnue_name());
    // Positions with the move that led to each, from random games.
    struct Step {
        NnueAccumulator before;
        Move move;
        int mover;
    };
    std::vector<Step> steps;
    static Board board;
    u64 rng = 12345;
    for (const char* fen : FENS)
        for (int g = 0; g < 50; g++) {
            fen_to_board(&board, fen);
            for (int ply = 0; ply < 40; ply++) {
                MoveList list;
                gen_moves(&board, &list);
                if (!list.nmoves)
                    break;
                rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
                Step s;
                nnue_refresh(&board, &s.before);
                s.move = list.moves[(rng >> 33) % (u64)list.nmoves];
                s.mover = board.color;
                steps.push_back(s);
                make_move(&board, s.move);
            }
        }
    fen_to_board(&board, FENS[1]);  // castling reads the rooks' squares of a position
    const int reps = 200;
    double scalar_out = 0, scalar_both = 0;
    for (int path = 0; path < NNUE_NPATHS; path++) {
        if (!nnue_path_supported(path))
            continue;
        nnue_set_path(path);
        long long sum = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; r++)
            for (const Step& s : steps)
                sum += nnue_output(&s.before, s.mover);
        const double out_rate = (double)reps * (double)steps.size() / seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        NnueAccumulator after;
        for (int r = 0; r < reps; r++)
            for (const Step& s : steps) {
                nnue_apply_move(&board, s.move, s.mover, &s.before, &after);
                sum += nnue_output(&after, !s.mover);
            }
        const double both_rate = (double)reps * (double)steps.size() / seconds_since(t0);
        if (path == NNUE_SCALAR)
            scalar_out = out_rate, scalar_both = both_rate;
        printf("%-7s output %6.1f M/s (%.2fx scalar)   update + output %6.1f M/s (%.2fx scalar)   [%lld]\n",
               nnue_path_names[path], out_rate / 1e6, out_rate / scalar_out, both_rate / 1e6,
               both_rate / scalar_both, sum % 1000);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    init_movegen();
    init_eval();
    init_zobrist();
    nnue_init();
    if (argc == 4 && !strcmp(argv[1], "random")) {
        std::vector<unsigned char> net = nnue_random_network(strtoull(argv[2], nullptr, 10), 12, 40);
        FILE* fp = fopen(argv[3], "wb");
        if (!fp || fwrite(net.data(), 1, net.size(), fp) != net.size() || fclose(fp) != 0) {
            perror(argv[3]);
            return 1;
        }
        return 0;
    }
    if ((argc == 2 || argc == 3) && !strcmp(argv[1], "speed"))
        return speed(argc == 3 ? argv[2] : nullptr);
    fprintf(stderr, "usage: %s random SEED FILE | speed [FILE]\n", argv[0]);
    return 2;
}
