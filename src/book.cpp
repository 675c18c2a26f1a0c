// book.cpp - the opening book: the AVL tree of positions, the book file,
// book moves and learning from lost games.
//
// In memory the book is a balanced tree keyed by the position key; on disk
// it is a sorted array of 12-byte records searched by bisection. Both give
// a move the same score, so the two modes play the same book.
#include "book.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hash.h"
#include "settings.h"
#include "makemove.h"
#include "notation.h"

// Set by every update of a position: the tree then differs from the file
// and is written back at exit. It belongs to the book loaded: a switch to
// another book file clears it.
static bool book_modified = false;

bool book_changed() { return book_modified; }
void book_mark_unchanged() { book_modified = false; }

uint16_t fix_endian_u16(uint16_t v) {
    if (!big_endian)
        return v;
    return (uint16_t)((v >> 8) | (v << 8));
}

uint32_t fix_endian_u32(uint32_t v) {
    if (!big_endian)
        return v;
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

u64 fix_endian_u64(u64 v) {
    if (!big_endian)
        return v;
    return (u64)fix_endian_u32((uint32_t)v) << 32 | fix_endian_u32((uint32_t)(v >> 32));
}

// A record in file byte order, and back.
static void encode_record(unsigned char* rec, u64 key, uint16_t games, uint16_t wins) {
    u64 k = fix_endian_u64(key);
    uint16_t g = fix_endian_u16(games), w = fix_endian_u16(wins);
    memcpy(rec, &k, 8);
    memcpy(rec + 8, &g, 2);
    memcpy(rec + 10, &w, 2);
}

static void decode_record(const unsigned char* rec, u64* key, uint16_t* games, uint16_t* wins) {
    u64 k;
    uint16_t g, w;
    memcpy(&k, rec, 8);
    memcpy(&g, rec + 8, 2);
    memcpy(&w, rec + 10, 2);
    *key = fix_endian_u64(k);
    *games = fix_endian_u16(g);
    *wins = fix_endian_u16(w);
}

// Null when the book may live at path: a regular file there (a link to one
// counts), or nothing at all. Otherwise what is there instead (a folder, a
// device, a pipe), which the book must neither read nor replace: a folder
// reports a nonsensical size, a pipe blocks the open, a device would be
// swapped for a plain file by the save.
static const char* book_path_problem(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    return file_kind(st.st_mode);
}

bool is_book_file(const char* path) {
    ASSERT(path != NULL);
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int avl_height(const AvlNode* node) { return node ? node->height : -1; }

static int max_int(int a, int b) { return a > b ? a : b; }

static AvlNode* single_rotate_with_left(AvlNode* k2) {
    AvlNode* k1 = k2->left;
    k2->left = k1->right;
    k1->right = k2;
    k2->height = max_int(avl_height(k2->left), avl_height(k2->right)) + 1;
    k1->height = max_int(avl_height(k1->left), k2->height) + 1;
    return k1;
}

static AvlNode* single_rotate_with_right(AvlNode* k1) {
    AvlNode* k2 = k1->right;
    k1->right = k2->left;
    k2->left = k1;
    k1->height = max_int(avl_height(k1->left), avl_height(k1->right)) + 1;
    k2->height = max_int(avl_height(k2->right), k1->height) + 1;
    return k2;
}

static AvlNode* double_rotate_with_left(AvlNode* k3) {
    k3->left = single_rotate_with_right(k3->left);
    return single_rotate_with_left(k3);
}

static AvlNode* double_rotate_with_right(AvlNode* k1) {
    k1->right = single_rotate_with_left(k1->right);
    return single_rotate_with_right(k1);
}

AvlNode* insert_avl(AvlNode* node, u64 key, uint16_t games, uint16_t wins) {
    if (!node) {
        node = (AvlNode*)malloc(sizeof(AvlNode));
        if (!node)
            fatal_error("Couldn't allocate memory");
        node->key = key;
        node->games = games;
        node->wins = wins;
        node->left = node->right = nullptr;
        node->height = 0;
        return node;
    }
    if (key < node->key) {
        node->left = insert_avl(node->left, key, games, wins);
        if (avl_height(node->left) - avl_height(node->right) == 2)
            node = key < node->left->key ? single_rotate_with_left(node) : double_rotate_with_left(node);
    } else if (key > node->key) {
        node->right = insert_avl(node->right, key, games, wins);
        if (avl_height(node->right) - avl_height(node->left) == 2)
            node = key > node->right->key ? single_rotate_with_right(node) : double_rotate_with_right(node);
    }
    node->height = max_int(avl_height(node->left), avl_height(node->right)) + 1;
    return node;
}

AvlNode* find_avl(AvlNode* node, u64 key) {
    while (node && node->key != key)
        node = key < node->key ? node->left : node->right;
    return node;
}

void clear_avl(AvlNode* node) {
    if (!node)
        return;
#if defined(__GNUC__)
    __builtin_prefetch(node->left);
    __builtin_prefetch(node->right);
#endif
    clear_avl(node->left);
    clear_avl(node->right);
    free(node);
}

int save_book_pos(u64 key, int points, AvlNode** root) {
    ASSERT(root != NULL);
    ASSERT(points == 0 || points == 2);
    book_modified = true;
    AvlNode* node = find_avl(*root, key);
    if (node) {
        if (node->games < 65535) {
            node->games++;
            if (points == 2 && node->wins < 65535)
                node->wins++;
        }
        return 0;
    }
    *root = insert_avl(*root, key, 1, points == 2 ? 1 : 0);
    return 1;
}

int get_book_score(int games, int wins) {
    // Written books have wins <= games, so the score never exceeds 65535;
    // a damaged file is held to the same bound.
    if (games <= 0)
        return 0;
    if (wins > games)
        wins = games;
    return (int)((uint32_t)wins * (uint32_t)wins / (uint32_t)games);
}

int find_ram_pos(u64 key, const AvlNode* root) {
    const AvlNode* node = find_avl((AvlNode*)root, key);
    return node ? get_book_score(node->games, node->wins) : VAL_NONE;
}

int get_pos_count(FILE* fp) {
    ASSERT(fp != NULL);
    long pos = ftell(fp);
    if (pos < 0 || fseek(fp, 0, SEEK_END) != 0)
        return 0;
    long size = ftell(fp);
    fseek(fp, pos, SEEK_SET);
    if (size < 0)
        return 0;
    long n = size / BOOK_RECORD_SIZE;
    return n > 2147483647L ? 2147483647 : (int)n;
}

int find_disk_pos(FILE* fp, u64 key, int npos) {
    ASSERT(fp != NULL);
    ASSERT(npos > 0);
    int lo = 0, hi = npos - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        unsigned char rec[BOOK_RECORD_SIZE];
        if (fseek(fp, (long)mid * BOOK_RECORD_SIZE, SEEK_SET) != 0 || fread(rec, 1, sizeof rec, fp) != sizeof rec) {
            my_perror("Can't read book file");
            return VAL_NONE;
        }
        u64 rec_key;
        uint16_t games, wins;
        decode_record(rec, &rec_key, &games, &wins);
        if (key < rec_key)
            hi = mid - 1;
        else if (key > rec_key)
            lo = mid + 1;
        else
            return get_book_score(games, wins);
    }
    return VAL_NONE;
}

// Whether the records hold strictly ascending keys, as written books do.
static bool is_sorted_book(const unsigned char* recs, int n) {
    u64 prev = 0;
    for (int i = 0; i < n; i++) {
        u64 key;
        uint16_t games, wins;
        decode_record(recs + (size_t)i * BOOK_RECORD_SIZE, &key, &games, &wins);
        if (i > 0 && key <= prev)
            return false;
        prev = key;
    }
    return true;
}

// A perfectly balanced tree of the sorted records lo to hi - 1: the two
// halves of every subtree differ by at most one node, so it is an AVL tree,
// built in linear time instead of by a million rotating insertions.
static AvlNode* build_tree(const unsigned char* recs, int lo, int hi) {
    if (lo >= hi)
        return nullptr;
    int mid = lo + (hi - lo) / 2;
    u64 key;
    uint16_t games, wins;
    decode_record(recs + (size_t)mid * BOOK_RECORD_SIZE, &key, &games, &wins);
    AvlNode* node = insert_avl(nullptr, key, games, wins);
    node->left = build_tree(recs, lo, mid);
    node->right = build_tree(recs, mid + 1, hi);
    node->height = max_int(avl_height(node->left), avl_height(node->right)) + 1;
    return node;
}

// A record of an unsorted book on its way into the tree, with its place in
// the file to settle ties: of the records of one key the first stays, as
// when they are inserted in file order.
struct LoadRecord {
    u64 key;
    uint32_t index;
    uint16_t games, wins;
};

static AvlNode* build_tree(const LoadRecord* recs, int lo, int hi) {
    if (lo >= hi)
        return nullptr;
    int mid = lo + (hi - lo) / 2;
    AvlNode* node = insert_avl(nullptr, recs[mid].key, recs[mid].games, recs[mid].wins);
    node->left = build_tree(recs, lo, mid);
    node->right = build_tree(recs, mid + 1, hi);
    node->height = max_int(avl_height(node->left), avl_height(node->right)) + 1;
    return node;
}

// The tree of records that are out of order (a book written by another
// program, or joined from pieces): sorted by key and file place, the first
// of every key kept, then built like a sorted file. Inserting them one by
// one costs a cache miss per tree level and record, over a minute for a
// 200 MB book; sorting takes a few seconds. Null when the memory for the
// sort can't be had.
static AvlNode* sort_into_tree(const unsigned char* raw, int n) {
    LoadRecord* recs = (LoadRecord*)malloc((size_t)n * sizeof(LoadRecord));
    if (!recs)
        return nullptr;
    for (int i = 0; i < n; i++) {
        decode_record(raw + (size_t)i * BOOK_RECORD_SIZE, &recs[i].key, &recs[i].games, &recs[i].wins);
        recs[i].index = (uint32_t)i;
    }
    std::sort(recs, recs + n, [](const LoadRecord& a, const LoadRecord& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (kept == 0 || recs[i].key != recs[kept - 1].key)
            recs[kept++] = recs[i];
    AvlNode* root = build_tree(recs, 0, kept);
    free(recs);
    return root;
}

// Add records in file order: for a key met twice the first one stays.
static AvlNode* insert_records(AvlNode* root, const unsigned char* recs, int n) {
    for (int i = 0; i < n; i++) {
        u64 key;
        uint16_t games, wins;
        decode_record(recs + (size_t)i * BOOK_RECORD_SIZE, &key, &games, &wins);
        root = insert_avl(root, key, games, wins);
    }
    return root;
}

int book_to_tree(const char* filename, AvlNode** root) {
    ASSERT(filename != NULL);
    ASSERT(root != NULL);
    if (const char* kind = book_path_problem(filename)) {
        my_error("Can't use book file %s: it is %s", filename, kind);
        return -1;
    }
    FILE* fp = fopen(filename, "rb");
    if (!fp) {
        my_perror("Can't open file %s", filename);
        return -1;
    }
    clear_avl(*root);
    *root = nullptr;
    int npos = get_pos_count(fp);
    if (npos <= 0) {
        my_close(fp, filename);
        return 0;
    }

    // The whole file is read at once; a book too large for that is read
    // and inserted a block at a time.
    enum { BLOCK = 4096 };
    int chunk = npos;
    unsigned char* recs = nullptr;
    if ((size_t)npos <= SIZE_MAX / BOOK_RECORD_SIZE)
        recs = (unsigned char*)malloc((size_t)npos * BOOK_RECORD_SIZE);
    if (!recs) {
        chunk = BLOCK;
        recs = (unsigned char*)malloc((size_t)BLOCK * BOOK_RECORD_SIZE);
        if (!recs)
            fatal_error("Couldn't allocate memory");
    }
    int nread = 0;
    bool short_read = false;
    while (nread < npos && !short_read) {
        int want = npos - nread < chunk ? npos - nread : chunk;
        int got = (int)fread(recs, BOOK_RECORD_SIZE, (size_t)want, fp);
        short_read = got < want;
        AvlNode* built = nullptr;
        if (nread == 0 && got == npos)
            built = is_sorted_book(recs, got) ? build_tree(recs, 0, got) : sort_into_tree(recs, got);
        if (built)
            *root = built;
        else
            *root = insert_records(*root, recs, got);
        nread += got;
    }
    free(recs);
    my_close(fp, filename);
    if (short_read) {
        my_perror("Can't read file %s", filename);
        return -1;
    }
    return 0;
}

// Why the records (n of them, following the one of key *prev when first is
// false) can't come from this engine's writer: it writes strictly ascending
// keys, each with at least one game and no more wins than games. Null when
// they can; *prev is then the last key.
static const char* foreign_records(const unsigned char* recs, int n, s64 base, bool first, u64* prev, char* buf,
                                   size_t size) {
    for (int i = 0; i < n; i++) {
        u64 key;
        uint16_t games, wins;
        decode_record(recs + (size_t)i * BOOK_RECORD_SIZE, &key, &games, &wins);
        if ((i > 0 || !first) && key <= *prev) {
            snprintf(buf, size, "its keys are not in ascending order (record %" PRId64 ")", base + i + 1);
            return buf;
        }
        if (games == 0 || wins > games) {
            snprintf(buf, size, "record %" PRId64 " counts %u wins in %u games", base + i + 1, (unsigned)wins,
                     (unsigned)games);
            return buf;
        }
        *prev = key;
    }
    return nullptr;
}

// Read a book file named while the engine runs, checking that this engine
// could have written it, and build its tree when root is given. Another
// program's file (a Polyglot book, anything else) would otherwise be taken
// for a book and, once the engine learned something, overwritten with it.
static int read_own_book(const char* filename, AvlNode** root, char* why, size_t size) {
    snprintf(why, size, "%s", "");
    // Not blocking: a named pipe must not hang the engine in the open.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, size, "Can't open file %s: %s", filename, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        snprintf(why, size, "Can't open file %s: %s", filename, strerror(errno));
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        snprintf(why, size, "Can't use book file %s: it is %s", filename, file_kind(st.st_mode));
        close(fd);
        return -1;
    }
    FILE* fp = fdopen(fd, "rb");
    if (!fp) {
        snprintf(why, size, "Can't open file %s: %s", filename, strerror(errno));
        close(fd);
        return -1;
    }
    char reason[128];
    const char* foreign = nullptr;
    if (st.st_size % BOOK_RECORD_SIZE != 0) {
        snprintf(reason, sizeof reason, "its size (%" PRId64 " bytes) is not a whole number of %d-byte records",
                 (s64)st.st_size, BOOK_RECORD_SIZE);
        foreign = reason;
    }
    s64 npos = (s64)st.st_size / BOOK_RECORD_SIZE;
    if (!foreign && npos > 2147483647) {
        snprintf(reason, sizeof reason, "it holds more than 2147483647 records");
        foreign = reason;
    }
    // The whole book at once when the memory is there: a sorted file then
    // becomes a balanced tree in one pass; otherwise a block at a time.
    enum { BLOCK = 4096 };
    int chunk = (int)npos;
    unsigned char* recs = nullptr;
    if (!foreign && npos > 0 && (u64)npos <= SIZE_MAX / BOOK_RECORD_SIZE)
        recs = (unsigned char*)malloc((size_t)npos * BOOK_RECORD_SIZE);
    if (!foreign && npos > 0 && !recs) {
        chunk = BLOCK;
        recs = (unsigned char*)malloc((size_t)BLOCK * BOOK_RECORD_SIZE);
        if (!recs)
            fatal_error("Couldn't allocate memory");
    }
    AvlNode* tree = nullptr;
    u64 prev = 0;
    s64 nread = 0;
    bool failed = false;
    while (!foreign && !failed && nread < npos) {
        int want = npos - nread < chunk ? (int)(npos - nread) : chunk;
        int got = (int)fread(recs, BOOK_RECORD_SIZE, (size_t)want, fp);
        if (got < want) {
            snprintf(why, size, "Can't read file %s%s%s", filename, ferror(fp) ? ": " : "",
                     ferror(fp) ? strerror(errno) : "");
            failed = true;
            break;
        }
        foreign = foreign_records(recs, got, nread, nread == 0, &prev, reason, sizeof reason);
        if (!foreign && root)
            tree = got == npos ? build_tree(recs, 0, got) : insert_records(tree, recs, got);
        nread += got;
    }
    free(recs);
    my_close(fp, filename);
    if (foreign) {
        snprintf(why, size, "%s is no book of this engine: %s", filename, foreign);
        failed = true;
    }
    if (failed) {
        clear_avl(tree);
        return -1;
    }
    if (root) {
        clear_avl(*root);
        *root = tree;
    }
    return 0;
}

int load_own_book(const char* filename, AvlNode** root, char* why, size_t size) {
    ASSERT(filename != NULL);
    ASSERT(root != NULL);
    ASSERT(why != NULL);
    return read_own_book(filename, root, why, size);
}

int check_own_book(const char* filename, char* why, size_t size) {
    ASSERT(filename != NULL);
    ASSERT(why != NULL);
    return read_own_book(filename, nullptr, why, size);
}

int write_avl(const AvlNode* node, FILE* fp) {
    ASSERT(fp != NULL);
    for (; node; node = node->right) {
#if defined(__GNUC__)
        // A tree grown by insertions lies scattered over the heap: fetch
        // both children at once rather than one miss after the other.
        __builtin_prefetch(node->left);
        __builtin_prefetch(node->right);
#endif
        if (write_avl(node->left, fp) != 0)
            return -1;
        unsigned char rec[BOOK_RECORD_SIZE];
        encode_record(rec, node->key, node->games, node->wins);
        if (fwrite(rec, sizeof rec, 1, fp) != 1)
            return -1;
    }
    return 0;
}

// Create the folders on the way to a file that are missing, as mkdir -p
// does, so that a book learned in the first run can be saved at all.
static void make_folders(const char* filename) {
    char path[256];
    strlcpy(path, filename, sizeof path);
    char* slash = strrchr(path, '/');
    if (!slash || slash == path)
        return;
    *slash = '\0';
    struct stat st;
    if (stat(path, &st) == 0)
        return;
    for (char* p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        mkdir(path, 0700);
        *p = '/';
    }
    mkdir(path, 0700);
}

// Remove the temporary books that killed writers left beside the book
// ("book.bin.<pid>.tmp" of a process that no longer runs): an engine killed
// during its save leaves one, and without this they would pile up. A
// process that still runs (or that we may not signal) keeps its file.
static void remove_stale_temporaries(const char* filename) {
    char folder[256];
    strlcpy(folder, filename, sizeof folder);
    char* slash = strrchr(folder, '/');
    const char* base = slash ? slash + 1 : filename;
    if (slash)
        slash[slash == folder ? 1 : 0] = '\0';
    else
        strlcpy(folder, ".", sizeof folder);
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    size_t blen = strlen(base);
    while (struct dirent* ent = readdir(dir)) {
        const char* name = ent->d_name;
        if (strncmp(name, base, blen) != 0 || name[blen] != '.')
            continue;
        char* end = nullptr;
        long pid = strtol(name + blen + 1, &end, 10);
        if (end == name + blen + 1 || strcmp(end, ".tmp") != 0 || pid <= 0 || pid == (long)getpid())
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;  // its writer may still be at work
        char path[600];
        snprintf(path, sizeof path, "%s/%s", folder, name);
        remove(path);
    }
    closedir(dir);
}

// The file a link at path stands for, followed through every link (up to a
// sane depth) even when the last one leads nowhere yet; path itself when it
// is no link.
static std::string link_target(const char* path) {
    std::string name = path;
    for (int depth = 0; depth < 16; depth++) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        if (char* real = realpath(name.c_str(), nullptr)) {
            name = real;
            free(real);
            return name;
        }
        char buf[4096];
        ssize_t n = readlink(name.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return name;
        buf[n] = '\0';
        size_t slash = name.rfind('/');
        if (buf[0] == '/' || slash == std::string::npos)
            name = buf;
        else
            name = name.substr(0, slash + 1) + buf;
    }
    return name;
}

int write_book(const char* book_name, AvlNode* root) {
    ASSERT(book_name != NULL);
    if (!root)
        return -1;
    if (!book_modified)
        return 0;
    // A book kept elsewhere and linked to stays there: the link's target is
    // written (its temporary beside it, where the rename can reach), and
    // the link is left as it is. A link to something that is no book file
    // (a device) is treated as that thing, below.
    const std::string target_name = book_path_problem(book_name) ? book_name : link_target(book_name);
    const char* filename = target_name.c_str();
    make_folders(filename);

    // Something that is no book file in the book's place (a folder, a
    // device) stays as it is, and the positions go to a free name beside it
    // rather than being lost.
    const char* target = filename;
    char other[320];
    const char* kind = book_path_problem(filename);
    if (kind) {
        struct stat st;
        for (int n = 1; n < 100 && target == filename; n++) {
            if (n == 1)
                snprintf(other, sizeof other, "%s.saved", filename);
            else
                snprintf(other, sizeof other, "%s.saved.%d", filename, n);
            if (lstat(other, &st) != 0 && errno == ENOENT)
                target = other;
        }
        if (target == filename) {
            my_error("Can't save the book as %s: it is %s", filename, kind);
            return -1;
        }
    }
    // Temporaries of killed writers go first: a large book leaves one as
    // large as itself, and on a nearly full disk it would make this save
    // fail for want of the very space it holds.
    remove_stale_temporaries(filename);

    // The old book stays in place until the new one is complete on disk: a
    // full disk, a crash or a kill during the write then costs only what
    // was learned in this run.
    char tmpname[320];
    snprintf(tmpname, sizeof tmpname, "%s.%ld.tmp", filename, (long)getpid());
    FILE* fp = fopen(tmpname, "wb");
    if (!fp) {
        my_perror("Can't open file %s", tmpname);
        return -1;
    }
    if (write_avl(root, fp) != 0 || fflush(fp) != 0 || fsync(fileno(fp)) != 0) {
        my_perror("Can't write to file %s", tmpname);
        fclose(fp);
        remove(tmpname);
        return -1;
    }
    if (fclose(fp) != 0) {
        my_perror("Can't close file %s", tmpname);
        remove(tmpname);
        exit(1);
    }
    if (rename(tmpname, target) != 0) {
        my_perror("Can't rename file %s to %s", tmpname, target);
        remove(tmpname);
        return -1;
    }
    if (target != filename)
        my_error("Can't save the book as %s: it is %s. The book was saved as %s", filename, kind, target);
    update_log("Book file saved: %s\n", target);
    return 0;
}

int get_book_move_list(Board* board, MoveList* list, int* scores, const AvlNode* tree) {
    ASSERT(board != NULL);
    ASSERT(list != NULL);
    ASSERT(scores != NULL);
    FILE* fp = nullptr;
    int npos = 0;
    if (!tree) {
        if (const char* kind = book_path_problem(settings.book_file)) {
            // Said once: the book is off for the rest of the run.
            my_error("Can't use book file %s: it is %s. Opening book is disabled", settings.book_file, kind);
            settings.book_mode = BOOK_OFF;
            return -1;
        }
        fp = fopen(settings.book_file, "rb");
        if (!fp) {
            my_perror("Can't open file %s", settings.book_file);
            return -1;
        }
        npos = get_pos_count(fp);
        if (npos <= 0) {
            fprintf(stderr, "The opening book is empty\n");
            my_close(fp, settings.book_file);
            return -1;
        }
    }

    gen_moves(board, list);
    int total = 0;
    for (int i = 0; i < list->nmoves; i++) {
        make_move(board, list->moves[i]);
        if (get_nrepeats(board, 1))
            scores[i] = VAL_NONE;
        else if (tree)
            scores[i] = find_ram_pos(board->posp->key, tree);
        else
            scores[i] = find_disk_pos(fp, board->posp->key, npos);
        if (scores[i] != VAL_NONE)
            total += scores[i];
        undo_move(board);
    }
    if (fp)
        my_close(fp, settings.book_file);
    return total;
}

Move choose_book_move(const MoveList* list, const int* scores, int r) {
    int sum = 0;
    for (int i = 0; i < list->nmoves; i++) {
        if (scores[i] == VAL_NONE)
            continue;
        sum += scores[i];
        if (sum > r)
            return list->moves[i];
    }
    return NULLMOVE;
}

// The book's own random numbers. The hash keys' generator (my_rand) is no
// use here: reseeded from the clock for every choice, its multiplier 7^5
// makes every draw modulo a multiple of 7 the same for two minutes, so
// engines started together all played one line. This one is splitmix64,
// seeded once per process from the system's random device mixed with the
// clock and the process id (enough on its own when the device is missing).
static u64 book_rng_state;
static bool book_rng_seeded = false;

static u64 splitmix64(u64* state) {
    u64 z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

static u64 entropy_seed() {
    u64 device = 0;
    if (FILE* fp = fopen("/dev/urandom", "rb")) {
        if (fread(&device, sizeof device, 1, fp) != 1)
            device = 0;
        fclose(fp);
    }
    using namespace std::chrono;
    u64 wall = (u64)duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    u64 mono = (u64)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    u64 mix = device;
    u64 seed = splitmix64(&mix);
    mix ^= wall;
    seed ^= splitmix64(&mix);
    mix ^= mono ^ ((u64)getpid() << 32);
    seed ^= splitmix64(&mix);
    return seed;
}

void book_rand_seed(u64 seed) {
    book_rng_state = seed;
    book_rng_seeded = true;
}

// The 128-bit product of two 64-bit numbers, in 32-bit halves so that it
// is the same on every host (32-bit builds have no 128-bit integers).
static void mul_64x64(u64 a, u64 b, u64* hi, u64* lo) {
    u64 a_lo = a & 0xffffffffu, a_hi = a >> 32, b_lo = b & 0xffffffffu, b_hi = b >> 32;
    u64 ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    u64 mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    *lo = (mid << 32) | (ll & 0xffffffffu);
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

u64 book_rand_below(u64 bound) {
    ASSERT(bound > 0);
    if (!book_rng_seeded)
        book_rand_seed(entropy_seed());
    // The high word of draw x bound is x scaled onto 0 .. bound - 1; the
    // draws whose low word falls under 2^64 mod bound are the surplus that
    // would favour some values, and are drawn again (Lemire's method).
    u64 hi, lo;
    mul_64x64(splitmix64(&book_rng_state), bound, &hi, &lo);
    if (lo < bound) {
        u64 threshold = (0 - bound) % bound;
        while (lo < threshold)
            mul_64x64(splitmix64(&book_rng_state), bound, &hi, &lo);
    }
    return hi;
}

Move get_book_move(Board* board, bool show, const AvlNode* tree) {
    ASSERT(board != NULL);
    if (settings.book_mode == BOOK_MEM && !tree)
        return NULLMOVE;
    MoveList list;
    int scores[MAX_MOVES];
    int tot_score = get_book_move_list(board, &list, scores, tree);
    if (tot_score <= 0)
        return NULLMOVE;
    if (show)
        print_book_x(board, &list, scores, tot_score);
    int r = (int)book_rand_below((u64)tot_score);
    return choose_book_move(&list, scores, r);
}

void print_book_x(Board* board, const MoveList* list, const int* scores, int tot_score) {
    ASSERT(board != NULL);
    ASSERT(tot_score > 0);
    // Moves under 1 % are left out of the line (they may still be played);
    // when none reaches 1 % the parentheses stay empty.
    printf("0 0 0 0 (");
    bool first = true;
    for (int i = 0; i < list->nmoves; i++) {
        if (scores[i] == VAL_NONE)
            continue;
        double share = (double)scores[i] / tot_score * 100.0;
        if (share < 1.0)
            continue;
        char san[256];
        move_to_san(san, board, list->moves[i]);
        printf("%s%s %.0f%%", first ? "" : ", ", san, share);
        first = false;
    }
    printf(")\n");
}

void print_book(Board* board, const AvlNode* tree) {
    ASSERT(board != NULL);
    if (settings.book_mode == BOOK_MEM && !tree) {
        printf("The opening book is empty or it doesn't exist\n");
        return;
    }
    MoveList list;
    int scores[MAX_MOVES];
    int total = get_book_move_list(board, &list, scores, tree);
    if (total < 0)
        return;
    if (total == 0) {
        printf("There are no book moves for the current position\n");
        return;
    }
    printf("Available book moves:\n");
    int n = 0;
    for (int i = 0; i < list.nmoves; i++) {
        if (scores[i] == VAL_NONE)
            continue;
        char san[256];
        move_to_san(san, board, list.moves[i]);
        printf("  %s: %d\n", san, scores[i]);
        n++;
    }
    printf("%d book moves were found\n", n);
}

void book_learn(Board* board, int winner, AvlNode** root) {
    ASSERT(board != NULL);
    ASSERT(root != NULL);
    // Chess960 games teach the book nothing, not even from the standard
    // position (their castling is not the book's).
    if (!settings.book_learning || board->chess960)
        return;
    if (!*root)
        printf("Creating a new opening book...\n");
    // Ply numbers count from the game's start, also for a game set up from
    // a FEN (whose move number gives the plies before it), so odd plies are
    // White's. Entries that hold no position (key 0) are skipped.
    for (int i = 1; i < board->nplies; i++) {
        s64 ply = board->ply_base + i;
        if (ply > BOOK_MAX_PLY)
            break;
        u64 key = board->pos[i].key;
        if (key == 0 || ply < 1)
            continue;
        int mover = (ply & 1) ? WHITE : BLACK;
        save_book_pos(key, mover == winner ? 2 : 0, root);
    }
}
