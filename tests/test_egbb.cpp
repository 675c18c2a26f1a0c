// Bitbases through the run-time library: loading, its failures, and
// probing with the Gaviota-based stand-in (three men) built beside the
// program.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "egbb.h"
#include "hash.h"
#include "helpers.h"
#include "main.h"

static std::string egbb_dir(const char* which) {
    std::string bin = VANTLE_BIN;
    return bin.substr(0, bin.rfind('/')) + "/egbb/" + which + "/";
}

struct EgbbSettings {
    Settings saved = settings;
    ~EgbbSettings() {
        unload_bitbases();
        settings = saved;
    }
};

TEST(Egbb, ProbesThreeMen) {
    std::string dir = egbb_dir("gaviota");
    if (!path_exists(dir + "egbbso.so"))
        GTEST_SKIP() << "no Gaviota bitbase library in this build";
    init_tables();
    EgbbSettings keep;
    strlcpy(settings.egbb_path, dir.c_str(), sizeof settings.egbb_path);
    settings.egbb_load_type = EGBB_4MEN;
    ASSERT_TRUE(load_bitbases());
    EXPECT_TRUE(bitbases_are_loaded());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_bitbases());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bitbases are already loaded\n");

    struct Case {
        const char* fen;
        int ply;
        int expect;  // exact score, or 1 for "a bitbase win", -1 for "a loss"
    } cases[] = {
        {"8/8/8/8/8/1k6/1p6/1K6 w - - 0 1", 3, 0},          // White is stalemated
        {"8/8/8/8/8/1k6/1p6/1K6 b - - 0 1", 3, 1},          // Black to move wins
        {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", 3, 1},           // KPK won for White to move
        {"8/8/8/8/8/8/4P3/4K2k b - - 0 1", 3, -1},          // ...and lost for Black to move
        {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", 2, 1},            // KQK, mate in one
        {"k7/8/1K6/8/8/8/7Q/8 b - - 0 1", 2, 0},            // Black to move is stalemated
        {"8/8/8/3k4/8/8/8/3KB3 w - - 0 1", 3, 0},           // KBK
        {"8/8/8/3k4/8/8/8/3KN3 b - - 0 1", 3, 0},           // KNK
        {"8/8/8/3k4/8/8/8/2NKN3 w - - 0 1", 3, VAL_NONE},   // four men: no answer
        {"8/8/8/3k4/8/8/8/3K4 w - - 0 1", 3, VAL_NONE},     // two men: no answer
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        int v = probe_bitbases(b, c.ply, 0);
        if (c.expect == 1)
            EXPECT_GT(v, VAL_BITBASE_WIN) << c.fen;
        else if (c.expect == -1)
            EXPECT_LT(v, -VAL_BITBASE_WIN) << c.fen;
        else
            EXPECT_EQ(v, c.expect) << c.fen;
    }
    Board* win = board_from_fen("k7/8/1K6/8/8/8/7Q/8 w - - 0 1");
    // Mate in one is 999 from the library; a win nearer the root is worth
    // more: the score falls with the ply.
    EXPECT_EQ(probe_bitbases(win, 2, 0), 999 + VAL_BITBASE_WIN - 2);
    EXPECT_EQ(probe_bitbases(win, 2, 0), probe_bitbases(win, 4, 0) + 2);
    // Near the root only positions right after a capture or pawn move are
    // probed: a fresh FEN has no last move.
    EXPECT_EQ(probe_bitbases(win, 1, 5), VAL_NONE);
    // With more men than the setting allows, nothing is probed.
    settings.egbb_max_men = 2;
    EXPECT_EQ(probe_bitbases(win, 2, 0), VAL_NONE);
    unload_bitbases();
    EXPECT_FALSE(bitbases_are_loaded());
    settings.egbb_max_men = 4;
    EXPECT_EQ(probe_bitbases(win, 2, 0), VAL_NONE);
}

TEST(Egbb, LoadFailures) {
    init_tables();
    EgbbSettings keep;
    settings.egbb_load_type = EGBB_4MEN;
    struct Case {
        std::string dir;
        std::string err;
    } cases[] = {
        {egbb_dir("load_only"), "Can't find bitbase probe function\n"},
    };
    for (const Case& c : cases) {
        strlcpy(settings.egbb_path, c.dir.c_str(), sizeof settings.egbb_path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load_bitbases());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_FALSE(bitbases_are_loaded());
    }
    // A library the loader refuses: the message gives the loader's reason
    // (its wording is the system's).
    std::string junk = make_temp_dir() + "/";
    write_file(junk + "egbbso.so", "not a shared library\n");
    for (const std::string& d : {std::string("/no/such/dir/"), junk}) {
        strlcpy(settings.egbb_path, d.c_str(), sizeof settings.egbb_path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load_bitbases());
        std::string err = testing::internal::GetCapturedStderr();
        std::string head = "Can't load egbb library " + d + "egbbso.so: ";
        EXPECT_EQ(err.substr(0, head.size()), head) << err;
        EXPECT_GT(err.size(), head.size() + 1) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_FALSE(bitbases_are_loaded());
    }
    // A shared library that is no bitbase library at all.
    std::string dir = make_temp_dir() + "/";
    void* self = dlopen(nullptr, RTLD_LAZY);
    ASSERT_NE(self, nullptr);
    std::string libz;
    for (const char* p : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                          "/lib/i386-linux-gnu/libz.so.1", "/usr/lib/libz.dylib"})
        if (path_exists(p))
            libz = p;
    dlclose(self);
    if (libz.empty() || sizeof(void*) != 8)
        return;
    ASSERT_EQ(symlink(libz.c_str(), (dir + "egbbso.so").c_str()), 0);
    strlcpy(settings.egbb_path, dir.c_str(), sizeof settings.egbb_path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_bitbases());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't find bitbase load function\n");
}

