// The UCI protocol through the program, line by line as an interface sends
// it: the handshake and every option, the searches with their limits, the
// lines read while a search runs, long positions and bad input.
#include <dirent.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "session.h"

namespace {

const int SLOW = 30000;
const std::regex BESTMOVE("bestmove ([a-h][1-8][a-h][1-8][nbrq]?|0000)( ponder [a-h][1-8][a-h][1-8][nbrq]?)?\n");
const std::regex INFO_LINE("info depth (\\d+) seldepth \\d+ score (cp|mate) (-?\\d+)( lowerbound| upperbound)? nodes \\d+ "
                           "nps \\d+ time \\d+ hashfull \\d+( multipv \\d+)?( pv( [a-h][1-8][a-h][1-8][nbrq]?)+)?\n");

// The lines of a long search that say how far it has got.
const std::regex PROGRESS_LINE("info (depth \\d+ currmove [a-h][1-8][a-h][1-8][nbrq]? currmovenumber \\d+|"
                               "nodes \\d+ nps \\d+ hashfull \\d+ time \\d+)\n");

std::string uci_block(const std::string& book_file) {
    return "id name Vantle 0.2.3\n"
           "id author Orvel Durnwexel\n"
           "option name Hash type spin default 36 min 1 max 16384\n"
           "option name Threads type spin default 1 min 1 max 256\n"
           "option name Ponder type check default false\n"
           "option name MultiPV type spin default 1 min 1 max 64\n"
           "option name OwnBook type check default false\n"  // the sessions have no book
           "option name Book Learning type check default false\n"
           "option name Book File type string default " + book_file + "\n"
           "option name Polyglot Book type string default <empty>\n"
           "option name Clear Hash type button\n"
           "option name Move Overhead type spin default 10 min 0 max 5000\n"
           "option name Bitbase Path type string default <empty>\n"
           "option name Bitbase Load Type type combo default off var none var 4men var smart var 5men var off\n"
           "option name UCI_Chess960 type check default false\n"
           "option name Search type combo default classic var classic var strong\n"
           "option name UCI_LimitStrength type check default false\n"
           "option name UCI_Elo type spin default 2400 min 1400 max 2400\n"
           "option name Skill Level type spin default 20 min 0 max 20\n"
           "option name EvalFile type string default <built-in>\n"
           "option name Use NNUE type check default true\n"
           "uciok\n";
}

// A session switched to UCI, past its "uciok".
struct UciSession : Session {
    UciSession() {
        send("uci\n");
        EXPECT_TRUE(wait_for("uciok\n", SLOW)) << rest();
    }
    // Everything up to the answer of an "isready" sent now.
    std::string sync() {
        send("isready\n");
        std::string upto;
        EXPECT_TRUE(wait_for("readyok\n", SLOW, &upto)) << rest();
        return upto.substr(0, upto.size() - 8);
    }
    // Run a search to its bestmove; the text before it in *infos.
    std::string bestmove(const std::string& go, std::string* infos = nullptr, int timeout = SLOW) {
        send(go + "\n");
        std::string upto;
        std::vector<std::string> m;
        EXPECT_TRUE(wait_for(BESTMOVE, timeout, &upto, &m)) << rest();
        if (infos)
            *infos = upto;
        return m.empty() ? "" : m[1];
    }
    void quit() {
        send("quit\n");
        EXPECT_EQ(wait_exit(SLOW), 0);
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The last "info" line of a search's output, with its score.
std::string last_info(const std::string& text, int* score = nullptr) {
    std::string last;
    for (const std::string& l : lines_of(text))
        if (l.starts_with("info depth"))
            last = l;
    std::smatch m;
    std::string withnl = last + "\n";
    if (score && std::regex_match(withnl, m, INFO_LINE))
        *score = std::stoi(m[3]) * (m[2] == "mate" ? 100000 : 1);
    return last;
}

// OwnBook is announced as it is in force: off when there is no book to
// play from (the own book off and no Polyglot book), whatever the switch;
// with a book it follows the switch. Xboard hears the same.
TEST(Uci, OwnBookAnnouncedAsInForce) {
    std::string pg = make_temp_dir() + "/one.bin";
    write_file(pg, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x03\x1c\x00\x05\x00\x00\x00\x00", 16));
    struct Case {
        std::string conf;
        bool on;
    } cases[] = {
        {"learn = off\n", true},                                   // the own book in memory
        {"bookmode = off\n", false},
        {"bookmode = off\npolyglot_book = " + pg + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        RunOptions opts;
        opts.env["HOME"] = make_config_home(c.conf);
        RunResult r = run_vantle("uci\nsetoption name OwnBook value false\nuci\nquit\n", opts);
        EXPECT_EQ(r.status, 0);
        const std::string on = "option name OwnBook type check default true\n",
                          off = "option name OwnBook type check default false\n";
        size_t first = r.out.find(c.on ? on : off);
        EXPECT_NE(first, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(off, first + 1), std::string::npos) << r.out;  // switched off
        r = run_vantle("xboard\nprotover 2\nquit\n", opts);
        EXPECT_NE(r.out.find(std::string("feature option=\"OwnBook -check ") + (c.on ? "1" : "0") + "\"\n"),
                  std::string::npos)
            << r.out;
    }
}

// With debugging on, a new search thread count is confirmed.
TEST(Uci, ThreadsConfirmedInDebugOutput) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("bookmode = off\n");
    RunResult r = run_vantle("uci\nsetoption name Threads value 2\ndebug on\nsetoption name threads value 2\n"
                             "isready\nquit\n",
                             opts);
    size_t ok = r.out.find("uciok\n");
    ASSERT_NE(ok, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(ok), "uciok\ninfo string Search threads: 2\nreadyok\n");
    r = run_vantle("debug\ncores 2\nxboard\ncores 1\nquit\n", opts);
    EXPECT_NE(r.out.find("White(1): Search threads: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n# Search threads: 1\n"), std::string::npos) << r.out;
}

TEST(Uci, HandshakeAnnouncesTheOptions) {
    Session s;
    s.send("uci\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("uciok\n", SLOW, &upto)) << s.rest();
    // Start-up lines come before; the handshake itself is exact.
    size_t at = upto.find("id name");
    ASSERT_NE(at, std::string::npos) << upto;
    std::string home = s.cwd;  // not the home: the book path is read from the line
    std::smatch m;
    std::string block = upto.substr(at);
    ASSERT_TRUE(std::regex_search(block, m, std::regex("Book File type string default ([^\n]*)\n")));
    EXPECT_TRUE(m[1].str().ends_with("/.local/share/vantle/book.bin")) << m[1];
    EXPECT_EQ(block, uci_block(m[1]));
    s.send("isready\nquit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    EXPECT_TRUE(s.rest().ends_with("readyok\n")) << s.rest();
}

// Every option takes its good values without a word (shown by the next
// announcement) and answers a bad one with "info string", changing nothing.
TEST(Uci, EveryOptionAndItsBadValues) {
    UciSession s;
    std::string dir = make_temp_dir();
    write_file(dir + "/empty.bin", "");
    struct Case {
        const char* line;
        bool ok;
        const char* notice = "";    // the start of an info string that an accepted value brings
    } cases[] = {
        {"setoption name Hash value 16", true},
        {"setoption name hash value 8", true},  // names are not case-sensitive
        {"setoption name Hash value 0", false},
        {"setoption name Hash value 99999999999999999999999", false},
        {"setoption name Hash value lots", false},
        {"setoption name Threads value 4", true},
        {"setoption name Threads value 257", false},
        {"setoption name Ponder value true", true},
        {"setoption name Ponder value maybe", false},
        {"setoption name MultiPV value 3", true},
        {"setoption name MultiPV value 65", false},
        {"setoption name MultiPV value -1", false},
        {"setoption name OwnBook value false", true},
        {"setoption name Book Learning value true", false},  // the test's book mode is off
        {"setoption name Book Learning value false", true},
        {"setoption name Book File value /no/such/dir/book.bin", true},  // book off: only the name
        {"setoption name Polyglot Book value <empty>", true},
        {"setoption name Clear Hash", true},
        {"setoption name Move Overhead value 50", true},
        {"setoption name Move Overhead value 5001", false},
        {"setoption name Bitbase Path value /no/such/bitbases", true},
        {"setoption name Bitbase Load Type value smart", true,
         "info string Can't load egbb library /no/such/bitbases/egbbso.so: "},
        {"setoption name Bitbase Load Type value 6men", false},
        {"setoption name Bitbase Load Type value off", true},
        {"setoption name UCI_LimitStrength value true", true},
        {"setoption name UCI_LimitStrength value yes", false},
        {"setoption name UCI_Elo value 1900", true},
        {"setoption name UCI_Elo value 1300", false},
        {"setoption name Skill Level value 5", true},
        {"setoption name Skill Level value 25", false},
        {"setoption name No Such Option value 1", false},
        {"setoption Hash value 16", false},
        {"setoption name", false},
        {"setoption", false},
    };
    for (const Case& c : cases) {
        s.send(std::string(c.line) + "\n");
        std::string out = s.sync();
        if (c.ok && *c.notice)
            EXPECT_TRUE(out.starts_with(c.notice) && out.find('\n') == out.size() - 1) << c.line << ": " << out;
        else if (c.ok)
            EXPECT_EQ(out, "") << c.line;
        else
            EXPECT_TRUE(std::regex_match(out, std::regex("info string [^\n]+\n"))) << c.line << ": " << out;
    }
    s.send("uci\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("uciok\n", SLOW, &upto));
    std::string want = uci_block("/no/such/dir/book.bin");
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"Hash type spin default 36", "Hash type spin default 8"},
             {"Threads type spin default 1 ", "Threads type spin default 4 "},
             {"Ponder type check default false", "Ponder type check default true"},
             {"MultiPV type spin default 1 ", "MultiPV type spin default 3 "},
             {"Move Overhead type spin default 10 ", "Move Overhead type spin default 50 "},
             {"Bitbase Path type string default <empty>", "Bitbase Path type string default /no/such/bitbases/"},
             {"UCI_LimitStrength type check default false", "UCI_LimitStrength type check default true"},
             {"UCI_Elo type spin default 2400 ", "UCI_Elo type spin default 1900 "},
             {"Skill Level type spin default 20 ", "Skill Level type spin default 5 "}})
        want.replace(want.find(from), from.size(), to);
    EXPECT_EQ(upto, want);
    s.quit();
}

TEST(Uci, SearchLimitsAndInformation) {
    UciSession s;
    std::string infos;
    // depth: the last line is of that depth; every line is well formed.
    s.send("position startpos moves e2e4\n");
    std::string best = s.bestmove("go depth 5", &infos);
    EXPECT_FALSE(best.empty());
    for (const std::string& l : lines_of(infos))
        if (!l.starts_with("bestmove") && !std::regex_match(l + "\n", PROGRESS_LINE)) {
            EXPECT_TRUE(std::regex_match(l + "\n", INFO_LINE)) << l;
            // Numbered even as the only line.
            EXPECT_NE(l.find(" multipv 1 "), std::string::npos) << l;
        }
    EXPECT_TRUE(last_info(infos).starts_with("info depth 5 ")) << infos;
    // nodes: stops soon after the count (checked every 1024 nodes).
    best = s.bestmove("go nodes 20000", &infos);
    EXPECT_FALSE(best.empty());
    // mate: a mate as short as asked for ends the search.
    s.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n");
    EXPECT_EQ(s.bestmove("go mate 2", &infos), "d1d8");
    EXPECT_NE(last_info(infos).find(" score mate 1 "), std::string::npos) << infos;
    // movetime and the clock answer in time: well before the clock runs
    // out, and a movetime search ends by itself (the bounds are seconds
    // above what the engine means to use, for a slow, loaded machine).
    s.send("position startpos\n");
    s64 t0 = get_ms();
    EXPECT_FALSE(s.bestmove("go movetime 300").empty());
    EXPECT_LT(get_ms() - t0, 5000);
    t0 = get_ms();
    EXPECT_FALSE(s.bestmove("go wtime 10000 btime 10000 winc 100 binc 100 movestogo 10").empty());
    EXPECT_LT(get_ms() - t0, 10000);
    // searchmoves: only the moves named.
    best = s.bestmove("go depth 4 searchmoves a2a3 h2h3");
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    std::string one = s.bestmove("go depth 3 searchmoves g1h3");
    EXPECT_EQ(one, "g1h3");
    s.quit();
}

// The line before the answer is the search's last word: its depth, score
// and line with the final counts; under a node limit exactly the nodes
// asked for. A search that ends after its last line sends it only once.
TEST(Uci, FinalLineAndExactNodeLimit) {
    UciSession s;
    const std::regex FINAL("(?:[\\s\\S]*\n)?(info depth [^\n]+)\nbestmove [^\n]+\n");
    for (int n : {1000, 20000, 54321}) {
        s.send("position startpos moves e2e4\n");
        std::string infos;
        EXPECT_FALSE(s.bestmove("go nodes " + std::to_string(n), &infos).empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(infos, m, FINAL)) << infos;
        std::string last = m[1];
        EXPECT_TRUE(std::regex_match(last + "\n", INFO_LINE)) << last;
        EXPECT_NE(last.find(" nodes " + std::to_string(n) + " "), std::string::npos) << n << ": " << infos;
    }
    // With several lines, the best one comes last.
    s.send("setoption name MultiPV value 2\n");
    std::string infos;
    s.bestmove("go nodes 30000", &infos);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(infos, m, FINAL)) << infos;
    EXPECT_NE(m[1].str().find(" nodes 30000 "), std::string::npos) << infos;
    EXPECT_NE(m[1].str().find(" multipv 1 "), std::string::npos) << infos;
    s.send("setoption name MultiPV value 1\n");
    // A depth limit: the last iteration's line already says it all.
    s.bestmove("go depth 4", &infos);
    int exact = 0;
    for (const std::string& l : lines_of(infos))
        exact += l.starts_with("info depth 4 ") && l.find("lowerbound") == std::string::npos;
    EXPECT_EQ(exact, 1) << infos;
    s.quit();
}

// A long search says what it is doing: from a second on, the root move in
// search and, about once a second, the nodes, speed, table use and time.
TEST(Uci, ProgressDuringALongSearch) {
    UciSession s;
    s.send("position startpos\n");
    std::string infos;
    EXPECT_FALSE(s.bestmove("go movetime 3000", &infos).empty());
    int currmoves = 0, progress = 0;
    for (const std::string& l : lines_of(infos)) {
        std::smatch m;
        if (std::regex_match(l, m, std::regex("info depth \\d+ currmove [a-h][1-8][a-h][1-8][nbrq]? "
                                              "currmovenumber (\\d+)"))) {
            currmoves++;
            EXPECT_GE(std::stoi(m[1]), 1) << l;
            EXPECT_LE(std::stoi(m[1]), 20) << l;
        } else if (std::regex_match(l, m, std::regex("info nodes \\d+ nps \\d+ hashfull \\d+ time (\\d+)"))) {
            progress++;
            EXPECT_GE(std::stoi(m[1]), 1000) << l;
        }
    }
    EXPECT_GE(currmoves, 1) << infos;
    EXPECT_GE(progress, 1) << infos;
    EXPECT_LE(progress, 4) << infos;
    // A short search sends neither.
    s.bestmove("go depth 3", &infos);
    EXPECT_EQ(infos.find("currmove"), std::string::npos) << infos;
    EXPECT_EQ(infos.find("info nodes"), std::string::npos) << infos;
    s.quit();
}

// A mate's line goes on to the mate, completed from the table.
TEST(Uci, MateLinesEndInMate) {
    UciSession s;
    init_tables();
    for (const char* fen : {"7k/8/8/5K2/8/8/8/R7 w - - 0 1", "k7/8/8/2K5/8/8/8/7R w - - 0 1",
                            "4k3/8/8/8/8/8/2Q5/R3K3 w - - 0 1"}) {
        s.send(std::string("position fen ") + fen + "\n");
        std::string infos;
        s.bestmove("go mate 2", &infos);
        std::string last = last_info(infos);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(last, m, std::regex(" score mate 2 .* pv (.*)$"))) << fen << ": " << infos;
        Board* board = board_from_fen(fen);
        std::string pv = m[1];
        int n = 0;
        for (size_t at = 0; at < pv.size(); n++) {
            size_t end = pv.find(' ', at);
            std::string word = pv.substr(at, end == std::string::npos ? std::string::npos : end - at);
            Move mv = str_to_move(board, word.c_str());
            ASSERT_NE(mv, NULLMOVE) << fen << ": " << word;
            make_move(board, mv);
            at = end == std::string::npos ? pv.size() : end + 1;
        }
        EXPECT_EQ(n, 3) << fen << ": " << last;
        MoveList list;
        gen_moves(board, &list);
        EXPECT_EQ(list.nmoves, 0) << fen << ": " << last;
        EXPECT_TRUE(board->posp->in_check) << fen << ": " << last;
    }
    s.quit();
}

// The search threads are made when the count is set, so that the next
// search spends none of its time on them: before "readyok" under UCI and
// before "pong" under Xboard (counted by the system, where it tells).
int thread_count(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

TEST(Uci, ThreadsAreMadeWhenSet) {
    {
        UciSession s;
        // The thread sanitizer's runtime starts a thread of its own with the
        // first one the program makes: one more is allowed.
        const int base = thread_count(s.process());
        if (base < 0)
            GTEST_SKIP() << "no /proc here";
        s.send("setoption name Threads value 64\n");
        EXPECT_EQ(s.sync(), "");
        EXPECT_GE(thread_count(s.process()), base + 63);
        EXPECT_LE(thread_count(s.process()), base + 64);
        s64 t0 = get_ms();
        EXPECT_FALSE(s.bestmove("go movetime 500").empty());
        EXPECT_LT(get_ms() - t0, 20000);
        s.send("setoption name Threads value 3\n");
        EXPECT_EQ(s.sync(), "");
        EXPECT_GE(thread_count(s.process()), base + 2);
        EXPECT_LE(thread_count(s.process()), base + 3);
        s.quit();
    }
    Session x;
    x.send("xboard\nprotover 2\n");
    ASSERT_TRUE(x.wait_for("done=1", SLOW)) << x.rest();
    const int base = thread_count(x.process());
    x.send("cores 8\nping 7\n");
    ASSERT_TRUE(x.wait_for("pong 7\n", SLOW)) << x.rest();
    EXPECT_GE(thread_count(x.process()), base + 7);
    EXPECT_LE(thread_count(x.process()), base + 8);
    x.send("quit\n");
    EXPECT_EQ(x.wait_exit(SLOW), 0);
}

TEST(Uci, NoMoveAnswersNullMove) {
    UciSession s;
    std::string infos;
    s.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\n");  // stalemate
    EXPECT_EQ(s.bestmove("go depth 3", &infos), "0000");
    EXPECT_NE(last_info(infos).find(" score cp 0 "), std::string::npos) << infos;
    s.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\n");  // mated
    EXPECT_EQ(s.bestmove("go wtime 1000 btime 1000", &infos), "0000");
    EXPECT_NE(last_info(infos).find(" score mate 0 "), std::string::npos) << infos;
    s.send("setoption name MultiPV value 3\n");
    EXPECT_EQ(s.bestmove("go depth 2"), "0000");
    // Infinite: the answer waits for "stop" even here.
    s.send("go infinite\n");
    usleep(200000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for("bestmove 0000\n", SLOW)) << s.rest();
    s.quit();
}

// "isready" during a long search is answered at once, and so is every one
// of a burst, in order; "stop" ends the search with its move.
TEST(Uci, IsreadyDuringASearch) {
    UciSession s;
    // The move time is far beyond the test's length, so that the bestmove
    // can only come from the stop, even on a loaded machine (a sanitizer
    // build answers the 10000 questions below in several seconds).
    s.send("position startpos\ngo movetime 60000\n");
    ASSERT_TRUE(s.wait_for("info depth 4 ", SLOW)) << s.rest();
    s64 t0 = get_ms();
    s.send("isready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", SLOW));
    s64 took = get_ms() - t0;
    // The answer comes within the search, which has a minute to go; the
    // bound is seconds, as a loaded machine of two cores running a
    // sanitizer build may need (the answer takes milliseconds here).
    EXPECT_LT(took, 5000) << "readyok took " << took << " ms";
    std::string burst;
    for (int i = 0; i < 10000; i++)
        burst += "isready\n";
    s.send(burst);
    std::string upto;
    std::string pattern;
    for (int i = 0; i < 10000; i++) {
        ASSERT_TRUE(s.wait_for("readyok\n", SLOW, &upto)) << i;
        // Only search information may come between the answers.
        for (const std::string& l : lines_of(upto.substr(0, upto.size() - 8)))
            ASSERT_TRUE(l.starts_with("info ")) << l;
    }
    EXPECT_EQ(s.rest().find("bestmove"), std::string::npos);
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
    EXPECT_LT(get_ms() - t0, 55000);
    EXPECT_EQ(s.sync(), "");
    s.quit();
}

TEST(Uci, InfiniteAndPonderWaitForStopOrPonderhit) {
    UciSession s;
    // A search that has finished still waits in infinite and ponder mode.
    s.send("position startpos\ngo infinite depth 2\n");
    std::string out = s.sync();
    usleep(300000);
    out += s.sync();
    EXPECT_EQ(out.find("bestmove"), std::string::npos) << out;
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW));
    EXPECT_EQ(s.sync(), "");  // nothing after the bestmove

