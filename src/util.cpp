// util.cpp - reporting, logging and the small shared utilities.
#include "util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include "settings.h"

// Messages, log text and helpers that the rest of the program leans on. A report is formatted into
// a fixed 256-byte buffer, goes to standard error, and is repeated in the error log when
// set_error_log has switched that on; the fatal variants then end the process with status 1. The
// log is opened and closed for each entry, relative to the current directory, so no handle stays
// open between calls. The remaining code is independent of that path: bounded string copying,
// number parsing, huge-page tables, the clock, and console input and output.
static const char* ERRLOG = "errlog.txt";

bool big_endian = false;

// Looks at the byte of a 16-bit 1 stored at the lowest address: 1 on a little-endian machine, 0 on
// a big-endian one. big_endian reads false until this has run.
void init_endian() {
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    big_endian = first == 0;
}

// Turns "src/uci.cpp" into "uci". The result lives in one static buffer, so the next call
// overwrites it; copy it to keep it.
const char* module_name(const char* path) {
    static char name[256];
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    strlcpy(name, base, sizeof name);
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = '\0';
    return name;
}

// Whether errors and dates also go to the error log (the "logfile" setting).
static bool error_log_on = false;

void set_error_log(bool on) { error_log_on = on; }

// Append already formatted text to the error log. The log's own failure
// goes to standard error only, so it cannot recurse.
static void append_log(const char* text, bool with_date) {
    if (!error_log_on)
        return;
    FILE* fp = fopen(ERRLOG, "a");
    if (!fp) {
        fprintf(stderr, "Can't open file %s: %s\n", ERRLOG, strerror(errno));
        return;
    }
    fputs(text, fp);
    // The date continues the caller's text on the same line, as in "Aborted at " followed by the
    // time, and supplies the newline.
    if (with_date) {
        char date[64];
        time_t t = time(nullptr);
        struct tm* lt = localtime(&t);
        if (!lt || strftime(date, sizeof date, "%H:%M:%S %m/%d/%Y", lt) == 0)
            strlcpy(date, "<no date>", sizeof date);
        fprintf(fp, "%s\n", date);
    }
    my_close(fp, ERRLOG);
}

// Format into a growing buffer: the log writers keep long text uncut.
static char* vformat(const char* format, va_list ap) {
    va_list ap2;
    // The first vsnprintf, which only measures, uses up its argument list, so it works on a copy
    // and leaves ap for the real formatting.
    va_copy(ap2, ap);
    int len = vsnprintf(nullptr, 0, format, ap2);
    va_end(ap2);
    if (len < 0)
        len = 0;
    char* buf = (char*)malloc((size_t)len + 1);
    if (!buf)
        return nullptr;
    vsnprintf(buf, (size_t)len + 1, format, ap);
    // The caller frees the buffer; null means no memory, and the log writers then drop the entry.
    return buf;
}

void update_log(const char* format, ...) {
    if (!error_log_on)
        return;
    va_list ap;
    va_start(ap, format);
    char* text = vformat(format, ap);
    va_end(ap);
    if (text) {
        append_log(text, false);
        free(text);
    }
}

void log_date(const char* format, ...) {
    if (!error_log_on)
        return;
    va_list ap;
    va_start(ap, format);
    char* text = vformat(format, ap);
    va_end(ap);
    if (text) {
        append_log(text, true);
        free(text);
    }
}

static void report(const char* text) {
    fprintf(stderr, "%s\n", text);
    // The text is passed as an argument, not as the format, so a percent sign in a file name is
    // not interpreted a second time.
    update_log("%s\n", text);
}

// Format a report into msg (256 bytes), cut at 255 characters; with a
// reason, ": " and the system's text for errno follow the message.
static void format_report(char* msg, bool with_reason, const char* format, va_list ap) {
    // Taken first, before the formatting below can change errno.
    const char* reason = strerror(errno);
    char text[256];
    vsnprintf(text, sizeof text, format, ap);
    if (with_reason) {
        char full[600];
        snprintf(full, sizeof full, "%s: %s", text, reason);
        strlcpy(msg, full, 256);
    } else
        strlcpy(msg, text, 256);
}

