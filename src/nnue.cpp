// nnue.cpp - the network in use, its loading, the accumulators and the
// output, with the SIMD kernels of every instruction set in one place.
#include "nnue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The x86-64 program carries the AVX2 and AVX-512 kernels, compiled for
// their instruction sets one function at a time and used only where the
// processor has them, so one binary runs everywhere at its best. The
// 32-bit and macOS programs keep to SSE2 and plain C++.
#if defined(__x86_64__) && !defined(__APPLE__) && defined(__GNUC__)
#define NNUE_HAVE_AVX 1
#endif
#if defined(__SSE2__)
#define NNUE_HAVE_SSE2 1
#endif

// The bytes of nets/default.nnue, written by cmake/embed_net.cmake (size 0
// when the build had no such file).
extern const unsigned char nnue_embedded_net[];
extern const size_t nnue_embedded_net_size;

const char* const NNUE_BUILTIN_NAME = "<built-in>";
// Indexed by path number, in the same order as the rows of kernels below. detect_path compares
// these names with VANTLE_NNUE_SIMD, and takes a higher index for a faster path.
const char* const nnue_path_names[NNUE_NPATHS] = {"scalar", "sse2", "avx2", "avx512"};

namespace {

constexpr int H = NNUE_HIDDEN;

// The vector kernels use aligned loads, the widest of 64 bytes, on columns of feature_weights and
// on both halves of output_weights. The 64-byte alignment of the struct carries over to those
// places only while H is a multiple of 32, so a new member or another H must keep that.
struct alignas(64) Network {
    int16_t feature_weights[NNUE_INPUTS * H];
    int16_t feature_bias[H];
    int16_t output_weights[2 * H];
    int16_t output_bias;
};

Network net;
bool net_loaded = false;
std::string net_name;
u64 net_hash = 0;
// Each stack keeps the value it was reset under. nnue_stack_evaluate compares the two, because
// position keys alone don't tell which network an accumulator was computed with. Unloading changes
// it too.
uint32_t net_id = 0;        // changes with every network loaded
// Only stored and reported here: the evaluation functions below don't consult it, so a caller has
// to ask nnue_use before it picks an evaluation.
bool use_net = true;

// ---------------------------------------------------------------------
// Kernels. update: dst = src + the columns of add - the columns of sub
// (int16, wrapping, in any order the same). output: the sum of
// clip(a) * w * clip(a) over both halves, in wrapping int32.

using UpdateFn = void (*)(const int16_t* src, int16_t* dst, const int16_t* const* add, int nadd,
                          const int16_t* const* sub, int nsub);
using OutputFn = int32_t (*)(const int16_t* us, const int16_t* them, const int16_t* w);

// The sums are built in a local buffer and copied out at the end, so src and dst may be the same
// array, as in nnue_refresh. Wrapping loses nothing when a column is later taken away: 32767 + 1
// is stored as -32768, and subtracting 1 gives 32767 again.
void update_scalar(const int16_t* src, int16_t* dst, const int16_t* const* add, int nadd, const int16_t* const* sub,
                   int nsub) {
    // Modulo 2^16, as the vector adds wrap (unsigned: no overflow).
    uint16_t v[H];
    for (int i = 0; i < H; i++)
        v[i] = (uint16_t)src[i];
    for (int k = 0; k < nadd; k++)
        for (int i = 0; i < H; i++)
            v[i] = (uint16_t)(v[i] + (uint16_t)add[k][i]);
    for (int k = 0; k < nsub; k++)
        for (int i = 0; i < H; i++)
            v[i] = (uint16_t)(v[i] - (uint16_t)sub[k][i]);
    for (int i = 0; i < H; i++)
        dst[i] = (int16_t)v[i];
}

// The reference for the vector versions, which must give the same number bit for bit. A value of
// 10 with weight -3 adds -30 * 10 = -300, and a negative value adds nothing.
int32_t output_scalar(const int16_t* us, const int16_t* them, const int16_t* w) {
    uint32_t sum = 0;
    for (int i = 0; i < H; i++) {
        int32_t a = us[i] < 0 ? 0 : us[i] > NNUE_QA ? NNUE_QA : us[i];
        int32_t b = them[i] < 0 ? 0 : them[i] > NNUE_QA ? NNUE_QA : them[i];
        // The cast to int16_t keeps the low 16 bits of the first product, just as mullo does in
        // the vector kernels. Without it the paths would differ whenever a product leaves the
        // 16-bit range.
        sum += (uint32_t)((int32_t)(int16_t)(a * w[i]) * a);
        sum += (uint32_t)((int32_t)(int16_t)(b * w[H + i]) * b);
    }
    return (int32_t)sum;
}

#ifdef NNUE_HAVE_SSE2
void update_sse2(const int16_t* src, int16_t* dst, const int16_t* const* add, int nadd, const int16_t* const* sub,
                 int nsub) {
    // One register holds eight values through all the columns, so a block costs one load and one
    // store however many columns there are. It is loaded before it is stored, which lets src equal
    // dst. All pointers must be 16-byte aligned.
    for (int i = 0; i < H; i += 8) {
        __m128i v = _mm_load_si128((const __m128i*)(src + i));
        for (int k = 0; k < nadd; k++)
            v = _mm_add_epi16(v, _mm_load_si128((const __m128i*)(add[k] + i)));
        for (int k = 0; k < nsub; k++)
            v = _mm_sub_epi16(v, _mm_load_si128((const __m128i*)(sub[k] + i)));
        _mm_store_si128((__m128i*)(dst + i), v);
    }
}

int32_t output_sse2(const int16_t* us, const int16_t* them, const int16_t* w) {
    const __m128i zero = _mm_setzero_si128(), qa = _mm_set1_epi16(NNUE_QA);
    __m128i sum = _mm_setzero_si128();
    for (int half = 0; half < 2; half++) {
        const int16_t* acc = half ? them : us;
        // The first H weights belong to us and the next H to them.
        const int16_t* wh = w + half * H;
        for (int i = 0; i < H; i += 8) {
            __m128i a = _mm_min_epi16(_mm_max_epi16(_mm_load_si128((const __m128i*)(acc + i)), zero), qa);
            __m128i p = _mm_mullo_epi16(a, _mm_load_si128((const __m128i*)(wh + i)));
            // madd multiplies the 16-bit p and a into 32 bits and adds neighbouring pairs, so the
            // second factor needs no widening step. It treats both as signed, which fits because a
            // was clipped to 0..NNUE_QA.
            sum = _mm_add_epi32(sum, _mm_madd_epi16(p, a));
        }
    }
    // Adds the four lanes together: 0x4e swaps the 64-bit halves and 0xb1 the neighbours within
    // each. Lanes 1, 2, 3, 4 become 4, 6, 4, 6 and then 10 everywhere, so the lowest lane holds
    // the total.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    return _mm_cvtsi128_si32(sum);
}
#endif

#ifdef NNUE_HAVE_AVX
// The target attribute lets the compiler use AVX2 in this function alone. A processor without it
// would fault here, so calls must go through a path that nnue_path_supported has accepted. Works
// as update_sse2 does, with sixteen values a block and 32-byte alignment.
__attribute__((target("avx2"))) void update_avx2(const int16_t* src, int16_t* dst, const int16_t* const* add,
                                                 int nadd, const int16_t* const* sub, int nsub) {
    for (int i = 0; i < H; i += 16) {
        __m256i v = _mm256_load_si256((const __m256i*)(src + i));
        for (int k = 0; k < nadd; k++)
            v = _mm256_add_epi16(v, _mm256_load_si256((const __m256i*)(add[k] + i)));
        for (int k = 0; k < nsub; k++)
            v = _mm256_sub_epi16(v, _mm256_load_si256((const __m256i*)(sub[k] + i)));
        _mm256_store_si256((__m256i*)(dst + i), v);
    }
}

__attribute__((target("avx2"))) int32_t output_avx2(const int16_t* us, const int16_t* them, const int16_t* w) {
    const __m256i zero = _mm256_setzero_si256(), qa = _mm256_set1_epi16(NNUE_QA);
    __m256i sum = _mm256_setzero_si256();
    for (int half = 0; half < 2; half++) {
        const int16_t* acc = half ? them : us;
        const int16_t* wh = w + half * H;
        for (int i = 0; i < H; i += 16) {
            __m256i a = _mm256_min_epi16(_mm256_max_epi16(_mm256_load_si256((const __m256i*)(acc + i)), zero), qa);
            __m256i p = _mm256_mullo_epi16(a, _mm256_load_si256((const __m256i*)(wh + i)));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(p, a));
        }
    }
    // Folds the upper 128 bits onto the lower, which leaves the same four-lane sum as in
    // output_sse2.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

// The 16-bit adds on 512-bit registers belong to avx512bw, not avx512f, so both are named here and
// both are tested in nnue_path_supported. With 32 values a block, an H that is not a multiple of
// 32 would make the last pass run past the arrays.
__attribute__((target("avx512f,avx512bw"))) void update_avx512(const int16_t* src, int16_t* dst,
                                                               const int16_t* const* add, int nadd,
                                                               const int16_t* const* sub, int nsub) {
    for (int i = 0; i < H; i += 32) {
        __m512i v = _mm512_load_si512((const void*)(src + i));
        for (int k = 0; k < nadd; k++)
            v = _mm512_add_epi16(v, _mm512_load_si512((const void*)(add[k] + i)));
        for (int k = 0; k < nsub; k++)
            v = _mm512_sub_epi16(v, _mm512_load_si512((const void*)(sub[k] + i)));
        _mm512_store_si512((void*)(dst + i), v);
    }
}

__attribute__((target("avx512f,avx512bw"))) int32_t output_avx512(const int16_t* us, const int16_t* them,
                                                                  const int16_t* w) {
    const __m512i zero = _mm512_setzero_si512(), qa = _mm512_set1_epi16(NNUE_QA);
    __m512i sum = _mm512_setzero_si512();
    for (int half = 0; half < 2; half++) {
        const int16_t* acc = half ? them : us;
        const int16_t* wh = w + half * H;
        for (int i = 0; i < H; i += 32) {
            __m512i a = _mm512_min_epi16(_mm512_max_epi16(_mm512_load_si512((const void*)(acc + i)), zero), qa);
            __m512i p = _mm512_mullo_epi16(a, _mm512_load_si512((const void*)(wh + i)));
            sum = _mm512_add_epi32(sum, _mm512_madd_epi16(p, a));
        }
    }
    // The sixteen lanes through memory: gcc 12 warns of its own
    // extraction intrinsics (an undefined upper half, PR 105593).
    alignas(64) int32_t lanes[16];
    _mm512_store_si512((void*)lanes, sum);
    // Summed as unsigned, so that an overflow wraps as it does in the vector lanes instead of
    // being undefined.
    uint32_t total = 0;
    for (int32_t v : lanes)
        total += (uint32_t)v;
    return (int32_t)total;
}
#endif

struct Kernels {
    UpdateFn update;
    OutputFn output;
};

// One row for each path number. A null pair marks a path this build doesn't contain, which
// nnue_path_supported recognises by the missing output kernel. The table needs no code to set up,
// so detect_path can read it during static initialisation.
const Kernels kernels[NNUE_NPATHS] = {
    {update_scalar, output_scalar},
#ifdef NNUE_HAVE_SSE2
    {update_sse2, output_sse2},
#else
    {nullptr, nullptr},
#endif
#ifdef NNUE_HAVE_AVX
    {update_avx2, output_avx2},
    {update_avx512, output_avx512},
#else
    {nullptr, nullptr},
    {nullptr, nullptr},
#endif
};

// The best path the processor runs, capped by VANTLE_NNUE_SIMD.
int detect_path() {
    int best = NNUE_SCALAR;
    // Tried from the highest path down, so the first one supported is the best. Scalar needs no
    // test and remains when the others fail.
    for (int p = NNUE_NPATHS - 1; p > NNUE_SCALAR; p--)
        if (nnue_path_supported(p)) {
            best = p;
            break;
        }
    // The variable can only lower the path: where avx2 was found, "sse2" selects sse2, while
    // "avx512" or an unknown name changes nothing.
    if (const char* cap = getenv("VANTLE_NNUE_SIMD"))
        for (int p = 0; p < NNUE_NPATHS; p++)
            if (!strcmp(cap, nnue_path_names[p]) && p < best)
                best = p;
    return best;
}

// These two are initialised in this order before main, the second from the first. Afterwards they
// must change together, as in nnue_set_path.
int active_path = detect_path();
Kernels active = kernels[active_path];

// The output from the raw sum, as nnue_reference_output computes it (in
// 64 bits, which gives its value wherever its own arithmetic is defined).
inline int finish_output(int32_t sum, int16_t bias) {
    // Dividing by NNUE_QA first brings the sum to the scale of the bias, NNUE_QA * NNUE_QB, so the
    // bias can't be added earlier. Both divisions round towards zero: a sum of 2 * NNUE_QA + 1
    // counts as 2 and its negative as -2. The 64-bit type leaves room for the product with
    // NNUE_SCALE.
    return (int)(((int64_t)(sum / NNUE_QA) + bias) * NNUE_SCALE / (NNUE_QA * NNUE_QB));
}

// The H weights of one feature lie next to each other, so a column is a plain pointer into net and
// nothing is copied. The cast to size_t comes before the multiplication to keep the index out of
// int arithmetic.
inline const int16_t* column(int persp, int colour, int type, int sq) {
    return &net.feature_weights[(size_t)nnue_feature(persp, colour, type, sq) * H];
}

// Assembles the bytes lowest first, whatever the byte order of the machine: 01 02 00 00 gives 513.
// Each byte is widened to unsigned before the shift, so a high top byte doesn't reach a sign bit.
uint32_t read_u32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

u64 read_u64(const unsigned char* p) { return (u64)read_u32(p) | (u64)read_u32(p + 4) << 32; }

// Goes through uint16_t to bring the sign back: the bytes fe ff make 65534, which becomes -2.
void read_i16s(const unsigned char* p, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; i++)
        out[i] = (int16_t)(uint16_t)(p[2 * i] | p[2 * i + 1] << 8);
}

