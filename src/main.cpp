// main.cpp - start-up, the configuration file and shutdown.
#include "main.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotate.h"
#include "chess.h"
#include "book.h"
#include "debug.h"
#include "egbb.h"
#include "eval.h"
#include "game.h"
#include "play.h"
#include "hash.h"
#include "input.h"
#include "linereader.h"
#include "movegen.h"
#include "nnue.h"
#include "options.h"
#include "polyglot.h"
#include "smp.h"
#include "strength.h"

static const char* CONFIG_FILE = "vantle.conf";
static const char* BOOK_FILE = "book.bin";

// Whether a value is a whole number of at least 1 (text-to-integer reading:
// trailing text after the digits is ignored).
static bool positive_value(const char* value, s64 max, s64* out) {
    s64 v = read_s64(value);
    if (v < 1 || v > max)
        return false;
    *out = v;
    return true;
}

static bool on_off(const char* value, bool* out) {
    if (!strcmp(value, "on"))
        *out = true;
    else if (!strcmp(value, "off"))
        *out = false;
    else
        return false;
    return true;
}

void set_config_option(const char* key, const char* value) {
    ASSERT(key != NULL);
    ASSERT(value != NULL);
    s64 n;
    bool flag;
    if (!strcmp(key, "hash")) {
        if (positive_value(value, INT64_MAX, &n))
            set_hash_size(n);
        else
            my_error("config: invalid hash size: %s", value);
    } else if (!strcmp(key, "egbb_5men")) {
        if (on_off(value, &flag))
            settings.egbb_max_men = flag ? 5 : 4;
        else
            my_error("config: invalid egbb_5men type: %s", value);
    } else if (!strcmp(key, "egbb_load_type")) {
        int type = -1;
        for (int i = 0; i <= EGBB_OFF; i++)
            if (!strcmp(value, egbb_load_type_names[i]))
                type = i;
        if (type >= 0) {
            settings.egbb_load_type = type;
            settings.egbb_type_chosen = true;
        } else
            my_error("config: invalid egbb load type: %s", value);
    } else if (!strcmp(key, "egbb_cache")) {
        if (positive_value(value, INT64_MAX / 1048576, &n))
            settings.egbb_cache_size = n * 1048576;
        else
            my_error("config: invalid egbb size: %s", value);
    } else if (!strcmp(key, "bookmode")) {
        if (!strcmp(value, "off"))
            settings.book_mode = BOOK_OFF;
        else if (!strcmp(value, "mem"))
            settings.book_mode = BOOK_MEM;
        else if (!strcmp(value, "disk"))
            settings.book_mode = BOOK_DISK;
        else
            my_error("config: invalid book mode: %s", value);
    } else if (!strcmp(key, "egbb_path")) {
        if (*value) {
            strlcpy(settings.egbb_path, value, sizeof settings.egbb_path);
            size_t len = strlen(settings.egbb_path);
            if (settings.egbb_path[len - 1] != '/')
                strlcat(settings.egbb_path, "/", sizeof settings.egbb_path);
        }
    } else if (!strcmp(key, "learn")) {
        if (on_off(value, &flag))
            settings.book_learning = flag;
        else
            my_error("config: invalid learning mode: %s", value);
    } else if (!strcmp(key, "logfile")) {
        if (on_off(value, &flag)) {
            settings.use_logfile = flag;
            set_error_log(flag);
        } else
            my_error("config: invalid logfile mode: %s", value);
    } else if (!strcmp(key, "cores")) {
        if (positive_value(value, MAX_SEARCH_THREADS, &n))
            settings.search_threads = (int)n;
        else
            my_error("config: invalid core count: %s", value);
    } else if (!strcmp(key, "threads")) {
        if (positive_value(value, 2147483647, &n))
            settings.perft_threads = (int)n;
        else
            my_error("config: invalid thread count: %s", value);
    } else if (!strcmp(key, "search")) {
        int style = parse_search_style(value);
        if (style >= 0)
            options.search_style = style;
        else
            my_error("config: invalid search style: %s", value);
    } else if (!strcmp(key, "limit_strength")) {
        if (on_off(value, &flag))
            strength.limit = flag;
        else
            my_error("config: invalid limit_strength mode: %s", value);
    } else if (!strcmp(key, "elo")) {
        if (positive_value(value, STRENGTH_MAX_ELO, &n) && n >= STRENGTH_MIN_ELO)
            strength.elo = (int)n;
        else
            my_error("config: invalid elo (%d to %d): %s", STRENGTH_MIN_ELO, STRENGTH_MAX_ELO, value);
    } else if (!strcmp(key, "evalfile")) {
        std::string error;
        if (*value && !nnue_load(value, &error))
            my_error("config: %s", error.c_str());
    } else if (!strcmp(key, "nnue")) {
        if (on_off(value, &flag))
            nnue_set_use(flag);
        else
            my_error("config: invalid nnue mode: %s", value);
    } else if (!polyglot_config_option(key, value))
        my_error("config: invalid option: %s", key);
}