[[noreturn]] static void abort_program(const char* text) {
    report(text);
    fprintf(stderr, "Aborted.\n");
    log_date("Aborted at ");
    exit(1);
}

void my_error(const char* format, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, format);
    format_report(msg, false, format, ap);
    va_end(ap);
    report(msg);
}

// Notices given before the UCI session began (at start-up, from the
// configuration), sent as info strings once it has.
static bool uci_notices = false;
static char pending_notices[8][256];
static int npending_notices = 0;

void my_notice(const char* format, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, format);
    format_report(msg, false, format, ap);
    va_end(ap);
    report(msg);
    if (uci_notices)
        printf("info string %s\n", msg);
    else if (npending_notices < 8)
        strlcpy(pending_notices[npending_notices++], msg, sizeof pending_notices[0]);
}

void start_uci_notices() {
    uci_notices = true;
    for (int i = 0; i < npending_notices; i++)
        printf("info string %s\n", pending_notices[i]);
    npending_notices = 0;
}

void stop_uci_notices() {
    uci_notices = false;
    npending_notices = 0;
}

void my_perror(const char* format, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, format);
    format_report(msg, true, format, ap);
    va_end(ap);
    report(msg);
}

void fatal_error(const char* format, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, format);
    format_report(msg, false, format, ap);
    va_end(ap);
    abort_program(msg);
}

void fatal_perror(const char* format, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, format);
    format_report(msg, true, format, ap);
    va_end(ap);
    abort_program(msg);
}

// fclose writes out what is still buffered, so a full disk may show up only here; a failure ends
// the program.
void my_close(FILE* fp, const char* filename) {
    ASSERT(fp != NULL);
    ASSERT(filename != NULL);
    if (fclose(fp) != 0) {
        my_perror("Can't close file %s", filename);
        exit(1);
    }
}

