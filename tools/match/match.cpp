// match.cpp - vantle-match: plays two UCI engines against each other from a
// set of openings, each opening once with each colour, runs their clocks,
// judges the games by the rules of chess (Vantle's own board code), writes
// the games as PGN, and stops early when a sequential probability ratio
// test has decided. See tools/match/README.md.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "engine.h"
#include "eval.h"
#include "game.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "stats.h"
#include "uci.h"

using namespace match;

namespace {

// main turns the arguments into one Settings, loads the openings into shared, then starts a Worker
// per job on its own thread. A Worker takes game numbers under shared.mu, plays them with its own
// pair of engine processes, and record adds the results to the shared tallies. The stop and
// interrupted flags end the match; workers look at them between moves and drop the game they are
// in. The board tables must be set up before the openings are read, and the settings, openings and
// order must be complete before the first thread starts.
const char* const USAGE =
    "usage: vantle-match -engine KEY=VALUE... -engine KEY=VALUE... [options]\n"
    "\n"
    "Engines (the first is the one under test; results are from its side):\n"
    "  -engine cmd=PROGRAM [name=NAME] [arg=ARG]... [dir=FOLDER] [env.VAR=VALUE]...\n"
    "          [option.NAME=VALUE]... [tc=TC] [nodes=N] [depth=N] [st=SECONDS]\n"
    "      cmd     the program (a name without '/' is looked up on PATH)\n"
    "      arg     one command-line argument of the program (repeatable)\n"
    "      dir     its working folder; env.VAR sets a variable of its environment\n"
    "      option  a UCI option sent as \"setoption name NAME value VALUE\"\n"
    "      tc, nodes, depth, st   this engine's own limits instead of the match's\n"
    "  -each KEY=VALUE...     the same keys, for both engines\n"
    "\n"
    "Games:\n"
    "  -openings file=FILE [format=epd|pgn] [order=sequential|random] [seed=N]\n"
    "            [start=N] [plies=N]\n"
    "      EPD: one position a line; PGN: the moves of each game (up to plies\n"
    "      half-moves). Every opening is played twice, colours swapped. Without\n"
    "      -openings all games start from the initial position.\n"
    "  -games N               games to play (default: two per opening; with\n"
    "                         -sprt, until the test decides)\n"
    "  -j N                   games at once (default 1), each with its own\n"
    "                         pair of engine processes\n"
    "  -tc [MOVES/]BASE+INC   time control in seconds, e.g. 8+0.08 or 40/60+0;\n"
    "                         the clock is the tool's: go wtime btime winc binc\n"
    "  -nodes N               go nodes N for every move\n"
    "  -depth N               go depth N for every move\n"
    "  -st SECONDS            go movetime for every move\n"
    "  -timemargin MS         time an engine may overstep its clock before it\n"
    "                         loses on time (default 50)\n"
    "  -hangtimeout SECONDS   an engine silent this long past its move's limit\n"
    "                         (or, untimed, for one move) has stalled and loses\n"
    "                         (default 60)\n"
    "  -resign movecount=N score=CP   a side loses when for N of its moves in a\n"
    "                         row it scores -CP or less and its opponent +CP or more\n"
    "  -draw movenumber=N movecount=N score=CP   a draw after N moves of each\n"
    "                         side when both scored within +-CP for N moves\n"
    "                         (both off unless given: games end by the rules)\n"
    "\n"
    "Statistics and output:\n"
    "  -sprt elo0=E0 elo1=E1 [alpha=0.05] [beta=0.05] [model=pentanomial|trinomial]\n"
    "                         stop when the test accepts H0 (elo E0) or H1 (elo E1)\n"
    "  -pgnout FILE           append every game to FILE as PGN\n"
    "  -log FILE              every line sent to and read from the engines\n"
    "  -ratinginterval N      a progress line every N games (default 10)\n"
    "  -event NAME            the PGN Event tag\n"
    "  -quiet                 no line per game\n"
    "  -help                  this text\n";

// ----------------------------------------------------------------------------
// Settings

struct Adjudication {
    bool resign = false;
    // The loser's run of bad scores and the winner's run of good ones must both reach
    // resign_count, so one engine's opinion is not enough to end a game. Scores are in centipawns.
    int resign_count = 3, resign_score = 600;
    bool draw = false;
    // draw_number is the move from which quiet scores start to count, not the earliest draw: with
    // 40 and 8, moves 40 to 47 of both sides must all be quiet.
    int draw_number = 40, draw_count = 8, draw_score = 10;
};

enum class OpeningOrder { SEQUENTIAL, RANDOM };

// Filled by parse_args and then by main, which may still choose the seed. The workers read it
// without a lock through shared.s, so it must not change once they run.
struct Settings {
    EngineConfig engines[2];
    std::string openings_file, openings_format;
    OpeningOrder order = OpeningOrder::SEQUENTIAL;
    uint64_t seed = 0;
    bool seed_given = false;
    // Counted from 1; main subtracts one and wraps it round the number of openings.
    int64_t start = 1;
    int plies = 1000;
    // -1 means not given; main then takes two games per opening, or no limit under an SPRT.
    int64_t games = -1;
    int jobs = 1;
    Limits limits;
    int64_t margin_ms = 50;
    // How long a silent engine is waited for on an untimed move. The engine handshake uses it too,
    // but with a floor of ten seconds.
    int64_t hang_ms = 60000;
    Adjudication adj;
    bool sprt = false;
    bool trinomial = false;
    SprtParams sprt_params;
    std::string pgnout, logfile, event = "vantle-match";
    int rating_interval = 10;
    bool quiet = false;
};

// Ends the process with status 2, so the parsers below can treat the code after a failed check as
// unreachable. Failures of files or engines give status 1 instead.
[[noreturn]] void usage_error(const std::string& msg) {
    fprintf(stderr, "vantle-match: %s\n(vantle-match -help lists the options)\n", msg.c_str());
    exit(2);
}

bool parse_number(const std::string& s, double* v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    *v = strtod(s.c_str(), &end);
    // The end pointer must stand on the terminator, so "8s" is refused as a whole rather than read
    // as 8. strtod also accepts "inf" and "nan", which isfinite turns away.
    return end && *end == '\0' && std::isfinite(*v);
}

int64_t parse_int(const std::string& what, const std::string& s, int64_t lo, int64_t hi) {
    char* end = nullptr;
    // strtoll reports overflow only through errno and returns a clamped value, so errno has to be
    // cleared first: a stale error would refuse a good number, and without the test an overflow
    // could pass as the largest one.
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || !end || *end || errno || v < lo || v > hi)
        usage_error("bad " + what + ": '" + s + "'");
    return (int64_t)v;
}

double parse_real(const std::string& what, const std::string& s) {
    double v;
    if (!parse_number(s, &v))
        usage_error("bad " + what + ": '" + s + "'");
    return v;
}

// [MOVES/]BASE[+INC], seconds.
void parse_tc(const std::string& s, Limits* l) {
    std::string rest = s;
    // Reset because the same Limits may be parsed twice, once from -engine and once from -each; a
    // new control without a slash must not keep the old move count.
    l->moves = 0;
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        l->moves = (int)parse_int("moves of the time control", rest.substr(0, slash), 1, 1000);
        rest = rest.substr(slash + 1);
    }
    size_t plus = rest.find('+');
    // Without a '+' the position is npos and substr takes the whole rest. "40/60+0.6" gives moves
    // 40, base_ms 60000 and inc_ms 600.
    double base = parse_real("time control", rest.substr(0, plus));
    double inc = plus == std::string::npos ? 0 : parse_real("time control", rest.substr(plus + 1));
    // A zero base is allowed when there is an increment, but not both zero. The upper bounds keep
    // the products in milliseconds far inside int64_t.
    if (base < 0 || inc < 0 || (base <= 0 && inc <= 0) || base > 1e7 || inc > 1e6)
        usage_error("bad time control: '" + s + "'");
    l->timed = true;
    // Rounded, not cut, because a decimal fraction such as 0.08 has no exact double and could
    // otherwise come out a millisecond short.
    l->base_ms = (int64_t)std::llround(base * 1000);
    l->inc_ms = (int64_t)std::llround(inc * 1000);
}