void parse_config_file(const char* path) {
    ASSERT(path != NULL);
    const char* refusal;
    FILE* fp = open_input_file(path, false, &refusal);
    if (!fp) {
        // No configuration file at all is the normal case and stays quiet:
        // XBoard reads the engine's standard error too and gives up on an
        // engine that reports "No such file or directory" as it starts.
        if (refusal)
            my_error("Can't read file %s: it is %s", path, refusal);
        else if (errno != ENOENT)
            my_perror("Can't open file %s", path);
        return;
    }
    char key[256] = "", value[256] = "";
    char* text = key;
    int count = 0;
    bool quote = false;
    for (;;) {
        int c = fgetc(fp);
        if (c == EOF || c == '\n') {
            // A line ends (a last line without its line end counts too).
            quote = false;
            if (count > 0) {
                text[count < 256 ? count : 255] = '\0';
                if (text == key)
                    my_error("config: no value for option: %s", key);
                else
                    set_config_option(key, value);
            }
            if (c == EOF)
                break;
            text = key;
            key[0] = value[0] = '\0';
            count = 0;
            continue;
        }
        if (!quote) {
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c == '#') {
                // The line end goes with the comment: comments stand alone.
                clear_buf(fp);
                continue;
            }
            if (c == '=') {
                if (count == 0) {
                    my_error("Error in config file");
                    break;
                }
                text[count < 256 ? count : 255] = '\0';
                text = value;
                count = 0;
                continue;
            }
        }
        if (c == '"') {
            quote = !quote;
            continue;
        }
        if (count >= 256)
            break;  // past an overlong text the rest of the file is ignored
        count++;
        if (count == 256) {
            text[255] = '\0';
            my_error("Config string too long");
        } else
            text[count - 1] = (char)c;
    }
    my_close(fp, path);
}

