// book.h - the opening book: tree, file, book moves and learning.
//
// The book is a set of positions known by their Zobrist keys, each with
// the number of games that reached it and how many of those the side that
// moved into it won. No moves are stored: a book move is found by making
// every legal move and looking up the position it leads to.
#pragma once

#include <cstddef>
#include <cstdio>

#include "board.h"
#include "movegen.h"

// One position of the book held in memory, a node of an AVL tree ordered by
// the unsigned key. A leaf has height 0, an empty subtree counts as -1.
struct AvlNode {
    u64 key;
    AvlNode* left;      // smaller keys
    AvlNode* right;     // larger keys
    int height;
    uint16_t games;     // games that reached the position
    uint16_t wins;      // of those, won by the side that moved into it
};

//  Book file record, 12 bytes, little-endian, no header, sorted by key:
//  offset 0  uint64 key
//  offset 8  uint16 games
//  offset 10 uint16 wins
constexpr int BOOK_RECORD_SIZE = 12;
// Only the positions reached by plies 1 to this are stored or learned.
constexpr int BOOK_MAX_PLY = 26;

// The value in book-file byte order (the same conversion both ways).
uint16_t fix_endian_u16(uint16_t v);
uint32_t fix_endian_u32(uint32_t v);
u64 fix_endian_u64(u64 v);

int avl_height(const AvlNode* node);
// Insert a key; an existing key keeps its counters. Returns the new root.
AvlNode* insert_avl(AvlNode* node, u64 key, uint16_t games, uint16_t wins);
AvlNode* find_avl(AvlNode* node, u64 key);
void clear_avl(AvlNode* root);

// Count one more game for a position, with a win when points is 2 (the
// side that moved into it won). Returns 1 for a new position, else 0.
int save_book_pos(u64 key, int points, AvlNode** root);
// Weight of a position: wins * wins / games.
int get_book_score(int games, int wins);
// Book score of a key, or VAL_NONE when it is not in the book.
int find_ram_pos(u64 key, const AvlNode* root);
// Number of records of an open book file; its position is kept.
int get_pos_count(FILE* fp);
// Book score of a key by binary search of an open book file of npos (> 0)
// records, or VAL_NONE.
int find_disk_pos(FILE* fp, u64 key, int npos);

// Whether path is a regular file (or a link to one) that a book can be read
// from: a folder, a device or a pipe is not.
bool is_book_file(const char* path);
// Replace the tree by the file's records. 0 on success (an empty file
// too), -1 when the file can't be opened or read, or is no regular file.
int book_to_tree(const char* filename, AvlNode** root);
// Load a book file chosen while the engine runs (replacing the tree, 0) or
// refuse it (-1, the tree unchanged, why says why in size bytes): it must
// be a regular file that this engine could have written, 12-byte records
// with strictly ascending keys, at least one game each and no more wins
// than games. A file of another program is thus never taken for a book
// and later overwritten by it. An empty file is an empty book.
int load_own_book(const char* filename, AvlNode** root, char* why, size_t size);
// The same check without loading (the book on disk).
int check_own_book(const char* filename, char* why, size_t size);
// Whether the book in memory changed since it was loaded: it is then
// written back at exit. The flag belongs to the loaded book: when another
// book file takes its place, the new one starts unchanged.
bool book_changed();
void book_mark_unchanged();
// Save the tree when it changed. The records go to a temporary file beside
// the book, which replaces the book only once it is complete. 0 when
// written or when there was nothing new, -1 on an empty tree or a failure
// (the old file is then kept). When something that is no regular file (a
// folder, a device) holds the book's name, it is left alone and the book
// is saved as "<name>.saved" (or ".saved.2" and on) with a message. A
// symbolic link to the book stays a link: its target is written.
int write_book(const char* filename, AvlNode* root);
// Write the subtree's records in key order; -1 at the first failed write.
int write_avl(const AvlNode* node, FILE* fp);

// Score every legal move by the position it leads to (VAL_NONE when not in
// the book or a repetition) into scores, indexed like the list. A null tree
// means the book file. Returns the sum of the scores, or -1 when the book
// file can't be used.
int get_book_move_list(Board* board, MoveList* list, int* scores, const AvlNode* tree);
// A random number from 0 to bound - 1 (bound > 0), every value equally
// likely, for choices among book moves. The book's generator is its own
// (the hash keys' my_rand is left alone), seeded once per process from the
// system's random device, the clock and the process id, so that engines
// started together choose independently.
u64 book_rand_below(u64 bound);
// Restart the book's generator from a fixed seed (for tests).
void book_rand_seed(u64 seed);
// The move of the list at which the running sum of scores first exceeds r.
Move choose_book_move(const MoveList* list, const int* scores, int r);
// A random book move weighted by score, or NULLMOVE. With show set, the
// book moves are printed first as a thinking line.
Move get_book_move(Board* board, bool show, const AvlNode* tree);
void print_book(Board* board, const AvlNode* tree);
void print_book_x(Board* board, const MoveList* list, const int* scores, int tot_score);
// Count the finished game on the board into the book, a win for every
// position reached by a move of winner. Only with learning on.
void book_learn(Board* board, int winner, AvlNode** root);
