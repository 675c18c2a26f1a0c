// trainer.h - the network trainer's parts: the data loader (PackedPosition
// records, checked as they are read), the float network with its loss and
// gradient, the Adam optimiser over mini-batches on threads, float
// checkpoints, and the quantiser that writes the engine's network file
// (src/nnue_format.h) and evaluates it with the engine's integer arithmetic.
//
// Network: 768 inputs per perspective -> H hidden neurons whose weights both
// perspectives share, squared clipped ReLU clamp(x, 0, 1)^2, then
// out = w_stm . act(acc_stm) + w_other . act(acc_other) + b; the predicted
// evaluation in points is out x NNUE_SCALE.
//
// Loss: (sigmoid(pred / K) - target)^2 with
// target = lambda sigmoid(score_stm / K) + (1 - lambda) result_stm, score and
// result seen from the side to move.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nnue_format.h"
#include "packed_position.h"
#include "splitmix.h"

struct Board;

namespace nnue_train {

// ---------------------------------------------------------------- data

// One position decoded for the network: the active features from each
// perspective (the same pieces, so the same count), the side to move, and
// score and result from the side to move's view.
struct Sample {
    uint16_t feat[2][32];  // [perspective: 0 White, 1 Black]
    int n;                 // pieces on the board
    int stm;
    float score;   // evaluation points, side to move's view
    float result;  // 0 loss, 0.5 draw, 1 win for the side to move
};

// Whether the record is a position the trainer can use; on a fault, a few
// words naming it (for example "two white kings").
bool check_record(const PackedPosition& p, std::string* fault);
// The features of a record that check_record accepted.
void decode(const PackedPosition& p, Sample* s);
// The record of a board (its pieces, side to move, half-move clock and ply),
// with the score and result given from White's view: pack_position's.
inline PackedPosition pack_board(const Board* b, int score_white, int result_white) {
    return pack_position(b, score_white, result_white);
}
// The features of a board, as decode gives them for its record.
void board_sample(const Board* b, Sample* s);

// Appends the records of every file to *out, each checked: a file whose size
// is not a multiple of 32 or that holds a record check_record refuses gives
// false and *error names the file and the fault.
bool load_data(const std::vector<std::string>& files, std::vector<PackedPosition>* out, std::string* error);
// Writes the records to a file; false (and *error) when it cannot.
bool save_data(const std::string& file, const std::vector<PackedPosition>& data, std::string* error);

// ------------------------------------------------------------- network

// Every parameter in one array, so that the gradient and Adam's moments are
// arrays of the same layout: feature weights [768][H] (a feature's column is
// contiguous), feature biases [H], output weights [2H] (side to move's half
// first), output bias [1].
struct FloatNet {
    int hidden = 0;
    std::vector<float> p;