// What is wrong with a file of size bytes as a network of this engine (""
// when nothing is); data holds its first bytes, all of them up to a
// network's size.
std::string network_fault(const unsigned char* data, size_t size) {
    // The checks below run in an order where each reads only bytes that the ones before have shown
    // to be there. Keep it when adding one.
    const size_t want = NNUE_HEADER_BYTES + nnue_payload_bytes(NNUE_HIDDEN, NNUE_BUCKETS);
    if (size < 8 || memcmp(data, NNUE_MAGIC, 8) != 0)
        return "not a Vantle network file (no \"VNTLNNUE\" at its start)";
    if (size < NNUE_HEADER_BYTES)
        return "truncated (" + std::to_string(size) + " bytes, the header alone has " +
               std::to_string(NNUE_HEADER_BYTES) + ")";
    const uint32_t version = read_u32(data + 8);
    if (version != NNUE_VERSION)
        return "version " + std::to_string(version) + " of the format, this engine reads version " +
               std::to_string(NNUE_VERSION);
    struct Field {
        const char* what;
        size_t offset;
        uint32_t want;
    };
    // The offsets are those at which nnue_random_network writes the same fields. The first
    // mismatch is the one reported.
    const Field fields[] = {
        {"inputs", 12, (uint32_t)NNUE_INPUTS},       {"hidden neurons", 16, (uint32_t)NNUE_HIDDEN},
        {"activation", 20, NNUE_ACT_SCRELU},         {"output buckets", 24, (uint32_t)NNUE_BUCKETS},
        {"output scale", 28, (uint32_t)NNUE_SCALE},  {"QA", 32, (uint32_t)NNUE_QA},
        {"QB", 36, (uint32_t)NNUE_QB},
    };
    for (const Field& f : fields) {
        const uint32_t v = read_u32(data + f.offset);
        if (v != f.want)
            return "another architecture (" + std::string(f.what) + " " + std::to_string(v) + ", this engine's " +
                   std::to_string(f.want) + ")";
    }
    if (size < want)
        return "truncated (" + std::to_string(size) + " bytes, a network has " + std::to_string(want) + ")";
    // Must come before the hash: size may be larger than the buffer behind data, since nnue_load
    // reads only one byte more than a network. Past this line size equals want and all of it is in
    // memory.
    if (size > want)
        return std::to_string(size - want) + " bytes of trailing data after the network (" + std::to_string(want) +
               " bytes)";
    // The hash covers the payload alone and lies in the header at offset 40, low half first.
    if (nnue_fnv1a(data + NNUE_HEADER_BYTES, size - NNUE_HEADER_BYTES) != read_u64(data + 40))
        return "corrupt (its content hash does not match its contents)";
    // Skips the feature weights and the feature biases, two bytes each, to reach the output
    // weights.
    const unsigned char* ow = data + NNUE_HEADER_BYTES + 2 * ((size_t)NNUE_INPUTS * H + H);
    // Only the output weights are limited, because the output kernels keep just 16 bits of their
    // product with a clipped value. Feature weights and biases may be any int16.
    for (int i = 0; i < 2 * H; i++) {
        const int w = (int16_t)(uint16_t)(ow[2 * i] | ow[2 * i + 1] << 8);
        if (w > NNUE_OUTPUT_WEIGHT_MAX || w < -NNUE_OUTPUT_WEIGHT_MAX)
            return "an output weight of " + std::to_string(w) + " (beyond +-" +
                   std::to_string(NNUE_OUTPUT_WEIGHT_MAX) + ")";
    }
    return "";
}

}  // namespace