// Joins the limits that are set with spaces, for example "40/60+0.6 nodes=5000", and gives "-"
// when there are none. The PGN TimeControl tag and the standing use it.
std::string tc_text(const Limits& l) {
    char buf[128];
    auto secs = [](int64_t ms) {
        char b[32];
        snprintf(b, sizeof b, "%.3f", (double)ms / 1000.0);
        std::string t = b;
        // The three fixed decimals guarantee a point, which stops the stripping of zeros: 60000 ms
        // goes from "60.000" to "60." to "60", never to "6"; 80 ms gives "0.08".
        t.erase(t.find_last_not_of('0') + 1);
        if (t.back() == '.')
            t.pop_back();
        return t;
    };
    std::string t;
    if (l.timed) {
        if (l.moves)
            t += std::to_string(l.moves) + "/";
        t += secs(l.base_ms);
        if (l.inc_ms)
            t += "+" + secs(l.inc_ms);
    }
    if (l.nodes) {
        snprintf(buf, sizeof buf, "%snodes=%" PRId64, t.empty() ? "" : " ", l.nodes);
        t += buf;
    }
    if (l.depth)
        t += (t.empty() ? "" : " ") + std::string("depth=") + std::to_string(l.depth);
    if (l.movetime_ms)
        t += (t.empty() ? "" : " ") + std::string("st=") + secs(l.movetime_ms);
    return t.empty() ? "-" : t;
}

// One key=value of -engine or -each.
void apply_engine_key(EngineConfig* e, const std::string& kv) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0)
        usage_error("engine settings are KEY=VALUE, not '" + kv + "'");
    // Split at the first '=', so the value may itself hold more of them, as in arg=--hash=64.
    std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    if (k == "cmd")
        e->cmd = v;
    else if (k == "name")
        e->name = v;
    else if (k == "arg")
        e->args.push_back(v);
    else if (k == "dir")
        e->dir = v;
    else if (k.compare(0, 4, "env.") == 0 && k.size() > 4)
        e->env.emplace_back(k.substr(4), v);
    else if (k.compare(0, 7, "option.") == 0 && k.size() > 7)
        e->options.emplace_back(k.substr(7), v);
    else if (k == "tc") {
        // Marks the engine as having limits of its own. parse_args then leaves the match's limits
        // out altogether for it: an engine given nodes= does not also get the match's -tc.
        parse_tc(v, &e->limits);
        e->own_limits = true;
    } else if (k == "nodes") {
        e->limits.nodes = parse_int("node count", v, 1, INT64_MAX);
        e->own_limits = true;
    } else if (k == "depth") {
        e->limits.depth = (int)parse_int("depth", v, 1, 1000);
        e->own_limits = true;
    } else if (k == "st") {
        e->limits.movetime_ms = (int64_t)std::llround(parse_real("move time", v) * 1000);
        // Checked after rounding, so a positive time below half a millisecond is refused too; a
        // zero here would later read as no move time at all.
        if (e->limits.movetime_ms <= 0)
            usage_error("bad move time: '" + v + "'");
        e->own_limits = true;
    } else
        usage_error("unknown engine setting '" + k + "'");
}

// The KEY=VALUE words after a flag, up to the next flag.
std::vector<std::string> key_values(int argc, char** argv, int* i) {
    std::vector<std::string> out;
    // Leaves *i on the last word taken, so the caller's loop steps on to the next flag. A word
    // that starts with '-' ends the list, but a minus inside one, as in elo0=-3, does not.
    while (*i + 1 < argc && argv[*i + 1][0] != '-')
        out.emplace_back(argv[++*i]);
    return out;
}

std::pair<std::string, std::string> split_kv(const std::string& kv) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0)
        usage_error("expected KEY=VALUE, not '" + kv + "'");
    return {kv.substr(0, eq), kv.substr(eq + 1)};
}

// One pass over the words, then a second step that settles each engine's command, name and limits.
// That step has to wait for the end because -each and the match's limits may come after -engine on
// the command line.
Settings parse_args(int argc, char** argv) {
    Settings s;
    int nengines = 0;
    // Kept aside so that -each works wherever it stands among the flags.
    std::vector<std::string> each;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.size() > 2 && a[0] == '-' && a[1] == '-')
            a = a.substr(1);  // --flag as -flag
        // Takes the next word whatever it looks like and moves i past it. Unlike key_values it
        // does not stop at a '-', so "-games -5" fails on its range and not as a missing value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "-help" || a == "-h") {
            fputs(USAGE, stdout);
            exit(0);
        } else if (a == "-engine") {
            if (nengines == 2)
                usage_error("exactly two engines play a match");
            for (const auto& kv : key_values(argc, argv, &i))
                apply_engine_key(&s.engines[nengines], kv);
            nengines++;
        } else if (a == "-each") {
            for (const auto& kv : key_values(argc, argv, &i))
                each.push_back(kv);
        } else if (a == "-openings") {
            for (const auto& kv : key_values(argc, argv, &i)) {
                auto [k, v] = split_kv(kv);
                if (k == "file")
                    s.openings_file = v;
                else if (k == "format") {
                    if (v != "epd" && v != "pgn")
                        usage_error("opening formats are epd and pgn");
                    s.openings_format = v;
                } else if (k == "order") {
                    if (v == "sequential")
                        s.order = OpeningOrder::SEQUENTIAL;
                    else if (v == "random")
                        s.order = OpeningOrder::RANDOM;
                    else
                        usage_error("opening orders are sequential and random");
                } else if (k == "seed") {
                    s.seed = (uint64_t)parse_int("seed", v, 0, INT64_MAX);
                    s.seed_given = true;
                } else if (k == "start")
                    s.start = parse_int("first opening", v, 1, INT64_MAX);
                else if (k == "plies")
                    s.plies = (int)parse_int("opening plies", v, 0, 1000);
                else
                    usage_error("unknown -openings setting '" + k + "'");
            }
            // Tested after the whole list, since file= may stand anywhere in it. With several
            // -openings flags, a file from an earlier one still counts.
            if (s.openings_file.empty())
                usage_error("-openings needs file=FILE");
        } else if (a == "-games") {
            s.games = parse_int("number of games", value(), 1, INT64_MAX / 4);
        } else if (a == "-j" || a == "-concurrency") {
            s.jobs = (int)parse_int("number of jobs", value(), 1, 256);
        } else if (a == "-tc") {
            parse_tc(value(), &s.limits);
        } else if (a == "-nodes") {
            s.limits.nodes = parse_int("node count", value(), 1, INT64_MAX);
        } else if (a == "-depth") {
            s.limits.depth = (int)parse_int("depth", value(), 1, 1000);
        } else if (a == "-st") {
            s.limits.movetime_ms = (int64_t)std::llround(parse_real("move time", value()) * 1000);
            if (s.limits.movetime_ms <= 0)
                usage_error("bad move time");
        } else if (a == "-timemargin") {
            s.margin_ms = parse_int("time margin", value(), 0, 3600000);
        } else if (a == "-hangtimeout") {
            s.hang_ms = (int64_t)std::llround(parse_real("hang timeout", value()) * 1000);
            if (s.hang_ms < 100)
                usage_error("the hang timeout is at least 0.1 s");
        } else if (a == "-resign") {
            s.adj.resign = true;
            for (const auto& kv : key_values(argc, argv, &i)) {
                auto [k, v] = split_kv(kv);
                if (k == "movecount")
                    s.adj.resign_count = (int)parse_int("resign move count", v, 1, 1000);
                else if (k == "score")
                    s.adj.resign_score = (int)parse_int("resign score", v, 1, 100000);
                else
                    usage_error("unknown -resign setting '" + k + "'");
            }
        } else if (a == "-draw") {
            s.adj.draw = true;
            for (const auto& kv : key_values(argc, argv, &i)) {
                auto [k, v] = split_kv(kv);
                if (k == "movenumber")
                    s.adj.draw_number = (int)parse_int("draw move number", v, 0, 10000);
                else if (k == "movecount")
                    s.adj.draw_count = (int)parse_int("draw move count", v, 1, 1000);
                else if (k == "score")
                    s.adj.draw_score = (int)parse_int("draw score", v, 0, 100000);
                else
                    usage_error("unknown -draw setting '" + k + "'");
            }
        } else if (a == "-sprt") {
            s.sprt = true;
            for (const auto& kv : key_values(argc, argv, &i)) {
                auto [k, v] = split_kv(kv);
                if (k == "elo0")
                    s.sprt_params.elo0 = parse_real("elo0", v);
                else if (k == "elo1")
                    s.sprt_params.elo1 = parse_real("elo1", v);
                else if (k == "alpha")
                    s.sprt_params.alpha = parse_real("alpha", v);
                else if (k == "beta")
                    s.sprt_params.beta = parse_real("beta", v);
                else if (k == "model") {
                    if (v != "pentanomial" && v != "trinomial")
                        usage_error("SPRT models are pentanomial and trinomial");
                    s.trinomial = v == "trinomial";
                } else
                    usage_error("unknown -sprt setting '" + k + "'");
            }
            // The bounds are checked once the flag's keys are all read, so the order of elo0 and
            // elo1 on the command line does not matter.
            const SprtParams& p = s.sprt_params;
            if (!(p.alpha > 0 && p.alpha < 0.5 && p.beta > 0 && p.beta < 0.5))
                usage_error("SPRT alpha and beta lie between 0 and 0.5");
            if (!(p.elo1 > p.elo0))
                usage_error("SPRT elo1 must be greater than elo0");
        } else if (a == "-pgnout") {
            s.pgnout = value();
        } else if (a == "-log") {
            s.logfile = value();
        } else if (a == "-ratinginterval") {
            s.rating_interval = (int)parse_int("rating interval", value(), 0, 1000000);
        } else if (a == "-event") {
            s.event = value();
        } else if (a == "-quiet") {
            s.quiet = true;
        } else {
            usage_error("unknown option '" + a + "'");
        }
    }
    if (nengines != 2)
        usage_error("two engines are needed (-engine cmd=... twice)");
    for (int e = 0; e < 2; e++) {
        EngineConfig& c = s.engines[e];
        // Applied after the engine's own keys: a single-valued key given in both places ends with
        // the value from -each, while arg, env and option entries are added behind the engine's
        // own.
        for (const auto& kv : each)
            apply_engine_key(&c, kv);
        if (c.cmd.empty())
            usage_error("engine " + std::to_string(e + 1) + " has no cmd=");
        if (c.name.empty()) {
            size_t slash = c.cmd.rfind('/');
            c.name = slash == std::string::npos ? c.cmd : c.cmd.substr(slash + 1);
        }
        // Copied whole, so a match with both -tc and -nodes sends both to an engine without limits
        // of its own.
        if (!c.own_limits)
            c.limits = s.limits;
        const Limits& l = c.limits;
        // Without this an engine would get a bare "go", which sets no end to its thinking.
        if (!l.timed && !l.nodes && !l.depth && !l.movetime_ms)
            usage_error("no limit for the moves of " + c.name + ": give -tc, -nodes, -depth or -st");
    }
    // Names tell the engines apart in the log, the PGN and the standing, so two builds both called
    // "vantle" become "vantle-1" and "vantle-2".
    if (s.engines[0].name == s.engines[1].name) {
        s.engines[0].name += "-1";
        s.engines[1].name += "-2";
    }
    return s;
}

