// Polyglot books: the format's key, book files and their damage, move
// decoding, the choice of a move, and the books through the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "book.h"
#include "hash.h"
#include "helpers.h"
#include "main.h"
#include "makemove.h"
#include "notation.h"
#include "polyglot.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A book move in the format's encoding, from coordinate text ("e7e8q").
uint16_t pg_move(const char* text) {
    int ff = text[0] - 'a', fr = text[1] - '1', tf = text[2] - 'a', tr = text[3] - '1';
    int prom = 0;
    // A four-character move has the terminating zero here and keeps code 0. Otherwise the place in
    // "nbrq" plus one is the code: n = 1, b = 2, r = 3, q = 4.
    if (text[4])
        prom = (int)(strchr("nbrq", text[4]) - "nbrq") + 1;
    // Three bits each, from the lowest: target file, target rank, source file, source rank,
    // promotion. For e2e4 this is 4 + 3 * 8 + 4 * 64 + 1 * 512 = 796.
    return (uint16_t)(tf | tr << 3 | ff << 6 | fr << 9 | prom << 12);
}

struct Entry {
    u64 key;
    uint16_t move;
    uint16_t weight;
};

// Writes each entry as the 16 bytes it has in a book file: key, move and weight with their highest
// byte first, then four zero bytes. Shifting the bytes out one by one makes the result the same on
// hosts of either byte order.
std::string entry_bytes(const std::vector<Entry>& entries) {
    std::string s;
    for (const Entry& e : entries) {
        for (int i = 7; i >= 0; i--)
            s += (char)(e.key >> (8 * i));
        s += (char)(e.move >> 8);
        s += (char)(e.move & 0xff);
        s += (char)(e.weight >> 8);
        s += (char)(e.weight & 0xff);
        // The count constructor is needed because a string literal of zero bytes would be taken as
        // empty.
        s += std::string(4, '\0');
    }
    return s;
}

// Entries in key order, those of one key in the order given.
std::vector<Entry> sorted(std::vector<Entry> entries) {
    // A plain sort could swap entries with equal keys, and the tests check the order within a key.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

u64 key_of(const char* fen) { return polyglot_key(board_from_fen(fen)); }

std::string coord(Move m) {
    char s[8];
    move_to_str(m, s);
    return s;
}

// The book's moves of a position as "move:weight" items.
std::string book_moves(const PolyglotBook* book, const char* fen) {
    Board* board = board_from_fen(fen);
    MoveList list;
    int weights[MAX_MOVES];
    int total = pg_book_moves(book, board, &list, weights);
    // The total weight comes first, as in "12 e2e4:10 g1f3:2". A position without book moves gives
    // just "0".
    std::string s = std::to_string(total);
    for (int i = 0; i < list.nmoves; i++) {
        s += ' ';
        s += coord(list.moves[i]);
        s += ':';
        s += std::to_string(weights[i]);
    }
    return s;
}

// Tests in this fixture use two interfaces: the pg_ functions on the book object here, and the
// polyglot_ functions, which take no book and keep their open file and limits between calls.
// TearDown has to reset both, or a depth or share set by one test would carry over into the next.
class PolyglotFile : public ::testing::Test {
protected:
    std::string dir = make_temp_dir();
    PolyglotBook book;
    char msg[512];
    void SetUp() override { init_tables(); }
    void TearDown() override {
        // This runs after tests that never opened the book as well, so closing has to work on a
        // newly made object.
        pg_book_close(&book);
        polyglot_close();
        polyglot_set_depth(0);
        polyglot_set_min_share(0);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }
};

}  // namespace

