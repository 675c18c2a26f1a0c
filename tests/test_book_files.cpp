// test_book_files.cpp - the files a user names for the books: pipes that
// would block an open, files of other programs offered as the own book, a
// book kept behind a symbolic link, and what the interface hears about the
// Polyglot book and the bitbases.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book.h"
#include "helpers.h"
#include "options.h"
#include "polyglot.h"
#include "util.h"

namespace {

// A program run with its own config and data folders in a fresh folder.
struct FileRun {
    std::string dir = make_temp_dir();
    RunOptions opts;
    explicit FileRun(const std::string& conf = "") {
        opts.cwd = dir;
        opts.env["XDG_DATA_HOME"] = dir + "/data";
        opts.env["XDG_CONFIG_HOME"] = dir + "/config";
        // A run that hangs is a failure, not a stuck test run.
        opts.timeout_ms = 30000;
        mkdir((dir + "/data").c_str(), 0700);
        mkdir((dir + "/data/vantle").c_str(), 0700);
        mkdir((dir + "/config").c_str(), 0700);
        mkdir((dir + "/config/vantle").c_str(), 0700);
        if (!conf.empty())
            write_file(config(), conf);
    }
    std::string book() const { return dir + "/data/vantle/book.bin"; }
    std::string config() const { return dir + "/config/vantle/vantle.conf"; }
    std::string fifo(const std::string& name) const {
        std::string path = dir + "/" + name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
        return path;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Own-book records, 12 bytes little-endian each.
std::string own_records(const std::vector<std::array<u64, 3>>& recs) {
    std::string s;
    for (auto [key, games, wins] : recs) {
        for (int i = 0; i < 8; i++)
            s += (char)(key >> (8 * i));
        s += (char)games;
        s += (char)(games >> 8);
        s += (char)wins;
        s += (char)(wins >> 8);
    }
    return s;
}

// Polyglot entries (big-endian, 16 bytes) with ascending keys.
std::string polyglot_entries(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        u64 key = 0x0123456789abcdefULL + (u64)i * 0x1000000000ULL;
        for (int b = 7; b >= 0; b--)
            s += (char)(key >> (8 * b));
        s += std::string("\x03\x1c\x00\x05\x00\x00\x00\x00", 8);
    }
    return s;
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A named pipe wherever a file is read must never hang the engine: each
// run answers and ends at once (within the watchdog's generous bound).
// Pipes that would block are refused with a message; the session goes on.
TEST(BookFiles, PipesNeverHang) {
    struct Case {
        const char* what;
        std::string conf;
        std::string input;      // FIFO stands for the pipe's path
        std::string out, err;   // to be found in the output (FIFO as above)
        bool book_at_pipe = false, config_at_pipe = false;
    } cases[] = {
        {"own book at start-up", "", "quit\n", "", "Can't use book file FIFO: it is a pipe\n", true},
        {"own book on disk at start-up", "bookmode = disk\nlearn = off\n", "bk\nquit\n", "",
         "Can't use book file FIFO: it is a pipe. Opening book is disabled\n", true},
        {"UCI Book File", "", "uci\nsetoption name Book File value FIFO\nisready\nquit\n",
         "info string Can't use book file FIFO: it is a pipe; nothing changed\nreadyok\n", ""},
        {"UCI Book File, book on disk", "bookmode = disk\nlearn = off\n",
         "uci\nsetoption name Book File value FIFO\nisready\nquit\n",
         "info string Can't use book file FIFO: it is a pipe; nothing changed\nreadyok\n", ""},
        {"UCI Book File, book off", "bookmode = off\nlearn = off\n",
         "uci\nsetoption name Book File value FIFO\nisready\nquit\n",
         "info string Can't use book file FIFO: it is a pipe; nothing changed\nreadyok\n", ""},
        {"Xboard Book File", "", "xboard\nprotover 2\noption Book File=FIFO\nping 1\nquit\n",
         "Error (Can't use book file FIFO: it is a pipe): option\npong 1\n", ""},
        {"UCI Polyglot Book", "", "uci\nsetoption name Polyglot Book value FIFO\nisready\nquit\n",
         "info string Polyglot book FIFO is not a regular file; nothing changed\nreadyok\n", ""},
        {"configuration file", "", "quit\n", "", "Can't read file FIFO: it is a pipe\n", false, true},
        {"PGN file", "", "readpgn FIFO\nquit\n", "", "Can't open PGN file FIFO: it is a pipe that nothing writes to\n"},
        {"PGN list", "", "readpgnlist FIFO\nquit\n", "", "Can't open file FIFO: it is a pipe that nothing writes to\n"},
        {"test suite", "", "testsuite 1 FIFO\nquit\n", "", "Can't open file FIFO: it is a pipe that nothing writes to\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRun run(c.conf);
        std::string fifo;
        if (c.book_at_pipe)
            fifo = run.fifo("data/vantle/book.bin");
        else if (c.config_at_pipe)
            fifo = run.fifo("config/vantle/vantle.conf");
        else
            fifo = run.fifo("pipe");
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find("FIFO")) != std::string::npos;)
                text.replace(at, 4, fifo);
            return text;
        };
        RunResult r = run_vantle(fill(c.input), run.opts);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, fill(c.out))) << r.out;
        EXPECT_TRUE(contains(r.err, fill(c.err))) << r.err;
        struct stat st;
        EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));  // left as it was
    }
}

