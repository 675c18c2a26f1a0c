// test_nnue.cpp - the network evaluation: loading a network file and every
// refusal (the network in use stays), incremental accumulators against a
// refresh after random legal games (castling, Chess960 castling, en
// passant, promotions, null moves, the search's lazy walk), every SIMD
// path against the reference output, and EvalFile / Use NNUE through UCI,
// Xboard and the configuration file, with the strong bench unchanged when
// the network is off. The networks are random ones with seeded weights.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "nnue.h"
#include "session.h"

namespace {

// The strong style's "bench 8" nodes with small_net(1) (see StrongBenchWithTheNetworkOffAndOn).
constexpr long long RANDOM_NET_STRONG_TOTAL = 915694;

// Small weights: evaluations of a few hundred points, as a real network's.
std::vector<unsigned char> small_net(u64 seed = 1) { return nnue_random_network(seed, 12, 40); }
// Large ones: accumulators beyond both ends of the clipping, the largest
// output weights.
std::vector<unsigned char> wild_net() { return nnue_random_network(7, 300, NNUE_OUTPUT_WEIGHT_MAX); }

std::string write_net(const std::string& dir, const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = dir + "/" + name;
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr) << path;
    if (fp) {
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
    }
    return path;
}

void load_or_fail(const std::vector<unsigned char>& bytes, const char* name = "test") {
    std::string error;
    ASSERT_TRUE(nnue_load_memory(bytes.data(), bytes.size(), name, &error)) << error;
}

std::string hash_text(u64 hash) {
    char buf[32];
    snprintf(buf, sizeof buf, "nn-%016" PRIx64, hash);
    return buf;
}

// The network of a test, and none again afterwards (the other tests of the
// program evaluate by hand).
class Nnue : public ::testing::Test {
protected:
    void SetUp() override {
        init_tables();
        path_ = nnue_path();
    }
    void TearDown() override {
        nnue_unload();
        nnue_set_use(true);
        nnue_set_path(path_);
    }
    int path_;
};

void put32(std::vector<unsigned char>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (unsigned char)(v >> (8 * i));
}

// The content hash of changed bytes, so that only the change is wrong.
void rehash(std::vector<unsigned char>* b) {
    u64 h = nnue_fnv1a(b->data() + NNUE_HEADER_BYTES, b->size() - NNUE_HEADER_BYTES);
    put32(b, 40, (uint32_t)h);
    put32(b, 44, (uint32_t)(h >> 32));
}

