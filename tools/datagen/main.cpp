// main.cpp - vantle-datagen: training positions from the strong style's
// games against itself (datagen.h has the rules, bench/NNUE.md the runs).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datagen.h"
#include "eval.h"
#include "hash.h"
#include "movegen.h"
#include "util.h"

namespace {

// Prints the reason, if there is one, then the option list, and ends the process with status 2,
// for --help as well. main relies on it not returning: the code after a failed check goes on to
// use the value that was found missing.
[[noreturn]] void usage(const char* why) {
    if (why)
        fprintf(stderr, "vantle-datagen: %s\n", why);
    fprintf(stderr,
            "usage: vantle-datagen [options]\n"
            "  --nodes N          nodes a move (default 5000)\n"
            "  --positions N      stop once N positions are kept\n"
            "  --games N          stop after N games (exactly reproducible from the seed)\n"
            "  --minutes M        stop after M minutes\n"
            "                     (none of these: run until SIGINT or SIGTERM)\n"
            "  --threads N        worker processes (default 1)\n"
            "  --seed N           seed of the openings and random plies (default 1)\n"
            "  --out FILE         the data file (default datagen.bin; parts FILE.partK meanwhile)\n"
            "  --openings FILE    EPD or FEN lines to start from (default: the start position)\n"
            "  --random-plies A-B random legal plies after the opening (or N; default 4-8)\n"
            "  --hash MB          table of each worker (default 16)\n"
            "  --egbb DIR         load the bitbases of DIR in every worker\n"
            "  --progress S       seconds between progress lines (default 5)\n");
    exit(2);
}

// Parses a whole decimal argument and ends the process with status 2 unless it lies in lo..hi, so
// callers can store the result, or narrow it to int under a small hi, without a check of their
// own.
u64 number(const char* opt, const char* v, u64 lo, u64 hi) {
    char* end = nullptr;
    // strtoull leaves errno alone on success and sets it on overflow. Where hi is UINT64_MAX the
    // range test can't see an overflow, so only a cleared errno tells.
    errno = 0;
    const unsigned long long n = v && *v != '-' ? strtoull(v, &end, 10) : 0;
    // An empty string parses as 0 with end on its terminator, which would pass where lo is 0,
    // hence the test of *v. Text after the digits, as in "12x", leaves *end non-zero.
    if (!v || !*v || *end || errno || n < lo || n > hi) {
        fprintf(stderr, "vantle-datagen: %s takes a number from %" PRIu64 " to %" PRIu64 "\n", opt, lo, hi);
        exit(2);
    }
    return (u64)n;
}

}  // namespace

int main(int argc, char** argv) {
    RunConfig cfg;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
            usage(nullptr);
        // Tested before the name is looked at, so an unknown option in last place ends here too.
        if (!v)
            usage((std::string(a) + " needs a value or is unknown").c_str());
        // The value is consumed whatever it looks like: "--out --seed 5" names the file "--seed"
        // and then stops at "5".
        i++;
        if (!strcmp(a, "--nodes"))
            cfg.game.nodes = number(a, v, 1, 100000000);
        else if (!strcmp(a, "--positions"))
            cfg.target_positions = number(a, v, 1, UINT64_MAX);
        else if (!strcmp(a, "--games"))
            cfg.target_games = number(a, v, 1, UINT64_MAX);
        else if (!strcmp(a, "--minutes"))
            cfg.max_seconds = 60.0 * (double)number(a, v, 1, 1000000);
        else if (!strcmp(a, "--threads"))
            cfg.threads = (int)number(a, v, 1, 256);
        else if (!strcmp(a, "--seed"))
            cfg.seed = number(a, v, 0, UINT64_MAX);
        else if (!strcmp(a, "--out"))
            cfg.out = v;
        else if (!strcmp(a, "--openings"))
            cfg.openings_file = v;
        else if (!strcmp(a, "--hash"))
            cfg.hash_mb = (int)number(a, v, 1, 65536);
        else if (!strcmp(a, "--egbb"))
            cfg.egbb_path = v;
        else if (!strcmp(a, "--progress"))
            cfg.progress_seconds = (double)number(a, v, 1, 3600);
        else if (!strcmp(a, "--random-plies")) {
            // "4-8" splits at the first dash into 4 and 8; "6" gives 6 for both ends, a fixed
            // count. In "4-" the upper part is empty, which number() refuses.
            std::string s(v);
            const size_t dash = s.find('-');
            const std::string lo = dash == std::string::npos ? s : s.substr(0, dash);
            const std::string hi = dash == std::string::npos ? s : s.substr(dash + 1);
            cfg.game.min_random_plies = (int)number(a, lo.c_str(), 0, 100);
            cfg.game.max_random_plies = (int)number(a, hi.c_str(), 0, 100);
            if (cfg.game.max_random_plies < cfg.game.min_random_plies)
                usage("--random-plies A-B needs A <= B");
        } else
            usage((std::string("unknown option ") + a).c_str());
    }
    if (cfg.out.empty())
        usage("--out needs a file name");

    // The tables are set up before run_datagen forks, so each worker inherits them ready.
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    RunSummary summary;
    return run_datagen(cfg, &summary);
}