// The game the engine (Black) loses, which it learns from.
static const char* LOST_GAME = "xboard\nprotover 2\nnew\nforce\ne2e4\ne7e5\nf1c4\nb8c6\nd1h5\ng8f6\nh5f7\nresult 1-0\n";

// Files of other programs offered as the book are refused, stay as they
// were, and the learned book goes to its own file.
TEST(BookFiles, ForeignFilesAreNoBook) {
    std::string random;
    for (int i = 0; i < 1200; i++)
        random += (char)((i * 7919 + 13) * 31 >> 3);
    struct Case {
        const char* what;
        std::string content;
        std::string why;        // the refusal's reason
    } cases[] = {
        {"random bytes", random, "is no book of this engine: "},
        {"random bytes, not whole records", random + "x", "is no book of this engine: its size (1201 bytes) is not a "
                                                          "whole number of 12-byte records"},
        {"Polyglot book of whole records", polyglot_entries(3), "is no book of this engine: "},
        {"Polyglot book", polyglot_entries(10), "is no book of this engine: its size (160 bytes)"},
        {"unsorted own records", own_records({{5, 1, 1}, {3, 1, 0}}),
         "is no book of this engine: its keys are not in ascending order (record 2)"},
        {"a key twice", own_records({{5, 1, 1}, {5, 1, 0}}),
         "is no book of this engine: its keys are not in ascending order (record 2)"},
        {"no games", own_records({{5, 0, 0}}), "is no book of this engine: record 1 counts 0 wins in 0 games"},
        {"more wins than games", own_records({{5, 1, 1}, {9, 2, 3}}),
         "is no book of this engine: record 2 counts 3 wins in 2 games"},
    };
    const std::string gnuchess = "/usr/share/games/gnuchess/book.bin";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (path_exists(gnuchess))
        all.push_back({"GNU Chess's Polyglot book", read_file(gnuchess), "is no book of this engine: its size"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        FileRun run;
        std::string other = run.dir + "/other.bin";
        write_file(other, c.content);
        // Xboard, after a lost game: the learned book stays the own one.
        RunResult r = run_vantle(std::string(LOST_GAME) + "option Book File=" + other + "\nping 1\nquit\n", run.opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, "Error (" + other + " " + c.why)) << r.out;
        EXPECT_TRUE(contains(r.out, "): option\npong 1\n")) << r.out;
        EXPECT_TRUE(read_file(other) == c.content);
        std::string learned = read_file(run.book());
        EXPECT_EQ(learned.size(), 6u * 12);

        // UCI, in every book mode.
        for (const char* mode : {"mem", "disk", "off"}) {
            FileRun uci(std::string("bookmode = ") + mode + "\nlearn = off\n");
            write_file(uci.dir + "/other.bin", c.content);
            r = run_vantle("uci\nsetoption name Book File value " + uci.dir + "/other.bin\nisready\nquit\n", uci.opts);
            EXPECT_TRUE(contains(r.out, "info string " + uci.dir + "/other.bin " + c.why)) << mode << r.out;
            EXPECT_TRUE(contains(r.out, "; nothing changed\nreadyok\n")) << mode << r.out;
            EXPECT_TRUE(read_file(uci.dir + "/other.bin") == c.content);
        }
    }
}

