// helpers.h - shared fixtures of the tests: one-time table set-up, board
// helpers and a runner that drives the built program through its standard
// input, as a GUI would.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "chess.h"
#include "main.h"

// Build the attack, key and evaluation tables once per test program.
void init_tables();

// Set up a board from a FEN; the test fails when the FEN is refused.
Board* board_from_fen(const char* fen);

// Move the board's position up its stack to entry ply, with empty entries
// below (no moves known), as a game of ply half-moves would hold it: a game
// near the end of the stack without playing one. The FEN's move number is
// kept.
void raise_to_ply(Board* board, int ply);

// A game of n half-moves from fen in coordinate notation, separated by
// blanks, that never ends: no position comes twice, the fifty-move count
// stays below 100, no capture and no mate. The same game in every run.
std::string long_quiet_game(const char* fen, int n);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;    // exit status, or -1 when killed or timed out
};

struct RunOptions {
    // Environment of the program: these variables only (plus PATH and the
    // sanitizers' settings); an empty value sets the variable empty.
    std::map<std::string, std::string> env;
    std::string cwd;            // working folder; a fresh temporary one when empty
    int timeout_ms = 60000;
    bool close_stdin = true;    // send end of input after the text
};

// The environment a program under test gets: PATH, the sanitizers'
// settings, and the given variables (empty values set them empty).
std::vector<std::string> child_environment(const std::map<std::string, std::string>& vars);

// Start the built program in folder cwd with exactly the environment env
// ("NAME=value" texts), its standard input, output and error on pipes: the
// test's ends go into fds (input, output, error). With default_signals the
// signals a shell leaves alone (SIGINT, SIGTERM, SIGHUP, SIGPIPE) are reset
// to their defaults, whatever the test process ignores. The process id, or
// -1 (with a failure) when the pipes can't be made.
pid_t spawn_vantle(const std::string& cwd, std::vector<std::string> env, int fds[3], bool default_signals = false);

RunResult run_vantle(const std::string& input, const RunOptions& opts = RunOptions());

// Standard input replaced by a pipe that the test holds open, so that a
// search's polling sees exactly what the test sends and never the input of
// whatever runs the tests. The input globals are reset afterwards.
class StdinPipe {
public:
    StdinPipe();
    ~StdinPipe();
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;
    void send(const char* text);

private:
    int saved_ = -1;
    int wfd_ = -1;
};

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& text);
// A fresh HOME whose configuration file (~/.config/vantle/vantle.conf)
// holds exactly conf.
std::string make_config_home(const std::string& conf);
std::string read_file(const std::string& path);
bool path_exists(const std::string& path);

// The lines of the test data file name (relative to tests/data).
std::vector<std::string> data_lines(const std::string& name);

// Searches at a fixed depth: the tables, a cleared hash table of the
// configured size, a new game without a clock (only the depth ends a
// search), and standard input replaced by a pipe the test holds.
class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void set_fen(const char* fen);    // the test fails when the FEN is refused
    bool is_legal(Move m);            // in the game position

    std::unique_ptr<GameState> chess_;
    std::unique_ptr<StdinPipe> pipe_;
};

// A book in memory whose file lies in a fresh temporary folder; the
// settings and the tree are restored and freed afterwards.
class BookFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir;
    Settings saved;
    AvlNode* root = nullptr;
};
