// Attack tables, legal move generation and the gives-check flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "debug.h"
#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

static u64 sqs(std::initializer_list<const char*> names) {
    u64 bb = 0;
    for (const char* n : names)
        bb |= bit64[get_sq_from_str(n)];
    return bb;
}

static std::vector<std::string> move_strs(const MoveList& list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.nmoves; i++) {
        char s[8];
        move_to_str(list.moves[i], s);
        v.push_back(s);
    }
    return v;
}

static bool has_move(const MoveList& list, const char* str) {
    auto v = move_strs(list);
    return std::find(v.begin(), v.end(), str) != v.end();
}

static Move find_move(const MoveList& list, const char* str) {
    for (int i = 0; i < list.nmoves; i++) {
        char s[8];
        move_to_str(list.moves[i], s);
        if (!strcmp(s, str))
            return list.moves[i];
    }
    return NULLMOVE;
}

TEST(Attacks, SlidersAndMasks) {
    init_tables();
    EXPECT_EQ(rook_attacks(0, 0), (0x0101010101010101ULL | 0xffULL) & ~1ULL);
    EXPECT_EQ(popcount(rook_attacks(0, 0)), 14);
    EXPECT_EQ(rook_attacks(0, bit64[24]), sqs({"b8", "c8", "d8", "e8", "f8", "g8", "h8", "a7", "a6", "a5"}));
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(bishop_attacks(27, b->all_pcs), sqs({"c6", "b7", "e6", "f7", "c4", "b3", "a2", "e4", "f3", "g2"}));
    EXPECT_EQ(connect_mask[60][4], sqs({"e2", "e3", "e4", "e5", "e6", "e7", "e8"}));
    EXPECT_EQ(connect_mask[60][5], 0u);
    EXPECT_EQ(pin_mask[60][52], sqs({"e2", "e3", "e4", "e5", "e6", "e7", "e8"}));
    EXPECT_EQ(move_masks[128 + 56], sqs({"b2"}));
    EXPECT_EQ(move_masks[128 + 0], 0u);
    EXPECT_EQ(move_masks[192 + 63], 0u);
    EXPECT_EQ(move_masks[192 + 0], sqs({"b7"}));
    EXPECT_EQ(move_masks[64 + 0], sqs({"b8", "a7", "b7"}));
    EXPECT_EQ(move_masks[63], sqs({"g3", "f2"}));
    EXPECT_FALSE(board_is_check(b));
    EXPECT_EQ(get_check_mask(b), 0u);
    EXPECT_EQ(get_threat_mask(b, BLACK) & 0xffffffffff000000ULL, 0u);  // nothing on ranks 1 to 5
    EXPECT_EQ(get_threat_mask(b, BLACK) & 0xff0000ULL, 0xff0000ULL);     // the whole sixth rank
    // A king in check along a file cannot step back along it.
    Board* c = board_from_fen("4r2k/8/8/8/8/8/4K3/8 w - -");
    EXPECT_TRUE(get_threat_mask(c, BLACK) & sqs({"e1"}));
}

// Every magic lookup equals the ray walk, for every square and many
// random occupancies.
TEST(Attacks, MagicsMatchRayWalk) {
    init_tables();
    std::mt19937_64 rng(12345);
    for (int sq = 0; sq < 64; sq++)
        for (int i = 0; i < 2000; i++) {
            u64 occ = rng() & rng();
            ASSERT_EQ(bishop_attacks(sq, occ), slow_bishop_attacks(sq, occ)) << sq;
            ASSERT_EQ(rook_attacks(sq, occ), slow_rook_attacks(sq, occ)) << sq;
        }
    int bbits = 0, rbits = 0;
    for (int sq = 0; sq < 64; sq++) {
        bbits += 1 << popcount(magicmoves_b_mask[sq]);
        rbits += 1 << popcount(magicmoves_r_mask[sq]);
    }
    EXPECT_EQ(bbits, 5248);
    EXPECT_EQ(rbits, 102400);
    EXPECT_EQ(magicmoves_b_mask[0], 0x40201008040200ULL);
    EXPECT_EQ(magicmoves_r_mask[0], 0x101010101017eULL);
    EXPECT_EQ(magicmoves_r_mask[3], 0x8080808080876ULL);
}