// Start-up with bitbases configured, through the program.
TEST(Egbb, StartupLines) {
    std::string gav = egbb_dir("gaviota");
    if (!path_exists(gav + "egbbso.so"))
        GTEST_SKIP() << "no Gaviota bitbase library in this build";
    struct Case {
        std::string conf;
        const char* out;
        const char* err;
    } cases[] = {
        {"egbb_path = " + gav + "\negbb_load_type = 4men\n", "5-men egbbs disabled\nEgbb load type: 4-men\n", ""},
        {"egbb_path = " + gav + "\negbb_load_type = smart\negbb_5men = on\n",
         "5-men egbbs enabled (if available)\nEgbb load type: smart\n", ""},
        {"egbb_path = " + gav + "\n", "Endgame bitbases disabled\n", ""},   // load type off
        {"egbb_load_type = 5men\n", "Endgame bitbases disabled\n", ""},    // no path
        {"egbb_path = /no/where\negbb_load_type = none\n", "Endgame bitbases disabled\n",
         "Can't load egbb library /no/where/egbbso.so: "},
    };
    for (const Case& c : cases) {
        std::string home = make_temp_dir();
        mkdir((home + "/.config").c_str(), 0700);
        mkdir((home + "/.config/vantle").c_str(), 0700);
        write_file(home + "/.config/vantle/vantle.conf", c.conf);
        RunOptions opts;
        opts.env["HOME"] = home;
        RunResult r = run_vantle("quit\n", opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("Book learning ON\n") + c.out + "Hash table size"), std::string::npos)
            << c.conf << r.out;
        // A refused library's message goes on with the loader's reason.
        EXPECT_EQ(r.err.substr(0, strlen(c.err)), c.err) << c.conf;
        EXPECT_EQ(r.err.empty(), c.err[0] == '\0') << c.conf;
    }
}