bool nnue_path_supported(int path) {
    if (path < 0 || path >= NNUE_NPATHS || !kernels[path].output)
        return false;
#if defined(NNUE_HAVE_AVX)
    // detect_path gets here during static initialisation, so the processor data that
    // __builtin_cpu_supports reads is filled in first.
    __builtin_cpu_init();
    if (path == NNUE_AVX512)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (path == NNUE_AVX2)
        return __builtin_cpu_supports("avx2");
#endif
    return true;  // scalar, and SSE2 where the build has it (every such processor runs it)
}

int nnue_path() { return active_path; }

// A path that can't run is ignored and the old one stays. Accumulators built before the switch
// remain valid, since the update kernels all wrap alike and give equal values.
void nnue_set_path(int path) {
    if (!nnue_path_supported(path))
        return;
    active_path = path;
    active = kernels[path];
}

bool nnue_has_builtin() { return nnue_embedded_net_size > 0; }

namespace {

// nnue_load_memory for a file of size bytes whose first ones are in data.
bool install(const unsigned char* data, size_t size, const char* name, std::string* error) {
    // The whole file is checked before the first write to net, so a refused network leaves the one
    // in use, with its name and hash, as it was.
    const std::string fault = network_fault(data, size);
    if (!fault.empty()) {
        *error = std::string("can't load the network ") + name + ": " + fault;
        return false;
    }
    // The payload is read in file order: feature weights, feature biases, 2 * H output weights
    // (hence the step of 4 * H bytes) and one output bias.
    const unsigned char* p = data + NNUE_HEADER_BYTES;
    read_i16s(p, net.feature_weights, (size_t)NNUE_INPUTS * H);
    p += 2 * (size_t)NNUE_INPUTS * H;
    read_i16s(p, net.feature_bias, H);
    p += 2 * H;
    read_i16s(p, net.output_weights, 2 * H);
    p += 4 * H;
    read_i16s(p, &net.output_bias, 1);
    net_loaded = true;
    net_name = name;
    net_hash = read_u64(data + 40);
    // Counts up even when the same file is loaded again. Stacks filled earlier then stop matching,
    // and are evaluated from scratch until nnue_stack_reset.
    net_id++;
    return true;
}

}  // namespace