// ----------------------------------------------------------------------------
// Openings

struct Opening {
    std::string fen;                 // where the game starts
    // Replayed by play before the engines move; empty for EPD openings.
    std::vector<std::string> moves;  // then these (coordinate notation)
};

// A SAN word as it is compared: no check, mate or annotation marks and no
// '=' before a promotion piece; 0-0 castles as O-O.
std::string plain_san(std::string s) {
    // Works on a copy. find_san runs it on both the file's word and the generated SAN, so "e8=Q+"
    // and "e8Q" meet as the same text.
    std::string out;
    for (char c : s)
        if (c != '+' && c != '#' && c != '!' && c != '?' && c != '=')
            out.push_back(c);
    if (out == "0-0")
        out = "O-O";
    else if (out == "0-0-0")
        out = "O-O-O";
    return out;
}

// Compares the word with the SAN of every generated move in this position, which accepts spellings
// that differ only in marks. The more lenient san_to_move is asked only when nothing matches.
Move find_san(Board* b, const std::string& word) {
    std::string want = plain_san(word);
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        char san[256];
        move_to_san(san, b, list.moves[i]);
        if (plain_san(san) == want)
            return list.moves[i];
    }
    // Over-specified SAN (Ngf3 where Nf3 is enough) and the like.
    return san_to_move(b, word.c_str());
}

// "FEN-or-EPD" to a full FEN: the four fields, then the EPD's hmvc and
// fmvn operations or the FEN's own counters.
bool epd_to_fen(const std::string& line, std::string* fen) {
    std::istringstream in(line);
    std::string f[6];
    for (int i = 0; i < 4; i++)
        if (!(in >> f[i]))
            return false;
    // What follows the four fields is either the FEN's two counters or EPD operations. When
    // neither is there the defaults stay: no half-moves counted, full move 1.
    std::string rest;
    std::getline(in, rest);
    std::string half = "0", full = "1";
    std::istringstream r(rest);
    std::string w1, w2;
    // Both words must be numbers to be taken as FEN counters; an EPD operation such as "bm Nf3;"
    // fails at its first word and goes to the search below. A ';' is let through on the second
    // number and cut off afterwards.
    if (r >> w1 && w1.find_first_not_of("0123456789") == std::string::npos && r >> w2 &&
        w2.find_first_not_of("0123456789;") == std::string::npos) {
        half = w1;
        full = w2;
        if (!full.empty() && full.back() == ';')
            full.pop_back();
    } else {
        auto op = [&](const char* name, std::string* out) {
            // Finds the name and its following space, then takes the digits after it: "hmvc 4;
            // fmvn 20;" gives half 4 and full 20. A missing name or one without digits leaves the
            // default.
            size_t p = rest.find(std::string(name) + " ");
            if (p == std::string::npos)
                return;
            size_t q = p + strlen(name) + 1;
            // When the digits run to the end of the line e is npos, which still compares greater
            // than q, and substr then takes all that is left.
            size_t e = rest.find_first_not_of("0123456789", q);
            if (e > q)
                *out = rest.substr(q, e - q);
        };
        op("hmvc", &half);
        op("fmvn", &full);
    }
    *fen = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + half + " " + full;
    return true;
}

// A line that doesn't parse is reported and passed over, so one bad line doesn't end the match.
// Openings are therefore numbered by what was loaded, not by file line. An unreadable file ends
// the program with status 1.
std::vector<Opening> load_epd(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "vantle-match: can't read %s\n", path.c_str());
        exit(1);
    }
    std::vector<Opening> out;
    std::unique_ptr<Board> b(new Board);
    std::string line;
    int num = 0;
    while (std::getline(in, line)) {
        num++;
        // Blank lines and '#' comments are skipped quietly but still counted in num, so the
        // messages show true file lines.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#')
            continue;
        Opening o;
        if (!epd_to_fen(line, &o.fen) || fen_to_board(b.get(), o.fen.c_str()) != 0) {
            fprintf(stderr, "vantle-match: %s:%d: not a position, passed over\n", path.c_str(), num);
            continue;
        }
        char buf[256];
        // The FEN is written back from the board, so EPD operations are gone and it has one
        // uniform form. play and record compare it with START_FEN to recognise the initial
        // position.
        board_to_fen(b.get(), buf);
        o.fen = buf;
        out.push_back(o);
    }
    return out;
}

