// test_search.cpp - the search: mate and draw scores, the time budget, the
// thinking lines, input arriving during a search, fixed-depth determinism
// and the bound on the position stack.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "chess.h"
#include "eval.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "movepick.h"
#include "notation.h"
#include "search.h"

namespace {

class SearchTest : public SearchFixture {
protected:
    // Play moves given in SAN on the game board.
    void play(std::initializer_list<const char*> sans) {
        for (const char* san : sans) {
            Move m = san_to_move(&chess_->board, san);
            ASSERT_NE(m, NULLMOVE) << san;
            make_move(&chess_->board, m);
        }
    }
    int search_to(int depth, Move target = NULLMOVE) {
        chess_->max_depth = depth;
        return search_game(chess_.get(), target);
    }
    std::string best_san() {
        char san[256] = "";
        if (chess_->sd.best_move)
            move_to_san(san, &chess_->board, chess_->sd.best_move);
        return san;
    }
};

// Scores are from White's point of view; a mate in n moves scores
// 30000 - (2n - 1) for the side that mates.
TEST_F(SearchTest, FindsMatesWithExactScores) {
    struct Case {
        const char* fen;
        int depth;
        const char* best;
        int score;
    } cases[] = {
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 3, "Qxf7#", 29999},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", 3, "Qh4#", -29999},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 2, "Ra8#", 29999},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 4, "Nf6+", 29997},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 6, "Ra6+", 29995},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 6, "Bc5+", -29995},
        // The only move lets Black mate at once.
        {"6r1/8/8/8/8/8/5k2/7K w - - 0 1", 3, "Kh2", -29998},
    };
    for (const Case& c : cases) {
        set_fen(c.fen);
        clear_hash_table();
        EXPECT_EQ(search_to(c.depth), c.score) << c.fen;
        EXPECT_EQ(best_san(), c.best) << c.fen;
    }
}

// Mate-distance pruning cuts the stored line short below a mate; the
// thinking line completes it from the table.
TEST_F(SearchTest, ThinkingLineOfAMateEndsInMate) {
    set_fen("r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1");
    chess_->post = true;
    chess_->xboard = 1;
    testing::internal::CaptureStdout();
    search_to(4);
    std::string out = testing::internal::GetCapturedStdout();
    std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(last, std::regex("4 29997 \\d+ \\d+ Nf6\\+ gxf6 Bxf7#\n"))) << out;
}

TEST_F(SearchTest, DrawsScoreZero) {
    // A lone rook mates at once, unless the mating move is the hundredth
    // half-move without capture or pawn move.
    set_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80");
    EXPECT_EQ(search_to(4), 0);
    // A king and a bishop cannot win.
    set_fen("8/8/4k3/8/8/3BK3/8/8 w - - 0 1");
    EXPECT_EQ(search_to(6), 0);
    // A queen down, but Kh1 repeats a position of the game: the only draw.
    const char* lost = "7k/8/8/8/8/8/q7/6K1 w - - 0 1";
    set_fen(lost);
    EXPECT_LT(search_to(5), -500);
    set_fen(lost);
    play({"Kh1", "Kg7", "Kg1", "Kh8"});
    clear_hash_table();
    EXPECT_EQ(search_to(5), 0);
    EXPECT_EQ(best_san(), "Kh1");
}

TEST_F(SearchTest, RootWithoutLegalMoves) {
    struct Case {
        const char* fen;
        int score;
    } cases[] = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", -30000},  // mated
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},                                   // stalemate
    };
    for (const Case& c : cases) {
        set_fen(c.fen);
        EXPECT_EQ(search_to(5), c.score) << c.fen;
        EXPECT_EQ(chess_->sd.best_move, NULLMOVE) << c.fen;
    }
}