// Answers of any size from the library: a win or loss stays a bitbase score,
// below the mate range at every ply, with no overflow on the way.
TEST(Egbb, AnswersOutOfRangeAreClamped) {
    std::string dir = egbb_dir("fixed");
    if (!path_exists(dir + "egbbso.so"))
        GTEST_SKIP() << "no test bitbase library in this build (32-bit)";
    init_tables();
    EgbbSettings keep;
    strlcpy(settings.egbb_path, dir.c_str(), sizeof settings.egbb_path);
    settings.egbb_load_type = EGBB_4MEN;
    const int most = VAL_MATE_THRESHOLD - VAL_BITBASE_WIN - 1;
    struct Case {
        const char* answer;
        int r;  // the answer as the engine counts it
    } cases[] = {
        {"12", 12},         {"-12", -12},        {"1000", 1000}, {"24743", most}, {"24744", most},
        {"24800", most},    {"-30000", -most},   {"2147483647", most},
        {"-2147483648", -most}, {"-2147483647", -most}, {"0", 0},
    };
    Board* b = board_from_fen("k7/8/1K6/8/8/8/7Q/8 w - - 0 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(setenv("EGBB_FIXED_ANSWER", c.answer, 1), 0);
        ASSERT_TRUE(load_bitbases());
        for (int ply : {0, 1, 3, 60, 127}) {
            int v = probe_bitbases(b, ply, 0);
            int expect = c.r > 0 ? c.r + VAL_BITBASE_WIN - ply : c.r < 0 ? c.r - VAL_BITBASE_WIN + ply : 0;
            EXPECT_EQ(v, expect) << "ply " << ply;
            EXPECT_FALSE(is_mate_score(v)) << "ply " << ply;
        }
        unload_bitbases();
    }
    unsetenv("EGBB_FIXED_ANSWER");
}

// Through the program: a search over such answers ends with a move, and
// its scores are no mates.
TEST(Egbb, SearchSurvivesAnswersOutOfRange) {
    std::string dir = egbb_dir("fixed");
    if (!path_exists(dir + "egbbso.so"))
        GTEST_SKIP() << "no test bitbase library in this build (32-bit)";
    for (const char* answer : {"-30000", "2147483647", "24800", "-2147483648"}) {
        for (const char* fen : {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", "8/8/8/8/8/8/4P3/4K2k b - - 0 1"}) {
            SCOPED_TRACE(std::string(answer) + " " + fen);
            RunOptions opts;
            opts.env["HOME"] = make_temp_dir();
            opts.env["EGBB_FIXED_ANSWER"] = answer;
            RunResult r = run_vantle(std::string("xboard\negtpath scorpio ") + dir + "\nsetboard " + fen +
                                         "\nsd 4\npost\ngo\n",
                                     opts);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("\nmove "), std::string::npos) << r.out;
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);) {
                int depth, score;
                if (sscanf(line.c_str(), "%d %d ", &depth, &score) == 2 && depth >= 1) {
                    EXPECT_FALSE(is_mate_score(score)) << line;
                }
            }
        }
    }
}

// A library that crashes in its load function: the engine names it before
// the signal ends the program.
TEST(Egbb, CrashingLibraryIsNamed) {
    std::string dir = egbb_dir("crash");
    if (!path_exists(dir + "egbbso.so"))
        GTEST_SKIP() << "no test bitbase library in this build (32-bit)";
    std::string home = make_temp_dir();
    mkdir((home + "/.config").c_str(), 0700);
    mkdir((home + "/.config/vantle").c_str(), 0700);
    write_file(home + "/.config/vantle/vantle.conf", "egbb_path = " + dir + "\negbb_load_type = 4men\n");
    RunOptions opts;
    opts.env["HOME"] = home;
    RunResult r = run_vantle("quit\n", opts);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Bitbase library " + dir + "egbbso.so crashed while loading (signal "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(")\nAborted.\n"), std::string::npos) << r.err;
}

// The search scores positions from the bitbases: a won KPK ending as a
// bitbase win, a drawn one as 0.
TEST(Egbb, SearchUsesTheBitbases) {
    std::string gav = egbb_dir("gaviota");
    if (!path_exists(gav + "egbbso.so"))
        GTEST_SKIP() << "no Gaviota bitbase library in this build";
    struct Case {
        const char* fen;
        bool win;
    } cases[] = {
        {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", true},
        {"8/8/8/4k3/4P3/4K3/8/8 w - - 0 1", false},  // the king in front holds the draw
    };
    for (const Case& c : cases) {
        RunOptions opts;
        opts.env["HOME"] = make_temp_dir();
        RunResult r = run_vantle(std::string("xboard\negtpath scorpio ") + gav + "\nsetboard " + c.fen +
                                     "\nsd 3\npost\ngo\n",
                                 opts);
        // The thinking line of depth 3: "3 score time nodes pv".
        size_t at = r.out.find("\n3 ");
        ASSERT_NE(at, std::string::npos) << r.out;
        int score = atoi(r.out.c_str() + at + 3);
        if (c.win)
            EXPECT_GT(score, VAL_BITBASE_WIN) << r.out;
        else
            EXPECT_EQ(score, 0) << r.out;
    }
}
