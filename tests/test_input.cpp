// test_input.cpp - reading standard input: whole lines of any length, lines
// that arrive in pieces while the engine thinks, overlong lines, and the
// end of the input; the limits of the stored texts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "helpers.h"
#include "input.h"
#include "linereader.h"
#include "main.h"
#include "xboard.h"

using namespace std::string_literals;

namespace {

// The program on the far end of three pipes, for tests that must send
// input at chosen moments (or signals) and watch the answers as they come.
class Engine {
public:
    explicit Engine(const std::string& conf = "bookmode = off\nlearn = off\n") {
        home = make_config_home(conf);
        cwd = make_temp_dir();
        // As a shell starts it, whatever this process ignores.
        int fds[3];
        pid = spawn_vantle(cwd, child_environment({{"HOME", home}}), fds, true);
        if (pid < 0)
            return;
        in_fd = fds[0];
        out_fd = fds[1];
        err_fd = fds[2];
        EXPECT_TRUE(wait_for("Type \"help\" to display a list of commands\n", 30000)) << out;
    }
    ~Engine() {
        if (writer.joinable())
            writer.join();
        close_input();
        if (pid > 0 && status == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {out_fd, err_fd})
            if (fd >= 0)
                close(fd);
    }

    void send(const std::string& text) {
        for (size_t done = 0; done < text.size();) {
            ssize_t w = write(in_fd, text.data() + done, text.size() - done);
            if (w <= 0) {
                ADD_FAILURE() << "write: " << strerror(errno);
                return;
            }
            done += (size_t)w;
        }
    }
    // Large input from a thread of its own, so that the test keeps reading
    // the answers while the engine takes it in.
    void send_in_background(std::string text) {
        writer = std::thread([this, text = std::move(text)] { send(text); });
    }
    void close_input() {
        if (writer.joinable())
            writer.join();
        if (in_fd >= 0)
            close(in_fd);
        in_fd = -1;
    }

    // Wait until the output after the mark holds text; the mark moves past
    // it. False when it does not come within the time.
    bool wait_for(const std::string& text, int timeout_ms) {
        s64 deadline = get_ms() + timeout_ms;
        for (;;) {
            size_t at = out.find(text, mark);
            if (at != std::string::npos) {
                mark = at + text.size();
                return true;
            }
            s64 left = deadline - get_ms();
            if (left <= 0 || !pump((int)left))
                return false;
        }
    }
    // Wait for the program to end; its exit status, or -1 (killed, or not
    // ended within the time).
    int wait_exit(int timeout_ms) {
        s64 deadline = get_ms() + timeout_ms;
        while (status == -2) {
            int st;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                signaled = WIFSIGNALED(st);
                break;
            }
            if (get_ms() > deadline)
                return -1;
            pump(20);
        }
        while (pump(0)) {
        }
        return status;
    }

    std::string home, cwd, out, err;
    size_t mark = 0;
    pid_t pid = -1;
    int status = -2;
    bool signaled = false;
    int in_fd = -1, out_fd = -1, err_fd = -1;

private:
    // Read what has come (waiting up to timeout_ms); false when nothing can
    // come any more or nothing came in time.
    bool pump(int timeout_ms) {
        struct pollfd p[2];
        int n = 0;
        if (out_fd >= 0)
            p[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            p[n++] = {err_fd, POLLIN, 0};
        if (n == 0)
            return false;
        if (poll(p, (nfds_t)n, timeout_ms) <= 0)
            return false;
        bool got = false;
        for (int i = 0; i < n; i++) {
            if (!p[i].revents)
                continue;
            int& fd = p[i].fd == out_fd ? out_fd : err_fd;
            std::string& to = p[i].fd == out_fd ? out : err;
            char buf[65536];
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) {
                to.append(buf, (size_t)r);
                got = true;
            } else {
                close(fd);
                fd = -1;
            }
        }
        return got || out_fd >= 0 || err_fd >= 0;
    }
    std::thread writer;
};

