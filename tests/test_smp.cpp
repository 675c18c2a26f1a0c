// test_smp.cpp - the parallel search: legal moves and exact mate scores
// with several threads, every way a search stops ending all threads, a
// short game, the thread count's settings and commands, and the one-thread
// search left exactly as it was.
//
// Threads here are search threads, not cores: four threads run (slower) on
// a machine with fewer cores too, so no test needs more than the machine
// has. The tests are kept short for the ThreadSanitizer stage.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chess.h"
#include "debug.h"
#include "eval.h"
#include "game.h"
#include "hash.h"
#include "helpers.h"
#include "input.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "smp.h"

namespace {

class Smp : public SearchFixture {
protected:
    void TearDown() override {
        settings.search_threads = 1;
        set_search_threads(1);
        SearchFixture::TearDown();
    }

    int search_to(int depth, int threads) {
        settings.search_threads = threads;
        chess_->max_depth = depth;
        return search_game(chess_.get(), NULLMOVE);
    }
};

const char* const POSITIONS[] = {
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
    "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq - 0 1",
    "3rr3/2pq2pk/p2p1pnp/8/2QBPP2/1P6/P5PP/4RRK1 b - - 0 1",
    // Promotions and en passant at the root.
    "8/1P4k1/8/3pP3/8/8/6K1/8 w - d6 0 2",
    // In check, few replies.
    "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",
};

}  // namespace

TEST_F(Smp, EveryMoveIsLegal) {
    for (int threads : {2, 4}) {
        for (const char* fen : POSITIONS) {
            set_fen(fen);
            search_to(6, threads);
            EXPECT_EQ(get_search_threads(), threads);
            EXPECT_TRUE(is_legal(chess_->sd.best_move)) << threads << " threads: " << fen;
            EXPECT_EQ(chess_->sd.cmd_type, CMDT_NONE);
            EXPECT_FALSE(chess_->sd.stop) << fen;
        }
    }
}

// Mates in 1, 2 and 3 with their exact scores (White's view), whatever the
// helpers wrote into the table.
TEST_F(Smp, FindsMatesWithExactScores) {
    struct Case {
        const char* fen;
        int depth;
        int score;
    } cases[] = {
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 3, 29999},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", 3, -29999},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 4, 29997},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 6, 29995},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 6, -29995},
    };
    for (int threads : {2, 4}) {
        for (const Case& c : cases) {
            set_fen(c.fen);
            clear_hash_table();
            EXPECT_EQ(search_to(c.depth, threads), c.score) << threads << " threads: " << c.fen;
            ASSERT_TRUE(is_legal(chess_->sd.best_move)) << c.fen;
            // The move mates as scored: made, the opponent is mated in one
            // move less.
            Move best = chess_->sd.best_move;
            make_move(&chess_->board, best);
            MoveList list;
            gen_moves(&chess_->board, &list);
            if (c.depth == 3) {
                EXPECT_TRUE(list.nmoves == 0 && chess_->board.posp->in_check) << c.fen;
            }
        }
    }
}

namespace {

// What the main thread reports of a search: every iteration's depth,
// score and line, and the move played.
struct Recorder : SearchHooks {
    std::vector<int> depths, scores;
    std::vector<PvLine> lines;
    Move best = NULLMOVE;
    int nbestmoves = 0;
    void on_iteration(const SearchInfo& info) override {
        depths.push_back(info.depth);
        scores.push_back(info.score);
        lines.push_back(*info.pv);
    }
    void on_bestmove(Move m, Move ponder) override {
        (void)ponder;
        best = m;
        nbestmoves++;
    }
};

// Every move of the line is legal where it is played.
bool line_is_legal(const Board* root, const PvLine& line) {
    Board b;
    copy_board(&b, root);
    for (int i = 0; i < line.count; i++) {
        MoveList list;
        gen_moves(&b, &list);
        bool found = false;
        for (int j = 0; j < list.nmoves; j++)
            found |= list.moves[j] == line.moves[i];
        if (!found)
            return false;
        make_move(&b, line.moves[i]);
    }
    return true;
}

}  // namespace