// error is written only on failure, and must then point to a string.
bool nnue_load_memory(const unsigned char* data, size_t size, const char* name, std::string* error) {
    return install(data, size, name, error);
}

bool nnue_load(const char* path, std::string* error) {
    // The built-in name is recognised before the file system is touched, so it selects the
    // embedded bytes and not a file of that name.
    if (!strcmp(path, NNUE_BUILTIN_NAME)) {
        if (!nnue_has_builtin()) {
            *error = "this program has no built-in network (it was built without nets/default.nnue)";
            return false;
        }
        return nnue_load_memory(nnue_embedded_net, nnue_embedded_net_size, NNUE_BUILTIN_NAME, error);
    }
    const char* refusal;
    FILE* fp = open_input_file(path, false, &refusal);
    if (!fp) {
        *error = std::string("can't load the network ") + path + ": " +
                 (refusal ? std::string("it is ") + refusal : std::string(strerror(errno)));
        return false;
    }
    // A network's bytes and one more; the file's size tells how much
    // follows a network.
    const size_t want = NNUE_HEADER_BYTES + nnue_payload_bytes(NNUE_HIDDEN, NNUE_BUCKETS);
    std::vector<unsigned char> bytes(want + 1);
    size_t n = fread(bytes.data(), 1, bytes.size(), fp);
    const bool failed = ferror(fp) != 0;
    // Saved at once, since fstat and fclose may change errno before the message is built.
    const int err = errno;
    struct stat st;
    size_t size = n;
    // Gives the true amount of trailing data: for a network followed by 500 bytes, n is want + 1
    // and the size becomes want + 500. If fstat fails or reports no more than was read, n stands,
    // which is still enough to refuse the file.
    if (n > want && fstat(fileno(fp), &st) == 0 && (u64)st.st_size > (u64)n)
        size = (size_t)st.st_size;
    fclose(fp);
    if (failed) {
        *error = std::string("can't load the network ") + path + ": " + strerror(err);
        return false;
    }
    return install(bytes.data(), size, path, error);
}

