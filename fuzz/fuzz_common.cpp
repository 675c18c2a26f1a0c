// fuzz_common.cpp - the shared set-up of the fuzz targets.
#include "fuzz_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/common_interface_defs.h>

#include "book.h"
#include "eval.h"
#include "hash.h"
#include "linereader.h"
#include "movegen.h"

// A small table keeps each run cheap to clear.
static const int FUZZ_HASH_MB = 1;

static bool initialized = false;
static char work_dir[256];
static int stdin_writer = -1;
static Settings base_settings;
static u64 base_hash_entries = 0;

void fuzz_fail(const char* file, int line, const char* cond) {
    // Through the sanitizers' report channel: libFuzzer's -close_fd_mask
    // silences standard error but keeps that one.
    char text[512];
    snprintf(text, sizeof text, "%s:%d: fuzz check failed: %s", module_name(file), line, cond);
    fprintf(stderr, "%s\n", text);
    __sanitizer_report_error_summary(text);
    abort();
}

// Remove a working folder and the files in it (it holds no folders).
static void remove_dir(const char* path) {
    DIR* dir = opendir(path);
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        std::string file = std::string(path) + "/" + entry->d_name;
        unlink(file.c_str());
    }
    closedir(dir);
    rmdir(path);
}

static void remove_work_dir() {
    if (chdir("/") == 0)
        remove_dir(work_dir);
}

// libFuzzer leaves through _Exit after a crash, a timeout or a signal, so
// the folders of such runs stay behind: those whose process is gone are
// removed at the next start.
static void remove_stale_dirs(const char* tmp) {
    DIR* dir = opendir(tmp);
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        long pid;
        char rest;
        if (sscanf(entry->d_name, "vantle-fuzz-%ld%c", &pid, &rest) != 1 || pid <= 0)
            continue;
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH)
            remove_dir((std::string(tmp) + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}

static void write_text(const char* name, const char* text) {
    FILE* fp = fopen(name, "w");
    if (!fp || fputs(text, fp) < 0 || fclose(fp) != 0) {
        perror(name);
        abort();
    }
}

// Files the command-line targets may name: a PGN game, a list of PGN files
// and a test suite.
static void write_fixtures() {
    write_text("g.pgn",
               "[Event \"?\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 {c (d)} Nc6 (2... d6 3. d4) 3. Bb5 a6 1-0\n\n"
               "[Result \"0-1\"]\n1.d4 d5 2.c4 e6 3.Nc3 Nf6 4.Bg5 Be7 0-1\n");
    write_text("l.txt", "g.pgn\nno.pgn\n\ng.pgn");
    write_text("t.epd",
               "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate\";\n\n"
               "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Bb5; id \"open\";\n"
               "8/8/8/8/8/8/8/8 w - - bm e4;\n");
}

void fuzz_init() {
    if (initialized)
        return;
    initialized = true;

    // Standard output goes nowhere: the engine talks a lot. When it is
    // kept, it is unbuffered as in the engine, so that a crash loses none.
    if (getenv("VANTLE_FUZZ_VERBOSE"))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, 1) < 0) {
            perror("/dev/null");
            abort();
        }
        close(null_fd);
    }
    // Standard input is a pipe whose write end stays open: a search that
    // polls it finds nothing, and the command-line targets write their
    // lines into it. The descriptors are moved above the standard three.
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        abort();
    }
    stdin_writer = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    if (stdin_writer < 0 || dup2(fds[0], 0) < 0) {
        perror("pipe");
        abort();
    }
    close(fds[1]);
    if (fds[0] != 0)
        close(fds[0]);
    setvbuf(stdin, nullptr, _IONBF, 0);

    const char* tmp = getenv("TMPDIR");
    if (!tmp || !*tmp)
        tmp = "/tmp";
    remove_stale_dirs(tmp);
    snprintf(work_dir, sizeof work_dir, "%s/vantle-fuzz-%ld", tmp, (long)getpid());
    remove_dir(work_dir);
    if (mkdir(work_dir, 0700) != 0 || chdir(work_dir) != 0) {
        perror(work_dir);
        abort();
    }
    atexit(remove_work_dir);
    write_fixtures();

    // The start-up of the engine, without the configuration file, the book
    // file and the bitbases of the user.
    settings.book_file[0] = '\0';
    settings.perft_threads = 2;
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    set_hash_size(FUZZ_HASH_MB);
    init_hash();
    base_settings = settings;
    base_hash_entries = get_hash_size();
}

bool skip_known() {
    static const bool skip = getenv("VANTLE_FUZZ_SKIP_KNOWN") && *getenv("VANTLE_FUZZ_SKIP_KNOWN") == '1';
    return skip;
}

int fuzz_stdin_writer() { return stdin_writer; }

void fuzz_drain_stdin() {
    int flags = fcntl(0, F_GETFL);
    fcntl(0, F_SETFL, flags | O_NONBLOCK);
    char buf[4096];
    while (read(0, buf, sizeof buf) > 0) {
    }
    fcntl(0, F_SETFL, flags);
    clearerr(stdin);
    input_reset();
}

void restore_settings() {
    bool resize = get_hash_size() != base_hash_entries || !hash_table;
    settings = base_settings;
    if (resize) {
        set_hash_size(FUZZ_HASH_MB);
        init_hash();
    }
}

std::string fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* fp = fopen(name, "wb");
    if (!fp || (size && fwrite(data, 1, size, fp) != size) || fclose(fp) != 0) {
        perror(name);
        abort();
    }
    return std::string(work_dir) + "/" + name;
}

void fuzz_remove_logs() {
    unlink("gamelog.txt");
    unlink("games.pgn");
    unlink("errlog.txt");
    unlink("book.bin");
}

bool same_position(const Board* a, const Board* b) {
    if (a->nplies != b->nplies || a->color != b->color || a->phase != b->phase || a->all_pcs != b->all_pcs)
        return false;
    if (a->posp != &a->pos[a->nplies] || b->posp != &b->pos[b->nplies])
        return false;
    for (int c = WHITE; c <= BLACK; c++) {
        if (a->king_sq[c] != b->king_sq[c] || a->material[c] != b->material[c])
            return false;
        for (int t = ALL; t <= RQ; t++)
            if (a->pcs[c][t] != b->pcs[c][t])
                return false;
    }
    if (memcmp(a->mailbox, b->mailbox, sizeof a->mailbox) != 0)
        return false;
    // The castling squares, and the game they belong to.
    if (a->chess960 != b->chess960 || memcmp(a->castle_king, b->castle_king, sizeof a->castle_king) != 0 ||
        memcmp(a->castle_rook, b->castle_rook, sizeof a->castle_rook) != 0)
        return false;
    const PosInfo *p = a->posp, *q = b->posp;
    return p->castle_rights == q->castle_rights && p->ep_sq == q->ep_sq && p->fifty == q->fifty &&
           p->in_check == q->in_check && p->move == q->move && p->pawn_key == q->pawn_key && p->key == q->key;
}

bool keys_are_fresh(const Board* board) {
    static Board fresh;
    copy_board(&fresh, board);
    comp_hash_key(&fresh);
    return fresh.posp->key == board->posp->key && fresh.posp->pawn_key == board->posp->pawn_key;
}
