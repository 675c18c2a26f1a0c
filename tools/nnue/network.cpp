// network.cpp - the float network (evaluation, loss and gradient), its
// quantisation to the engine's file format, and float checkpoints.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "trainer.h"

namespace nnue_train {

namespace {

// Evaluates the float network, computes its loss and gradient, turns it into the integer network,
// and stores both kinds in files. The float weights sit in one flat vector, whose layout the
// gradient, the clipping and the checkpoint share. quantise rounds that vector into int16 arrays,
// refine_output then nudges the output layer towards the float results, and the network writer and
// parser must keep the same field order. Both evaluations leave the accumulators in a buffer of
// the caller, where loss_and_grad and refine_output pick them up.
inline float clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::vector<unsigned char>* b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b->push_back((unsigned char)(v >> (8 * i)));
}
void put_u64(std::vector<unsigned char>* b, uint64_t v) {
    for (int i = 0; i < 8; i++)
        b->push_back((unsigned char)(v >> (8 * i)));
}
void put_i16(std::vector<unsigned char>* b, int16_t v) {
    // Split as unsigned so that the bytes are the two's complement pattern: -2 becomes FE FF,
    // which get_i16 turns back into -2.
    const uint16_t u = (uint16_t)v;
    b->push_back((unsigned char)u);
    b->push_back((unsigned char)(u >> 8));
}
uint32_t get_u32(const unsigned char* b) {
    // Widened before shifting: a byte promoted to int and shifted by 24 could run into the sign
    // bit.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
uint64_t get_u64(const unsigned char* b) { return (uint64_t)get_u32(b) | (uint64_t)get_u32(b + 4) << 32; }
int16_t get_i16(const unsigned char* b) { return (int16_t)(uint16_t)(b[0] | b[1] << 8); }

// Rounds to nearest with halves away from zero, 2.5 to 3 and -2.5 to -3, then limits to +-bound.
// The bound must fit int16; with 32767 the value -32768 never appears.
int16_t round_clip(float x, int bound) {
    long v = std::lround(x);
    if (v > bound)
        v = bound;
    if (v < -bound)
        v = -bound;
    return (int16_t)v;
}

// Appends to *bytes, so callers pass an empty vector. After a read error it holds whatever arrived
// before.
bool read_file(const std::string& file, std::vector<unsigned char>* bytes, std::string* error) {
    FILE* fp = fopen(file.c_str(), "rb");
    if (!fp) {
        *error = file + ": cannot open: " + strerror(errno);
        return false;
    }
    unsigned char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, fp)) > 0)
        bytes->insert(bytes->end(), buf, buf + got);
    const bool failed = ferror(fp) != 0;
    fclose(fp);
    if (failed)
        *error = file + ": read error";
    return !failed;
}

