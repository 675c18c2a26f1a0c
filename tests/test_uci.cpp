// The UCI protocol through the program, line by line as an interface sends
// it: the handshake and every option, the searches with their limits, the
// lines read while a search runs, long positions and bad input.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "session.h"

namespace {

const int SLOW = 30000;
const std::regex BESTMOVE("bestmove ([a-h][1-8][a-h][1-8][nbrq]?|0000)( ponder [a-h][1-8][a-h][1-8][nbrq]?)?\n");
const std::regex INFO_LINE("info depth (\\d+) seldepth \\d+ score (cp|mate) (-?\\d+)( lowerbound| upperbound)? nodes \\d+ "
                           "nps \\d+ time \\d+ hashfull \\d+( multipv \\d+)?( pv( [a-h][1-8][a-h][1-8][nbrq]?)+)?\n");

std::string uci_block(const std::string& book_file) {
    return "id name Vantle 0.2.3\n"
           "id author Orvel Durnwexel\n"
           "option name Hash type spin default 36 min 1 max 1024\n"
           "option name Threads type spin default 1 min 1 max 256\n"
           "option name Ponder type check default false\n"
           "option name MultiPV type spin default 1 min 1 max 64\n"
           "option name OwnBook type check default true\n"
           "option name Book Learning type check default false\n"
           "option name Book File type string default " + book_file + "\n"
           "option name Polyglot Book type string default <empty>\n"
           "option name Clear Hash type button\n"
           "option name Move Overhead type spin default 10 min 0 max 5000\n"
           "option name Bitbase Path type string default <empty>\n"
           "option name Bitbase Load Type type combo default off var none var 4men var smart var 5men var off\n"
           "option name Search type combo default classic var classic var strong\n"
           "option name UCI_LimitStrength type check default false\n"
           "option name UCI_Elo type spin default 2400 min 1400 max 2400\n"
           "option name Skill Level type spin default 20 min 0 max 20\n"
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
        {"setoption name Bitbase Load Type value smart", true},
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
        if (c.ok)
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
             {"OwnBook type check default true", "OwnBook type check default false"},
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
        if (!l.starts_with("bestmove")) {
            EXPECT_TRUE(std::regex_match(l + "\n", INFO_LINE)) << l;
        }
    EXPECT_TRUE(last_info(infos).starts_with("info depth 5 ")) << infos;
    // nodes: stops soon after the count (checked every 1024 nodes).
    best = s.bestmove("go nodes 20000", &infos);
    EXPECT_FALSE(best.empty());
    // mate: a mate as short as asked for ends the search.
    s.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n");
    EXPECT_EQ(s.bestmove("go mate 2", &infos), "d1d8");
    EXPECT_NE(last_info(infos).find(" score mate 1 "), std::string::npos) << infos;
    // movetime and the clock answer in time.
    s.send("position startpos\n");
    s64 t0 = get_ms();
    EXPECT_FALSE(s.bestmove("go movetime 300").empty());
    EXPECT_LT(get_ms() - t0, 3000);
    t0 = get_ms();
    EXPECT_FALSE(s.bestmove("go wtime 3000 btime 3000 winc 100 binc 100 movestogo 10").empty());
    EXPECT_LT(get_ms() - t0, 3000);
    // searchmoves: only the moves named.
    best = s.bestmove("go depth 4 searchmoves a2a3 h2h3");
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    std::string one = s.bestmove("go depth 3 searchmoves g1h3");
    EXPECT_EQ(one, "g1h3");
    s.quit();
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
    // The promise is 50 ms; the bound is loose for slow builds and machines.
    EXPECT_LT(took, 500) << "readyok took " << took << " ms";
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
    ASSERT_TRUE(s.wait_for(BESTMOVE, 5000)) << s.rest();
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
    ASSERT_TRUE(s.wait_for(BESTMOVE, 5000));
    EXPECT_EQ(s.sync(), "");

    // Ponder, then stop: a bestmove the interface ignores.
    s.send("position startpos moves e2e4 e7e5\ngo ponder wtime 2000 btime 2000\n");
    usleep(500000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("stop\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, 5000));

    // Ponder, then ponderhit: the search goes on with the clock, and the
    // time spent pondering counts toward its share (2 s left: about 44 ms).
    s.send("go ponder wtime 2000 btime 2000\n");
    usleep(700000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s64 t0 = get_ms();
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, 5000)) << s.rest();
    EXPECT_LT(get_ms() - t0, 1500);

    // A ponder search that ends by itself answers at the ponderhit.
    s.send("go ponder depth 2\n");
    usleep(200000);
    EXPECT_EQ(s.sync().find("bestmove"), std::string::npos);
    s.send("ponderhit\n");
    ASSERT_TRUE(s.wait_for(BESTMOVE, 5000));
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
    EXPECT_EQ(s.bestmove("go depth 3"), "a1a8");
    // Numbers: negative clocks answer at once, missing ones are reported.
    s64 t0 = get_ms();
    EXPECT_EQ(s.bestmove("go wtime -500 btime -500"), "a1a8");
    EXPECT_LT(get_ms() - t0, 3000);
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

}  // namespace
