// session.h - the program on the far end of three pipes, driven line by
// line as an interface drives it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "util.h"

// The program on the far end of three pipes.
class Session {
public:
    explicit Session(const std::string& conf = "") {
        std::string home = make_config_home("bookmode = off\nlearn = off\n" + conf);
        cwd = make_temp_dir();
        int in[2], po[2], pe[2];
        if (pipe(in) || pipe(po) || pipe(pe)) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
            return;
        }
        std::string env_home = "HOME=" + home;
        const char* path = getenv("PATH");
        std::string env_path = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(po[1], 1);
            dup2(pe[1], 2);
            for (int fd : {in[0], in[1], po[0], po[1], pe[0], pe[1]})
                close(fd);
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            char* argv[] = {(char*)VANTLE_BIN, nullptr};
            char* envp[] = {env_home.data(), env_path.data(), nullptr};
            execve(VANTLE_BIN, argv, envp);
            _exit(127);
        }
        close(in[0]);
        close(po[1]);
        close(pe[1]);
        in_fd = in[1];
        out_fd = po[0];
        err_fd = pe[0];
        signal(SIGPIPE, SIG_IGN);
        EXPECT_TRUE(wait_for("Type \"help\" to display a list of commands\n", 30000)) << out;
    }
    ~Session() {
        close_input();
        if (pid > 0 && exit_status == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {out_fd, err_fd})
            if (fd >= 0)
                close(fd);
    }

    void send(const std::string& text) {
        ASSERT_GE(in_fd, 0);
        size_t done = 0;
        while (done < text.size()) {
            ssize_t w = write(in_fd, text.data() + done, text.size() - done);
            ASSERT_GT(w, 0) << strerror(errno);
            done += (size_t)w;
        }
    }
    void close_input() {
        if (in_fd >= 0)
            close(in_fd);
        in_fd = -1;
    }

    // Wait until the output after the mark matches re; the text up to the
    // end of the match goes into upto, the match and its groups into groups,
    // and the mark moves past the match.
    bool wait_for(const std::regex& re, int timeout_ms, std::string* upto = nullptr,
                  std::vector<std::string>* groups = nullptr) {
        s64 deadline = get_ms() + timeout_ms;
        for (;;) {
            std::smatch match;
            std::string rest = out.substr(mark);
            if (std::regex_search(rest, match, re)) {
                size_t end = (size_t)(match.position(0) + match.length(0));
                if (upto)
                    *upto = rest.substr(0, end);
                if (groups)
                    groups->assign(match.begin(), match.end());
                mark += end;
                return true;
            }
            s64 left = deadline - get_ms();
            if (left <= 0 || !pump((int)left))
                return false;
        }
    }
    bool wait_for(const std::string& text, int timeout_ms, std::string* upto = nullptr) {
        return wait_for(std::regex(escape(text)), timeout_ms, upto);
    }

    // Wait for the program to end; its exit status, or -1 on a timeout.
    int wait_exit(int timeout_ms) {
        s64 deadline = get_ms() + timeout_ms;
        while (out_fd >= 0 || err_fd >= 0) {
            s64 left = deadline - get_ms();
            if (left <= 0 || !pump((int)left))
                break;
        }
        for (;;) {
            int status;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exit_status;
            }
            if (get_ms() >= deadline)
                return -1;
            usleep(10000);
        }
    }

    std::string rest() const { return out.substr(mark); }

    std::string out, err, cwd;

private:
    static std::string escape(const std::string& text) {
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        return std::regex_replace(text, special, R"(\$&)");
    }
    // Read what arrives within timeout_ms; false when nothing more can come.
    bool pump(int timeout_ms) {
        struct pollfd p[2];
        int n = 0;
        if (out_fd >= 0)
            p[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            p[n++] = {err_fd, POLLIN, 0};
        if (n == 0)
            return false;
        int r = poll(p, (nfds_t)n, timeout_ms);
        if (r <= 0)
            return r == 0 ? false : errno == EINTR;
        for (int i = 0; i < n; i++) {
            if (!p[i].revents)
                continue;
            char buf[65536];
            ssize_t got = read(p[i].fd, buf, sizeof buf);
            bool is_out = p[i].fd == out_fd;
            if (got > 0)
                (is_out ? out : err).append(buf, (size_t)got);
            else {
                close(p[i].fd);
                (is_out ? out_fd : err_fd) = -1;
            }
        }
        return true;
    }

    pid_t pid = -1;
    int in_fd = -1, out_fd = -1, err_fd = -1;
    size_t mark = 0;
    int exit_status = -2;
};