// A search to a fixed depth with several threads ends with that depth's
// thinking line, whichever thread finished it: depths rising to the limit,
// each line legal, the move played the last line's first move, and the
// search not marked as stopped. A mate limit ends it the same way, with
// the mate's exact score.
TEST_F(Smp, LimitedSearchEndsWithItsLastIteration) {
    struct Case {
        const char* fen;
        int depth, mate;
        int score;              // side to move's view; 0: any
    } cases[] = {
        {POSITIONS[0], 8, 0, 0},
        {POSITIONS[3], 8, 0, 0},
        {POSITIONS[4], 7, 0, 0},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 60, 2, 29997},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 60, 3, 29995},
    };
    for (int threads : {2, 4}) {
        settings.search_threads = threads;
        set_search_threads(threads);
        for (const Case& c : cases) {
            set_fen(c.fen);
            clear_hash_table();
            SearchLimits limits;
            init_search_limits(&limits);
            limits.max_depth = c.depth;
            limits.mate = c.mate;
            Recorder rec;
            SearchWorker* w = &chess_->worker;
            init_worker(w, &chess_->sboard, &chess_->sd, pawn_hash);
            w->limits = &limits;
            w->hooks = &rec;
            chess_->sd.stop = false;
            int result = run_search_threads(w, &chess_->board);
            w->limits = nullptr;
            w->hooks = nullptr;
            const std::string what = std::to_string(threads) + " threads: " + c.fen;
            ASSERT_FALSE(rec.depths.empty()) << what;
            for (size_t i = 1; i < rec.depths.size(); i++)
                EXPECT_LT(rec.depths[i - 1], rec.depths[i]) << what;
            for (const PvLine& line : rec.lines)
                EXPECT_TRUE(line_is_legal(&chess_->board, line)) << what;
            if (c.mate) {
                EXPECT_EQ(result, c.score) << what;
                EXPECT_LT(rec.depths.back(), c.depth) << what;
            } else {
                EXPECT_EQ(rec.depths.back(), c.depth) << what;
            }
            EXPECT_EQ(chess_->sd.depth, rec.depths.back()) << what;
            EXPECT_EQ(rec.scores.back(), result) << what;
            EXPECT_EQ(rec.nbestmoves, 1) << what;
            EXPECT_TRUE(is_legal(rec.best)) << what;
            EXPECT_EQ(rec.best, chess_->sd.best_move) << what;
            ASSERT_GT(rec.lines.back().count, 0) << what;
            EXPECT_EQ(rec.lines.back().moves[0], rec.best) << what;
            EXPECT_FALSE(chess_->sd.stop) << what;
            EXPECT_EQ(chess_->sd.cmd_type, CMDT_NONE) << what;
        }
    }
}

