// helpers.cpp - fixtures shared by the tests.
#include "helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "book.h"
#include "eval.h"
#include "input.h"
#include "linereader.h"
#include "makemove.h"
#include "hash.h"
#include "movegen.h"
#include "notation.h"
#include "util.h"

// Fixtures for tests that drive the engine in two ways. In-process tests build boards, feed
// standard input through a pipe and run searches on tables that init_tables sets up once per
// process, even when several threads ask. Whole-program tests start the built binary with
// spawn_vantle, and run_vantle feeds it and collects its output and exit status. The fixtures
// change process-wide state (descriptor 0, the settings, the hash table, last_input), so set-up
// and tear-down must stay paired.
void init_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_endian();
        init_movegen();
        init_eval();
        init_zobrist();
    });
}

// Moves the current position up to index ply as if a long game lay behind it, while the game ply
// stays the same. With a ply_base of 0, going from nplies 3 to 100 makes ply_base -97. The entries
// below are zeroed, so there are no real moves to take back.
void raise_to_ply(Board* board, int ply) {
    ASSERT_TRUE(ply >= board->nplies && ply < MAX_PLIES);
    // Copied first, because the memset below clears the entry posp points to whenever ply is
    // larger than nplies.
    PosInfo now = *board->posp;
    s64 game_ply = get_game_ply(board);
    memset((void*)board->pos, 0, sizeof(PosInfo) * (size_t)ply);
    board->pos[ply] = now;
    board->nplies = ply;
    board->posp = &board->pos[ply];
    board->ply_base = game_ply - ply;
}

// Plays n half-moves from fen and returns them separated by blanks. The seed is fixed, so the same
// arguments give the same game. The position in fen must have a legal move; later ones do, since a
// move without replies is refused.
std::string long_quiet_game(const char* fen, int n) {
    static Board board;
    init_tables();
    EXPECT_EQ(fen_to_board(&board, fen), 0) << fen;
    std::string moves;
    u64 seed = 12345;
    for (int ply = 0; ply < n; ply++) {
        // Makes room before the array is full. With nplies 1000 and fifty 30, entries 970 to 1000
        // move to 0 to 30 and ply_base grows by 970, so the game ply is unchanged.
        if (board.nplies >= MAX_PLIES - 2) {
            // The test's board keeps only the window a repetition can reach.
            int keep = board.posp->fifty;
            memmove((void*)board.pos, (const void*)(board.posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
            board.ply_base += board.nplies - keep;
            board.nplies = keep;
            board.posp = &board.pos[keep];
        }
        MoveList list;
        gen_moves(&board, &list);
        // Quiet piece moves to new positions while the count allows, else a
        // pawn step, else anything new; never one that leaves the other side
        // without a move.
        Move pick = NULLMOVE;
        // No checks either, which would leave the other side few replies.
        for (int pass = board.posp->fifty < 80 ? 0 : 1; pass < 3 && pick == NULLMOVE; pass++) {
            // The shift by 33 leaves 31 bits, so the cast to int cannot go negative and the
            // remainder is a valid index.
            int start = (int)((seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 33) % list.nmoves;
            for (int k = 0; k < list.nmoves && pick == NULLMOVE; k++) {
                Move m = list.moves[(start + k) % list.nmoves];
                // Pass 0 refuses pawn moves and pass 1 refuses all others; pass 2 skips this
                // filter and also accepts checks.
                if (pass < 2 && (get_capt(m) || get_prom(m) || is_castling(m) || (get_pc(m) == PAWN) != (pass == 1)))
                    continue;
                make_move(&board, m);
                MoveList replies;
                gen_moves(&board, &replies);
                bool ok = replies.nmoves > 0 && get_nrepeats(&board, 1) == 0 && (pass == 2 || !board.posp->in_check);
                // Undone before the verdict is used, so the next candidate starts from the same
                // position.
                undo_move(&board);
                if (ok)
                    pick = m;
            }
        }
        EXPECT_NE(pick, NULLMOVE) << "no quiet move at ply " << ply;
        if (pick == NULLMOVE)
            break;
        char str[8];
        move_to_str(pick, str);
        if (!moves.empty())
            moves += ' ';
        moves += str;
        make_move(&board, pick);
    }
    return moves;
}

// One board per thread: a second call on the same thread overwrites the board an earlier call
// returned.
Board* board_from_fen(const char* fen) {
    init_tables();
    static thread_local Board board;
    EXPECT_EQ(fen_to_board(&board, fen), 0) << fen;
    return &board;
}

std::string make_temp_dir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vantle-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return buf.data();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string make_config_home(const std::string& conf) {
    std::string home = make_temp_dir();
    mkdir((home + "/.config").c_str(), 0700);
    mkdir((home + "/.config/vantle").c_str(), 0700);
    write_file(home + "/.config/vantle/vantle.conf", conf);
    return home;
}

// A missing file reads as an empty string; path_exists tells the two apart.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool path_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> data_lines(const std::string& name) {
    std::ifstream f(std::string(VANTLE_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.good()) << "missing test data " << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);)
        if (!line.empty())
            lines.push_back(line);
    EXPECT_FALSE(lines.empty()) << "empty test data " << name;
    return lines;
}

// Built from nothing rather than copied, so the tester's own variables, HOME included, reach the
// program only through vars.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& vars) {
    std::vector<std::string> envs;
    const char* path = getenv("PATH");
    envs.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    // Sanitizer settings reach the program under test too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(name))
            envs.push_back(std::string(name) + "=" + v);
    for (const auto& [k, v] : vars)
        envs.push_back(k + "=" + v);
    return envs;
}

