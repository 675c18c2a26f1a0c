// debug.cpp - the benchmark, EPD tests and suites and the inspection
// commands.
#include "debug.h"

#include <cstring>

#include "chess.h"
#include "eval.h"
#include "cmdline.h"
#include "play.h"
#include "movegen.h"
#include "nnue.h"
#include "notation.h"
#include "options.h"
#include "search.h"
#include "smp.h"

// Lists moves and evaluations for inspection, and measures the search on fixed or given positions.
// The two test commands share one path: the time limit is parsed first, the static record is reset
// and given that limit, and test_pos then searches and compares the move found with the expected
// one. The benchmark uses the same record, so a run overwrites what the previous one left there.
// After each search, sd.cmd_type tells whether input cut it short, and completed searches are
// summed into a separate total for the summary.
void print_moves(Board* board, bool san) {
    MoveList list;
    gen_moves(board, &list);
    printf("Legal moves in the current position:\n");
    for (int i = 0; i < list.nmoves; i++) {
        char str[256];
        if (san)
            move_to_san(str, board, list.moves[i]);
        else
            move_to_uci(board, list.moves[i], str);
        printf("  %s\n", str);
    }
    printf("%d moves in total.\n", list.nmoves);
}

// The benchmark's positions, searched in this order.
static const char* const bench_fen[BENCH_NFENS] = {
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "r1k5/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "q1rr1k2/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "nbqkb1r1/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQ - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - - 0 1",
    "2r3k1/1p2q1pp/2b1pr2/p1pp4/6Q1/1P1PP1R1/P1PN2PP/5RK1 w - - 0 1",
    "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq - 0 1",
    "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1",
    "3rr3/2pq2pk/p2p1pnp/8/2QBPP2/1P6/P5PP/4RRK1 b - - 0 1",
    "r4k2/pb2bp1r/1p1qp2p/3pNp2/3P1P2/2N3P1/PPP1Q2P/2KRR3 w - - 0 1",
    "3rn2k/ppb2rpp/2ppqp2/5N2/2P1P3/1P5Q/PB3PPP/3RR1K1 w - - 0 1",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1",
    "r2qnrnk/p2b2b1/1p1p2pp/2pPpp2/1PP1P3/PRNBB3/3QNPPP/5RK1 w - - 0 1",
    "r2q1rk1/1ppnbppp/p2p1nb1/3Pp3/2P1P1P1/2N2N1P/PPB1QP2/R1B2RK1 b - - 0 1",
};

// The record of a benchmark or test run: the game in progress is never
// touched. Static, as a record with two position stacks is large.
static GameState test_chess;

// a / b, or 0 when b is 0 (no test run, no hash probe).
static double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// Adds one finished search to a running total. The branching factor is summed like the counters,
// so the total holds no average until a caller divides it by the number of searches.
static void add_search_data(SearchState* total, const SearchState* sd) {
    total->nnodes += sd->nnodes;
    total->nqs_nodes += sd->nqs_nodes;
    total->nhash_hits += sd->nhash_hits;
    total->nhash_probes += sd->nhash_probes;
    total->bfactor += sd->bfactor;
}

