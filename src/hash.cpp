// hash.cpp - Zobrist keys, random numbers and the transposition table.
//
// The keys come from a fixed generator with a fixed seed, drawn in a fixed
// order: the book file identifies positions by key alone, so a position must
// have the same key in every run and every build.
#include "hash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "settings.h"


u64 zobrist[ZOBRIST_SIZE];
int32_t rand_seed = 1;
HashEntry* hash_table = nullptr;

// Park-Miller minimal standard generator, by Schrage's method so that no
// intermediate value needs more than 32 bits.
int my_rand() {
    int32_t hi = rand_seed / 127773, lo = rand_seed % 127773;
    int32_t t = 16807 * lo - 2836 * hi;
    if (t <= 0)
        t += 0x7fffffff;
    rand_seed = t;
    return t;
}

void my_srand(int seed) { rand_seed = seed; }

u64 castle_file_key[2][8];

u64 rand64() {
    u64 r1 = (u64)my_rand(), r2 = (u64)my_rand(), r3 = (u64)my_rand();
    return r1 ^ (r2 << 31) ^ (r3 << 62);
}

void init_zobrist() {
    memset(zobrist, 0, sizeof zobrist);
    zobrist[0] = rand64();
    for (int c = WHITE; c <= BLACK; c++) {
        zobrist[65 + 2 * c] = rand64();
        zobrist[66 + 2 * c] = rand64();
        for (int t = PAWN; t <= KING; t++)
            for (int sq = 0; sq < 64; sq++)
                zobrist[69 + 512 * c + 64 * t + sq] = rand64();
    }
    for (int sq = 0; sq < 64; sq++)
        zobrist[1 + sq] = rand64();
    // The Chess960 files draw from a generator of their own (splitmix64), so
    // that the engine's generator is left where the table leaves it.
    u64 state = 0x9e3779b97f4a7c15ULL;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int file = 0; file < 8; file++) {
            state += 0x9e3779b97f4a7c15ULL;
            u64 z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            castle_file_key[c][file] = z ^ (z >> 31);
        }
        castle_file_key[c][7] = castle_key(c, 0);
        castle_file_key[c][0] = castle_key(c, 1);
    }
}

void comp_hash_key(Board* board) {
    PosInfo* ps = board->posp;
    u64 key = 0, pawn_key = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        if (ps->castle_rights & castling.right[c][0])
            key ^= board->castle_keys[c][0];
        if (ps->castle_rights & castling.right[c][1])
            key ^= board->castle_keys[c][1];
    }
    for (int c = WHITE; c <= BLACK; c++) {
        for (u64 bb = board->pcs[c][PAWN]; bb;)
            pawn_key ^= pc_key(c, PAWN, pop_lsb(&bb));
        for (int t = KNIGHT; t <= KING; t++)
            for (u64 bb = board->pcs[c][t]; bb;)
                key ^= pc_key(c, t, pop_lsb(&bb));
    }
    key ^= pawn_key;
    if (ps->ep_sq)
        key ^= ep_key(ps->ep_sq);
    if (board->color == BLACK)
        key ^= side_key();
    ps->key = key;
    ps->pawn_key = pawn_key;
}

// Entries of the table; the default is 36 MB of entries, a power of two.
static u64 hash_size = 2097152;
// The size the table was allocated with, for freeing it.
static size_t hash_table_bytes = 0;

// The megabytes asked for by the last set_hash_size, 0 after a size set in
// entries: what the start-up line shows.
static s64 hash_mb_asked = 0;

u64 get_hash_size() { return hash_size; }

void set_hash_entries(u64 entries) {
    ASSERT(entries > 0);
    destroy_hash();
    hash_size = entries;
    hash_mb_asked = 0;
}

void set_hash_size(s64 hsize) {
    ASSERT(hsize > 0);
    destroy_hash();
    hash_mb_asked = hsize;
    // hsize * 1048576 / 18, split so that no size can overflow 64 bits.
    u64 mb = (u64)hsize, entry = sizeof(HashEntry);
    hash_size = mb / entry * 1048576 + mb % entry * 1048576 / entry;
}

void init_hash() {
    ASSERT(hash_size > 0);
    destroy_hash();
    u64 bytes = hash_size * sizeof(HashEntry);
    if (bytes / sizeof(HashEntry) != hash_size || (u64)(size_t)bytes != bytes)
        fatal_error("Can't allocate a hash table of %" PRIu64 " entries: too large for this machine",
                    hash_size);
    hash_table = (HashEntry*)alloc_large((size_t)bytes);
    if (!hash_table)
        fatal_perror("Can't allocate a hash table of %" PRIu64 " MB", bytes / 1048576);
    hash_table_bytes = (size_t)bytes;
    // The fresh mapping reads as zeros already, but its pages are only
    // handed out when first touched: left to the search, that is a stall of
    // tens of milliseconds in the first one (huge pages are zeroed whole).
    // Cleared here, the cost falls before the prompt or "readyok".
    clear_hash_table();
}