// The PGN's games: the FEN tag (if any) and the main line's moves, without
// comments, variations, move numbers, annotations or results.
std::vector<Opening> load_pgn(const std::string& path, int max_plies) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "vantle-match: can't read %s\n", path.c_str());
        exit(1);
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<Opening> out;
    std::unique_ptr<Board> b(new Board);
    size_t i = 0, n = text.size();
    int game = 0;
    while (i < n) {
        // Tags.
        std::string fen = START_FEN;
        // Remembers that a tag was seen, so a game with tags but no moves still counts as an
        // opening, from its FEN or from the initial position.
        bool any = false;
        while (i < n) {
            while (i < n && isspace((unsigned char)text[i]))
                i++;
            if (i < n && text[i] == '[') {
                size_t e = text.find('\n', i);
                if (e == std::string::npos)
                    e = n;
                std::string tag = text.substr(i, e - i);
                if (tag.compare(0, 5, "[FEN ") == 0) {
                    // The value runs from the first quote to the last on the line. With fewer than
                    // two quotes q2 is not beyond q1 and the initial position stays.
                    size_t q1 = tag.find('"'), q2 = tag.rfind('"');
                    if (q1 != std::string::npos && q2 > q1)
                        fen = tag.substr(q1 + 1, q2 - q1 - 1);
                }
                any = true;
                i = e;
            } else
                break;
        }
        // Movetext up to the result or the next tag section.
        std::vector<std::string> words;
        // Nesting level of variations. Words are still scanned inside them, to find the closing
        // bracket, but kept only at level 0.
        int depth = 0;
        bool ended = false;
        while (i < n && !ended) {
            char c = text[i];
            if (c == '{') {
                size_t e = text.find('}', i);
                // Comments are jumped over in one step, before brackets are looked at, so a '('
                // inside one doesn't change the level. An unclosed comment swallows the rest of
                // the file.
                i = e == std::string::npos ? n : e + 1;
            } else if (c == ';') {
                size_t e = text.find('\n', i);
                i = e == std::string::npos ? n : e + 1;
            } else if (c == '(') {
                depth++;
                i++;
            } else if (c == ')') {
                // Held at 0, so a stray ')' doesn't make the level negative and upset the count
                // for later variations.
                depth = depth > 0 ? depth - 1 : 0;
                i++;
            } else if (c == '[' && depth == 0 && (i == 0 || text[i - 1] == '\n')) {
                break;
            } else if (isspace((unsigned char)c)) {
                i++;
            } else {
                size_t s0 = i;
                while (i < n && !isspace((unsigned char)text[i]) && !strchr("{}();[", text[i]))
                    i++;
                std::string w = text.substr(s0, i - s0);
                if (depth > 0 || w.empty())
                    continue;
                // Only reached at level 0: a result inside a variation was dropped above and does
                // not end the game.
                if (w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*") {
                    ended = true;
                    continue;
                }
                if (w[0] == '$')
                    continue;
                // Move numbers: "12." "12..." and "12.e4".
                size_t k = 0;
                while (k < w.size() && isdigit((unsigned char)w[k]))
                    k++;
                // The digits must be followed by a dot to be cut off: "12.e4" leaves "e4" and
                // "12..." leaves nothing. "0-0" starts with a digit too, but has no dot after it
                // and stays whole as castling.
                if (k > 0 && k < w.size() && w[k] == '.') {
                    while (k < w.size() && w[k] == '.')
                        k++;
                    w = w.substr(k);
                } else if (k == w.size())
                    continue;
                if (!w.empty())
                    words.push_back(w);
            }
        }
        // Nothing but space or comments was read, as at the end of the file, so this is not a game
        // and takes no number.
        if (!any && words.empty())
            continue;
        game++;
        Opening o;
        if (fen_to_board(b.get(), fen.c_str()) != 0) {
            fprintf(stderr, "vantle-match: %s: game %d: bad FEN tag, passed over\n", path.c_str(), game);
            continue;
        }
        char buf[256];
        board_to_fen(b.get(), buf);
        o.fen = buf;
        bool ok = true;
        for (const auto& w : words) {
            // Tested before the move is looked up, so an unreadable move beyond the limit does no
            // harm, and plies=0 leaves just the starting position.
            if ((int)o.moves.size() >= max_plies)
                break;
            Move m = find_san(b.get(), w);
            // Both values stand for a word that gave no playable move. The whole game is then
            // dropped, since an opening cut short there would not be the one in the file.
            if (m == NULLMOVE || m == 1) {
                fprintf(stderr, "vantle-match: %s: game %d: illegal move '%s', passed over\n", path.c_str(), game,
                        w.c_str());
                ok = false;
                break;
            }
            char mv[8];
            // Stored in coordinate notation, the form that the UCI position command needs; play
            // can append it without translating.
            move_to_str(m, mv);
            o.moves.emplace_back(mv);
            // The move has to be made before the next word is read, because SAN has meaning only
            // in the position it is played from.
            make_move(b.get(), m);
            if (b->nplies >= MAX_GAME_PLIES)
                break;
        }
        if (ok)
            out.push_back(o);
    }
    return out;
}

// ----------------------------------------------------------------------------
// The match's state, shared by the workers

enum Ending {
    // The order must match ending_names below. END_COUNT comes last because it is the size of that
    // table and of the endings tally.
    END_MATE, END_STALEMATE, END_REPETITION, END_FIFTY, END_MATERIAL, END_RESIGN, END_DRAW_ADJ,
    END_TIME, END_ILLEGAL, END_CRASH, END_STALL, END_COUNT
};
const char* const ending_names[END_COUNT] = {
    "mate", "stalemate", "repetition", "fifty moves", "insufficient material", "resign adjudication",
    "draw adjudication", "time forfeit", "illegal move", "crash", "stall"};

struct Faults {
    int64_t time_losses = 0, illegal = 0, crashes = 0, stalls = 0;
};

// Set by the signal handler and read by the workers. Kept apart from shared.stop so that main can
// tell an interruption from a decided or failed match.
std::atomic<bool> interrupted{false};

// mu guards the game counter, the tallies and the PGN file. The settings, openings and order are
// written by main before the threads start and only read after that, so they need no lock. stop is
// atomic because play reads it without one.
struct Shared {
    const Settings* s = nullptr;
    std::vector<Opening> openings;
    // Rounds beyond its length start again from the front, so a match may be longer than its
    // openings.
    std::vector<size_t> order;     // opening index per round
    std::mutex mu;
    // Counts games handed out, not finished; played below counts the finished ones.
    int64_t next_game = 0;
    int64_t total_games = 0;       // < 0: no limit
    std::atomic<bool> stop{false};
    bool failed = false;
    int64_t played = 0, wins = 0, draws = 0, losses = 0;
    // Complete pairs by engine 0's result: box k holds pairs that scored k half-points, 0 to 4.
    std::array<int64_t, 5> penta{};
    std::vector<int> pair_points;  // per pair: sum of both games' points *2 (0..4), -1 none yet
    std::vector<char> pair_games;  // games of the pair finished
    Faults faults[2];
    int64_t endings[END_COUNT] = {};
    SprtState sprt = SprtState::CONTINUE;
    FILE* pgn = nullptr;
};

Shared shared;
// A lock of its own, so logging doesn't wait for a worker that is recording a game. No code here
// takes it while holding shared.mu.
std::mutex log_mu;
FILE* log_fp = nullptr;
int64_t log_start = 0;

void log_line(const std::string& who, char dir, const std::string& line) {
    std::lock_guard<std::mutex> lock(log_mu);
    // The time is in milliseconds since the log was opened. The lock keeps lines from different
    // workers whole.
    if (log_fp)
        fprintf(log_fp, "%9" PRId64 " %s %c %s\n", now_ms() - log_start, who.c_str(), dir, line.c_str());
}

// The game's end by the rules, if it has ended: the result for White
// (1, 0.5, 0) and the reason.
bool rules_end(Board* b, double* white_points, Ending* why, std::string* text) {
    MoveList list;
    gen_moves(b, &list);
    // Tested before the draws, so a mate given on the move that fills the fifty-move count is a
    // win. The side to move is the one mated, hence 0 for White when White is to move.
    if (list.nmoves == 0) {
        if (b->posp->in_check) {
            *white_points = b->color == WHITE ? 0 : 1;
            *why = END_MATE;
            *text = b->color == WHITE ? "Black mates" : "White mates";
        } else {
            *white_points = 0.5;
            *why = END_STALEMATE;
            *text = "Draw by stalemate";
        }
        return true;
    }
    *white_points = 0.5;
    // The two earlier occurrences and the present one make three.
    if (get_nrepeats(b, 3) >= 2) {
        *why = END_REPETITION;
        *text = "Draw by 3-fold repetition";
        return true;
    }
    // The counter is in half-moves: 100 of them are fifty moves by each side. The draw is given at
    // once, without a claim.
    if (b->posp->fifty >= 100) {
        *why = END_FIFTY;
        *text = "Draw by fifty moves rule";
        return true;
    }
    if (is_insufficient_material(b)) {
        *why = END_MATERIAL;
        *text = "Draw by insufficient mating material";
        return true;
    }
    return false;
}

// Handles infinities itself, as an Elo estimate may be unbounded, for example when one side has
// won everything. f must take exactly one double.
std::string fmt(const char* f, double v) {
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char buf[64];
    snprintf(buf, sizeof buf, f, v + 0.0);  // no "-0.0"
    std::string t = buf;
    // Small negative values round to "-0.0", and zero under "%+.1f" prints as "+0.0"; both lose
    // their sign here.
    if (t == "-0.0" || t == "+0.0" || t == "-0.00")
        t = t.substr(1);
    return t;
}