// The format document's test positions, each as its FEN and as reached by
// its moves: the en-passant file counts after 1. e4 d5 2. e5 f5 (a white
// pawn beside f5) and after a4 b5 h4 b4 c4 (a black pawn beside c4), not
// after 1. e4 or 1. e4 d5 (no pawn beside the one that moved).
TEST(PolyglotKey, PublishedKeys) {
    // Each key is checked twice: computed from the FEN and computed after playing the moves from
    // the start. The FENs name an en-passant square after each double step, even where the key
    // must ignore it.
    struct Case {
        const char* moves;
        const char* fen;
        u64 key;
    } cases[] = {
        {"", START, 0x463b96181691fc9cULL},
        {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
        {"e2e4 d7d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
        {"e2e4 d7d5 e4e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
        {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         0x22a48b5a8e47ff78ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3",
         0x652a607ca3f242c1ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
         0x00fdd303c946bdd9ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
         0x3c8123ea7b067637ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
         0x5c3f9b829b279560ULL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_of(c.fen), c.key) << c.fen;
        static Board board;
        ASSERT_EQ(fen_to_board(&board, START), 0);
        std::string moves = c.moves;
        // Moves are four characters and a space, hence the step of 5: "e2e4 d7d5" is read at 0 and
        // 5 and the loop ends at 10. The empty string of the first row plays nothing. A promotion,
        // with its fifth character, would not fit this scheme.
        for (size_t at = 0; at < moves.size(); at += 5) {
            Move m = str_to_move(&board, moves.substr(at, 4).c_str());
            // The check is fatal because the positions after a move that could not be read would
            // all be wrong.
            ASSERT_NE(m, NULLMOVE) << moves;
            make_move(&board, m);
        }
        EXPECT_EQ(polyglot_key(&board), c.key) << "after " << c.moves;
    }
}

// Whether the capture would be legal does not matter (here the pawn on d4
// can't take on e3 without opening its king's rank to the rook); a pawn of
// the wrong colour beside the pawn does not count.
TEST(PolyglotKey, EnPassantFileOnlyBesideAPawnOfTheSideToMove) {
    // The two positions differ only in the en-passant square, so the exclusive or cancels all
    // other parts of the key and leaves the number for the file. The file counts from a = 0, so e
    // is 772 + 4, and f in the last check is 772 + 5.
    EXPECT_EQ(key_of("8/8/8/8/k2pP2R/8/8/4K3 b - e3 0 1") ^ key_of("8/8/8/8/k2pP2R/8/8/4K3 b - - 0 1"),
              polyglot_random[772 + 4]);
    // The pawn beside e4 is White's own, on d4, and Black is to move, so both keys must be equal.
    EXPECT_EQ(key_of("4k3/8/8/8/3PP3/8/8/4K3 b - e3 0 1"), key_of("4k3/8/8/8/3PP3/8/8/4K3 b - - 0 1"));
    EXPECT_EQ(key_of("4k3/8/8/5pP1/8/8/8/4K3 w - f6 0 1") ^ key_of("4k3/8/8/5pP1/8/8/8/4K3 w - - 0 1"),
              polyglot_random[772 + 5]);
}

// Castling as king takes rook, only where the castling is legal; the
// king's own destination is not the format's castling; promotions by their
// piece codes; anything not legal gives no move.
TEST(PolyglotMove, Decoding) {
    // Among the rows that give no move, "Qkq" lacks White's right to castle short, and the rook on
    // d2 attacks d1, which the king would cross on its way to c1. e7e8 without a promotion code
    // matches none of the four legal promotions.
    struct Case {
        const char* fen;
        const char* book_move;
        const char* engine_move;  // "" for none
    } cases[] = {
        {START, "e2e4", "e2e4"},
        {START, "g1f3", "g1f3"},
        {START, "e2e5", ""},
        {START, "e7e5", ""},
        {START, "a1a1", ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8h8", "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1h1", ""},
        {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", "e1a1", ""},
        {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q", "e7e8q"},
        {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8n", "e7e8n"},
        {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8", ""},
        {"k7/8/8/8/8/8/4p3/K7 b - - 0 1", "e2e1r", "e2e1r"},
        {"k7/8/8/8/8/8/4p3/K7 b - - 0 1", "e2e1b", "e2e1b"},
        {START, "e2e4q", ""},
    };
    for (const Case& c : cases) {
        Board* board = board_from_fen(c.fen);
        MoveList legal;
        gen_moves(board, &legal);
        Move m = pg_decode_move(board, &legal, pg_move(c.book_move));
        // NULLMOVE is turned into the empty string by hand, so that it can be compared with the ""
        // in the table.
        EXPECT_EQ(m == NULLMOVE ? "" : coord(m), c.engine_move) << c.fen << " " << c.book_move;
        // The text e1g1 would look the same for a plain king move, so the move itself is asked
        // whether it is castling.
        if (!strcmp(c.book_move, "e1h1") && m != NULLMOVE) {
            EXPECT_TRUE(is_castling(m));
        }
    }
    // Promotion codes above the queen's name no piece.
    Board* board = board_from_fen("7k/4P3/8/8/8/8/8/K7 w - - 0 1");
    MoveList legal;
    gen_moves(board, &legal);
    // The promotion field has three bits, of which 1 to 4 are the pieces, so 5, 6 and 7 are left
    // over. pg_move without a fifth character leaves the field at 0 and the code can simply be
    // combined with it.
    for (int code = 5; code < 8; code++)
        EXPECT_EQ(pg_decode_move(board, &legal, (uint16_t)(pg_move("e7e8") | code << 12)), NULLMOVE) << code;
}

TEST_F(PolyglotFile, RefusedFiles) {
    mkdir((dir + "/folder").c_str(), 0700);
    std::string fifo = dir + "/pipe";
    // Opening a pipe for reading normally waits until something opens it for writing, and nothing
    // does so here. The test would hang if the book were opened that way before its type is known.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    u64 k = key_of(START);
    // 15 bytes are one short of a single entry, so that file counts as holding none. In the
    // unsorted file the third key, k - 1, is lower than the second, k, and entries are numbered
    // from 1 in the message.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir + "/missing.bin", dir + "/missing.bin was not found"},
        {dir + "/folder", dir + "/folder is a directory"},
        {fifo, fifo + " is not a regular file"},
        {write("empty.bin", ""), dir + "/empty.bin holds no entries"},
        {write("short.bin", std::string(15, 'x')), dir + "/short.bin holds no entries"},
        {write("unsorted.bin", entry_bytes({{1, 1, 1}, {k, 1, 1}, {k - 1, 1, 1}})),
         dir + "/unsorted.bin is not sorted by key (entry 3), it is not used"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pg_book_open(&book, c.path.c_str(), msg, sizeof msg), PG_OPEN_FAILED) << c.path;
        EXPECT_EQ(msg, "Polyglot book " + c.message);
        // A refused book must stay usable as an empty one: no descriptor is held, and a lookup
        // finds nothing.
        EXPECT_EQ(book.fd, -1);
        EXPECT_EQ(book_moves(&book, START), "0");
    }
}

// A partial entry at the end and entries of weight 0 are remarked on; the
// book is used, and a weight-0 move is listed but never chosen.
TEST_F(PolyglotFile, RemarksLeaveTheBookUsable) {
    u64 k = key_of(START);
    std::string path = write("ok.bin", entry_bytes({{k, pg_move("e2e4"), 3}, {k, pg_move("d2d4"), 1}}));
    EXPECT_EQ(pg_book_open(&book, path.c_str(), msg, sizeof msg), PG_OPEN_OK);
    EXPECT_EQ(msg, "Polyglot book " + path + ": 2 entries");

    // Two entries take 32 bytes and "xyz" makes 35, so the remainder of 3 is what the message
    // reports.
    path = write("tail.bin", entry_bytes({{k, pg_move("e2e4"), 3}, {k, pg_move("d2d4"), 0}}) + "xyz");
    EXPECT_EQ(pg_book_open(&book, path.c_str(), msg, sizeof msg), PG_OPEN_REMARK);
    EXPECT_EQ(msg, "Polyglot book " + path +
                       ": 2 entries, the last 3 bytes (not a whole entry) ignored, 1 of weight 0 (never played)");
    EXPECT_EQ(book.nentries, 2);
    // The total is 3, as the move of weight 0 adds nothing to it.
    EXPECT_EQ(book_moves(&book, START), "3 e2e4:3 d2d4:0");

    ASSERT_EQ(polyglot_open(path.c_str(), msg, sizeof msg), PG_OPEN_REMARK);
    // The choice is drawn by weight, so a single draw would prove little. Twenty in a row make it
    // likely that a d2d4 that could be chosen would show up.
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(coord(get_polyglot_move(board_from_fen(START), false)), "e2e4");
}

// Every entry of a key in file order, however many blocks they span, with
// keys ordered as unsigned numbers; entries naming no legal move are left
// out of the book moves.
TEST_F(PolyglotFile, FindsEveryEntryOfAKey) {
    u64 k = key_of(START);
    std::vector<Entry> entries;
    // Filler with keys 1000, 2000 and so on up to 3000000, which leaves gaps for the probes that
    // must find nothing.
    for (u64 i = 1; i <= 3000; i++)
        entries.push_back({i * 1000, (uint16_t)i, 1});
    // A run of 150 entries under one key, 2400 bytes long, each with its own number as the move so
    // that the order can be checked.
    for (int i = 0; i < 150; i++)
        entries.push_back({0x7fffffffffff0000ULL, (uint16_t)i, (uint16_t)(i + 1)});
    // The top bit is set in this key and the next. Compared as signed numbers they would come
    // before all the others, and the file would look unsorted or the search would miss them.
    entries.push_back({0x8000000000000000ULL, 7, 7});
    entries.push_back({0xffffffffffffffffULL, 9, 9});
    // Of these five, e2e5, a1a1 and e7e5 are not legal at the start. What remains is e2e4 with 10
    // and g1f3 with 2, the total of 12 checked at the end.
    std::vector<Entry> start = {{k, pg_move("e2e4"), 10}, {k, pg_move("e2e5"), 5}, {k, pg_move("a1a1"), 3},
                                {k, pg_move("e7e5"), 1},  {k, pg_move("g1f3"), 2}};
    entries.insert(entries.end(), start.begin(), start.end());
    std::vector<Entry> all = sorted(entries);
    std::string path = write("big.bin", entry_bytes(all));
    ASSERT_EQ(pg_book_open(&book, path.c_str(), msg, sizeof msg), PG_OPEN_OK) << msg;
    EXPECT_EQ(book.nentries, (s64)all.size());

    PolyglotEntry found[MAX_MOVES];
    int n = pg_book_find(&book, 0x7fffffffffff0000ULL, found, MAX_MOVES);
    ASSERT_EQ(n, 150);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(found[i].move, i);
    // With more entries than room, the search stops at the limit and returns the number it stored.
    EXPECT_EQ(pg_book_find(&book, 0x7fffffffffff0000ULL, found, 100), 100);
    struct Probe {
        u64 key;
        int count;
        // The probes cover the first key of the file and the last, a key between two others
        // (1500), one below the first (0) and one just under the last.
        int move;
    } probes[] = {{1000, 1, 1}, {3000000, 1, 3000}, {1500, 0, 0}, {0, 0, 0}, {0x8000000000000000ULL, 1, 7},
                  {0xffffffffffffffffULL, 1, 9}, {0xfffffffffffffffeULL, 0, 0}};
    for (const Probe& p : probes) {
        EXPECT_EQ(pg_book_find(&book, p.key, found, MAX_MOVES), p.count) << p.key;
        // After a miss the array still holds what an earlier probe left in it, so it is read only
        // when something was found.
        if (p.count) {
            EXPECT_EQ(found[0].move, p.move);
        }
    }
    EXPECT_EQ(book_moves(&book, START), "12 e2e4:10 g1f3:2");
}

// A file that shrinks under the engine is reported and given up; play
// goes on without a book move.
TEST_F(PolyglotFile, FileThatShrinksIsGivenUp) {
    u64 k = key_of(START);
    std::vector<Entry> entries;
    // The keys 1 to 100 sort before the start position's, so its entry is the last of the 101.
    for (u64 i = 1; i <= 100; i++)
        entries.push_back({i, 1, 1});
    entries.push_back({k, pg_move("e2e4"), 1});
    std::string path = write("shrinks.bin", entry_bytes(entries));
    ASSERT_EQ(polyglot_open(path.c_str(), msg, sizeof msg), PG_OPEN_OK);
    // Only the first entry is left of 1616 bytes, while the open book still counts on all of them.
    // The lookup of the start position then has to read where the file no longer has data.
    ASSERT_EQ(truncate(path.c_str(), 16), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_polyglot_move(board_from_fen(START), false), NULLMOVE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't read Polyglot book " + path + ", it is no longer used\n");
    // The failure closes the book, so later moves do not try the file again.
    EXPECT_FALSE(polyglot_is_open());
}

TEST(PolyglotChoice, ThresholdShare) {
    // The weights add up to 100, so each is its own percentage. A move exactly at the share stays,
    // as the 1 does at 0.01. At 0.1 both 9 and 1 go and 60 + 30 = 90 is left. At 0.7 even the best
    // move falls short and nothing is left.
    struct Case {
        double share;
        std::vector<int> weights;
        int left;
    } cases[] = {
        {0, {60, 30, 9, 1}, 100},
        {0.01, {60, 30, 9, 1}, 100},
        {0.05, {60, 30, 9, VAL_NONE}, 99},
        {0.1, {60, 30, VAL_NONE, VAL_NONE}, 90},
        {0.7, {VAL_NONE, VAL_NONE, VAL_NONE, VAL_NONE}, 0},
    };
    MoveList list;
    list.nmoves = 4;
    for (int i = 0; i < 4; i++)
        list.moves[i] = (Move)(i + 1);
    for (const Case& c : cases) {
        // A new array for each case, because dropped weights are overwritten with VAL_NONE. They
        // keep their places, so that the weights still match the move list index by index.
        int w[4] = {60, 30, 9, 1};
        EXPECT_EQ(pg_apply_min_share(&list, w, c.share), c.left) << c.share;
        EXPECT_EQ(std::vector<int>(w, w + 4), c.weights) << c.share;
    }
}

TEST_F(PolyglotFile, DepthLimitAndShareInPlay) {
    static Board board;
    ASSERT_EQ(fen_to_board(&board, START), 0);
    u64 k0 = polyglot_key(&board);
    make_move(&board, str_to_move(&board, "e2e4"));
    u64 k1 = polyglot_key(&board);
    // Back to the start position, from which the checks below begin.
    undo_move(&board);
    std::string path =
        write("two.bin", entry_bytes(sorted({{k0, pg_move("e2e4"), 99}, {k0, pg_move("d2d4"), 1}, {k1, pg_move("c7c5"), 1}})));
    ASSERT_EQ(polyglot_open(path.c_str(), msg, sizeof msg), PG_OPEN_OK) << msg;

    // d2d4 has 1 of 100, less than the share of 0.05, so only e2e4 can be chosen.
    polyglot_set_min_share(0.05);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(coord(get_polyglot_move(&board, false)), "e2e4");
    // The depth counts plies already played: with 1 the book answers at the start but no longer
    // after e2e4. Setting 0 lifts the limit, and c7c5 is found again.
    polyglot_set_depth(1);
    EXPECT_NE(get_polyglot_move(&board, false), NULLMOVE);
    make_move(&board, str_to_move(&board, "e2e4"));
    EXPECT_EQ(get_polyglot_move(&board, false), NULLMOVE);
    polyglot_set_depth(0);
    EXPECT_EQ(coord(get_polyglot_move(&board, false)), "c7c5");
    polyglot_close();
    EXPECT_EQ(get_polyglot_move(&board, false), NULLMOVE);
}

// With both books the Polyglot book answers first; the own book answers
// where the Polyglot book has nothing.
TEST_F(PolyglotFile, PolyglotBookFirstThenOwnBook) {
    Board* board = board_from_fen(START);
    make_move(board, str_to_move(board, "e2e4"));
    // The own book stores positions after a move, so its entry for e2e4 needs the key of the
    // position that the move leads to. The move is then taken back.
    u64 after_e4 = board->posp->key;
    undo_move(board);
    AvlNode* tree = insert_avl(nullptr, after_e4, 10, 10);
    // settings is shared by the whole process, so the old mode is kept and put back at the end.
    int mode = settings.book_mode;
    settings.book_mode = BOOK_MEM;
    std::string path = write("d4.bin", entry_bytes({{key_of(START), pg_move("d2d4"), 1}}));
    ASSERT_EQ(polyglot_open(path.c_str(), msg, sizeof msg), PG_OPEN_OK);
    EXPECT_EQ(coord(get_any_book_move(board, false, tree)), "d2d4");
    polyglot_close();
    EXPECT_EQ(coord(get_any_book_move(board, false, tree)), "e2e4");
    settings.book_mode = BOOK_OFF;
    // The Polyglot book is closed by now, so with the own book switched off no source is left.
    EXPECT_EQ(get_any_book_move(board, false, tree), NULLMOVE);
    settings.book_mode = mode;
    clear_avl(tree);
}

// Through the program: the configuration keys, the start-up line, "bk",
// book moves played (with their thinking line), damaged books reported
// with play going on.
namespace {

// A home folder for one run of the program, with a configuration file in it. Learning is off, so
// that the games played here do not create an own book. The text in conf follows that line and
// brings its own line ends.
struct PgHome {
    std::string dir = make_temp_dir();
    RunOptions opts;
    explicit PgHome(const std::string& conf) {
        opts.env["HOME"] = dir;
        // mkdir makes one level at a time, so the outer folder has to come first.
        mkdir((dir + "/.config").c_str(), 0700);
        mkdir((dir + "/.config/vantle").c_str(), 0700);
        write_file(dir + "/.config/vantle/vantle.conf", "learn = off\n" + conf);
        opts.cwd = make_temp_dir();
    }
};

std::string start_book(const std::string& dir) {
    // The tests that call this have no fixture to set up the tables, which have to be ready before
    // keys are computed.
    init_tables();
    static Board board;
    fen_to_board(&board, START);
    u64 k0 = polyglot_key(&board);
    make_move(&board, str_to_move(&board, "e2e4"));
    u64 k1 = polyglot_key(&board);
    std::string path = dir + "/start.bin";
    // g8h6 is an unlikely reply to e2e4, so seeing the engine play it shows that the book was
    // used. The "!" behind the 48 bytes of entries is a leftover byte and brings up the remark at
    // start-up.
    write_file(path, entry_bytes(sorted({{k0, pg_move("e2e4"), 3}, {k0, pg_move("d2d4"), 1}, {k1, pg_move("g8h6"), 5}})) + "!");
    return path;
}

}  // namespace

TEST(PolyglotProgram, ConfiguredBook) {
    std::string dir = make_temp_dir();
    std::string path = start_book(dir);
    PgHome h("polyglot_book = " + path + "\n");
    // The first bk shows the start position, where 3 of 3 + 1 is 75%. After e2e4 the engine
    // answers from the book, and the second bk finds nothing, as the book has no entry for the
    // position after g8h6.
    RunResult r = run_vantle("bk\nxboard\npost\ne2e4\nbk\nquit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Polyglot book " + path + ": 3 entries, the last 1 byte (not a whole entry) ignored\n");
    EXPECT_NE(r.out.find("Book learning OFF\nEndgame bitbases disabled\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("White(1): Polyglot book " + path +
                         ":\n  e4: 3 (75%)\n  d4: 1 (25%)\n2 book moves were found\nOwn book:\n"
                         "The opening book is empty or it doesn't exist\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("0 0 0 0 (Nh6 100%)\nmove g8h6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Polyglot book " + path + ":\nThere are no book moves for the current position\n"
                         "Own book:\n"),
              std::string::npos)
        << r.out;
}

TEST(PolyglotProgram, DepthLimit) {
    std::string dir = make_temp_dir();
    std::string path = start_book(dir);
    // The second depth line is invalid. It must be reported and must leave the 1 from the line
    // before in force.
    PgHome h("polyglot_book = " + path + "\npolyglot_book_depth = 1\npolyglot_book_depth = many\n");
    RunResult r = run_vantle("xboard\npost\nsd 1\ne2e4\nquit\n", h.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("config: invalid polyglot book depth: many\n"), std::string::npos) << r.err;
    // The book has a reply to e2e4, so no book line may appear: that shows that the limit of one
    // ply still holds. The move then comes from a search, which sd 1 keeps short.
    EXPECT_EQ(r.out.find("0 0 0 0 ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nmove "), std::string::npos) << r.out;
}

TEST(PolyglotProgram, DamagedBooksLeavePlayGoingOn) {
    std::string dir = make_temp_dir();
    init_tables();
    u64 k = key_of(START);
    // The second key is one lower than the first, so the order already breaks at entry 2.
    write_file(dir + "/unsorted.bin", entry_bytes({{k, pg_move("e2e4"), 1}, {k - 1, pg_move("d2d4"), 1}}));
    mkdir((dir + "/folder.bin").c_str(), 0700);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir + "/missing.bin", " was not found"},
        {dir + "/folder.bin", " is a directory"},
        {dir + "/unsorted.bin", " is not sorted by key (entry 2), it is not used"},
    };
    for (const Case& c : cases) {
        PgHome h("polyglot_book = " + c.path + "\n");
        RunResult r = run_vantle("xboard\nsd 1\ngo\nbk\nquit\n", h.opts);
        EXPECT_EQ(r.status, 0);
        // The whole of standard error is compared: the book is reported once at the start and not
        // again when go and bk ask for a move.
        EXPECT_EQ(r.err, "Polyglot book " + c.path + c.message + "\n");
        EXPECT_NE(r.out.find("\nmove "), std::string::npos) << r.out;
        // The heading "Own book:" appears in bk only next to a Polyglot book, so its absence shows
        // that none is in use.
        EXPECT_EQ(r.out.find("Own book:"), std::string::npos) << r.out;
    }
}