// On success the caller owns the three descriptors (fds[0] writes to the program's input, fds[1]
// and fds[2] read its output and errors) and must wait for the returned pid.
pid_t spawn_vantle(const std::string& cwd, std::vector<std::string> env, int fds[3], bool default_signals) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return -1;
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep it from ever seeing the end of its own
        // input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        // Ignored signals stay ignored across execve, and the parent ignores SIGPIPE after its
        // first spawn.
        if (default_signals)
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                signal(sig, SIG_DFL);
        char* argv[] = {(char*)VANTLE_BIN, nullptr};
        execve(VANTLE_BIN, argv, envp.data());
        // _exit, unlike exit, does not flush the stdio buffers copied from the test process.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this end, reading the program's output would never reach end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        for (int fd : {in[1], out[0], err[0]})
            close(fd);
        return -1;
    }
    fds[0] = in[1];
    fds[1] = out[0];
    fds[2] = err[0];
    // A program that ends early must not take the test down with it.
    signal(SIGPIPE, SIG_IGN);
    return pid;
}

// Writing and reading share one poll loop: sending all the input first could deadlock once both
// sides wait on full pipes.
RunResult run_vantle(const std::string& input, const RunOptions& opts) {
    RunResult res;
    std::string cwd = opts.cwd.empty() ? make_temp_dir() : opts.cwd;
    int fds[3];
    pid_t pid = spawn_vantle(cwd, child_environment(opts.env), fds);
    if (pid < 0)
        return res;
    int& in_fd = fds[0];
    int& out_fd = fds[1];
    int& err_fd = fds[2];
    size_t written = 0;
    bool in_open = true;
    // A blocking write larger than the free pipe space would stall the loop while the program
    // waits for its output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    if (input.empty() && opts.close_stdin) {
        close(in_fd);
        in_open = false;
    }
    // Counts only output and errors: the loop ends when both are closed, whether or not all input
    // was taken.
    int fds_open = 2;
    long waited = 0;
    bool timed_out = false;
    while (fds_open > 0) {
        struct pollfd p[3];
        int n = 0;
        int out_idx = -1, err_idx = -1, in_idx = -1;
        if (out_fd >= 0) { p[n] = {out_fd, POLLIN, 0}; out_idx = n++; }
        if (err_fd >= 0) { p[n] = {err_fd, POLLIN, 0}; err_idx = n++; }
        if (in_open) { p[n] = {in_fd, POLLOUT, 0}; in_idx = n++; }
        int r = poll(p, (nfds_t)n, 100);
        if (r == 0) {
            // Only idle polls count, and output does not reset the sum: a limit of 1000 ms is
            // reached at the tenth silent poll.
            waited += 100;
            if (waited >= opts.timeout_ms) {
                timed_out = true;
                break;
            }
            continue;
        }
        char buf[65536];
        for (int i = 0; i < n; i++) {
            if (!p[i].revents)
                continue;
            if (i == in_idx) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += (size_t)w;
                if (w < 0 || written == input.size()) {
                    // Without close_stdin, a finished write only takes the descriptor out of the
                    // poll; it stays open, so the program sees no end of input while it runs.
                    if (opts.close_stdin || w < 0) {
                        close(in_fd);
                        in_open = false;
                    } else
                        in_open = false;
                }
                continue;
            }
            int& fd = i == out_idx ? out_fd : err_fd;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0)
                (i == out_idx ? res.out : res.err).append(buf, (size_t)got);
            else {
                close(fd);
                // The -1 keeps this stream out of the next poll and out of the closing after the
                // loop.
                fd = -1;
                fds_open--;
            }
        }
        (void)err_idx;
    }
    if (timed_out) {
        // Killed before waitpid, which would otherwise wait for a program that may never end.
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not finish within " << opts.timeout_ms << " ms";
    }
    if (in_open || !opts.close_stdin)
        close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A timeout or death by a signal gives -1; 127 can mean that the child failed to change
    // directory or to execute.
    res.status = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return res;
}

