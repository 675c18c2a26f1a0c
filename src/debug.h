// debug.h - inspection commands, the benchmark and the test suites.
#pragma once

#include "board.h"
#include "makemove.h"

// List the legal moves in generation order, in SAN or coordinate notation.
void print_moves(Board* board, bool san);

struct GameState;

// The benchmark: the built-in positions searched to a depth that depends on
// the search style (bench_depth).
constexpr int BENCH_NFENS = 24;
// The bench's depth for a search style (SEARCH_CLASSIC, SEARCH_STRONG): 8 for
// the classic style, its fingerprint; 12 for the strong style, which prunes
// so much more that depth 8 is over in a tenth of a second, too short for a
// steady speed (a run of about a second on a current machine).
int bench_depth(int style);
// What a benchmark run searched, for a caller that reports it: all nodes
// (main and quiescence) and the run's time.
struct BenchTotals {
    u64 nodes;
    s64 ms;
};
// The built-in positions at depth, or at the current search style's
// bench_depth when depth is 0. Returns false when the run was cancelled;
// totals, when given, are filled in after a complete run.
bool bench(BenchTotals* totals = nullptr, int depth = 0);
// The benchmark's run on any list of positions and depth, with its progress
// bar and summary; a FEN the reader refuses is reported and left out.
bool run_bench(const char* const* fens, int nfens, int depth, BenchTotals* totals = nullptr);
// The EPD test commands; *param is the text after the command word: the
// time limit in seconds, then the EPD line or the suite's file name.
void input_testpos(const char** param, bool post);
void input_testsuite(const char** param, bool post);
// One EPD test (" bm " with a SAN solution) on chess, with its time limit
// set: 1 solved, 0 not solved, 2 cancelled by input, -1 invalid test.
int test_pos(GameState* chess, const char* line);
// Every test of a file of EPD lines, with the solved count and statistics.
void test_suite(GameState* chess, const char* filename);
// The exchange value of a SAN move in a FEN position, with the move's fields.
void test_see(const char* fen, const char* san_move);
void print_move_details(Move move);
// The static evaluations of the position for the side to move, as
// "printeval" and UCI's "eval" show them: the hand-written one ("eval: N"),
// then the network's, or why there is none.
void print_evals(const Board* board);