// A variable that is set but empty counts as unset, as the XDG conventions
// have it: an empty XDG_DATA_HOME must not put the book at /vantle/.
static const char* get_env(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

void get_config_path(char* path) {
    char candidate[256];
    const char* xdg = get_env("XDG_CONFIG_HOME");
    const char* home = get_env("HOME");
    if (xdg) {
        strlcpy(candidate, xdg, sizeof candidate);
        strlcat(candidate, "/vantle/", sizeof candidate);
    } else if (home) {
        strlcpy(candidate, home, sizeof candidate);
        strlcat(candidate, "/.config/vantle/", sizeof candidate);
    } else {
        strlcpy(path, CONFIG_FILE, 256);
        return;
    }
    strlcat(candidate, CONFIG_FILE, sizeof candidate);
    if (!file_exists(candidate) && file_exists(CONFIG_FILE))
        strlcpy(path, CONFIG_FILE, 256);
    else
        strlcpy(path, candidate, 256);
}

static void get_book_path() {
    const char* xdg = get_env("XDG_DATA_HOME");
    const char* home = get_env("HOME");
    char* path = settings.book_file;
    if (xdg) {
        strlcpy(path, xdg, 256);
        strlcat(path, "/vantle/", 256);
    } else if (home) {
        strlcpy(path, home, 256);
        strlcat(path, "/.local/share/vantle/", 256);
    }
    if (!xdg && !home) {
        strlcpy(path, BOOK_FILE, 256);
        return;
    }
    strlcat(path, BOOK_FILE, 256);
    if (!file_exists(path) && file_exists(BOOK_FILE))
        strlcpy(path, BOOK_FILE, 256);
}

void initialize(GameState* chess) {
    printf("%s %s QX by Orvel Durnwexel\n\n", VANTLE_NAME, VANTLE_VERSION);
    printf("Build date: %s\n", __DATE__);
    printf("Debugging level: %d\n", 1);
    printf("Optimized for %d-bit\n", (int)(sizeof(void*) * 8));
    printf("\nInitializing...\n");

    init_chess(chess);
    init_console();
    chess->time_increment = 2000;
    init_endian();
    init_movegen();
    init_eval();
    nnue_init();  // the built-in network, unless the configuration loaded one
    init_zobrist();
    init_hash();
    // The configured search threads wait from the start, so that the first
    // search spends none of its time creating them.
    set_search_threads(settings.search_threads);

    if (settings.perft_threads > 0)
        printf("Using %d threads (for perft)\n", settings.perft_threads);
    else {
        int n = get_nproc();
        if (n <= 0) {
            my_error("Can't detect CPU count, assuming 1\n");
            settings.perft_threads = 1;
        } else {
            printf("Found %d CPUs\n", n);
            settings.perft_threads = n;
        }
    }

    get_book_path();
    switch (settings.book_mode) {
    case BOOK_MEM:
        printf("Using \"book in memory\" book mode\n");
        if (file_exists(settings.book_file)) {
            printf("Loading opening book to memory...\n");
            book_to_tree(settings.book_file, &chess->book);
        } else
            printf("No opening book was found\n");
        break;
    case BOOK_DISK:
        printf("Using \"book on disk\" book mode\n");
        if (!file_exists(settings.book_file)) {
            printf("No opening book was found\n");
            settings.book_mode = BOOK_OFF;
        }
        break;
    default:
        printf("Opening book is disabled\n");
        break;
    }

    if (settings.book_learning && settings.book_mode != BOOK_MEM) {
        my_error("Can't use learning in this book mode");
        settings.book_learning = false;
        printf("Book learning OFF\n");
    } else
        printf("Book learning %s\n", settings.book_learning ? "ON" : "OFF");
    polyglot_startup();

    if (settings.egbb_load_type == EGBB_OFF || !settings.egbb_path[0] || !load_bitbases())
        printf("Endgame bitbases disabled\n");
    else {
        printf(settings.egbb_max_men >= 5 ? "5-men egbbs enabled (if available)\n" : "5-men egbbs disabled\n");
        static const char* const names[] = {"none", "4-men", "smart", "5-men"};
        if (settings.egbb_load_type >= EGBB_NONE && settings.egbb_load_type <= EGBB_5MEN)
            printf("Egbb load type: %s\n", names[settings.egbb_load_type]);
        else
            my_error("Invalid egbb load type");
    }

    // What the searches will do, when it is not the default: a user can see
    // that a setting of the configuration took effect.
    if (options.search_style != SEARCH_CLASSIC)
        printf("Search style: %s\n", search_style_names[options.search_style == SEARCH_STRONG]);
    if (int elo = strength_elo())
        printf("Playing strength limited to Elo %d\n", elo);
    if (settings.search_threads != 1)
        printf("Search threads: %d\n", settings.search_threads);
    print_hash_size();
    printf("...Done\n\n");
    printf("Type \"help\" to display a list of commands\n");
}

void shutdown(GameState* chess) {
    if (settings.book_mode == BOOK_MEM)
        write_book(settings.book_file, chess->book);
    clear_avl(chess->book);
    chess->book = nullptr;
    polyglot_close();
    unload_bitbases();
    destroy_search_threads();
    destroy_hash();
    destroy_pawn_hash();
    log_date("Vantle exited at ");
}

static void on_quit_signal(int sig) {
    note_quit_signal(sig);
    input_wake();
}

void init_signals() {
    input_init_wake();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes resume; the waits that must notice the
    // signal (select) return at once anyway.
    sa.sa_flags = SA_RESTART;
    static const int quit_signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : quit_signals) {
        // A signal ignored from the start stays ignored (nohup, a shell's
        // background job).
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    // A closed output pipe is noticed as a failed write (quit_requested).
    signal(SIGPIPE, SIG_IGN);
}

// What every session does first: the configuration, unbuffered output,
// the signals and the log.
static void start_session() {
    char path[256];
    get_config_path(path);
    parse_config_file(path);
    setvbuf(stdout, nullptr, _IONBF, 0);
    init_signals();
    log_date("Vantle started at ");
}

int run_vantle() {
    start_session();
    // The game record holds two boards with their histories: too large for
    // the stack of every platform, so it lives in static storage.
    static GameState chess;
    initialize(&chess);
    new_game(&chess, START_FEN, BLACK);
    main_loop(&chess);
    shutdown(&chess);
    return 0;
}

int run_vantle_bench() {
    start_session();
    // The searches look at standard input between nodes, and an input that
    // has ended cancels them (a testing framework may start the program with
    // no input at all): an empty pipe, held open and never written, stands
    // in for it. SIGINT still ends the run.
    int fds[2];
    if (pipe(fds) == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        input_reset();
    }
    static GameState chess;
    initialize(&chess);
    BenchTotals totals;
    bool done = bench(&totals);
    if (done) {
        // The line a testing framework reads: nodes, and nodes per second
        // as the summary above counts them.
        u64 nps = totals.ms > 0 ? totals.nodes * 1000 / (u64)totals.ms : 0;
        printf("%" PRIu64 " nodes %" PRIu64 " nps\n", totals.nodes, nps);
    }
    shutdown(&chess);
    return done ? 0 : 1;
}

int run_vantle_annotate(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        printf("usage: vantle %s\n", annotate_usage());
        return 0;
    }
    AnnotateOptions opts;
    std::string error;
    if (!parse_annotate_args(words, &opts, &error)) {
        fprintf(stderr, "annotate: %s\nusage: vantle %s\n", error.c_str(), annotate_usage());
        return 2;
    }
    // The configuration sets the table's size; the book, the bitbases and
    // the console are not needed, and standard output stays free.
    char path[256];
    get_config_path(path);
    parse_config_file(path);
    init_signals();
    init_movegen();
    init_eval();
    init_zobrist();
    init_hash();
    int status = run_annotate(opts);
    destroy_search_threads();
    destroy_hash();
    destroy_pawn_hash();
    return status;
}