void print_hash_size() {
    // A size asked for in megabytes holds as many whole entries as fit in
    // it (18 bytes do not divide a megabyte): that is the size asked for,
    // and it is shown so. A size set in entries is shown exactly.
    if (hash_mb_asked > 0) {
        printf("Hash table size: %" PRId64 " MB\n", hash_mb_asked);
        return;
    }
    u64 bytes = hash_size * sizeof(HashEntry);
    if (bytes % 1048576 == 0)
        printf("Hash table size: %" PRIu64 " MB\n", bytes / 1048576);
    else if (bytes % 1024 == 0)
        printf("Hash table size: %" PRIu64 " KB\n", bytes / 1024);
    else
        printf("Hash table size: %" PRIu64 " bytes\n", bytes);
}

bool resize_hash(s64 mb) {
    ASSERT(mb > 0);
    const u64 entry = sizeof(HashEntry), umb = (u64)mb;
    const u64 entries = umb / entry * 1048576 + umb % entry * 1048576 / entry;
    const u64 bytes = entries * entry;
    if (!entries || bytes / entry != entries || (u64)(size_t)bytes != bytes)
        return false;
    // The old table is given back before the new one is touched, so the
    // two together may exceed what is available; the new one alone may not.
    const u64 available = get_available_memory();
    if (available && bytes > available + hash_table_bytes)
        return false;
    HashEntry* table = (HashEntry*)alloc_large((size_t)bytes);
    if (!table)
        return false;
    destroy_hash();
    hash_table = table;
    hash_table_bytes = (size_t)bytes;
    hash_size = entries;
    hash_mb_asked = mb;
    clear_hash_table();
    return true;
}

void clear_hash_table() {
    if (!hash_table || !hash_size)
        return;
    char* base = (char*)hash_table;
    const size_t bytes = (size_t)hash_size * sizeof(HashEntry);
    // Shared over the search threads, and over up to four processors even
    // with fewer: a clearing is a short burst between searches, and the
    // zeroing of fresh pages by one thread takes about a second a GB.
    // Below 64 MB a part is not worth a thread; the parts are whole 2 MB
    // (huge) pages.
    const size_t least = (size_t)64 << 20, page = (size_t)2 << 20;
    const int nproc = get_nproc();
    size_t nparts = settings.search_threads > 1 ? (size_t)settings.search_threads : 1;
    if (nparts < 4 && (size_t)nproc > nparts)
        nparts = nproc < 4 ? (size_t)nproc : 4;
    if (nparts > bytes / least)
        nparts = bytes / least > 0 ? bytes / least : 1;
    const size_t part = (bytes / nparts + page - 1) / page * page;
    auto clear_part = [&](size_t i) {
        const size_t from = i * part;
        if (from < bytes)
            memset(base + from, 0, from + part < bytes ? part : bytes - from);
    };
    std::vector<std::thread> helpers;
    size_t i = 1;
    for (; i < nparts; i++) {
        try {
            helpers.emplace_back(clear_part, i);
        } catch (const std::system_error&) {
            break;  // no more threads: the rest is cleared here
        }
    }
    for (size_t j = i; j < nparts; j++)
        clear_part(j);
    clear_part(0);
    for (std::thread& t : helpers)
        t.join();
}

// Permille of the transposition table in use, from its first thousand
// entries (the whole table when smaller).
int hash_permille_used() {
    u64 n = get_hash_size() < 1000 ? get_hash_size() : 1000;
    if (!n || !hash_table)
        return 0;
    // A cleared or never written entry is all zero. Helper threads write
    // the table meanwhile: its words are read as they are written, atomically.
    u64 used = 0;
    for (u64 i = 0; i < n; i++) {
        bool empty = true;
        for (uint16_t& word : hash_table[i].w)
            empty &= load_relaxed(word) == 0;
        used += !empty;
    }
    return (int)(used * 1000 / n);
}

void destroy_hash() {
    free_large(hash_table, hash_table_bytes);
    hash_table = nullptr;
    hash_table_bytes = 0;
}

static inline HashEntry* hash_entry(u64 key) {
    u64 size = hash_size;
    // Power-of-two sizes (the default) take the mask instead of a division.
    return &hash_table[(size & (size - 1)) == 0 ? key & (size - 1) : key % size];
}

// An entry's fields, as read from or written to the table.
struct EntryData {
    int depth;
    int priority;
    int type;
    int score;
    Move move;
    u64 key;
};

// The mix of the data words folded into the check. A product spreads every
// bit of a word over the upper bits, so two entries' data do not cancel.
static inline u64 data_mix(u64 data, Move move) {
    return data * 0x9e3779b97f4a7c15ULL ^ (u64)move * 0xd6e8feb86659fd93ULL;
}

// An entry's words, each read and written whole (threads share the table).
static inline uint16_t load_word(HashEntry* e, int i) { return load_relaxed(e->w[i]); }

