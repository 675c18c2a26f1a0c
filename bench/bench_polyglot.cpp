// bench_polyglot.cpp - speed of Polyglot book probes: the book moves of a
// position (key, index search, one read, move decoding) for the positions
// of real games, in a real book and in a book of 200 MB made up for the
// run; opening both books (the whole-file order check); and, as the
// reference measured on the same positions, the move generation alone that
// every probe of a position in the book does as well.
//
// Usage: bench_polyglot BOOK PGN_FILE [runs] [folder]. The made-up book is
// written in folder (default: the system's temporary folder) and removed
// again; folder "-" leaves it out. Each figure is the best of runs
// (default 3). Output lines:
//   book path <p> entries <n> open_s <s> index_bytes <b>
//   probe positions <n> hits <h> us_per_probe <u> ref_us <r>
//   big entries <n> bytes <b> open_s <s> index_bytes <i> us_per_probe <u> hits <h>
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

#include "hash.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "pgn.h"
#include "polyglot.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Plies of each game whose positions are probed: where games are in book.
constexpr int PLIES = 30;

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    int positions = 0;
    int hits = 0;
    double probe_s = 0;
    double ref_s = 0;
};

// Replay the first PLIES plies of every game of the file, with visit(board)
// at each position before its move is made. False when the file can't be
// opened.
template <class Visit>
bool for_each_game_position(const char* pgn, Visit visit) {
    FILE* fp = fopen(pgn, "r");
    if (!fp)
        return false;
    static Board board;
    char token[256];
    while (get_pgn_result(fp) != RESULT_ERROR) {
        fen_to_board(&board, START);
        int len;
        while (board.nplies < PLIES && (len = read_move(token, fp)) >= 0) {
            if (token[0] == '[' && board.nplies > 0)
                break;
            if (len <= 1)
                continue;
            Move move = san_to_move(&board, token);
            if (move == NULLMOVE)
                break;
            visit(&board);
            make_move(&board, move);
        }
    }
    fclose(fp);
    return true;
}

// At each position of the games, time the book probe and the move
// generation alone.
Timing time_games(const PolyglotBook* book, const char* pgn) {
    Timing t;
    MoveList list, legal;
    int weights[MAX_MOVES];
    bool opened = for_each_game_position(pgn, [&](Board* board) {
        double t0 = now_s();
        int total = pg_book_moves(book, board, &list, weights);
        double t1 = now_s();
        gen_moves(board, &legal);
        double t2 = now_s();
        if (total < 0) {
            fprintf(stderr, "book read failed\n");
            exit(1);
        }
        t.positions++;
        t.hits += list.nmoves > 0;
        t.probe_s += t1 - t0;
        t.ref_s += t2 - t1;
    });
    if (!opened) {
        fprintf(stderr, "can't open %s\n", pgn);
        exit(1);
    }
    return t;
}

double open_book(PolyglotBook* book, const char* path) {
    char msg[512];
    double t0 = now_s();
    int status = pg_book_open(book, path, msg, sizeof msg);
    double t1 = now_s();
    if (status == PG_OPEN_FAILED) {
        fprintf(stderr, "%s\n", msg);
        exit(1);
    }
    return t1 - t0;
}

// A sorted book of n entries with random keys, those of the given
// positions' keys among them, written in 1 MB pieces.
void write_big_book(const char* path, s64 n, const std::vector<u64>& keys) {
    std::mt19937_64 rng(12345);
    std::vector<u64> all;
    all.reserve((size_t)n);
    for (u64 k : keys)
        all.push_back(k);
    while ((s64)all.size() < n)
        all.push_back(rng());
    std::sort(all.begin(), all.end());
    FILE* fp = fopen(path, "wb");
    if (!fp) {
        perror(path);
        exit(1);
    }
    std::vector<unsigned char> buf;
    buf.reserve(1 << 20);
    for (u64 k : all) {
        for (int i = 7; i >= 0; i--)
            buf.push_back((unsigned char)(k >> (8 * i)));
        // e2e4, weight 1: any move will do, the probe decodes it either way.
        unsigned char rest[8] = {0x03, 0x1c, 0, 1, 0, 0, 0, 0};
        buf.insert(buf.end(), rest, rest + 8);
        if (buf.size() >= (1 << 20)) {
            fwrite(buf.data(), 1, buf.size(), fp);
            buf.clear();
        }
    }
    fwrite(buf.data(), 1, buf.size(), fp);
    if (fclose(fp) != 0) {
        perror(path);
        exit(1);
    }
}

// The keys of White's positions among those time_games probes, so that
// the probes meet misses too.
std::vector<u64> game_keys(const char* pgn) {
    std::vector<u64> keys;
    for_each_game_position(pgn, [&](Board* board) {
        if (board->nplies % 2 == 0)
            keys.push_back(polyglot_key(board));
    });
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_polyglot BOOK PGN_FILE [runs] [folder]\n");
        return 2;
    }
    const char* path = argv[1];
    const char* pgn = argv[2];
    int runs = argc > 3 ? atoi(argv[3]) : 3;
    if (runs < 1)
        runs = 1;
    std::string folder = argc > 4 ? argv[4] : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    init_endian();
    init_movegen();
    init_zobrist();

    PolyglotBook book;
    double open_s = 1e9;
    for (int r = 0; r < runs; r++)
        open_s = std::min(open_s, open_book(&book, path));
    printf("book path %s entries %" PRId64 " open_s %.4f index_bytes %zu\n", path, book.nentries, open_s,
           book.index.size() * sizeof(u64));
    Timing best;
    for (int r = 0; r < runs; r++) {
        Timing t = time_games(&book, pgn);
        if (r == 0 || t.probe_s < best.probe_s)
            best.probe_s = t.probe_s, best.positions = t.positions, best.hits = t.hits;
        if (r == 0 || t.ref_s < best.ref_s)
            best.ref_s = t.ref_s;
    }
    printf("probe positions %d hits %d us_per_probe %.2f ref_us %.2f\n", best.positions, best.hits,
           best.probe_s * 1e6 / best.positions, best.ref_s * 1e6 / best.positions);
    pg_book_close(&book);

    if (folder == "-")
        return 0;
    // 200 MB: 13,107,200 entries.
    const s64 n = 200LL * 1024 * 1024 / POLYGLOT_ENTRY_SIZE;
    std::string big = folder + "/bench-polyglot-200mb.bin";
    write_big_book(big.c_str(), n, game_keys(pgn));
    double big_open = 1e9;
    for (int r = 0; r < runs; r++)
        big_open = std::min(big_open, open_book(&book, big.c_str()));
    Timing bt;
    for (int r = 0; r < runs; r++) {
        Timing t = time_games(&book, pgn);
        if (r == 0 || t.probe_s < bt.probe_s)
            bt = t;
    }
    printf("big entries %" PRId64 " bytes %lld open_s %.4f index_bytes %zu us_per_probe %.2f hits %d\n",
           book.nentries, (long long)(n * POLYGLOT_ENTRY_SIZE), big_open, book.index.size() * sizeof(u64),
           bt.probe_s * 1e6 / bt.positions, bt.hits);
    pg_book_close(&book);
    remove(big.c_str());
    return 0;
}