// Puts a pipe in place of descriptor 0, so code reading standard input gets what send writes. The
// old descriptor is kept in saved_ for the destructor.
StdinPipe::StdinPipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    wfd_ = fds[1];
    // The end-of-file flag is sticky and would outlive the change of descriptor.
    clearerr(stdin);
    input_reset();
}

StdinPipe::~StdinPipe() {
    if (wfd_ >= 0)
        close(wfd_);
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
    input_reset();
    // Cleared so that a line read in this test is not taken for pending input in the next.
    ninput = 0;
    last_input[0] = '\0';
}

// Adds no newline; the text must bring its own where a whole line is expected.
void StdinPipe::send(const char* text) {
    EXPECT_EQ(write(wfd_, text, strlen(text)), (ssize_t)strlen(text));
}

void SearchFixture::SetUp() {
    init_tables();
    // The configured size; other tests expect the setting untouched.
    if (!hash_table)
        init_hash();
    // Entries left by an earlier test could change this search's result.
    clear_hash_table();
    chess_ = std::make_unique<GameState>();
    init_chess(chess_.get());
    // A fixed depth and no clock: only the depth ends a search.
    chess_->time_increment = 1 << 30;
    pipe_ = std::make_unique<StdinPipe>();
}

void SearchFixture::TearDown() {
    // Gives the real standard input back first; the lines below then clear the input state for
    // tests without a pipe.
    pipe_.reset();
    ninput = 0;
    last_input[0] = '\0';
}

// A failed ASSERT_EQ leaves only this function, so the test itself runs on.
void SearchFixture::set_fen(const char* fen) { ASSERT_EQ(fen_to_board(&chess_->board, fen), 0) << fen; }

void BookFixture::SetUp() {
    init_tables();
    dir = make_temp_dir();
    // Saved before the first change, since TearDown restores the whole structure from it.
    saved = settings;
    settings.book_mode = BOOK_MEM;
    settings.use_logfile = false;
    strlcpy(settings.book_file, (dir + "/book.bin").c_str(), sizeof settings.book_file);
}

// Frees the tree at root and restores the settings; the temporary directory stays on disk.
void BookFixture::TearDown() {
    clear_avl(root);
    settings = saved;
}

bool SearchFixture::is_legal(Move m) {
    MoveList list;
    gen_moves(&chess_->board, &list);
    for (int i = 0; i < list.nmoves; i++)
        if (list.moves[i] == m)
            return true;
    return false;
}
