// util.h - reporting and logging, bounded strings, clock, progress bar,
// line reading and the bit utilities every module works with.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

using u64 = uint64_t;
using s64 = int64_t;

#define VANTLE_NAME "Vantle"
#define VANTLE_VERSION "0.2.3"

// Consistency checks that stay on in every build: they end the program
// through fatal_error with the module name and line, like the engine's own
// reports, instead of the C library's abort().
#define ASSERT(cond)                                                      \
    do {                                                                  \
        if (!(cond))                                                      \
            fatal_error("%s:%u: Assertion '%s' failed.",                  \
                        module_name(__FILE__), (unsigned)__LINE__, #cond); \
    } while (0)

#if defined(__GNUC__)
#define PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define PRINTF_LIKE(f, a)
#endif

// The module's name (file name without folder and extension) for reports.
const char* module_name(const char* path);

// Report a message on standard error (and in errlog.txt when logging is on).
void my_error(const char* format, ...) PRINTF_LIKE(1, 2);
// The same with ": " and the system's text for errno appended.
void my_perror(const char* format, ...) PRINTF_LIKE(1, 2);
// Report, print "Aborted.", log the date and exit with status 1.
[[noreturn]] void fatal_error(const char* format, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void fatal_perror(const char* format, ...) PRINTF_LIKE(1, 2);
// Switch the error log errlog.txt on or off (off at start).
void set_error_log(bool on);
// Append text to errlog.txt when logging is on.
void update_log(const char* format, ...) PRINTF_LIKE(1, 2);
// Append text and the local date and time to errlog.txt when logging is on.
void log_date(const char* format, ...) PRINTF_LIKE(1, 2);

// Report like my_error and, once a UCI session has begun, send the text
// as an "info string" too: an interface under UCI shows only standard
// output. Notices given before the session are sent when it begins.
void my_notice(const char* format, ...) PRINTF_LIKE(1, 2);
// The UCI session begins (the notices kept so far are sent) or ends.
void start_uci_notices();
void stop_uci_notices();

// Close a file; a failed close is fatal.
void my_close(FILE* fp, const char* filename);
// Whether something is at path that may be read: a readable regular file,
// or anything else that is there (a folder, a device, a pipe), which is
// looked at, never opened.
bool file_exists(const char* path);
// What stands at a path that is no regular file, for messages: "a folder",
// "a device", "a pipe", "a socket".
const char* file_kind(mode_t mode);
// Open a file named by the user for text reading, as fopen(path, "r")
// would, but never blocking in the open. A regular file opens; a folder
// fails with errno EISDIR. With stream_ok a device opens too, and a named
// pipe once something is written to it (or its writer has gone), within a
// few seconds and unless the program is asked to quit. Anything else, or a
// pipe that stays silent, is refused: null with *refusal saying what is
// there ("a pipe", "a pipe that nothing writes to"). On other failures
// null, *refusal null and errno set.
FILE* open_input_file(const char* path, bool stream_ok, const char** refusal);

size_t strlcpy(char* dst, const char* src, size_t size);
size_t strlcat(char* dst, const char* src, size_t size);

// Text to integer: leading blanks, a sign and digits, anything else 0.
// Values beyond the int range are clamped rather than wrapped.
int read_int(const char* str);
s64 read_s64(const char* str);
// A number and nothing else: white space around it, a sign and at least
// one digit; huge values are held as read_s64 holds them. False (and *value
// untouched) for any other text, so that "2abc" is not taken as 2.
bool parse_s64(const char* str, s64* value);

// A large table straight from the system, zero-filled, on 2 MB boundaries
// where the address space allows, so that the system may back it with huge
// pages where it offers them (fewer TLB misses on random probes). Pages
// are only taken when first touched. nullptr when out of memory. Freed by
// free_large with the same size.
void* alloc_large(size_t bytes);
void free_large(void* p, size_t bytes);

// The memory a new table could take: on Linux what the system reports
// available (free memory and the caches it can drop), elsewhere the
// machine's physical memory; 0 when unknown.
u64 get_available_memory();

// Wall-clock milliseconds since the epoch.
s64 get_ms();
// Processors this process may use (its affinity where the system tells,
// else those online), 0 or less when unknown.
int get_nproc();
void progressbar(int count, int done);
// Skip input up to and including the next line end.
void clear_buf(FILE* fp);
// Read one line into buf (limit bytes with the terminator). Returns the
// line's length, or -1 at end of file or after an overlong line.
int fgetline(char* buf, int limit, FILE* fp);

// Relaxed atomic loads and stores of plain words shared between threads
// (the tables that threads fill and read without locks: each word is read
// or written whole, in no particular order). The compilers' builtins, not
// std::atomic_ref, which older standard libraries (macOS's among them) lack;
// they compile to plain moves.
template <typename T>
inline T load_relaxed(const T& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}
template <typename T>
inline void store_relaxed(T& word, T value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

// Bit utilities. The argument of get_lsb and pop_lsb must not be 0.
inline int get_lsb(u64 bb) {
#if defined(__GNUC__)
    return __builtin_ctzll(bb);
#else
    unsigned long idx;
    _BitScanForward64(&idx, bb);
    return (int)idx;
#endif
}

inline int pop_lsb(u64* bb) {
    int sq = get_lsb(*bb);
    *bb &= *bb - 1;
    return sq;
}

inline int popcount(u64 bb) {
#if defined(__GNUC__)
    return __builtin_popcountll(bb);
#else
    bb = bb - ((bb >> 1) & 0x5555555555555555ULL);
    bb = (bb & 0x3333333333333333ULL) + ((bb >> 2) & 0x3333333333333333ULL);
    bb = (bb + (bb >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    bb += bb >> 8;
    bb += bb >> 16;
    bb += bb >> 32;
    return (int)(bb & 0x7f);
#endif
}

// Byte order of the machine, recorded once for the book file's integers.
extern bool big_endian;
void init_endian();

