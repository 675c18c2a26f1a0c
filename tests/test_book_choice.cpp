// The random choice among book moves: it follows the weights for every total
// (the totals that are multiples of 7 were once stuck on one move for minutes
// at a time), two choices a moment apart are independent, engines started
// together choose independently, and the hash keys' generator is not
// disturbed by it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "book.h"
#include "hash.h"
#include "helpers.h"
#include "main.h"
#include "notation.h"
#include "pgn.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The first moves of the fixtures and their book scores (every game of a
// move won by White, so the score is its number of games; the moves whose
// games White lost have score 0).
struct Fixture {
    int total;
    std::map<std::string, int> scores;
};
const Fixture fixtures[] = {
    {5, {{"e4", 3}, {"d4", 2}}},
    {7, {{"e4", 3}, {"d4", 2}, {"c4", 2}}},
    {14, {{"e4", 8}, {"d4", 4}, {"c4", 2}, {"g3", 0}}},
    {21, {{"e4", 9}, {"d4", 6}, {"c4", 4}, {"Nf3", 2}, {"b3", 0}}},
};

class BookChoice : public BookFixture {
protected:
    // The book of a fixture, read as "readpgn" reads it.
    void import(int total) {
        clear_avl(root);
        root = nullptr;
        std::string pgn = std::string(VANTLE_TEST_DATA) + "/book-weights-" + std::to_string(total) + ".pgn";
        testing::internal::CaptureStdout();
        EXPECT_GT(pgn_to_tree(pgn.c_str(), &root), 0);
        testing::internal::GetCapturedStdout();
    }
    std::string book_move(Board* board) {
        Move m = get_book_move(board, false, root);
        if (m == NULLMOVE)
            return "none";
        char san[256];
        move_to_san(san, board, m);
        return san;
    }
};

TEST_F(BookChoice, DrawsFollowTheWeights) {
    const int draws = 200;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE("total " + std::to_string(f.total));
        import(f.total);
        Board* board = board_from_fen(START);
        MoveList list;
        int scores[MAX_MOVES];
        ASSERT_EQ(get_book_move_list(board, &list, scores, root), f.total);
        std::map<std::string, int> count;
        for (int i = 0; i < draws; i++)
            count[book_move(board)]++;
        for (auto& [san, n] : count)
            EXPECT_TRUE(f.scores.count(san) && f.scores.at(san) > 0) << san << " chosen " << n << " times";
        // Each move within 4.5 standard deviations of its share: a correct
        // choice misses that about once in a hundred thousand runs.
        for (auto& [san, score] : f.scores) {
            double p = (double)score / f.total;
            double sd = std::sqrt(draws * p * (1 - p));
            EXPECT_LE(std::fabs(count[san] - draws * p), 4.5 * sd + 1e-9)
                << san << ": " << count[san] << " of " << draws << ", expected " << draws * p;
        }
    }
}

// Two choices a millisecond apart agree as often as two independent draws
// do (the sum of the squared shares), not nearly always.
TEST_F(BookChoice, ChoicesAMillisecondApartAreIndependent) {
    const int pairs = 200;
    for (int total : {7, 21}) {
        SCOPED_TRACE("total " + std::to_string(total));
        const Fixture& f = total == 7 ? fixtures[1] : fixtures[3];
        import(total);
        Board* board = board_from_fen(START);
        double q = 0;
        for (auto& [san, score] : f.scores)
            q += (double)score * score / ((double)total * total);
        int same = 0;
        for (int i = 0; i < pairs; i++) {
            std::string a = book_move(board);
            usleep(1000);
            same += a == book_move(board);
        }
        double sd = std::sqrt(pairs * q * (1 - q));
        EXPECT_LE(std::fabs(same - pairs * q), 4.5 * sd) << same << " of " << pairs << " pairs agree, expected "
                                                         << pairs * q;
    }
}

// The hash keys' generator keeps its sequence whatever the book does.
TEST_F(BookChoice, KeysGeneratorIsLeftAlone) {
    import(7);
    Board* board = board_from_fen(START);
    my_srand(1);
    EXPECT_EQ(my_rand(), 16807);
    ASSERT_NE(book_move(board), "none");
    EXPECT_EQ(my_rand(), 282475249);
    my_srand(1);
}

TEST_F(BookChoice, RandBelowStaysInRangeAndCoversIt) {
    book_rand_seed(42);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(book_rand_below(1), 0u);
    // Bounds just over a power of two and near the top, where a plain
    // multiply or modulo would be most biased or overflow.
    const u64 big = 0x8000000000000001ULL;
    for (u64 bound : {(u64)3, (u64)7, (u64)65537, big, ~(u64)0}) {
        u64 low_half = 0;
        for (int i = 0; i < 2000; i++) {
            u64 r = book_rand_below(bound);
            ASSERT_LT(r, bound);
            low_half += r < bound / 2;
        }
        double p = (double)(bound / 2) / (double)bound;
        EXPECT_NEAR((double)low_half, 2000 * p, 110.0) << bound;
    }
    std::set<u64> seen;
    for (int i = 0; i < 1000; i++)
        seen.insert(book_rand_below(7));
    EXPECT_EQ(seen.size(), 7u);
    // Reseeded, the sequence repeats; other seeds give other sequences.
    std::vector<u64> a, b, c;
    book_rand_seed(9);
    for (int i = 0; i < 20; i++)
        a.push_back(book_rand_below(1000000));
    book_rand_seed(9);
    for (int i = 0; i < 20; i++)
        b.push_back(book_rand_below(1000000));
    book_rand_seed(10);
    for (int i = 0; i < 20; i++)
        c.push_back(book_rand_below(1000000));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Through the program: fresh engines started one after the other, and
// hints in a row in one engine, do not all name the same book move.
TEST(BookChoiceRuns, FreshEnginesAndHintsChooseIndependently) {
    std::string dir = make_temp_dir();
    RunOptions opts;
    opts.cwd = dir;
    opts.env["XDG_DATA_HOME"] = dir + "/data";
    opts.env["XDG_CONFIG_HOME"] = dir + "/config";
    std::string pgn = std::string(VANTLE_TEST_DATA) + "/book-weights-7.pgn";
    RunResult r = run_vantle("readpgn " + pgn + "\nquit\n", opts);
    ASSERT_NE(r.out.find("3 new positions were stored in the book.\n"), std::string::npos) << r.out;

    // With shares 3/7, 2/7 and 2/7, sixteen runs all alike happen about once
    // in a million when each run chooses for itself.
    std::set<std::string> first_hints;
    for (int i = 0; i < 16; i++) {
        r = run_vantle("xboard\nhint\nquit\n", opts);
        size_t at = r.out.find("Hint: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        first_hints.insert(r.out.substr(at, r.out.find('\n', at) - at));
    }
    EXPECT_GT(first_hints.size(), 1u);

    std::string hints;
    for (int i = 0; i < 40; i++)
        hints += "hint\n";
    r = run_vantle("xboard\n" + hints + "quit\n", opts);
    std::map<std::string, int> named;
    for (size_t at = r.out.find("Hint: "); at != std::string::npos; at = r.out.find("Hint: ", at + 1))
        named[r.out.substr(at, r.out.find('\n', at) - at)]++;
    EXPECT_EQ(named.size(), 3u) << r.out;
}

}  // namespace