// Writes through a temporary file and a rename, so that an interrupted
// write never leaves half a file where a good one was.
bool write_file(const std::string& file, const std::vector<unsigned char>& bytes, std::string* error) {
    // Placed beside the target, so the rename normally stays within one file system.
    const std::string tmp = file + ".tmp";
    FILE* fp = fopen(tmp.c_str(), "wb");
    if (!fp) {
        *error = tmp + ": cannot create: " + strerror(errno);
        return false;
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // The rename below may only follow a full write and a successful close, as buffered bytes can
    // still fail in fclose. The close is done in either case.
    if (fclose(fp) != 0 || !ok) {
        remove(tmp.c_str());
        *error = tmp + ": write error";
        return false;
    }
    if (rename(tmp.c_str(), file.c_str()) != 0) {
        *error = file + ": cannot rename " + tmp + " to it: " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// Replaces all parameters. The weights are drawn in a fixed order, feature weights first and then
// output weights, so the same size and seed give the same start.
void FloatNet::init(int hidden_neurons, uint64_t seed) {
    hidden = hidden_neurons;
    p.assign(size_for(hidden), 0.0f);
    Rng rng(seed);
    // Feature weights uniform in +-0.1: with some 30 pieces an accumulator
    // starts with a spread of about 0.3, half of it in the activation's live
    // range. The output weights start small; the biases at 0.
    for (size_t i = 0; i < (size_t)NNUE_INPUTS * hidden; i++)
        p[i] = (float)(rng.uniform() * 0.2 - 0.1);
    float* w = ow();
    for (int i = 0; i < 2 * hidden; i++)
        w[i] = (float)(rng.uniform() * 0.2 - 0.1);
}

// Works on the half-open index range [from, to) of the flat vector and picks the bound by index,
// so a range may cross from one kind of parameter to the next.
void clip_params(FloatNet* net, size_t from, size_t to) {
    // The vector holds the feature weights, hidden feature biases, 2 x hidden output weights and
    // one output bias. With hidden 8 the output weights are the 16 values from (NNUE_INPUTS + 1) x
    // 8, and the bias comes right after.
    const size_t features_end = (size_t)(NNUE_INPUTS + 1) * net->hidden;
    const size_t output_end = features_end + 2 * (size_t)net->hidden;
    for (size_t i = from; i < to; i++) {
        const float bound = i < features_end ? FEATURE_WEIGHT_MAX : i < output_end ? OUTPUT_WEIGHT_MAX
                                                                                     : OUTPUT_BIAS_MAX;
        float& x = net->p[i];
        x = x > bound ? bound : x < -bound ? -bound : x;
    }
}

// Sums the feature rows of each perspective, clips to [0, 1], squares, and weighs the result. acc
// needs 2 x hidden floats and is left holding the unclipped sums, which loss_and_grad needs for
// the slopes. The result times NNUE_SCALE is in points.
float forward(const FloatNet& net, const Sample& s, float* acc) {
    const int h = net.hidden;
    const float* fb = net.fb();
    const float* fw = net.fw();
    float* a0 = acc;
    float* a1 = acc + h;
    // The side to move comes first, so each half of the output weights belongs to a role and not
    // to a colour.
    const uint16_t* fs = s.feat[s.stm];
    const uint16_t* fo = s.feat[s.stm ^ 1];
    for (int j = 0; j < h; j++)
        a0[j] = a1[j] = fb[j];
    for (int i = 0; i < s.n; i++) {
        const float* ws = fw + (size_t)fs[i] * h;
        const float* wo = fw + (size_t)fo[i] * h;
        for (int j = 0; j < h; j++) {
            a0[j] += ws[j];
            a1[j] += wo[j];
        }
    }
    // Eight partial sums: the compiler may keep them in vector lanes, and
    // the order of the additions (so the result) does not depend on it.
    float part[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const float* ow = net.ow();
    int j = 0;
    for (; j + 8 <= h; j += 8)
        for (int k = 0; k < 8; k++) {
            const float x = clamp01(a0[j + k]), y = clamp01(a1[j + k]);
            part[k] += ow[j + k] * x * x + ow[h + j + k] * y * y;
        }
    // Takes what is left when hidden is not a multiple of 8: with 20, the last four neurons go
    // into part[0].
    for (; j < h; j++) {
        const float x = clamp01(a0[j]), y = clamp01(a1[j]);
        part[0] += ow[j] * x * x + ow[h + j] * y * y;
    }
    return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7])) + *net.ob();
}

// Blends the score's win expectation with the game result: lambda 1 uses the score alone, 0 the
// result alone. With lambda 0.75, score 0 and a win, the target is 0.75 x 0.5 + 0.25 x 1 = 0.625.
float target_of(const Sample& s, const LossParams& lp) {
    return lp.lambda * sigmoid(s.score / lp.k) + (1.0f - lp.lambda) * s.result;
}

// Returns the squared error of one sample and adds its gradient to grad, which has the layout of
// the parameter vector and is not cleared here. With a null grad only the loss is computed and
// touched is not used. touched marks the feature rows written to, and acc no longer holds the
// accumulators afterwards.
float loss_and_grad(const FloatNet& net, const Sample& s, const LossParams& lp, float* acc, float* grad,
                    uint8_t* touched) {
    const float out = forward(net, s, acc);
    const float p = sigmoid(out * (float)NNUE_SCALE / lp.k);
    // Both sides are expectations for the side to move. With p 0.6 and target 0.5 the loss is
    // 0.01, and g below is 2 x 0.1 x 0.6 x 0.4 = 0.048 times NNUE_SCALE / k.
    const float diff = p - target_of(s, lp);
    if (!grad)
        return diff * diff;
    const int h = net.hidden;
    // d loss / d out.
    const float g = 2.0f * diff * p * (1.0f - p) * (float)NNUE_SCALE / lp.k;
    const float* ow = net.ow();
    float* gfw = grad;
    float* gfb = grad + (size_t)NNUE_INPUTS * h;
    float* gow = gfb + h;
    // The output bias follows the 2 x hidden output weights and enters the output with slope 1.
    gow[2 * h] += g;
    // The accumulators become their gradients: the activation's slope is
    // 2x inside (0, 1) and 0 outside.
    float* a0 = acc;
    float* a1 = acc + h;
    for (int j = 0; j < h; j++) {
        // Read before the same places are overwritten with gradients further down.
        const float x = a0[j], y = a1[j];
        const float cx = clamp01(x), cy = clamp01(y);
        gow[j] += g * cx * cx;
        gow[h + j] += g * cy * cy;
        a0[j] = x > 0.0f && x < 1.0f ? g * ow[j] * 2.0f * x : 0.0f;
        a1[j] = y > 0.0f && y < 1.0f ? g * ow[h + j] * 2.0f * y : 0.0f;
        // Both perspectives start from the same bias, so it collects the gradients of both.
        gfb[j] += a0[j] + a1[j];
    }
    const uint16_t* fs = s.feat[s.stm];
    const uint16_t* fo = s.feat[s.stm ^ 1];
    for (int i = 0; i < s.n; i++) {
        float* gs = gfw + (size_t)fs[i] * h;
        float* go = gfw + (size_t)fo[i] * h;
        // Only the rows of features present in the sample receive a gradient; the flags let the
        // caller find them without scanning all of grad.
        touched[fs[i]] = touched[fo[i]] = 1;
        for (int j = 0; j < h; j++)
            gs[j] += a0[j];
        for (int j = 0; j < h; j++)
            go[j] += a1[j];
    }
    return diff * diff;
}

// Scales each group and rounds it, clipping what does not fit.
QuantNet quantise(const FloatNet& net) {
    QuantNet q;
    const int h = q.hidden = net.hidden;
    q.fw.resize((size_t)NNUE_INPUTS * h);
    q.fb.resize(h);
    q.ow.resize(2 * (size_t)h);
    for (size_t i = 0; i < q.fw.size(); i++)
        q.fw[i] = round_clip(net.fw()[i] * NNUE_QA, 32767);
    for (int i = 0; i < h; i++)
        q.fb[i] = round_clip(net.fb()[i] * NNUE_QA, 32767);
    for (int i = 0; i < 2 * h; i++)
        q.ow[i] = round_clip(net.ow()[i] * NNUE_QB, NNUE_OUTPUT_WEIGHT_MAX);
    // The bias has the scale QA x QB: squared activations carry QA twice and output weights QB,
    // and the evaluation divides the weighted sum by QA once before adding the bias.
    q.ob = round_clip(*net.ob() * (float)(NNUE_QA * NNUE_QB), 32767);
    return q;
}

// Descends one coordinate at a time on the output weights and the bias, keeping a step only if the
// squared error over the samples falls. Feature weights stay as they are, so the activations can
// be computed once. Without samples the network is unchanged and both figures are 0.
void refine_output(QuantNet* q, const FloatNet& net, const std::vector<Sample>& samples, double* rms_before,
                   double* rms_after) {
    const int h = q->hidden, w = 2 * h;
    const size_t n = samples.size();
    *rms_before = *rms_after = 0;
    if (!n)
        return;
    // The integer output is (S / QA + ob) x SCALE / (QA QB) with
    // S = sum_j ow_j a_j^2 (a_j the clipped accumulators): S is linear in
    // the weights, so a step of one on ow_j moves it by a_j^2. phi holds the
    // a_j^2 per sample, sum the S, target the float network's points.
    std::vector<int32_t> phi(n * w);
    std::vector<int64_t> sum(n);
    std::vector<double> target(n);
    std::vector<float> facc(w);
    std::vector<int16_t> acc(w);
    for (size_t p = 0; p < n; p++) {
        // Called for the accumulators it leaves in acc; the returned score is not used.
        quant_eval(*q, samples[p], acc.data());
        int64_t total = 0;
        for (int j = 0; j < w; j++) {
            const int32_t a = acc[j] < 0 ? 0 : acc[j] > NNUE_QA ? NNUE_QA : acc[j];
            phi[p * w + j] = a * a;
            total += (int64_t)q->ow[j] * a * a;
        }
        sum[p] = total;
        target[p] = float_eval(net, samples[p], facc.data());
    }
    // Integer divisions cut off towards zero, so the error is measured on whole points as the
    // integer network gives them. A small step may therefore change nothing for many samples.
    auto output = [](int64_t s, int ob) { return (s / NNUE_QA + ob) * NNUE_SCALE / (NNUE_QA * NNUE_QB); };
    auto sq_error = [&](size_t p, int64_t s, int ob) {
        const double d = (double)output(s, ob) - target[p];
        return d * d;
    };
    auto total_error = [&](int ob) {
        double e = 0;
        for (size_t p = 0; p < n; p++)
            e += sq_error(p, sum[p], ob);
        return e;
    };
    double err = total_error(q->ob);
    *rms_before = std::sqrt(err / (double)n);
    // Ends early once a whole pass finds no improving step; 30 passes are the limit.
    for (int pass = 0; pass < 30; pass++) {
        bool moved = false;
        for (int j = 0; j < w; j++)
            for (int d = -1; d <= 1; d += 2) {
                // A weight at its bound may still step back inside.
                if (std::abs(q->ow[j] + d) > NNUE_OUTPUT_WEIGHT_MAX)
                    continue;
                double change = 0;
                for (size_t p = 0; p < n; p++) {
                    const int32_t f = phi[p * w + j];
                    // An activation of 0 leaves the sample's sum unchanged, so both errors would
                    // be equal.
                    if (f)
                        change += sq_error(p, sum[p] + (int64_t)d * f, q->ob) - sq_error(p, sum[p], q->ob);
                }
                if (change >= 0)
                    continue;
                q->ow[j] = (int16_t)(q->ow[j] + d);
                // The sums must follow at once, because the next weight is judged against them.
                for (size_t p = 0; p < n; p++)
                    sum[p] += (int64_t)d * phi[p * w + j];
                // Kept as a running total so that the bias steps have something to compare with;
                // the final figure is computed afresh.
                err += change;
                moved = true;
                // At most one step per weight and pass; larger corrections build up over the
                // passes.
                break;
            }
        // The bias: the step the mean difference asks for, then single steps.
        double mean = 0;
        for (size_t p = 0; p < n; p++)
            mean += (double)output(sum[p], q->ob) - target[p];
        mean /= (double)n;
        // One unit of bias moves the output by SCALE / (QA x QB) points, so the mean error is
        // divided by that and its sign turned.
        const long jump = std::lround(-mean * (NNUE_QA * NNUE_QB) / NNUE_SCALE);
        // The single steps start from wherever the jump left the bias, and each is kept only if it
        // lowers the total error.
        for (long d : {jump, -1L, 1L}) {
            if (!d || std::abs(q->ob + d) > 32767)
                continue;
            const double e = total_error((int)(q->ob + d));
            if (e < err) {
                q->ob = (int16_t)(q->ob + d);
                err = e;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    *rms_after = std::sqrt(total_error(q->ob) / (double)n);
}

// Builds the payload before the header because the header carries its hash. The order of the four
// arrays and of the header fields has to match parse_net.
std::vector<unsigned char> net_file_bytes(const QuantNet& q) {
    std::vector<unsigned char> payload;
    payload.reserve(nnue_payload_bytes(q.hidden, NNUE_BUCKETS));
    for (int16_t v : q.fw)
        put_i16(&payload, v);
    for (int16_t v : q.fb)
        put_i16(&payload, v);
    for (int16_t v : q.ow)
        put_i16(&payload, v);
    put_i16(&payload, q.ob);
    // The magic takes 8 bytes, eight u32 fields 32 and the hash 8: the hash starts at byte 40 and
    // the payload at 48.
    std::vector<unsigned char> b(NNUE_MAGIC, NNUE_MAGIC + 8);
    put_u32(&b, NNUE_VERSION);
    put_u32(&b, NNUE_INPUTS);
    put_u32(&b, (uint32_t)q.hidden);
    put_u32(&b, NNUE_ACT_SCRELU);
    put_u32(&b, NNUE_BUCKETS);
    put_u32(&b, NNUE_SCALE);
    put_u32(&b, NNUE_QA);
    put_u32(&b, NNUE_QB);
    put_u64(&b, nnue_fnv1a(payload.data(), payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

bool write_net(const std::string& file, const QuantNet& q, std::string* error) {
    return write_file(file, net_file_bytes(q), error);
}

// The checks go from the header's length to its fields, the size and the hash, each making the
// next one's reads valid. *q is written only after all have passed.
bool parse_net(const unsigned char* b, size_t size, QuantNet* q, std::string* error) {
    if (size < NNUE_HEADER_BYTES) {
        *error = "too short for a network file (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (memcmp(b, NNUE_MAGIC, 8) != 0) {
        *error = "not a network file (no VNTLNNUE magic)";
        return false;
    }
    struct Field {
        const char* name;
        size_t offset;
        uint32_t want;
    };
    // The hidden size at offset 16 is missing from the table because it may vary; it gets a range
    // test instead.
    const Field fields[] = {{"version", 8, NNUE_VERSION},        {"inputs", 12, NNUE_INPUTS},
                            {"activation", 20, NNUE_ACT_SCRELU}, {"output buckets", 24, NNUE_BUCKETS},
                            {"output scale", 28, NNUE_SCALE},    {"QA", 32, NNUE_QA},
                            {"QB", 36, NNUE_QB}};
    for (const Field& f : fields)
        if (get_u32(b + f.offset) != f.want) {
            *error = std::string(f.name) + " " + std::to_string(get_u32(b + f.offset)) + ", this trainer knows " +
                     std::to_string(f.want);
            return false;
        }
    const uint32_t hidden = get_u32(b + 16);
    // Limited before the payload size is computed from it, so the conversion to int is exact.
    if (hidden < 1 || hidden > 65536) {
        *error = "hidden size " + std::to_string(hidden) + " out of range";
        return false;
    }
    const size_t payload = nnue_payload_bytes((int)hidden, NNUE_BUCKETS);
    // The size must match exactly; extra bytes are refused as well as missing ones.
    if (size != NNUE_HEADER_BYTES + payload) {
        *error = "size " + std::to_string(size) + " bytes, the header's architecture needs " +
                 std::to_string(NNUE_HEADER_BYTES + payload) + (size < NNUE_HEADER_BYTES + payload ? " (truncated)" : " (bytes after the network)");
        return false;
    }
    if (nnue_fnv1a(b + NNUE_HEADER_BYTES, payload) != get_u64(b + 40)) {
        *error = "content hash does not match the payload (damaged)";
        return false;
    }
    const int h = q->hidden = (int)hidden;
    // x walks through the payload two bytes per value, in the order in which net_file_bytes wrote
    // them.
    const unsigned char* x = b + NNUE_HEADER_BYTES;
    q->fw.resize((size_t)NNUE_INPUTS * h);
    q->fb.resize(h);
    q->ow.resize(2 * (size_t)h);
    for (int16_t& v : q->fw)
        v = get_i16(x), x += 2;
    for (int16_t& v : q->fb)
        v = get_i16(x), x += 2;
    for (int16_t& v : q->ow)
        v = get_i16(x), x += 2;
    q->ob = get_i16(x);
    return true;
}

bool read_net(const std::string& file, QuantNet* q, std::string* error) {
    std::vector<unsigned char> bytes;
    if (!read_file(file, &bytes, error))
        return false;
    // parse_net knows no file name, so it is put in front here; messages from read_file already
    // have it.
    if (!parse_net(bytes.data(), bytes.size(), q, error)) {
        *error = file + ": " + *error;
        return false;
    }
    return true;
}

// The integer counterpart of forward: the side to move's accumulator comes first, and acc takes 2
// x hidden values that stay unclipped for refine_output.
int quant_eval(const QuantNet& q, const Sample& s, int16_t* acc) {
    const int h = q.hidden;
    int16_t* a0 = acc;
    int16_t* a1 = acc + h;
    const uint16_t* fs = s.feat[s.stm];
    const uint16_t* fo = s.feat[s.stm ^ 1];
    // Sums in int16 as the engine's accumulators keep them; the trainer's
    // weight bound keeps them from wrapping.
    for (int j = 0; j < h; j++)
        a0[j] = a1[j] = q.fb[j];
    for (int i = 0; i < s.n; i++) {
        const int16_t* ws = q.fw.data() + (size_t)fs[i] * h;
        const int16_t* wo = q.fw.data() + (size_t)fo[i] * h;
        for (int j = 0; j < h; j++) {
            a0[j] = (int16_t)(a0[j] + ws[j]);
            a1[j] = (int16_t)(a1[j] + wo[j]);
        }
    }
    return nnue_reference_output(a0, a1, q.ow.data(), q.ob, h);
}

// Checkpoint (host byte order; little-endian on every target of the engine):
//   magic "VNTLCKPT", u32 version 1, u32 hidden, u32 epochs done, u32 0,
//   u64 Adam steps, float params[n], m[n], v[n], u64 FNV-1a of all before.
namespace {
// Exactly eight characters without a terminating zero, so it has to be compared with memcmp.
const char CKPT_MAGIC[8] = {'V', 'N', 'T', 'L', 'C', 'K', 'P', 'T'};
}

bool save_checkpoint(const std::string& file, const TrainState& st, std::string* error) {
    std::vector<unsigned char> b(CKPT_MAGIC, CKPT_MAGIC + 8);
    put_u32(&b, 1);
    put_u32(&b, (uint32_t)st.net.hidden);
    put_u32(&b, (uint32_t)st.epoch);
    // Fills the header up to byte 24, where the step count starts; the floats then begin at 32.
    put_u32(&b, 0);
    put_u64(&b, st.step);
    // Parameters and both moment arrays follow one another without lengths, so all three must have
    // the size that the hidden size implies, or loading refuses the file.
    for (const std::vector<float>* a : {&st.net.p, &st.m, &st.v}) {
        const size_t at = b.size();
        b.resize(at + a->size() * sizeof(float));
        memcpy(b.data() + at, a->data(), a->size() * sizeof(float));
    }
    // Computed over the bytes so far, before put_u64 appends the hash itself.
    put_u64(&b, nnue_fnv1a(b.data(), b.size()));
    return write_file(file, b, error);
}

// Leaves *st alone until length, magic, version, size and checksum have passed, so a refused file
// does not disturb the state.
bool load_checkpoint(const std::string& file, TrainState* st, std::string* error) {
    std::vector<unsigned char> b;
    if (!read_file(file, &b, error))
        return false;
    const size_t head = 32;
    // The length test comes first and guards the reads after it: 32 bytes of header and 8 of
    // checksum are the least a file can have.
    if (b.size() < head + 8 || memcmp(b.data(), CKPT_MAGIC, 8) != 0 || get_u32(b.data() + 8) != 1) {
        *error = file + ": not a checkpoint of this trainer";
        return false;
    }
    const uint32_t hidden = get_u32(b.data() + 12);
    // An n of 0 marks a hidden size out of range, which keeps such a value away from size_for.
    const size_t n = hidden >= 1 && hidden <= 65536 ? FloatNet::size_for((int)hidden) : 0;
    if (!n || b.size() != head + 3 * n * sizeof(float) + 8) {
        *error = file + ": size does not match its hidden size (truncated?)";
        return false;
    }
    // The last 8 bytes hold the checksum and are left out of it.
    if (nnue_fnv1a(b.data(), b.size() - 8) != get_u64(b.data() + b.size() - 8)) {
        *error = file + ": checksum does not match (damaged)";
        return false;
    }
    st->net.hidden = (int)hidden;
    st->epoch = (int)get_u32(b.data() + 16);
    st->step = get_u64(b.data() + 24);
    std::vector<float>* arrays[3] = {&st->net.p, &st->m, &st->v};
    // Array k starts at 32 + 4 x k x n bytes. Copying the raw bytes restores the floats exactly,
    // so resuming loses no precision.
    for (int k = 0; k < 3; k++) {
        arrays[k]->resize(n);
        memcpy(arrays[k]->data(), b.data() + head + k * n * sizeof(float), n * sizeof(float));
    }
    return true;
}

}  // namespace nnue_train