const char* const XBOARD_GO = "xboard\nprotover 2\nnew\nst 1\ngo\n";

// While the engine thinks for "st 1", half a line arrives; its end comes
// only 8 seconds later. The move must come in its time, long before the
// line is whole (the bound leaves a slow, loaded machine seconds to spare
// and still tells a search that waits for the line), and the line still
// runs once it is whole.
TEST(Input, LineInPiecesDuringSearch) {
    Engine e;
    s64 start = get_ms();
    e.send(XBOARD_GO);
    usleep(100 * 1000);
    e.send("pi");
    bool moved = e.wait_for("move ", 7900 - (int)(get_ms() - start));
    s64 move_ms = get_ms() - start;
    EXPECT_TRUE(moved) << "no move before the line was complete\n" << e.out;
    EXPECT_LT(move_ms, 6000) << e.out;
    RecordProperty("move_ms", (int)move_ms);
    s64 left = start + 8100 - get_ms();
    if (left > 0)
        usleep((useconds_t)left * 1000);
    e.send("ng 1\n");
    EXPECT_TRUE(e.wait_for("pong 1\n", 5000)) << e.out;
    e.send("quit\n");
    EXPECT_EQ(e.wait_exit(10000), 0);
}

// Ten megabytes in one line while the engine thinks: the line (blanks and
// a ping at its end) is read whole in large pieces and answered, and the
// move still comes in its time (a second, with seconds to spare for a slow
// machine). A line beyond the limit (16 MB) is
// dropped with a message, the line after it counts, and the move again
// comes in time.
TEST(Input, HugeLinesDuringSearch) {
    struct Case {
        std::string line;
        const char* answer;
        const char* err;
    } cases[] = {
        {std::string(10 << 20, ' ') + "ping 2\n", "pong 2\n", ""},
        {std::string(17 << 20, 'x') + "\nping 3\n", "pong 3\n", "Input line longer than 16777216 bytes: ignored\n"},
    };
    for (const Case& c : cases) {
        Engine e;
        s64 start = get_ms();
        e.send(XBOARD_GO);
        usleep(50 * 1000);
        e.send_in_background(c.line);
        EXPECT_TRUE(e.wait_for("move ", 10000)) << e.out.substr(0, 2000);
        s64 move_ms = get_ms() - start;
        EXPECT_LT(move_ms, 6000);
        RecordProperty(c.answer[5] == '2' ? "move_ms_10mb" : "move_ms_17mb", (int)move_ms);
        e.mark = 0;
        EXPECT_TRUE(e.wait_for(c.answer, 10000)) << e.out.substr(0, 2000);
        e.send("quit\n");
        EXPECT_EQ(e.wait_exit(20000), 0);
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.out.find("xxx"), std::string::npos);
    }
}

// Long lines at the prompt come to the commands whole, in both modes: a
// word of 100 KB is answered with the whole word, a line of 100 KB of
// blanks ends in a command that runs, and a ping with a word of 1 MB gets
// the whole word back.
TEST(Input, LongLinesReadWhole) {
    std::string word(100 << 10, 'w'), blanks(100 << 10, ' '), mb(1 << 20, 'm');
    for (const char* mode : {"", "xboard\n"}) {
        RunOptions opts;
        opts.env["HOME"] = make_temp_dir();
        RunResult r = run_vantle(std::string(mode) + word + "\n" + blanks + "ping 5\nping " + mb + "\nquit\n", opts);
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_NE(r.out.find("Error (unknown command): " + word + "\n"), std::string::npos) << mode;
        EXPECT_NE(r.out.find("pong 5\n"), std::string::npos) << mode;
        EXPECT_NE(r.out.find("pong " + mb + "\n"), std::string::npos) << mode;
        EXPECT_EQ(r.err, "") << mode;
    }
}

