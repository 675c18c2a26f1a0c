// Start-up through the program: the configuration file, the start-up lines,
// the error log and the console's basic commands.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "helpers.h"

static std::string banner_head(int bits = (int)sizeof(void*) * 8) {
    return std::string("Vantle 0.2.3 QX by Orvel Durnwexel\n\nBuild date: ") + __DATE__ +
           "\nDebugging level: 1\nOptimized for " + std::to_string(bits) + "-bit\n\nInitializing...\n";
}

// The processors the test may use, and so the program it starts: under
// "taskset -c 0-1" two, whatever the machine has.
static std::vector<int> allowed_cpus() {
    std::vector<int> cpus;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; i++)
            if (CPU_ISSET(i, &set))
                cpus.push_back(i);
#endif
    if (cpus.empty())
        cpus.resize((size_t)sysconf(_SC_NPROCESSORS_ONLN));
    return cpus;
}

static std::string cpus_line() { return "Found " + std::to_string(allowed_cpus().size()) + " CPUs\n"; }

static const char* TAIL = "...Done\n\nType \"help\" to display a list of commands\nWhite(1): ";

// A HOME with its config file, or none.
struct Home {
    std::string dir = make_temp_dir();
    RunOptions opts;
    explicit Home(const char* conf = nullptr) {
        opts.env["HOME"] = dir;
        if (conf) {
            std::string cfg = dir + "/.config";
            mkdir(cfg.c_str(), 0700);
            mkdir((cfg + "/vantle").c_str(), 0700);
            write_file(cfg + "/vantle/vantle.conf", conf);
        }
        opts.cwd = make_temp_dir();
    }
    std::string conf_path() const { return dir + "/.config/vantle/vantle.conf"; }
};

TEST(Startup, NoConfigFile) {
    Home h;
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_head() + cpus_line() +
                         "Using \"book in memory\" book mode\nNo opening book was found\nBook learning ON\n"
                         "Endgame bitbases disabled\nHash table size: 36 MB\n" + TAIL);
    // A missing file is no error worth a line: XBoard would take the line
    // for a failed start.
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(path_exists(h.opts.cwd + "/errlog.txt"));
}