TEST(MoveGen, InitialOrder) {
    Board* b = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    MoveList list;
    gen_moves(b, &list);
    std::vector<std::string> expect = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
                                       "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    EXPECT_EQ(move_strs(list), expect);
}

// The full order: king, castlings, single pushes, double pushes, captures of
// the first side, of the second side, knights, diagonal sliders, straight sliders.
TEST(MoveGen, GroupOrder) {
    Board* b = board_from_fen("4k3/8/8/3p1p2/4P3/8/P7/R3K2R w KQ - 0 1");
    MoveList list;
    gen_moves(b, &list);
    std::vector<std::string> expect = {
        "e1d2", "e1e2", "e1f2", "e1d1", "e1f1", "e1g1", "e1c1", "e4e5", "a2a3", "a2a4", "e4d5", "e4f5",
        "a1a2" /* placeholder, rook moves follow */};
    auto got = move_strs(list);
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 12),
              std::vector<std::string>(expect.begin(), expect.begin() + 12));
    // Rook moves come last, by from square (a1 before h1), then by to square.
    std::vector<std::string> rooks(got.begin() + 12, got.end());
    std::vector<std::string> sorted = rooks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& x, const std::string& y) {
        int fx = get_sq_from_str(x.c_str()), fy = get_sq_from_str(y.c_str());
        if (fx != fy)
            return fx < fy;
        return get_sq_from_str(x.c_str() + 2) < get_sq_from_str(y.c_str() + 2);
    });
    EXPECT_EQ(rooks, sorted);
    EXPECT_EQ(rooks.front().substr(0, 2), "a1");
}

TEST(MoveGen, Castling) {
    struct Case {
        const char* fen;
        const char* move;
        bool legal;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1", false},       // no right
        {"4k3/8/8/8/2b5/8/8/4K2R w K - 0 1", "e1g1", false},     // f1 attacked
        {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", "e1g1", false},      // g1 occupied
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", true},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", true},
        {"4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", "e1c1", false},      // b1 occupied
        {"1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", true},      // b1 attacked is fine
        {"2r1k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", false},     // c1 attacked
        {"4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", "e1c1", false},      // in check
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8g8", true},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8c8", true},
        {"r3k2r/8/8/8/8/8/6B1/4K3 b kq - 0 1", "e8c8", true},    // a8-h1 diagonal misses c8..e8
        {"r3k2r/8/8/8/8/8/5B2/4K3 b kq - 0 1", "e8c8", true},
        {"r3k2r/8/8/8/8/8/8/4K1R1 b kq - 0 1", "e8g8", false},   // g8 attacked
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        MoveList list;
        gen_moves(b, &list);
        Move m = find_move(list, c.move);
        EXPECT_EQ(m != NULLMOVE && is_castling(m), c.legal) << c.fen << " " << c.move;
    }
}

// A rook taken on its start square takes its castling right along: a rook
// that later arrives there must not castle.
static void play(Board* g, const char* fen, std::initializer_list<const char*> moves) {
    copy_board(g, board_from_fen(fen));
    for (const char* mv : moves) {
        Move m = str_to_move(g, mv);
        ASSERT_GT(m, 1u) << mv;
        make_move(g, m);
    }
}

TEST(MoveGen, CapturedRookLosesItsRight) {
    static Board g;
    // Bxh1 takes white's king-side right; the bishop leaves, black's rook
    // goes to h1 (dropping black's own king-side right).
    play(&g, "r3k2r/8/8/8/8/8/P5b1/R3K2R b KQkq - 0 1", {"g2h1", "a2a3", "h1g2", "a3a4", "h8h1"});
    EXPECT_EQ(g.posp->castle_rights, WHITE_OOO | BLACK_OOO);
    char fen[256];
    board_to_fen(&g, fen);
    EXPECT_STREQ(fen, "r3k3/8/8/8/P7/8/6b1/R3K2r w Qq - 1 4");
    u64 key = g.posp->key;
    comp_hash_key(&g);
    EXPECT_EQ(g.posp->key, key);
    // Another white rook arriving on h1 later, king unmoved: no castling.
    play(&g, "4k3/8/8/7R/8/8/6b1/4K2R b K - 0 1", {"g2h1", "h5h4", "h1d5", "h4h1", "e8e7"});
    EXPECT_EQ(g.posp->castle_rights, 0);
    MoveList list;
    gen_moves(&g, &list);
    EXPECT_FALSE(has_move(list, "e1g1"));
}