TEST_F(SearchTest, DepthLimitsAndTarget) {
    set_fen("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4");
    // No iteration at all still names a legal move, never the null move.
    EXPECT_EQ(search_to(0), 0);
    EXPECT_TRUE(is_legal(chess_->sd.best_move));
    EXPECT_EQ(chess_->sd.nnodes, 0u);
    search_to(1);
    EXPECT_EQ(chess_->sd.depth, 1);
    EXPECT_EQ(best_san(), "Qxf7#");
    // The target is found at depth 1, so iterating stops there.
    Move target = san_to_move(&chess_->board, "Qxf7#");
    search_to(10, target);
    EXPECT_EQ(chess_->sd.depth, 1);
    EXPECT_EQ(chess_->sd.best_move, target);
}

// The node count of a fixed-depth search is the search's fingerprint: the
// same position and depth must give the same counts every time.
TEST_F(SearchTest, FixedDepthSearchIsDeterministic) {
    const char* fens[] = {
        "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
        "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        u64 nodes[2], qs_nodes[2];
        Move best[2];
        int score[2];
        for (int run = 0; run < 2; run++) {
            set_fen(fen);
            clear_hash_table();
            score[run] = search_to(6);
            nodes[run] = chess_->sd.nnodes;
            qs_nodes[run] = chess_->sd.nqs_nodes;
            best[run] = chess_->sd.best_move;
            // Something else in between, to disturb killers and tables.
            set_fen("4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1");
            search_to(5);
        }
        EXPECT_GT(nodes[0], 1024u) << fen;
        EXPECT_EQ(nodes[0], nodes[1]) << fen;
        EXPECT_EQ(qs_nodes[0], qs_nodes[1]) << fen;
        EXPECT_EQ(best[0], best[1]) << fen;
        EXPECT_EQ(score[0], score[1]) << fen;
    }
}

