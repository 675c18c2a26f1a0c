// The transposition table: sizes, table-form scores, probing and the
// replacement and staleness rules.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hash.h"
#include "helpers.h"
#include "main.h"
#include "settings.h"

namespace {

// mincore's vector is unsigned char on Linux, char on macOS.
#ifdef __APPLE__
using MINCORE_VEC = char;
#else
using MINCORE_VEC = unsigned char;
#endif

// A 1 MB table for each test; the configured size comes back afterwards.
class HashTable : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = get_hash_size();
        set_hash_size(1);
        init_hash();
        size_ = get_hash_size();
    }
    void TearDown() override {
        destroy_hash();
        set_hash_entries(saved_);
        init_hash();
    }
    u64 saved_ = 0, size_ = 0;
};

}  // namespace

TEST(HashSize, EntriesPerMegabyte) {
    u64 saved = get_hash_size();
    struct Case {
        s64 mb;
        u64 entries;
    } cases[] = {{1, 58254}, {8, 466033}, {64, 3728270}, {1024, 59652323}, {4096, 238609294}};
    for (const Case& c : cases) {
        set_hash_size(c.mb);
        EXPECT_EQ(get_hash_size(), c.entries) << c.mb;
    }
    set_hash_size(64);
    EXPECT_EQ(get_hash_size() * sizeof(HashEntry) / 1048576, 63u);  // 64 MB less a few bytes
    set_hash_entries(saved);
    init_hash();
    EXPECT_EQ(sizeof(HashEntry), 18u);
}

// The start-up line: the megabytes asked for (the table is the whole
// entries that fit in them), and a size set in entries exactly.
TEST(HashSize, StartupLine) {
    u64 saved = get_hash_size();
    struct Case {
        s64 mb;           // 0: set in entries
        u64 entries;
        const char* line;
    } cases[] = {
        {64, 0, "Hash table size: 64 MB\n"},
        {1, 0, "Hash table size: 1 MB\n"},
        {1024, 0, "Hash table size: 1024 MB\n"},
        {0, 2097152, "Hash table size: 36 MB\n"},   // the default, exactly 36 MB
        {0, 512, "Hash table size: 9 KB\n"},
        {0, 1000, "Hash table size: 18000 bytes\n"},
    };
    for (const Case& c : cases) {
        if (c.mb)
            set_hash_size(c.mb);
        else
            set_hash_entries(c.entries);
        testing::internal::CaptureStdout();
        print_hash_size();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.mb << " " << c.entries;
    }
    set_hash_entries(saved);
    init_hash();
}

// The table's pages are handed out when it is made, not in the first
// search that touches them.
TEST(HashSize, TableIsResidentOnceMade) {
    u64 saved = get_hash_size();
    set_hash_size(8);
    init_hash();
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    uintptr_t start = (uintptr_t)hash_table & ~(uintptr_t)(page - 1);
    size_t len = (size_t)((uintptr_t)hash_table + get_hash_size() * sizeof(HashEntry) - start);
    std::vector<unsigned char> resident((len + (size_t)page - 1) / (size_t)page);
    ASSERT_EQ(mincore((void*)start, len, (MINCORE_VEC*)resident.data()), 0) << strerror(errno);
    size_t missing = 0;
    for (unsigned char r : resident)
        missing += !(r & 1);
    EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages";
    set_hash_entries(saved);
    init_hash();
}

// A size the memory cannot hold is refused, and the table in use stays as
// it was: its size, its place and what it holds. One that fits replaces it
// with an empty table.
TEST_F(HashTable, ResizeRefusedKeepsTheTable) {
    const u64 key = 0x123456789abcdefULL;
    store_hash(5, 40, HASH_EXACT, key, 0x1234, 0);
    HashEntry* table = hash_table;
    for (s64 mb : {(s64)1 << 40, INT64_MAX / 2, INT64_MAX}) {
        EXPECT_FALSE(resize_hash(mb)) << mb;
        EXPECT_EQ(get_hash_size(), size_);
        EXPECT_EQ(hash_table, table);
        EXPECT_EQ(get_hash_move(key), 0x1234u);
    }
    ASSERT_TRUE(resize_hash(2));
    EXPECT_EQ(get_hash_size(), 116508u);
    EXPECT_EQ(get_hash_move(key), 0u);
    EXPECT_EQ(hash_permille_used(), 0);
}