// The reader itself, on a pipe in place of standard input: pieces, both
// line ends, an overlong line dropped up to its end, and the end of the
// input after a last line without its line end.
class LineReader : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        saved_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        wfd_ = fds[1];
        input_reset();
    }
    void TearDown() override {
        if (wfd_ >= 0)
            close(wfd_);
        dup2(saved_, 0);
        close(saved_);
        input_reset();
    }
    void send(const std::string& s) { ASSERT_EQ(write(wfd_, s.data(), s.size()), (ssize_t)s.size()); }
    // What one look without waiting gives: the line, "<none>" or "<end>".
    std::string look() {
        const char* line;
        size_t len;
        int r = input_next_line(&line, &len, false);
        if (r == INPUT_NONE)
            return "<none>";
        if (r == INPUT_END)
            return "<end>";
        EXPECT_EQ(line[len], '\0');
        return std::string(line, len);
    }
    int saved_ = -1, wfd_ = -1;
};

TEST_F(LineReader, PiecesLineEndsAndTheEnd) {
    EXPECT_EQ(look(), "<none>");
    send("pi");
    EXPECT_EQ(look(), "<none>");
    send("ng 1\nfo");
    EXPECT_EQ(look(), "ping 1");
    EXPECT_EQ(look(), "<none>");
    send("rce\r\nnew\n\n");
    EXPECT_EQ(look(), "force");
    EXPECT_EQ(look(), "");  // the '\n' of "\r\n" ends an empty line
    EXPECT_EQ(look(), "new");
    EXPECT_EQ(look(), "");
    EXPECT_EQ(look(), "<none>");
    send("last");
    close(wfd_);
    wfd_ = -1;
    EXPECT_FALSE(input_ended());
    EXPECT_EQ(look(), "last");
    EXPECT_TRUE(input_ended());
    EXPECT_EQ(look(), "<end>");
    EXPECT_EQ(look(), "<end>");
}

TEST_F(LineReader, OverlongLineDroppedUpToItsEnd) {
    // Sent from a thread: the pipe holds less than the line.
    std::string big(INPUT_LINE_MAX + 1000, 'x');
    std::thread writer([&] {
        for (size_t done = 0; done < big.size();) {
            ssize_t w = write(wfd_, big.data() + done, big.size() - done);
            if (w <= 0)
                break;
            done += (size_t)w;
        }
        send("yyy\nping 4\n");
    });
    testing::internal::CaptureStderr();
    std::string got;
    for (int i = 0; i < 100000 && (got = look()) == "<none>"; i++)
        usleep(100);
    writer.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input line longer than 16777216 bytes: ignored\n");
    EXPECT_EQ(got, "ping 4");
}

