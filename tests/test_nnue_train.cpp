// test_nnue_train.cpp - the network trainer: its gradient against finite
// differences, the network file it writes read back and evaluated, its
// refusal of damaged data, and training that a seed reproduces.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "nnue.h"
#include "trainer.h"

using namespace nnue_train;

namespace {

const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 4 4",
    "8/5k2/3p4/1p1Pp2p/pP2Pp1P/P4P1K/8/8 b - - 99 50",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
};

Sample sample_of(const char* fen, float score, float result) {
    Sample s;
    board_sample(board_from_fen(fen), &s);
    s.score = score;
    s.result = result;
    return s;
}

// Positions of seeded random games, scored by the hand-written evaluation
// (White's view), the result that of the score's sign.
std::vector<PackedPosition> playout_positions(int n, uint64_t seed) {
    init_tables();
    Rng rng(seed);
    std::vector<PackedPosition> out;
    while ((int)out.size() < n) {
        Board* b = board_from_fen(FENS[0]);
        for (int ply = 0; ply < 80 && (int)out.size() < n; ply++) {
            MoveList list;
            gen_moves(b, &list);
            if (!list.nmoves)
                break;
            make_move(b, list.moves[rng.below((uint64_t)list.nmoves)]);
            if (b->posp->in_check)
                continue;
            const int e = eval(b), white = b->color == WHITE ? e : -e;
            out.push_back(pack_board(b, white, white > 50 ? 2 : white < -50 ? 0 : 1));
        }
    }
    return out;
}

std::string write_bytes(const std::string& dir, const char* name, const void* data, size_t n) {
    const std::string path = dir + "/" + name;
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_TRUE(fp);
    if (fp) {
        fwrite(data, 1, n, fp);
        fclose(fp);
    }
    return path;
}

}  // namespace

// The analytic gradient of a few samples' loss against central differences,
// for every parameter the samples reach (the feature rows of their pieces,
// the biases, the output weights).
TEST(NnueTrain, GradientMatchesFiniteDifferences) {
    init_tables();
    const int h = 8;
    FloatNet net;
    net.init(h, 11);
    Rng rng(5);
    // Larger weights than a fresh network's, and biases that put some
    // accumulators on each side of the activation's live range.
    for (float& w : net.p)
        w *= 3.0f;
    for (int j = 0; j < h; j++)
        net.fb()[j] = (float)(rng.uniform() - 0.3);
    *net.ob() = 0.2f;
    const LossParams lp{150.0f, 0.6f};
    const std::vector<Sample> samples = {sample_of(FENS[0], 40, 0.5f), sample_of(FENS[1], -120, 0.0f),
                                         sample_of(FENS[3], 300, 1.0f)};
    std::vector<float> grad(net.size(), 0.0f), acc(2 * h);
    std::vector<uint8_t> touched(NNUE_INPUTS, 0);
    for (const Sample& s : samples)
        loss_and_grad(net, s, lp, acc.data(), grad.data(), touched.data());
    auto loss = [&] {
        double sum = 0;
        for (const Sample& s : samples)
            sum += loss_and_grad(net, s, lp, acc.data(), nullptr, nullptr);
        return sum;
    };
    int checked = 0;
    for (size_t i = 0; i < net.size(); i++) {
        const bool feature = i < (size_t)NNUE_INPUTS * h;
        if (feature && !touched[i / h]) {
            EXPECT_EQ(grad[i], 0.0f) << "parameter " << i;
            continue;
        }
        const float saved = net.p[i], eps = 1e-3f;
        net.p[i] = saved + eps;
        const double up = loss();
        net.p[i] = saved - eps;
        const double down = loss();
        net.p[i] = saved;
        const double numeric = (up - down) / (2 * eps);
        EXPECT_NEAR(grad[i], numeric, 1e-4 + 0.02 * std::fabs(numeric)) << "parameter " << i;
        checked++;
    }
    EXPECT_GT(checked, 200);
}