// Searches each usable position in turn on the static record and prints a summary. It returns
// false as soon as one search is cancelled, leaving totals unwritten; refused positions don't make
// the run fail.
bool run_bench(const char* const* fens, int nfens, int depth, BenchTotals* totals) {
    ASSERT(fens != NULL);
    GameState* chess = &test_chess;
    SearchState total;
    init_chess(chess);
    init_search_data(&total);
    // The limits go in after init_chess, which would otherwise put back a depth of 64 and a zero
    // time.
    chess->max_depth = depth;
    chess->time_increment = 60000;

    printf("Running benchmark at search depth %d...\n", depth);
    s64 start = get_ms();
    progressbar(nfens, 0);
    int count = 0;
    for (int i = 0; i < nfens; i++) {
        // Null entries and strings shorter than two characters are passed over silently, while a
        // longer string that can't be read is reported below.
        if (!fens[i] || strlen(fens[i]) < 2)
            continue;
        if (fen_to_board(&chess->board, fens[i]) == -1) {
            printf("\nInvalid FEN string: %s\n", fens[i]);
            continue;
        }
        search_game(chess, NULLMOVE);
        // A command that arrived during the search ends the whole run, and the partial counts of
        // this position are not added.
        if (chess->sd.cmd_type != CMDT_NONE) {
            printf("Benchmark cancelled by user\n");
            return false;
        }
        add_search_data(&total, &chess->sd);
        count++;
        // count covers searched positions only, so with 24 entries and one of them skipped the bar
        // ends at 23 of 24.
        progressbar(nfens, count);
    }
    s64 ms = get_ms() - start;
    double secs = (double)ms / 1000.0;
    double nodes = (double)(total.nnodes + total.nqs_nodes);
    // A run too short for the clock has no speed to show.
    double nps = secs > 0.0 ? nodes / secs : 0.0;
    printf("\n\nBenchmark finished in %.2f seconds.\n", secs);
    printf("Main nodes searched: %" PRIu64 "\n", total.nnodes);
    printf("Quiescence nodes searched: %" PRIu64 "\n", total.nqs_nodes);
    // The speed is a double, and converting one beyond the int range is undefined in C++, so it is
    // capped at 2147483647 first.
    printf("Total nodes per second: %d\n", nps < 2147483647.0 ? (int)nps : 2147483647);
    // The sum is divided by the positions really searched; ratio gives 0 if there were none.
    printf("Average branching factor: %.2f\n", ratio(total.bfactor, count));
    printf("Hash table hit rate: %.2f%%\n",
           ratio((double)total.nhash_hits * 100.0, (double)total.nhash_probes));
    // One thread is the reference run; more search other trees.
    if (get_search_threads() > 1)
        printf("Search threads: %d\n", get_search_threads());
    if (totals) {
        totals->nodes = total.nnodes + total.nqs_nodes;
        totals->ms = ms;
    }
    return true;
}

// Any style other than SEARCH_STRONG gets depth 8.
int bench_depth(int style) { return style == SEARCH_STRONG ? 12 : 8; }

// A depth of zero or less selects the current style's own depth, so bench(nullptr, 10) runs at 10
// and bench() at 8 or 12.
bool bench(BenchTotals* totals, int depth) {
    return run_bench(bench_fen, BENCH_NFENS, depth > 0 ? depth : bench_depth(options.search_style), totals);
}

// Splits the line at " bm ", loads the text before it as the position and reads the solution on
// that board. The caller must have initialised the record and set its time limit.
int test_pos(GameState* chess, const char* line) {
    ASSERT(chess != NULL);
    ASSERT(line != NULL);
    char buf[256];
    // Works on a copy because the line is cut up with terminators below; text beyond 255
    // characters is dropped.
    strlcpy(buf, line, sizeof buf);
    char* bm = strstr(buf, " bm ");
    if (!bm) {
        if (strstr(buf, " am "))
            my_error("'Avoid move' positions not currently allowed");
        return -1;
    }
    *bm = '\0';
    // The position has to be loaded before the solution is read, since san_to_move interprets the
    // word on this board.
    if (fen_to_board(&chess->board, buf) == -1)
        return -1;

    // Only the first of the best moves counts.
    char* word = bm + 4;
    while (*word == ';')
        word++;
    // Two cuts isolate the first move: "Qd1+ Rf8; id 3" becomes "Qd1+ Rf8" here and "Qd1+" at the
    // blank below.
    word[strcspn(word, ";")] = '\0';
    if (!*word)
        return -1;
    word[strcspn(word, " ")] = '\0';
    Move solution = san_to_move(&chess->board, word);
    if (solution == NULLMOVE) {
        printf("Illegal test solution: %s\n", word);
        return -1;
    }

    search_game(chess, solution);
    // Cancellation is checked before the moves are compared, so an interrupted search counts as
    // neither solved nor unsolved, even if its best move is right.
    if (chess->sd.cmd_type != CMDT_NONE)
        return 2;
    return chess->sd.best_move == solution ? 1 : 0;
}

