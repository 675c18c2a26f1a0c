// fuzz_pgn.cpp - PGN import into a fresh book tree. The tree stays a
// balanced search tree with sane counters and as many nodes as new
// positions were counted.
#include "book.h"
#include "fuzz_common.h"
#include "pgn.h"

// Nodes of a subtree after checking order, heights, balance and counters
// (keys strictly between lo and hi).
static int check_tree(const AvlNode* node, u64 lo, u64 hi, bool has_lo, bool has_hi) {
    if (!node)
        return 0;
    FUZZ_CHECK(!has_lo || node->key > lo);
    FUZZ_CHECK(!has_hi || node->key < hi);
    FUZZ_CHECK(node->games >= 1 && node->wins <= node->games);
    int hl = avl_height(node->left), hr = avl_height(node->right);
    FUZZ_CHECK(node->height == (hl > hr ? hl : hr) + 1);
    FUZZ_CHECK(hl - hr <= 1 && hr - hl <= 1);
    return 1 + check_tree(node->left, lo, node->key, has_lo, true) +
           check_tree(node->right, node->key, hi, true, has_hi);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size > 8192)
        return 0;
    std::string path = fuzz_write_file("input", data, size);
    // The error log names the line of an illegal move: that path too.
    settings.use_logfile = true;
    AvlNode* root = nullptr;
    int n = pgn_to_tree(path.c_str(), &root);
    FUZZ_CHECK(n >= 0);
    FUZZ_CHECK(check_tree(root, 0, 0, false, false) == n);
    clear_avl(root);
    restore_settings();
    fuzz_remove_logs();
    return 0;
}