// Texts that are kept in fields of a fixed size are cut only with a
// message ("name", for the PGN tags) or refused ("egtpath").
TEST(Input, StoredTextLimits) {
    init_tables();
    auto chess = std::make_unique<GameState>();
    init_chess(chess.get());
    chess->xboard = 1;
    Settings saved = settings;
    std::string name(300, 'n');
    // A two-byte UTF-8 character across the 255th byte is not split.
    name.replace(254, 2, "\xc3\xa9");
    std::string line = "name " + name;
    last_input.assign(line.c_str(), line.size());
    testing::internal::CaptureStderr();
    read_xb_input(chess.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opponent name too long: only its first 254 bytes are kept\n");
    EXPECT_EQ(std::string(chess->opponent_name), name.substr(0, 254));

    std::string path(255, 'p');
    line = "egtpath scorpio " + path;
    last_input.assign(line.c_str(), line.size());
    testing::internal::CaptureStdout();
    read_xb_input(chess.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Egt path is too long (max 255 characters).\n");
    EXPECT_EQ(settings.egbb_path[0], '\0');
    EXPECT_EQ(settings.egbb_load_type, saved.egbb_load_type);
    settings = saved;
    last_input.assign("", 0);
}

// Signals and a closed output end the program as "quit" does: the book it
// imported is written first, and the exit status is 0.
const char* const GAME = "[Event \"1\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";

std::string book_of(const Engine& e) { return e.home + "/.local/share/vantle/book.bin"; }

// The book was written: records of 12 bytes, at least the six positions of
// the game.
void expect_book(const Engine& e, const char* what) {
    struct stat st;
    ASSERT_EQ(stat(book_of(e).c_str(), &st), 0) << what << ": no book written\n" << e.out;
    EXPECT_GE(st.st_size, 6 * 12) << what;
    EXPECT_EQ(st.st_size % 12, 0) << what;
}

TEST(Signals, EndLikeQuitAtThePrompt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Engine e("");
        write_file(e.cwd + "/games.pgn", GAME);
        e.send("readpgn games.pgn\n");
        ASSERT_TRUE(e.wait_for("new positions were stored in the book.\n", 30000)) << e.out;
        usleep(100 * 1000);  // at the prompt, waiting for a line
        kill(e.pid, sig);
        EXPECT_EQ(e.wait_exit(30000), 0) << strsignal(sig);
        EXPECT_FALSE(e.signaled) << strsignal(sig);
        expect_book(e, strsignal(sig));
    }
}

// During a search (the console's engine thinks for a minute): the
// search stops at once, no move is played, and the book is written.
TEST(Signals, EndASearch) {
    Engine e("");
    write_file(e.cwd + "/games.pgn", GAME);
    e.send("readpgn games.pgn\nst 60\nsetboard r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1\ngo\n");
    ASSERT_TRUE(e.wait_for("new positions were stored in the book.\n", 30000)) << e.out;
    usleep(500 * 1000);
    s64 sent = get_ms();
    kill(e.pid, SIGTERM);
    EXPECT_EQ(e.wait_exit(30000), 0);
    EXPECT_LT(get_ms() - sent, 20000);  // far below the minute the search had
    EXPECT_EQ(e.out.find("move "), std::string::npos) << e.out;
    expect_book(e, "search");
}

// During a long perft or divide (hours for depth 9): every worker stops
// within moments, no count is printed, and the book is written.
TEST(Signals, EndAPerft) {
    struct Case {
        const char* command;
        int sig;
    } cases[] = {{"perft 9", SIGINT}, {"divide 9", SIGTERM}, {"perft 10", SIGHUP}};
    for (const Case& c : cases) {
        Engine e("threads = 2\n");
        write_file(e.cwd + "/games.pgn", GAME);
        e.send("readpgn games.pgn\n" + std::string(c.command) + "\n");
        ASSERT_TRUE(e.wait_for("new positions were stored in the book.\n", 30000)) << e.out;
        usleep(500 * 1000);
        s64 sent = get_ms();
        kill(e.pid, c.sig);
        EXPECT_EQ(e.wait_exit(30000), 0) << c.command;
        EXPECT_LT(get_ms() - sent, 10000) << c.command;
        EXPECT_EQ(e.out.find("Perft("), std::string::npos) << e.out;
        expect_book(e, c.command);
    }
}

// During an import: the PGN file is a pipe that holds one game and then
// stays open. The import stops after the game it is in (it would wait for
// more for ever), and what it took in is saved.
TEST(Signals, EndAnImport) {
    Engine e("");
    std::string fifo = e.cwd + "/games.pgn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    e.send("readpgn games.pgn\n");
    int fd = open(fifo.c_str(), O_WRONLY);  // waits for the engine to open it
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, GAME, strlen(GAME)), (ssize_t)strlen(GAME));
    EXPECT_TRUE(e.wait_for("Reading PGN file games.pgn...\n", 30000)) << e.out;
    usleep(300 * 1000);
    kill(e.pid, SIGINT);
    usleep(100 * 1000);
    const char* next = "[Event \"2\"]\n";
    ASSERT_EQ(write(fd, next, strlen(next)), (ssize_t)strlen(next));
    EXPECT_EQ(e.wait_exit(30000), 0) << e.out;
    close(fd);
    expect_book(e, "import");
}

