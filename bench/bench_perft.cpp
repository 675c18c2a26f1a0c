// bench_perft.cpp - the raw speed of move generation and make/unmake: a
// leaf-counting perft on one thread, without any table of subtree counts,
// over the start position and the "kiwipete" middlegame.
//
// Usage: bench_perft [runs]. Each position is counted runs times (default 1)
// and the best time is reported, one line per position, then the total:
//   <name> depth <d> nodes <n> seconds <s> mnps <m>
// Exits with status 1 when a count differs from the known one.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

namespace {

struct BenchPosition {
    const char* name;
    const char* fen;
    int depth;
    u64 nodes;
};

constexpr BenchPosition positions[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690},
};

// Leaf count at depth (at least 1); the moves of the last ply are counted,
// not made.
u64 count_leaves(Board* board, int depth) {
    MoveList list;
    gen_moves(board, &list);
    if (depth == 1)
        return (u64)list.nmoves;
    u64 nodes = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.moves[i]);
        nodes += count_leaves(board, depth - 1);
        undo_move(board);
    }
    return nodes;
}

// The board holds a 1024-entry history: too large for every stack.
Board board;

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 1;
    if (runs < 1)
        runs = 1;
    init_movegen();
    init_zobrist();

    bool ok = true;
    u64 total_nodes = 0;
    double total_seconds = 0.0;
    for (const BenchPosition& p : positions) {
        if (fen_to_board(&board, p.fen) != 0) {
            fprintf(stderr, "bench_perft: bad FEN: %s\n", p.fen);
            return 1;
        }
        double best = 0.0;
        u64 nodes = 0;
        for (int r = 0; r < runs; r++) {
            auto start = std::chrono::steady_clock::now();
            nodes = count_leaves(&board, p.depth);
            std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (r == 0 || elapsed.count() < best)
                best = elapsed.count();
        }
        printf("%s depth %d nodes %" PRIu64 " seconds %.3f mnps %.1f\n", p.name, p.depth, nodes, best,
               (double)nodes / best / 1e6);
        if (nodes != p.nodes) {
            fprintf(stderr, "bench_perft: %s depth %d: %" PRIu64 " nodes, expected %" PRIu64 "\n", p.name,
                    p.depth, nodes, p.nodes);
            ok = false;
        }
        total_nodes += nodes;
        total_seconds += best;
    }
    printf("total nodes %" PRIu64 " seconds %.3f mnps %.1f\n", total_nodes, total_seconds,
           (double)total_nodes / total_seconds / 1e6);
    return ok ? 0 : 1;
}