// The quantised network written to a file, read back and evaluated: the
// header and hash are the format's, and the evaluation is
// nnue_reference_output of accumulators built here from the board itself.
TEST(NnueTrain, QuantisedFileReadsBackAndEvaluates) {
    init_tables();
    const int h = NNUE_HIDDEN;
    FloatNet net;
    net.init(h, 3);
    Rng rng(9);
    // Output weights out to the bound and biases that keep many neurons
    // live, so that the products clip(a) * w reach their int16 range.
    for (int j = 0; j < 2 * h; j++)
        net.ow()[j] = (float)((rng.uniform() * 2 - 1) * OUTPUT_WEIGHT_MAX);
    for (int j = 0; j < h; j++)
        net.fb()[j] = (float)(rng.uniform() * 0.8);
    *net.ob() = 0.1f;
    const QuantNet q = quantise(net);
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/net.nnue";
    std::string error;
    ASSERT_TRUE(write_net(path, q, &error)) << error;

    std::vector<unsigned char> bytes = net_file_bytes(q);
    ASSERT_EQ(bytes.size(), NNUE_HEADER_BYTES + nnue_payload_bytes(h, NNUE_BUCKETS));
    EXPECT_EQ(memcmp(bytes.data(), "VNTLNNUE", 8), 0);
    const uint32_t header[8] = {NNUE_VERSION, NNUE_INPUTS, (uint32_t)h, NNUE_ACT_SCRELU,
                                NNUE_BUCKETS, NNUE_SCALE,  NNUE_QA,     NNUE_QB};
    for (int i = 0; i < 8; i++) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; k--)
            v = v << 8 | bytes[8 + 4 * i + k];
        EXPECT_EQ(v, header[i]) << "header field at " << 8 + 4 * i;
    }
    uint64_t hash = 0;
    for (int k = 7; k >= 0; k--)
        hash = hash << 8 | bytes[40 + k];
    EXPECT_EQ(hash, nnue_fnv1a(bytes.data() + NNUE_HEADER_BYTES, bytes.size() - NNUE_HEADER_BYTES));

    QuantNet back;
    ASSERT_TRUE(read_net(path, &back, &error)) << error;
    EXPECT_EQ(back.fw, q.fw);
    EXPECT_EQ(back.fb, q.fb);
    EXPECT_EQ(back.ow, q.ow);
    EXPECT_EQ(back.ob, q.ob);

    std::vector<int16_t> acc(2 * h);
    for (const char* fen : FENS) {
        const Board* b = board_from_fen(fen);
        // The accumulators of each perspective from the board's squares.
        std::vector<int16_t> mine[2];
        for (int persp = 0; persp < 2; persp++) {
            mine[persp].assign(back.fb.begin(), back.fb.end());
            for (int sq = 0; sq < 64; sq++) {
                if (!b->mailbox[sq])
                    continue;
                const int colour = (b->pcs[BLACK][ALL] >> sq) & 1;
                const int f = nnue_feature(persp, colour, b->mailbox[sq], sq);
                for (int j = 0; j < h; j++)
                    mine[persp][j] = (int16_t)(mine[persp][j] + back.fw[(size_t)f * h + j]);
            }
        }
        const int want = nnue_reference_output(mine[b->color].data(), mine[!b->color].data(), back.ow.data(),
                                               back.ob, h);
        Sample s;
        board_sample(b, &s);
        const int got = quant_eval(back, s, acc.data());
        EXPECT_EQ(got, want) << fen;
        EXPECT_EQ(quant_eval(q, s, acc.data()), want) << fen;
    }

    // A damaged payload and a cut file are refused, naming the fault.
    const struct {
        const char* name;
        size_t size;
        size_t flip;
        const char* fault;
    } cases[] = {{"damaged.nnue", bytes.size(), bytes.size() / 2, "content hash"},
                 {"cut.nnue", bytes.size() - 2, 100, "truncated"},
                 {"foreign.nnue", 100, 3, "not a network file"}};
    for (const auto& c : cases) {
        std::vector<unsigned char> bad(bytes.begin(), bytes.begin() + (long)c.size);
        bad[c.flip] ^= 0x40;
        const std::string p = write_bytes(dir, c.name, bad.data(), bad.size());
        EXPECT_FALSE(read_net(p, &back, &error)) << c.name;
        EXPECT_NE(error.find(p), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

// The engine loads the trainer's network file and evaluates with it, on
// every instruction path it has, exactly as the trainer does.
TEST(NnueTrain, EngineEvaluatesTheTrainersNetwork) {
    init_tables();
    FloatNet net;
    net.init(NNUE_HIDDEN, 21);
    Rng rng(8);
    for (int j = 0; j < 2 * NNUE_HIDDEN; j++)
        net.ow()[j] = (float)((rng.uniform() * 2 - 1) * OUTPUT_WEIGHT_MAX);
    for (int j = 0; j < NNUE_HIDDEN; j++)
        net.fb()[j] = (float)(rng.uniform() * 0.8);
    const QuantNet q = quantise(net);
    const std::string path = make_temp_dir() + "/trained.nnue";
    std::string error;
    ASSERT_TRUE(write_net(path, q, &error)) << error;
    const int saved_path = nnue_path();
    ASSERT_TRUE(nnue_load(path.c_str(), &error)) << error;
    std::vector<int16_t> acc(2 * NNUE_HIDDEN);
    for (int simd = 0; simd < NNUE_NPATHS; simd++) {
        if (!nnue_path_supported(simd))
            continue;
        nnue_set_path(simd);
        for (const char* fen : FENS) {
            const Board* b = board_from_fen(fen);
            Sample s;
            board_sample(b, &s);
            EXPECT_EQ(nnue_evaluate(b), quant_eval(q, s, acc.data())) << fen << " path " << simd;
        }
    }
    nnue_set_path(saved_path);
    if (nnue_has_builtin())
        EXPECT_TRUE(nnue_load(NNUE_BUILTIN_NAME, &error)) << error;
    else
        nnue_unload();
}

// A truncated or foreign data file, or a record no position can have, is
// refused with the file's name and the fault.
TEST(NnueTrain, BadDataFilesAreRefused) {
    init_tables();
    const std::string dir = make_temp_dir();
    // Four start positions; in square order from a8 the white queen on d1
    // is piece 27: made a king, the record has two white kings.
    const std::vector<PackedPosition> good(4, pack_board(board_from_fen(FENS[0]), 0, 1));
    std::vector<PackedPosition> two_kings = good, bad_result = good, bad_piece = good;
    uint8_t& queen = two_kings[1].pieces[27 / 2];
    ASSERT_EQ(queen >> 4, QUEEN);
    queen = (uint8_t)((queen & 0x0f) | KING << 4);
    bad_result[2].result = 3;
    bad_piece[3].pieces[0] = (uint8_t)((bad_piece[3].pieces[0] & 0xf0) | 7);
    const char text[] = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O *\n";
    static_assert(sizeof text > 64, "two records' worth of text");
    const struct {
        const char* name;
        const void* data;
        size_t size;
        const char* fault;
    } cases[] = {
        {"cut.bin", good.data(), 3 * 32 + 7, "not a multiple of 32"},
        {"empty.bin", good.data(), 0, "empty"},
        {"game.pgn", text, 64, "piece code"},
        {"kings.bin", two_kings.data(), 4 * 32, "record 1 (byte 32): two white kings"},
        {"result.bin", bad_result.data(), 4 * 32, "record 2 (byte 64): result 3"},
        {"piece.bin", bad_piece.data(), 4 * 32, "record 3 (byte 96): piece code 7"},
    };
    for (const auto& c : cases) {
        const std::string path = write_bytes(dir, c.name, c.data, c.size);
        std::vector<PackedPosition> data;
        std::string error;
        EXPECT_FALSE(load_data({path}, &data, &error)) << c.name;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
    std::vector<PackedPosition> data;
    std::string error;
    EXPECT_TRUE(load_data({write_bytes(dir, "good.bin", good.data(), 4 * 32)}, &data, &error)) << error;
    EXPECT_EQ(data.size(), 4u);
    EXPECT_FALSE(load_data({dir + "/none.bin"}, &data, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Training from a seed gives the same network on one thread and on two, a
// run resumed from its checkpoint the same as one without a break, and the
// loss falls.
TEST(NnueTrain, SeededTrainingIsReproducible) {
    std::vector<PackedPosition> train_set = playout_positions(3000, 2), val;
    split_validation(&train_set, &val, 0.2, 4);
    ASSERT_FALSE(val.empty());
    ASSERT_FALSE(train_set.empty());
    TrainConfig c;
    c.hidden = 16;
    c.epochs = 3;
    c.batch = 256;
    c.seed = 4;
    c.lr = 0.01f;
    c.quiet = true;
    std::string error;
    auto run = [&](int threads, int epochs, TrainState* st) {
        TrainConfig cc = c;
        cc.threads = threads;
        cc.epochs = epochs;
        EXPECT_TRUE(train(cc, train_set, val, st, &error)) << error;
    };
    TrainState one, two;
    one.net.init(c.hidden, c.seed);
    two.net.init(c.hidden, c.seed);
    const double before = mean_loss(one.net, val, c.loss, 1);
    run(1, 3, &one);
    run(2, 3, &two);
    EXPECT_EQ(one.net.p, two.net.p);
    EXPECT_LT(mean_loss(one.net, val, c.loss, 2), 0.8 * before);

    // Every epoch's checkpoint kept: the one after epoch 2, resumed, ends
    // where the run without a break ended.
    const std::string ckpt = make_temp_dir() + "/run.ckpt";
    TrainState full, resumed;
    full.net.init(c.hidden, c.seed);
    c.checkpoint = ckpt;
    c.keep_checkpoints = true;
    run(2, 3, &full);
    EXPECT_EQ(full.net.p, one.net.p);
    ASSERT_TRUE(load_checkpoint(ckpt + ".epoch2", &resumed, &error)) << error;
    EXPECT_EQ(resumed.epoch, 2);
    c.keep_checkpoints = false;
    run(1, 3, &resumed);
    EXPECT_EQ(resumed.net.p, one.net.p);
    EXPECT_EQ(resumed.m, one.m);
    EXPECT_EQ(resumed.step, one.step);

    // The quantised network follows the float one; its output weights
    // refined on some positions, the root mean square difference there
    // (measured here through quant_eval) falls as refine_output says.
    std::vector<Sample> ref(train_set.size()), check(val.size());
    for (size_t i = 0; i < ref.size(); i++)
        decode(train_set[i], &ref[i]);
    for (size_t i = 0; i < check.size(); i++)
        decode(val[i], &check[i]);
    QuantNet q = quantise(one.net);
    auto diff = [&](const std::vector<Sample>& set, bool squared) {
        std::vector<float> facc(2 * c.hidden);
        std::vector<int16_t> qacc(2 * c.hidden);
        double sum = 0;
        for (const Sample& s : set) {
            const double d = float_eval(one.net, s, facc.data()) - quant_eval(q, s, qacc.data());
            sum += squared ? d * d : std::fabs(d);
        }
        return squared ? std::sqrt(sum / (double)set.size()) : sum / (double)set.size();
    };
    EXPECT_LT(diff(check, false), 5.0);
    const double measured_plain = diff(ref, true);
    double rms_plain, rms_refined;
    refine_output(&q, one.net, ref, &rms_plain, &rms_refined);
    EXPECT_LT(rms_refined, rms_plain);
    EXPECT_NEAR(measured_plain, rms_plain, 1e-9);
    EXPECT_NEAR(diff(ref, true), rms_refined, 1e-9);
    EXPECT_LT(diff(check, false), 5.0);
}
