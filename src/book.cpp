// book.cpp - the opening book (placeholder until the book lands).
#include "book.h"

int book_to_tree(const char*, AvlNode**) { return 0; }
int write_book(const char*, AvlNode*) { return 0; }
void clear_avl(AvlNode*) {}
Move get_book_move(Board*, bool, AvlNode*) { return NULLMOVE; }
void print_book(Board*, AvlNode*) {}
void book_learn(Board*, int, AvlNode**) {}
