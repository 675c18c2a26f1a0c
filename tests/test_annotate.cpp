// test_annotate.cpp - game annotation: the win-probability model and its
// marks, the PGN game reader, mistakes found in small positions (a missed
// mate, a hung queen), an illegal move, and "vantle annotate" from the
// command line: the refusals, the missing result, the same output on one
// process and on two, and Ctrl-C keeping the finished games.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "annotate.h"
#include "hash.h"
#include "helpers.h"
#include "pgngame.h"

namespace {

// ------------------------------------------------------------------ model

TEST(AnnotateModel, WinPercentAndMarks) {
    EXPECT_EQ(points_to_cp(80), 100);
    EXPECT_EQ(points_to_cp(-80), -100);
    EXPECT_EQ(points_to_cp(41), 51);
    EXPECT_DOUBLE_EQ(win_percent(0), 50.0);
    EXPECT_NEAR(win_percent(240), 75.1, 0.1);       // 3 pawns
    EXPECT_NEAR(win_percent(-240), 24.9, 0.1);
    EXPECT_NEAR(win_percent(5000), win_percent(800), 1e-9);  // held at 10 pawns
    EXPECT_DOUBLE_EQ(win_percent(VAL_MATE - 5), 100.0);
    EXPECT_DOUBLE_EQ(win_percent(-VAL_MATE + 2), 0.0);
    const struct {
        double loss;
        int mark;
    } marks[] = {{0.0, MARK_NONE},         {4.99, MARK_NONE},    {5.0, MARK_INACCURACY},
                 {9.99, MARK_INACCURACY},  {10.0, MARK_MISTAKE}, {14.99, MARK_MISTAKE},
                 {15.0, MARK_BLUNDER},     {100.0, MARK_BLUNDER}};
    for (auto& m : marks)
        EXPECT_EQ(mark_of_loss(m.loss), m.mark) << m.loss;
    EXPECT_NEAR(move_accuracy(0.0), 100.0, 1e-3);
    EXPECT_NEAR(move_accuracy(10.0), 63.58, 0.01);
    EXPECT_DOUBLE_EQ(move_accuracy(100.0), 0.0);
}

// ------------------------------------------------------------------ reader

TEST(PgnReader, GamesWithCommentsVariationsAndNoResult) {
    const std::string text =
        "% an escape line\n"
        "[Event \"A \\\"quoted\\\" event\"]\n[White \"W\"]\n[Result \"1-0\"]\n\n"
        "1.e4 {a comment (with a bracket} e5 2. Nf3!? (2. f4 exf4 (2... d5) 3. Nf3) 2... Nc6 $1 ; rest\n"
        "3.Bb5 a6 4. 0-0 1-0\n"
        "[Event \"no result\"]\n\n1. d4 d5\n"
        "[Event \"third\"]\n1. c4 *\n";
    PgnReader r(text);
    PgnGame g;
    ASSERT_TRUE(r.next(&g));
    EXPECT_EQ(pgn_tag(g, "Event"), "A \"quoted\" event");
    EXPECT_EQ(g.result, "1-0");
    EXPECT_EQ(g.moves, (std::vector<std::string>{"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "0-0"}));
    EXPECT_EQ(g.first_line, 2);
    ASSERT_TRUE(r.next(&g));
    EXPECT_EQ(pgn_tag(g, "Event"), "no result");
    EXPECT_EQ(g.result, "");
    EXPECT_EQ(g.moves, (std::vector<std::string>{"d4", "d5"}));
    ASSERT_TRUE(r.next(&g));
    EXPECT_EQ(g.result, "*");
    // A game handed to a worker reads back the same.
    PgnReader back(pgn_game_text(g));
    PgnGame h;
    ASSERT_TRUE(back.next(&h));
    EXPECT_EQ(h.moves, g.moves);
    EXPECT_EQ(h.result, g.result);
    EXPECT_EQ(pgn_tag(h, "Event"), "third");
    EXPECT_FALSE(r.next(&g));
    EXPECT_FALSE(r.saw_binary());
}

// ------------------------------------------------------------------ mistakes

AnnotateOptions fixed_effort() {
    AnnotateOptions o;
    o.movetime_ms = 0;
    o.nodes = 60000;
    o.progress = false;
    return o;
}

PgnGame read_one(const std::string& text) {
    PgnReader r(text);
    PgnGame g;
    EXPECT_TRUE(r.next(&g)) << text;
    return g;
}

// In each game one move throws the game away: it is marked a blunder, and
// the better line starts with the move that keeps the win (or the balance).
TEST(Annotate, FindsTheBlunderAndTheBetterMove) {
    init_tables();
    if (!hash_table)
        init_hash();
    StdinPipe in;
    const struct {
        const char* what;
        const char* pgn;
        int ply;             // index of the blunder
        const char* best;    // the better move, or null: any move but the one played
        bool mates;          // the better line ends in mate
    } cases[] = {
        {"misses a mate in one (and hangs the game)",
         "[FEN \"6k1/5ppp/q7/8/8/8/5PPP/3R2K1 w - - 0 1\"]\n\n1. h3 Qb6 2. Rd8+ Qxd8 *", 0, "Rd8#", true},
        {"misses a mate in two and loses a rook",
         "[FEN \"2r3k1/5ppp/q7/8/8/8/4RPPP/4R1K1 w - - 0 1\"]\n\n1. h3 h6 *", 0, "Re8+", true},
        {"hangs the queen", "[Result \"*\"]\n\n1. e4 d5 2. exd5 Qxd5 3. Nc3 Qxa2 4. Rxa2 *", 5, nullptr, false},
    };
    for (auto& c : cases) {
        PgnGame game = read_one(c.pgn);
        GameNotes notes;
        ASSERT_TRUE(annotate_game(game, fixed_effort(), &notes, nullptr)) << c.what;
        ASSERT_GT(notes.plies.size(), (size_t)c.ply) << c.what;
        const PlyNote& p = notes.plies[c.ply];
        EXPECT_EQ(p.mark, MARK_BLUNDER) << c.what << ": loss " << p.loss;
        ASSERT_FALSE(p.line.empty()) << c.what;
        if (c.best) {
            EXPECT_EQ(p.line[0], c.best) << c.what;
        } else {
            EXPECT_NE(p.line[0], p.san) << c.what;
        }
        EXPECT_EQ(p.line.back().back() == '#', c.mates) << c.what << ": " << p.line.back();
        // No other move of the game is a blunder.
        for (size_t i = 0; i < notes.plies.size(); i++) {
            if ((int)i != c.ply) {
                EXPECT_NE(notes.plies[i].mark, MARK_BLUNDER) << c.what << ": ply " << i;
            }
        }
        std::string pgn = annotated_pgn(game, notes, fixed_effort());
        for (char& ch : pgn)
            if (ch == '\n')
                ch = ' ';
        EXPECT_NE(pgn.find(p.san + "?? {[%eval "), std::string::npos) << pgn;
        EXPECT_NE(pgn.find("Blunder. " + p.line[0] + " was best.} ("), std::string::npos) << pgn;
    }
}

// A game with an illegal move is annotated up to it, with a comment saying
// where it stopped; its result stays.
TEST(Annotate, IllegalMoveStopsTheGame) {
    init_tables();
    if (!hash_table)
        init_hash();
    StdinPipe in;
    AnnotateOptions o = fixed_effort();
    o.nodes = 2000;
    PgnGame game = read_one("[Result \"0-1\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Nxe6 Nf6 0-1");
    GameNotes notes;
    ASSERT_TRUE(annotate_game(game, o, &notes, nullptr));
    ASSERT_EQ(notes.plies.size(), 4u);
    EXPECT_EQ(notes.stop, "3. Nxe6 is not a legal move here");
    std::string pgn = annotated_pgn(game, notes, o);
    for (char& ch : pgn)
        if (ch == '\n')
            ch = ' ';
    // Whatever the engine thinks of the moves before it, the comment after
    // the last move says where the game stops.
    EXPECT_TRUE(std::regex_search(pgn, std::regex("2\\.\\.\\. Nc6(\\?!|\\?|\\?\\?)? \\{\\[%eval [^}]*\\] [^}]*Vantle "
                                                  "stopped here: 3\\. Nxe6 is not a legal move here; the 2 "
                                                  "half-moves from there on are left out\\.\\}")))
        << pgn;
    EXPECT_EQ(pgn.substr(pgn.size() - 6), " 0-1  ") << pgn;  // the line ends, and the blank line
}

// ------------------------------------------------------------------ the program

struct CmdRun {
    int status = -1;
    std::string err;
};

// "vantle annotate ARGS" in folder dir; with interrupt_after, SIGINT once
// that many games are reported done.
CmdRun run_annotate_cmd(const std::string& dir, std::vector<std::string> args, int interrupt_after = 0) {
    CmdRun res;
    std::string err_path = dir + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(fd, 2);
        signal(SIGINT, SIG_DFL);
        std::vector<char*> argv{(char*)VANTLE_BIN, (char*)"annotate"};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = child_environment({{"HOME", dir}});
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(VANTLE_BIN, argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return res;
    int status = 0;
    if (interrupt_after > 0) {
        for (int waited = 0; waited < 120000; waited += 20) {
            std::string e = read_file(err_path);
            size_t n = 0;
            for (size_t p = e.find(" done"); p != std::string::npos; p = e.find(" done", p + 1))
                n++;
            if ((int)n >= interrupt_after)
                break;
            usleep(20000);
        }
        kill(pid, SIGINT);
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    res.err = read_file(err_path);
    return res;
}

// The games of a few real decisive games from the miniatures (with
// comments, variations and NAGs in the input).
std::string first_games(const std::string& path, int n) {
    std::string all = read_file(path), out;
    size_t pos = 0;
    for (int i = 0; i <= n; i++) {
        size_t next = all.find("[Event ", pos + 1);
        if (i == n || next == std::string::npos)
            return all.substr(0, i == n ? pos : all.size());
        pos = next;
    }
    return out;
}

TEST(AnnotateProgram, RefusesWhatItCannotTake) {
    std::string dir = make_temp_dir();
    write_file(dir + "/games.pgn", "[Event \"x\"]\n\n1. e4 e5 *\n");
    write_file(dir + "/notes.txt", "This is no chess game at all.\n");
    write_file(dir + "/zero.pgn", std::string("[Event \"x\"]\n\0\0\0 1. e4", 20));
    ASSERT_EQ(symlink("games.pgn", (dir + "/link.pgn").c_str()), 0);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"missing.pgn"}, 1, "annotate: can't read missing.pgn: No such file or directory\n"},
        {{"."}, 1, "annotate: can't read .: "},
        {{"notes.txt"}, 1, "annotate: notes.txt is not a PGN file: its first game has neither tags nor a legal first move\n"},
        {{"zero.pgn"}, 1, "annotate: zero.pgn is not a PGN file: it holds binary data\n"},
        {{"games.pgn", "--out", "games.pgn"}, 1, "annotate: the output games.pgn is the input file"},
        {{"games.pgn", "--out", "link.pgn"}, 1, "annotate: the output link.pgn is the input file"},
        {{"games.pgn", "--html", "games.pgn"}, 1, "annotate: the output games.pgn is the input file"},
        {{"games.pgn", "--style", "fast"}, 2, "annotate: --style is classic or strong, not \"fast\"\n"},
        {{"games.pgn", "--nodes", "0"}, 2, "annotate: --nodes needs a whole number of at least 1, not \"0\"\n"},
        {{"games.pgn", "--depth"}, 2, "annotate: --depth needs a value\n"},
        {{"games.pgn", "--frob", "1"}, 2, "annotate: unknown option --frob\n"},
        {{}, 2, "annotate: no PGN file given\n"},
    };
    for (auto& c : cases) {
        CmdRun r = run_annotate_cmd(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.message << r.err;
        EXPECT_EQ(r.err.compare(0, strlen(c.message), c.message), 0) << r.err;
    }
    // Nothing was written, and the input is as it was.
    EXPECT_EQ(read_file(dir + "/games.pgn"), "[Event \"x\"]\n\n1. e4 e5 *\n");
    struct stat st;
    EXPECT_NE(stat((dir + "/games-annotated.pgn").c_str(), &st), 0);
}

// The default output beside the input; a game without a result is written
// with "*" (tag and movetext); one process or two write the same file.
TEST(AnnotateProgram, SameGamesOnOneProcessOrTwo) {
    std::string dir = make_temp_dir();
    std::string games = first_games(std::string(VANTLE_TEST_DATA) + "/miniatures-1001.pgn", 5);
    games += "[Event \"unfinished\"]\n[White \"A\"]\n[Black \"B\"]\n\n1. d4 Nf6 2. c4 e6\n";
    write_file(dir + "/Games.PGN", games);
    CmdRun one = run_annotate_cmd(dir, {"Games.PGN", "--nodes", "3000", "--svg", "svg", "--html", "page.html"});
    ASSERT_EQ(one.status, 0) << one.err;
    std::string a = read_file(dir + "/Games-annotated.pgn");
    CmdRun two = run_annotate_cmd(dir, {"Games.PGN", "--nodes", "3000", "--threads", "2", "--out", "two.pgn"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(read_file(dir + "/two.pgn"), a);
    EXPECT_NE(one.err.find("annotate: game 6 (line "), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("): no result at the end of its moves; written with *\n"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("annotate: 6 games annotated in Games-annotated.pgn\n"), std::string::npos) << one.err;

    PgnReader r(a);
    PgnGame g;
    int n = 0;
    std::string last;
    while (r.next(&g)) {
        n++;
        EXPECT_EQ(pgn_tag(g, "Result"), g.result) << n;
        EXPECT_EQ(pgn_tag(g, "Annotator"), "Vantle 0.2.3");
        EXPECT_FALSE(pgn_tag(g, "WhiteAccuracy").empty());
        last = g.result;
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(last, "*");
    EXPECT_NE(a.find("[Event \"unfinished\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n"), std::string::npos);
    std::string page = read_file(dir + "/page.html");
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<section class=\"game\" id=\"game-6\">"), std::string::npos);
    std::string svg = read_file(dir + "/svg/game-0006.svg");
    EXPECT_EQ(svg.compare(0, 4, "<svg"), 0);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Ctrl-C: the run stops, and the output holds the games finished, each
// complete; the page is closed.
TEST(AnnotateProgram, InterruptKeepsTheFinishedGames) {
    std::string dir = make_temp_dir();
    write_file(dir + "/g.pgn", first_games(std::string(VANTLE_TEST_DATA) + "/miniatures-1001.pgn", 40));
    CmdRun r = run_annotate_cmd(dir, {"g.pgn", "--movetime", "30", "--threads", "2", "--html", "g.html"}, 2);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("annotate: interrupted: the "), std::string::npos) << r.err;
    std::string out = read_file(dir + "/g-annotated.pgn");
    PgnReader reader(out);
    PgnGame g;
    int n = 0;
    while (reader.next(&g)) {
        n++;
        EXPECT_TRUE(is_pgn_result(g.result)) << n;
        EXPECT_EQ(pgn_tag(g, "Result"), g.result) << n;
    }
    EXPECT_GE(n, 2);
    EXPECT_LT(n, 40);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    std::string page = read_file(dir + "/g.html");
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