// A node limit holds for the nodes of all threads, in both styles: one
// thread stops at the limit exactly, n threads within (n + 1) * NODE_BATCH
// nodes past it and never before it. The main thread's first iteration is never
// cut (the move played is a searched one, with its line): one thread with a
// limit below that iteration's nodes (go nodes 1) reports d1, the nodes of
// the iteration and of the next one's first node. With helpers the main
// thread may still be in that iteration when they have spent the limit (a
// loaded machine holds it up): the bound allows for its rest, twice d1 (the
// entries the helpers leave in the table change that iteration a little).
TEST_F(Smp, NodeLimitHoldsForAllThreads) {
    const char* const fens[] = {START_FEN, POSITIONS[0]};
    for (int style : {SEARCH_CLASSIC, SEARCH_STRONG}) {
        for (const char* fen : fens) {
            u64 d1 = 0;
            for (int threads : {1, 4}) {
                settings.search_threads = threads;
                set_search_threads(threads);
                for (u64 n : {1, 1000, 20000}) {
                    set_fen(fen);
                    clear_hash_table();
                    SearchLimits limits;
                    init_search_limits(&limits);
                    limits.style = style;
                    limits.max_nodes = n;
                    Recorder rec;
                    SearchWorker* w = &chess_->worker;
                    init_worker(w, &chess_->sboard, &chess_->sd, pawn_hash);
                    w->limits = &limits;
                    w->hooks = &rec;
                    chess_->sd.stop = false;
                    run_search_threads(w, &chess_->board);
                    w->limits = nullptr;
                    w->hooks = nullptr;
                    const u64 nodes = chess_->sd.nnodes + chess_->sd.nqs_nodes;
                    const std::string what = std::string(style == SEARCH_STRONG ? "strong" : "classic") + ", " +
                                             std::to_string(threads) + " threads, nodes " + std::to_string(n) +
                                             ": " + fen;
                    if (threads == 1 && n == 1)
                        d1 = nodes;
                    ASSERT_GT(d1, 1u) << what;
                    const u64 reach = n > d1 ? n : d1;
                    if (threads == 1) {
                        EXPECT_EQ(nodes, reach) << what;
                    }
                    if (threads > 1) {
                        EXPECT_LE(nodes, reach + 2 * d1 + (u64)(threads + 1) * NODE_BATCH) << what;
                    }
                    EXPECT_GE(nodes, reach) << what;
                    ASSERT_FALSE(rec.depths.empty()) << what;
                    EXPECT_TRUE(is_legal(rec.best)) << what;
                    ASSERT_GT(rec.lines.back().count, 0) << what;
                    EXPECT_TRUE(line_is_legal(&chess_->board, rec.lines.back())) << what;
                }
            }
        }
    }
}

// "?" and "force" stop the main search and every helper with it; the
// helpers then wait for the next search, which works as the first did.
TEST_F(Smp, CommandsStopEveryThread) {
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
        s64 start = get_ms();
        search_to(60, 4);
        EXPECT_LT(get_ms() - start, 5000) << c.line;
        EXPECT_TRUE(chess_->sd.stop) << c.line;
        EXPECT_EQ(chess_->sd.cmd_type, c.cmd_type) << c.line;
        EXPECT_LT(chess_->sd.depth, 60) << c.line;
        EXPECT_TRUE(is_legal(chess_->sd.best_move)) << c.line;
        EXPECT_EQ(ninput, 1) << c.line;
    }
    // The parked helpers take up the next search.
    ninput = 0;
    last_input[0] = '\0';
    set_fen(fen);
    search_to(5, 4);
    EXPECT_EQ(chess_->sd.cmd_type, CMDT_NONE);
    EXPECT_EQ(chess_->sd.depth, 5);
    EXPECT_TRUE(is_legal(chess_->sd.best_move));
}

// "cores" during a search holds from the next search on: it waits until
// the search has ended, and then makes the threads at once.
TEST_F(Smp, CoresDuringASearch) {
    chess_->xboard = 1;
    set_fen(POSITIONS[0]);
    pipe_->send("cores 3\n");
    search_to(6, 2);
    EXPECT_EQ(chess_->sd.cmd_type, CMDT_NONE);
    EXPECT_EQ(chess_->sd.depth, 6);
    EXPECT_EQ(settings.search_threads, 3);
    EXPECT_EQ(get_search_threads(), 3);
    chess_->max_depth = 4;
    search_game(chess_.get(), NULLMOVE);
    EXPECT_EQ(get_search_threads(), 3);
    EXPECT_TRUE(is_legal(chess_->sd.best_move));
}

