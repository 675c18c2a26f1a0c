// nnue.h - the neural-network evaluation of the strong search style: the
// network in use, its accumulators and their updates, and the output.
//
// The network (nnue_format.h has the file layout and the arithmetic) is one
// record held by this module: the one built into the program when the
// build embedded nets/default.nnue, or one loaded from a file. It changes
// only between searches (the options that load one wait for the search to
// end), so the search threads read it without locks.
//
// An accumulator holds, for each perspective, the hidden layer's input:
// the bias plus the columns of the features on the board. A search thread
// keeps one per ply (NnueStack); they are brought up to date lazily, when
// a position is evaluated, from the nearest ply above whose accumulator is
// current, with the moves of the board's history in between.
//
// The output runs on the best instructions the processor has, chosen at
// run time: AVX-512 (BW), AVX2, SSE2 or plain C++; every path gives the
// same integers as nnue_reference_output. VANTLE_NNUE_SIMD=scalar (or sse2,
// avx2, avx512) in the environment caps the choice, for measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "nnue_format.h"

struct alignas(64) NnueAccumulator {
    int16_t v[2][NNUE_HIDDEN];  // [perspective: WHITE, BLACK][neuron]
};

// The accumulators of one search thread, by ply from the search's root:
// key[ply] is the key of the position acc[ply] holds (0: none).
constexpr int NNUE_STACK_PLIES = 160;
struct NnueStack {
    NnueAccumulator acc[NNUE_STACK_PLIES];
    u64 key[NNUE_STACK_PLIES];
    uint32_t net_id;            // the network the accumulators were made for
};

// The instruction sets of the output and the updates, slowest first.
enum { NNUE_SCALAR, NNUE_SSE2, NNUE_AVX2, NNUE_AVX512, NNUE_NPATHS };
extern const char* const nnue_path_names[NNUE_NPATHS];
// Whether this program has the path and this processor can run it.
bool nnue_path_supported(int path);
// The path in use (the best supported one, capped by VANTLE_NNUE_SIMD),
// and a change of it (ignored for an unsupported path).
int nnue_path();
void nnue_set_path(int path);

// Whether the program was built with a network (nets/default.nnue).
bool nnue_has_builtin();
// The name EvalFile gives the built-in network.
extern const char* const NNUE_BUILTIN_NAME;  // "<built-in>"

// Check a network file's bytes and, when they are one, make it the network
// in use under the name given; false with *error naming the name and the
// fault otherwise, and the network in use stays.
bool nnue_load_memory(const unsigned char* data, size_t size, const char* name, std::string* error);
// The same for a file (the name is its path), or for NNUE_BUILTIN_NAME the
// built-in network.
bool nnue_load(const char* path, std::string* error);
// Load the built-in network if there is one and no other is loaded yet
// (at start-up, after the configuration file).
void nnue_init();

// The file of a network with seeded random weights, for tests and
// measurements: feature weights within +-feature_max, hidden biases within
// 0..2 x feature_max, output weights within +-output_max (at most
// NNUE_OUTPUT_WEIGHT_MAX), the same bytes for a seed on every machine.
std::vector<unsigned char> nnue_random_network(u64 seed, int feature_max, int output_max);
// No network at all (for tests and tools).
void nnue_unload();

// Whether a network is loaded, its name (NNUE_BUILTIN_NAME or a path, ""
// for none) and its content hash (the payload's FNV-1a).
bool nnue_loaded();
const char* nnue_name();
u64 nnue_hash();
// "Use NNUE": whether the strong style evaluates with the network when one
// is loaded (true by default).
bool nnue_use();
void nnue_set_use(bool on);
// The network plays: one is loaded and Use NNUE is on.
inline bool nnue_active() { return nnue_loaded() && nnue_use(); }

// The accumulators of a position, from scratch.
void nnue_refresh(const Board* board, NnueAccumulator* acc);
// The accumulators after the move (made by colour mover on a position of
// the game of board: castling reads where its rooks start) from those
// before it; NULLMOVE copies them.
void nnue_apply_move(const Board* board, Move move, int mover, const NnueAccumulator* before,
                     NnueAccumulator* after);
// The network's output for the side to move stm, on the path in use, or
// on a given supported path (for tests).
int nnue_output(const NnueAccumulator* acc, int stm);
int nnue_output_on(int path, const NnueAccumulator* acc, int stm);
// The network's evaluation of a position for the side to move (from
// scratch; 0 when no network is loaded).
int nnue_evaluate(const Board* board);

// A thread's accumulator stack (aligned; null when memory is short), and
// its release.
NnueStack* nnue_new_stack();
void nnue_free_stack(NnueStack* st);
// Start a search at the board's current position (the root, whose nplies
// is root_nplies): every other ply's accumulators are stale.
void nnue_stack_reset(NnueStack* st, const Board* board);
// The network's evaluation of the board's position for the side to move,
// root_nplies being the nplies of the root the stack was reset at: the
// accumulators of the plies in between are brought up to date on the way.
int nnue_stack_evaluate(NnueStack* st, const Board* board, int root_nplies);
