// engine.cpp - engine processes for the match tool (POSIX).
#include "engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace match {

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Pipes are made and marked close-on-exec, and children forked, one thread
// at a time: otherwise another worker's child could inherit this engine's
// pipe ends between pipe() and fcntl(), and the engine would never see the
// end of its input.
std::mutex spawn_mutex;

bool make_pipe(int fds[2]) {
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

}  // namespace

Engine::~Engine() { kill_now(); }

bool Engine::start(const EngineConfig& cfg, std::string* err) {
    kill_now();
    buf_.clear();
    eof_ = false;
    exit_text_.clear();

    // Everything the child needs is built before fork: between fork and
    // exec a threaded program may only make async-signal-safe calls.
    std::vector<std::string> argv_s;
    argv_s.push_back(cfg.cmd);
    for (const auto& a : cfg.args)
        argv_s.push_back(a);
    std::vector<char*> argv;
    for (auto& s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char** e = environ; *e; e++) {
        bool replaced = false;
        for (const auto& kv : cfg.env)
            if (!strncmp(*e, kv.first.c_str(), kv.first.size()) && (*e)[kv.first.size()] == '=')
                replaced = true;
        if (!replaced)
            env_s.emplace_back(*e);
    }
    for (const auto& kv : cfg.env)
        env_s.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& s : env_s)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    const char* dir = cfg.dir.empty() ? nullptr : cfg.dir.c_str();
    // A command without a slash is looked up on PATH, as a shell would.
    std::string path = cfg.cmd;
    if (path.find('/') == std::string::npos) {
        const char* p = getenv("PATH");
        std::string paths = p ? p : "/usr/bin:/bin";
        size_t i = 0;
        while (i <= paths.size()) {
            size_t j = paths.find(':', i);
            if (j == std::string::npos)
                j = paths.size();
            std::string cand = (j > i ? paths.substr(i, j - i) : std::string(".")) + "/" + cfg.cmd;
            if (access(cand.c_str(), X_OK) == 0) {
                path = cand;
                break;
            }
            i = j + 1;
        }
    }

    std::lock_guard<std::mutex> lock(spawn_mutex);
    int to[2], from[2];
    if (!make_pipe(to)) {
        *err = std::string("can't make a pipe: ") + strerror(errno);
        return false;
    }
    if (!make_pipe(from)) {
        *err = std::string("can't make a pipe: ") + strerror(errno);
        close(to[0]);
        close(to[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *err = std::string("can't start a process: ") + strerror(errno);
        close(to[0]);
        close(to[1]);
        close(from[0]);
        close(from[1]);
        return false;
    }
    if (pid == 0) {
        dup2(to[0], 0);
        dup2(from[1], 1);
        // Its own process group: the terminal's Ctrl-C reaches the tool,
        // which then ends the engines in order, and not the engines first.
        setpgid(0, 0);
        if (dir && chdir(dir) != 0)
            _exit(126);
        // The engine gets the default handling of the signals the tool ignores.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    to_fd_ = to[1];
    from_fd_ = from[0];
    fcntl(from_fd_, F_SETFL, fcntl(from_fd_, F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    return true;
}

bool Engine::send(const std::string& line) {
    if (pid_ <= 0 || to_fd_ < 0)
        return false;
    if (log_)
        log_(who_, '>', line);
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(to_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // EPIPE: the engine has gone (SIGPIPE is ignored)
        done += (size_t)n;
    }
    return true;
}

int Engine::read_line(std::string* line, int64_t deadline) {
    for (;;) {
        size_t nl = buf_.find('\n');
        if (nl != std::string::npos) {
            line->assign(buf_, 0, nl);
            buf_.erase(0, nl + 1);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            if (log_)
                log_(who_, '<', *line);
            return 1;
        }
        if (eof_ || from_fd_ < 0)
            return -1;
        int64_t left = deadline - now_ms();
        if (left < 0)
            return 0;
        struct pollfd pfd = {from_fd_, POLLIN, 0};
        int r = poll(&pfd, 1, (int)(left > 1000 ? 1000 : left));
        if (r < 0 && errno != EINTR)
            return -1;
        if (r <= 0)
            continue;
        char chunk[4096];
        for (;;) {
            ssize_t n = read(from_fd_, chunk, sizeof chunk);
            if (n > 0) {
                buf_.append(chunk, (size_t)n);
                continue;
            }
            if (n == 0) {
                eof_ = true;
                // A last line without its line end still counts.
                if (!buf_.empty() && buf_.back() != '\n')
                    buf_.push_back('\n');
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                eof_ = true;
            }
            break;
        }
    }
}

int Engine::wait_for(const std::string& word, std::string* line, int64_t deadline) {
    for (;;) {
        int r = read_line(line, deadline);
        if (r != 1)
            return r;
        if (line->compare(0, word.size(), word) == 0 &&
            (line->size() == word.size() || (*line)[word.size()] == ' ' || (*line)[word.size()] == '\t'))
            return 1;
    }
}

void Engine::reap(bool wait) {
    if (pid_ <= 0)
        return;
    int status = 0;
    pid_t r;
    if (wait) {
        do
            r = waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
    } else {
        r = waitpid(pid_, &status, WNOHANG);
        if (r == 0)
            return;
    }
    if (r == pid_) {
        if (WIFEXITED(status))
            exit_text_ = "exit status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            exit_text_ = "signal " + std::to_string(WTERMSIG(status));
    }
    pid_ = -1;
    if (to_fd_ >= 0)
        close(to_fd_);
    if (from_fd_ >= 0)
        close(from_fd_);
    to_fd_ = from_fd_ = -1;
}

void Engine::stop(int grace_ms) {
    if (pid_ <= 0)
        return;
    send("quit");
    int64_t end = now_ms() + grace_ms;
    while (now_ms() < end) {
        reap(false);
        if (pid_ <= 0)
            return;
        usleep(10000);
    }
    kill_now();
}

void Engine::kill_now() {
    if (pid_ <= 0)
        return;
    reap(false);
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    reap(true);
}

}  // namespace match