// Books of this engine are taken: the old book is saved to its own file
// first, and the new one, unchanged, is not written again; what is learned
// afterwards goes to the new one. A name that holds nothing yet is a new
// book, and an empty file an empty one.
TEST(BookFiles, SwitchingBooks) {
    FileRun run;
    std::string other = run.dir + "/other.bin", fresh = run.dir + "/fresh.bin", empty = run.dir + "/empty.bin";
    std::string other_book = own_records({{3, 1, 0}, {0x8000000000000000ULL, 5, 2}});
    write_file(other, other_book);
    write_file(empty, "");
    ino_t before = inode_of(other);
    RunResult r = run_vantle(std::string(LOST_GAME) + "option Book File=" + other + "\nping 1\nquit\n", run.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "pong 1\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Error")) << r.out;
    EXPECT_EQ(read_file(run.book()).size(), 6u * 12);
    EXPECT_EQ(read_file(other), other_book);
    EXPECT_EQ(inode_of(other), before);     // not even rewritten alike

    // To a new name, then a lost game: learned into the new book.
    std::string old_book = read_file(run.book());
    r = run_vantle("xboard\nprotover 2\noption Book File=" + fresh + "\n" + std::string(LOST_GAME).substr(18) +
                       "option Book File=" + empty + "\nping 2\nquit\n",
                   run.opts);
    EXPECT_TRUE(contains(r.out, "pong 2\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Error")) << r.out;
    EXPECT_EQ(read_file(run.book()), old_book);
    EXPECT_EQ(read_file(fresh).size(), 6u * 12);
    EXPECT_EQ(read_file(empty), "");
}