// The time limit word of a test command and what follows it. Returns 0, or
// prints the command's message and returns -1. missing_all and missing_rest
// are the messages for no words at all and for a time without a text.
static int read_test_param(const char** param, int* limit_ms, const char** rest,
                           const char* missing_all, const char* missing_rest) {
    ASSERT(param != NULL && *param != NULL);
    const char* p = *param;
    while (*p == ' ')
        p++;
    if (!*p) {
        printf("%s\n", missing_all);
        return -1;
    }
    char word[256];
    *rest = split_command(p, word);
    // Extra blanks before the text are skipped, so "10   suite.epd" leaves *rest at "suite.epd",
    // and a time followed only by blanks counts as missing its text.
    while (**rest == ' ')
        (*rest)++;
    *param = *rest;
    if (!**rest) {
        printf("%s\n", missing_rest);
        return -1;
    }
    // read_int clamps the seconds to the int range; so does the product.
    s64 ms = (s64)read_int(word) * 1000;
    // The product is formed in 64 bits: 5 seconds give 5000, while 2147484 seconds give
    // 2147484000, which is over the int range and is cut to 2147483647 below.
    if (ms <= 0) {
        printf("The time limit has to be greater than 0.\n");
        return -1;
    }
    *limit_ms = ms > 2147483647 ? 2147483647 : (int)ms;
    return 0;
}

// Runs a single test and prints its verdict. Search statistics follow for a solved or unsolved
// test, but not for a cancelled or invalid one.
void input_testpos(const char** param, bool post) {
    int limit_ms;
    const char* epd;
    if (read_test_param(param, &limit_ms, &epd, "A time limit (in seconds) and a valid test position are needed.",
                        "A valid test position is needed.") == -1)
        return;
    s64 start = get_ms();
    GameState* chess = &test_chess;
    init_chess(chess);
    chess->post = post;
    // Set after init_chess, which clears time_increment.
    chess->time_increment = limit_ms;
    switch (test_pos(chess, epd)) {
    case 0:
        printf("Couldn't solve test\n");
        print_search_data(&chess->sd, get_ms() - start);
        break;
    case 1:
        printf("Test solved\n");
        print_search_data(&chess->sd, get_ms() - start);
        break;
    case 2:
        printf("Test cancelled by user\n");
        break;
    default:
        printf("Invalid test position: %s\n", epd);
        break;
    }
}

