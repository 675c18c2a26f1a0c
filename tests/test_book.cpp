// Book tree, book file, book moves and learning.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "book.h"
#include "hash.h"
#include "helpers.h"
#include "main.h"
#include "makemove.h"
#include "notation.h"
#include "pgn.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Record {
    u64 key;
    uint16_t games, wins;
};

std::string record_bytes(const std::vector<Record>& recs) {
    std::string s;
    for (const Record& r : recs) {
        for (int i = 0; i < 8; i++)
            s += (char)(r.key >> (8 * i));
        s += (char)(r.games & 0xff);
        s += (char)(r.games >> 8);
        s += (char)(r.wins & 0xff);
        s += (char)(r.wins >> 8);
    }
    return s;
}

void inorder(const AvlNode* n, std::vector<Record>* out) {
    if (!n)
        return;
    inorder(n->left, out);
    out->push_back({n->key, n->games, n->wins});
    inorder(n->right, out);
}

// Checks order, balance and stored heights; returns the height, or -2 when
// an invariant fails (the failure names the key).
int check_avl(const AvlNode* n, const u64* lo, const u64* hi, int* count) {
    if (!n)
        return -1;
    ++*count;
    if ((lo && n->key <= *lo) || (hi && n->key >= *hi)) {
        ADD_FAILURE() << "order broken at key " << n->key;
        return -2;
    }
    int hl = check_avl(n->left, lo, &n->key, count);
    int hr = check_avl(n->right, &n->key, hi, count);
    if (hl == -2 || hr == -2)
        return -2;
    if (hl - hr > 1 || hr - hl > 1 || n->height != std::max(hl, hr) + 1) {
        ADD_FAILURE() << "balance or height broken at key " << n->key;
        return -2;
    }
    return n->height;
}

int count_nodes(const AvlNode* n) { return n ? 1 + count_nodes(n->left) + count_nodes(n->right) : 0; }

// The key after playing a SAN move on a copy of the board.
u64 key_after(const Board* board, const char* san) {
    static Board b;
    copy_board(&b, board);
    Move m = san_to_move(&b, san);
    EXPECT_NE(m, NULLMOVE) << san;
    make_move(&b, m);
    return b.posp->key;
}

void play(Board* board, const std::vector<const char*>& sans) {
    for (const char* san : sans) {
        Move m = san_to_move(board, san);
        ASSERT_NE(m, NULLMOVE) << san;
        make_move(board, m);
    }
}

std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Save the tree as though the disk filled up after 6000 bytes: the save
// fails, and the message names this process's temporary file.
void expect_save_fails_on_full_disk(const std::string& path, AvlNode* root) {
    struct rlimit lim, saved_lim;
    getrlimit(RLIMIT_FSIZE, &saved_lim);
    lim = saved_lim;
    lim.rlim_cur = 6000;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    testing::internal::CaptureStderr();
    int r = write_book(path.c_str(), root);
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved_lim);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r, -1);
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    EXPECT_EQ(err.rfind("Can't write to file " + tmp + ": ", 0), 0u) << err;
}

class Book : public BookFixture {
protected:
    void SetUp() override {
        BookFixture::SetUp();
        settings.book_learning = true;
    }
    void TearDown() override {
        BookFixture::TearDown();
        big_endian = false;
        init_endian();
    }
    AvlNode* load(const std::string& bytes) {
        write_file(dir + "/in.bin", bytes);
        clear_avl(root);
        root = nullptr;
        EXPECT_EQ(book_to_tree((dir + "/in.bin").c_str(), &root), 0);
        return root;
    }
};

TEST_F(Book, RecordBytes) {
    save_book_pos(258, 2, &root);
    save_book_pos(258, 0, &root);
    save_book_pos(258, 2, &root);
    std::string path = dir + "/out.bin";
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    EXPECT_EQ(read_file(path), std::string("\x02\x01\0\0\0\0\0\0\x03\0\x02\0", 12));
}

