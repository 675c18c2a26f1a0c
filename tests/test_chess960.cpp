// Chess960: leaf counts of Chess960 positions against the counts stockfish
// gives (tests/data/perft960.epd and start960.epd, made by
// tools/make_perft960.py), the 960 start positions in both FEN notations,
// castling read and written in every notation, bad input, and both
// protocols switched to Chess960.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "perft.h"
#include "session.h"

namespace {

// Chess960 games for the length of a test.
struct Chess960Mode {
    Chess960Mode() { set_chess960(true); }
    ~Chess960Mode() { set_chess960(false); }
};

// "FEN ;D1 n ;D2 n ..." lines.
struct CountLine {
    std::string fen;
    std::vector<std::pair<int, u64>> counts;
};

std::vector<CountLine> count_lines(const char* file) {
    std::vector<CountLine> out;
    for (const std::string& line : data_lines(file)) {
        CountLine cl;
        std::stringstream ss(line);
        std::string field;
        std::getline(ss, cl.fen, ';');
        while (cl.fen.size() && cl.fen.back() == ' ')
            cl.fen.pop_back();
        while (std::getline(ss, field, ';')) {
            int depth;
            unsigned long long n;
            if (sscanf(field.c_str(), " D%d %llu", &depth, &n) == 2)
                cl.counts.push_back({depth, n});
        }
        out.push_back(cl);
    }
    return out;
}

// The counts checked: all of them in optimised builds (to depth 6, some
// seconds with the perft hash), those of at most 60000 leaves in the slow
// ones (sanitizers, debug); VANTLE_PERFT_LIMIT sets another bound.
u64 leaf_limit() {
    const char* env = getenv("VANTLE_PERFT_LIMIT");
    if (env && *env)
        return strtoull(env, nullptr, 10);
#ifdef VANTLE_TEST_OPTIMISED
    return UINT64_MAX;
#else
    return 60000;
#endif
}

std::string fen_of(const Board* b) {
    char fen[256];
    board_to_fen(b, fen);
    return fen;
}

// The counts of the file on one thread and on several, each at most limit.
void check_counts(const char* file, u64 limit) {
    init_tables();
    Chess960Mode mode;
    const int saved = settings.perft_threads;
    const int many = 3;  // several, and never a burden on a small machine
    static Board b;
    int checked = 0, deep = 0;
    std::vector<CountLine> lines = count_lines(file);
    ASSERT_GE(lines.size(), 100u);
    for (size_t i = 0; i < lines.size(); i++) {
        const CountLine& cl = lines[i];
        ASSERT_EQ(fen_to_board(&b, cl.fen.c_str()), 0) << cl.fen;
        for (auto [depth, n] : cl.counts) {
            if (n > limit && depth > 1)
                continue;
            // Each count on one thread, and every other line on several too.
            for (int threads : {1, many}) {
                if (threads > 1 && i % 2)
                    continue;
                settings.perft_threads = threads;
                EXPECT_EQ(perft_root(&b, depth, false), n) << cl.fen << " depth " << depth << " threads " << threads;
            }
            checked++;
            deep += depth >= 4;
        }
    }
    settings.perft_threads = saved;
    EXPECT_GT(checked, 300);
    if (limit == UINT64_MAX) {
        EXPECT_GT(deep, 250);
    }
}

}  // namespace

TEST(Chess960, PerftAgainstTheOracle) { check_counts("perft960.epd", leaf_limit()); }