// Runs test_pos on each line with the record as the caller prepared it, so the same time limit
// applies to every test. A cancelled search closes the file and skips the summary.
void test_suite(GameState* chess, const char* filename) {
    ASSERT(chess != NULL);
    ASSERT(filename != NULL);
    const char* refusal;
    FILE* fp = open_input_file(filename, true, &refusal);
    if (!fp) {
        // A refusal text means the file was turned down for what it is; without one, the system's
        // error is reported instead.
        if (refusal)
            my_error("Can't open file %s: it is %s", filename, refusal);
        else
            my_perror("Can't open file %s", filename);
        return;
    }
    SearchState total;
    init_search_data(&total);
    printf("Running test suite...\n");
    s64 start = get_ms();

    char line[256];
    int ntests = 0, nsolved = 0, nunsolved = 0;
    for (bool more = true; more;) {
        if (fgetline(line, sizeof line, fp) < 0) {
            // A last line without its line end is still a test; an overlong
            // line (already reported) or a read error ends the suite.
            if (!feof(fp) || ferror(fp) || strlen(line) >= sizeof line - 1)
                break;
            more = false;
        }
        // Blank and one-character lines are skipped without using up a test number.
        if (strlen(line) < 2)
            continue;
        // Invalid lines take a number too, though they are left out of the final count: ten lines
        // with two invalid and five solved end as "5 of 8".
        printf("%d.: ", ++ntests);
        switch (test_pos(chess, line)) {
        case -1:
            printf("Invalid test position: %s\n", line);
            // This continues the for loop, not the switch, so the statistics below are not added
            // for a line that had no completed search.
            continue;
        case 0:
            printf("Couldn't solve test: %s\n", line);
            nunsolved++;
            break;
        case 1:
            printf("Solved test: %s\n", line);
            nsolved++;
            break;
        default:
            printf("Test suite cancelled by user\n");
            my_close(fp, filename);
            return;
        }
        add_search_data(&total, &chess->sd);
    }
    my_close(fp, filename);

    int nrun = nsolved + nunsolved;
    // Turns the sum into an average in place, because print_search_data receives the whole record;
    // a suite without a completed test gives 0.
    total.bfactor = ratio(total.bfactor, nrun);
    printf("\n");
    print_search_data(&total, get_ms() - start);
    printf("\n%d of %d tests were solved.\n", nsolved, nrun);
}

// The text after the time limit is taken whole as the file name, so a name may contain blanks.
void input_testsuite(const char** param, bool post) {
    int limit_ms;
    const char* filename;
    if (read_test_param(param, &limit_ms, &filename,
                        "A time limit (in seconds) and the filename of the test suite are needed.",
                        "The filename of the test suite is needed.") == -1)
        return;
    GameState* chess = &test_chess;
    init_chess(chess);
    chess->post = post;
    chess->time_increment = limit_ms;
    test_suite(chess, filename);
}
void test_see(const char* fen, const char* san_move) {
    ASSERT(fen != NULL);
    ASSERT(san_move != NULL);
    if (!*san_move || !*fen) {
        printf("Usage: testsee <move> <fen>\n");
        return;
    }
    // A board of its own: the game position stays as it is.
    Board board;
    if (fen_to_board(&board, fen) == -1) {
        printf("Invalid FEN string: %s\n", fen);
        return;
    }
    // The move is read on the board just loaded, so it must be legal for the side to move there.
    Move move = san_to_move(&board, san_move);
    if (move == NULLMOVE) {
        printf("Illegal move: %s\n", san_move);
        return;
    }
    print_board(&board);
    print_move_details(move);
    // The exchange is valued for board.color, the side making the move, and the move is not played
    // first.
    printf("\nSEE: %d\n", see(&board, move, board.color));
}

// A field without a piece prints the character code 0, as get_pc_type_chr
// gives it.
void print_move_details(Move move) {
    char str[8];
    move_to_str(move, str);
    printf("Move: %s\n", str);
    printf("Moving piece: %c\n", get_pc_type_chr(get_pc(move)));
    printf("Captured piece: %c\n", get_pc_type_chr(get_capt(move)));
    printf("From square: %u\n", (unsigned)get_from(move));
    printf("To square: %u\n", (unsigned)get_to(move));
    printf("Promotion: %c\n", get_pc_type_chr(get_prom(move)));
}

// Prints the hand-written evaluation in every case, then one line about the network. Without a
// loaded network, that line gives the reason and the function returns before nnue_evaluate is
// reached.
void print_evals(const Board* board) {
    printf("eval: %d\n", eval(board));
    if (!nnue_loaded()) {
        printf("network: none (%s; EvalFile loads one)\n",
               nnue_has_builtin() ? "no network loaded" : "this program has no built-in network");
        return;
    }
    // The network's value is shown even when nnue_use() is false; that setting only changes the
    // closing words.
    printf("network: %d (nn-%016" PRIx64 ", %s; %s)\n", nnue_evaluate(board), nnue_hash(), nnue_name(),
           nnue_use() ? "the strong style's evaluation" : "Use NNUE is off");
}
