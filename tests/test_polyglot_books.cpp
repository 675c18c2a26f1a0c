// Real Polyglot books (Debian's gnuchess and gnuchess-book packages) read as
// Debian's polyglot reads them: for every position of the test games, the
// book moves and their shares equal what "polyglot dump-book" prints.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "makemove.h"
#include "notation.h"
#include "pgn.h"
#include "polyglot.h"

namespace {

const char* const SMALL_BOOK = "/usr/share/gnuchess/smallbook.bin";
const char* const LARGE_BOOK = "/usr/share/games/gnuchess/book.bin";
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::string polyglot_program() {
    for (const char* p : {"/usr/games/polyglot", "/usr/bin/polyglot", "/usr/local/bin/polyglot"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// Moves of one position as the dump shows them: coordinate move -> share
// in whole percent.
using Shares = std::map<std::string, int>;

std::string coord(Move m) {
    char s[8];
    move_to_str(m, s);
    return s;
}

// Read a dump of one colour: every line is a path of book moves from the
// start position, the colour's moves with their shares ("e4{60%}"), ended
// by a transposition note or nothing. Lines share long prefixes, so the
// board steps back only to where the line leaves the previous one.
// Returns the shares of every position where the colour is to move, by
// the position's Polyglot key.
std::map<u64, Shares> read_dump(const std::string& path, int color, int* nlines) {
    std::map<u64, Shares> out;
    std::ifstream in(path);
    static Board board;
    fen_to_board(&board, START);
    std::vector<std::string> prev;
    std::string line;
    *nlines = 0;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos || line.compare(0, 5, "Dump ") == 0)
            continue;
        ++*nlines;
        std::istringstream words(line.substr(colon + 2));
        std::vector<std::string> moves;
        std::string w;
        while (words >> w) {
            if (w[0] == '{')
                break;
            if (isdigit((unsigned char)w[0]))
                continue;   // move number
            moves.push_back(w);
        }
        size_t common = 0;
        while (common < prev.size() && common < moves.size() && prev[common] == moves[common])
            common++;
        for (size_t i = common; i < prev.size(); i++)
            undo_move(&board);
        prev.resize(common);
        for (size_t i = common; i < moves.size(); i++) {
            std::string san = moves[i];
            int share = -1;
            size_t brace = san.find('{');
            if (brace != std::string::npos) {
                share = atoi(san.c_str() + brace + 1);
                san = san.substr(0, brace);
            }
            Move m = san_to_move(&board, san.c_str());
            if (m == NULLMOVE) {
                ADD_FAILURE() << "dump line " << *nlines << ": no move " << san;
                break;
            }
            if (board.color == color) {
                EXPECT_GE(share, 0) << "dump line " << *nlines << ": " << moves[i];
                Shares& s = out[polyglot_key(&board)];
                auto it = s.find(coord(m));
                if (it != s.end()) {
                    EXPECT_EQ(it->second, share) << "dump line " << *nlines << ": " << moves[i];
                }
                s[coord(m)] = share;
            }
            make_move(&board, m);
            prev.push_back(moves[i]);
        }
    }
    return out;
}

// The engine's book moves of a position with shares rounded as the dump
// rounds them: the share as a fraction times 100, printed with "%.0f" (46
// of 80 gives 57, as 0.575 is a little less in binary).
Shares engine_shares(const PolyglotBook* book, const Board* board, int* nmoves) {
    MoveList list;
    int weights[MAX_MOVES];
    int total = pg_book_moves(book, board, &list, weights);
    EXPECT_GE(total, 0);
    Shares s;
    for (int i = 0; i < list.nmoves; i++) {
        char pct[32];
        snprintf(pct, sizeof pct, "%.0f", (double)weights[i] / total * 100.0);
        s[coord(list.moves[i])] = atoi(pct);
    }
    *nmoves = list.nmoves;
    return s;
}

std::string show(const Shares& s) {
    std::string t;
    for (const auto& [m, p] : s)
        t += m + ":" + std::to_string(p) + " ";
    return t;
}

struct Counts {
    int compared = 0;       // positions with book moves checked against the dump
    int in_book_plies = 0;  // of those, reached by book moves only
};

// Walk every game of a PGN file and compare each position where the colour
// is to move and the dump knows the position. The dump visits every
// position that book moves lead to from the start, so a position reached
// by book moves only that has book moves must be in it.
void compare_games(const PolyglotBook* book, const std::map<u64, Shares>& dump, int color, const char* pgn,
                   Counts* counts) {
    FILE* fp = fopen(pgn, "r");
    ASSERT_NE(fp, nullptr) << pgn;
    static Board board;
    char token[256];
    int games = 0, failures = 0;
    for (;;) {
        int result = get_pgn_result(fp);
        if (result == RESULT_ERROR)
            break;
        games++;
        fen_to_board(&board, START);
        bool in_book = true;
        int len;
        while ((len = read_move(token, fp)) >= 0) {
            if (token[0] == '[' && board.nplies > 0)
                break;
            if (len <= 1)
                continue;
            Move move = san_to_move(&board, token);
            if (move == NULLMOVE)
                break;
            // The book is probed where the dump can be compared, and while
            // the game has kept to book moves.
            auto it = board.color == color ? dump.find(polyglot_key(&board)) : dump.end();
            if (in_book || it != dump.end()) {
                int nmoves;
                Shares mine = engine_shares(book, &board, &nmoves);
                if (it != dump.end()) {
                    counts->compared++;
                    counts->in_book_plies += in_book;
                    if (mine != it->second && failures++ < 10)
                        ADD_FAILURE() << pgn << " game " << games << " ply " << board.nplies << " key " << std::hex << polyglot_key(&board) << std::dec << "\n  engine: "
                                      << show(mine) << "\n  dump:   " << show(it->second);
                } else if (board.color == color && in_book && nmoves > 0 && failures++ < 10) {
                    ADD_FAILURE() << pgn << " game " << games << " ply " << board.nplies
                                  << ": book moves the dump does not show: " << show(mine);
                }
                in_book = in_book && mine.count(coord(move)) > 0;
            }
            make_move(&board, move);
        }
    }
    fclose(fp);
    EXPECT_EQ(failures, 0);
}

// Every PGN file of the test data, in name order.
std::vector<std::string> pgn_files() {
    std::vector<std::string> out;
    DIR* d = opendir(VANTLE_TEST_DATA);
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pgn") == 0)
            out.push_back(std::string(VANTLE_TEST_DATA) + "/" + name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

void check_book(const char* path, int min_compared) {
    init_tables();
    if (access(path, R_OK) != 0)
        GTEST_SKIP() << path << " is missing (Debian packages gnuchess and gnuchess-book)";
    std::string polyglot = polyglot_program();
    if (polyglot.empty())
        GTEST_SKIP() << "polyglot is missing (Debian package polyglot)";
    PolyglotBook book;
    char msg[512];
    ASSERT_GE(pg_book_open(&book, path, msg, sizeof msg), PG_OPEN_OK) << msg;
    std::string dir = make_temp_dir();
    for (int color = WHITE; color <= BLACK; color++) {
        std::string out = dir + (color == WHITE ? "/white.txt" : "/black.txt");
        std::string cmd = polyglot + " dump-book -bin " + path + " -color " + (color == WHITE ? "white" : "black") +
                          " -out " + out + " >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        int nlines;
        std::map<u64, Shares> dump = read_dump(out, color, &nlines);
        ASSERT_GT(nlines, 0) << out;
        Counts counts;
        std::vector<std::string> pgns = pgn_files();
        ASSERT_GE(pgns.size(), 2u);
        for (const std::string& pgn : pgns)
            compare_games(&book, dump, color, pgn.c_str(), &counts);
        printf("%s, %s: %d dump lines, %zu positions; %d game positions compared (%d reached by book moves only)\n",
               path, color == WHITE ? "white" : "black", nlines, dump.size(), counts.compared,
               counts.in_book_plies);
        EXPECT_GE(counts.compared, min_compared);
    }
    pg_book_close(&book);
}

}  // namespace

TEST(PolyglotBooks, SmallBookFile) {
    init_tables();
    if (access(SMALL_BOOK, R_OK) != 0)
        GTEST_SKIP() << SMALL_BOOK << " is missing (Debian package gnuchess)";
    PolyglotBook book;
    char msg[512];
    EXPECT_EQ(pg_book_open(&book, SMALL_BOOK, msg, sizeof msg), PG_OPEN_REMARK);
    EXPECT_EQ(msg, std::string("Polyglot book ") + SMALL_BOOK +
                       ": 2417 entries, the last 1 byte (not a whole entry) ignored");
    pg_book_close(&book);
}

TEST(PolyglotBooks, LargeBookFile) {
    init_tables();
    if (access(LARGE_BOOK, R_OK) != 0)
        GTEST_SKIP() << LARGE_BOOK << " is missing (Debian package gnuchess-book)";
    PolyglotBook book;
    char msg[512];
    EXPECT_EQ(pg_book_open(&book, LARGE_BOOK, msg, sizeof msg), PG_OPEN_OK) << msg;
    EXPECT_EQ(book.nentries, 180358);
    pg_book_close(&book);
}

TEST(PolyglotBooks, SmallBookEqualsPolyglotDump) { check_book(SMALL_BOOK, 1000); }
TEST(PolyglotBooks, LargeBookEqualsPolyglotDump) { check_book(LARGE_BOOK, 10000); }