TEST_F(Book, FileSizes) {
    std::string two = record_bytes({{5, 3, 1}, {9, 4, 4}});
    for (size_t n = 0; n < 12; n++)
        EXPECT_EQ(load(two.substr(0, n)), nullptr) << n << " bytes";
    load(two + "x");    // 25 bytes: the last one is no record
    std::vector<Record> got;
    inorder(root, &got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].key, 9u);
    EXPECT_EQ(got[1].wins, 4);
}

TEST_F(Book, KeyTwiceKeepsFirstAndKeysAreUnsigned) {
    const u64 top = 0x8000000000000001ULL;
    load(record_bytes({{top, 7, 7}, {42, 1, 0}, {42, 9, 9}, {1, 2, 2}}));
    std::vector<Record> got;
    inorder(root, &got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].key, 1u);
    EXPECT_EQ(got[1].key, 42u);
    EXPECT_EQ(got[1].games, 1);
    EXPECT_EQ(got[2].key, top);
    save_book_pos(3, 0, &root);
    std::string path = dir + "/out.bin";
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    EXPECT_EQ(read_file(path), record_bytes({{1, 2, 2}, {3, 1, 0}, {42, 1, 0}, {top, 7, 7}}));
}

TEST_F(Book, ByteOrderFlagSwapsEveryField) {
    big_endian = false;
    EXPECT_EQ(fix_endian_u16(0x0102), 0x0102);
    EXPECT_EQ(fix_endian_u64(0x0102030405060708ULL), 0x0102030405060708ULL);
    big_endian = true;
    EXPECT_EQ(fix_endian_u16(0x0102), 0x0201);
    EXPECT_EQ(fix_endian_u32(0x01020304u), 0x04030201u);
    EXPECT_EQ(fix_endian_u64(0x0102030405060708ULL), 0x0807060504030201ULL);

    // With the flag set, what goes to the file is each field reversed: on a
    // big-endian host that is exactly the little-endian layout.
    save_book_pos(0x0102030405060708ULL, 2, &root);
    std::string path = dir + "/out.bin";
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    EXPECT_EQ(read_file(path), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\0\x01\0\x01", 12));
    AvlNode* back = nullptr;
    ASSERT_EQ(book_to_tree(path.c_str(), &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->key, 0x0102030405060708ULL);
    EXPECT_EQ(back->games, 1);
    EXPECT_EQ(back->wins, 1);
    clear_avl(back);
}

TEST_F(Book, TreeStaysBalanced) {
    std::mt19937_64 rng(7);
    std::vector<u64> random_keys;
    for (int i = 0; i < 20000; i++)
        random_keys.push_back(rng());
    std::vector<u64> up, down;
    for (u64 i = 0; i < 5000; i++) {
        up.push_back(i * 0x9000000000000ULL);     // crosses the sign bit
        down.push_back(~0ULL - i);
    }
    for (const auto* keys : {&up, &down, &random_keys}) {
        AvlNode* t = nullptr;
        std::set<u64> distinct;
        for (u64 k : *keys) {
            t = insert_avl(t, k, 1, 0);
            t = insert_avl(t, k, 5, 5);     // a duplicate changes nothing
            distinct.insert(k);
        }
        int count = 0;
        int height = check_avl(t, nullptr, nullptr, &count);
        EXPECT_EQ(count, (int)distinct.size());
        EXPECT_LE(height, 1.45 * std::log2(count + 2.0));
        for (u64 k : *keys) {
            AvlNode* n = find_avl(t, k);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->games, 1);
        }
        EXPECT_EQ(find_ram_pos(12345, t), VAL_NONE);
        clear_avl(t);
    }
}

TEST_F(Book, LoadedTreesAreBalanced) {
    // Sorted files (as written) and files out of order at the very end.
    for (int n : {1, 2, 3, 7, 8, 100, 10000}) {
        for (bool sorted : {true, false}) {
            std::vector<Record> recs;
            for (int i = 0; i < n; i++)
                recs.push_back({(u64)(i + 1) * 0x0123456789abULL, 1, 0});
            if (!sorted)
                recs.push_back({5, 2, 2});
            load(record_bytes(recs));
            int count = 0;
            check_avl(root, nullptr, nullptr, &count);
            EXPECT_EQ(count, (int)recs.size()) << n;
            EXPECT_NE(find_avl(root, recs.back().key), nullptr);
        }
    }
}

// A book out of order is sorted as it loads, into the same shape as a
// sorted one (the least height for its size), and of a key met twice the
// record that comes first in the file still wins.
TEST_F(Book, UnsortedBookIsSortedWhileLoading) {
    std::mt19937_64 rng(5);
    std::vector<Record> recs;
    for (int i = 0; i < 30000; i++) {
        u64 key = rng() | (i % 2 ? 0x8000000000000000ULL : 0);
        recs.push_back({key, (uint16_t)(1 + i % 300), 0});
    }
    // Every tenth key again, once before and once after its first place.
    for (int i = 0; i < 30000; i += 10) {
        recs.push_back({recs[i].key, 999, 999});
        recs.insert(recs.begin() + (long)(rng() % (i + 1)), {recs[i].key, 777, 777});
    }
    std::shuffle(recs.begin(), recs.end(), rng);
    std::vector<Record> want;
    std::set<u64> seen;
    for (const Record& r : recs)
        if (seen.insert(r.key).second)
            want.push_back(r);
    std::sort(want.begin(), want.end(), [](const Record& a, const Record& b) { return a.key < b.key; });

    load(record_bytes(recs));
    std::vector<Record> got;
    inorder(root, &got);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        ASSERT_EQ(got[i].key, want[i].key) << i;
        ASSERT_EQ(got[i].games, want[i].games) << i;
    }
    int count = 0;
    int height = check_avl(root, nullptr, nullptr, &count);
    EXPECT_EQ(count, (int)want.size());
    EXPECT_EQ(height, (int)std::floor(std::log2((double)count)));
}

