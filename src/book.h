// book.h - the opening book: tree, file, book moves and learning.
#pragma once

#include "board.h"

struct AvlNode;

int book_to_tree(const char* filename, AvlNode** root);
int write_book(const char* filename, AvlNode* root);
void clear_avl(AvlNode* root);
Move get_book_move(Board* board, bool show, AvlNode* tree);
void print_book(Board* board, AvlNode* tree);
void book_learn(Board* board, int winner, AvlNode** root);