// A large table is cleared in parts by the search threads: every part,
// the last one (not a whole number of huge pages) too.
TEST_F(HashTable, ClearedOverTheThreads) {
    const int saved_threads = settings.search_threads;
    ASSERT_TRUE(resize_hash(200));
    const size_t words = get_hash_size() * sizeof(HashEntry) / sizeof(uint16_t);
    for (int threads : {1, 3}) {
        settings.search_threads = threads;
        for (HashEntry* e = hash_table; e < hash_table + get_hash_size(); e++)
            for (uint16_t& w : e->w)
                w = 0x5a5a;
        clear_hash_table();
        size_t nonzero = 0;
        const uint16_t* w = &hash_table[0].w[0];
        for (size_t i = 0; i < words; i++)
            nonzero += w[i] != 0;
        EXPECT_EQ(nonzero, 0u) << threads << " threads";
    }
    settings.search_threads = saved_threads;
}

TEST_F(HashTable, TableFormScores) {
    struct Case {
        int value, ply, stored;
    } cases[] = {{29990, 4, 29994}, {-29990, 4, -29994}, {5001, 3, 5004}, {-5001, 3, -5004},
                 {5000, 3, 5000}, {-5000, 3, -5000}, {123, 9, 123}, {0, 5, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(val_to_hash(c.value, c.ply), c.stored) << c.value;
        EXPECT_EQ(val_from_hash(c.stored, c.ply), c.value) << c.value;
    }
    // Stored at ply 4, read back at ply 2: two plies nearer the root.
    store_hash(5, val_to_hash(29990, 4), HASH_EXACT, 77, 0x1234, 0);
    Move m;
    EXPECT_EQ(probe_hash(5, -100, 100, 77, &m, 2), 29992);
    EXPECT_TRUE(is_mate_score(29745));
    EXPECT_FALSE(is_mate_score(29744));
    EXPECT_TRUE(is_mate_score(-29745));
}

TEST_F(HashTable, Probing) {
    const u64 key = 0x123456789abcdefULL;
    Move m = 99;
    EXPECT_EQ(probe_hash(1, -50, 50, key, &m, 0), VAL_NONE);
    EXPECT_EQ(m, NULLMOVE);
    struct Case {
        int type, score, depth;  // stored
        int alpha, beta, want;   // probed at depth 4
    } cases[] = {
        {HASH_EXACT, 30, 4, -50, 50, 30},
        {HASH_EXACT, 30, 3, -50, 50, VAL_NONE},          // too shallow, but the move is given
        {HASH_UPPER, -60, 4, -50, 50, -50},              // at or below alpha: alpha
        {HASH_UPPER, 10, 4, -50, 50, VAL_AVOID_NULL},    // between: no cut, no null move
        {HASH_UPPER, 50, 4, -50, 50, VAL_NONE},          // at beta
        {HASH_LOWER, 60, 4, -50, 50, 50},                // at or above beta: beta
        {HASH_LOWER, 10, 4, -50, 50, VAL_NONE},
        {HASH_EMPTY, 10, 4, -50, 50, VAL_NONE},
    };
    for (const Case& c : cases) {
        clear_hash_table();
        store_hash(c.depth, c.score, c.type, key, 0x777, 0);
        Move got = 0;
        EXPECT_EQ(probe_hash(4, c.alpha, c.beta, key, &got, 0), c.want) << c.type << " " << c.score;
        EXPECT_EQ(got, 0x777u);
        EXPECT_EQ(get_hash_move(key), 0x777u);
        EXPECT_EQ(get_hash_move(key ^ 1), NULLMOVE);
    }
}

TEST_F(HashTable, Replacement) {
    const u64 a = 1000, b = a + size_;  // the same index, another position
    // A deeper result stays; a shallower one of another position is kept out.
    store_hash(6, 10, HASH_LOWER, a, 0x11, 0);
    store_hash(5, 20, HASH_LOWER, b, 0x22, 0);
    EXPECT_EQ(get_hash_move(a), 0x11u);
    // An exact result counts three plies deeper than a bound; equal weight replaces.
    store_hash(2, 20, HASH_EXACT, b, 0x22, 0);
    EXPECT_EQ(get_hash_move(a), 0x11u);
    store_hash(3, 20, HASH_EXACT, b, 0x22, 0);
    EXPECT_EQ(get_hash_move(b), 0x22u);
    // A later root of the same game weighs more.
    store_hash(6, 30, HASH_LOWER, a, 0x33, 2);
    EXPECT_EQ(get_hash_move(a), 0x33u);

    // The same position: an upper bound or a move of 0 never erases a known move.
    clear_hash_table();
    store_hash(4, 10, HASH_EXACT, a, 0x44, 0);
    store_hash(5, 0, HASH_UPPER, a, 0x55, 0);
    EXPECT_EQ(get_hash_move(a), 0x44u);
    store_hash(6, 0, HASH_LOWER, a, 0, 0);
    EXPECT_EQ(get_hash_move(a), 0x44u);
    store_hash(7, 0, HASH_LOWER, a, 0x66, 0);
    EXPECT_EQ(get_hash_move(a), 0x66u);
    store_hash(8, 0, HASH_EXACT, a, 0x77, 0);
    EXPECT_EQ(get_hash_move(a), 0x77u);
    // Another position takes its own move, even from an upper bound.
    store_hash(11, 0, HASH_UPPER, b, 0x88, 0);
    EXPECT_EQ(get_hash_move(b), 0x88u);
}

TEST_F(HashTable, StaleEntriesGiveWay) {
    const u64 a = 2000, b = a + size_;
    // Written deep into a previous game (root ply 80)...
    store_hash(10, 10, HASH_EXACT, a, 0x11, 80);
    // ...a shallow result of a new game (root ply 0) replaces it at once.
    store_hash(1, 20, HASH_UPPER, b, 0x22, 0);
    EXPECT_EQ(get_hash_move(b), 0x22u);
    // Within three plies of the entry's root the old entry is still kept
    // (an exact entry's three extra plies count in that distance).
    clear_hash_table();
    store_hash(10, 10, HASH_LOWER, a, 0x11, 5);
    store_hash(1, 20, HASH_UPPER, b, 0x22, 2);
    EXPECT_EQ(get_hash_move(a), 0x11u);
    EXPECT_EQ(get_hash_move(b), NULLMOVE);
    clear_hash_table();
    EXPECT_EQ(get_hash_move(a), NULLMOVE);
}

// Threads share the table without a lock, so a probe may read the words of
// two entries of one slot. Every such mix must read as empty, for both
// positions: the check words fold in the data words.
TEST_F(HashTable, MixedEntriesReadAsEmpty) {
    const u64 a = 0x5a5a00000000ULL * size_ + 3000, b = a + 7 * size_;  // one slot, two positions
    HashEntry* slot = &hash_table[a % size_];
    ASSERT_EQ(slot, &hash_table[b % size_]);
    store_hash(6, 10, HASH_LOWER, a, 0x00110011, 0);
    const HashEntry first = *slot;
    store_hash(9, -20, HASH_EXACT, b, 0x00220022, 1);
    const HashEntry second = *slot;
    ASSERT_EQ(get_hash_move(b), 0x00220022u);
    for (int i = 0; i < 9; i++)
        ASSERT_NE(first.w[i], second.w[i]) << "word " << i;
    for (int mask = 1; mask < 511; mask++) {
        for (int i = 0; i < 9; i++)
            slot->w[i] = (mask >> i & 1) ? second.w[i] : first.w[i];
        EXPECT_EQ(get_hash_move(a), NULLMOVE) << mask;
        EXPECT_EQ(get_hash_move(b), NULLMOVE) << mask;
    }
    *slot = first;
    EXPECT_EQ(get_hash_move(a), 0x00110011u);
}