bool file_exists(const char* path) {
    ASSERT(path != NULL);
    // Looked at rather than opened: opening a named pipe for reading waits
    // for a writer, for ever when none comes. Something that is no regular
    // file is there all the same; its readers refuse it with their words.
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// How long a named pipe may stay without anything written to it before
// its reader gives up, and how often the reader looks for a quit signal.
static const int PIPE_WAIT_MS = 5000;
static const int PIPE_POLL_MS = 100;

FILE* open_input_file(const char* path, bool stream_ok, const char** refusal) {
    ASSERT(path != NULL);
    ASSERT(refusal != NULL);
    *refusal = nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    bool pipe = S_ISFIFO(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    if (!S_ISREG(st.st_mode) && !((pipe || device) && stream_ok)) {
        close(fd);
        *refusal = file_kind(st.st_mode);
        return nullptr;
    }
    if (pipe) {
        // Opened without waiting for a writer; now wait for its first
        // words (or its end), though not for ever and not past a signal
        // that ends the program.
        struct pollfd p = {fd, POLLIN, 0};
        int waited = 0, r;
        while ((r = poll(&p, 1, PIPE_POLL_MS)) <= 0) {
            waited += PIPE_POLL_MS;
            if ((r < 0 && errno != EINTR) || waited >= PIPE_WAIT_MS || quit_requested()) {
                close(fd);
                *refusal = "a pipe that nothing writes to";
                return nullptr;
            }
        }
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE* fp = fdopen(fd, "r");
    if (!fp) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}

// Returns the full length of src, so a result of size or more means the copy was cut: "abcdef"
// with size 4 stores "abc" and returns 6. With size 0 nothing is written.
size_t strlcpy(char* dst, const char* src, size_t size) {
    size_t len = strlen(src);
    if (size) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

// size is the whole of dst, not the room left. If dst has no terminator within size, it is left
// untouched.
size_t strlcat(char* dst, const char* src, size_t size) {
    size_t dlen = strnlen(dst, size);
    if (dlen == size)
        return size + strlen(src);
    return dlen + strlcpy(dst + dlen, src, size - dlen);
}

s64 read_s64(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    s64 v = 0;
    // Once v reaches 10^14 further digits are skipped, not added, so v stays below 10^15 and
    // cannot overflow. Parsing stops at the first non-digit: "12x" gives 12, "abc" gives 0.
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 100000000000000LL)
            v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

static bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool parse_s64(const char* s, s64* value) {
    while (is_white(*s))
        s++;
    const char* p = s;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        p++;
    while (is_white(*p))
        p++;
    if (*p)
        return false;
    *value = read_s64(s);
    return true;
}

int read_int(const char* s) {
    s64 v = read_s64(s);
    return v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : (int)v;
}

#if !defined(MAP_ANONYMOUS) && defined(MAP_ANON)
#define MAP_ANONYMOUS MAP_ANON
#endif

static const size_t HUGE_PAGE = (size_t)1 << 21;

// The mapping's length for a table of bytes: whole huge pages.
static size_t large_size(size_t bytes) {
    size_t size = bytes + (HUGE_PAGE - 1);
    // Rounds up to 2 MiB steps: 3000000 bytes become 4194304. A sum that wraps around yields 0,
    // which alloc_large rejects.
    return size < bytes ? 0 : size & ~(HUGE_PAGE - 1);
}

void* alloc_large(size_t bytes) {
    size_t size = large_size(bytes ? bytes : 1);
    if (!size || size + HUGE_PAGE < size) {
        errno = ENOMEM;
        return nullptr;
    }
    // Map a huge page more than needed and trim both ends to the boundary.
    void* p = mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        // With a 2 MiB table mapped at 0x100000, aligned is 0x200000: 1 MiB is cut off in front
        // and 1 MiB behind.
        uintptr_t start = (uintptr_t)p, aligned = (start + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
        if (aligned > start)
            munmap(p, aligned - start);
        if (aligned + size < start + size + HUGE_PAGE)
            munmap((void*)(aligned + size), start + size + HUGE_PAGE - (aligned + size));
        p = (void*)aligned;
#ifdef MADV_HUGEPAGE
        // Only a hint: where huge pages are off, plain pages serve.
        madvise(p, size, MADV_HUGEPAGE);
#endif
        return p;
    }
    // A crowded address space (32-bit) may hold the table but not the slack.
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // This mapping is aligned to ordinary pages only.
    return p == MAP_FAILED ? nullptr : p;
}

// Needs the same byte count as alloc_large was given, since the mapped length is recomputed from
// it.
void free_large(void* p, size_t bytes) {
    if (p)
        munmap(p, large_size(bytes ? bytes : 1));
}

u64 get_available_memory() {
#ifdef __linux__
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, f))
            found = sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
        fclose(f);
        if (found)
            return (u64)kb * 1024;
    }
#endif
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        return (u64)pages * (u64)page;
#endif
    return 0;
}

// Wall-clock time, so it can jump when the system clock is set.
s64 get_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (s64)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int get_nproc() {
#ifdef __linux__
    // The processors this process may run on: under "taskset -c 4-5" or a
    // container's CPU set that is fewer than are online, and threads beyond
    // them only take turns.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
#endif
#ifdef _SC_NPROCESSORS_ONLN
    return (int)sysconf(_SC_NPROCESSORS_ONLN);
#else
    return 0;
#endif
}

// count is also the bar's width: 3 of 10 draws " 30% [===>      ]". The carriage return redraws
// over the previous bar.
void progressbar(int count, int done) {
    printf("\r%3d%% [", count > 0 ? done * 100 / count : 0);
    for (int i = 0; i < count; i++)
        putchar(i < done ? '=' : i == done ? '>' : ' ');
    putchar(']');
}

void clear_buf(FILE* fp) {
    int c;
    while ((c = fgetc(fp)) != EOF && c != '\n' && c != '\r')
        ;
}

int fgetline(char* buf, int limit, FILE* fp) {
    ASSERT(buf != NULL);
    ASSERT(limit > 1);
    ASSERT(fp != NULL);
    int n = 0;
    for (;;) {
        int c = fgetc(fp);
        if (c == EOF) {
            buf[n] = '\0';
            return -1;
        }
        if (c == '\n' || c == '\r') {
            buf[n] = '\0';
            return n;
        }
        buf[n++] = (char)c;
        if (n == limit - 1) {
            buf[n] = '\0';
            fprintf(stderr, "fgetline: Input too long (max %d characters)\n", limit);
            // Drops the rest of the long line, so the next call does not start in its middle.
            clear_buf(fp);
            return -1;
        }
    }
}
