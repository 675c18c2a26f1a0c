// test_bench.cpp - the benchmark: progress bar and summary lines, what a
// refused position does to the totals, and cancelling by a command. The
// full 24-position bench runs in bench/check_signature.sh, not here.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "chess.h"
#include "debug.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "notation.h"
#include "search.h"

namespace {

const char* const POS_A = "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1";
const char* const POS_B = "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1";


void init_search_tables() {
    init_tables();
    if (!hash_table)
        init_hash();
    clear_hash_table();
}

// A refused FEN is reported and left out; a too short string is skipped
// silently; the totals and the average are those of the searched positions.
TEST(Bench, SummaryOfTheSearchedPositions) {
    init_search_tables();
    StdinPipe in;
    const char* fens[] = {POS_A, "", "8/8 w - - 0 1", "k", POS_B};
    testing::internal::CaptureStdout();
    run_bench(fens, 5, 3);
    std::string out = testing::internal::GetCapturedStdout();

    std::string head = "Running benchmark at search depth 3...\n"
                       "\r  0% [>    ]"
                       "\r 20% [=>   ]"
                       "\nInvalid FEN string: 8/8 w - - 0 1\n"
                       "\r 40% [==>  ]"
                       "\n\nBenchmark finished in ";
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    std::smatch m;
    std::string tail = out.substr(head.size());
    ASSERT_TRUE(std::regex_match(tail, m,
                                 std::regex("[0-9]+\\.[0-9]{2} seconds\\.\n"
                                            "Main nodes searched: ([0-9]+)\n"
                                            "Quiescence nodes searched: ([0-9]+)\n"
                                            "Total nodes per second: ([0-9]+)\n"
                                            "Average branching factor: ([0-9]+\\.[0-9]{2})\n"
                                            "Hash table hit rate: ([0-9]+\\.[0-9]{2})%\n")))
        << tail;

    // The same two searches one by one, from the same table contents.
    clear_hash_table();
    auto chess = std::make_unique<GameState>();
    init_chess(chess.get());
    chess->max_depth = 3;
    chess->time_increment = 60000;
    u64 nodes = 0, qs_nodes = 0, hits = 0, probes = 0;
    double bfactor = 0;
    for (const char* fen : {POS_A, POS_B}) {
        ASSERT_EQ(fen_to_board(&chess->board, fen), 0);
        search_game(chess.get(), NULLMOVE);
        nodes += chess->sd.nnodes;
        qs_nodes += chess->sd.nqs_nodes;
        hits += chess->sd.nhash_hits;
        probes += chess->sd.nhash_probes;
        bfactor += chess->sd.bfactor;
    }
    EXPECT_EQ(m[1].str(), std::to_string(nodes));
    EXPECT_EQ(m[2].str(), std::to_string(qs_nodes));
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", bfactor / 2);
    EXPECT_EQ(m[4].str(), buf);
    ASSERT_GT(probes, 0u);
    snprintf(buf, sizeof buf, "%.2f", (double)hits * 100.0 / (double)probes);
    EXPECT_EQ(m[5].str(), buf);
}

// Nothing searched: no division by zero, the rates are 0.00.
TEST(Bench, NoPositionSearched) {
    init_search_tables();
    StdinPipe in;
    const char* fens[] = {"not a position", ""};
    testing::internal::CaptureStdout();
    run_bench(fens, 2, 8);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("Running benchmark at search depth 8\\.\\.\\.\n"
                                                 "\r  0% \\[> \\]\nInvalid FEN string: not a position\n"
                                                 "\n\nBenchmark finished in [0-9]+\\.[0-9]{2} seconds\\.\n"
                                                 "Main nodes searched: 0\nQuiescence nodes searched: 0\n"
                                                 "Total nodes per second: 0\nAverage branching factor: 0\\.00\n"
                                                 "Hash table hit rate: 0\\.00%\n")))
        << out;
}

TEST(Bench, InputDuringTheSearchCancels) {
    init_search_tables();
    StdinPipe in;
    in.send("perft 1\n");
    const char* fens[] = {POS_B, POS_A};
    testing::internal::CaptureStdout();
    run_bench(fens, 2, 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Running benchmark at search depth 8...\n\r  0% [> ]Benchmark cancelled by user\n");
    EXPECT_STREQ(last_input, "perft 1");
}

// The console's bench: 24 positions at depth 8; the command that stopped it
// runs afterwards, and no summary is printed. The first position needs too
// few nodes to look at the input.
TEST(Bench, ConsoleBenchCancelledByCommand) {
    RunOptions opts;
    opts.env["HOME"] = make_temp_dir();
    RunResult r = run_vantle("bench\nperft 1\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    std::string expected = "White(1): Running benchmark at search depth 8...\n\r  0% [>" + std::string(23, ' ') +
                           "]\r  4% [=>" + std::string(22, ' ') + "]Benchmark cancelled by user\nPerft(1): 20 nodes.\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Benchmark finished"), std::string::npos);
}

}  // namespace
