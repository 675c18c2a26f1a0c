// bench_search.cpp - speed of the search at a fixed depth on middlegame
// positions: nodes (main plus quiescence), time to depth and nodes per
// second per position, then the totals. The last line, the total node
// count, is the search's fingerprint: it must not change unless the search
// or the evaluation does, and must be the same in every build.
//
// Usage: bench_search [depth [threads [style]]]   (default 8, 1, classic)
// With more than one thread the node counts are those of all threads, and
// differ from run to run. The style is the search's, "classic" or "strong".
#include <unistd.h>

#include <cstdlib>

#include "chess.h"
#include "eval.h"
#include "hash.h"
#include "main.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "play.h"
#include "search.h"
#include "smp.h"

static const char* const fens[] = {
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "r1k5/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "q1rr1k2/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "nbqkb1r1/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQ - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1",
};

int main(int argc, char** argv) {
    int depth = argc > 1 ? atoi(argv[1]) : 8;
    int threads = argc > 2 ? atoi(argv[2]) : 1;
    const int style = argc > 3 ? parse_search_style(argv[3]) : SEARCH_CLASSIC;
    if (depth < 1 || depth > MAX_SEARCH_PLY || threads < 1 || threads > MAX_SEARCH_THREADS || style < 0) {
        fprintf(stderr, "usage: bench_search [depth 1-%d [threads 1-%d [classic|strong]]]\n", MAX_SEARCH_PLY,
                MAX_SEARCH_THREADS);
        return 2;
    }
    options.search_style = style;
    // The search polls standard input; give it a pipe that stays silent, so
    // that neither a terminal nor a closed input stops the measurement.
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], 0) < 0) {
        perror("pipe");
        return 1;
    }

    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    init_hash();
    static GameState chess;
    init_chess(&chess);
    chess.max_depth = depth;
    chess.time_increment = 1 << 30;

    // The search takes its thread count from the settings at every search.
    settings.search_threads = threads;
    threads = set_search_threads(threads);
    printf("Search at depth %d, %.0f MB hash, %d thread%s, %s style\n", depth,
           (double)get_hash_size() * sizeof(HashEntry) / 1048576.0, threads, threads > 1 ? "s" : "",
           search_style_names[style == SEARCH_STRONG]);
    printf("%-3s %12s %12s %9s %10s %7s  %s\n", "#", "main", "quiescence", "ms", "nps", "score", "move");
    u64 total_main = 0, total_qs = 0;
    s64 total_ms = 0;
    int n = 0;
    for (const char* fen : fens) {
        if (fen_to_board(&chess.board, fen) != 0) {
            fprintf(stderr, "bad FEN %s\n", fen);
            return 1;
        }
        // Each position from empty tables, so that counts do not depend on order.
        clear_hash_table();
        clear_pawn_hash();
        s64 start = get_ms();
        int score = search_game(&chess, NULLMOVE);
        s64 ms = get_ms() - start;
        const SearchState& sd = chess.sd;
        char move[8] = "-";
        if (sd.best_move)
            move_to_str(sd.best_move, move);
        u64 nodes = sd.nnodes + sd.nqs_nodes;
        printf("%-3d %12" PRIu64 " %12" PRIu64 " %9" PRId64 " %10.0f %7d  %s\n", ++n, sd.nnodes, sd.nqs_nodes, ms,
               ms > 0 ? (double)nodes * 1000.0 / (double)ms : 0.0, score, move);
        total_main += sd.nnodes;
        total_qs += sd.nqs_nodes;
        total_ms += ms;
    }
    u64 total = total_main + total_qs;
    printf("\nMain nodes: %" PRIu64 "\nQuiescence nodes: %" PRIu64 "\nTime: %" PRId64 " ms\n", total_main, total_qs,
           total_ms);
    printf("Nodes per second: %.0f\n", total_ms > 0 ? (double)total * 1000.0 / (double)total_ms : 0.0);
    printf("Nodes: %" PRIu64 "\n", total);
    destroy_search_threads();
    destroy_hash();
    destroy_pawn_hash();
    return 0;
}
