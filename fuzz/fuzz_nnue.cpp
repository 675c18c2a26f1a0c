// fuzz_nnue.cpp - the network file's loader. Any bytes are either refused
// with a message or load into a network that evaluates positions on every
// instruction path to the same integer. The input is read as a mode byte
// and data: the data alone as a file, laid over the start of a valid
// (small, random) network, a valid network cut or lengthened, or laid over
// its weights with the content hash made right, so that the loader's
// checks past the hash are reached too.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "nnue.h"
#include "nnue_format.h"
#include "notation.h"

static void set_hash(std::vector<unsigned char>* b) {
    if (b->size() < NNUE_HEADER_BYTES)
        return;
    const uint64_t h = nnue_fnv1a(b->data() + NNUE_HEADER_BYTES, b->size() - NNUE_HEADER_BYTES);
    for (int i = 0; i < 8; i++)
        (*b)[40 + i] = (unsigned char)(h >> (8 * i));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    static std::vector<unsigned char> valid = nnue_random_network(1, 12, 40);
    static Board boards[3];
    static bool ready = false;
    if (!ready) {
        fen_to_board(&boards[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        fen_to_board(&boards[1], "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1");
        fen_to_board(&boards[2], "8/8/4k3/8/2P5/8/5K2/8 b - - 0 1");
        ready = true;
    }
    if (size < 1 || size > 8192)
        return 0;
    const int mode = data[0] & 3;
    data++, size--;
    std::vector<unsigned char> file;
    if (mode == 0) {
        file.assign(data, data + size);
    } else if (mode == 1) {
        file = valid;
        memcpy(file.data(), data, size < file.size() ? size : file.size());
    } else if (mode == 2) {
        // A length around the valid one: the first two bytes say how far.
        const int delta = size >= 2 ? (int16_t)(data[0] | data[1] << 8) : 0;
        file = valid;
        file.resize((size_t)((long)valid.size() + delta));
    } else {
        // The data laid over the weights at an offset its first two bytes
        // give, the hash made to match.
        file = valid;
        const size_t at = size >= 2 ? NNUE_HEADER_BYTES + ((size_t)(data[0] | data[1] << 8) * 6) % (valid.size() - NNUE_HEADER_BYTES) : NNUE_HEADER_BYTES;
        for (size_t i = 2; i < size && at + i - 2 < file.size(); i++)
            file[at + i - 2] = data[i];
        set_hash(&file);
    }
    std::string error;
    const bool loaded = nnue_load_memory(file.data(), file.size(), "fuzz", &error);
    FUZZ_CHECK(loaded || !error.empty());
    if (loaded) {
        for (const Board& b : boards) {
            NnueAccumulator acc;
            nnue_refresh(&b, &acc);
            const int v = nnue_output(&acc, b.color);
            for (int path = 0; path < NNUE_NPATHS; path++)
                if (nnue_path_supported(path))
                    FUZZ_CHECK(nnue_output_on(path, &acc, b.color) == v);
        }
        nnue_unload();
    }
    return 0;
}