    // Stop in a running infinite search.
    s.send("go infinite\n");
    ASSERT_TRUE(s.wait_for("info depth 3 ", SLOW));
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW));
    EXPECT_EQ(s.sync(), "");

    // Ponder, then stop: a bestmove the interface ignores.
    s.send("position startpos moves e2e4 e7e5\ngo ponder wtime 2000 btime 2000\n");
    usleep(500000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW));

    // Ponder, then ponderhit: the search goes on with the clock, and the
    // time spent pondering counts toward its share (10 s left: about 220 ms,
    // less than was pondered), so the move comes at once and long before
    // the clock runs out (the bound is the clock, for a loaded machine).
    s.send("go ponder wtime 10000 btime 10000\n");
    usleep(700000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s64 t0 = get_ms();
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW)) << s.rest();
    EXPECT_LT(get_ms() - t0, 10000);

    // A ponder search that ends by itself answers at the ponderhit.
    s.send("go ponder depth 2\n");
    usleep(200000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW));
    EXPECT_EQ(s.sync(), "");
    s.quit();
}

TEST(Uci, MultiPvGivesDifferentMovesBestFirst) {
    UciSession s;
    s.send("setoption name MultiPV value 3\nposition startpos moves e2e4 d7d5\n");
    std::string infos;
    std::string best = s.bestmove("go depth 5", &infos);
    std::vector<std::string> last(3);
    std::vector<int> score(3);
    for (const std::string& l : lines_of(infos)) {
        std::smatch m;
        static const std::regex re("info depth 5 .* score cp (-?\\d+) .* multipv (\\d) pv ([a-h1-8nbrq]+).*");
        if (std::regex_match(l, m, re)) {
            int k = std::stoi(m[2]) - 1;
            ASSERT_LT(k, 3);
            score[k] = std::stoi(m[1]);
            last[k] = m[3];
        }
    }
    ASSERT_FALSE(last[2].empty()) << infos;
    EXPECT_NE(last[0], last[1]);
    EXPECT_NE(last[0], last[2]);
    EXPECT_NE(last[1], last[2]);
    EXPECT_GE(score[0], score[1]);
    EXPECT_GE(score[1], score[2]);
    EXPECT_EQ(best, last[0]);
    s.quit();
}

