// Perft: leaf counts of every test position, the same for any number of
// threads, and the console's perft and divide commands.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "helpers.h"
#include "main.h"
#include "notation.h"
#include "perft.h"

struct PerftLine {
    std::string fen;
    std::vector<std::pair<int, u64>> counts;
};

static std::vector<PerftLine> perft_lines(const char* file) {
    std::vector<PerftLine> out;
    for (const std::string& line : data_lines(file)) {
        PerftLine pl;
        std::stringstream ss(line);
        std::string field;
        std::getline(ss, pl.fen, ';');
        while (std::getline(ss, field, ';')) {
            int depth;
            unsigned long long n;
            if (sscanf(field.c_str(), " D%d %llu", &depth, &n) == 2)
                pl.counts.push_back({depth, n});
        }
        out.push_back(pl);
    }
    return out;
}

// Depths up to a few million leaves here; the deeper ones are for
// bench/perft.sh. Slow builds (sanitizers) may lower the limit with
// VANTLE_PERFT_LIMIT.
static u64 test_limit() {
    const char* env = getenv("VANTLE_PERFT_LIMIT");
    return env && *env ? strtoull(env, nullptr, 10) : 3000000;
}

static void check_file(const char* file) {
    init_tables();
    int saved = settings.perft_threads;
    settings.perft_threads = (int)std::max(2u, std::thread::hardware_concurrency());
    static Board b;
    int checked = 0;
    for (const PerftLine& pl : perft_lines(file)) {
        ASSERT_EQ(fen_to_board(&b, pl.fen.c_str()), 0) << pl.fen;
        for (auto [depth, n] : pl.counts) {
            if (n > test_limit())
                continue;
            EXPECT_EQ(perft_root(&b, depth, false), n) << pl.fen << " depth " << depth;
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
    settings.perft_threads = saved;
}

TEST(Perft, StandardPositions) { check_file("perft.epd"); }
TEST(Perft, Suite) { check_file("perftsuite.epd"); }

TEST(Perft, ThreadCountDoesNotMatter) {
    init_tables();
    int saved = settings.perft_threads;
    const char* fens[] = {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
    for (const char* fen : fens) {
        Board* b = board_from_fen(fen);
        std::vector<u64> totals;
        for (int t : {1, 2, (int)std::thread::hardware_concurrency()}) {
            settings.perft_threads = t;
            totals.push_back(perft_root(b, 4, false));
        }
        EXPECT_EQ(totals[0], totals[1]) << fen;
        EXPECT_EQ(totals[0], totals[2]) << fen;
    }
    settings.perft_threads = saved;
}

// Workers sharing a table far too small for the tree, all counting the same
// positions at once: they race on the same entries, overwrite each other's
// counts and read entries half written, and every count must still be
// exact. More threads than the machine may have cores: they only take
// longer.
TEST(Perft, SharedSmallTableStaysExact) {
    init_tables();
    constexpr int WORKERS = 4;
    PerftTable table = alloc_perft_hash(PERFT_MIN_ENTRIES);
    ASSERT_NE(table.entries, nullptr);
    std::vector<std::unique_ptr<Board>> boards;
    for (int i = 0; i < WORKERS; i++)
        boards.push_back(std::make_unique<Board>());
    int checked = 0;
    for (const PerftLine& pl : perft_lines("perft.epd")) {
        for (auto [depth, n] : pl.counts) {
            if (depth < 3 || n > test_limit())
                continue;
            std::vector<u64> got(WORKERS);
            std::vector<std::thread> workers;
            for (int i = 0; i < WORKERS; i++) {
                ASSERT_EQ(fen_to_board(boards[i].get(), pl.fen.c_str()), 0) << pl.fen;
                workers.emplace_back([&, i, depth = depth] { got[i] = perft(boards[i].get(), depth, &table); });
            }
            for (std::thread& t : workers)
                t.join();
            for (int i = 0; i < WORKERS; i++)
                EXPECT_EQ(got[i], n) << pl.fen << " depth " << depth << " worker " << i;
            checked++;
        }
    }
    EXPECT_GT(checked, 8);
    free_perft_hash(&table);
}

// Keys that share a bucket: the low bits pick it, the high ones differ.
static u64 bucket_key(int i) { return 0x5a5a000000000123ULL ^ ((u64)i << 40); }

// An entry whose two words come from two different stores reads as a miss
// for either key, and a count is found only for its own key and depth.
TEST(Perft, TornEntryIsAMiss) {
    PerftTable table = alloc_perft_hash(PERFT_MIN_ENTRIES);
    ASSERT_NE(table.entries, nullptr);
    u64 a = bucket_key(0), b = bucket_key(1);
    EXPECT_EQ(probe_perft_hash(a, 3, &table), 0u);
    store_perft_hash(a, 1234, 3, &table);
    store_perft_hash(b, 98765, 3, &table);
    EXPECT_EQ(probe_perft_hash(a, 3, &table), 1234u);
    EXPECT_EQ(probe_perft_hash(b, 3, &table), 98765u);
    EXPECT_EQ(probe_perft_hash(a, 4, &table), 0u);
    EXPECT_EQ(probe_perft_hash(a ^ 1, 3, &table), 0u);
    PerftEntry* bucket = &table.entries[(a & (table.size / PERFT_BUCKET - 1)) * PERFT_BUCKET];
    int ia = -1, ib = -1;
    for (int i = 0; i < PERFT_BUCKET; i++) {
        ia = bucket[i].nodes == 1234 ? i : ia;
        ib = bucket[i].nodes == 98765 ? i : ib;
    }
    ASSERT_TRUE(ia >= 0 && ib >= 0 && ia != ib);
    // a's check word with b's count, and the other way round.
    std::swap(bucket[ia].nodes, bucket[ib].nodes);
    EXPECT_EQ(probe_perft_hash(a, 3, &table), 0u);
    EXPECT_EQ(probe_perft_hash(b, 3, &table), 0u);
    free_perft_hash(&table);
}

// A full bucket keeps its deeper counts and still takes the shallow ones,
// in its last entry; a cleared table is empty.
TEST(Perft, FullBucketKeepsDeepCounts) {
    PerftTable table = alloc_perft_hash(PERFT_MIN_ENTRIES);
    ASSERT_NE(table.entries, nullptr);
    for (int i = 0; i < PERFT_BUCKET; i++)
        store_perft_hash(bucket_key(i), 1000 + (u64)i, 5 + i, &table);
    store_perft_hash(bucket_key(10), 7, 2, &table);
    store_perft_hash(bucket_key(11), 8, 2, &table);
    for (int i = 0; i < PERFT_BUCKET - 1; i++)
        EXPECT_EQ(probe_perft_hash(bucket_key(i), 5 + i, &table), 1000 + (u64)i) << i;
    EXPECT_EQ(probe_perft_hash(bucket_key(10), 2, &table), 0u);
    EXPECT_EQ(probe_perft_hash(bucket_key(11), 2, &table), 8u);
    // Clearing empties every entry.
    init_perft_hash(&table);
    EXPECT_EQ(probe_perft_hash(bucket_key(0), 5, &table), 0u);
    free_perft_hash(&table);
}

// The table grows with the tree up to its largest size, whatever the depth
// (perft accepts depths up to the ply limit).
TEST(Perft, TableSizeFollowsTheTree) {
    struct Case {
        int depth, nmoves;
        u64 replies, at_least, at_most;
    } cases[] = {
        {1, 20, 400, PERFT_MIN_ENTRIES, PERFT_MIN_ENTRIES},
        {3, 20, 400, PERFT_MIN_ENTRIES, PERFT_MIN_ENTRIES},
        {6, 20, 400, 2 * 197281, PERFT_HASH_SIZE},  // the start position
        {5, 48, 2039, 2 * 97862, PERFT_HASH_SIZE},  // "kiwipete"
        {8, 20, 400, PERFT_HASH_SIZE, PERFT_HASH_SIZE},
        {MAX_PLIES - 1, 40, 1600, PERFT_HASH_SIZE, PERFT_HASH_SIZE},
        {MAX_PLIES - 1, 1, 1, PERFT_MIN_ENTRIES, PERFT_MIN_ENTRIES},
        {MAX_PLIES - 1, 3, 0, PERFT_MIN_ENTRIES, PERFT_MIN_ENTRIES},
    };
    for (const Case& c : cases) {
        u64 size = perft_table_size(c.depth, c.nmoves, c.replies);
        EXPECT_EQ(size & (size - 1), 0u) << c.depth;
        EXPECT_GE(size, c.at_least) << c.depth << " " << c.nmoves;
        EXPECT_LE(size, c.at_most) << c.depth << " " << c.nmoves;
    }
}

// No more workers than root moves, however many threads are configured.
TEST(Perft, WorkersAtMostRootMoves) {
    init_tables();
    int saved = settings.perft_threads;
    struct Case {
        int threads, nmoves, workers;
    } cases[] = {
        {100000, 20, 20}, {100000, 1, 1}, {4, 20, 4}, {20, 20, 20}, {21, 20, 20}, {1, 48, 1}, {0, 20, 1}, {-1, 20, 1},
    };
    for (const Case& c : cases) {
        settings.perft_threads = c.threads;
        EXPECT_EQ(perft_workers(c.nmoves), c.workers) << c.threads << " threads, " << c.nmoves << " moves";
    }
    settings.perft_threads = 100000;
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(perft_root(b, 3, false), 8902u);
    settings.perft_threads = saved;
}

TEST(Perft, NoMovesAndRestores) {
    init_tables();
    Board* mate = board_from_fen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(perft_root(mate, 3, false), 0u);
    Board* stalemate = board_from_fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(perft_root(stalemate, 1, false), 0u);
    // The board the count runs on is left as it was, even near the end of
    // a long game's position stack.
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 511");
    char before[256], after[256];
    board_to_fen(b, before);
    EXPECT_EQ(perft_root(b, 4, false), 197281u);
    board_to_fen(b, after);
    EXPECT_STREQ(before, after);
}

// Through the program: the messages, the summary lines and one divide
// line per root move.
TEST(Perft, ConsoleCommands) {
    RunResult r = run_vantle("perft\nperft 0\nperft -3\nperft x\nperft 1000000\nperft 3\ndivide 1\nquit\n");
    EXPECT_EQ(r.status, 0);
    const std::string& o = r.out;
    EXPECT_NE(o.find("White(1): A parameter for perft is needed\n"), std::string::npos);
    EXPECT_NE(o.find("White(1): Depth is too small: 0 (minimum 1)\n"), std::string::npos);
    EXPECT_NE(o.find("White(1): Depth is too small: -3 (minimum 1)\n"), std::string::npos);
    EXPECT_NE(o.find("White(1): Depth is too small: 0 (minimum 1)\nWhite(1): Depth is too large"), std::string::npos);
    EXPECT_NE(o.find("White(1): Perft(3): 8902 nodes.\nTime: "), std::string::npos);
    EXPECT_NE(o.find(" seconds.\nProcessing speed: "), std::string::npos);
    size_t div = o.find("White(1): ", o.find("Perft(3)"));
    ASSERT_NE(div, std::string::npos);
    std::string rest = o.substr(div + 10);
    int lines = 0;
    for (const char* m : {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4", "c2c4",
                          "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"})
        lines += rest.find(std::string(m) + " 1\n") != std::string::npos;
    EXPECT_EQ(lines, 20);
    EXPECT_NE(rest.find("Perft(1): 20 nodes.\n"), std::string::npos);
}

// A perft over within the millisecond it began still gives a speed, a
// number (no "inf"): one thread, so that no thread start pads the time.
TEST(Perft, ShortRunsGiveASpeed) {
    RunOptions opts;
    opts.env["HOME"] = make_config_home("threads = 1\nbookmode = off\nlearn = off\n");
    std::string input;
    for (int i = 0; i < 20; i++)
        input += "perft 1\n";
    RunResult r = run_vantle(input + "divide 2\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    int speeds = 0;
    while (std::getline(lines, line)) {
        size_t at = line.find("Processing speed: ");
        if (at == std::string::npos)
            continue;
        speeds++;
        EXPECT_TRUE(std::regex_match(line.substr(at), std::regex("Processing speed: [1-9][0-9]* nodes per second\\.")))
            << line;
    }
    EXPECT_EQ(speeds, 21);
}
