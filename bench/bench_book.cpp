// bench_book.cpp - speed of the opening book: PGN import, book queries in
// memory and on disk on a book of a million positions, and loading and
// saving that book. Each figure comes with a reference measured in the
// same run on the same data: a plain pass over the bytes (or, for queries,
// the move generation and make/unmake alone), the floor the book code
// stands on.
//
// Usage: bench_book PGN_FILE [runs] [folder]. The book file is written in
// folder (default: the system's temporary folder). Each figure is the best
// of runs (default 3). Output lines:
//   pgn games <n> decisive <d> seconds <s> games_per_s <g> ref_scan_s <r>
//   load positions <n> seconds <s> ref_seconds <r>
//   load_unsorted positions <n> seconds <s> ref_seconds <r>
//   save positions <n> seconds <s> ref_seconds <r>
//   save_built positions <n> seconds <s> ref_seconds <r>
//   query_mem queries <n> us_per_query <u> ref_us <r>
//   query_disk queries <n> us_per_query <u> ref_us <r>
//   free positions <n> seconds <s> built_seconds <b>
// "load_unsorted" loads the same records shuffled, against the load of the
// sorted file. "save" writes a loaded book after one change (an exit after learning);
// "save_built" a book grown in memory by insertions. The references: a
// plain read of the file (load), a copy of it (save), the move generation
// and make/unmake of a query without the book (queries). "free" is the
// clear_avl of the exit, for the loaded book and for the grown one.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "book.h"
#include "hash.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "pgn.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr int BOOK_SIZE = 1000000;

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Run f with standard output thrown away (the import draws its bar).
template <class F>
void quietly(F f) {
    fflush(stdout);
    int saved = dup(1);
    if (!freopen("/dev/null", "w", stdout))
        exit(1);
    f();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    clearerr(stdout);
}

int count_games(const char* path, int* decisive) {
    FILE* fp = fopen(path, "r");
    if (!fp)
        return -1;
    int n = 0, r;
    *decisive = 0;
    while ((r = get_pgn_result(fp)) != RESULT_ERROR) {
        n++;
        if (r == RESULT_WHITE_WINS || r == RESULT_BLACK_WINS)
            ++*decisive;
    }
    fclose(fp);
    return n;
}

// The reference for the import: every byte of the file read one by one.
double scan_file(const char* path) {
    double t0 = now_s();
    FILE* fp = fopen(path, "r");
    if (!fp)
        return 0;
    long sum = 0;
    int c;
    while ((c = getc(fp)) != EOF)
        sum += c;
    fclose(fp);
    if (sum == 42)
        puts("");
    return now_s() - t0;
}

Board walker;

int count_nodes(const AvlNode* p) { return p ? 1 + count_nodes(p->left) + count_nodes(p->right) : 0; }

// Positions to ask the book about: those along the book's own lines from
// the start, breadth first, as a game out of the book would meet them.
std::vector<std::string> query_positions(const AvlNode* root, size_t want) {
    std::vector<std::string> fens = {START};
    for (size_t i = 0; i < fens.size() && fens.size() < want; i++) {
        fen_to_board(&walker, fens[i].c_str());
        MoveList list;
        gen_moves(&walker, &list);
        for (int m = 0; m < list.nmoves && fens.size() < want; m++) {
            make_move(&walker, list.moves[m]);
            if (find_avl((AvlNode*)root, walker.posp->key)) {
                char fen[256];
                board_to_fen(&walker, fen);
                fens.push_back(fen);
            }
            undo_move(&walker);
        }
    }
    return fens;
}

// Microseconds per query over the positions, best of runs.
double time_queries(const std::vector<Board*>& boards, const AvlNode* tree, int rounds, int runs) {
    double best = 1e9;
    for (int run = 0; run < runs; run++) {
        double t0 = now_s();
        for (int r = 0; r < rounds; r++)
            for (Board* b : boards)
                get_book_move(b, false, tree);
        double us = (now_s() - t0) * 1e6 / (double)(rounds * boards.size());
        if (us < best)
            best = us;
    }
    return best;
}