// The positions of the file hold what they are meant to: castling at the
// root, the king or a rook already on its destination, king and rook side
// by side, in both notations.
TEST(Chess960, PerftFileCoversTheCases) {
    init_tables();
    Chess960Mode mode;
    static Board b;
    int castles = 0, king_stays = 0, rook_stays = 0, adjacent = 0, xfen = 0, shredder = 0, long_castles = 0;
    for (const CountLine& cl : count_lines("perft960.epd")) {
        ASSERT_EQ(fen_to_board(&b, cl.fen.c_str()), 0) << cl.fen;
        const std::string field = cl.fen.substr(cl.fen.find(' ', cl.fen.find(' ') + 1) + 1);
        (field.find_first_of("KQkq") == 0 ? xfen : shredder)++;
        MoveList list;
        gen_moves(&b, &list);
        for (int i = 0; i < list.nmoves; i++) {
            const Move m = list.moves[i];
            if (!is_castling(m))
                continue;
            const int side = (m & LONG_CASTLE_FLAG) ? 1 : 0, r = b.castle_rook[b.color][side];
            castles++;
            long_castles += side;
            king_stays += get_from(m) == get_to(m);
            rook_stays += r == castling.rook_sq[b.color][side][1];
            adjacent += get_distance(get_from(m), r) == 1;
        }
    }
    EXPECT_GT(castles, 60);
    EXPECT_GT(long_castles, 10);
    EXPECT_GT(king_stays, 3);
    EXPECT_GT(rook_stays, 3);
    EXPECT_GT(adjacent, 5);
    EXPECT_GT(xfen, 30);
    EXPECT_GT(shredder, 30);
}

// Every start position, in X-FEN and in the Shredder-FEN stockfish writes:
// one board, one key, stockfish's leaf counts, and the X-FEN written back.
TEST(Chess960, StartPositionsInBothNotations) {
    init_tables();
    Chess960Mode mode;
    static Board x, s;
    int n = 0, standard = 0;
    for (const std::string& line : data_lines("start960.epd")) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) {
            while (!field.empty() && field.back() == ' ')
                field.pop_back();
            f.push_back(field);
        }
        ASSERT_EQ(f.size(), 5u) << line;
        const std::string& xfen = f[1];
        const std::string& sfen = f[2];
        ASSERT_EQ(fen_to_board(&x, xfen.c_str()), 0) << xfen;
        ASSERT_EQ(fen_to_board(&s, sfen.c_str()), 0) << sfen;
        EXPECT_EQ(memcmp((const void*)&x, (const void*)&s, offsetof(Board, posp)), 0) << xfen;
        EXPECT_EQ(x.posp->key, s.posp->key) << xfen;
        EXPECT_EQ(x.posp->castle_rights, 15) << xfen;
        EXPECT_EQ(fen_of(&x), xfen);
        EXPECT_EQ(fen_of(&s), xfen);
        unsigned long long d1, d2;
        ASSERT_EQ(sscanf(f[3].c_str(), "D1 %llu", &d1), 1);
        ASSERT_EQ(sscanf(f[4].c_str(), "D2 %llu", &d2), 1);
        EXPECT_EQ(perft_root(&x, 1, false), d1) << xfen;
        EXPECT_EQ(perft_root(&s, 2, false), d2) << sfen;
        // The position number 518 is the standard one, with the keys of
        // standard chess.
        if (f[0] == "518") {
            EXPECT_EQ(xfen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
            EXPECT_EQ(x.posp->key, 10354470247196783110ULL);
            EXPECT_TRUE(has_standard_castling(&x));
        }
        // The standard castling squares: the king on e1 between rooks on a1
        // and h1 (the standard position and 17 others).
        const std::string rank = xfen.substr(xfen.rfind('/') + 1, 8);
        const bool standard_squares = rank[0] == 'R' && rank[4] == 'K' && rank[7] == 'R';
        EXPECT_EQ(has_standard_castling(&x), standard_squares) << xfen;
        standard += standard_squares;
        n++;
    }
    EXPECT_EQ(n, 960);
    EXPECT_EQ(standard, 18);
}

