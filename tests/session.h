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
        const char* path = getenv("PATH");
        int fds[3];
        pid = spawn_vantle(cwd, {"HOME=" + home, std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, fds);
        if (pid < 0)
            return;
        in_fd = fds[0];
        out_fd = fds[1];
        err_fd = fds[2];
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
    pid_t process() const { return pid; }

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