// Keeps a network that is already loaded. After a failure net_loaded stays false, and
// nnue_evaluate returns 0.
void nnue_init() {
    std::string error;
    if (!net_loaded && nnue_has_builtin() && !nnue_load(NNUE_BUILTIN_NAME, &error))
        my_error("%s", error.c_str());  // a build step fault: play on without it
}

// Builds a complete file image that network_fault accepts, the same one for the same arguments.
// feature_max must not be negative and should be at most 16383, because the biases go up to twice
// that and have to fit in an int16.
std::vector<unsigned char> nnue_random_network(u64 seed, int feature_max, int output_max) {
    u64 state = seed;
    auto next = [&state](int lo, int hi) {  // splitmix64, uniform enough for a test network
        u64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Both ends are included: for -3 to 3 the remainder by 7 is 0 to 6, which gives -3 to 3.
        return lo + (int)(z % (u64)(hi - lo + 1));
    };
    // Larger weights would be refused by network_fault.
    if (output_max > NNUE_OUTPUT_WEIGHT_MAX)
        output_max = NNUE_OUTPUT_WEIGHT_MAX;
    std::vector<unsigned char> out(NNUE_HEADER_BYTES + nnue_payload_bytes(NNUE_HIDDEN, NNUE_BUCKETS));
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            out[at + i] = (unsigned char)(v >> (8 * i));
    };
    memcpy(out.data(), NNUE_MAGIC, 8);
    put32(8, NNUE_VERSION);
    put32(12, NNUE_INPUTS);
    put32(16, NNUE_HIDDEN);
    put32(20, NNUE_ACT_SCRELU);
    put32(24, NNUE_BUCKETS);
    put32(28, NNUE_SCALE);
    put32(32, NNUE_QA);
    put32(36, NNUE_QB);
    size_t at = NNUE_HEADER_BYTES;
    // Writes at the shared position at and moves it on, so the calls below must follow the payload
    // order that install reads. A negative value is stored in two's complement: -2 as fe ff.
    auto put16 = [&out, &at](int v) {
        out[at++] = (unsigned char)(v & 0xff);
        out[at++] = (unsigned char)((v >> 8) & 0xff);
    };
    for (int i = 0; i < NNUE_INPUTS * H; i++)
        put16(next(-feature_max, feature_max));
    for (int i = 0; i < H; i++)
        put16(next(0, 2 * feature_max));
    for (int i = 0; i < 2 * H; i++)
        put16(next(-output_max, output_max));
    put16(next(-100, 100));
    // Computed once the payload is complete, and stored low half first as read_u64 expects.
    const u64 h = nnue_fnv1a(out.data() + NNUE_HEADER_BYTES, out.size() - NNUE_HEADER_BYTES);
    put32(40, (uint32_t)h);
    put32(44, (uint32_t)(h >> 32));
    return out;
}