// The floor of a query: generating and making every move.
double time_moves_only(const std::vector<Board*>& boards, int rounds) {
    double t0 = now_s();
    u64 sum = 0;
    for (int r = 0; r < rounds; r++)
        for (Board* b : boards) {
            MoveList list;
            gen_moves(b, &list);
            for (int i = 0; i < list.nmoves; i++) {
                make_move(b, list.moves[i]);
                sum += b->posp->key;
                undo_move(b);
            }
        }
    if (sum == 42)
        puts("");
    return (now_s() - t0) * 1e6 / (double)(rounds * boards.size());
}

double copy_file(const char* from, const char* to) {
    double t0 = now_s();
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "wb");
    if (!in || !out)
        exit(1);
    static char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        fwrite(buf, 1, n, out);
    fclose(in);
    fflush(out);
    fsync(fileno(out));
    fclose(out);
    return now_s() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_book PGN_FILE [runs] [folder]\n");
        return 2;
    }
    const char* pgn = argv[1];
    int runs = argc > 2 ? atoi(argv[2]) : 3;
    if (runs < 1)
        runs = 1;
    std::string folder = argc > 3 ? argv[3] : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string book_path = folder + "/bench-book.bin";
    std::string copy_path = folder + "/bench-book-copy.bin";

    init_endian();
    init_movegen();
    init_zobrist();
    settings.book_mode = BOOK_MEM;
    settings.use_logfile = false;
    strlcpy(settings.book_file, (folder + "/no-such-book.bin").c_str(), sizeof settings.book_file);

    // 1. PGN import into an empty book.
    int decisive = 0;
    int games = count_games(pgn, &decisive);
    if (games <= 0) {
        fprintf(stderr, "bench_book: no games in %s\n", pgn);
        return 1;
    }
    double best = 1e9, ref = 1e9;
    AvlNode* root = nullptr;
    for (int run = 0; run < runs; run++) {
        clear_avl(root);
        root = nullptr;
        double t0 = now_s();
        quietly([&] { pgn_to_tree(pgn, &root); });
        double t = now_s() - t0;
        if (t < best)
            best = t;
        double s = scan_file(pgn);
        if (s < ref)
            ref = s;
    }
    printf("pgn games %d decisive %d seconds %.4f games_per_s %.0f ref_scan_s %.4f\n", games, decisive, best,
           games / best, ref);

    // 2. A million positions: the imported ones and random ones.
    std::vector<std::string> fens = query_positions(root, 2000);
    int n = count_nodes(root);
    my_srand(12345);
    while (n < BOOK_SIZE) {
        u64 key = rand64();
        if (find_avl(root, key))
            continue;
        int g = 1 + my_rand() % 200;
        root = insert_avl(root, key, (uint16_t)g, (uint16_t)(my_rand() % (g + 1)));
        n++;
    }

    std::vector<Board*> boards;
    for (const std::string& fen : fens) {
        Board* b = new Board;
        fen_to_board(b, fen.c_str());
        boards.push_back(b);
    }

    // 3. Saving the book as built in memory (its nodes lie scattered over
    // the heap in insertion order), loading it as start-up does, and saving
    // it again after one change, as an exit after learning does.
    double save_built_s = 1e9;
    for (int run = 0; run < runs; run++) {
        double t0 = now_s();
        if (write_book(book_path.c_str(), root) != 0)
            return 1;
        double t = now_s() - t0;
        if (t < save_built_s)
            save_built_s = t;
    }
    double t_clear = now_s();
    clear_avl(root);
    double clear_built_s = now_s() - t_clear;
    root = nullptr;
    double load_s = 1e9, read_s = 1e9;
    for (int run = 0; run < runs; run++) {
        double t0 = now_s();
        if (book_to_tree(book_path.c_str(), &root) != 0)
            return 1;
        double t = now_s() - t0;
        if (t < load_s)
            load_s = t;
        t0 = now_s();
        FILE* fp = fopen(book_path.c_str(), "rb");
        static char buf[65536];
        while (fread(buf, 1, sizeof buf, fp) > 0)
            ;
        fclose(fp);
        t = now_s() - t0;
        if (t < read_s)
            read_s = t;
    }
    // The same records shuffled, as a book written by another program may
    // come: loading has to sort them.
    std::string unsorted_path = folder + "/bench-book-unsorted.bin";
    {
        FILE* fp = fopen(book_path.c_str(), "rb");
        if (!fp)
            return 1;
        std::vector<unsigned char> bytes((size_t)n * BOOK_RECORD_SIZE);
        size_t got = fread(bytes.data(), BOOK_RECORD_SIZE, (size_t)n, fp);
        fclose(fp);
        std::mt19937_64 shuffle_rng(1);
        for (size_t i = got; i > 1; i--) {
            size_t j = (size_t)(shuffle_rng() % i);
            std::swap_ranges(bytes.begin() + (long)((i - 1) * BOOK_RECORD_SIZE),
                             bytes.begin() + (long)(i * BOOK_RECORD_SIZE), bytes.begin() + (long)(j * BOOK_RECORD_SIZE));
        }
        fp = fopen(unsorted_path.c_str(), "wb");
        if (!fp || fwrite(bytes.data(), BOOK_RECORD_SIZE, got, fp) != got)
            return 1;
        fclose(fp);
    }
    double load_unsorted_s = 1e9;
    AvlNode* unsorted_root = nullptr;
    for (int run = 0; run < runs; run++) {
        double t0 = now_s();
        if (book_to_tree(unsorted_path.c_str(), &unsorted_root) != 0)
            return 1;
        double t = now_s() - t0;
        if (t < load_unsorted_s)
            load_unsorted_s = t;
    }
    int n_unsorted = count_nodes(unsorted_root);
    clear_avl(unsorted_root);
    remove(unsorted_path.c_str());

    save_book_pos(1, 0, &root);
    n = count_nodes(root);
    double save_s = 1e9, copy_s = 1e9;
    for (int run = 0; run < runs; run++) {
        double t0 = now_s();
        if (write_book(book_path.c_str(), root) != 0)
            return 1;
        double t = now_s() - t0;
        if (t < save_s)
            save_s = t;
        t = copy_file(book_path.c_str(), copy_path.c_str());
        if (t < copy_s)
            copy_s = t;
    }
    printf("load positions %d seconds %.4f ref_seconds %.4f\n", n, load_s, read_s);
    printf("load_unsorted positions %d seconds %.4f ref_seconds %.4f\n", n_unsorted, load_unsorted_s, load_s);
    printf("save positions %d seconds %.4f ref_seconds %.4f\n", n, save_s, copy_s);
    printf("save_built positions %d seconds %.4f ref_seconds %.4f\n", n, save_built_s, copy_s);

    // 4. Queries on the loaded book, in memory and on disk.
    double mem_us = time_queries(boards, root, 10, runs);
    double floor_us = time_moves_only(boards, 10);
    printf("query_mem queries %zu us_per_query %.2f ref_us %.2f\n", boards.size() * 10, mem_us, floor_us);

    settings.book_mode = BOOK_DISK;
    strlcpy(settings.book_file, book_path.c_str(), sizeof settings.book_file);
    double disk_us = time_queries(boards, nullptr, 1, runs);
    printf("query_disk queries %zu us_per_query %.2f ref_us %.2f\n", boards.size(), disk_us, floor_us);

    t_clear = now_s();
    clear_avl(root);
    double clear_s = now_s() - t_clear;
    printf("free positions %d seconds %.4f built_seconds %.4f\n", n, clear_s, clear_built_s);
    for (Board* b : boards)
        delete b;
    remove(book_path.c_str());
    remove(copy_path.c_str());
    return 0;
}