// A closed output pipe: SIGPIPE is ignored, the failed write ends the
// session cleanly.
TEST(Signals, ClosedOutputEndsTheSession) {
    Engine e("");
    write_file(e.cwd + "/games.pgn", GAME);
    e.send("readpgn games.pgn\n");
    ASSERT_TRUE(e.wait_for("new positions were stored in the book.\n", 30000)) << e.out;
    close(e.out_fd);
    e.out_fd = -1;
    e.send("printboard\n");
    EXPECT_EQ(e.wait_exit(30000), 0);
    EXPECT_FALSE(e.signaled);
    expect_book(e, "closed output");
}

// At the console a word that is no command and no coordinate move is tried
// as a move in SAN (check, capture and promotion signs optional, castling
// with O or 0); in Xboard mode such a word stays an unknown command.
TEST(ConsoleSan, MovesInSan) {
    RunOptions opts;
    opts.env["HOME"] = make_temp_dir();
    RunResult r = run_vantle(
        "force\ne4\ne5\nNf3\nNc6\nBc4\nBc5\n0-0\nKe2\nstuffe4\nd6\nexd6\nNxe5!?\n"
        "setboard 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1\ne8Q+\nxboard\nnew\nforce\nNf3\nquit\n",
        opts);
    EXPECT_EQ(r.status, 0);
    for (const char* text : {
             "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2\n",
             "Fen: r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4\n",
             "Black(4): Illegal move: Ke2\nBlack(4): Error (unknown command): stuffe4\nBlack(4): \n",
             "Fen: r1bqk1nr/ppp2ppp/2np4/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 0 5\n"
             "White(5): Illegal move: exd6\nWhite(5): \n",
             "Fen: r1bqk1nr/ppp2ppp/2np4/2b1N3/2B1P3/8/PPPP1PPP/RNBQ1RK1 b kq - 0 5\n",
             "Fen: 4Q3/6k1/8/8/8/8/8/4K3 b - - 0 1\n",
             "\nError (unknown command): Nf3\n",
         })
        EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
}

// A move in SAN while the engine thinks stops the search like a move in
// coordinates: no reply comes, and the move is played.
TEST(ConsoleSan, MoveDuringTheSearch) {
    Engine e;
    e.send("e4\n");
    ASSERT_TRUE(e.wait_for("Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n", 10000)) << e.out;
    e.send("Nf6\n");
    EXPECT_TRUE(e.wait_for("Fen: rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2\n", 10000)) << e.out;
    e.send("quit\n");
    EXPECT_EQ(e.wait_exit(10000), 0);
    EXPECT_EQ(e.out.find("move "), std::string::npos) << e.out;
}

// "testsee" takes the move and the FEN in either order.
TEST(ConsoleInput, TestseeEitherOrder) {
    const std::string fen = "8/8/3k4/4n3/8/8/1B6/4R1K1 w - - 0 1";
    RunOptions opts;
    opts.env["HOME"] = make_temp_dir();
    RunResult r = run_vantle("testsee Rxe5 " + fen + "\ntestsee " + fen + " Rxe5\ntestsee  " + fen +
                                 "  Rxe5  \ntestsee 8/8/3k4/4n3/8/8/1B6/4R1K1 w - - Rxe5\ntestsee " + fen +
                                 "\ntestsee 8/8/8 e4\nquit\n",
                             opts);
    EXPECT_EQ(r.status, 0);
    std::string report = "Fen: " + fen +
                         "\nMove: e1e5\nMoving piece: R\nCaptured piece: N\nFrom square: 60\nTo square: 28\n"
                         "Promotion: \0\n\nSEE: 325\n"s;
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        at = r.out.find(report, at);
        ASSERT_NE(at, std::string::npos) << i << r.out;
        at += report.size();
    }
    std::string tail = "White(1): Usage: testsee <move> <fen>\nWhite(1): Invalid FEN string: 8/8/8\n";
    EXPECT_EQ(r.out.substr(at, tail.size()), tail);
}

}  // namespace