// The lines of the match's standing (callers hold shared.mu).
std::string standing(bool full, bool line = true) {
    const Settings& s = *shared.s;
    MeanVar games = trinomial_stats(shared.wins, shared.draws, shared.losses);
    MeanVar pairs = pentanomial_stats(shared.penta);
    // Until the first pair is complete there is nothing to estimate from pairs, so the single
    // games serve. Afterwards pairs are used unless the trinomial model was chosen.
    bool use_pairs = !s.trinomial && pairs.n > 0;
    EloEstimate e = elo_estimate(use_pairs ? pairs : games);
    std::string out;
    char buf[512];
    const auto& p = shared.penta;
    snprintf(buf, sizeof buf,
             "Games %" PRId64 ": W %" PRId64 " D %" PRId64 " L %" PRId64 "  score %.1f%%  Elo %s +- %s  pairs [%" PRId64
             " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "]",
             shared.played, shared.wins, shared.draws, shared.losses, games.n > 0 ? games.mean * 100 : 50.0,
             fmt("%+.1f", e.elo).c_str(), fmt("%.1f", e.margin).c_str(), p[0], p[1], p[2], p[3], p[4]);
    out += buf;
    if (s.sprt) {
        // Follows the chosen model alone, with no fallback to single games, so that the number
        // shown is the one record stops on.
        double llr = s.trinomial ? sprt_llr_trinomial(shared.wins, shared.draws, shared.losses, s.sprt_params)
                                 : sprt_llr_pentanomial(shared.penta, s.sprt_params);
        snprintf(buf, sizeof buf, "  LLR %.2f [%.2f, %.2f]", llr, sprt_lower_bound(s.sprt_params),
                 sprt_upper_bound(s.sprt_params));
        out += buf;
    }
    out += "\n";
    // main asks for the full report without the progress line when the last game has just printed
    // it.
    if (!line)
        out.clear();
    if (!full)
        return out;
    const char* a = s.engines[0].name.c_str();
    const char* bname = s.engines[1].name.c_str();
    out += "\n";
    std::string tc = tc_text(s.engines[0].limits), tc2 = tc_text(s.engines[1].limits);
    // Two controls are named only when they differ; otherwise a single text serves both engines.
    if (tc != tc2)
        tc = s.engines[0].name + " " + tc + ", " + s.engines[1].name + " " + tc2;
    snprintf(buf, sizeof buf, "Match %s vs %s: %" PRId64 " games, %" PRId64 " complete pairs (%s)\n", a, bname,
             shared.played, (int64_t)pairs.n, tc.c_str());
    out += buf;
    snprintf(buf, sizeof buf, "Result for %s: %" PRId64 " wins, %" PRId64 " draws, %" PRId64 " losses, score %.1f%%\n",
             a, shared.wins, shared.draws, shared.losses, games.n > 0 ? games.mean * 100 : 50.0);
    out += buf;
    snprintf(buf, sizeof buf, "Elo difference: %s +- %s (95%%, %s: %s to %s)\n", fmt("%+.1f", e.elo).c_str(),
             fmt("%.1f", e.margin).c_str(), use_pairs ? "pentanomial" : "trinomial", fmt("%+.1f", e.lo).c_str(),
             fmt("%+.1f", e.hi).c_str());
    out += buf;
    snprintf(buf, sizeof buf,
             "Pentanomial (pairs scoring 0, 0.5, 1, 1.5, 2 for %s): %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
             " %" PRId64 "\n",
             a, p[0], p[1], p[2], p[3], p[4]);
    out += buf;
    if (s.sprt) {
        const SprtParams& sp = s.sprt_params;
        double llr = s.trinomial ? sprt_llr_trinomial(shared.wins, shared.draws, shared.losses, sp)
                                 : sprt_llr_pentanomial(shared.penta, sp);
        SprtState st = sprt_state(llr, sp);
        snprintf(buf, sizeof buf, "SPRT (%s, elo0 %g, elo1 %g, alpha %g, beta %g): LLR %.2f, bounds [%.2f, %.2f]: %s\n",
                 s.trinomial ? "trinomial" : "pentanomial", sp.elo0, sp.elo1, sp.alpha, sp.beta, llr,
                 sprt_lower_bound(sp), sprt_upper_bound(sp),
                 st == SprtState::ACCEPT_H1 ? "H1 accepted"
                 : st == SprtState::ACCEPT_H0 ? "H0 accepted"
                                              : "no decision");
        out += buf;
    }
    for (int e2 = 0; e2 < 2; e2++) {
        const Faults& f = shared.faults[e2];
        snprintf(buf, sizeof buf,
                 "%s: %" PRId64 " time losses, %" PRId64 " illegal moves, %" PRId64 " crashes, %" PRId64 " stalls\n",
                 s.engines[e2].name.c_str(), f.time_losses, f.illegal, f.crashes, f.stalls);
        out += buf;
    }
    out += "Endings:";
    // Tells whether a comma is due, and at the end whether to write "none".
    bool any = false;
    for (int i = 0; i < END_COUNT; i++)
        if (shared.endings[i]) {
            snprintf(buf, sizeof buf, "%s %s %" PRId64, any ? "," : "", ending_names[i], shared.endings[i]);
            out += buf;
            any = true;
        }
    out += any ? "\n" : " none\n";
    return out;
}

// ----------------------------------------------------------------------------
// A game

struct PlayedMove {
    std::string san, comment;
};

// aborted means the game was dropped unfinished and the other fields must not be counted.
// fault_engine is an engine index, not a colour, and stays -1 for results by the rules or by
// adjudication.
struct GameResult {
    bool aborted = false;
    double white_points = 0.5;
    Ending ending = END_MATE;
    std::string reason;
    int fault_engine = -1;  // the engine (0 or 1) that lost by a fault
};

// Makes the PGN comment of a move: 35 centipawns at depth 12 in 120 ms gives "+0.35/12 0.120s", a
// mate in 3 gives "+M3/12 0.120s", and a move without a score has just its time.
std::string score_text(bool have, int cp, int mate, int depth, int64_t ms) {
    char buf[64];
    std::string t;
    if (!have)
        t = "";
    else if (mate) {
        snprintf(buf, sizeof buf, "%sM%d", mate > 0 ? "+" : "-", mate > 0 ? mate : -mate);
        t = buf;
    } else {
        snprintf(buf, sizeof buf, "%+.2f", cp / 100.0);
        t = buf;
    }
    if (have)
        t += "/" + std::to_string(depth) + " ";
    snprintf(buf, sizeof buf, "%.3fs", (double)ms / 1000.0);
    return t + buf;
}

// A worker belongs to one thread, so its board and its two processes need no lock. engines_[e]
// goes with settings engine e throughout; colours are mapped to that index afresh for each game.
class Worker {
public:
    explicit Worker(int id) : id_(id), board_(new Board) {}

    void run();

private:
    bool ensure_ready(int e);
    GameResult play(int64_t game, const Opening& op, bool a_white, std::vector<PlayedMove>* moves);
    void record(int64_t game, const Opening& op, bool a_white, const GameResult& r,
                const std::vector<PlayedMove>& moves);

    int id_;
    std::unique_ptr<Board> board_;
    Engine engines_[2];
};

// Start the engine when it is not running (first game, or after a crash)
// and check it answers; false when it won't (the match can't go on).
bool Worker::ensure_ready(int e) {
    const EngineConfig& cfg = shared.s->engines[e];
    Engine& eng = engines_[e];
    std::string line;
    // Two tries: an engine that hung or died since its last game gets one fresh process before the
    // match is given up.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!eng.running()) {
            std::string err;
            // Set before start so that the opening handshake is logged too. The worker's number in
            // front keeps apart the processes of the same engine.
            eng.set_log(log_fp ? log_line : nullptr, std::to_string(id_) + ":" + cfg.name);
            if (!eng.start(cfg, &err)) {
                fprintf(stderr, "vantle-match: %s: %s\n", cfg.name.c_str(), err.c_str());
                // No second try here: the pipes or the process itself could not be made, which is
                // not a matter of a slow or broken engine.
                return false;
            }
            // At least ten seconds even with a short -hangtimeout, since loading at startup may
            // take longer than a move.
            int64_t deadline = now_ms() + std::max<int64_t>(shared.s->hang_ms, 10000);
            if (!eng.send("uci") || eng.wait_for("uciok", &line, deadline) != 1) {
                // Killed before the message is written, because the exit text is set only once the
                // process has been reaped.
                eng.kill_now();
                fprintf(stderr, "vantle-match: %s (%s) does not answer \"uci\" (%s)\n", cfg.name.c_str(),
                        cfg.cmd.c_str(), eng.exit_text().empty() ? "no uciok" : eng.exit_text().c_str());
                continue;
            }
            // Options are sent only to a new process, since a running one keeps them, and before
            // isready, so that readyok also covers the time taken to apply them.
            for (const auto& o : cfg.options)
                eng.send("setoption name " + o.first + " value " + o.second);
        }
        int64_t deadline = now_ms() + std::max<int64_t>(shared.s->hang_ms, 10000);
        // A running engine joins here with no new "uci". ucinewgame has no answer of its own, so
        // isready is what shows that the engine is done with it.
        if (eng.send("ucinewgame") && eng.send("isready") && eng.wait_for("readyok", &line, deadline) == 1)
            return true;
        fprintf(stderr, "vantle-match: %s does not answer \"isready\"; restarting it\n", cfg.name.c_str());
        eng.kill_now();
    }
    return false;
}