// The weights stay in net, so net_loaded alone tells whether they count.
void nnue_unload() {
    net_loaded = false;
    net_name.clear();
    net_hash = 0;
    net_id++;
}

bool nnue_loaded() { return net_loaded; }
// The pointer holds until the next load or unload, which changes the string behind it.
const char* nnue_name() { return net_name.c_str(); }
u64 nnue_hash() { return net_hash; }
bool nnue_use() { return use_net; }
void nnue_set_use(bool on) { use_net = on; }

// Computes both perspectives from nothing: the biases plus one column for each piece on the board.
// The result doesn't depend on who is to move, which enters only in nnue_output.
void nnue_refresh(const Board* board, NnueAccumulator* acc) {
    // Up to four columns a pass.
    for (int persp = WHITE; persp <= BLACK; persp++) {
        const int16_t* cols[4];
        int n = 0;
        int16_t* v = acc->v[persp];
        memcpy(v, net.feature_bias, sizeof acc->v[persp]);
        for (int c = WHITE; c <= BLACK; c++)
            for (int t = PAWN; t <= KING; t++)
                for (u64 bb = board->pcs[c][t]; bb;) {
                    cols[n++] = column(persp, c, t, pop_lsb(&bb));
                    // A full batch is added in place and the array reused. With 30 pieces that
                    // makes seven passes of four, and the two left over are added after the loops.
                    if (n == 4) {
                        active.update(v, v, cols, n, nullptr, 0);
                        n = 0;
                    }
                }
        if (n)
            active.update(v, v, cols, n, nullptr, 0);
    }
}

