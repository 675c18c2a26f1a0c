// engine.h - one UCI engine process on pipes: started with fork and exec,
// spoken to line by line, its output read without blocking under poll().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace match {

// Wall-clock milliseconds from a steady clock.
int64_t now_ms();

// How a side's moves are limited. A time control (base + increment, and
// optionally moves per period) is run by the match's own clock.
struct Limits {
    bool timed = false;
    int64_t base_ms = 0, inc_ms = 0;
    int moves = 0;          // moves per period, 0 = the whole game
    int64_t nodes = 0;      // go nodes N, 0 = none
    int depth = 0;          // go depth N, 0 = none
    int64_t movetime_ms = 0;// go movetime N, 0 = none
};

struct EngineConfig {
    std::string name;
    std::string cmd;
    std::vector<std::string> args;
    std::string dir;                                          // working folder, "" = the tool's
    std::vector<std::pair<std::string, std::string>> env;     // added to the tool's environment
    std::vector<std::pair<std::string, std::string>> options; // setoption name N value V
    Limits limits;
    bool own_limits = false;   // tc=, nodes=, depth= or st= given for this engine
};

class Engine {
public:
    Engine() = default;
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Start the process. Returns false with a message in *err when the
    // pipes or the process can't be made (a program that can't be run
    // shows as a process that ends at once).
    bool start(const EngineConfig& cfg, std::string* err);
    bool running() const { return pid_ > 0; }
    // Write one line (the line end is added). False when the engine is gone.
    bool send(const std::string& line);
    // The next line the engine writes, waiting up to the absolute time
    // deadline (now_ms() scale). 1: a line; 0: the deadline passed; -1:
    // the engine closed its output (ended).
    int read_line(std::string* line, int64_t deadline);
    // Wait for a line whose first word is word (uciok, readyok), passing
    // over the lines before it.
    int wait_for(const std::string& word, std::string* line, int64_t deadline);
    // "quit", a moment to leave, then SIGKILL; the process is reaped.
    void stop(int grace_ms = 1000);
    // SIGKILL and reap at once.
    void kill_now();
    // How the process ended, once it has been reaped: "exit status N",
    // "signal N", or "" while it runs.
    const std::string& exit_text() const { return exit_text_; }

    // Every line sent and read is copied to the log when one is set.
    void set_log(void (*log)(const std::string& who, char dir, const std::string& line), std::string who) {
        log_ = log;
        who_ = std::move(who);
    }

private:
    void reap(bool wait);
    pid_t pid_ = -1;
    int to_fd_ = -1, from_fd_ = -1;
    std::string buf_;
    bool eof_ = false;
    std::string exit_text_;
    void (*log_)(const std::string&, char, const std::string&) = nullptr;
    std::string who_;
};

}  // namespace match