static inline void store_word(HashEntry* e, int i, uint16_t v) { store_relaxed(e->w[i], v); }

// Word by word straight into registers: a copy through a local array
// would read the words back as wider loads that the processor cannot feed
// from the narrower stores just made, a stall on every probe.
static inline EntryData read_entry(HashEntry* e) {
    const u64 w0 = load_word(e, 0), w1 = load_word(e, 1), w2 = load_word(e, 2);
    const u64 w3 = load_word(e, 3), w4 = load_word(e, 4);
    const u64 w5 = load_word(e, 5), w6 = load_word(e, 6), w7 = load_word(e, 7), w8 = load_word(e, 8);
    EntryData d;
    d.depth = (int8_t)(w0 & 0xff);
    d.type = (int)(w0 >> 8);
    d.priority = (int16_t)w1;
    d.score = (int16_t)w2;
    d.move = (Move)(w3 | w4 << 16);
    u64 data = w0 | w1 << 16 | w2 << 32;
    u64 check = w5 | w6 << 16 | w7 << 32 | w8 << 48;
    d.key = check ^ data_mix(data, d.move);
    return d;
}

static inline void write_entry(HashEntry* e, const EntryData& d) {
    const uint16_t w0 = (uint16_t)((uint8_t)(int8_t)d.depth | d.type << 8);
    const uint16_t w1 = (uint16_t)(int16_t)d.priority, w2 = (uint16_t)(int16_t)d.score;
    u64 data = (u64)w0 | (u64)w1 << 16 | (u64)w2 << 32;
    u64 check = d.key ^ data_mix(data, d.move);
    store_word(e, 0, w0);
    store_word(e, 1, w1);
    store_word(e, 2, w2);
    store_word(e, 3, (uint16_t)(d.move & 0xffff));
    store_word(e, 4, (uint16_t)(d.move >> 16));
    store_word(e, 5, (uint16_t)check);
    store_word(e, 6, (uint16_t)(check >> 16));
    store_word(e, 7, (uint16_t)(check >> 32));
    store_word(e, 8, (uint16_t)(check >> 48));
}

int val_to_hash(int value, int ply) {
    if (value < -VAL_BITBASE_WIN)
        return value - ply;
    if (value > VAL_BITBASE_WIN)
        return value + ply;
    return value;
}

int val_from_hash(int value, int ply) {
    if (value < -VAL_BITBASE_WIN)
        return value + ply;
    if (value > VAL_BITBASE_WIN)
        return value - ply;
    return value;
}

int probe_hash(int depth, int alpha, int beta, u64 key, Move* move, int ply) {
    const EntryData e = read_entry(hash_entry(key));
    if (e.key != key) {
        *move = NULLMOVE;
        return VAL_NONE;
    }
    *move = e.move;
    if (e.depth < depth)
        return VAL_NONE;
    int v = val_from_hash(e.score, ply);
    switch (e.type) {
    case HASH_EXACT:
        return v;
    case HASH_UPPER:
        if (v <= alpha)
            return alpha;
        return v < beta ? VAL_AVOID_NULL : VAL_NONE;
    case HASH_LOWER:
        return v >= beta ? beta : VAL_NONE;
    default:
        return VAL_NONE;
    }
}

void store_hash(int depth, int value, int type, u64 key, Move move, int root_ply) {
    HashEntry* slot = hash_entry(key);
    EntryData e = read_entry(slot);
    int w = depth + root_ply + (type == HASH_EXACT ? 3 : 0);
    // An entry written by a search whose root lay well after ours belongs to
    // an earlier game or to moves taken back: let it be replaced.
    bool reset = root_ply + 3 < e.priority - e.depth;
    if (reset)
        e.priority = 0;
    if (w < e.priority) {
        if (reset)
            write_entry(slot, e);
        return;
    }
    if (e.key != key || e.move == 0 || (move != 0 && type != HASH_UPPER))
        e.move = move;
    e.key = key;
    e.score = (int16_t)value;
    e.type = type;
    e.depth = (int8_t)depth;
    e.priority = (int16_t)w;
    write_entry(slot, e);
}

Move get_hash_move(u64 key) {
    const EntryData e = read_entry(hash_entry(key));
    return e.key == key ? e.move : NULLMOVE;
}

bool read_hash(u64 key, HashData* out) {
    const EntryData e = read_entry(hash_entry(key));
    if (e.key != key) {
        *out = {0, HASH_EMPTY, 0, NULLMOVE};
        return false;
    }
    *out = {e.depth, e.type, e.score, e.move};
    return true;
}

bool read_hash_entry(u64 key, Move* move, int* score, int* type) {
    const EntryData e = read_entry(hash_entry(key));
    if (e.key != key || e.type == HASH_EMPTY)
        return false;
    *move = e.move;
    *score = val_from_hash(e.score, 0);
    *type = e.type;
    return true;
}