// Keys by the rook's file: the same placement with the rights of other
// rooks is another position; the standard files keep the standard keys.
TEST(Chess960, KeysByRookFile) {
    init_tables();
    Chess960Mode mode;
    static Board a, b;
    ASSERT_EQ(fen_to_board(&a, "1r2k1r1/8/8/8/8/8/8/RR2K2R w HBgb - 0 1"), 0);
    ASSERT_EQ(fen_to_board(&b, "1r2k1r1/8/8/8/8/8/8/RR2K2R w HAgb - 0 1"), 0);
    EXPECT_NE(a.posp->key, b.posp->key);
    EXPECT_EQ(fen_of(&a), "1r2k1r1/8/8/8/8/8/8/RR2K2R w KBkq - 0 1");
    EXPECT_EQ(fen_of(&b), "1r2k1r1/8/8/8/8/8/8/RR2K2R w KQkq - 0 1");
    // White's rights on h1 and a1 have the keys of standard chess.
    set_chess960(false);
    static Board s;
    ASSERT_EQ(fen_to_board(&s, "1r2k1r1/8/8/8/8/8/8/RR2K2R w KQ - 0 1"), 0);
    set_chess960(true);
    static Board t;
    ASSERT_EQ(fen_to_board(&t, "1r2k1r1/8/8/8/8/8/8/RR2K2R w HA - 0 1"), 0);
    EXPECT_EQ(s.posp->key, t.posp->key);
    EXPECT_EQ(castle_file_key[WHITE][7], castle_key(WHITE, 0));
    EXPECT_EQ(castle_file_key[BLACK][0], castle_key(BLACK, 1));
}

// Castling in each notation, on a position where the king castles king side
// onto its own rook's square (f1 to g1, the rook from g1 to f1) and queen
// side with its king staying on c1... not here: on b1 to c1.
TEST(Chess960, CastlingNotation) {
    init_tables();
    Chess960Mode mode;
    // White king f1, rooks b1 and g1: O-O is king f1-g1 (taking the rook's
    // square), rook g1-f1; O-O-O is king f1-c1, rook b1-d1.
    static Board b;
    ASSERT_EQ(fen_to_board(&b, "4k3/8/8/8/8/8/8/1R3KR1 w KQ - 0 1"), 0);
    const Move oo = str_to_move(&b, "O-O"), ooo = str_to_move(&b, "O-O-O");
    ASSERT_NE(oo, NULLMOVE);
    ASSERT_NE(ooo, NULLMOVE);
    EXPECT_TRUE(is_castling(oo));
    EXPECT_TRUE(is_castling(ooo));
    EXPECT_EQ(str_to_move(&b, "f1g1"), oo);  // king takes rook = king to g1
    EXPECT_EQ(str_to_move(&b, "f1b1"), ooo);
    EXPECT_EQ(str_to_move(&b, "f1c1"), ooo);  // the king's destination, no plain king move there
    char str[8], san[256];
    move_to_uci(&b, oo, str);
    EXPECT_STREQ(str, "f1g1");
    move_to_uci(&b, ooo, str);
    EXPECT_STREQ(str, "f1b1");
    move_to_xboard(&b, ooo, str);
    EXPECT_STREQ(str, "O-O-O");
    move_to_san(san, &b, oo);
    EXPECT_STREQ(san, "O-O");
    EXPECT_EQ(san_to_move(&b, "O-O-O"), ooo);
    // Castling onto g1 and back leaves the board exactly as it was.
    Board before;
    copy_board(&before, &b);
    make_move(&b, oo);
    EXPECT_EQ(fen_of(&b), "4k3/8/8/8/8/8/8/1R3RK1 b - - 1 1");  // castling counts toward the fifty
    EXPECT_TRUE(board_is_ok(&b));
    undo_move(&b);
    EXPECT_EQ(memcmp((const void*)&b, (const void*)&before, offsetof(Board, posp)), 0);

    // The king stays on g1: castling g1-g1 with the rook h1-f1, written
    // g1h1 for UCI, giving check on the f-file.
    ASSERT_EQ(fen_to_board(&b, "5k2/8/8/8/8/8/8/6KR w K - 3 1"), 0);
    const Move stay = str_to_move(&b, "g1h1");
    ASSERT_TRUE(is_castling(stay));
    EXPECT_EQ(get_from(stay), get_to(stay));
    EXPECT_EQ(str_to_move(&b, "g1g1"), stay);
    EXPECT_TRUE(is_check(stay));
    move_to_san(san, &b, stay);
    EXPECT_STREQ(san, "O-O+");
    copy_board(&before, &b);
    make_move(&b, stay);
    EXPECT_EQ(fen_of(&b), "5k2/8/8/8/8/8/8/5RK1 b - - 4 1");
    EXPECT_TRUE(b.posp->in_check);
    undo_move(&b);
    EXPECT_EQ(memcmp((const void*)&b, (const void*)&before, offsetof(Board, posp)), 0);

    // Outside Chess960 games the same texts are what they always were.
    set_chess960(false);
    static Board s;
    ASSERT_EQ(fen_to_board(&s, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), 0);
    EXPECT_EQ(str_to_move(&s, "O-O"), NOT_A_MOVE);
    EXPECT_EQ(str_to_move(&s, "e1h1"), NULLMOVE);
    const Move std_oo = str_to_move(&s, "e1g1");
    ASSERT_TRUE(is_castling(std_oo));
    move_to_uci(&s, std_oo, str);
    EXPECT_STREQ(str, "e1g1");
    move_to_xboard(&s, std_oo, str);
    EXPECT_STREQ(str, "e1g1");
    EXPECT_FALSE(is_move_str("O-O"));
}