TEST_F(Book, CountersAndScores) {
    EXPECT_EQ(save_book_pos(77, 2, &root), 1);
    EXPECT_EQ(save_book_pos(77, 0, &root), 0);
    AvlNode* n = find_avl(root, 77);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->games, 2);
    EXPECT_EQ(n->wins, 1);
    n->games = 65535;
    n->wins = 65534;
    EXPECT_EQ(save_book_pos(77, 2, &root), 0);
    EXPECT_EQ(n->games, 65535);
    EXPECT_EQ(n->wins, 65534);

    struct { int games, wins, score; } cases[] = {
        {4, 3, 2}, {1, 0, 0}, {10, 10, 10}, {65535, 65535, 65535}, {3, 2, 1},
        {0, 0, 0}, {1, 65535, 1},   // damaged records: no division by 0, no overflow
    };
    for (auto& c : cases)
        EXPECT_EQ(get_book_score(c.games, c.wins), c.score) << c.games << " " << c.wins;
}

TEST_F(Book, DamagedFilesDoNotCrash) {
    std::mt19937 rng(3);
    std::string junk;
    for (int i = 0; i < 12 * 500 + 7; i++)
        junk += (char)(rng() & 0xff);
    load(junk);
    int count = 0;
    check_avl(root, nullptr, nullptr, &count);
    EXPECT_EQ(count, 500);
    Board* board = board_from_fen(START);
    get_book_move(board, false, root);

    // The same junk as a disk book: bisection of an unsorted file gives
    // wrong answers, never a crash.
    write_file(settings.book_file, junk);
    settings.book_mode = BOOK_DISK;
    MoveList list;
    int scores[MAX_MOVES];
    EXPECT_GE(get_book_move_list(board, &list, scores, nullptr), 0);
    EXPECT_EQ(list.nmoves, 20);
}

TEST_F(Book, SaveCreatesFoldersAndLeavesNoTemporary) {
    save_book_pos(1, 2, &root);
    std::string folder = dir + "/data/vantle";
    std::string path = folder + "/book.bin";
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    EXPECT_EQ(read_file(path), record_bytes({{1, 1, 1}}));
    EXPECT_EQ(dir_entries(folder), std::vector<std::string>{"book.bin"});
    EXPECT_EQ(write_book(path.c_str(), nullptr), -1);     // empty tree: file kept
    EXPECT_EQ(read_file(path), record_bytes({{1, 1, 1}}));
}