// The book in use named another way ("./" in the path, a symbolic link to
// it) is the same book: what it learned before the switch stays in the
// file with what it learns after, for the records of both games.
TEST(BookFiles, TheBookInUseUnderAnotherName) {
    const std::string first = "force\nc2c4\nc7c5\nresult 1-0\nnew\n";
    const std::string second = "force\ne2e4\ne7e5\ng1f3\nresult 1-0\n";
    // A book's 12-byte records.
    auto records = [](const std::string& book) {
        std::set<std::string> out;
        for (size_t i = 0; i + 12 <= book.size(); i += 12)
            out.insert(book.substr(i, 12));
        return out;
    };
    struct Case {
        const char* what;
        std::string again;      // the second name, DIR for the run's folder
        bool link;              // DIR/link.bin: a symbolic link to s.bin
    } cases[] = {
        {"a ./ in the path", "DIR/./s.bin", false},
        {"a folder and back", "DIR/data/../s.bin", false},
        {"a symbolic link", "DIR/link.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRun run;
        const std::string dir = run.dir, book = dir + "/s.bin";
        std::string again = c.again;
        again.replace(0, 3, dir);
        if (c.link) {
            ASSERT_EQ(symlink("s.bin", (dir + "/link.bin").c_str()), 0) << strerror(errno);
        }
        // What each game alone leaves in a book of its own.
        const std::string start = "xboard\nprotover 2\nnew\noption Book File=";
        run_vantle(start + dir + "/a.bin\n" + first + "quit\n", run.opts);
        run_vantle(start + dir + "/b.bin\n" + second + "quit\n", run.opts);
        std::set<std::string> want = records(read_file(dir + "/a.bin")), alone = records(read_file(dir + "/b.bin"));
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(alone.empty());
        want.insert(alone.begin(), alone.end());

        RunResult r = run_vantle(start + book + "\n" + first + "option Book File=" + again + "\n" + second +
                                     "ping 1\nquit\n",
                                 run.opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, "pong 1\n")) << r.out;
        EXPECT_FALSE(contains(r.out, "Error")) << r.out;
        const std::string saved = read_file(book);
        EXPECT_EQ(saved.size(), 12 * want.size());
        EXPECT_EQ(records(saved), want);
        if (c.link) {
            struct stat st;
            ASSERT_EQ(lstat(again.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// A book kept elsewhere behind a symbolic link stays there: the save
// writes the link's target, and the link stays a link, also when the target
// does not exist yet and when the link is relative or one of a chain.
TEST_F(BookFixture, SaveThroughASymbolicLink) {
    mkdir((dir + "/store").c_str(), 0700);
    struct Case {
        const char* what;
        std::string link, target, points_to;    // points_to: the link's text
        bool target_exists;
        std::string chain = "";                 // a second link the first one points to
    } cases[] = {
        {"absolute", dir + "/a.bin", dir + "/store/a.bin", dir + "/store/a.bin", true},
        {"relative", dir + "/b.bin", dir + "/store/b.bin", "store/b.bin", true},
        {"target not there yet", dir + "/c.bin", dir + "/store/c.bin", dir + "/store/c.bin", false},
        {"relative, target not there yet", dir + "/d.bin", dir + "/store/d.bin", "store/d.bin", false},
        {"chain", dir + "/e.bin", dir + "/store/e.bin", "e2.bin", true, dir + "/e2.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target_exists)
            write_file(c.target, own_records({{1, 1, 1}}));
        if (!c.chain.empty()) {
            ASSERT_EQ(symlink(c.target.c_str(), c.chain.c_str()), 0);
        }
        ASSERT_EQ(symlink(c.points_to.c_str(), c.link.c_str()), 0);
        clear_avl(root);
        root = nullptr;
        save_book_pos(7, 2, &root);
        EXPECT_EQ(write_book(c.link.c_str(), root), 0);
        struct stat st;
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(read_file(c.target), own_records({{7, 1, 1}}));
        EXPECT_EQ(read_file(c.link), own_records({{7, 1, 1}}));
        // Nothing left beside the link or the target.
        EXPECT_FALSE(path_exists(c.link + "." + std::to_string(getpid()) + ".tmp"));
        EXPECT_FALSE(path_exists(c.target + "." + std::to_string(getpid()) + ".tmp"));
    }
}

// The Polyglot book's remarks and a bitbase library that can't be loaded
// reach a UCI interface as info strings (standard error keeps them), the
// start-up ones once the session has begun.
TEST(BookFiles, NoticesReachUci) {
    std::string dir = make_temp_dir();
    std::string remark_book = dir + "/remark.bin";
    std::string entries = polyglot_entries(2);
    entries.replace(10, 2, std::string("\0\0", 2));    // the first entry's weight 0
    write_file(remark_book, entries + "abc");
    const std::string remark =
        "Polyglot book " + remark_book + ": 2 entries, the last 3 bytes (not a whole entry) ignored, 1 of weight 0 "
        "(never played)";
    const std::string egbb = "Can't load egbb library /no/where/egbbso.so: ";

    // From the configuration: said at start-up, sent after uciok.
    FileRun run("polyglot_book = " + remark_book + "\negbb_path = /no/where/\negbb_load_type = smart\n");
    RunResult r = run_vantle("uci\nisready\nquit\n", run.opts);
    EXPECT_TRUE(contains(r.err, remark + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, egbb)) << r.err;
    size_t ok = r.out.find("uciok\n");
    ASSERT_NE(ok, std::string::npos) << r.out;
    EXPECT_TRUE(contains(r.out.substr(ok), "uciok\ninfo string " + remark + "\ninfo string " + egbb)) << r.out;

    // From the options, in either order of path and load type.
    FileRun opt;
    r = run_vantle("uci\nsetoption name Polyglot Book value " + remark_book +
                       "\nisready\nsetoption name Bitbase Load Type value smart\nsetoption name Bitbase Path value "
                       "/no/where\nisready\nquit\n",
                   opt.opts);
    EXPECT_TRUE(contains(r.out, "uciok\ninfo string " + remark + "\nreadyok\ninfo string " + egbb)) << r.out;
    EXPECT_TRUE(contains(r.err, remark + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, egbb)) << r.err;

    // Xboard hears them on standard error only, as before.
    r = run_vantle("xboard\nprotover 2\nquit\n", run.opts);
    EXPECT_FALSE(contains(r.out, "info string")) << r.out;
    EXPECT_TRUE(contains(r.err, remark + "\n")) << r.err;
}

// A Polyglot book chosen by the option is read once; one that can't be used
// leaves the open book open.
TEST(BookFiles, PolyglotOptionReadsTheBookOnce) {
    init_tables();
    std::string dir = make_temp_dir();
    std::string good = dir + "/good.bin", other = dir + "/other.bin", unsorted = dir + "/unsorted.bin";
    write_file(good, polyglot_entries(5000));
    write_file(other, polyglot_entries(300));
    std::string bad = polyglot_entries(3);
    write_file(unsorted, bad.substr(16) + bad.substr(0, 16));
    auto chess = std::make_unique<GameState>();
    std::string error;
    s64 before = pg_bytes_read();
    ASSERT_TRUE(set_option(chess.get(), "Polyglot Book", good, &error)) << error;
    EXPECT_EQ(pg_bytes_read() - before, 5000 * 16);
    EXPECT_STREQ(polyglot_path(), good.c_str());
    before = pg_bytes_read();
    ASSERT_TRUE(set_option(chess.get(), "Polyglot Book", other, &error)) << error;
    EXPECT_EQ(pg_bytes_read() - before, 300 * 16);
    EXPECT_FALSE(set_option(chess.get(), "Polyglot Book", unsorted, &error));
    EXPECT_EQ(error, "Polyglot book " + unsorted + " is not sorted by key (entry 3), it is not used");
    EXPECT_STREQ(polyglot_path(), other.c_str());
    EXPECT_TRUE(set_option(chess.get(), "Polyglot Book", "<empty>", &error));
    EXPECT_FALSE(polyglot_is_open());
}
