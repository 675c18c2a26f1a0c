// polyglot.h - opening books in the Polyglot format, the book format shared
// by chess GUIs and engines, played beside the engine's own learning book.
//
// A Polyglot book names positions by their own 64-bit key (not the engine's
// Zobrist key) and stores moves with weights. The file is searched where it
// lies, by bisection, and never read into memory whole: books of hundreds of
// megabytes are common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board.h"
#include "movegen.h"

struct AvlNode;

//  Book entry, 16 bytes, every field big-endian; entries sorted by key
//  (unsigned, ascending), the entries of one key side by side:
//  offset 0  uint64 key     Polyglot key of the position
//  offset 8  uint16 move    bits 0-2 to file, 3-5 to row, 6-8 from file,
//                           9-11 from row (rows and files from 0 = a1),
//                           12-14 promotion (0 none, 1 N, 2 B, 3 R, 4 Q);
//                           castling is written as the king taking its rook
//  offset 10 uint16 weight  the move's share is weight / sum of the position
//  offset 12 uint32 learn   not used here
constexpr int POLYGLOT_ENTRY_SIZE = 16;

struct PolyglotEntry {
    u64 key;
    uint16_t move;
    uint16_t weight;
    uint32_t learn;
};

// Entries per block of the book's index: one block is one read of 4 KB.
constexpr int POLYGLOT_BLOCK = 256;

// An open book file. The descriptor stays open while the book is in use.
// The index holds the first key of every block, 1/2048 of the file, so a
// probe reads one block (two when a position's entries straddle a border).
struct PolyglotBook {
    int fd = -1;
    s64 nentries = 0;   // whole entries; a trailing partial one is not counted
    std::vector<u64> index;
    char path[256] = "";
};

// The 781 random numbers of the format: 768 piece keys (64 * kind + square,
// kind 0 black pawn, 1 white pawn, 2 black knight ... 11 white king, square
// 8 * row + file from a1), 4 castling keys, 8 en-passant file keys and the
// key for White to move.
extern const u64 polyglot_random[781];

// The Polyglot key of the position. The en-passant file counts only when a
// pawn of the side to move stands beside the pawn that just made its double
// step, whether or not the capture would be legal.
u64 polyglot_key(const Board* board);

// Status of opening a book: usable, usable with a remark in the message
// (a trailing partial entry, entries of weight 0), or refused.
enum { PG_OPEN_OK = 0, PG_OPEN_REMARK = 1, PG_OPEN_FAILED = -1 };

// Open and check a book file: a regular file whose entries are sorted by
// key and that holds at least one entry. The whole file is read once, in
// small blocks, to check the order. On PG_OPEN_FAILED the book is left
// closed and msg says why; msg (size bytes) may be null.
int pg_book_open(PolyglotBook* book, const char* path, char* msg, size_t size);
void pg_book_close(PolyglotBook* book);
// Bytes that pg_book_open has read so far, over all its calls (for tests).
s64 pg_bytes_read();

// The entries of a key in file order, at most max of them, into out.
// Returns their number, or -1 when the file can't be read.
int pg_book_find(const PolyglotBook* book, u64 key, PolyglotEntry* out, int max);

// The legal move of the position that a book move names (castling as king
// takes rook becomes the engine's castling move), or NULLMOVE.
Move pg_decode_move(const Board* board, const MoveList* legal, uint16_t pg_move);

// The legal book moves of the position, in file order, with their weights;
// entries naming no legal move are left out. Returns the sum of the
// weights, or -1 when the file can't be read.
int pg_book_moves(const PolyglotBook* book, const Board* board, MoveList* list, int* weights);

// Leave out of the choice (weight VAL_NONE) the moves below min_share of
// the position's total weight. Returns the total of the moves left.
int pg_apply_min_share(const MoveList* list, int* weights, double min_share);

// The book the engine plays from: set by the configuration file at start-up
// and at run time by the front ends' options.

// Configuration keys "polyglot_book" (a path; empty = none) and
// "polyglot_book_depth" (plies). Returns false for a key that is not one of
// these; a bad value is reported and changes nothing.
bool polyglot_config_option(const char* key, const char* value);
// Open the configured book at start-up and say so.
void polyglot_startup();
// Open another book at run time (an empty path closes the book), reading
// the file once. The old book is closed when the new one has opened, and
// stays open when it has not. Returns a PG_OPEN_ status; msg (size bytes)
// holds the message to show, empty when there is nothing to say.
int polyglot_open(const char* path, char* msg, size_t size);
void polyglot_close();
bool polyglot_is_open();
// The open book's path, empty without a book.
const char* polyglot_path();
// Book moves are played while the game has fewer plies than this; 0 or
// less means no limit (the default).
void polyglot_set_depth(int plies);
// Moves with less than this share of the position's total weight (0 to 1)
// are never played; 0 by default.
void polyglot_set_min_share(double share);

// The move to play from the Polyglot book, or NULLMOVE. With show set the
// book moves are printed first as a thinking line.
Move get_polyglot_move(Board* board, bool show);
// Ask the Polyglot book first, then the engine's own book (unless it is
// off). NULLMOVE when neither has a move.
Move get_any_book_move(Board* board, bool show, const AvlNode* tree);
// List the Polyglot book's moves of the position ("bk"); nothing without a
// book. Returns whether a Polyglot book is open.
bool print_polyglot_book(Board* board);