// Temporary books of killed writers are cleared away by the next save;
// one whose writer still runs is left alone.
TEST_F(Book, SaveRemovesTemporariesOfDeadWriters) {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);  // a process id that no longer runs
    std::string path = dir + "/book.bin";
    std::string dead = path + "." + std::to_string(child) + ".tmp";
    std::string alive = path + "." + std::to_string(getppid()) + ".tmp";
    write_file(dead, "stale");
    write_file(alive, "busy");
    write_file(dir + "/book.bin.x.tmp", "not ours");
    save_book_pos(1, 2, &root);
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    EXPECT_FALSE(path_exists(dead));
    EXPECT_TRUE(path_exists(alive));
    EXPECT_TRUE(path_exists(dir + "/book.bin.x.tmp"));
}

// A dead writer's temporary is cleared away before the new book is written,
// so the space it holds is free for the save, and a save that fails all the
// same names the file it could not write.
TEST_F(Book, DeadWritersTemporariesGoBeforeTheSave) {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    std::string path = dir + "/book.bin";
    std::string dead = path + "." + std::to_string(child) + ".tmp";
    write_file(dead, std::string(20000, 'x'));
    for (u64 k = 1; k <= 1000; k++)
        save_book_pos(k, 0, &root);

    ASSERT_NO_FATAL_FAILURE(expect_save_fails_on_full_disk(path, root));
    EXPECT_FALSE(path_exists(dead));
    EXPECT_TRUE(dir_entries(dir).empty());
}

TEST_F(Book, FailedSaveKeepsTheOldBook) {
    std::string folder = dir + "/data";
    std::string path = folder + "/book.bin";
    for (u64 k = 1; k <= 1000; k++)
        save_book_pos(k, 0, &root);
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    const std::string old = read_file(path);
    ASSERT_EQ(old.size(), 12000u);
    save_book_pos(5000, 2, &root);

    // The disk fills up in the middle of the records.
    ASSERT_NO_FATAL_FAILURE(expect_save_fails_on_full_disk(path, root));
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(dir_entries(folder), std::vector<std::string>{"book.bin"});

    // The book's place is taken by a folder: the new file must not replace
    // it, and goes beside it instead.
    std::string taken = folder + "/taken";
    mkdir(taken.c_str(), 0700);
    write_file(taken + "/x", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_book(taken.c_str(), root), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The book was saved as " + taken + ".saved"), std::string::npos) << err;
    EXPECT_EQ(read_file(taken + "/x"), "x");

    // A folder on the way is a plain file: nothing can be created.
    std::string blocked = path + "/book.bin";
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_book(blocked.c_str(), root), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't open file " + blocked, 0), 0u) << err;
    EXPECT_EQ(read_file(path), old);
    auto names = dir_entries(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"book.bin", "taken", "taken.saved"}));
}