// Plays one game from the opening to its end. An engine's fault becomes a loss in the result, and
// the process is killed where it can't be used again; ensure_ready replaces it before the next
// game. With r.aborted set, the moves so far are to be thrown away.
GameResult Worker::play(int64_t game, const Opening& op, bool a_white, std::vector<PlayedMove>* moves) {
    (void)game;
    const Settings& s = *shared.s;
    Board* b = board_.get();
    GameResult r;
    fen_to_board(b, op.fen.c_str());
    // Grows by one move at a time and is sent whole before each go, so an engine gets the complete
    // history and can see repetitions.
    std::string position = op.fen == START_FEN ? "position startpos" : "position fen " + op.fen;
    position += " moves";
    // These moves were checked when the file was loaded. They enter the PGN with an empty comment,
    // which sets them apart from the engines' own.
    for (const auto& m : op.moves) {
        Move mv = str_to_move(b, m.c_str());
        char san[256];
        move_to_san(san, b, mv);
        moves->push_back({san, ""});
        make_move(b, mv);
        position += " " + m;
    }
    // engine index of each colour
    int eng_of[2] = {a_white ? 0 : 1, a_white ? 1 : 0};
    // From here on lim, clock, moves_left and the runs are indexed by colour; eng_of leads back to
    // the engine.
    const Limits* lim[2] = {&s.engines[eng_of[WHITE]].limits, &s.engines[eng_of[BLACK]].limits};
    int64_t clock[2] = {lim[0]->base_ms, lim[1]->base_ms};
    int moves_left[2] = {lim[0]->moves, lim[1]->moves};
    // Adjudication counters per colour.
    int lose_run[2] = {0, 0}, win_run[2] = {0, 0}, draw_run[2] = {0, 0};
    // Counts the engines' moves only, so draw_number is reckoned from the end of the opening.
    int game_moves = 0;
    const char* const colour_name[2] = {"White", "Black"};

    for (;;) {
        // Also run before the first move, because an opening may already be over. It comes before
        // the stop test, so a finished game is still recorded when the match is being stopped.
        if (rules_end(b, &r.white_points, &r.ending, &r.reason))
            return r;
        // Looked at only between moves: an engine that is thinking is waited for first.
        if (shared.stop.load() || interrupted.load()) {
            r.aborted = true;
            return r;
        }
        if (b->nplies >= MAX_PLIES - 8)
            compact_history(b);
        int c = b->color;
        int e = eng_of[c];
        Engine& eng = engines_[e];
        const Limits& l = *lim[c];

        std::string go = "go";
        if (lim[0]->timed || lim[1]->timed) {
            // Each side's clock as the tool keeps it; an untimed side's is
            // not sent.
            char buf[160];
            if (lim[WHITE]->timed) {
                // The clock can fall below zero when a move used part of the margin; the engine is
                // then told 1 ms, as a zero or negative time could be misread.
                snprintf(buf, sizeof buf, " wtime %" PRId64 " winc %" PRId64, std::max<int64_t>(clock[WHITE], 1),
                         lim[WHITE]->inc_ms);
                go += buf;
            }
            if (lim[BLACK]->timed) {
                snprintf(buf, sizeof buf, " btime %" PRId64 " binc %" PRId64, std::max<int64_t>(clock[BLACK], 1),
                         lim[BLACK]->inc_ms);
                go += buf;
            }
            // Counts the moves to the next period with the coming one included, so it is never 0:
            // moves_left is refilled as soon as it runs out.
            if (l.timed && l.moves)
                go += " movestogo " + std::to_string(moves_left[c]);
        }
        if (l.nodes)
            go += " nodes " + std::to_string(l.nodes);
        if (l.depth)
            go += " depth " + std::to_string(l.depth);
        if (l.movetime_ms)
            go += " movetime " + std::to_string(l.movetime_ms);

        bool sent = eng.send(position) && eng.send(go);
        int64_t start = now_ms();
        // The clock's flag falls at the time left plus the margin; without a
        // clock, the watchdog waits the hang time (past a fixed move time).
        int64_t flag = l.timed ? start + std::max<int64_t>(clock[c], 0) + s.margin_ms : INT64_MAX;
        // With st=2 and the default settings this is 2000 + 60000 + 50 = 62050 ms after the start.
        // A clocked side uses flag instead, even if it has a move time as well.
        int64_t hang = start + s.hang_ms + (l.movetime_ms ? l.movetime_ms + s.margin_ms : 0);
        int64_t deadline = l.timed ? flag : hang;
        std::string line, best;
        bool have_score = false;
        int cp = 0, mate = 0, depth = 0;
        // Takes the value read_line gives for a closed output when sending failed, so both ways of
        // losing the engine end in the same branch.
        int got = sent ? 0 : -1;
        while (sent) {
            // The deadline is absolute, so an engine that keeps writing info lines does not gain
            // time with each one.
            got = eng.read_line(&line, deadline);
            if (got != 1)
                break;
            if (line.compare(0, 9, "bestmove ") == 0 || line == "bestmove") {
                // Only the first word after bestmove is taken; a ponder move is passed over. With
                // no word there best stays empty and the move is judged illegal below.
                std::istringstream in(line);
                std::string w;
                in >> w >> best;
                break;
            }
            if (line.compare(0, 5, "info ") == 0 && line.find(" score ") != std::string::npos) {
                std::istringstream in(line);
                std::string w;
                // Starts from the last known depth, for a score line that doesn't name one.
                int d = depth;
                bool bound = false, found = false;
                int vcp = 0, vmate = 0;
                // The scan stops at pv or string, since what follows is moves or free text in
                // which a word like "score" means nothing. Depth, score and bound marks may come
                // in any order before that.
                while (in >> w) {
                    if (w == "depth")
                        in >> d;
                    else if (w == "score") {
                        std::string kind;
                        int v = 0;
                        if (in >> kind >> v) {
                            found = true;
                            if (kind == "mate") {
                                vmate = v == 0 ? -1 : v;  // "mate 0": mated now
                                vcp = 0;
                            } else {
                                vcp = v;
                                vmate = 0;
                            }
                        }
                    } else if (w == "lowerbound" || w == "upperbound")
                        bound = true;
                    else if (w == "pv" || w == "string")
                        break;
                }
                // Exact scores replace what was there; a bound is taken only while there is
                // nothing else. After "depth 10 score cp 30", a "depth 11 score cp 55 lowerbound"
                // leaves 30 at depth 10.
                if (found && (!bound || !have_score)) {
                    have_score = true;
                    cp = vcp;
                    mate = vmate;
                    depth = d;
                }
            }
        }
        int64_t elapsed = now_ms() - start;
        if (got == -1 || !sent) {
            // Killed and reaped even if it has ended by itself, which gives exit_text its content
            // for the reason below.
            eng.kill_now();
            r.white_points = c == WHITE ? 0 : 1;
            r.ending = END_CRASH;
            r.fault_engine = e;
            r.reason = std::string(colour_name[c]) + "'s engine ended (" + eng.exit_text() + ")";
            return r;
        }
        // Two ways to be late: no bestmove before the deadline, or one that was read but took too
        // long. With 1000 ms left and a margin of 50, a move after 1050 ms still counts and one
        // after 1051 ms loses.
        if (got == 0 || (l.timed && elapsed > clock[c] + s.margin_ms)) {
            bool on_time = l.timed && now_ms() >= flag;
            if (got == 0) {
                // It owes a move: it must still answer "stop", else it is
                // hung and is started afresh for the next game.
                eng.send("stop");
                // Waiting for the late bestmove also takes it out of the pipe. Left there, it
                // would be read as the answer to the first go of the next game.
                if (eng.wait_for("bestmove", &line, now_ms() + std::min<int64_t>(s.hang_ms, 5000)) != 1) {
                    eng.kill_now();
                    if (!on_time) {
                        r.ending = END_STALL;
                        r.white_points = c == WHITE ? 0 : 1;
                        r.fault_engine = e;
                        r.reason = std::string(colour_name[c]) + "'s engine stalls (no move in " +
                                   std::to_string(elapsed / 1000) + " s)";
                        return r;
                    }
                }
            }
            // A clocked engine loses on time whether or not it answered the stop; if it did, its
            // process lives on for the next game.
            if (l.timed) {
                r.ending = END_TIME;
                r.white_points = c == WHITE ? 0 : 1;
                r.fault_engine = e;
                r.reason = std::string(colour_name[c]) + " loses on time";
                return r;
            }
            // Untimed, but it did answer the stop: the game is lost as a stall all the same, only
            // the process is kept.
            r.ending = END_STALL;
            r.white_points = c == WHITE ? 0 : 1;
            r.fault_engine = e;
            r.reason = std::string(colour_name[c]) + "'s engine stalls (no move in " + std::to_string(elapsed / 1000) +
                       " s)";
            return r;
        }
        // Tested against the current position. NULLMOVE and 1 are both refused, so an engine that
        // answers with no real move loses here.
        Move mv = best.empty() ? NULLMOVE : str_to_move(b, best.c_str());
        if (mv == NULLMOVE || mv == 1) {
            r.ending = END_ILLEGAL;
            r.white_points = c == WHITE ? 0 : 1;
            r.fault_engine = e;
            r.reason = std::string(colour_name[c]) + " makes an illegal move: " + (best.empty() ? "(none)" : best);
            return r;
        }
        if (l.timed) {
            // A move may use more than was left, within the margin, and the increment then helps
            // to pay it back: 100 ms left, 130 used and 80 added leave 50.
            clock[c] -= elapsed;
            clock[c] += l.inc_ms;
            // The new period's time is added to what is left, not put in its place: with 40/60 and
            // 5 s unused after move 40, move 41 starts with 65 s.
            if (l.moves && --moves_left[c] == 0) {
                clock[c] += l.base_ms;
                moves_left[c] = l.moves;
            }
        }
        char san[256];
        // The SAN has to be written before make_move, as it describes the move from the position
        // it is played in.
        move_to_san(san, b, mv);
        moves->push_back({san, score_text(have_score, cp, mate, depth, elapsed)});
        make_move(b, mv);
        position += " " + best;
        game_moves++;

        // Score rules, from the mover's view; a move without a score breaks
        // every run.
        int score = mate ? (mate > 0 ? 100000 - mate : -100000 - mate) : cp;
        const Adjudication& a = s.adj;
        if (!have_score) {
            lose_run[c] = win_run[c] = draw_run[c] = 0;
        } else {
            lose_run[c] = score <= -a.resign_score ? lose_run[c] + 1 : 0;
            win_run[c] = score >= a.resign_score ? win_run[c] + 1 : 0;
            // (game_moves + 1) / 2 is the move number within the game: half-moves 79 and 80 both
            // give 40. A mate score breaks the run whatever the limit is.
            draw_run[c] = (game_moves + 1) / 2 >= a.draw_number && !mate && std::abs(score) <= a.draw_score
                              ? draw_run[c] + 1
                              : 0;
        }
        // A move that ends the game by the rules counts as such, not as adjudicated.
        double wp;
        Ending why;
        std::string text;
        // Goes back to the top of the loop, where the same test fills in r and returns; the values
        // found here are thrown away.
        if (rules_end(b, &wp, &why, &text))
            continue;
        if (a.resign) {
            for (int side = 0; side < 2; side++)
                if (lose_run[side] >= a.resign_count && win_run[!side] >= a.resign_count) {
                    r.ending = END_RESIGN;
                    r.white_points = side == WHITE ? 0 : 1;
                    r.reason = std::string(colour_name[side]) + " resigns (adjudication by score)";
                    return r;
                }
        }
        if (a.draw && draw_run[WHITE] >= a.draw_count && draw_run[BLACK] >= a.draw_count) {
            r.ending = END_DRAW_ADJ;
            r.white_points = 0.5;
            r.reason = "Draw by adjudication (scores)";
            return r;
        }
    }
}