TEST(MoveGen, ChecksPinsAndEnPassant) {
    MoveList list;
    // Double check by knight and rook: king moves only, even though the
    // bishop could take the knight.
    gen_moves(board_from_fen("4r2k/8/8/8/8/3n4/2B5/4K3 w - - 0 1"), &list);
    for (int i = 0; i < list.nmoves; i++)
        EXPECT_EQ(get_pc(list.moves[i]), KING);
    EXPECT_GT(list.nmoves, 0);
    // En passant that would expose the king along the rank is illegal...
    Board* b = board_from_fen("8/8/8/K2pP2r/8/8/8/7k w - d6 0 2");
    gen_moves(b, &list);
    EXPECT_FALSE(has_move(list, "e5d6"));
    // ...with the king elsewhere it is generated, capturing a pawn on d5.
    b = board_from_fen("8/8/8/3pP2r/8/8/8/K6k w - d6 0 2");
    gen_moves(b, &list);
    Move ep = find_move(list, "e5d6");
    ASSERT_NE(ep, NULLMOVE);
    EXPECT_EQ(get_capt(ep), PAWN);
    EXPECT_EQ(get_ep_sq(ep), get_sq_from_str("d5"));
    // A pinned piece stays on its line.
    gen_moves(board_from_fen("4r2k/8/8/8/8/8/4B3/4K3 w - - 0 1"), &list);
    for (int i = 0; i < list.nmoves; i++)
        EXPECT_NE(get_pc(list.moves[i]), BISHOP);
    gen_moves(board_from_fen("4r2k/8/8/8/8/8/4R3/4K3 w - - 0 1"), &list);
    EXPECT_TRUE(has_move(list, "e2e8"));
    EXPECT_FALSE(has_move(list, "e2d2"));
    // An inconsistent en-passant square from a FEN never captures anything else.
    b = board_from_fen("4k3/8/8/3nP3/8/8/8/4K3 w - d6 0 1");
    gen_moves(b, &list);
    EXPECT_FALSE(has_move(list, "e5d6") && get_capt(find_move(list, "e5d6")));
}

TEST(MoveGen, PromotionsInOrder) {
    Board* b = board_from_fen("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    MoveList list;
    gen_moves(b, &list);
    std::vector<std::string> got = move_strs(list), proms;
    for (auto& s : got)
        if (s.size() == 5)
            proms.push_back(s);
    EXPECT_EQ(proms, (std::vector<std::string>{"a7a8q", "a7a8r", "a7a8b", "a7a8n", "a7b8q", "a7b8r", "a7b8b", "a7b8n"}));
    gen_qs_moves(b, &list);
    EXPECT_EQ(move_strs(list), (std::vector<std::string>{"a7b8q", "a7b8r", "a7b8b", "a7b8n"}));
}

TEST(MoveGen, CheckFlags) {
    struct Case {
        const char* fen;
        const char* move;
        bool check;
    } cases[] = {
        {"7k/8/8/4R3/8/8/8/B3K3 w - - 0 1", "e5e6", true},           // uncovers the bishop's diagonal
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},            // the castled rook checks along the f-file
        {"4k3/8/8/8/8/4P3/8/4RK2 w - - 0 1", "e3e4", false},         // push along the blocked file
        {"4k3/8/8/8/3p4/4P3/8/4RK2 w - - 0 1", "e3d4", true},        // the capture leaves the file
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", true},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", false},
        {"8/8/8/KPp4k/8/8/8/8 w - c6 0 1", "b5c6", false},
        {"8/8/8/RPp4k/8/8/8/4K3 w - c6 0 1", "b5c6", true},          // both pawns leave the rank
    };
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        MoveList list;
        gen_moves(b, &list);
        Move m = find_move(list, c.move);
        ASSERT_NE(m, NULLMOVE) << c.fen << " " << c.move;
        EXPECT_EQ(is_check(m), c.check) << c.fen << " " << c.move;
    }
}