// A folder, a device or a pipe where the book should be is neither read nor
// replaced: the engine plays without the book, and what it learned or
// imported is saved under a free name beside it.
TEST_F(Book, BookPathThatIsNoRegularFile) {
    std::string folder = dir + "/folder.bin", device = dir + "/device.bin", fifo = dir + "/fifo.bin";
    mkdir(folder.c_str(), 0700);
    write_file(folder + "/x", "x");
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct { std::string path; const char* kind; } cases[] = {
        {folder, "a folder"}, {device, "a device"}, {fifo, "a pipe"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(is_book_file(c.path.c_str()));
        clear_avl(root);
        root = nullptr;
        save_book_pos(7, 2, &root);
        AvlNode* before = root;
        testing::internal::CaptureStderr();
        EXPECT_EQ(book_to_tree(c.path.c_str(), &root), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't use book file " + c.path + ": it is " + c.kind + "\n");
        EXPECT_EQ(root, before);    // the positions of the session stay

        // In disk mode the book is switched off, with one message.
        strlcpy(settings.book_file, c.path.c_str(), sizeof settings.book_file);
        settings.book_mode = BOOK_DISK;
        Board* board = board_from_fen(START);
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_book_move(board, false, nullptr), NULLMOVE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't use book file " + c.path + ": it is " + c.kind +
                                                              ". Opening book is disabled\n");
        EXPECT_EQ(settings.book_mode, BOOK_OFF);

        // Two saves: two free names, each with the whole book.
        for (const char* suffix : {".saved", ".saved.2"}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(write_book(c.path.c_str(), root), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't save the book as " + c.path + ": it is " + c.kind +
                                                                  ". The book was saved as " + c.path + suffix + "\n");
            EXPECT_EQ(read_file(c.path + suffix), record_bytes({{7, 1, 1}}));
        }
    }
    EXPECT_EQ(read_file(folder + "/x"), "x");
    char target[64] = {0};
    ASSERT_GT(readlink(device.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Book, MemoryAndDiskGiveTheSameScores) {
    // A book from real games, walked through its own book moves.
    std::string pgn = std::string(VANTLE_TEST_DATA) + "/miniatures-1001.pgn";
    testing::internal::CaptureStdout();
    ASSERT_GT(pgn_to_tree(pgn.c_str(), &root), 10000);
    testing::internal::GetCapturedStdout();
    std::string path = settings.book_file;
    ASSERT_EQ(write_book(path.c_str(), root), 0);
    ASSERT_EQ(read_file(path).size() % 12, 0u);

    std::vector<std::string> fens = {START};
    int positions = 0;
    for (size_t i = 0; i < fens.size() && positions < 300; i++) {
        Board* board = board_from_fen(fens[i].c_str());
        MoveList list_mem, list_disk;
        int mem[MAX_MOVES], disk[MAX_MOVES];
        settings.book_mode = BOOK_MEM;
        int total_mem = get_book_move_list(board, &list_mem, mem, root);
        settings.book_mode = BOOK_DISK;
        int total_disk = get_book_move_list(board, &list_disk, disk, nullptr);
        ASSERT_EQ(total_mem, total_disk) << fens[i];
        ASSERT_EQ(list_mem.nmoves, list_disk.nmoves);
        for (int m = 0; m < list_mem.nmoves; m++) {
            ASSERT_EQ(mem[m], disk[m]) << fens[i] << " move " << m;
            if (mem[m] != VAL_NONE) {
                static Board b;
                copy_board(&b, board);
                make_move(&b, list_mem.moves[m]);
                char fen[256];
                board_to_fen(&b, fen);
                fens.push_back(fen);
            }
        }
        positions++;
    }
    EXPECT_EQ(positions, 300);
}

TEST_F(Book, ListingAndLine) {
    Board* board = board_from_fen(START);
    // Empty book in memory mode.
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_book_move(board, true, nullptr), NULLMOVE);
    print_book(board, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The opening book is empty or it doesn't exist\n");

    // Only positions never won: nothing to play.
    for (int i = 0; i < 3; i++)
        save_book_pos(key_after(board, "e4"), 0, &root);
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_book_move(board, true, root), NULLMOVE);
    print_book(board, root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "There are no book moves for the current position\n");

    // e4 3 games 0 wins (score 0), d4 3 wins of 3 (3), Nf3 2 of 2 (2).
    for (int i = 0; i < 3; i++)
        save_book_pos(key_after(board, "d4"), 2, &root);
    for (int i = 0; i < 2; i++)
        save_book_pos(key_after(board, "Nf3"), 2, &root);
    MoveList list;
    int scores[MAX_MOVES];
    ASSERT_EQ(get_book_move_list(board, &list, scores, root), 5);
    std::string listing, line = "0 0 0 0 (";
    int n = 0;
    for (int i = 0; i < list.nmoves; i++) {
        char san[256];
        move_to_san(san, board, list.moves[i]);
        std::string s = san;
        int want = s == "e4" ? 0 : s == "d4" ? 3 : s == "Nf3" ? 2 : VAL_NONE;
        EXPECT_EQ(scores[i], want) << s;
        if (want == VAL_NONE)
            continue;
        listing += "  " + s + ": " + std::to_string(want) + "\n";
        if (want > 0)
            line += std::string(n++ ? ", " : "") + s + (want == 3 ? " 60%" : " 40%");
    }
    testing::internal::CaptureStdout();
    print_book(board, root);
    Move m = get_book_move(board, true, root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Available book moves:\n" + listing + "3 book moves were found\n" + line + ")\n");
    char san[256];
    move_to_san(san, board, m);
    EXPECT_TRUE(!strcmp(san, "d4") || !strcmp(san, "Nf3")) << san;
    EXPECT_EQ(board->nplies, 0);    // every lookup move taken back

    // A move under 1 % stays out of the line but is counted in the total.
    clear_avl(root);
    root = nullptr;
    for (int i = 0; i < 166; i++)
        save_book_pos(key_after(board, "c4"), 2, &root);
    save_book_pos(key_after(board, "b3"), 2, &root);
    testing::internal::CaptureStdout();
    get_book_move(board, true, root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 0 0 0 (c4 99%)\n");
}

TEST_F(Book, LineWithNoMoveOverOnePercent) {
    // 218 legal moves, all in the book with the same score.
    Board* board = board_from_fen("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    MoveList list;
    gen_moves(board, &list);
    ASSERT_EQ(list.nmoves, 218);
    int scores[MAX_MOVES];
    for (int i = 0; i < list.nmoves; i++)
        scores[i] = 1;
    testing::internal::CaptureStdout();
    print_book_x(board, &list, scores, 218);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 0 0 0 ()\n");
}

TEST_F(Book, ChoiceFollowsTheScores) {
    MoveList list;
    list.nmoves = 5;
    for (int i = 0; i < 5; i++)
        list.moves[i] = (Move)(100 + i);
    int scores[] = {VAL_NONE, 3, 0, 1, VAL_NONE};
    // r is drawn from 0 to total - 1: three of four values pick move 1.
    Move want[] = {101, 101, 101, 103, NULLMOVE};
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(choose_book_move(&list, scores, r), want[r]) << r;
}

TEST_F(Book, RepetitionIsNoBookMove) {
    Board* board = board_from_fen(START);
    u64 after_nf3 = key_after(board, "Nf3");
    play(board, {"Nf3", "Nf6", "Ng1", "Ng8"});
    save_book_pos(after_nf3, 2, &root);
    save_book_pos(key_after(board, "e4"), 0, &root);
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_book_move(board, false, root), NULLMOVE);
    print_book(board, root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "There are no book moves for the current position\n");
}

TEST_F(Book, DiskBookMissingOrEmpty) {
    settings.book_mode = BOOK_DISK;
    Board* board = board_from_fen(START);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_book_move(board, false, nullptr), NULLMOVE);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Can't open file " + std::string(settings.book_file) + ": ", 0), 0u);
    write_file(settings.book_file, "0123456789a");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    print_book(board, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The opening book is empty\n");
}

// A game of n plies from the start, with no position twice.
void play_game(Board* board, int n) {
    std::set<u64> seen;
    for (int i = 0; i < n; i++) {
        MoveList list;
        gen_moves(board, &list);
        ASSERT_GT(list.nmoves, 0);
        int j = 0;
        for (; j < list.nmoves; j++) {
            Move m = list.moves[(j + 7 * i) % list.nmoves];
            make_move(board, m);
            if (seen.insert(board->posp->key).second)
                break;
            undo_move(board);
        }
        ASSERT_LT(j, list.nmoves);
    }
}

TEST_F(Book, LearningTakesPliesOneTo26) {
    for (int plies : {40, 10}) {
        Board* board = board_from_fen(START);
        play_game(board, plies);
        clear_avl(root);
        root = nullptr;
        testing::internal::CaptureStdout();
        book_learn(board, BLACK, &root);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating a new opening book...\n");
        int last = plies > 26 ? 26 : plies - 1;
        EXPECT_EQ(count_nodes(root), last);
        for (int i = 1; i <= plies; i++) {
            AvlNode* n = find_avl(root, board->pos[i].key);
            if (i > last) {
                EXPECT_EQ(n, nullptr) << "ply " << i;
                continue;
            }
            ASSERT_NE(n, nullptr) << "ply " << i;
            EXPECT_EQ(n->games, 1);
            EXPECT_EQ(n->wins, i % 2 == 0 ? 1 : 0) << "ply " << i;   // Black made the even plies
        }
        // A second loss counts again; learning off changes nothing.
        testing::internal::CaptureStdout();
        book_learn(board, WHITE, &root);
        settings.book_learning = false;
        book_learn(board, WHITE, &root);
        settings.book_learning = true;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(find_avl(root, board->pos[1].key)->games, 2);
        EXPECT_EQ(find_avl(root, board->pos[1].key)->wins, 1);
    }
    settings.book_learning = false;
    clear_avl(root);
    root = nullptr;
    testing::internal::CaptureStdout();
    book_learn(board_from_fen(START), WHITE, &root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(root, nullptr);
}

// A Chess960 game teaches the book nothing, not even one from the standard
// position, which a standard game of the same moves would teach.
TEST_F(Book, Chess960GamesTeachNothing) {
    set_chess960(true);
    Board* board = board_from_fen(START);
    set_chess960(false);
    ASSERT_TRUE(board->chess960);
    play_game(board, 10);
    clear_avl(root);
    root = nullptr;
    testing::internal::CaptureStdout();
    book_learn(board, BLACK, &root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(root, nullptr);
}

TEST_F(Book, LearningCountsPliesFromTheGameStart) {
    // Set up after 1. e4: the FEN position is the one after ply 1.
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    play(board, {"e5", "Nf3", "Nc6", "Bb5"});
    testing::internal::CaptureStdout();
    book_learn(board, BLACK, &root);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_nodes(root), 4);
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(find_avl(root, board->pos[i].key)->wins, i % 2 == 0 ? 1 : 0) << "ply " << i;

    // Set up at move 20: every ply lies past the horizon.
    clear_avl(root);
    root = nullptr;
    board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 20");
    play(board, {"e4", "e5"});
    testing::internal::CaptureStdout();
    book_learn(board, BLACK, &root);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(root, nullptr);
}

// Through the program: a folder named like the book is reported at start-up,
// play goes on without the book, and an import is saved beside the folder.
TEST(BookFile, FolderInTheBooksPlace) {
    std::string dir = make_temp_dir();
    std::string path = dir + "/data/vantle/book.bin";
    std::string cmd = "mkdir -p " + path;
    ASSERT_EQ(system(cmd.c_str()), 0);
    write_file(dir + "/g.pgn", "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
    RunOptions opts;
    opts.cwd = dir;
    opts.env["XDG_DATA_HOME"] = dir + "/data";
    RunResult r = run_vantle("readpgn g.pgn\nbk\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can't use book file " + path + ": it is a folder\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Creating a new opening book...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 new positions were stored in the book.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  e4: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("The book was saved as " + path + ".saved\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(path + ".saved").size(), 3u * 12);

    // A link to a device in its place: the device is not read as a book,
    // and the link stays.
    std::string dev_home = dir + "/dev";
    cmd = "mkdir -p " + dev_home + "/vantle && ln -s /dev/zero " + dev_home + "/vantle/book.bin";
    ASSERT_EQ(system(cmd.c_str()), 0);
    opts.env["XDG_DATA_HOME"] = dev_home;
    r = run_vantle("readpgn g.pgn\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can't use book file " + dev_home + "/vantle/book.bin: it is a device\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dev_home + "/vantle/book.bin.saved").size(), 3u * 12);
    char target[64] = {0};
    EXPECT_GT(readlink((dev_home + "/vantle/book.bin").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/zero");
}

// Through the program: the book is found through XDG_DATA_HOME and only
// written back when it changed.
TEST(BookFile, LoadAndQuitLeavesTheFileAlone) {
    std::string dir = make_temp_dir();
    std::string folder = dir + "/data/vantle";
    std::string cmd = "mkdir -p " + folder;
    ASSERT_EQ(system(cmd.c_str()), 0);
    // Unsorted, with a key twice: any rewrite would change the bytes.
    std::string bytes = record_bytes({{900, 2, 1}, {5, 1, 1}, {5, 3, 3}});
    std::string path = folder + "/book.bin";
    write_file(path, bytes);
    struct stat before, after;
    stat(path.c_str(), &before);
    RunOptions opts;
    opts.env["XDG_DATA_HOME"] = dir + "/data";
    RunResult r = run_vantle("quit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Loading opening book to memory...\n"), std::string::npos);
    EXPECT_EQ(read_file(path), bytes);
    stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
}

}  // namespace