std::string result_text(double white_points) {
    return white_points == 1 ? "1-0" : white_points == 0 ? "0-1" : "1/2-1/2";
}

// Builds the PGN text before taking the lock, so other workers wait only for the writing and
// counting. Then, under one hold of shared.mu, it updates the tallies, completes the pair and runs
// the SPRT, so the test sees figures that belong together.
void Worker::record(int64_t game, const Opening& op, bool a_white, const GameResult& r,
                    const std::vector<PlayedMove>& moves) {
    const Settings& s = *shared.s;
    const std::string& white = s.engines[a_white ? 0 : 1].name;
    const std::string& black = s.engines[a_white ? 1 : 0].name;
    std::string res = result_text(r.white_points);
    // Turned to engine 0's side, as the tallies and the statistics are all from its view; the PGN
    // result stays White's.
    double a_points = a_white ? r.white_points : 1 - r.white_points;

    std::string pgn;
    if (shared.pgn) {
        char date[32];
        time_t t = time(nullptr);
        struct tm tmv;
        localtime_r(&t, &tmv);
        strftime(date, sizeof date, "%Y.%m.%d", &tmv);
        const char* term = r.ending == END_TIME      ? "time forfeit"
                           : r.ending == END_ILLEGAL ? "rules infraction"
                           : r.ending == END_CRASH || r.ending == END_STALL ? "abandoned"
                           : r.ending == END_RESIGN || r.ending == END_DRAW_ADJ ? "adjudication"
                                                                                : "normal";
        pgn += "[Event \"" + s.event + "\"]\n[Site \"?\"]\n[Date \"" + date + "\"]\n[Round \"" +
               std::to_string(game + 1) + "\"]\n[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \"" +
               res + "\"]\n";
        // A game from another position needs its FEN, or a reader would play the moves from the
        // initial one.
        if (op.fen != START_FEN)
            pgn += "[FEN \"" + op.fen + "\"]\n[SetUp \"1\"]\n";
        pgn += "[PlyCount \"" + std::to_string(moves.size()) + "\"]\n";
        pgn += "[TimeControl \"" + tc_text(s.engines[a_white ? 0 : 1].limits) + "\"]\n";
        pgn += "[Termination \"" + std::string(term) + "\"]\n\n";
        // Move numbers from the starting position's counters.
        int fullmove = 1;
        bool black_first = false;
        {
            // The second field is the side to move and the sixth the full-move number. atoi gives
            // 0 for a missing number, which max raises to 1.
            std::istringstream in(op.fen);
            std::string f[6];
            for (auto& x : f)
                in >> x;
            black_first = f[1] == "b";
            fullmove = std::max(1, atoi(f[5].c_str()));
        }
        std::string text, lineb;
        auto add = [&](const std::string& word) {
            // Lines hold at most 79 characters unless one word is longer by itself. A move's
            // comment is handed over as a single word, so it is never split between lines.
            if (!lineb.empty() && lineb.size() + 1 + word.size() > 79) {
                text += lineb + "\n";
                lineb.clear();
            }
            lineb += (lineb.empty() ? "" : " ") + word;
        };
        for (size_t i = 0; i < moves.size(); i++) {
            // When Black begins, index 0 is Black's move: (0 % 2 == 1) is false, which differs
            // from black_first. The number goes up after each Black move, so a game from Black's
            // move 12 starts "12..." and goes on with "13.".
            bool is_black = ((i % 2) == 1) != black_first;
            if (!is_black)
                add(std::to_string(fullmove) + ".");
            else if (i == 0)
                add(std::to_string(fullmove) + "...");
            add(moves[i].san);
            if (!moves[i].comment.empty())
                add("{" + moves[i].comment + "}");
            if (is_black)
                fullmove++;
        }
        add("{" + r.reason + "}");
        add(res);
        pgn += text + lineb + "\n\n";
    }

    std::lock_guard<std::mutex> lock(shared.mu);
    if (shared.pgn) {
        fputs(pgn.c_str(), shared.pgn);
        // Flushed per game, so finished games are in the file even if the program is killed later.
        fflush(shared.pgn);
    }
    shared.played++;
    // Exact comparison is sound here: the points are only ever 0, 0.5 or 1, and one minus any of
    // these is exact too.
    if (a_points == 1)
        shared.wins++;
    else if (a_points == 0)
        shared.losses++;
    else
        shared.draws++;
    shared.endings[r.ending]++;
    if (r.fault_engine >= 0) {
        Faults& f = shared.faults[r.fault_engine];
        if (r.ending == END_TIME)
            f.time_losses++;
        else if (r.ending == END_ILLEGAL)
            f.illegal++;
        else if (r.ending == END_CRASH)
            f.crashes++;
        else if (r.ending == END_STALL)
            f.stalls++;
    }
    // Games 2k and 2k+1 share an opening with colours swapped and make pair k. Different workers
    // may play them, and they may finish in either order.
    size_t pair = (size_t)(game / 2);
    // Grown on demand, as the number of games may be open and a later pair can finish before an
    // earlier one. New entries start at zero points and zero games.
    if (pair >= shared.pair_points.size()) {
        shared.pair_points.resize(pair + 1, 0);
        shared.pair_games.resize(pair + 1, 0);
    }
    shared.pair_points[pair] += (int)std::lround(a_points * 2);
    // A pair counts only when both games are in: a win and a draw give 2 + 1 = 3 half-points and
    // go to box 3. If the match stops after one of them, that game stays in the win, draw and loss
    // figures but not here.
    if (++shared.pair_games[pair] == 2)
        shared.penta[(size_t)shared.pair_points[pair]]++;
    if (!s.quiet)
        printf("Game %" PRId64 " (%s vs %s, opening %zu): %s {%s}\n", game + 1, white.c_str(), black.c_str(),
               (size_t)shared.order[(size_t)(game / 2) % shared.order.size()] + 1, res.c_str(), r.reason.c_str());
    // Run after each game, but the pentanomial ratio moves only when a pair is completed. Games
    // that other workers finish after the decision are still recorded, and the final report works
    // the ratio out again with them.
    if (s.sprt) {
        double llr = s.trinomial ? sprt_llr_trinomial(shared.wins, shared.draws, shared.losses, s.sprt_params)
                                 : sprt_llr_pentanomial(shared.penta, s.sprt_params);
        shared.sprt = sprt_state(llr, s.sprt_params);
        if (shared.sprt != SprtState::CONTINUE)
            shared.stop = true;
    }
    if (s.rating_interval > 0 && shared.played % s.rating_interval == 0)
        fputs(standing(false).c_str(), stdout);
    fflush(stdout);
}