// A short game of the engine against itself on a clock of a few
// milliseconds per move: every search ends by time, every move is legal.
TEST_F(Smp, ShortGameOnTheClock) {
    set_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    chess_->time_increment = 20;
    for (int ply = 0; ply < 16; ply++) {
        settings.search_threads = 4;
        chess_->max_depth = 64;
        search_game(chess_.get(), NULLMOVE);
        Move m = chess_->sd.best_move;
        if (m == NULLMOVE)
            break;  // mate or stalemate on the board
        ASSERT_TRUE(is_legal(m)) << "ply " << ply;
        ASSERT_EQ(chess_->sd.cmd_type, CMDT_NONE);
        make_move(&chess_->board, m);
    }
    EXPECT_TRUE(board_is_ok(&chess_->board));
}

// Threads change nothing of the one-thread search: after a parallel
// search, one thread counts the very nodes it counted before.
TEST_F(Smp, OneThreadSearchUnchanged) {
    const char* fen = "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq - 0 1";
    set_fen(fen);
    search_to(7, 1);
    u64 nodes = chess_->sd.nnodes, qs_nodes = chess_->sd.nqs_nodes;
    Move best = chess_->sd.best_move;
    clear_hash_table();
    search_to(7, 4);
    EXPECT_EQ(get_search_threads(), 4);
    clear_hash_table();
    clear_pawn_hash();
    set_fen(fen);
    search_to(7, 1);
    EXPECT_EQ(get_search_threads(), 1);
    EXPECT_EQ(chess_->sd.nnodes, nodes);
    EXPECT_EQ(chess_->sd.nqs_nodes, qs_nodes);
    EXPECT_EQ(chess_->sd.best_move, best);
}

// The bench with more than one thread says so.
TEST_F(Smp, BenchSaysItsThreadCount) {
    const char* fens[] = {POSITIONS[0], POSITIONS[1]};
    settings.search_threads = 2;
    set_search_threads(2);
    testing::internal::CaptureStdout();
    run_bench(fens, 2, 4);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nHash table hit rate: "), std::string::npos) << out;
    EXPECT_TRUE(out.size() > 18 && out.compare(out.size() - 18, 18, "Search threads: 2\n") == 0) << out;
}

namespace {

RunOptions options_with_conf(const std::string& conf) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("bookmode = off\nlearn = off\n" + conf);
    return opts;
}

}  // namespace

TEST(SmpConfig, InvalidCoreCounts) {
    for (const char* bad : {"0", "-2", "257", "99999999999999999999", "four"}) {
        RunResult r = run_vantle("quit\n", options_with_conf(std::string("cores = ") + bad + "\n"));
        EXPECT_EQ(r.status, 0) << bad;
        EXPECT_NE(r.err.find(std::string("config: invalid core count: ") + bad + "\n"), std::string::npos)
            << bad << ": " << r.err;
    }
    RunResult ok = run_vantle("quit\n", options_with_conf("cores = 256\n"));
    EXPECT_EQ(ok.err.find("core count"), std::string::npos) << ok.err;
}

// "cores N" is announced with smp=1; bad counts are refused and change
// nothing, and a good one holds from the next search.
TEST(SmpXboard, CoresCommand) {
    RunResult r = run_vantle(
        "xboard\nprotover 2\ncores\ncores 0\ncores -3\ncores 257\ncores 99999999999999999999\ncores 3\n"
        "sd 3\ngo\nquit\n",
        options_with_conf(""));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" smp=1 "), std::string::npos) << r.out;
    for (const char* bad : {"", "0", "-3", "257", "99999999999999999999"})
        EXPECT_NE(r.out.find(std::string("Error (bad core count): ") + bad + "\n"), std::string::npos)
            << bad << ": " << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nmove [a-h][1-8][a-h][1-8]\n"))) << r.out;
}

namespace {

// The program on the far end of two pipes, for timing how fast it reacts.
struct Child {
    pid_t pid = -1;
    int in_fd = -1, out_fd = -1;
    int status = -1;    // exit status once ended (a sanitizer's report makes it non-zero)
    std::string out;

    std::string err_path;   // standard error goes here

