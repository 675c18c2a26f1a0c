// linereader.cpp - standard input as whole lines, gathered without blocking.
//
// One buffer holds what has been read and not yet handed out: the lines
// before `end`, starting at `begin`; up to `scan` no line end was found.
// Reads go straight to descriptor 0 (select first, so a search never waits
// in read), in large pieces: a long line, even one that is dropped for its
// length, costs a few reads, not one per byte.
#include "linereader.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util.h"

static const size_t CHUNK = 65536;             // room offered to one read
static const size_t POLL_BUDGET = 1 << 20;     // taken in by one look without waiting
static const size_t KEEP = 4 * CHUNK;          // a larger, empty buffer is given back

static char* buf = nullptr;
static size_t cap = 0, begin = 0, end = 0, scan = 0;
static bool eof = false;          // read gave 0 (or failed): nothing more will come
static bool discarding = false;   // inside an overlong line: drop up to its end
static int wake_fds[2] = {-1, -1};

// Offset of the first '\n' or '\r' in p[0..n), n when there is none.
static size_t find_eol(const char* p, size_t n) {
    const char* nl = (const char*)memchr(p, '\n', n);
    size_t limit = nl ? (size_t)(nl - p) : n;
    const char* cr = (const char*)memchr(p, '\r', limit);
    return cr ? (size_t)(cr - p) : limit;
}

static bool take_line(const char** line, size_t* len) {
    size_t i = scan + find_eol(buf + scan, end - scan);
    if (i == end) {
        scan = end;
        return false;
    }
    buf[i] = '\0';
    *line = buf + begin;
    *len = i - begin;
    begin = scan = i + 1;
    return true;
}

// Room for one more read (and the terminator after it) at buf + end.
static void make_room() {
    if (cap - end >= CHUNK + 1)
        return;
    if (begin > 0) {
        memmove(buf, buf + begin, end - begin);
        end -= begin;
        scan -= begin;
        begin = 0;
    }
    if (cap - end >= CHUNK + 1)
        return;
    size_t want = cap * 2 > end + CHUNK + 1 ? cap * 2 : end + CHUNK + 1;
    char* p = (char*)realloc(buf, want);
    if (!p)
        fatal_error("Out of memory reading the input (%zu bytes)", want);
    buf = p;
    cap = want;
}

// One read into the buffer. Returns the bytes read, 0 at the end of the
// input, -1 when the read was interrupted or found nothing after all.
static ssize_t read_some() {
    make_room();
    ssize_t n = read(0, buf + end, cap - end - 1);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        // A broken input can give no more commands: it ends like a closed one.
        my_perror("Couldn't read input from stdin");
        n = 0;
    }
    if (n == 0) {
        eof = true;
        return 0;
    }
    if (discarding) {
        // begin = end = 0 here: nothing of the overlong line is kept.
        size_t i = find_eol(buf, (size_t)n);
        if (i == (size_t)n)
            return n;
        discarding = false;
        begin = scan = i + 1;
    }
    end += (size_t)n;
    return n;
}

// Whether descriptor 0 has something to read (1), has not (0), or the wait
// was interrupted or woken (-1). Waits only when asked to.
static int wait_readable(bool wait) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    int nfds = 1;
    bool wakeable = wait && wake_fds[0] >= 0;
    if (wakeable) {
        FD_SET(wake_fds[0], &fds);
        nfds = wake_fds[0] + 1;
    }
    struct timeval tv = {0, 0};
    int r = select(nfds, &fds, nullptr, nullptr, wait ? nullptr : &tv);
    if (r < 0) {
        if (errno == EINTR)
            return -1;  // a signal, not a fault
        fatal_perror("Couldn't read input from stdin");
    }
    if (wakeable && FD_ISSET(wake_fds[0], &fds)) {
        char drain[64];
        while (read(wake_fds[0], drain, sizeof drain) > 0) {
        }
        return -1;
    }
    return r > 0 && FD_ISSET(0, &fds) ? 1 : 0;
}

static void report_overlong() { my_error("Input line longer than %zu bytes: ignored", INPUT_LINE_MAX); }

int input_next_line(const char** line, size_t* len, bool wait) {
    ASSERT(line != NULL);
    ASSERT(len != NULL);
    // The last line handed out is no longer needed: a buffer grown for a
    // long line goes back once it is empty.
    if (begin == end && cap > KEEP) {
        free(buf);
        buf = nullptr;
        cap = begin = end = scan = 0;
    }
    size_t taken = 0;
    for (;;) {
        while (buf && take_line(line, len)) {
            if (*len <= INPUT_LINE_MAX)
                return INPUT_LINE;
            report_overlong();  // its end came with its last piece
        }
        if (end - begin > INPUT_LINE_MAX) {
            report_overlong();
            begin = end = scan = 0;
            discarding = true;
        }
        if (eof) {
            // A last line without its line end still counts, unless it was
            // too long.
            if (end > begin && !discarding) {
                buf[end] = '\0';
                *line = buf + begin;
                *len = end - begin;
                begin = end = scan = 0;
                return INPUT_LINE;
            }
            begin = end = scan = 0;
            discarding = false;
            return INPUT_END;
        }
        if (!wait && taken >= POLL_BUDGET)
            return INPUT_NONE;  // the rest at the next look
        if (wait_readable(wait) <= 0)
            return INPUT_NONE;
        ssize_t n = read_some();
        if (n < 0 && (!wait || errno == EINTR))
            return INPUT_NONE;
        if (n > 0)
            taken += (size_t)n;
    }
}

bool input_ended() { return eof && begin == end; }

void input_reset() {
    free(buf);
    buf = nullptr;
    cap = begin = end = scan = 0;
    eof = discarding = false;
}

void input_init_wake() {
    if (wake_fds[0] >= 0 || pipe(wake_fds) != 0) {
        // Without the pipe a signal is still noticed, only at the next line.
        return;
    }
    for (int fd : wake_fds) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void input_wake() {
    if (wake_fds[1] < 0)
        return;
    int saved = errno;
    ssize_t r = write(wake_fds[1], "", 1);
    (void)r;
    errno = saved;
}