// Runs until the games are used up, the match is stopped or an engine can't be made ready, then
// shuts down its two processes.
void Worker::run() {
    std::vector<PlayedMove> moves;
    for (;;) {
        int64_t game;
        {
            std::lock_guard<std::mutex> lock(shared.mu);
            // Tested and counted under one lock, so no two workers get the same game and the total
            // is not overrun. A negative total means only the flags end the match.
            if (shared.stop || interrupted || (shared.total_games >= 0 && shared.next_game >= shared.total_games))
                break;
            game = shared.next_game++;
        }
        // Both games of a pair get the same opening, since game / 2 is the same for them: games 6
        // and 7 play round 3. Engine 0 has White in the even one.
        const Opening& op = shared.openings[shared.order[(size_t)(game / 2) % shared.order.size()]];
        bool a_white = game % 2 == 0;
        bool ok = ensure_ready(0) && ensure_ready(1);
        if (!ok) {
            // Stops the whole match, not just this worker: the other workers would face the same
            // engine, and main reports the failure through its exit status.
            std::lock_guard<std::mutex> lock(shared.mu);
            shared.failed = true;
            shared.stop = true;
            break;
        }
        moves.clear();
        GameResult r = play(game, op, a_white, &moves);
        if (r.aborted)
            break;
        record(game, op, a_white, r, moves);
    }
    // Reached on all ways out of the loop, so the engine processes don't outlive their worker.
    for (auto& e : engines_)
        e.stop();
}

// Does nothing but set an atomic flag, as little else is allowed in a signal handler. The workers
// see it before their next move, and main still prints the standing.
void on_signal(int) { interrupted = true; }

}  // namespace

int main(int argc, char** argv) {
    Settings s = parse_args(argc, argv);
    // Has to come before the openings are loaded, since the loaders already set up positions,
    // generate moves and make them.
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    shared.s = &s;

    if (s.openings_file.empty()) {
        shared.openings.push_back({START_FEN, {}});
    } else {
        std::string format = s.openings_format;
        if (format.empty()) {
            // The ending decides when format= is not given, in either case of letters: "book.PGN"
            // is read as PGN, anything else as EPD.
            std::string f = s.openings_file;
            std::string ext = f.size() >= 4 ? f.substr(f.size() - 4) : "";
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            format = ext == ".pgn" ? "pgn" : "epd";
        }
        shared.openings = format == "pgn" ? load_pgn(s.openings_file, s.plies) : load_epd(s.openings_file);
        // Ends here because the code below relies on at least one opening: n - 1 would wrap round
        // at zero, and the rounds are taken modulo n.
        if (shared.openings.empty()) {
            fprintf(stderr, "vantle-match: no openings in %s\n", s.openings_file.c_str());
            return 1;
        }
    }
    size_t n = shared.openings.size();
    shared.order.resize(n);
    for (size_t i = 0; i < n; i++)
        shared.order[i] = i;
    if (s.order == OpeningOrder::RANDOM) {
        // The chosen seed is stored back so that the first line of output can show it and the
        // order can be had again with seed=.
        if (!s.seed_given)
            s.seed = (uint64_t)time(nullptr);
        // Fisher-Yates with the engine of the standard, the same on every
        // system (std::shuffle's use of it is not).
        std::mt19937_64 rng(s.seed);
        for (size_t i = n - 1; i > 0; i--)
            std::swap(shared.order[i], shared.order[(size_t)(rng() % (i + 1))]);
    }
    // Done after the shuffle, so start= picks a place in the shuffled order and, with the same
    // seed, can carry on an earlier match. With 5 openings start=3 gives 2, 3, 4, 0, 1 in
    // sequential order, and start=8 gives the same.
    std::rotate(shared.order.begin(), shared.order.begin() + (ptrdiff_t)((size_t)(s.start - 1) % n),
                shared.order.end());
    shared.total_games = s.games >= 0 ? s.games : s.sprt ? -1 : (int64_t)(2 * n);

    if (!s.pgnout.empty()) {
        // Opened to append, so matches can gather in one file; the log below is started afresh
        // each time. Both are opened before any engine runs, so a bad path shows at once.
        shared.pgn = fopen(s.pgnout.c_str(), "a");
        if (!shared.pgn) {
            fprintf(stderr, "vantle-match: can't write %s: %s\n", s.pgnout.c_str(), strerror(errno));
            return 1;
        }
    }
    if (!s.logfile.empty()) {
        log_fp = fopen(s.logfile.c_str(), "w");
        if (!log_fp) {
            fprintf(stderr, "vantle-match: can't write %s: %s\n", s.logfile.c_str(), strerror(errno));
            return 1;
        }
        log_start = now_ms();
    }
    // Writing to an engine that has died would otherwise end the whole tool; ignored, the write
    // fails and the engine is charged with a crash.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    printf("%s vs %s: %s games, %zu openings, %s, %d at once", s.engines[0].name.c_str(), s.engines[1].name.c_str(),
           shared.total_games >= 0 ? std::to_string(shared.total_games).c_str() : "up to the SPRT's decision", n,
           tc_text(s.engines[0].limits).c_str(), s.jobs);
    if (s.order == OpeningOrder::RANDOM)
        printf(", openings shuffled with seed %" PRIu64, s.seed);
    printf("\n");
    fflush(stdout);

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threads;
    // All workers are made before the first thread starts. The threads hold references into this
    // vector, which must not grow or shrink while they run.
    for (int i = 0; i < s.jobs; i++)
        workers.emplace_back(new Worker(i + 1));
    for (auto& w : workers)
        threads.emplace_back([&w] { w->run(); });
    for (auto& t : threads)
        t.join();

    // The threads are done by now, but standing expects its caller to hold the lock.
    std::lock_guard<std::mutex> lock(shared.mu);
    // The standing line again unless the last game has just printed it.
    bool printed = s.rating_interval > 0 && shared.played > 0 && shared.played % s.rating_interval == 0;
    fputs(standing(true, !printed).c_str(), stdout);
    if (interrupted)
        printf("Match interrupted\n");
    if (shared.pgn)
        fclose(shared.pgn);
    if (log_fp)
        fclose(log_fp);
    // Comes after the report, so the games played before the failure are still shown and the files
    // closed.
    if (shared.failed) {
        fprintf(stderr, "vantle-match: an engine could not be started; match stopped\n");
        return 1;
    }
    return 0;
}