// The search keeps its evaluations by position. Each search starts with
// none and meets its positions again in its re-searches and iterations:
// the kept scores must read back as evaluated, so that every run gives the
// very same counts and score, for scores of either sign and for scores too
// large to keep.
TEST_F(SearchTest, KeptEvaluationsChangeNothing) {
    const struct {
        const char* fen;
        int depth;
    } cases[] = {
        {"r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1", 6},
        {"r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 b - - 0 1", 6},
        {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1", 7},
        // Nine queens: the scores are out of the kept range.
        {"7k/6pp/8/8/8/8/QQQQQQQQ/RNBQKBNR b - - 0 1", 3},
        {"7k/6pp/8/8/8/8/QQQQQQQQ/RNBQKBNR w - - 0 1", 3},
    };
    for (const auto& c : cases) {
        u64 nodes[2], qs_nodes[2];
        int score[2];
        for (int run = 0; run < 2; run++) {
            set_fen(c.fen);
            clear_hash_table();
            score[run] = search_to(c.depth);
            nodes[run] = chess_->sd.nnodes;
            qs_nodes[run] = chess_->sd.nqs_nodes;
        }
        EXPECT_GT(nodes[0], 100u) << c.fen;
        EXPECT_EQ(nodes[0], nodes[1]) << c.fen;
        EXPECT_EQ(qs_nodes[0], qs_nodes[1]) << c.fen;
        EXPECT_EQ(score[0], score[1]) << c.fen;
    }
    // The large scores really are out of range, of both signs.
    set_fen("7k/6pp/8/8/8/8/QQQQQQQQ/RNBQKBNR w - - 0 1");
    EXPECT_GE(eval(&chess_->board), EVAL_CACHE_SIZE / 2);
    set_fen("7k/6pp/8/8/8/8/QQQQQQQQ/RNBQKBNR b - - 0 1");
    EXPECT_LT(eval(&chess_->board), -EVAL_CACHE_SIZE / 2);
}

TEST_F(SearchTest, SearchLeavesTheGameBoardAlone) {
    set_fen("r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
    char before[256], after[256];
    board_to_fen(&chess_->board, before);
    u64 key = chess_->board.posp->key;
    search_to(5);
    board_to_fen(&chess_->board, after);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(chess_->board.posp->key, key);
    // The search board is back at the root too.
    EXPECT_EQ(chess_->sboard.posp->key, key);
    EXPECT_EQ(chess_->sboard.nplies, chess_->board.nplies);
}

// Time budget: offsets of the limits from the start of the search.
TEST_F(SearchTest, TimeBudget) {
    const s64 now = 1700000000000;
    const s64 big = (s64)1 << 50;
    struct Case {
        const char* what;
        s64 clock;      // clock_end - now; 0 = no clock received
        int increment;
        int moves_per_tc;
        int nplies;
        bool in_book;
        s64 soft, hard;
    } cases[] = {
        {"console default", 0, 2000, 0, 0, false, 2000, 2000},
        {"st 5", 0, 4800, 0, 10, false, 4800, 4800},
        {"level 40 5 0, move 1", 100000, 0, 40, 0, false, 2480, 14880},
        {"level 40 5 0, after 39 moves", 100000, 0, 40, 78, false, 99200, 99200},
        {"level 40 5 0, after 40 moves", 100000, 0, 40, 80, false, 2480, 14880},
        {"level 40 5 0, Black's 40th move", 100000, 0, 40, 79, false, 99200, 99200},
        {"sudden death", 100000, 0, 0, 30, false, 2204, 13224},
        {"first search after the book", 100000, 0, 0, 30, true, 4408, 26448},
        {"increment", 60000, 12000, 0, 0, false, 13315, 19890},
        {"hard limit held to the clock", 1000, 5000, 0, 0, false, 5004, 200},
        {"clock within the reserve", 500, 0, 0, 0, false, -6, -300},
        {"negative moves per control", 100000, 0, -3, 0, false, 2204, 13224},
        {"huge clock does not wrap", LLONG_MAX - now, 0, 0, 0, false, big / 45, 6 * (big / 45)},
    };
    for (const Case& c : cases) {
        chess_->analyze = false;
        chess_->clock_end = c.clock ? now + c.clock : 0;
        chess_->time_increment = c.increment;
        chess_->moves_per_tc = c.moves_per_tc;
        chess_->board.nplies = c.nplies;
        chess_->in_book = c.in_book;
        chess_->sd.stop = true;
        set_time_limits(chess_.get(), now);
        EXPECT_EQ(chess_->sd.start_time, now) << c.what;
        EXPECT_FALSE(chess_->sd.stop) << c.what;
        EXPECT_EQ(chess_->sd.soft_limit - now, c.soft) << c.what;
        EXPECT_EQ(chess_->sd.hard_limit - now, c.hard) << c.what;
    }
    // Analysis has no time limit at all.
    chess_->analyze = true;
    chess_->clock_end = now + 1000;
    set_time_limits(chess_.get(), now);
    EXPECT_EQ(chess_->sd.soft_limit, LLONG_MAX);
    EXPECT_EQ(chess_->sd.hard_limit, LLONG_MAX);
}

TEST_F(SearchTest, ThinkingLineFormats) {
    set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Board b;
    copy_board(&b, &chess_->board);
    PvLine& pv = chess_->sd.pv;
    pv.count = 0;
    for (const char* san : {"e4", "e5"}) {
        Move m = san_to_move(&b, san);
        pv.moves[pv.count++] = m;
        make_move(&b, m);
    }
    // The table carries the line on beyond the stored variation.
    clear_hash_table();
    store_hash(1, 0, HASH_EXACT, b.posp->key, san_to_move(&b, "Nf3"), 0);
    struct Case {
        int xboard, depth, score;
        s64 ms;
        u64 nodes;
        const char* line;
    } cases[] = {
        {0, 5, 37, 12500, 123456, " 5  +0.37  00:12      123456  e4 e5 Nf3\n"},
        {0, 12, -205, 75300, 9876543210ULL, "12  -2.05  01:15  9876543210  e4 e5 Nf3\n"},
        {0, 2, 0, 0, 7, " 2  +0.00  00:00           7  e4 e5\n"},
        {1, 5, 37, 12500, 123456, "5 37 1250 123456 e4 e5 Nf3\n"},
        {1, 7, -29998, 999, 42, "7 -29998 99 42 e4 e5 Nf3\n"},
    };
    for (const Case& c : cases) {
        chess_->xboard = c.xboard;
        testing::internal::CaptureStdout();
        print_thinking_line(chess_.get(), c.depth, c.score, c.ms, c.nodes);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST_F(SearchTest, PostedSearchPrintsOneLinePerIterationFromDepthTwo) {
    set_fen("r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
    chess_->post = true;
    chess_->xboard = 1;
    testing::internal::CaptureStdout();
    search_to(4);
    std::string out = testing::internal::GetCapturedStdout();
    std::istringstream in(out);
    std::regex shape(R"(^(\d+) -?\d+ \d+ \d+( [KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](=[QRBN])?[+#]?| O-O(-O)?[+#]?)+$)");
    int depth = 2;
    for (std::string line; std::getline(in, line); depth++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(std::stoi(m[1]), depth);
    }
    EXPECT_EQ(depth, 5);
}

// Commands that arrive while the engine thinks (Xboard mode): "?" ends the
// search with its best move, "force" cancels it, "ping" is answered at once
// and the search goes on.
TEST_F(SearchTest, InputDuringSearch) {
    const char* fen = "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1";
    chess_->xboard = 1;
    struct Case {
        const char* line;
        int cmd_type;
    } cases[] = {{"?\n", CMDT_FINISH}, {"force\n", CMDT_CANCEL}};
    for (const Case& c : cases) {
        set_fen(fen);
        ninput = 0;
        pipe_->send(c.line);
        search_to(60);
        EXPECT_TRUE(chess_->sd.stop) << c.line;
        EXPECT_EQ(chess_->sd.cmd_type, c.cmd_type) << c.line;
        EXPECT_LT(chess_->sd.depth, 60) << c.line;
        EXPECT_TRUE(is_legal(chess_->sd.best_move)) << c.line;
        // The line waits for the play loop.
        EXPECT_EQ(ninput, 1) << c.line;
        EXPECT_EQ(std::string(last_input) + "\n", c.line);
    }
    set_fen(fen);
    ninput = 0;
    pipe_->send("ping 7\n");
    testing::internal::CaptureStdout();
    search_to(5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("pong 7\n"), std::string::npos) << out;
    EXPECT_EQ(chess_->sd.cmd_type, CMDT_NONE);
    EXPECT_EQ(chess_->sd.depth, 5);
    EXPECT_EQ(ninput, 0);
}

TEST_F(SearchTest, QuiescenceEdges) {
    // Stalemated and a queen down: 0 at the first quiescence ply, where all
    // moves are generated; below it only captures are, so the stand-pat
    // score stands.
    set_fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    init_search_board(chess_.get());
    EXPECT_EQ(qs_search(&chess_->worker, -VAL_MATE, VAL_MATE, 0), 0);
    EXPECT_EQ(qs_search(&chess_->worker, -VAL_MATE, VAL_MATE, -1), eval(&chess_->sboard));
    // A quiet mating check is seen at the first ply only.
    set_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    init_search_board(chess_.get());
    EXPECT_EQ(qs_search(&chess_->worker, -VAL_MATE, VAL_MATE, 0), 29999);
    EXPECT_EQ(qs_search(&chess_->worker, -VAL_MATE, VAL_MATE, -1), eval(&chess_->sboard));
    // A stand-pat score at or above beta ends the node at once.
    set_fen("r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
    init_search_board(chess_.get());
    int e = eval(&chess_->sboard);
    chess_->sd.nqs_nodes = 0;
    EXPECT_EQ(qs_search(&chess_->worker, e - 10, e, 0), e);
    EXPECT_EQ(chess_->sd.nqs_nodes, 1u);
}

// A search path never goes more than MAX_SEARCH_PLY plies above the root,
// where the static evaluation is all there is.
TEST_F(SearchTest, PathEndsAtTheLastPly) {
    set_fen("r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
    init_search_board(chess_.get());
    Board* b = &chess_->sboard;
    const char* shuffle[4] = {"Nb1", "Ne8", "Nc3", "Nf6"};
    for (int i = 0; i < MAX_SEARCH_PLY; i++) {
        Move m = san_to_move(b, shuffle[i % 4]);
        ASSERT_NE(m, NULLMOVE);
        make_move(b, m);
    }
    ASSERT_EQ(b->nplies - chess_->board.nplies, MAX_SEARCH_PLY);
    chess_->sd.nqs_nodes = 0;
    EXPECT_EQ(qs_search(&chess_->worker, -VAL_MATE, VAL_MATE, 0), eval(b));
    EXPECT_EQ(chess_->sd.nqs_nodes, 1u);
}

// A game near the end of the position stack: the search runs on a board
// that keeps only the history a repetition can reach, so its path fits.
TEST_F(SearchTest, LongGamesKeepTheStackBound) {
    // Move 450 with the game's 898 plies on the stack, then the repetition
    // of the draw test above.
    set_fen("7k/8/8/8/8/8/q7/6K1 w - - 0 450");
    raise_to_ply(&chess_->board, 898);
    play({"Kh1", "Kg7", "Kg1", "Kh8"});
    ASSERT_GT(chess_->board.nplies + MAX_SEARCH_PLY, MAX_PLIES - 1);
    init_search_board(chess_.get());
    EXPECT_LT(chess_->sboard.nplies + MAX_SEARCH_PLY, MAX_PLIES);
    EXPECT_EQ(chess_->sboard.posp->key, chess_->board.posp->key);
    EXPECT_EQ(chess_->sd.root_ply, chess_->board.nplies);
    EXPECT_EQ(search_to(5), 0);
    EXPECT_EQ(best_san(), "Kh1");
    // The highest move number a FEN may give, searched to depth 64 for a
    // moment: a legal move comes back and the game board is as it was.
    set_fen("8/3k4/8/2p5/2P5/3K4/8/4R3 b - - 0 511");
    raise_to_ply(&chess_->board, 1021);
    char before[256], after[256];
    board_to_fen(&chess_->board, before);
    chess_->time_increment = 300;
    search_to(64);
    EXPECT_TRUE(is_legal(chess_->sd.best_move));
    board_to_fen(&chess_->board, after);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(chess_->board.nplies, 1021);
}

// The end of the input during an analysis without time limit: the engine
// must notice it and quit instead of searching (or polling) for ever.
// The first quiescence ply selects among its captures, promotions and
// checks only; the picks must be those of select_move over the full list,
// ties and swaps included. Random lists: a few searched scores (ties on
// purpose) among many of the lowest score, in every arrangement.
TEST(MoveSelection, PartialListPicksAsTheFullList) {
    std::mt19937 rng(7);
    const int low = -24000;
    for (int round = 0; round < 20000; round++) {
        MoveList full;
        int scores[MAX_MOVES];
        full.nmoves = 1 + (int)(rng() % 40);
        int ncand = 0;
        for (int i = 0; i < full.nmoves; i++) {
            full.moves[i] = (Move)(i + 1);
            scores[i] = rng() % 3 ? low : (int)(rng() % 4) * 50 - 1500 * (int)(rng() % 2);
            ncand += scores[i] != low;
        }
        Move part[MAX_MOVES];
        int part_scores[MAX_MOVES], nleft = 0;
        uint8_t places[MAX_MOVES];
        for (int i = 0; i < full.nmoves; i++)
            if (scores[i] != low) {
                part[nleft] = full.moves[i];
                part_scores[nleft] = scores[i];
                places[nleft++] = (uint8_t)i;
            }
        bool flat = false;
        for (int i = 0; i < ncand; i++) {
            select_move(&full, scores, i, &flat);
            ASSERT_EQ(select_placed(part, part_scores, places, &nleft, i), full.moves[i])
                << "round " << round << " pick " << i;
        }
    }
}

// The main search selects among its scored moves only; the list must go
// through the very same states as under select_move, quiet tail included.
TEST(MoveSelection, ScoredPlacesKeepTheFullListOrder) {
    std::mt19937 rng(11);
    const int low = -24000;
    for (int round = 0; round < 20000; round++) {
        MoveList a, b;
        int sa[MAX_MOVES], sb[MAX_MOVES], pos[MAX_MOVES], npos = 0;
        a.nmoves = 1 + (int)(rng() % 40);
        for (int i = 0; i < a.nmoves; i++) {
            a.moves[i] = (Move)(i + 1);
            sa[i] = rng() % 3 ? low : (int)(rng() % 5) * 100 - 300;
            if (sa[i] != low)
                pos[npos++] = i;
        }
        b = a;
        memcpy(sb, sa, sizeof sa);
        bool flat = false;
        for (int i = 0; i < a.nmoves; i++) {
            select_move(&a, sa, i, &flat);
            select_scored(&b, sb, pos, &npos, i);
            ASSERT_EQ(0, memcmp(a.moves, b.moves, sizeof(Move) * (size_t)a.nmoves)) << "round " << round << " pick " << i;
            ASSERT_EQ(sa[i], sb[i]) << "round " << round << " pick " << i;
        }
    }
}

// The main search's picker hands out a node's moves in the order of a
// selection over the whole list scored at once (the hash move first),
// whether the list is made before the hash move is picked or after it,
// and upcoming() names each next pick. Every position of a few small
// trees, with killers and hash moves drawn from its own moves.
static void expect_picker_order(const Board* b, std::mt19937& rng) {
    MoveList full;
    gen_moves(b, &full);
    if (full.nmoves < 2)
        return;
    const Move killer[2] = {full.moves[rng() % full.nmoves], rng() % 2 ? full.moves[rng() % full.nmoves] : 0};
    const Move hash = rng() % 3 ? full.moves[rng() % full.nmoves] : NULLMOVE;
    const PickContext ctx{b, killer};
    MoveList ref = full;
    int scores[MAX_MOVES];
    bool flat = false;
    score_moves(ctx, &ref, scores, hash);
    for (int i = 0; i < ref.nmoves; i++)
        select_move(&ref, scores, i, &flat);
    for (int put_off = 0; put_off < 2; put_off++) {
        if (put_off && !hash)
            continue;
        MoveList list;
        MovePicker picker;
        if (put_off) {
            picker.put_off_generation(&list, hash);
        } else {
            list = full;
            ASSERT_EQ(picker.set_hash_move(&list, hash), hash);
        }
        picker.start(ctx);
        int n = 0;
        Move foreseen = NULLMOVE;
        for (int i; (i = picker.next()) >= 0; n++) {
            ASSERT_LT(n, ref.nmoves);
            ASSERT_EQ(i, n);
            ASSERT_EQ(list.moves[i], ref.moves[n]) << "pick " << n << " put off " << put_off;
            if (foreseen) {
                ASSERT_EQ(foreseen, list.moves[i]) << "pick " << n;
            }
            foreseen = picker.upcoming();
        }
        ASSERT_EQ(n, ref.nmoves);
        ASSERT_EQ(foreseen, NULLMOVE);
    }
}

static void walk_picker_tree(Board* b, int depth, std::mt19937& rng) {
    expect_picker_order(b, rng);
    if (depth == 0 || ::testing::Test::HasFatalFailure())
        return;
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        if (rng() % 4)
            continue;
        make_move(b, list.moves[i]);
        walk_picker_tree(b, depth - 1, rng);
        undo_move(b);
    }
}

TEST(MoveSelection, PickerKeepsTheFullSelectionOrder) {
    std::mt19937 rng(5);
    static Board b;
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
        copy_board(&b, board_from_fen(fen));
        walk_picker_tree(&b, 3, rng);
        ASSERT_FALSE(HasFatalFailure()) << fen;
    }
}

TEST(SearchEndToEnd, ClosedInputEndsAnalysis) {
    RunOptions opts;
    opts.timeout_ms = 30000;
    RunResult r = run_vantle("xboard\nprotover 2\npost\nanalyze\n", opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("move "), std::string::npos) << r.out;
}

}  // namespace
