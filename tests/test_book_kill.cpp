// The book file survives a kill: the engine is killed at random moments while
// it writes a large book at exit, and the file left behind must be the old
// book or the new one, whole, every time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count() / 1000;
}

// A synthetic book of n records: sorted distinct keys, 1 <= games, wins <= games.
std::string synthetic_book(size_t n, uint64_t seed) {
    std::mt19937_64 rnd(seed);
    std::vector<uint64_t> keys(n + n / 50);
    for (uint64_t& k : keys)
        k = rnd();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.resize(std::min(keys.size(), n));
    std::string s;
    s.reserve(keys.size() * 12);
    for (uint64_t k : keys) {
        unsigned games = 1 + (unsigned)(rnd() % 500), wins = (unsigned)(rnd() % (games + 1));
        for (int i = 0; i < 8; i++)
            s += (char)(k >> (8 * i));
        s += (char)(games & 0xff);
        s += (char)(games >> 8);
        s += (char)(wins & 0xff);
        s += (char)(wins >> 8);
    }
    return s;
}

struct Child {
    pid_t pid = -1;
    int in = -1;
};

// Starts the engine in folder home (its HOME and working folder) with its
// output thrown away, and feeds it the input at once.
Child start_engine(const std::string& home, const std::string& input) {
    int p[2];
    if (pipe(p) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return {};
    }
    std::vector<std::string> envs = child_environment({{"HOME", home}});
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(p[0]);
        close(p[1]);
        if (chdir(home.c_str()) != 0)
            _exit(127);
        char* argv[] = {(char*)VANTLE_BIN, nullptr};
        execve(VANTLE_BIN, argv, envp.data());
        _exit(127);
    }
    close(p[0]);
    signal(SIGPIPE, SIG_IGN);
    if (write(p[1], input.data(), input.size()) != (ssize_t)input.size())
        ADD_FAILURE() << "short write to the engine";
    return {pid, p[1]};
}

// The engine's temporary book files in folder dir (name book.bin.*).
std::vector<std::string> temp_books(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("book.bin.", 0) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

void sleep_us(long us) {
    timespec ts = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

TEST(BookKill, KilledWhileWritingLeavesTheOldOrTheNewBookWhole) {
    const std::string home = make_temp_dir();
    const std::string dir = home + "/.local/share/vantle";
    const std::string book = dir + "/book.bin";
    ASSERT_EQ(system(("mkdir -p '" + dir + "' '" + home + "/.config/vantle'").c_str()), 0);
    write_file(home + "/.config/vantle/vantle.conf", "bookmode = mem\nlearn = on\n");

    const uint64_t seed = 20261221;
    const std::string old_book = synthetic_book(1000000, seed);
    ASSERT_EQ(old_book.size() % 12, 0u);
    // Importing the PGN collection changes the tree, so "quit" rewrites the whole book.
    const std::string input =
        "readpgn " + std::string(VANTLE_TEST_DATA) + "/miniatures-1001.pgn\nquit\n";

    // The reference run: the new book, and how long its write takes.
    write_file(book, old_book);
    Clock::time_point t0 = Clock::now();
    Child c = start_engine(home, input);
    ASSERT_GT(c.pid, 0);
    long long write_start = -1, write_end = -1;
    int status = 0;
    for (;;) {
        bool temp = !temp_books(dir).empty();
        if (temp && write_start < 0)
            write_start = ms_since(t0);
        if (!temp && write_start >= 0 && write_end < 0)
            write_end = ms_since(t0);
        if (waitpid(c.pid, &status, WNOHANG) == c.pid)
            break;
        ASSERT_LT(ms_since(t0), 60000) << "the engine did not exit";
        sleep_us(200);
    }
    close(c.in);
    const long long total = ms_since(t0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string new_book = read_file(book);
    ASSERT_GT(new_book.size(), old_book.size()) << "the import added nothing to the book";
    ASSERT_EQ(new_book.size() % 12, 0u);
    ASSERT_TRUE(temp_books(dir).empty());
    if (write_end < 0)
        write_end = total;
    const long long write_ms = std::max(1LL, write_end - std::max(0LL, write_start));

    // Kills: most while the temporary file is being written (up to a little
    // past the rename), the others at any moment of the run. Each run starts
    // from the old book. At most 40 runs or 25 s: the limit is kept inside
    // each run too (a slow build, such as one with sanitizers, takes seconds
    // to reach the write), so that the run under way is killed when the time
    // is up rather than waited for.
    const long long budget_ms = 25000;
    std::mt19937 rnd(seed);
    int kills = 0, left_old = 0, left_new = 0, during_write = 0, leftovers = 0;
    const Clock::time_point begin = Clock::now();
    auto time_left_us = [&] { return std::max(0LL, budget_ms - ms_since(begin)) * 1000; };
    for (int trial = 0; trial < 40 && time_left_us() > 0; trial++) {
        for (const std::string& n : temp_books(dir))
            unlink((dir + "/" + n).c_str());
        write_file(book, old_book);
        const bool in_write = trial % 4 != 3;
        const long delay_us = in_write ? (long)(rnd() % (unsigned long)(write_ms * 1200 + 1))
                                       : (long)(rnd() % (unsigned long)(total * 1000 + 1));
        Clock::time_point t = Clock::now();
        Child k = start_engine(home, input);
        ASSERT_GT(k.pid, 0);
        bool exited = false;
        if (in_write) {
            // Wait for the temporary file, then let the write run for the delay.
            bool writing = false;
            while (!(writing = !temp_books(dir).empty()) && time_left_us() > 0) {
                if (waitpid(k.pid, &status, WNOHANG) == k.pid) {
                    exited = true;
                    break;
                }
                ASSERT_LT(ms_since(t), 60000);
                sleep_us(100);
            }
            if (writing)
                during_write++;
        }
        if (!exited) {
            // The time is up: the kill comes now (the book must be whole all the same).
            sleep_us(std::min(delay_us, (long)time_left_us()));
            kill(k.pid, SIGKILL);
            waitpid(k.pid, &status, 0);
            kills++;
        }
        close(k.in);
        const std::string left = read_file(book);
        if (left == old_book)
            left_old++;
        else if (left == new_book)
            left_new++;
        else
            FAIL() << "trial " << trial << " (kill " << delay_us << " us " << (in_write ? "into the write" : "after the start")
                   << "): the book has " << left.size() << " bytes, neither the old (" << old_book.size()
                   << ") nor the new one (" << new_book.size() << ")";
        if (!temp_books(dir).empty())
            leftovers++;
    }
    for (const std::string& n : temp_books(dir))
        unlink((dir + "/" + n).c_str());
    std::printf("book kill: %zu-record book, write %lld ms of a %lld ms run; %d kills (%d during the write): "
                "%d old books, %d new books left, %d temporary files left behind\n",
                old_book.size() / 12, write_ms, total, kills, during_write, left_old, left_new, leftovers);
    EXPECT_GT(kills, 0);
    EXPECT_GT(left_old, 0);
    // The last kill and the check of its book come after the limit; more
    // than a few seconds beyond it means a run was waited for.
    EXPECT_LT(ms_since(begin), budget_ms + 5000) << "the kill runs overran their time limit";
    system(("rm -rf '" + home + "'").c_str());
}