TEST_F(Nnue, LoadsAndRefusesWithTheFault) {
    const std::string dir = make_temp_dir();
    const std::vector<unsigned char> good = small_net();
    const std::string good_path = write_net(dir, "good.nnue", good);
    std::string error;
    ASSERT_TRUE(nnue_load(good_path.c_str(), &error)) << error;
    const u64 hash = nnue_hash();
    EXPECT_EQ(hash_text(hash), hash_text(nnue_fnv1a(good.data() + 48, good.size() - 48)));
    Board* board = board_from_fen("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4");
    const int value = nnue_evaluate(board);

    const size_t payload_end = good.size();
    const size_t output_weights = NNUE_HEADER_BYTES + 2 * ((size_t)NNUE_INPUTS * NNUE_HIDDEN + NNUE_HIDDEN);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;   // empty: no file at all, or a folder
        const char* fault;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, const char* fault, auto change) {
        std::vector<unsigned char> b = good;
        change(&b);
        cases.push_back({name, b, fault});
    };
    cases.push_back({"missing.nnue", {}, "No such file or directory"});
    with("short.nnue", "truncated (20 bytes, the header alone has 48)", [](auto* b) { b->resize(20); });
    with("cut.nnue", "truncated (", [&](auto* b) { b->resize(payload_end - 100); });
    with("magic.nnue", "not a Vantle network file", [](auto* b) { (*b)[0] = 'X'; });
    with("version.nnue", "version 2 of the format, this engine reads version 1", [](auto* b) { put32(b, 8, 2); });
    with("hidden.nnue", "another architecture (hidden neurons 512, this engine's 256)",
         [](auto* b) { put32(b, 16, 512); });
    with("inputs.nnue", "another architecture (inputs 640", [](auto* b) { put32(b, 12, 640); });
    with("act.nnue", "another architecture (activation 2", [](auto* b) { put32(b, 20, 2); });
    with("buckets.nnue", "another architecture (output buckets 8", [](auto* b) { put32(b, 24, 8); });
    with("scale.nnue", "another architecture (output scale 600", [](auto* b) { put32(b, 28, 600); });
    with("qa.nnue", "another architecture (QA 127", [](auto* b) { put32(b, 32, 127); });
    with("qb.nnue", "another architecture (QB 128", [](auto* b) { put32(b, 36, 128); });
    with("hash.nnue", "corrupt (its content hash does not match", [](auto* b) { (*b)[5000] ^= 1; });
    with("trailing.nnue", "3 bytes of trailing data after the network", [](auto* b) { b->resize(b->size() + 3); });
    with("weight.nnue", "an output weight of 200 (beyond +-127)", [&](auto* b) {
        (*b)[output_weights + 10] = 200;
        (*b)[output_weights + 11] = 0;
        rehash(b);
    });
    for (const Case& c : cases) {
        const std::string path = c.bytes.empty() ? dir + "/" + c.name : write_net(dir, c.name, c.bytes);
        error.clear();
        EXPECT_FALSE(nnue_load(path.c_str(), &error)) << c.name;
        EXPECT_EQ(error.rfind("can't load the network " + path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
        // The network in use stays.
        EXPECT_EQ(nnue_hash(), hash) << c.name;
        EXPECT_EQ(std::string(nnue_name()), good_path) << c.name;
        EXPECT_EQ(nnue_evaluate(board), value) << c.name;
    }
    error.clear();
    EXPECT_FALSE(nnue_load(dir.c_str(), &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    if (!nnue_has_builtin()) {
        EXPECT_FALSE(nnue_load(NNUE_BUILTIN_NAME, &error));
        EXPECT_NE(error.find("no built-in network"), std::string::npos) << error;
        EXPECT_EQ(nnue_hash(), hash);
    }
}

// A random legal game, moves of the rarer kinds (castling, en passant,
// promotion) preferred so that every kind is played; counts them.
struct Kinds {
    int castles = 0, ep = 0, promotions = 0, captures = 0;
};

Move pick_move(Board* board, u64* rng, Kinds* kinds) {
    MoveList list;
    gen_moves(board, &list);
    if (!list.nmoves)
        return NULLMOVE;
    *rng = *rng * 6364136223846793005ULL + 1442695040888963407ULL;
    const u64 r = *rng >> 33;
    Move m = list.moves[r % (u64)list.nmoves];
    for (int i = 0; i < list.nmoves && (r & 1); i++)
        if (is_castling(list.moves[i]) || get_ep_sq(list.moves[i]) || get_prom(list.moves[i]))
            m = list.moves[i];
    kinds->castles += is_castling(m);
    kinds->ep += get_ep_sq(m) != 0;
    kinds->promotions += get_prom(m) != 0;
    kinds->captures += get_capt(m) != 0;
    return m;
}

const char* const GAME_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
};
// Chess960: the king stays put when it castles queen side from c1, and the
// rook passes over the king's square from a1 with the king on b1.
const char* const FENS_960[] = {
    "r1k4r/pppppppp/8/8/8/8/PPPPPPPP/R1K4R w HAha - 0 1",
    "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
};

void play_games(const char* fen, bool chess960, int games, Kinds* kinds, u64 seed) {
    set_chess960(chess960);
    static Board board;
    ASSERT_EQ(fen_to_board(&board, fen), 0) << fen;
    u64 rng = seed;
    for (int g = 0; g < games; g++) {
        ASSERT_EQ(fen_to_board(&board, fen), 0);
        NnueAccumulator acc, fresh;
        nnue_refresh(&board, &acc);
        for (int ply = 0; ply < 120; ply++) {
            Move m = pick_move(&board, &rng, kinds);
            if (!m || board.posp->fifty >= 100)
                break;
            const int mover = board.color;
            NnueAccumulator next;
            nnue_apply_move(&board, m, mover, &acc, &next);
            make_move(&board, m);
            nnue_refresh(&board, &fresh);
            char text[8];
            move_to_uci(&board, m, text);
            ASSERT_EQ(memcmp(&next, &fresh, sizeof next), 0) << fen << " game " << g << " ply " << ply << " " << text;
            acc = next;
        }
    }
    set_chess960(false);
}

TEST_F(Nnue, IncrementalAccumulatorsEqualARefresh) {
    load_or_fail(wild_net());
    Kinds kinds, kinds960;
    u64 seed = 11;
    for (const char* fen : GAME_FENS)
        play_games(fen, false, 12, &kinds, seed++);
    for (const char* fen : FENS_960)
        play_games(fen, true, 12, &kinds960, seed++);
    EXPECT_GT(kinds.castles, 0);
    EXPECT_GT(kinds.ep, 0);
    EXPECT_GT(kinds.promotions, 0);
    EXPECT_GT(kinds.captures, 0);
    EXPECT_GT(kinds960.castles, 0);
}

// The search's use: a tree walked down and up, null moves in it, plies
// evaluated or skipped at random; every evaluation from the stack equals
// one from scratch.
void walk(Board* board, NnueStack* st, int root, int depth, u64* rng, Kinds* kinds, int* evals) {
    *rng = *rng * 6364136223846793005ULL + 1442695040888963407ULL;
    if ((*rng >> 40) % 3 != 0) {
        ASSERT_EQ(nnue_stack_evaluate(st, board, root), nnue_evaluate(board)) << board->nplies - root;
        ++*evals;
    }
    if (!depth)
        return;
    for (int k = 0; k < 2; k++) {
        Move m = pick_move(board, rng, kinds);
        if (!m)
            return;
        make_move(board, m);
        walk(board, st, root, depth - 1, rng, kinds, evals);
        undo_move(board);
    }
    if (!board->posp->in_check && (*rng >> 50) % 3 == 0) {
        make_nullmove(board);
        walk(board, st, root, depth - 1, rng, kinds, evals);
        undo_nullmove(board);
    }
}

TEST_F(Nnue, SearchStackEqualsARefresh) {
    load_or_fail(wild_net());
    NnueStack* st = nnue_new_stack();
    ASSERT_NE(st, nullptr);
    Kinds kinds;
    int evals = 0;
    u64 rng = 5;
    static Board board;
    for (const char* fen : GAME_FENS) {
        ASSERT_EQ(fen_to_board(&board, fen), 0);
        nnue_stack_reset(st, &board);
        walk(&board, st, board.nplies, 7, &rng, &kinds, &evals);
    }
    // A new network makes every accumulator stale.
    load_or_fail(small_net(3));
    walk(&board, st, board.nplies, 3, &rng, &kinds, &evals);
    nnue_free_stack(st);
    EXPECT_GT(evals, 500);
}

// Every path the program has and the processor runs gives the reference's
// integers: for the accumulators of positions from random games and for
// random accumulators across the whole int16 range.
TEST_F(Nnue, EverySimdPathEqualsTheReference) {
    const std::vector<unsigned char> bytes = wild_net();
    load_or_fail(bytes);
    const size_t ow_at = NNUE_HEADER_BYTES + 2 * ((size_t)NNUE_INPUTS * NNUE_HIDDEN + NNUE_HIDDEN);
    std::vector<int16_t> ow(2 * NNUE_HIDDEN + 1);
    for (size_t i = 0; i < ow.size(); i++)
        ow[i] = (int16_t)(uint16_t)(bytes[ow_at + 2 * i] | bytes[ow_at + 2 * i + 1] << 8);
    const int16_t ob = ow[2 * NNUE_HIDDEN];

    std::vector<NnueAccumulator> accs;
    nnue_set_path(NNUE_SCALAR);
    static Board board;
    u64 rng = 99;
    Kinds kinds;
    for (const char* fen : GAME_FENS) {
        ASSERT_EQ(fen_to_board(&board, fen), 0);
        for (int ply = 0; ply < 60; ply++) {
            NnueAccumulator a;
            nnue_refresh(&board, &a);
            accs.push_back(a);
            Move m = pick_move(&board, &rng, &kinds);
            if (!m)
                break;
            make_move(&board, m);
        }
    }
    for (int i = 0; i < 200; i++) {
        NnueAccumulator a;
        for (auto& half : a.v)
            for (int16_t& x : half) {
                rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
                x = (int16_t)(uint16_t)(rng >> 48);
                if (i % 2)
                    x = (int16_t)(x % 400 - 50);  // mostly within the clipping range
            }
        accs.push_back(a);
    }
    std::vector<std::string> checked;
    for (int path = 0; path < NNUE_NPATHS; path++) {
        if (!nnue_path_supported(path))
            continue;
        checked.push_back(nnue_path_names[path]);
        for (const NnueAccumulator& a : accs)
            for (int stm = WHITE; stm <= BLACK; stm++) {
                int want = nnue_reference_output(a.v[stm], a.v[!stm], ow.data(), ob, NNUE_HIDDEN);
                ASSERT_EQ(nnue_output_on(path, &a, stm), want) << nnue_path_names[path];
            }
        // Its updates too: a refresh on the path equals the scalar one.
        ASSERT_EQ(fen_to_board(&board, GAME_FENS[1]), 0);
        NnueAccumulator scalar, simd;
        nnue_set_path(NNUE_SCALAR);
        nnue_refresh(&board, &scalar);
        nnue_set_path(path);
        nnue_refresh(&board, &simd);
        EXPECT_EQ(memcmp(&scalar, &simd, sizeof simd), 0) << nnue_path_names[path];
    }
    std::string list;
    for (const std::string& p : checked)
        list += " " + p;
    RecordProperty("paths", list);
    printf("SIMD paths checked:%s\n", list.c_str());
    EXPECT_TRUE(nnue_path_supported(NNUE_SCALAR));
}

// The lines a program shows for a network file at the start position.
std::string network_line(const std::vector<unsigned char>& bytes, const std::string& name, bool use) {
    load_or_fail(bytes);
    const int v = nnue_evaluate(board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    const u64 h = nnue_hash();
    nnue_unload();
    return "network: " + std::to_string(v) + " (" + hash_text(h) + ", " + name + "; " +
           (use ? "the strong style's evaluation" : "Use NNUE is off") + ")\n";
}

TEST_F(Nnue, UciOptionsAndEval) {
    const std::string dir = make_temp_dir();
    const std::vector<unsigned char> one = small_net(1), two = small_net(2);
    const std::string net1 = write_net(dir, "one.nnue", one), net2 = write_net(dir, "two.nnue", two);
    const std::string line1 = network_line(one, net1, true), line2 = network_line(two, net2, true);
    RunOptions opts;
    opts.env["HOME"] = make_config_home("bookmode = off\n");
    // The second EvalFile arrives during an infinite search: it waits for
    // the search's answer (the eval in the search still shows the first).
    RunResult r = run_vantle("uci\nsetoption name EvalFile value " + net1 +
                                 "\neval\nsetoption name EvalFile value " + dir +
                                 "/none.nnue\neval\nsetoption name Search value strong\ngo infinite\n"
                                 "setoption name EvalFile value " + net2 + "\neval\nisready\nstop\neval\n"
                                 "setoption name Use NNUE value false\neval\nsetoption name Use NNUE value maybe\n"
                                 "uci\nquit\n",
                             opts);
    EXPECT_EQ(r.status, 0);
    const std::string& out = r.out;
    EXPECT_NE(out.find("option name EvalFile type string default <built-in>\n"
                       "option name Use NNUE type check default true\n"),
              std::string::npos)
        << out;
    const std::string refused = "info string can't load the network " + dir +
                                "/none.nnue: No such file or directory; nothing changed\n";
    const std::string off = line2.substr(0, line2.find(';')) + "; Use NNUE is off)\n";
    std::vector<std::string> in_order = {"eval: 0\n" + line1, refused, "eval: 0\n" + line1, "eval: 0\n" + line1,
                                         "readyok\n", "bestmove ", "eval: 0\n" + line2, "eval: 0\n" + off,
                                         "info string invalid value for Use NNUE: 'maybe' (true or false)",
                                         "option name EvalFile type string default " + net2 + "\n"
                                         "option name Use NNUE type check default false\n"};
    size_t at = 0;
    for (const std::string& want : in_order) {
        size_t found = out.find(want, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << want << "\n" << out;
        at = found + want.size();
    }
}

TEST_F(Nnue, XboardOptionsAndConfiguration) {
    const std::string dir = make_temp_dir();
    const std::vector<unsigned char> one = small_net(1);
    const std::string net1 = write_net(dir, "one.nnue", one);
    RunOptions opts;
    opts.env["HOME"] = make_config_home("bookmode = off\n");
    RunResult r = run_vantle("xboard\nprotover 2\noption EvalFile=" + net1 + "\noption Use NNUE=0\noption EvalFile=" +
                                 dir + "/bad.nnue\nprotover 2\nquit\n",
                             opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("feature option=\"EvalFile -file <built-in>\"\nfeature option=\"Use NNUE -check 1\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error (can't load the network " + dir + "/bad.nnue: No such file or directory): option\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("feature option=\"EvalFile -file " + net1 + "\"\nfeature option=\"Use NNUE -check 0\"\n"),
              std::string::npos)
        << r.out;

    // The configuration keys; a refused file is reported and leaves none.
    opts.env["HOME"] = make_config_home("bookmode = off\nevalfile = " + net1 + "\nnnue = off\n");
    r = run_vantle("printeval\nuci\nquit\n", opts);
    EXPECT_NE(r.out.find("eval: 0\n" + network_line(one, net1, false)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("option name EvalFile type string default " + net1 + "\n"
                         "option name Use NNUE type check default false\n"),
              std::string::npos)
        << r.out;
    opts.env["HOME"] = make_config_home("bookmode = off\nevalfile = " + dir + "/bad.nnue\nnnue = maybe\n");
    r = run_vantle("quit\n", opts);
    EXPECT_NE(r.err.find("config: can't load the network " + dir + "/bad.nnue: No such file or directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("config: invalid nnue mode: maybe\n"), std::string::npos) << r.err;
}

// The strong style's "bench 8" node counts, from the summary (the input
// stays open while it runs: its end would stop the bench).
std::pair<long long, long long> bench_counts(const std::string& conf) {
    Session s(conf);
    s.send("bench 8\n");
    std::vector<std::string> groups;
    EXPECT_TRUE(s.wait_for(std::regex("Main nodes searched: ([0-9]+)\nQuiescence nodes searched: ([0-9]+)\n"),
                           300000, nullptr, &groups))
        << s.out;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(30000), 0);
    if (groups.size() != 3)
        return {-1, -1};
    return {std::stoll(groups[1]), std::stoll(groups[2])};
}

// With the network off the strong style is the hand-written one: its
// strong_d8_ record in bench/signature (208149). With the seeded random
// network on, the
// bench's count is the same in every build (Release, sanitizers, 32-bit):
// the network's arithmetic is integer and every SIMD path equals the
// reference. A change of the strong style's search changes that count as
// it changes the strong_d8_ lines of bench/signature, and updates it here.
TEST_F(Nnue, StrongBenchWithTheNetworkOffAndOn) {
    const std::string dir = make_temp_dir();
    const std::string net = write_net(dir, "one.nnue", small_net(1));
    auto off = bench_counts("search = strong\nnnue = off\nevalfile = " + net + "\n");
    EXPECT_EQ(off.first, 102097);
    EXPECT_EQ(off.second, 106052);
    auto on = bench_counts("search = strong\nevalfile = " + net + "\n");
    EXPECT_NE(on.first + on.second, off.first + off.second);
    EXPECT_EQ(on.first + on.second, RANDOM_NET_STRONG_TOTAL) << "main " << on.first << " quiescence " << on.second;
}

}  // namespace