    void init(int hidden_neurons, uint64_t seed);
    size_t size() const { return p.size(); }
    static size_t size_for(int h) { return (size_t)NNUE_INPUTS * h + h + 2 * (size_t)h + 1; }
    float* fw() { return p.data(); }
    float* fb() { return p.data() + (size_t)NNUE_INPUTS * hidden; }
    float* ow() { return fb() + hidden; }
    float* ob() { return ow() + 2 * hidden; }
    const float* fw() const { return p.data(); }
    const float* fb() const { return p.data() + (size_t)NNUE_INPUTS * hidden; }
    const float* ow() const { return fb() + hidden; }
    const float* ob() const { return ow() + 2 * hidden; }
};

// Bounds the trainer keeps the parameters within, so that quantisation
// never overflows: a feature weight or bias times QA, rounded, stays within
// 32767 / 33 (a perspective's accumulator sums its bias and at most 32
// pieces, so it fits an int16 whatever the position); an output weight
// times QB within NNUE_OUTPUT_WEIGHT_MAX; the output bias times QA x QB
// within an int16.
constexpr float FEATURE_WEIGHT_MAX = 32767.0f / 33.0f / NNUE_QA - 0.01f;
constexpr float OUTPUT_WEIGHT_MAX = (float)NNUE_OUTPUT_WEIGHT_MAX / NNUE_QB;
constexpr float OUTPUT_BIAS_MAX = 32767.0f / ((float)NNUE_QA * NNUE_QB) - 0.001f;
void clip_params(FloatNet* net, size_t from, size_t to);

struct LossParams {
    float k = 150.0f;       // sigmoid scale in evaluation points
    float lambda = 0.75f;   // weight of the score in the target (the rest: the result)
};

// The float network's output (out, not yet times NNUE_SCALE) for a sample;
// acc gets both accumulators before the activation, the side to move's first
// (2H floats).
float forward(const FloatNet& net, const Sample& s, float* acc);
// The predicted evaluation in points, side to move's view.
inline float float_eval(const FloatNet& net, const Sample& s, float* acc) {
    return forward(net, s, acc) * (float)NNUE_SCALE;
}
float target_of(const Sample& s, const LossParams& lp);
// The sample's loss; with grad non-null, adds its gradient to grad (the
// layout of FloatNet::p) and marks the feature rows it touched in touched[768].
// acc is scratch of 2H floats.
float loss_and_grad(const FloatNet& net, const Sample& s, const LossParams& lp, float* acc, float* grad,
                    uint8_t* touched);

// --------------------------------------------------------- quantisation

struct QuantNet {
    int hidden = 0;
    std::vector<int16_t> fw;  // [768][H]
    std::vector<int16_t> fb;  // [H]
    std::vector<int16_t> ow;  // [2H]
    int16_t ob = 0;
};

QuantNet quantise(const FloatNet& net);
// Plain rounding leaves the output weights' error (a step of 1/QB on
// weights of some 0.1) as the larger part of the quantised network's: this
// moves output weights and bias by steps of one while that brings the
// integer output (as quant_eval gives it) nearer the float network's on the
// samples (least squares, coordinate descent). Gives the root mean square
// difference in points before and after.
void refine_output(QuantNet* q, const FloatNet& net, const std::vector<Sample>& samples, double* rms_before,
                   double* rms_after);
// The network file's bytes: header then payload, little-endian.
std::vector<unsigned char> net_file_bytes(const QuantNet& q);
bool write_net(const std::string& file, const QuantNet& q, std::string* error);
// Reads and checks a network file (magic, version, architecture, size,
// content hash); any hidden size is read, the engine's inference needs
// NNUE_HIDDEN.
bool read_net(const std::string& file, QuantNet* q, std::string* error);
bool parse_net(const unsigned char* bytes, size_t size, QuantNet* q, std::string* error);
// The quantised network's evaluation in points, side to move's view: int16
// accumulators and nnue_reference_output. acc is scratch of 2H int16.
int quant_eval(const QuantNet& q, const Sample& s, int16_t* acc);

// ----------------------------------------------------------- training

struct TrainConfig {
    int hidden = NNUE_HIDDEN;
    int epochs = 20;
    int batch = 16384;
    int threads = 1;
    uint64_t seed = 1;
    LossParams loss;
    float lr = 0.001f;
    float lr_end = 0.00001f;     // cosine schedule: the rate at the end
    bool cosine = true;          // false: step decay
    int step_epochs = 8;         // step decay: every this many epochs ...
    float step_gamma = 0.3f;     // ... the rate is multiplied by this
    float beta1 = 0.9f, beta2 = 0.999f, eps = 1e-8f;
    double val_fraction = 0.02;  // held out of the training data unless a validation set is given
    std::string checkpoint;      // written after every epoch when not empty
    bool keep_checkpoints = false;  // and each epoch's kept as CHECKPOINT.epochN
    bool quiet = false;          // no progress output
};

// The optimiser's state: the network, Adam's moments and how far it got.
struct TrainState {
    FloatNet net;
    std::vector<float> m, v;
    int epoch = 0;       // epochs done
    uint64_t step = 0;   // Adam steps done
};

bool save_checkpoint(const std::string& file, const TrainState& st, std::string* error);
bool load_checkpoint(const std::string& file, TrainState* st, std::string* error);

// The learning rate during the given epoch (0-based), at the fraction
// 0..1 of it done.
float learning_rate(const TrainConfig& c, int epoch, double fraction);

// Splits data into training and validation sets (a seeded choice of
// val_fraction of the records) when val is empty.
void split_validation(std::vector<PackedPosition>* train, std::vector<PackedPosition>* val, double fraction,
                      uint64_t seed);

// The mean loss over a set.
double mean_loss(const FloatNet& net, const std::vector<PackedPosition>& data, const LossParams& lp,
                 int threads);

// Trains from st (fresh or resumed) to c.epochs epochs; the result is the
// same for any number of threads (the batch is split into a fixed number of
// shards whose gradients are summed in one order). Prints a line per epoch
// unless quiet. Returns false when a checkpoint could not be written.
bool train(const TrainConfig& c, const std::vector<PackedPosition>& train_set,
           const std::vector<PackedPosition>& val_set, TrainState* st, std::string* error);

// The K in points for which sigmoid(score_stm / K) best predicts the
// results (least squares), searched within [lo, hi].
double fit_k(const std::vector<PackedPosition>& data, int threads, double lo = 10, double hi = 2000);

// The seeded generator (splitmix64) of everything random here.
using Rng = SplitMix64;

}  // namespace nnue_train