    explicit Child(const RunOptions& opts, rlim_t address_space = 0) {
        int in[2], po[2];
        if (pipe(in) || pipe(po))
            return;
        std::vector<std::string> env = child_environment(opts.env);
        std::string cwd = make_temp_dir();
        err_path = cwd + "/stderr.txt";
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(po[1], 1);
            int null = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 2);
            if (address_space) {
                struct rlimit lim = {address_space, address_space};
                setrlimit(RLIMIT_AS, &lim);
            }
            for (int fd : {in[0], in[1], po[0], po[1], null})
                close(fd);
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            std::vector<char*> envp;
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            char* argv[] = {(char*)VANTLE_BIN, nullptr};
            execve(VANTLE_BIN, argv, envp.data());
            _exit(127);
        }
        close(in[0]);
        close(po[1]);
        in_fd = in[1];
        out_fd = po[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Child() {
        close_input();
        if (out_fd >= 0)
            close(out_fd);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const std::string& text) {
        if (write(in_fd, text.data(), text.size()) != (ssize_t)text.size())
            ADD_FAILURE() << "write failed";
    }
    void close_input() {
        if (in_fd >= 0)
            close(in_fd);
        in_fd = -1;
    }
    // Read until the output matches re; false on a timeout or the end.
    bool wait_for(const std::regex& re, int timeout_ms) {
        s64 deadline = get_ms() + timeout_ms;
        while (!std::regex_search(out, re)) {
            s64 left = deadline - get_ms();
            if (left <= 0)
                return false;
            struct pollfd pfd = {out_fd, POLLIN, 0};
            if (poll(&pfd, 1, (int)left) <= 0)
                continue;
            char buf[4096];
            ssize_t n = read(out_fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            out.append(buf, (size_t)n);
        }
        return true;
    }
    // Milliseconds until the program has exited, -1 after timeout_ms.
    s64 time_to_exit(int timeout_ms) {
        s64 start = get_ms();
        for (;;) {
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return get_ms() - start;
            }
            if (get_ms() - start > timeout_ms)
                return -1;
            usleep(1000);
        }
    }
};

// A stopped search's threads are stopped too, not merely unheard: the
// bound is far below the searches' own length (without limit, or 30 s)
// and far above what a loaded machine of two cores needs to end four
// threads, so it tells a stop from none and never the machine's speed.
constexpr int STOP_BOUND_MS = 10000;

#ifdef __linux__
// Processor time the process has used so far, in milliseconds (user and
// system, all threads), from /proc; -1 when it cannot be read.
s64 cpu_ms(pid_t pid) {
    FILE* fp = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!fp)
        return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    buf[n] = '\0';
    // The fields after the command name, which is in parentheses: utime
    // and stime are the 12th and 13th.
    const char* p = strrchr(buf, ')');
    unsigned long long utime, stime;
    if (!p || sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return (s64)((utime + stime) * 1000 / (unsigned long long)sysconf(_SC_CLK_TCK));
}
#endif

// After a search has stopped, the program waiting for input uses
// (almost) no processor time: no helper searches on unseen. Four busy
// threads would use a second of it in far less than the two seconds
// watched, even sharing two cores with other work.
void expect_idle(Child& c, const char* after) {
#ifdef __linux__
    s64 before = cpu_ms(c.pid);
    usleep(2000 * 1000);
    s64 used = cpu_ms(c.pid) - before;
    ASSERT_GE(before, 0) << after;
    EXPECT_LT(used, 1000) << "ms of processor time in the 2 s after " << after;
#else
    (void)c;
    (void)after;
#endif
}

}  // namespace

