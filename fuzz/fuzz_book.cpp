// fuzz_book.cpp - the book file loader and the lookup on disk. Any file
// loads into a balanced tree that holds the first record of every key;
// for a sorted file the disk lookup agrees with the tree; the tree writes
// back to a sorted file that loads into the same tree.
#include <cstring>
#include <vector>

#include "book.h"
#include "fuzz_common.h"
#include "hash.h"
#include "notation.h"
#include "game.h"

// Each input is read twice, by decode straight from the bytes into a plain list and by the book
// code from a file holding the same bytes, so the list is the reference for tree and disk lookups.
// check_tree tests the shape of a tree, in_order flattens it for comparison by value, and
// same_tree compares two node by node. Settings changed on the way are shared by the whole
// process, so every full run ends by restoring them.
struct Record {
    u64 key;
    uint16_t games, wins;
};

// Assembles the fields byte by byte, lowest byte first, so the host's byte order does not matter:
// key bytes 01 02 and then six zeros give 0x201.
static Record decode(const uint8_t* p) {
    Record r{0, 0, 0};
    for (int i = 7; i >= 0; i--)
        r.key = r.key << 8 | p[i];
    r.games = (uint16_t)(p[8] | p[9] << 8);
    r.wins = (uint16_t)(p[10] | p[11] << 8);
    return r;
}

// Returns the node count. The bounds are strict, so a duplicate key fails too, and separate flags
// mark a missing bound because 0 is itself a possible key.
static int check_tree(const AvlNode* node, u64 lo, u64 hi, bool has_lo, bool has_hi) {
    if (!node)
        return 0;
    FUZZ_CHECK(!has_lo || node->key > lo);
    FUZZ_CHECK(!has_hi || node->key < hi);
    int hl = avl_height(node->left), hr = avl_height(node->right);
    FUZZ_CHECK(node->height == (hl > hr ? hl : hr) + 1);
    FUZZ_CHECK(hl - hr <= 1 && hr - hl <= 1);
    return 1 + check_tree(node->left, lo, node->key, has_lo, true) +
           check_tree(node->right, node->key, hi, true, has_hi);
}

static bool same_tree(const AvlNode* a, const AvlNode* b) {
    if (!a || !b)
        return a == b;
    return a->key == b->key && a->games == b->games && a->wins == b->wins && same_tree(a->left, b->left) &&
           same_tree(a->right, b->right);
}

static void in_order(const AvlNode* node, std::vector<Record>* out) {
    if (!node)
        return;
    in_order(node->left, out);
    out->push_back({node->key, node->games, node->wins});
    in_order(node->right, out);
}

static Board start;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    static bool ready = false;
    if (!ready) {
        // write_book writes only once something has been learned.
        AvlNode* dummy = nullptr;
        save_book_pos(1, 2, &dummy);
        clear_avl(dummy);
        fen_to_board(&start, START_FEN);
        ready = true;
    }
    if (size > 12 * 1024)
        return 0;
    std::string path = fuzz_write_file("input", data, size);
    // Integer division drops an incomplete record at the end.
    int nrec = (int)(size / BOOK_RECORD_SIZE);
    std::vector<Record> recs;
    bool sorted = true;
    for (int i = 0; i < nrec; i++) {
        recs.push_back(decode(data + (size_t)i * BOOK_RECORD_SIZE));
        // Equal neighbours also count as unsorted, so sorted implies unique keys.
        if (i > 0 && recs[i].key <= recs[i - 1].key)
            sorted = false;
    }

    AvlNode* root = nullptr;
    FUZZ_CHECK(book_to_tree(path.c_str(), &root) == 0);
    std::vector<Record> keys;
    in_order(root, &keys);
    int nodes = check_tree(root, 0, 0, false, false);
    FUZZ_CHECK(nodes == (int)keys.size());
    // Only the first record of a key must match its node: with key 5 stored as 3 games and then 7,
    // the node must hold 3.
    for (int i = 0; i < nrec; i++) {
        const AvlNode* node = find_avl(root, recs[i].key);
        FUZZ_CHECK(node != nullptr);
        bool first = true;
        for (int j = 0; j < i && first; j++)
            first = recs[j].key != recs[i].key;
        if (first)
            FUZZ_CHECK(node->games == recs[i].games && node->wins == recs[i].wins);
    }

    // The lookup on disk.
    FILE* fp = fopen(path.c_str(), "rb");
    FUZZ_CHECK(fp != nullptr);
    int npos = get_pos_count(fp);
    FUZZ_CHECK(npos == nrec);
    FUZZ_CHECK(ftell(fp) == 0);
    for (int i = 0; i < nrec && i < 64; i++) {
        int score = find_disk_pos(fp, recs[i].key, npos);
        // Without strict order the disk lookup may miss a key or meet a later duplicate, so only
        // the range of its result is checked.
        if (sorted)
            FUZZ_CHECK(score == get_book_score(recs[i].games, recs[i].wins));
        else
            FUZZ_CHECK(score == VAL_NONE || score >= 0);
        FUZZ_CHECK(find_ram_pos(recs[i].key, root) >= 0);
        // The flipped key differs from this record's but may belong to another, hence the find_avl
        // test before expecting a miss.
        u64 other = recs[i].key ^ 0x9e3779b97f4a7c15ULL;
        if (npos > 0 && sorted && !find_avl(root, other))
            FUZZ_CHECK(find_disk_pos(fp, other, npos) == VAL_NONE);
    }
    fclose(fp);

    // Book moves of the start position from the tree and from the file.
    strlcpy(settings.book_file, path.c_str(), sizeof settings.book_file);
    MoveList list, list2;
    int scores[MAX_MOVES], scores2[MAX_MOVES];
    int total = get_book_move_list(&start, &list, scores, root);
    int total2 = get_book_move_list(&start, &list2, scores2, nullptr);
    if (root)
        FUZZ_CHECK(total >= 0);
    if (sorted && nrec > 0) {
        FUZZ_CHECK(total == total2);
        // Only the first nmoves scores are compared, as the arrays start uninitialised.
        FUZZ_CHECK(!memcmp(scores, scores2, sizeof(int) * (size_t)list.nmoves));
    }
    settings.book_mode = BOOK_DISK;
    get_book_move(&start, true, nullptr);
    settings.book_mode = BOOK_MEM;
    get_book_move(&start, true, root);
    print_book(&start, root);

    // Written back and loaded again: a sorted file of the same tree.
    if (root) {
        FUZZ_CHECK(write_book("book.bin", root) == 0);
        AvlNode* again = nullptr;
        FUZZ_CHECK(book_to_tree("book.bin", &again) == 0);
        std::vector<Record> keys2;
        in_order(again, &keys2);
        // Must precede the loop, which indexes keys2 by the size of keys.
        FUZZ_CHECK(keys2.size() == keys.size());
        for (size_t i = 0; i < keys.size(); i++)
            FUZZ_CHECK(keys[i].key == keys2[i].key && keys[i].games == keys2[i].games &&
                       keys[i].wins == keys2[i].wins);
        FUZZ_CHECK(check_tree(again, 0, 0, false, false) == nodes);
        // Shape depends on insertion order: 3, 2, 4, 1 puts 3 at the root, while the sorted 1, 2,
        // 3, 4 puts 2 there.
        if (sorted)
            FUZZ_CHECK(same_tree(root, again));
        clear_avl(again);
    }
    clear_avl(root);
    restore_settings();
    fuzz_remove_logs();
    return 0;
}