// A game of n plies from a position where one side lacks its queen: the
// knights go back and forth between pawn moves (so the fifty-move rule
// never ends it), and the last plies leave the weaker side one knight move
// from repeating the position after the last pawn moves. That move draws,
// and only the repetition rule, seeing the game's moves, makes it best.
struct LongGame {
    std::string fen, moves, repeat, last_fen;
};

LongGame long_game(int n) {
    LongGame g;
    bool black_weak = n % 2 == 1;
    g.fen = black_weak ? "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
                       : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1";
    const std::vector<std::string> tail = black_weak ? std::vector<std::string>{"g1f3", "g8f6", "f3g1"}
                                                     : std::vector<std::string>{"g1f3", "g8f6", "f3g1", "f6g8"};
    g.repeat = black_weak ? "f6g8" : "g1f3";
    const char* files = "abcdegh";
    std::vector<std::string> pawn_pairs;
    for (int step = 0; step < 2; step++)
        for (int f = 0; f < 7; f++) {
            std::string w = {files[f], (char)('2' + step), files[f], (char)('3' + step)};
            std::string b = {files[f], (char)('7' - step), files[f], (char)('6' - step)};
            pawn_pairs.push_back(w + " " + b);
        }
    int rest = n - (int)tail.size();
    int blocks = rest >= 28 ? 14 : 1;
    while ((rest - 2 * blocks) % 4)
        blocks--;
    int shuffles = (rest - 2 * blocks) / 4;
    for (int b = 0; b < blocks; b++) {
        g.moves += " " + pawn_pairs[(size_t)b];
        int k = shuffles / blocks + (b < shuffles % blocks ? 1 : 0);
        for (int i = 0; i < k; i++)
            g.moves += " g1f3 g8f6 f3g1 f6g8";
    }
    for (const std::string& m : tail)
        g.moves += " " + m;
    // The final position, for a search that does not know the game.
    init_tables();
    Board* board = board_from_fen(g.fen.c_str());
    int count = 0;
    for (size_t at = 1; at < g.moves.size(); at += 5) {
        std::string word = g.moves.substr(at, 4);
        Move m = str_to_move(board, word.c_str());
        EXPECT_NE(m, NULLMOVE) << word;
        if (board->nplies >= MAX_PLIES - 2) {
            // The test's own board is no longer than the engine's stack: its
            // final FEN comes from the repetition-free part anyway.
            int keep = board->posp->fifty;
            memmove((void*)board->pos, (const void*)(board->posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
            board->nplies = keep;
            board->posp = &board->pos[keep];
        }
        make_move(board, m);
        count++;
    }
    EXPECT_EQ(count, n);
    char fen[256];
    board_to_fen(board, fen);
    g.last_fen = fen;
    return g;
}

TEST(Uci, LongPositionsKeepTheRepetitionRule) {
    UciSession s;
    for (int n : {5, 300, 1200, 1201}) {
        LongGame g = long_game(n);
        s.send("position fen " + g.fen + " moves" + g.moves + "\n");
        EXPECT_EQ(s.sync(), "") << n;
        std::string infos;
        EXPECT_EQ(s.bestmove("go depth 4", &infos), g.repeat) << n;
        int score = -1;
        last_info(infos, &score);
        EXPECT_EQ(score, 0) << n << ": " << infos;
        // The same position without its game: down a queen, no draw.
        s.send("position fen " + g.last_fen + "\n");
        s.bestmove("go depth 4", &infos);
        last_info(infos, &score);
        EXPECT_LT(score, -500) << n << ": " << infos;
    }
    // The same from the start position (5 plies) as "startpos".
    s.send("position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3\n");
    EXPECT_EQ(s.sync(), "");
    s.quit();
}

TEST(Uci, BadInputIsReportedAndChangesNothing) {
    UciSession s;
    const std::regex INFO_STRING("info string [^\n]+\n");
    // go before any position: the start position.
    std::string best = s.bestmove("go depth 2");
    EXPECT_TRUE(best == "e2e4" || best == "d2d4" || best == "g1f3" || best == "b1c3" || best.size() == 4) << best;
    // A good position, then bad ones that must keep it: the mate stays.
    const std::string mate_in_one = "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\n";
    s.send(mate_in_one);
    for (const char* bad : {"position fen 8/8/8/8 w - - 0 1", "position fen", "position",
                            "position startpos moves e2e4 e7e5 e1e3", "position startpos moves e2e4 zz",
                            "position startpos e2e4", "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1 moves a1a9"}) {
        s.send(std::string(bad) + "\n");
        EXPECT_TRUE(std::regex_match(s.sync(), INFO_STRING)) << bad;
    }
    s.send(mate_in_one);
    EXPECT_EQ(s.bestmove("go depth 3"), "a1a8");
    // Numbers: negative clocks answer at once, missing ones are reported.
    s64 t0 = get_ms();
    EXPECT_EQ(s.bestmove("go wtime -500 btime -500"), "a1a8");
    EXPECT_LT(get_ms() - t0, 10000);
    std::string infos;
    EXPECT_EQ(s.bestmove("go depth x depth 3", &infos), "a1a8");
    EXPECT_NE(infos.find("info string"), std::string::npos);
    EXPECT_EQ(s.bestmove("go wtime 99999999999999999999999 btime 1 depth 3"), "a1a8");
    // ponderhit and stop without a search.
    s.send("ponderhit\n");
    EXPECT_TRUE(std::regex_match(s.sync(), INFO_STRING));
    s.send("stop\n");
    EXPECT_EQ(s.sync(), "");
    s.send("debug on\ndebug off\ndebug\nfrobnicate\n");
    EXPECT_TRUE(std::regex_match(s.sync(), std::regex("(info string [^\n]+\n){2}")));
    // Two "go" without "stop": the second cuts the first, one answer each.
    s.send("position startpos\ngo infinite\n");
    ASSERT_TRUE(s.wait_for("info depth 2 ", SLOW));
    s.send("go depth 3\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW, &upto));
    ASSERT_TRUE(s.wait_for(BESTMOVE, SLOW, &upto));
    EXPECT_EQ(s.sync(), "");
    // A line of a megabyte is read whole, and its answer is short.
    s.send(std::string(1 << 20, 'x') + "\n");
    std::string out = s.sync();
    EXPECT_TRUE(std::regex_match(out, INFO_STRING)) << out.size();
    EXPECT_LT(out.size(), 200u);
    s.quit();
}

// Legal positions with unusual counters are searched as they stand: the
// fifty-move count past 100 and any move number (the stack holds only the
// position). The answer is a move of the side to move.
TEST(Uci, FenCountersOfAnyGameAreTaken) {
    UciSession s;
    struct Case {
        const char* counters;
        const char* side;
    } cases[] = {{"100 80", "w"}, {"120 1", "w"}, {"0 0", "w"}, {"0 512", "w"}, {"3 460", "b"},
                 {"0 1000000000", "b"}, {"1000000000 7", "w"}};
    for (const Case& c : cases) {
        std::string fen = std::string("4k3/8/8/8/8/8/3Q4/4K3 ") + c.side + " - - " + c.counters;
        s.send("position startpos moves e2e4\nposition fen " + fen + "\n");
        EXPECT_EQ(s.sync(), "") << fen;
        std::string best = s.bestmove("go depth 2");
        init_tables();
        Board* b = board_from_fen(fen.c_str());
        ASSERT_NE(b, nullptr) << fen;
        Move m = str_to_move(b, best.c_str());
        EXPECT_TRUE(m != NULLMOVE && m != 1) << fen << ": " << best;
        // Moves after it are played too, also near the move numbers' end.
        s.send("position fen " + fen + " moves " + best + "\n");
        EXPECT_EQ(s.sync(), "") << fen;
    }
    s.quit();
}

// After a refused position the engine does not know the game the interface
// means: "go" answers the null move (infinite and ponder after their stop),
// until a good position or "ucinewgame".
TEST(Uci, RefusedPositionAnswersNoMove) {
    UciSession s;
    const std::regex REFUSED("info string [^\n]+\nbestmove 0000\n");
    for (const char* bad : {"position fen 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 99999999999",
                            "position fen 8/8/8/8 w - - 0 1", "position", "position startpos moves e2e4 e2e4",
                            "position startpos e2e4"}) {
        s.send("position startpos moves e2e4\n" + std::string(bad) + "\n");
        EXPECT_NE(s.sync(), "") << bad;
        std::string upto;
        s.send("go depth 2\n");
        EXPECT_TRUE(s.wait_for(BESTMOVE, SLOW, &upto)) << bad;
        EXPECT_TRUE(std::regex_match(upto, REFUSED)) << bad << ": " << upto;
        EXPECT_EQ(s.bestmove("go wtime 1000 btime 1000"), "0000") << bad;
    }
    s.send("go infinite\n");
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("stop\n");
    EXPECT_TRUE(s.wait_for("bestmove 0000\n", SLOW)) << s.rest();
    s.send("go ponder wtime 1000 btime 1000\n");
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("ponderhit\n");
    EXPECT_TRUE(s.wait_for("bestmove 0000\n", SLOW)) << s.rest();
    // A good position, or a new game, ends it.
    s.send("position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\n");
    EXPECT_EQ(s.bestmove("go depth 3"), "a1a8");
    s.send("position fen 8/8 w - -\nucinewgame\n");
    EXPECT_NE(s.bestmove("go depth 2"), "0000");
    s.quit();
}

// Messages that echo the input show a short piece of it; an illegal move
// is counted in the moves list (the first after the position is move 1).
TEST(Uci, MessagesEchoAShortPieceAndCountTheList) {
    UciSession s;
    const std::string huge(100000, 'x');
    for (const std::string& line : {"position fen " + huge, "position startpos moves e2e4 " + huge,
                                    "position startpos " + huge, "setoption name " + huge + " value 1",
                                    "setoption name Hash value " + huge, "go depth 1 " + huge,
                                    "go depth 1 searchmoves e2e4" + huge}) {
        std::string out;
        if (line.starts_with("go"))
            EXPECT_NE(s.bestmove(line, &out), "");
        else {
            s.send(line + "\n");
            out = s.sync();
        }
        EXPECT_NE(out.find("info string"), std::string::npos) << line.substr(0, 40);
        EXPECT_LT(out.size(), 400u) << line.substr(0, 40);
    }
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"position startpos moves e2e4 e7e5 e1e3", "illegal move e1e3 (move 3 of the list)"},
        {"position startpos moves e1e3", "illegal move e1e3 (move 1 of the list)"},
        {"position fen 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 40 moves e1e3", "illegal move e1e3 (move 1 of the list)"},
        {"position fen 4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1 moves d2d3 e8e7 e1e3", "illegal move e1e3 (move 3 of the list)"},
    };
    for (const Case& c : cases) {
        s.send(std::string(c.line) + "\n");
        EXPECT_NE(s.sync().find(c.message), std::string::npos) << c.line;
    }
    s.quit();
}

// Words are separated by any run of blanks and tabs, in every command;
// an option's name of several words matches word by word.
TEST(Uci, TabsAndRunsOfBlanksSeparateWords) {
    UciSession s;
    const std::string dir = make_temp_dir();
    for (const std::string& line :
         {std::string("setoption\tname\tHash\tvalue\t40"), std::string("setoption  name \t MultiPV\t\tvalue  3 \t"),
          std::string("setoption\tname\tMove\t Overhead\tvalue\t25"),
          "setoption name\tBook \tFile value " + dir + "/my book.bin\t",
          std::string("\tposition\tfen\t6k1/5ppp/8/8/8/8/5PPP/R5K1\tw - -\t0  1\tmoves\tg1f1 \t g8h8")}) {
        s.send(line + "\n");
        EXPECT_EQ(s.sync(), "") << line;
    }
    s.send("uci\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("uciok\n", SLOW, &upto));
    for (const std::string& want : {std::string("Hash type spin default 40 "), std::string("MultiPV type spin default 3 "),
                                    std::string("Move Overhead type spin default 25 "), "Book File type string default " + dir + "/my book.bin\n"})
        EXPECT_NE(upto.find(want), std::string::npos) << want << "\n" << upto;
    s.send("setoption name MultiPV value 1\n");
    EXPECT_EQ(s.bestmove("go\tdepth\t3"), "a1a8");
    s.quit();
}

// A limit of 0 or less is the smallest limit, not none: the move comes at
// once, with no "stop".
TEST(Uci, ZeroAndNegativeLimitsAnswerAtOnce) {
    UciSession s;
    s.send("position startpos moves e2e4\n");
    for (const char* go : {"go depth 0", "go depth -3", "go nodes 0", "go nodes -1", "go mate 0", "go mate -2",
                           "go depth 0 nodes 0 mate 0"}) {
        std::string infos;
        std::string best = s.bestmove(go, &infos, 20000);
        EXPECT_NE(best, "") << go;
        EXPECT_NE(best, "0000") << go;
        if (std::string(go).find("depth") != std::string::npos || std::string(go).find("mate") != std::string::npos) {
            EXPECT_TRUE(last_info(infos).starts_with("info depth 1 ")) << go << ": " << infos;
        }
    }
    // A mate in one is still found by "mate 0".
    s.send("position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\n");
    EXPECT_EQ(s.bestmove("go mate 0"), "a1a8");
    s.quit();
}

// quit in a search, and the end of the input, end the program.
TEST(Uci, QuitDuringASearchAndEndOfInput) {
    UciSession s;
    s.send("go infinite\n");
    ASSERT_TRUE(s.wait_for("info depth 2 ", SLOW));
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(SLOW), 0);
    UciSession t;
    t.send("go infinite\n");
    ASSERT_TRUE(t.wait_for("info depth 2 ", SLOW));
    t.close_input();
    EXPECT_EQ(t.wait_exit(SLOW), 0);
}

// Two search threads under the protocol: several lines, a ponder search
// hit and a stopped infinite search (the thread sanitizer stage runs this).
TEST(Uci, ThreadsWithLinesPonderAndStop) {
    UciSession s;
    s.send("setoption name Threads value 2\nsetoption name MultiPV value 2\nposition startpos\n");
    EXPECT_EQ(s.sync(), "");
    std::string infos;
    EXPECT_FALSE(s.bestmove("go depth 5", &infos).empty());
    EXPECT_NE(infos.find(" multipv 2 "), std::string::npos) << infos;
    s.send("setoption name MultiPV value 1\nposition startpos moves e2e4 e7e5\ngo ponder wtime 2000 btime 2000\n");
    usleep(300000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, 10000)) << s.rest();
    s.send("go infinite\n");
    ASSERT_TRUE(s.wait_for("info depth 3 ", SLOW));
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, 10000));
    EXPECT_EQ(s.sync(), "");
    s.quit();
}