TEST(MoveGen, PieceMoves) {
    Board* b = board_from_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    MoveList list;
    gen_pc_moves(b, &list, KING, 62);
    ASSERT_EQ(list.nmoves, 1);
    EXPECT_TRUE(list.moves[0] & CASTLE_FLAG);
    // The pieces' sets are restored afterwards.
    b = board_from_fen("4k3/8/8/8/8/8/8/Q2BKR2 w - - 0 1");
    u64 bq = b->pcs[WHITE][BQ], rq = b->pcs[WHITE][RQ];
    gen_pc_moves(b, &list, BISHOP, get_sq_from_str("c2"));
    EXPECT_EQ(list.nmoves, 1);
    gen_pc_moves(b, &list, QUEEN, get_sq_from_str("c3"));
    EXPECT_EQ(list.nmoves, 1);
    gen_pc_moves(b, &list, ROOK, get_sq_from_str("b1"));
    EXPECT_EQ(list.nmoves, 0);
    EXPECT_EQ(b->pcs[WHITE][BQ], bq);
    EXPECT_EQ(b->pcs[WHITE][RQ], rq);
}

// Over many positions: every generated move is legal and its check flag
// is exact; captures-only generation is the capturing part of the full
// list; make and unmake restore everything.
static std::vector<std::string> sample_fens() {
    std::vector<std::string> fens;
    for (const char* file : {"perft.epd", "perftsuite.epd"})
        for (const std::string& line : data_lines(file))
            fens.push_back(line.substr(0, line.find(';')));
    return fens;
}

static void check_position(Board* b) {
    MoveList list, qs;
    gen_moves(b, &list);
    gen_qs_moves(b, &qs);
    ASSERT_EQ(count_moves(b), list.nmoves);
    std::set<Move> caps;
    for (int i = 0; i < list.nmoves; i++) {
        Move m = list.moves[i];
        if (get_capt(m))
            caps.insert(m);
        Board before;
        copy_board(&before, b);
        make_move(b, m);
        // Legal: the side that moved is not in check.
        b->color = !b->color;
        ASSERT_FALSE(board_is_check(b)) << "illegal move";
        b->color = !b->color;
        ASSERT_EQ(board_is_check(b), is_check(m)) << "check flag";
        ASSERT_EQ(b->posp->in_check, is_check(m));
        ASSERT_TRUE(board_is_ok(b));
        u64 key = b->posp->key, pkey = b->posp->pawn_key;
        comp_hash_key(b);
        ASSERT_EQ(b->posp->key, key);
        ASSERT_EQ(b->posp->pawn_key, pkey);
        undo_move(b);
        ASSERT_EQ(memcmp((const void*)b, (const void*)&before, offsetof(Board, posp)), 0);
        ASSERT_EQ(b->posp, &b->pos[b->nplies]);
        ASSERT_EQ(memcmp(b->posp, before.posp, sizeof(PosInfo)), 0);
    }
    if (!b->posp->in_check) {
        std::set<Move> q(qs.moves, qs.moves + qs.nmoves);
        ASSERT_EQ(q, caps);
        // The first quiescence ply's list: the full list's captures,
        // promotions and checks, in its order, each with its place in it.
        MoveList part;
        uint8_t place[MAX_MOVES];
        ASSERT_EQ(gen_qs_check_moves(b, &part, place), list.nmoves);
        int j = 0;
        for (int i = 0; i < list.nmoves; i++) {
            Move m = list.moves[i];
            if (!get_capt(m) && !get_prom(m) && !is_check(m))
                continue;
            ASSERT_LT(j, part.nmoves);
            ASSERT_EQ(part.moves[j], m) << "entry " << j;
            ASSERT_EQ(place[j], i) << "entry " << j;
            j++;
        }
        ASSERT_EQ(j, part.nmoves);
    }
}

