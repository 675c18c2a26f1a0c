// nnue_format.h - the network file's layout and the integer arithmetic of
// its output, shared by the engine's inference and the trainer, so that a
// network the trainer writes evaluates the same in both.
//
// Architecture: 768 inputs per perspective (colour x piece type x square,
// the board seen from that side), one hidden layer of NNUE_HIDDEN neurons
// whose weights both perspectives share (one accumulator per side), a
// squared clipped ReLU, then one output from both halves, the side to
// move's half first.
//
// File (all integers little-endian):
//   offset  size  field
//   0       8     magic "VNTLNNUE"
//   8       4     version (NNUE_VERSION)
//   12      4     inputs (768)
//   16      4     hidden neurons
//   20      4     activation (NNUE_ACT_SCRELU)
//   24      4     output buckets (1)
//   28      4     output scale (NNUE_SCALE)
//   32      4     QA (NNUE_QA)
//   36      4     QB (NNUE_QB)
//   40      8     content hash: FNV-1a 64 of the payload bytes
//   48      ...   payload:
//                 int16 feature_weights[768][hidden]  (a feature's column is contiguous)
//                 int16 feature_bias[hidden]
//                 int16 output_weights[buckets][2 * hidden]  (side to move's half first)
//                 int16 output_bias[buckets]
// Nothing may follow the payload.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char NNUE_MAGIC[8] = {'V', 'N', 'T', 'L', 'N', 'N', 'U', 'E'};
constexpr uint32_t NNUE_VERSION = 1;
constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_HIDDEN = 256;
constexpr uint32_t NNUE_ACT_SCRELU = 1;
constexpr int NNUE_BUCKETS = 1;
// The output is in evaluation points (a pawn about 70-90, as the
// hand-written evaluation's): float network output x NNUE_SCALE.
constexpr int NNUE_SCALE = 400;
constexpr int NNUE_QA = 255;  // accumulator quantisation: float x QA, clipped to [0, QA]
constexpr int NNUE_QB = 64;   // output weight quantisation: float x QB
// Output weights are kept within this bound, so that clip(a) * w fits an int16.
constexpr int NNUE_OUTPUT_WEIGHT_MAX = 127;
constexpr size_t NNUE_HEADER_BYTES = 48;
constexpr size_t nnue_payload_bytes(int hidden, int buckets) {
    return 2 * ((size_t)NNUE_INPUTS * hidden + hidden + (size_t)buckets * 2 * hidden + buckets);
}

// The feature of a piece seen from perspective `persp` (0 White, 1 Black):
// colour 0/1, type 1..6 (PAWN..KING), square in the engine's numbering
// (a8 = 0, h1 = 63). Black's view flips the ranks, so each side sees its
// own pieces first and from its own first rank.
constexpr int nnue_feature(int persp, int colour, int type, int sq) {
    return (colour == persp ? 0 : 384) + (type - 1) * 64 + (persp == 0 ? sq : sq ^ 56);
}

constexpr uint64_t nnue_fnv1a(const unsigned char* p, size_t n, uint64_t h = 0xcbf29ce484222325ULL) {
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The output from the two accumulators (bias plus the active features'
// columns, int16): the reference every faster path must equal bit for bit.
// The products clip(a) * w fit an int16 and the sum an int32 (C++ division
// truncates toward zero).
inline int nnue_reference_output(const int16_t* acc_stm, const int16_t* acc_other, const int16_t* out_w,
                                 int16_t out_b, int hidden) {
    int32_t sum = 0;
    for (int i = 0; i < hidden; i++) {
        int32_t a = acc_stm[i] < 0 ? 0 : acc_stm[i] > NNUE_QA ? NNUE_QA : acc_stm[i];
        int32_t b = acc_other[i] < 0 ? 0 : acc_other[i] > NNUE_QA ? NNUE_QA : acc_other[i];
        sum += (int32_t)(int16_t)(a * out_w[i]) * a;
        sum += (int32_t)(int16_t)(b * out_w[hidden + i]) * b;
    }
    return (sum / NNUE_QA + out_b) * NNUE_SCALE / (NNUE_QA * NNUE_QB);
}