void nnue_apply_move(const Board* board, Move move, int mover, const NnueAccumulator* before,
                     NnueAccumulator* after) {
    // No piece moves, so the accumulators are the same. The copy is skipped when both are one
    // object, since memcpy must not be given overlapping memory.
    if (move == NULLMOVE) {
        if (after != before)
            memcpy((void*)after, (const void*)before, sizeof *after);
        return;
    }
    const int from = get_from(move), to = get_to(move), pc = get_pc(move);
    for (int persp = WHITE; persp <= BLACK; persp++) {
        // Two of each are enough: castling uses two and two, a capture one added and two taken
        // away, and other moves one of each.
        const int16_t* add[2];
        const int16_t* sub[2];
        int nadd = 0, nsub = 0;
        if (is_castling(move)) {
            // The king to its destination, the rook from wherever it started
            // (Chess960) to beside it; either may stay put, which adds and
            // takes away the same column.
            const int side = (move & LONG_CASTLE_FLAG) ? 1 : 0;
            sub[nsub++] = column(persp, mover, KING, from);
            sub[nsub++] = column(persp, mover, ROOK, board->castle_rook[mover][side]);
            add[nadd++] = column(persp, mover, KING, to);
            add[nadd++] = column(persp, mover, ROOK, castling.rook_sq[mover][side][1]);
        } else {
            const int capt = get_capt(move), prom = get_prom(move), ep = get_ep_sq(move);
            sub[nsub++] = column(persp, mover, pc, from);
            // A promotion takes the pawn's column away at from and adds that of the new piece at
            // to.
            add[nadd++] = column(persp, mover, prom ? prom : pc, to);
            // In an en passant capture the captured pawn isn't on the destination: ep, when not
            // zero, is the square to clear. White's e5xd6 removes the pawn on d5.
            if (capt)
                sub[nsub++] = column(persp, !mover, capt, ep ? ep : to);
        }
        active.update(before->v[persp], after->v[persp], add, nadd, sub, nsub);
    }
}