// Four threads thinking without limit: the end of the input, "?" and
// "force" each stop all of them at once (the program exits, or waits
// without using the processor).
TEST(SmpXboard, StopsAtOnce) {
    RunOptions opts = options_with_conf("cores = 4\n");
    {
        Child c(opts);
        c.send("xboard\nprotover 2\npost\nanalyze\n");
        ASSERT_TRUE(c.wait_for(std::regex("\n6 -?\\d+ \\d+ \\d+ "), 30000)) << c.out;
        c.close_input();
        s64 ms = c.time_to_exit(20000);
        EXPECT_GE(ms, 0) << "still running";
        EXPECT_LT(ms, STOP_BOUND_MS);
        EXPECT_EQ(c.status, 0);
    }
    {
        Child c(opts);
        c.send("xboard\nprotover 2\npost\nst 30\ngo\n");
        ASSERT_TRUE(c.wait_for(std::regex("\n6 -?\\d+ \\d+ \\d+ "), 30000)) << c.out;
        s64 start = get_ms();
        c.send("?\n");
        ASSERT_TRUE(c.wait_for(std::regex("\nmove [a-h][1-8][a-h][1-8]"), 20000)) << c.out;
        EXPECT_LT(get_ms() - start, STOP_BOUND_MS);
        expect_idle(c, "\"?\"");
        c.send("force\nnew\nst 30\ngo\n");
        ASSERT_TRUE(c.wait_for(std::regex("move [a-h][1-8][a-h][1-8]\n(.|\n)*\n6 -?\\d+ \\d+ \\d+ "), 30000))
            << c.out;
        start = get_ms();
        c.send("force\nping 9\n");
        ASSERT_TRUE(c.wait_for(std::regex("\npong 9\n"), 20000)) << c.out;
        EXPECT_LT(get_ms() - start, STOP_BOUND_MS);
        expect_idle(c, "\"force\"");
        c.send("quit\n");
        s64 ms = c.time_to_exit(20000);
        EXPECT_GE(ms, 0) << "still running";
        EXPECT_EQ(c.status, 0);
    }
}

// "sd N" with four threads: the thinking lines climb to depth N, the last
// one is depth N's, and the move follows it.
TEST(SmpXboard, DepthLimitEndsAtItsLine) {
    Child c(options_with_conf("cores = 4\n"));
    // An hour on both clocks: the depth limit, not the time, ends the
    // search, even for a sanitizer build on a loaded machine.
    c.send("xboard\nprotover 2\npost\nsd 7\ntime 360000\notim 360000\ngo\n");
    ASSERT_TRUE(c.wait_for(std::regex("\nmove [a-h][1-8][a-h][1-8]\n"), 60000)) << c.out;
    c.send("quit\n");
    EXPECT_GE(c.time_to_exit(20000), 0) << "still running";
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(std::regex_search(c.out, std::regex("\n7 -?\\d+ \\d+ \\d+ [^\n]+\nmove [a-h][1-8][a-h][1-8]\n")))
        << c.out;
    EXPECT_FALSE(std::regex_search(c.out, std::regex("\n([89]|\\d\\d) -?\\d+ \\d+ \\d+ "))) << c.out;
}

// Threads that cannot be had (the address space ends long before 256
// thread stacks fit) are reported, and the engine searches and plays with
// those that started.
// Under the sanitizers the address-space limit cannot leave room for their
// shadow memory, so the test exists in plain builds only (a skip there would
// fail the sanitizer stages).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(SmpXboard, ThreadsThatCannotStart) {
    Child c(options_with_conf("cores = 256\n"), (rlim_t)600 << 20);
    c.send("xboard\nprotover 2\nsd 4\ngo\n");
    ASSERT_TRUE(c.wait_for(std::regex("\nmove [a-h][1-8][a-h][1-8]\n"), 30000)) << c.out;
    c.send("quit\n");
    EXPECT_GE(c.time_to_exit(20000), 0) << "still running";
    EXPECT_EQ(c.status, 0);
    std::string err = read_file(c.err_path);
    EXPECT_TRUE(std::regex_search(err, std::regex("Can't (create|allocate) search thread \\d+"))) << err;
}
#endif
