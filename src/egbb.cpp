// egbb.cpp - loading and probing the bitbase library.
//
// The library numbers squares from a1 = 0, which is the engine's square
// XOR 56, and codes pieces White K Q R B N P = 1..6, Black = 7..12.
#include "egbb.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hash.h"
#include "settings.h"

using LoadFn = void (*)(char* path, int cache_size, int load_type);
using ProbeFn = int (*)(int side, int wking, int bking, int pc1, int sq1, int pc2, int sq2, int pc3, int sq3);

static void* egbb_hnd = nullptr;
static ProbeFn probe_egbb = nullptr;
static bool bitbases_loaded = false;

// Library piece codes by engine piece type; Black adds 6 (index 7 + type).
static const int pc_table[14] = {0, 6, 5, 4, 3, 2, 1, 0, 12, 11, 10, 9, 8, 7};

// The largest answer taken from the library as it is. Bitbase wins score
// VAL_BITBASE_WIN + answer - ply and must stay below the mate range whatever
// the ply, or a bitbase win would pass for a mate (and an answer near the
// int limits would overflow the sum): larger answers count as this one.
constexpr int EGBB_MAX_ANSWER = VAL_MATE_THRESHOLD - VAL_BITBASE_WIN - 1;

// A library that crashes while it is opened or while it loads its files
// would otherwise take the engine down with a bare signal and no word on
// the cause. During those calls a handler names the library on standard
// error and then lets the signal end the program as it would have: the
// library's state (and maybe the heap) is beyond repair, so carrying on
// without bitbases is not safe.
static char crash_msg[512];
static size_t crash_len = 0;
static const int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
static struct sigaction saved_actions[sizeof crash_signals / sizeof crash_signals[0]];

static void on_library_crash(int sig) {
    char text[32] = " (signal ";
    size_t n = strlen(text);
    char digits[12];
    int nd = 0;
    for (int v = sig; v > 0 && nd < 11; v /= 10)
        digits[nd++] = (char)('0' + v % 10);
    while (nd > 0)
        text[n++] = digits[--nd];
    text[n++] = ')';
    text[n++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, crash_msg, crash_len);
    ignored = write(STDERR_FILENO, text, n);
    ignored = write(STDERR_FILENO, "Aborted.\n", 9);
    (void)ignored;
    // With the default action restored, the signal (raised again for one
    // that was sent, repeated by the faulting instruction otherwise) ends
    // the program once this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

static void guard_library_calls(const char* path) {
    snprintf(crash_msg, sizeof crash_msg, "Bitbase library %s crashed while loading", path);
    crash_len = strlen(crash_msg);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_library_crash;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; i++)
        sigaction(crash_signals[i], &sa, &saved_actions[i]);
}

static void unguard_library_calls() {
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; i++)
        sigaction(crash_signals[i], &saved_actions[i], nullptr);
}

bool bitbases_are_loaded() { return bitbases_loaded; }

void unload_bitbases() {
    if (egbb_hnd)
        dlclose(egbb_hnd);
    egbb_hnd = nullptr;
    probe_egbb = nullptr;
    bitbases_loaded = false;
}

// A failure of the load: told as it always was (failure null), or, for an
// interface that takes the engine's standard error for a failed start,
// described in *failure without the system's wording (which goes to the
// log only, when it is on).
static bool load_failed(std::string* failure, const std::string& text, const char* system_text = nullptr) {
    if (!failure) {
        if (system_text)
            my_notice("%s: %s", text.c_str(), system_text);
        else
            my_notice("%s", text.c_str());
    } else {
        *failure = text;
        update_log("%s%s%s\n", text.c_str(), system_text ? ": " : "", system_text ? system_text : "");
    }
    return false;
}

bool load_bitbases(std::string* failure) {
    s64 cache_size = settings.egbb_cache_size;
    int load_type = settings.egbb_load_type;
    ASSERT(cache_size >= 0);
    ASSERT(load_type != EGBB_OFF);
    if (bitbases_loaded) {
        my_error("Bitbases are already loaded");
        return false;
    }
    char path[256];
    strlcpy(path, settings.egbb_path, sizeof path);
    strlcat(path, "egbbso.so", sizeof path);
    // No library in the folder (or no folder) is the usual case of an
    // interface that names a folder of its own: no bitbases, nothing wrong.
    struct stat st;
    if (failure && stat(path, &st) != 0)
        return load_failed(failure, std::string("no bitbase library ") + path);
    // The library's constructors run inside dlopen: guard from there on.
    guard_library_calls(path);
    egbb_hnd = dlopen(path, RTLD_LAZY);
    if (!egbb_hnd) {
        unguard_library_calls();
        const char* why = dlerror();
        return load_failed(failure, std::string("Can't load egbb library ") + path, why ? why : "unknown error");
    }
    LoadFn load = (LoadFn)dlsym(egbb_hnd, "load_egbb_5men");
    if (!load) {
        unload_bitbases();
        unguard_library_calls();
        return load_failed(failure, "Can't find bitbase load function");
    }
    probe_egbb = (ProbeFn)dlsym(egbb_hnd, "probe_egbb_5men");
    if (!probe_egbb) {
        unload_bitbases();
        unguard_library_calls();
        return load_failed(failure, "Can't find bitbase probe function");
    }
    // The library takes its cache size as an int.
    int cache = cache_size > 2147483647 ? 2147483647 : (int)cache_size;
    load(settings.egbb_path, cache, load_type);
    unguard_library_calls();
    bitbases_loaded = true;
    return true;
}

int probe_bitbases(const Board* board, int ply, int depth) {
    if (!bitbases_loaded)
        return VAL_NONE;
    int n = popcount(board->all_pcs);
    if (n > settings.egbb_max_men)
        return VAL_NONE;
    if (depth <= 0) {
        switch (settings.egbb_load_type) {
        case EGBB_NONE:
            return VAL_NONE;
        case EGBB_4MEN:
        case EGBB_SMART:
            if (n > 4)
                return VAL_NONE;
            break;
        case EGBB_5MEN:
            break;
        default:
            fatal_error("Invalid egbb load type");
        }
    }
    if (ply < (2 * ply + 2 * depth) / 3) {
        Move last = board->posp->move;
        if (!get_capt(last) && get_pc(last) != PAWN)
            return VAL_NONE;
    }
    int pcs[3] = {0, 0, 0}, sqs[3] = {0, 0, 0}, slot = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        for (u64 bb = board->pcs[c][ALL] & ~board->pcs[c][KING]; bb && slot < 3;) {
            int sq = pop_lsb(&bb);
            pcs[slot] = pc_table[7 * c + board->mailbox[sq]];
            sqs[slot++] = sq ^ 56;
        }
    }
    int r = probe_egbb(board->color, board->king_sq[WHITE] ^ 56, board->king_sq[BLACK] ^ 56, pcs[0], sqs[0], pcs[1],
                       sqs[1], pcs[2], sqs[2]);
    if (r == 99999)
        return VAL_NONE;
    if (r > EGBB_MAX_ANSWER)
        r = EGBB_MAX_ANSWER;
    else if (r < -EGBB_MAX_ANSWER)
        r = -EGBB_MAX_ANSWER;
    if (r > 0)
        return r + VAL_BITBASE_WIN - ply;
    if (r < 0)
        return r - VAL_BITBASE_WIN + ply;
    return 0;
}