TEST(MoveGen, EveryMoveOfManyPositions) {
    init_tables();
    std::mt19937 rng(2024);
    static Board b;
    for (const std::string& fen : sample_fens()) {
        ASSERT_EQ(fen_to_board(&b, fen.c_str()), 0) << fen;
        // A short random playout from each position.
        for (int ply = 0; ply < 40; ply++) {
            check_position(&b);
            if (HasFatalFailure()) {
                char f[256];
                board_to_fen(&b, f);
                FAIL() << f;
            }
            MoveList list;
            gen_moves(&b, &list);
            if (!list.nmoves)
                break;
            make_move(&b, list.moves[rng() % list.nmoves]);
        }
    }
}

TEST(MoveGen, NeverMoreThanTheListHolds) {
    // The richest positions a FEN may hold stay far below 256 moves.
    Board* b = board_from_fen("3Q4/1Q4Q1/4Q3/2Q4R/Q4Q2/3Q4/1Q4Rp/1K1BBNNk w - - 0 1");
    MoveList list;
    gen_moves(b, &list);
    EXPECT_EQ(list.nmoves, 218);
}

// The search tries the table's move before it generates anything: the
// legality test must accept exactly the words gen_moves lists, and the
// quick proof of two moves must never be wrong. Over the perft positions
// and short playouts from them, every word that could come from a table
// entry is tried: each listed move, each with one bit flipped, every
// origin-destination pair of the side to move with the flag bits each
// move kind may carry, moves listed in earlier positions, and random
// values.
static void check_legality_test(const Board* b, const std::vector<Move>& pool, std::mt19937& rng) {
    MoveList list;
    gen_moves(b, &list);
    const std::set<Move> legal(list.moves, list.moves + list.nmoves);
    auto agree = [&](Move m) {
        ASSERT_EQ(is_legal_move(b, m), legal.count(m) == 1) << "word 0x" << std::hex << m;
    };
    for (int i = 0; i < list.nmoves; i++) {
        agree(list.moves[i]);
        for (int bit = 0; bit < 32; bit++)
            agree(list.moves[i] ^ (1u << bit));
    }
    const int stm = b->color;
    for (u64 own = b->pcs[stm][ALL]; own;) {
        const int from = pop_lsb(&own), pc = b->mailbox[from];
        for (int to = 0; to < 64; to++) {
            Move base = simple_move(pc, from, to, 0);
            for (int capt = 0; capt <= KING; capt++) {
                Move m = base | (Move)capt << 15;
                agree(m);
                agree(m | CHECK_FLAG);
                if (pc == PAWN) {
                    for (int prom = KNIGHT; prom <= QUEEN; prom++) {
                        agree(m | (Move)prom << 18);
                        agree(m | (Move)prom << 18 | CHECK_FLAG);
                    }
                    const int victim = stm == WHITE ? to + 8 : to - 8;
                    if (is_on_board(victim)) {
                        agree(m | (Move)victim << 21);
                        agree(m | (Move)victim << 21 | CHECK_FLAG);
                    }
                }
                if (pc == KING) {
                    for (Move f : {CASTLE_FLAG, CASTLE_FLAG | LONG_CASTLE_FLAG, LONG_CASTLE_FLAG}) {
                        agree(m | f);
                        agree(m | f | CHECK_FLAG);
                    }
                }
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
    for (int i = 0; i < 200 && !pool.empty(); i++)
        agree(pool[rng() % pool.size()]);
    for (int i = 0; i < 200; i++)
        agree((Move)rng());
    if (has_two_moves(b)) {
        ASSERT_FALSE(b->posp->in_check);
        ASSERT_GE(list.nmoves, 2);
    }
}

TEST(MoveGen, LegalityTestAgreesWithTheList) {
    init_tables();
    std::mt19937 rng(77);
    static Board b;
    std::vector<Move> pool;
    int positions = 0, proofs = 0, in_check = 0;
    for (const std::string& fen : sample_fens()) {
        ASSERT_EQ(fen_to_board(&b, fen.c_str()), 0) << fen;
        for (int ply = 0; ply < 40; ply++) {
            check_legality_test(&b, pool, rng);
            if (HasFatalFailure()) {
                char f[256];
                board_to_fen(&b, f);
                FAIL() << f;
            }
            positions++;
            proofs += has_two_moves(&b);
            in_check += b.posp->in_check;
            MoveList list;
            gen_moves(&b, &list);
            if (!list.nmoves)
                break;
            pool.insert(pool.end(), list.moves, list.moves + list.nmoves);
            make_move(&b, list.moves[rng() % list.nmoves]);
        }
    }
    // The sample reaches checks, and the proof holds in many positions (most
    // of the perft positions are sparse endings, where it often cannot).
    EXPECT_GT(in_check, 100);
    EXPECT_GT(proofs, positions / 4);
}

// Both checks over the Chess960 positions and playouts from them: castling
// from anywhere on the back rank, onto the rook's square or staying put.
TEST(MoveGen, Chess960EveryMoveAndLegality) {
    init_tables();
    struct Mode {
        Mode() { set_chess960(true); }
        ~Mode() { set_chess960(false); }
    } mode;
    std::mt19937 rng(960);
    static Board b;
    std::vector<Move> pool;
    int castles = 0;
    for (const std::string& line : data_lines("perft960.epd")) {
        const std::string fen = line.substr(0, line.find(';'));
        ASSERT_EQ(fen_to_board(&b, fen.c_str()), 0) << fen;
        for (int ply = 0; ply < 12; ply++) {
            check_position(&b);
            check_legality_test(&b, pool, rng);
            if (HasFatalFailure()) {
                char f[256];
                board_to_fen(&b, f);
                FAIL() << f;
            }
            MoveList list;
            gen_moves(&b, &list);
            if (!list.nmoves)
                break;
            pool.insert(pool.end(), list.moves, list.moves + list.nmoves);
            // Castle whenever possible, so that the playouts go on from there.
            int pick = (int)(rng() % list.nmoves);
            for (int i = 0; i < list.nmoves; i++)
                if (is_castling(list.moves[i]))
                    pick = i;
            castles += is_castling(list.moves[pick]);
            make_move(&b, list.moves[pick]);
        }
    }
    EXPECT_GT(castles, 50);
}

// The cases the generator treats apart, one small position each, through
// the same exhaustive comparison; the list shows that each position holds
// the case: the move named first is listed, the one named second is not.
TEST(MoveGen, LegalityTestSpecialMoves) {
    init_tables();
    struct Case {
        const char* fen;
        const char* listed;
        const char* unlisted;
    };
    const Case cases[] = {
        // En passant taking both pawns off the king's rank would expose it.
        {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5b6", "b5c6"},
        // En passant taking the checking pawn; a push does not help.
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", "e4e3"},
        // Castling through an attacked square, and the other castling.
        {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", "e1c1", "e1g1"},
        // A pinned rook moves along its pin only; a pinned knight not at all.
        {"4k3/4r3/8/8/8/4R3/8/4K3 w - - 0 1", "e3e7", "e3d3"},
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e1d1", "e2c3"},
        // Promotions (four words, one of them checking); a blocked double step.
        {"6k1/P7/8/8/8/4n3/4P3/4K3 w - - 0 1", "a7a8q", "e2e4"},
        // Double check: only the king moves.
        {"4k3/8/8/8/8/5n2/8/R3K2r w Q - 0 1", "e1e2", "a1a8"},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        Board* b = board_from_fen(c.fen);
        MoveList list;
        gen_moves(b, &list);
        EXPECT_NE(find_move(list, c.listed), NULLMOVE) << c.fen << " " << c.listed;
        EXPECT_EQ(find_move(list, c.unlisted), NULLMOVE) << c.fen << " " << c.unlisted;
        check_legality_test(b, {}, rng);
        if (HasFatalFailure())
            FAIL() << c.fen;
    }
}