#ifdef __linux__
// Pinned to some of the machine's processors (taskset, a container's CPU
// set), the program counts only those, and takes that many perft threads.
TEST(Startup, CountsTheProcessorsItMayUse) {
    std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    std::vector<std::string> lists = {std::to_string(cpus[0])};
    if (cpus.size() >= 2)
        lists.push_back(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
    for (size_t i = 0; i < lists.size(); i++) {
        Home h;
        std::string cmd = "cd '" + h.opts.cwd + "' && exec env -i";
        for (const std::string& e : child_environment({{"HOME", h.dir}}))
            cmd += " '" + e + "'";
        cmd += " taskset -c " + lists[i] + " '" VANTLE_BIN "' </dev/null 2>&1";
        FILE* fp = popen(cmd.c_str(), "r");
        ASSERT_NE(fp, nullptr) << cmd;
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
            out.append(buf, n);
        EXPECT_EQ(pclose(fp), 0) << cmd << "\n" << out;
        EXPECT_NE(out.find("\nFound " + std::to_string(i + 1) + " CPUs\n"), std::string::npos) << cmd << "\n" << out;
    }
}
#endif

TEST(Startup, UnreadableConfigFileIsReported) {
    // HOME names a plain file, so the path below it cannot be opened.
    Home h;
    std::string home_file = h.dir + "/not-a-folder";
    write_file(home_file, "");
    h.opts.env["HOME"] = home_file;
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Can't open file " + home_file + "/.config/vantle/vantle.conf: Not a directory\n");
    EXPECT_NE(r.out.find("Hash table size: 36 MB\n"), std::string::npos);
}

// A search style, strength limit or search thread count other than the
// default is shown, between the bitbases and the hash table; the defaults,
// also when written out, show nothing.
TEST(Startup, SearchSettingsThatDifferAreShown) {
    struct Case {
        const char* conf;
        const char* lines;
    } cases[] = {
        {"search = strong\n", "Search style: strong\n"},
        {"limit_strength = on\nelo = 1800\n", "Playing strength limited to Elo 1800\n"},
        {"cores = 2\n", "Search threads: 2\n"},
        {"cores = 2\nsearch = strong\nlimit_strength = on\n",
         "Search style: strong\nPlaying strength limited to Elo 2400\nSearch threads: 2\n"},
        {"search = classic\nlimit_strength = off\nelo = 1500\ncores = 1\n", ""},
    };
    for (const Case& c : cases) {
        Home h(c.conf);
        RunResult r = run_vantle("quit\n", h.opts);
        EXPECT_EQ(r.status, 0) << c.conf;
        EXPECT_EQ(r.err, "") << c.conf;
        EXPECT_NE(r.out.find(std::string("Endgame bitbases disabled\n") + c.lines + "Hash table size: 36 MB\n" + TAIL),
                  std::string::npos)
            << c.conf << r.out;
    }
}

TEST(Startup, ConfiguredSettings) {
    Home h("# settings\nhash = 64\nthreads = 2\nbookmode = disk\nlearn = off\nlogfile = on\n");
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_head() +
                         "Using 2 threads (for perft)\nUsing \"book on disk\" book mode\nNo opening book was found\n"
                         "Book learning OFF\nEndgame bitbases disabled\nHash table size: 64 MB\n" + TAIL);
    EXPECT_EQ(r.err, "");
    std::string log = read_file(h.opts.cwd + "/errlog.txt");
    // "Vantle started at HH:MM:SS MM/DD/YYYY" and the same at exit.
    EXPECT_EQ(log.rfind("Vantle started at ", 0), 0u) << log;
    EXPECT_NE(log.find("\nVantle exited at "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(Startup, DiskBookNotFoundTurnsLearningOff) {
    Home h("bookmode = disk\nlogfile = on\n");
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_NE(r.out.find("Using \"book on disk\" book mode\nNo opening book was found\nBook learning OFF\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "Can't use learning in this book mode\n");
    // What my_error reports goes to the log too, between the dates.
    std::string log = read_file(h.opts.cwd + "/errlog.txt");
    EXPECT_NE(log.find("\nCan't use learning in this book mode\nVantle exited at "), std::string::npos) << log;
}

// Bad entries: each is reported and changes nothing; reading goes on.
TEST(Startup, BadValues) {
    Home h("hash = 0\nhash = lots\nthreads = -2\nbookmode = paper\nlearn = maybe\nlogfile = yes\n"
           "egbb_5men = 6\negbb_load_type = 7men\negbb_cache = 0\ncolour = blue\nhash\n"
           "Hash = 64\nbookmode = off\n");
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_EQ(r.err,
              "config: invalid hash size: 0\nconfig: invalid hash size: lots\nconfig: invalid thread count: -2\n"
              "config: invalid book mode: paper\nconfig: invalid learning mode: maybe\n"
              "config: invalid logfile mode: yes\nconfig: invalid egbb_5men type: 6\n"
              "config: invalid egbb load type: 7men\nconfig: invalid egbb size: 0\n"
              "config: invalid option: colour\nconfig: no value for option: hash\nconfig: invalid option: Hash\n"
              "Can't use learning in this book mode\n");
    EXPECT_NE(r.out.find("Opening book is disabled\nBook learning OFF\n"), std::string::npos);
    EXPECT_NE(r.out.find("Hash table size: 36 MB\n"), std::string::npos);
}

TEST(Startup, SyntaxCases) {
    struct Case {
        const char* conf;
        const char* err;       // standard error, exactly
        const char* out_part;  // a piece of standard output
    } cases[] = {
        // A line that starts with '=' stops the reading: later lines are not applied.
        {"threads = 3\n= 5\nhash = 64\n", "Error in config file\n", "Using 3 threads"},
        {"threads = 3\n= 5\nhash = 64\n", "Error in config file\n", "Hash table size: 36 MB"},
        // A last line without its line end still applies.
        {"threads = 5", "", "Using 5 threads"},
        // A key without '=' applies nothing, not the previous entry's value.
        {"threads = 4\nhash\n", "config: no value for option: hash\n", "Hash table size: 36 MB"},
        // A comment swallows its line end, so it belongs on a line of its own.
        {"# hash = 64\nthreads = 6\n", "", "Using 6 threads"},
        // Quotes keep blanks; an empty value applies nothing.
        {"threads = \"7\"\nhash =\n", "", "Using 7 threads"},
        {"bookmode = \"o ff\"\n", "config: invalid book mode: o ff\n", "Using \"book in memory\""},
        // Tabs and carriage returns are blanks.
        {"\tthreads\t=\t8\r\n", "", "Using 8 threads"},
        // A second '=' restarts the value.
        {"threads = 2 = 9\n", "", "Using 9 threads"},
        // Sizes of 2048 MB and more are computed without overflow.
        {"hash = 2048\n", "", "Hash table size: 2048 MB"},
        // The size asked for, which the table's whole entries of 18 bytes
        // fill up to a few bytes (58254 entries in 1 MB).
        {"hash = 1\n", "", "Hash table size: 1 MB\n"},
        {"hash = 2\n", "", "Hash table size: 2 MB\n"},
    };
    for (const Case& c : cases) {
        Home h(c.conf);
        RunResult r = run_vantle("quit\n", h.opts);
        EXPECT_EQ(r.status, 0) << c.conf;
        EXPECT_EQ(r.err, c.err) << c.conf;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << c.conf << "\n" << r.out;
    }
}

TEST(Startup, OverlongConfigText) {
    std::string v255(255, 'a'), v256(256, 'a');
    {
        Home h(("egbb_path = /" + v255.substr(1) + "\nthreads = 3\n").c_str());
        RunResult r = run_vantle("quit\n", h.opts);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Using 3 threads"), std::string::npos);
    }
    {
        // The 256th character is reported and dropped (and reports are cut
        // at 255 characters); the 257th stops the reading.
        Home h(("threads = 3\nlearn = " + v256 + "\nthreads = 4\n").c_str());
        RunResult r = run_vantle("quit\n", h.opts);
        EXPECT_EQ(r.err, "Config string too long\n" + ("config: invalid learning mode: " + v255).substr(0, 255) + "\n");
        EXPECT_NE(r.out.find("Using 4 threads"), std::string::npos);
        Home h2(("threads = 3\nlearn = " + v256 + "a\nthreads = 4\n").c_str());
        r = run_vantle("quit\n", h2.opts);
        EXPECT_EQ(r.err, "Config string too long\n");
        EXPECT_NE(r.out.find("Using 3 threads"), std::string::npos);
    }
}

TEST(Startup, ConfigFileLocation) {
    // XDG_CONFIG_HOME wins over HOME; a missing XDG file falls back to the
    // working folder's vantle.conf.
    Home h("threads = 3\n");
    std::string xdg = make_temp_dir();
    mkdir((xdg + "/vantle").c_str(), 0700);
    write_file(xdg + "/vantle/vantle.conf", "threads = 4\n");
    h.opts.env["XDG_CONFIG_HOME"] = xdg;
    EXPECT_NE(run_vantle("quit\n", h.opts).out.find("Using 4 threads"), std::string::npos);
    h.opts.env["XDG_CONFIG_HOME"] = make_temp_dir();
    write_file(h.opts.cwd + "/vantle.conf", "threads = 5\n");
    EXPECT_NE(run_vantle("quit\n", h.opts).out.find("Using 5 threads"), std::string::npos);
    // Neither variable set: the working folder's file.
    RunOptions none;
    none.cwd = h.opts.cwd;
    RunResult r = run_vantle("quit\n", none);
    EXPECT_NE(r.out.find("Using 5 threads"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Startup, EmptyXdgVariablesCountAsUnset) {
    Home h("threads = 3\n");
    h.opts.env["XDG_CONFIG_HOME"] = "";
    h.opts.env["XDG_DATA_HOME"] = "";
    RunResult r = run_vantle("readpgn " VANTLE_TEST_DATA "/miniatures-1001.pgn\nquit\n", h.opts);
    EXPECT_NE(r.out.find("Using 3 threads"), std::string::npos);
    // The book goes below HOME, not to /vantle/.
    EXPECT_TRUE(path_exists(h.dir + "/.local/share/vantle/book.bin"));
}

TEST(Startup, ErrorLogFollowsTheSetting) {
    // A fatal error is logged with "Aborted at" when logging is on.
    Home h("logfile = on\nhash = 100000000\n");
    RunResult r = run_vantle("quit\n", h.opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't allocate a hash table"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nAborted.\n"), std::string::npos) << r.err;
    std::string log = read_file(h.opts.cwd + "/errlog.txt");
    EXPECT_NE(log.find("Can't allocate a hash table"), std::string::npos) << log;
    EXPECT_NE(log.find("\nAborted at "), std::string::npos) << log;
    Home off("hash = 100000000\n");
    r = run_vantle("quit\n", off.opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(path_exists(off.opts.cwd + "/errlog.txt"));
}

TEST(Console, BasicCommands) {
    Home h;
    RunResult r = run_vantle("help\ndebug\ndebug\nprintboard\nprintkey\n\n   \nfoo bar\nquit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    std::string o = r.out.substr(r.out.find(TAIL) + strlen(TAIL) - strlen("White(1): "));
    EXPECT_EQ(o,
              "White(1): Accepted commands:\n\n"
              "bench - runs Vantle's own benchmark\n"
              "debug - toggles debugging mode\n"
              "divide [depth] - perft with a node count for each root move\n"
              "help - shows this list\n"
              "perft [depth] - runs the perft test [depth] plies deep\n"
              "printboard - prints an ASCII chess board and the FEN string\n"
              "printeval - prints the static evaluation\n"
              "printkey - prints the hash key\n"
              "printmat - prints the material each player has on the board\n"
              "printmoves - prints a list of legal moves\n"
              "quit - quits the program\n"
              "readpgn [file] - imports a pgn file to the book\n"
              "readpgnlist [file] - imports a list of pgn files to the book\n"
              "testpos [time] [fen] - runs a test position (eg. WAC, WCSAC)\n"
              "testsee [fen] [move] - tests the Static Exchange Evaluator\n"
              "testsuite [time] [file] - runs a list of test positions\n"
              "xboard - switches to Xboard/Winboard mode\n\n"
              "Also at the console (Xboard commands and moves):\n\n"
              "uci - switches to UCI mode\n"
              "new - starts a new game, the engine playing Black\n"
              "setboard [fen] - sets up a position (the engine plays neither side)\n"
              "go - the engine plays the side to move, starting now\n"
              "force - the engine plays neither side; moves are only made\n"
              "undo - takes back one move\n"
              "remove - takes back two moves\n"
              "sd [depth] - limits the search depth\n"
              "st [seconds] - sets the time for each move\n"
              "level [moves] [base] [increment] - sets the time control (the clock comes with time)\n"
              "time [centiseconds] - sets the time left on the engine's clock\n"
              "post - shows the engine's thinking\n"
              "nopost - hides the engine's thinking\n"
              "hint - shows the move the engine expects\n"
              "bk - lists the book moves and their weights\n"
              "[move] - plays a move, in coordinates (e2e4, e7e8q) or SAN (Nf3, O-O)\n\n"
              "White(1): Debugging mode ON\n"
              "White(1): Debugging mode OFF\n"
              "White(1): \n"
              "r n b q k b n r\np p p p p p p p\n. . . . . . . .\n. . . . . . . .\n. . . . . . . .\n"
              ". . . . . . . .\nP P P P P P P P\nR N B Q K B N R\n\n"
              "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
              "White(1): Hash key: 10354470247196783110\n"
              "White(1): White(1): White(1): Error (unknown command): foo\n"
              "White(1): ");
}

TEST(Console, BadInput) {
    Home h;
    std::string longline(300, 'x');
    std::string binary("\x01\xff\xfe\x80 \x7f\n", 7);
    RunResult r = run_vantle(longline + "\n" + binary + "printkey", h.opts);  // no final line end
    EXPECT_EQ(r.status, 0);
    // A long line is read whole: the whole word comes back in the answer.
    EXPECT_NE(r.out.find("Error (unknown command): " + longline + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Error (unknown command): \x01\xff\xfe\x80\n"), std::string::npos);
    // End of input ends the program as "quit" does; the last line still runs.
    EXPECT_NE(r.out.find("Hash key: 10354470247196783110\n"), std::string::npos);
    // Closed input with no command at all: a clean exit, no spinning.
    r = run_vantle("", h.opts);
    EXPECT_EQ(r.status, 0);
}

TEST(Console, XboardSetupCommands) {
    Home h;
    RunResult r = run_vantle(
        "setboard 8/8/8/8/8/8/8/8 w - -\nprintkey\nsetboard\n"
        "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\nprintboard\n"
        "new\nprintkey\nxboard\nprintkey\nxboard\nquit\n",
        h.opts);
    EXPECT_EQ(r.status, 0);
    const std::string& o = r.out;
    EXPECT_NE(o.find("White(1): Invalid FEN string: 8/8/8/8/8/8/8/8 w - -\n"
                     "White(1): Hash key: 10354470247196783110\n"
                     "White(1): A valid FEN string is needed.\n"
                     "White(1): Black(1): \n"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"
                     "Black(1): White(1): Hash key: 10354470247196783110\n"
                     "White(1): \nError (unknown command): printkey\nXboard mode disabled.\nWhite(1): "),
              std::string::npos)
        << o;
}

// A line holding only a NUL byte, arriving while the engine thinks, is no
// line: the next command must not run inside the search (under the
// sanitizer build this used to corrupt the search board).
TEST(Console, NulLineDuringASearch) {
    Home h;
    std::string input("xboard\nnew\nsd 5\ngo\n\0\nanalyze\nexit\nping 9\nquit\n", 46);
    RunResult r = run_vantle(input, h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("pong 9\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}