// "go nodes" counts the nodes of every thread in both styles: the last line
// before the answer (the search's final count) is within the threads' batches
// past the limit and not below it. The first iteration is never cut: d1 is
// what one thread reports for "go nodes 1", and four threads may pass the
// limit by the rest of it, twice d1 at most (see Smp.NodeLimitHoldsForAllThreads).
TEST(Uci, ThreadsKeepTheNodeLimit) {
    UciSession s;
    const u64 n = 20000, threads = 4;
    for (const char* style : {"classic", "strong"}) {
        for (const char* pos : {"startpos", "fen r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1"}) {
            auto final_nodes = [&](const std::string& go) -> u64 {
                std::string infos;
                EXPECT_FALSE(s.bestmove(go, &infos).empty());
                std::smatch m;
                const std::string last = last_info(infos);
                return std::regex_search(last, m, std::regex(" nodes (\\d+) ")) ? std::stoull(m[1]) : 0;
            };
            s.send(std::string("setoption name Search value ") + style +
                   "\nsetoption name Threads value 1\nucinewgame\nposition " + pos + "\n");
            const u64 d1 = final_nodes("go nodes 1");
            ASSERT_GT(d1, 1u) << style << " " << pos;
            s.send("setoption name Threads value 4\nucinewgame\n");
            const u64 nodes = final_nodes("go nodes " + std::to_string(n));
            EXPECT_GE(nodes, n) << style << " " << pos;
            EXPECT_LE(nodes, n + 2 * d1 + (threads + 1) * NODE_BATCH) << style << " " << pos;
        }
    }
    s.quit();
}

}  // namespace