// Bad input: a clear refusal or the reading of standard chess, never a
// changed or broken board.
TEST(Chess960, BadInput) {
    init_tables();
    Chess960Mode mode;
    struct Case {
        const char* fen;
        int result;          // of fen_to_board
        const char* out;     // the FEN written back when accepted
    };
    const Case cases[] = {
        // Two rooks claim White's king-side right.
        {"4k3/8/8/8/8/8/8/4K1RR w GH - 0 1", -1, nullptr},
        {"4k3/8/8/8/8/8/8/4K1RR w KG - 0 1", -1, nullptr},
        // The same rook named twice is one right.
        {"4k3/8/8/8/8/8/8/4K1RR w HK - 0 1", 0, "4k3/8/8/8/8/8/8/4K1RR w K - 0 1"},
        // An inner rook named by its file.
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", 0, "4k3/8/8/8/8/8/8/4K1RR w G - 0 1"},
        // A right on a file without a rook, or on the king's own file, is dropped.
        {"4k3/8/8/8/8/8/8/4K2R w HA - 0 1", 0, "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
        {"4k3/8/8/8/8/8/8/R3K2R w E - 0 1", 0, "4k3/8/8/8/8/8/8/R3K2R w - - 0 1"},
        // A king not between its rooks: no right on the side without one.
        {"4k3/8/8/8/8/8/8/K1R4R w KQ - 0 1", 0, "4k3/8/8/8/8/8/8/K1R4R w K - 0 1"},
        {"4k3/8/8/8/8/8/8/R1R4K w KQ - 0 1", 0, "4k3/8/8/8/8/8/8/R1R4K w Q - 0 1"},
        // A king off its back rank has no rights.
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", 0, "4k3/8/8/8/8/8/4K3/R6R w - - 0 1"},
        // Not castling fields at all.
        {"4k3/8/8/8/8/8/8/R3K2R w KX - 0 1", -1, nullptr},
        {"4k3/8/8/8/8/8/8/R3K2R w KQkqK - 0 1", -1, nullptr},
        {"4k3/8/8/8/8/8/8/R3K2R w 1 - 0 1", -1, nullptr},
    };
    static Board b;
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    for (const Case& c : cases) {
        ASSERT_EQ(fen_to_board(&b, start.c_str()), 0);
        EXPECT_EQ(fen_to_board(&b, c.fen), c.result) << c.fen;
        if (c.out)
            EXPECT_EQ(fen_of(&b), c.out) << c.fen;
        else
            EXPECT_EQ(fen_of(&b), start) << c.fen;
        EXPECT_TRUE(board_is_ok(&b));
    }
    // Castlings that are not legal here are no moves: through a piece,
    // through an attacked square, out of check, with a right already gone.
    ASSERT_EQ(fen_to_board(&b, "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1"), 0);
    EXPECT_EQ(str_to_move(&b, "e1a1"), NULLMOVE);
    EXPECT_EQ(str_to_move(&b, "O-O-O"), NULLMOVE);
    EXPECT_NE(str_to_move(&b, "O-O"), NULLMOVE);
    ASSERT_EQ(fen_to_board(&b, "5rk1/8/8/8/8/8/8/4K2R w K - 0 1"), 0);
    EXPECT_EQ(str_to_move(&b, "e1h1"), NULLMOVE);
    EXPECT_EQ(str_to_move(&b, "O-O"), NULLMOVE);
    ASSERT_EQ(fen_to_board(&b, "4r1k1/8/8/8/8/8/8/4K2R w K - 0 1"), 0);
    EXPECT_EQ(str_to_move(&b, "O-O"), NULLMOVE);
    // The rook that leaves uncovers the king on its square: king c1 with the
    // rook on b1 and a queen on a1; the king would stay in check on c1.
    ASSERT_EQ(fen_to_board(&b, "6k1/8/8/8/8/8/8/qRK5 w Q - 0 1"), 0);
    EXPECT_EQ(str_to_move(&b, "c1b1"), NULLMOVE);
    EXPECT_EQ(str_to_move(&b, "O-O-O"), NULLMOVE);

    // A Chess960 FEN outside Chess960 games: refused (rook files), or the
    // rights of standard chess only (KQkq with the king off e1).
    set_chess960(false);
    ASSERT_EQ(fen_to_board(&b, start.c_str()), 0);
    EXPECT_EQ(fen_to_board(&b, "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"), -1);
    EXPECT_EQ(fen_of(&b), start);
    ASSERT_EQ(fen_to_board(&b, "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9"), 0);
    EXPECT_EQ(b.posp->castle_rights, 0);
    EXPECT_FALSE(b.chess960);
}

// Both protocols in a Chess960 game.
TEST(Chess960, UciSession) {
    Session s;
    s.send("uci\n");
    ASSERT_TRUE(s.wait_for("option name UCI_Chess960 type check default false\n", 30000)) << s.rest();
    ASSERT_TRUE(s.wait_for("uciok\n", 30000)) << s.rest();
    // Castling read as the king taking its rook (White queen side, king f1
    // to c1 and rook b1 to d1; then Black king side, king e8 to g8 onto its
    // rook's square), and written so: the only root move allowed is the
    // castling, and it comes back as e8g8.
    s.send("setoption name UCI_Chess960 value true\n"
           "position fen 4k1r1/8/8/8/8/8/8/1R3K1R w KQk - 0 1 moves f1b1\n"
           "go depth 2 searchmoves e8g8\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("bestmove ", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto.find("info string"), std::string::npos) << upto;
    ASSERT_TRUE(s.wait_for("\n", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto.substr(0, 4), "e8g8") << upto;
    // King beside its rook in the corner: b1a1 is the castling (king c1,
    // rook d1), and then only the rook on d1 ... any legal reply follows.
    s.send("position fen rk6/8/8/8/8/8/8/RK6 w Aa - 0 1 moves b1a1\ngo depth 1 searchmoves b8a8\n");
    ASSERT_TRUE(s.wait_for("bestmove ", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto.find("info string"), std::string::npos) << upto;
    ASSERT_TRUE(s.wait_for("\n", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto.substr(0, 4), "b8a8") << upto;
    // The only mate is the castling with the king staying on g1: g1h1.
    s.send("position fen 4rkr1/4p1p1/8/8/8/8/8/6KR w K - 0 1\ngo depth 3\n");
    ASSERT_TRUE(s.wait_for("bestmove ", 30000, &upto)) << s.rest();
    ASSERT_TRUE(s.wait_for("\n", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto.substr(0, 4), "g1h1") << upto;
    // Without the option a Shredder-FEN is refused, and says why.
    s.send("setoption name UCI_Chess960 value false\n"
           "position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9\nisready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", 30000, &upto)) << s.rest();
    EXPECT_NE(upto.find("info string invalid FEN (rook files in the castling field are read in Chess960 games "
                        "only), no position until a valid one"),
              std::string::npos)
        << upto;
    // Without the option the same text is no move: the position is refused.
    s.send("setoption name UCI_Chess960 value false\nposition fen rk6/8/8/8/8/8/8/RK6 w - - 0 1 moves b1a1\n"
           "isready\n");
    ASSERT_TRUE(s.wait_for("readyok\n", 30000, &upto)) << s.rest();
    EXPECT_NE(upto.find("info string"), std::string::npos) << upto;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(30000), 0);
}

TEST(Chess960, XboardSession) {
    Session s;
    s.send("xboard\nprotover 2\n");
    ASSERT_TRUE(s.wait_for("variants=\"normal,fischerandom\"", 30000)) << s.rest();
    ASSERT_TRUE(s.wait_for("feature done=1\n", 30000)) << s.rest();
    // White castles queen side with O-O-O; the engine (Black) has only a
    // castling and king moves, and its move is legal in the position.
    s.send("new\nvariant fischerandom\nforce\nsetboard 1r2k3/8/8/8/8/8/8/1R3KR1 w KQq - 0 1\nO-O-O\n"
           "ping 1\n");
    ASSERT_TRUE(s.wait_for("pong 1\n", 30000)) << s.rest();
    EXPECT_EQ(s.rest().find("Illegal move"), std::string::npos) << s.rest();
    s.send("go\n");
    std::string upto;
    ASSERT_TRUE(s.wait_for("move ", 30000)) << s.rest();
    ASSERT_TRUE(s.wait_for("\n", 30000, &upto)) << s.rest();
    const std::regex move_re("(O-O-O|O-O|[a-h][1-8][a-h][1-8])\n");
    EXPECT_TRUE(std::regex_match(upto, move_re)) << upto;
    // The only mate is the castling with the king staying on g1 (the rook
    // from h1 to f1): sent as O-O.
    s.send("new\nvariant fischerandom\nforce\nsetboard 4rkr1/4p1p1/8/8/8/8/8/6KR w K - 0 1\nsd 3\ngo\n");
    ASSERT_TRUE(s.wait_for("move ", 30000)) << s.rest();
    ASSERT_TRUE(s.wait_for("\n", 30000, &upto)) << s.rest();
    EXPECT_EQ(upto, "O-O\n");
    // Two rooks claiming one right: refused, with the reason.
    s.send("setboard 4k3/8/8/8/8/8/8/4K1RR w GH - 0 1\nping 3\n");
    ASSERT_TRUE(s.wait_for("pong 3\n", 30000, &upto)) << s.rest();
    EXPECT_NE(upto.find("Invalid FEN string: 4k3/8/8/8/8/8/8/4K1RR w GH - 0 1 (two rooks claim one castling right)"),
              std::string::npos)
        << upto;
    // "new" is standard chess again: O-O is no move there.
    s.send("new\nforce\nO-O\nping 2\n");
    ASSERT_TRUE(s.wait_for("pong 2\n", 30000, &upto)) << s.rest();
    EXPECT_NE(upto.find("Error (unknown command): O-O"), std::string::npos) << upto;
    s.send("quit\n");
    EXPECT_EQ(s.wait_exit(30000), 0);
}
