// hash.h - Zobrist keys, the engine's random numbers and the transposition
// table.
#pragma once

#include "board.h"

// Score constants shared by the searches.
constexpr int VAL_MATE = 30000;
constexpr int VAL_MATE_THRESHOLD = 29744;
constexpr int VAL_BITBASE_WIN = 5000;
constexpr int VAL_NONE = -32767;
constexpr int VAL_AVOID_NULL = -32766;

// Key table layout: 0 side, 1 + sq en passant, 65 + 2c + side castling,
// 69 + 512c + 64t + sq pieces.
constexpr int ZOBRIST_SIZE = 1093;
extern u64 zobrist[ZOBRIST_SIZE];

inline u64 side_key() { return zobrist[0]; }
inline u64 ep_key(int sq) { return zobrist[1 + sq]; }
inline u64 castle_key(int c, int side) { return zobrist[65 + 2 * c + side]; }
inline u64 pc_key(int c, int type, int sq) { return zobrist[69 + 512 * c + 64 * type + sq]; }
// The key of a castling right by colour and the file of its rook: the h- and
// a-file keys are the king- and queen-side keys of the table above, so the
// keys of standard chess do not depend on this; the other files have keys of
// their own for Chess960 (Board::castle_keys holds those of a position).
extern u64 castle_file_key[2][8];

extern int32_t rand_seed;
int my_rand();
void my_srand(int seed);
u64 rand64();
void init_zobrist();
// Both keys of the current position from scratch, from the board alone.
void comp_hash_key(Board* board);

// Transposition table entry types.
enum { HASH_EMPTY = 0, HASH_EXACT = 1, HASH_UPPER = 2, HASH_LOWER = 3 };

//  Entry, 18 bytes: nine 16-bit words.
//  word 0     depth (low byte, signed) and type (high byte)
//  word 1     priority (depth + root ply, +3 when exact)
//  word 2     score in table form
//  words 3-4  move
//  words 5-8  check: the position's key XOR a mix of words 0 to 4
//  The search threads share the table without a lock, each word read and
//  written on its own (a relaxed atomic). An entry that another thread was
//  writing while it was read mixes two entries' words; its check then
//  gives a key that is no position's, and the entry is taken for empty.
//  An entry of zeros is empty: it names the key 0 with no move.
struct HashEntry {
    uint16_t w[9];
};
static_assert(sizeof(HashEntry) == 18, "hash entries are 18 bytes");

extern HashEntry* hash_table;

// Size the table in megabytes, or in entries; init_hash must follow.
void set_hash_size(s64 hsize);
void set_hash_entries(u64 entries);
// The table's number of entries.
u64 get_hash_size();
// Its size in megabytes, rounded to the nearest.
inline s64 get_hash_mb() { return (s64)((get_hash_size() * sizeof(HashEntry) + 524288) / 1048576); }
void init_hash();
// The table resized to mb megabytes (and cleared); false when the memory is
// not there (more than the system has available, or refused): the table
// in use then stays, with its size and what it holds.
bool resize_hash(s64 mb);
// The start-up line with the table's size: the megabytes asked for, or,
// for a size set in entries, the exact size (MB, KB or bytes).
void print_hash_size();
// Zero the table; a large one is shared over the search threads (the key
// "cores", the Threads option; four at least where the processors are
// there), which the zeroing of fresh pages keeps busy.
void clear_hash_table();
// Permille of the table in use, from its first thousand entries (the
// whole table when smaller), as UCI's hashfull reports it.
int hash_permille_used();
void destroy_hash();
int probe_hash(int depth, int alpha, int beta, u64 key, Move* move, int ply);
void store_hash(int depth, int value, int type, u64 key, Move move, int root_ply);
Move get_hash_move(u64 key);
// What the table holds of a position, for a search that weighs the stored
// score and bound itself (the score in table form).
struct HashData {
    int depth;
    int type;
    int score;
    Move move;
};
// False, with type HASH_EMPTY and move 0, when the entry holds another key.
bool read_hash(u64 key, HashData* out);
// The entry of a key as it stands, without a depth or window: its move, its
// score seen from the entry's position (ply 0) and its type; false when the
// table holds nothing for the key.
bool read_hash_entry(u64 key, Move* move, int* score, int* type);
int val_to_hash(int value, int ply);
int val_from_hash(int value, int ply);
inline bool is_mate_score(int value) { return value > VAL_MATE_THRESHOLD || value < -VAL_MATE_THRESHOLD; }