// The side to move comes first, so the same accumulators are paired with different halves of the
// output weights depending on whose turn it is.
int nnue_output(const NnueAccumulator* acc, int stm) {
    return finish_output(active.output(acc->v[stm], acc->v[!stm], net.output_weights), net.output_bias);
}

// Uses the given path for this one call and leaves the active one alone. An unsupported path falls
// back to scalar instead of being ignored as in nnue_set_path.
int nnue_output_on(int path, const NnueAccumulator* acc, int stm) {
    if (!nnue_path_supported(path))
        path = NNUE_SCALAR;
    return finish_output(kernels[path].output(acc->v[stm], acc->v[!stm], net.output_weights), net.output_bias);
}

int nnue_evaluate(const Board* board) {
    if (!net_loaded)
        return 0;
    NnueAccumulator acc;
    nnue_refresh(board, &acc);
    return nnue_output(&acc, board->color);
}

// Returns null when memory runs out. The accumulators are not filled yet, so call nnue_stack_reset
// with the root position before a search, and release the stack with nnue_free_stack.
NnueStack* nnue_new_stack() {
    NnueStack* st = new (std::nothrow) NnueStack;
    if (st) {
        memset(st->key, 0, sizeof st->key);
        st->net_id = 0;
    }
    return st;
}

void nnue_free_stack(NnueStack* st) { delete st; }

void nnue_stack_reset(NnueStack* st, const Board* board) {
    // Old entries must go: computed with an earlier network, they could still match a position by
    // key once net_id is brought up to date below.
    memset(st->key, 0, sizeof st->key);
    nnue_refresh(board, &st->acc[0]);
    st->key[0] = board->posp->key;
    st->net_id = net_id;
}

int nnue_stack_evaluate(NnueStack* st, const Board* board, int root_nplies) {
    const int ply = board->nplies - root_nplies;
    // Outside the stack's range, or after a change of network, the position is computed from
    // scratch and the stack is left untouched.
    if (ply < 0 || ply >= NNUE_STACK_PLIES || st->net_id != net_id) {
        NnueAccumulator acc;
        nnue_refresh(board, &acc);
        return nnue_output(&acc, board->color);
    }
    const PosInfo* pos = board->pos + root_nplies;  // pos[k]: the position at ply k
    // An entry counts only while its key equals that of the position now at its ply. Taking back a
    // move therefore needs no work here: a sibling line simply fails to match and is recomputed
    // when asked for.
    if (st->key[ply] != pos[ply].key) {
        // The nearest ply above whose accumulators hold its position, then
        // the moves from there down; from scratch when there is none.
        int k = ply - 1;
        while (k >= 0 && st->key[k] != pos[k].key)
            k--;
        if (k < 0) {
            // Only this ply is filled, as board shows no other position. The entries between keep
            // their old keys and still count as unmatched.
            nnue_refresh(board, &st->acc[ply]);
        } else {
            // With a match at ply 2 and ply 5 wanted, this applies the moves into plies 3, 4 and 5
            // and records each key, so later calls can start from any of them.
            for (int j = k + 1; j <= ply; j++) {
                // The move into ply j was made by the side to move one ply earlier, ply - j + 1
                // half-moves back. With White to move at ply 5, the move into ply 5 was Black's
                // and the one into ply 4 White's.
                const int mover = board->color ^ ((ply - j + 1) & 1);
                // board is the current position even for the earlier moves. It is used only for
                // castle_rook, so those squares must stay the same along the whole line.
                nnue_apply_move(board, pos[j].move, mover, &st->acc[j - 1], &st->acc[j]);
                st->key[j] = pos[j].key;
            }
        }
        st->key[ply] = pos[ply].key;
    }
    return nnue_output(&st->acc[ply], board->color);
}
