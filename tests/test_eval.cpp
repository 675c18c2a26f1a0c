// The static evaluation: hand-computed terms, the colour mirror term by
// term over the test data and random games, the side to move, the pawn
// hash, and what eval may touch.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "eval.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

namespace {

EvalTerms terms_of(const char* fen, bool mirror_see = false) {
    EvalTerms t;
    eval_terms(board_from_fen(fen), &t, mirror_see);
    return t;
}

std::string fen_of(const Board* board) {
    char fen[256];
    board_to_fen(board, fen);
    return fen;
}

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Colours swapped, ranks flipped, side to move, castling and en passant
// mirrored.
std::string mirror_fen(const std::string& fen) {
    std::vector<std::string> f = split(fen);
    std::vector<std::string> ranks;
    std::string rank;
    for (char ch : f[0]) {
        if (ch == '/') {
            ranks.push_back(rank);
            rank.clear();
        } else {
            rank += isupper((unsigned char)ch) ? (char)tolower(ch) : (char)toupper(ch);
        }
    }
    ranks.push_back(rank);
    std::string out;
    for (size_t i = ranks.size(); i-- > 0;)
        out += ranks[i] + (i ? "/" : "");
    out += f[1] == "w" ? " b " : " w ";
    std::string castle;
    for (char ch : f[2])
        castle += ch == '-' ? ch : isupper((unsigned char)ch) ? (char)tolower(ch) : (char)toupper(ch);
    out += castle + " ";
    if (f[3] == "-")
        out += "-";
    else
        out += std::string(1, f[3][0]) + (char)('1' + '8' - f[3][1]);
    for (size_t i = 4; i < f.size(); i++)
        out += " " + f[i];
    return out;
}

// The first fields of every line of a data file, up to the first " ;"
// (perft files) or the first four fields (EPD).
std::vector<std::string> data_fens(const std::string& name, bool epd) {
    std::vector<std::string> out;
    for (const std::string& line : data_lines(name)) {
        if (epd) {
            std::vector<std::string> f = split(line);
            out.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3]);
        } else {
            out.push_back(line.substr(0, line.find(" ;")));
        }
    }
    return out;
}

// Positions of random legal games (fixed seed) from every perft position:
// promotions, bare kings and odd pawn structures turn up here.
std::vector<std::string> playout_fens() {
    std::vector<std::string> out;
    std::mt19937 rng(20240611);
    static Board board;
    for (const std::string& start : data_fens("perft.epd", false)) {
        for (int game = 0; game < 5; game++) {
            EXPECT_EQ(fen_to_board(&board, start.c_str()), 0);
            for (int ply = 0; ply < 300; ply++) {
                MoveList list;
                gen_moves(&board, &list);
                if (list.nmoves == 0 || board.posp->fifty >= 99)
                    break;
                make_move(&board, list.moves[rng() % (unsigned)list.nmoves]);
                out.push_back(fen_of(&board));
                // Keep the stack shallow: restart from the position itself.
                if (board.nplies > 900) {
                    EXPECT_EQ(fen_to_board(&board, out.back().c_str()), 0);
                }
            }
        }
    }
    return out;
}

const std::vector<std::string>& test_fens() {
    static std::vector<std::string> fens;
    if (fens.empty()) {
        init_tables();
        for (const char* name : {"perft.epd", "perftsuite.epd"})
            for (const std::string& f : data_fens(name, false))
                fens.push_back(f);
        for (const std::string& f : data_fens("wac.epd", true))
            fens.push_back(f);
        std::vector<std::string> games = playout_fens();
        fens.insert(fens.end(), games.begin(), games.end());
    }
    return fens;
}

void expect_terms_negated(const EvalTerms& a, const EvalTerms& b, const std::string& where) {
    for (int i = 0; i < NTERMS; i++) {
        EXPECT_EQ(a.term[i].op, -b.term[i].op) << eval_term_names[i] << " (opening) " << where;
        EXPECT_EQ(a.term[i].eg, -b.term[i].eg) << eval_term_names[i] << " (endgame) " << where;
    }
    EXPECT_EQ(a.phase, b.phase) << where;
    EXPECT_EQ(a.score, -b.score) << where;
}

bool same_terms(const EvalTerms& a, const EvalTerms& b, int skip) {
    for (int i = 0; i < NTERMS; i++)
        if (i != skip && (a.term[i].op != b.term[i].op || a.term[i].eg != b.term[i].eg))
            return false;
    return true;
}

TEST(Eval, InitialPositionIsZeroWithEitherSideToMove) {
    init_tables();
    EXPECT_EQ(eval(board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")), 0);
    EXPECT_EQ(eval(board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")), 0);
}

// Every term of a position and of its colour mirror are equal and opposite.
// The one thing that may differ is the attacker order of the exchange on a
// passed pawn's stop square (lowest square first, see the See tests): with
// that order mirrored too the two must agree exactly, so any difference in
// the plain mirror comes from that rule alone, and only in the passer term.
TEST(Eval, ColourMirrorTermByTerm) {
    // Black's rooks on b7 and e4 both reach e7, the stop square of White's
    // e6 pawn, the e4 one once the pawn has left; White's rook on e1 hides
    // behind it. Lowest square first Rb7 takes, and White's queen must
    // retake before the e1 rook can join: the push loses material (45) and
    // the passer gets base value 120. In the mirror the hiding rook's
    // shield goes first, the white rook joins in time and the push is
    // safe: 180.
    std::vector<std::string> fens = test_fens();
    fens.push_back("k7/1r5Q/4P3/8/4r3/8/8/4R2K w - - 0 1");
    int differ_by_order = 0;
    for (const std::string& fen : fens) {
        std::string mfen = mirror_fen(fen);
        Board* board = board_from_fen(fen.c_str());
        EvalTerms t, m, mplain;
        int score = eval_terms(board, &t);
        EXPECT_EQ(score, eval(board)) << fen;
        Board* mirror = board_from_fen(mfen.c_str());
        int mscore = eval_terms(mirror, &m, true);
        EXPECT_EQ(score, mscore) << fen << " | " << mfen;
        expect_terms_negated(t, m, fen + " | " + mfen);
        eval_terms(mirror, &mplain);
        if (mplain.term[TERM_PASSERS].eg != m.term[TERM_PASSERS].eg) {
            differ_by_order++;
            EXPECT_TRUE(same_terms(mplain, m, TERM_PASSERS)) << mfen;
        }
        EXPECT_EQ(mplain.term[TERM_PASSERS].op, m.term[TERM_PASSERS].op) << mfen;
    }
    EXPECT_GT(fens.size(), 3000u);
    EXPECT_GE(differ_by_order, 1);
    std::printf("[          ] %zu positions, %d differ by the attacker order only\n", fens.size(), differ_by_order);
}

// The exchange evaluator of every capture and pawn push replays exactly in
// the mirror when the attacker order is mirrored too.
TEST(Eval, ColourMirrorExchanges) {
    for (const std::string& fen : test_fens()) {
        Board* board = board_from_fen(fen.c_str());
        MoveList list;
        gen_moves(board, &list);
        std::string mfen = mirror_fen(fen);
        static Board mirror;
        ASSERT_EQ(fen_to_board(&mirror, mfen.c_str()), 0);
        for (int i = 0; i < list.nmoves; i++) {
            Move m = list.moves[i];
            if (!get_capt(m) && get_pc(m) != PAWN)
                continue;
            Move mm = m ^ (56u | 56u << 6);
            if (get_ep_sq(m))
                mm ^= 56u << 21;
            EXPECT_EQ(see(board, m, board->color), see_ordered(&mirror, mm, mirror.color, true)) << fen;
        }
    }
}

// Black to move is the negation of White to move. Only the rule of the
// square reads the side to move, and it is asked only when a side has no
// pieces left against a passed pawn; there only the passer term may differ.
TEST(Eval, SideToMoveNegates) {
    int compared = 0, differ = 0;
    static Board white, black;
    for (const std::string& fen : test_fens()) {
        std::vector<std::string> f = split(fen);
        std::string w = f[0] + " w - -", b = f[0] + " b - -";
        // The reader refuses a position whose side not to move is in check.
        if (fen_to_board(&white, w.c_str()) != 0 || fen_to_board(&black, b.c_str()) != 0)
            continue;
        compared++;
        EvalTerms tw, tb;
        int sw = eval_terms(&white, &tw);
        int sb = eval_terms(&black, &tb);
        if (white.material[WHITE] != 0 && white.material[BLACK] != 0) {
            EXPECT_EQ(sw, -sb) << fen;
            EXPECT_TRUE(same_terms(tw, tb, -1)) << fen;
        } else {
            EXPECT_TRUE(same_terms(tw, tb, TERM_PASSERS)) << fen;
            differ += sw != -sb;
        }
    }
    EXPECT_GT(compared, 3000);
    std::printf("[          ] %d positions compared, %d differ by the rule of the square\n", compared, differ);
}

// Cold, warm and with a foreign entry in the slot, the score is the same.
TEST(PawnHash, ChangesNothing) {
    for (const std::string& fen : test_fens()) {
        Board* board = board_from_fen(fen.c_str());
        u64 key = board->posp->pawn_key;
        PawnEntry* e = &pawn_hash[key & (PAWN_HASH_SIZE - 1)];
        *e = PawnEntry{0, PAWN_HASH_EMPTY, 0, 0};
        int cold = eval(board);
        if (key != PAWN_HASH_EMPTY) {
            EXPECT_EQ(e->key, key) << fen;
        }
        EXPECT_EQ(eval(board), cold) << fen;
        *e = PawnEntry{~0ULL, key ^ (1ULL << 40), 12345, -6789};
        EXPECT_EQ(eval(board), cold) << fen;
        EXPECT_EQ(e->key, key) << fen;
    }
}

// The entry keeps the king shelter and storm for the last king square of
// each colour: after a king move the terms are those of the new square
// whether the entry held the old square's terms or nothing.
TEST(PawnHash, ShelterOfTheKingSquareAsked) {
    int compared = 0;
    static Board board;
    for (const std::string& fen : test_fens()) {
        copy_board(&board, board_from_fen(fen.c_str()));
        MoveList list;
        gen_moves(&board, &list);
        for (int i = 0; i < list.nmoves; i++) {
            Move m = list.moves[i];
            if (get_pc(m) != KING)
                continue;
            make_move(&board, m);
            PawnEntry* e = &pawn_hash[board.posp->pawn_key & (PAWN_HASH_SIZE - 1)];
            *e = PawnEntry{0, PAWN_HASH_EMPTY, 0, 0};
            EvalTerms cold, warm, again;
            int cold_score = eval_terms(&board, &cold);
            undo_move(&board);
            *e = PawnEntry{0, PAWN_HASH_EMPTY, 0, 0};
            eval(&board);   // the entry now holds the other king square
            make_move(&board, m);
            int warm_score = eval_terms(&board, &warm);
            EXPECT_EQ(warm_score, cold_score) << fen << " " << get_from(m) << "-" << get_to(m);
            EXPECT_TRUE(same_terms(warm, cold, -1)) << fen;
            EXPECT_EQ(eval(&board), cold_score) << fen;
            eval_terms(&board, &again);
            EXPECT_TRUE(same_terms(again, cold, -1)) << fen;
            compared += cold.term[TERM_SHELTER].op != 0 && get_capt(m) != PAWN;
            undo_move(&board);
        }
    }
    EXPECT_GT(compared, 1000);
    std::printf("[          ] %d king moves with a shelter term compared\n", compared);
    clear_pawn_hash();
}

TEST(PawnHash, EmptyMarkerAndKeyZero) {
    init_tables();
    clear_pawn_hash();
    for (int i = 0; i < PAWN_HASH_SIZE; i++) {
        ASSERT_EQ(pawn_hash[i].key, PAWN_HASH_EMPTY);
        ASSERT_EQ(pawn_hash[i].passers, 0u);
        ASSERT_EQ(pawn_hash[i].op, 0);
        ASSERT_EQ(pawn_hash[i].eg, 0);
    }

    // No pawns: key 0 is stored and found like any other key.
    Board* board = board_from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    ASSERT_EQ(board->posp->pawn_key, 0u);
    eval(board);
    EXPECT_EQ(pawn_hash[0].key, 0u);
    EXPECT_EQ(pawn_hash[0].op, 0);
    pawn_hash[0].op = 240;
    EvalTerms t;
    eval_terms(board, &t);
    EXPECT_EQ(t.term[TERM_PAWNS].op, 240);
    pawn_hash[0].op = 0;

    // A pawn key of 1 is never a hit, and an empty slot stays empty.
    Board copy;
    copy_board(&copy, board_from_fen("4k3/pp6/8/8/8/8/6PP/4K3 w - - 0 1"));
    int real = eval(&copy);
    copy.posp->pawn_key = PAWN_HASH_EMPTY;
    pawn_hash[1] = PawnEntry{0, PAWN_HASH_EMPTY, 999, 999};
    EXPECT_EQ(eval(&copy), real);
    EXPECT_EQ(pawn_hash[1].op, 999);
    EXPECT_EQ(pawn_hash[1].key, PAWN_HASH_EMPTY);
    clear_pawn_hash();
}

// eval reads the board's pieces, material, phase, side to move and the
// current pawn key, and nothing else: the rest of the stack may hold
// anything. It changes nothing in the board and allocates nothing.
TEST(Eval, TouchesOnlyTheBoardAndThePawnHash) {
    const std::vector<std::string>& fens = test_fens();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    size_t heap_before = mallinfo2().uordblks;
#endif
    static Board board, before;
    for (const std::string& fen : fens) {
        ASSERT_EQ(fen_to_board(&board, fen.c_str()), 0);
        int score = eval(&board);
        copy_board(&before, &board);
        PosInfo* p = board.posp;
        u64 pawn_key = p->pawn_key;
        memset((void*)board.pos, 0xa5, sizeof(board.pos));
        p->pawn_key = pawn_key;
        EXPECT_EQ(eval(&board), score) << fen;
        EXPECT_EQ(memcmp((const void*)&before, (const void*)&board, offsetof(Board, posp)), 0) << fen;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    EXPECT_EQ(mallinfo2().uordblks, heap_before);
#endif
}

struct TermCase {
    const char* what;
    const char* fen;
    int term;
    int op;
    int eg;
};

void check_terms(const TermCase* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        EvalTerms t = terms_of(cases[i].fen);
        EXPECT_EQ(t.term[cases[i].term].op, cases[i].op) << cases[i].what << ": " << cases[i].fen;
        EXPECT_EQ(t.term[cases[i].term].eg, cases[i].eg) << cases[i].what << ": " << cases[i].fen;
    }
}

// White's king on g1 (a1) against Black's queen and rook; White has no
// queen, so only White's shelter is scored.
const TermCase shelter_cases[] = {
    {"f2 g2 h2: nothing to pay, but never 0", "kqr5/8/8/8/8/8/5PPP/6K1 w - - 0 1", TERM_SHELTER, -11, 0},
    {"h3: 11, which is all", "kqr5/8/8/8/8/7P/5PP1/6K1 w - - 0 1", TERM_SHELTER, -11, 0},
    {"g3 on the king's file costs twice", "kqr5/8/8/8/8/6P1/5P1P/6K1 w - - 0 1", TERM_SHELTER, -22, 0},
    {"g4 on the king's file", "kqr5/8/8/8/6P1/8/5P1P/6K1 w - - 0 1", TERM_SHELTER, -40, 0},
    {"only the rearmost pawn of a file counts", "kqr5/8/8/8/8/6P1/5PPP/6K1 w - - 0 1", TERM_SHELTER, -11, 0},
    {"no pawn on the king's file", "kqr5/8/8/8/8/8/5P1P/6K1 w - - 0 1", TERM_SHELTER, -72, 0},
    {"no shelter at all", "kqr5/8/8/8/8/8/8/6K1 w - - 0 1", TERM_SHELTER, -144, 0},
    {"a corner king has two files", "kqr5/8/8/8/8/8/PP6/K7 w - - 0 1", TERM_SHELTER, -11, 0},
    {"a corner king without its file's pawn", "kqr5/8/8/8/8/8/1P6/K7 w - - 0 1", TERM_SHELTER, -72, 0},
    {"Black's shelter, as White minus Black", "6k1/5pp1/7p/8/8/8/8/KQR5 w - - 0 1", TERM_SHELTER, 11, 0},
    {"storm: f3 60, g4 30, h5 10, f7 nothing", "kqr5/5p2/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_STORM, -100, 0},
    {"with the storm", "kqr5/5p2/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_SHELTER, -11, 0},
    {"queen and knight: still scored", "kqn5/8/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_STORM, -100, 0},
    {"queen alone: 975 is not enough", "kq6/8/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_SHELTER, 0, 0},
    {"queen alone: no storm either", "kq6/8/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_STORM, 0, 0},
    {"two rooks without a queen", "krr5/8/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_SHELTER, 0, 0},
    {"two rooks without a queen: no storm", "krr5/8/8/7p/6p1/5p2/5PPP/6K1 w - - 0 1", TERM_STORM, 0, 0},
};

TEST(Eval, KingShelterAndStorm) { check_terms(shelter_cases, std::size(shelter_cases)); }

const TermCase piece_cases[] = {
    {"bishops on c1 and f1: one of each colour", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", TERM_BISHOP_PAIR, 50, 50},
    {"bishops on c1 and e3: one colour", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", TERM_BISHOP_PAIR, 0, 0},
    {"Black's pair", "2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", TERM_BISHOP_PAIR, -50, -50},
    // Weights 12 (queen on the h-file), 3 (knight on f7), 3 (bishop on g6),
    // 0 (rook); the zone around g8 holds e8, f7, g6, h7 and h8 of White's
    // attacks and Black covers none: n = 10, x = 18 + 180/12 = 33, 1089/11.
    {"king attack", "6k1/8/8/4N2Q/8/8/8/RB2K3 w - - 0 1", TERM_KING_ATTACK, 99, 0},
    {"king attack needs more than the queen", "6k1/8/8/7Q/8/8/8/4K3 w - - 0 1", TERM_KING_ATTACK, 0, 0},
    // Bishop a7 (b8, b6: mobility 2) shut in by b6: -8 + 10 - 30 - 100.
    {"bishop trapped on a7", "4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", TERM_BISHOPS, -128, -132},
    {"bishop trapped on b8 by c7", "1B2k3/2p5/8/8/8/8/8/4K3 w - - 0 1", TERM_BISHOPS, -128, -132},
    {"a pawn on the a-file traps nothing", "1B2k3/p7/8/8/8/8/8/4K3 w - - 0 1", TERM_BISHOPS, -3, -7},
    {"bishop on a6 half trapped by b5", "4k3/8/B7/1p6/8/8/8/4K3 w - - 0 1", TERM_BISHOPS, -71, -74},
    {"bishop on c1 behind d2 with d3 taken", "4k3/8/8/8/8/3N4/3P4/2B1K3 w - - 0 1", TERM_BISHOPS, -86, -29},
    {"bishop on c1 behind d2, d3 free", "4k3/8/8/8/8/8/3P4/2B1K3 w - - 0 1", TERM_BISHOPS, -36, -29},
    // Rook h1 beside its king on f1: -6, open file 10/10, mobility 8.
    {"rook trapped by its king", "4k3/8/8/8/8/8/8/5K1R w - - 0 1", TERM_ROOKS, -44, 14},
    {"rook on the seventh against a king on the eighth", "4k3/3R4/8/8/8/8/8/4K3 w - - 0 1", TERM_ROOKS, 57, 78},
    {"rook on a half-open file next to the king's", "4k3/3p4/8/8/8/8/8/3RK3 w - - 0 1", TERM_ROOKS, 17, 8},
    // Knight d5, mobility 8: 20 + 32 - 16 and 10 + 32 - 16, outpost 10.
    {"knight outpost held by two pawns", "4k3/8/8/3N4/2P1P3/8/8/4K3 w - - 0 1", TERM_KNIGHTS, 56, 46},
    {"knight outpost held by one pawn", "4k3/8/8/3N4/2P5/8/8/4K3 w - - 0 1", TERM_KNIGHTS, 46, 36},
    {"queen: square and tropism 8", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", TERM_QUEENS, -3, -6},
};

TEST(Eval, PieceTerms) { check_terms(piece_cases, std::size(piece_cases)); }

TEST(Eval, AttackMaskAndWeight) {
    Board* board = board_from_fen("6k1/8/8/4N2Q/8/8/8/RB2K3 w - - 0 1");
    int weight = -1;
    u64 att = get_attack_mask(board, WHITE, &weight);
    EXPECT_EQ(weight, 18);
    for (int sq : {4, 7, 13, 15, 22})   // e8, h8, f7, h7, g6
        EXPECT_TRUE(att & bit64[sq]) << sq;
    for (int sq : {51, 53})             // d2, f2: only the king's
        EXPECT_FALSE(att & bit64[sq]) << sq;
    EXPECT_EQ(get_attack_mask(board, BLACK, &weight), 0u);
    EXPECT_EQ(weight, 0);
}

TEST(Eval, PhaseBlend) {
    // Extra queens push the phase below 0: pure opening score.
    EvalTerms t = terms_of("rnbqkbnr/pppppppp/8/8/8/8/QQ6/RNBQKBNR w KQkq - 0 1");
    int op = 0, eg = 0;
    for (const ScorePair& p : t.term) {
        op += p.op;
        eg += p.eg;
    }
    EXPECT_EQ(board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/QQ6/RNBQKBNR w KQkq - 0 1")->phase, -8);
    EXPECT_EQ(t.phase, 0);
    EXPECT_EQ(t.score, op);
    EXPECT_NE(op, eg);

    // Kings and pawns only: pure endgame score.
    t = terms_of("4k3/pppp4/8/8/8/8/PPP5/4K3 w - - 0 1");
    op = eg = 0;
    for (const ScorePair& p : t.term) {
        op += p.op;
        eg += p.eg;
    }
    EXPECT_EQ(t.phase, 24);
    EXPECT_EQ(t.score, eg);
    EXPECT_NE(op, eg);
}

// Pawn structure (White minus Black), worked out by hand.
const TermCase pawn_cases[] = {
    // e4: 70 + 25, isolated on an open file -20; endgame 90 - 20.
    {"isolated pawn", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", TERM_PAWNS, 75, 70},
    // e3 behind e4: 70 + 15 - 10 doubled - 10 isolated on a closed file;
    // endgame 70 - 20.
    {"doubled pawns", "4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1", TERM_PAWNS, 140, 120},
    // e4 is a candidate: d4 beside it equals f6 ahead, bonus 26 gives
    // 5 + 1428/256 = 10 and 100 + 2728/256 = 110. d4 is passed; f6 is
    // isolated (50, 70).
    {"candidate passed pawn", "4k3/8/5p2/8/3PP3/8/8/4K3 w - - 0 1", TERM_PAWNS, 150, 130},
    {"no candidate without a pawn beside it", "4k3/8/5p2/8/4P3/8/8/4K3 w - - 0 1", TERM_PAWNS, 25, 0},
    // e3 can step up to d4's side: e4 is free and unattacked.
    {"catching up in one step", "4k3/8/5p2/8/3P4/4P3/8/4K3 w - - 0 1", TERM_PAWNS, 130, 110},
    // A black knight on e4 is no pawn: the step is still open.
    {"only pawns block the step", "4k3/8/5p2/8/3Pn3/4P3/8/4K3 w - - 0 1", TERM_PAWNS, 130, 110},
    // f5 guards e4: e3 is backward, -16 on an open file and -10.
    {"backward pawn", "4k3/8/8/5p2/3P4/4P3/8/4K3 w - - 0 1", TERM_PAWNS, 114, 100},
    // e2 reaches d4's side with the double step.
    {"catching up with the double step", "4k3/8/5p2/8/3P4/8/4P3/4K3 w - - 0 1", TERM_PAWNS, 120, 110},
    {"double step guarded: backward", "4k3/8/8/5p2/3P4/8/4P3/4K3 w - - 0 1", TERM_PAWNS, 104, 100},
    // A pawn on its last rank: 70, isolated -20; passed with bonus 0, so
    // only the fixed passer terms 10 and 20.
    {"white pawn on its last rank", "P3k3/8/8/8/8/8/8/4K3 w - - 0 1", TERM_PAWNS, 50, 70},
    {"white pawn on its last rank, passer", "P3k3/8/8/8/8/8/8/4K3 w - - 0 1", TERM_PASSERS, 10, 20},
    {"black pawn on its last rank", "4k3/8/8/8/8/8/8/p3K3 b - - 0 1", TERM_PAWNS, -50, -70},
    {"black pawn on its last rank, passer", "4k3/8/8/8/8/8/8/p3K3 b - - 0 1", TERM_PASSERS, -10, -20},
};

TEST(PawnStructure, HandComputed) { check_terms(pawn_cases, std::size(pawn_cases)); }

// The pawn terms of a structure and of its colour mirror cancel.
TEST(PawnStructure, MirrorCancels) {
    for (const TermCase& c : pawn_cases) {
        EvalTerms m = terms_of(mirror_fen(c.fen).c_str());
        EXPECT_EQ(m.term[c.term].op, -c.op) << c.what;
        EXPECT_EQ(m.term[c.term].eg, -c.eg) << c.what;
    }
}

struct SquareCase {
    const char* what;
    const char* fen;
    int color;
    int sq;
    bool expected;
};

const SquareCase square_cases[] = {
    {"a4, king 5 away, White to move", "8/8/8/8/P7/5k2/8/K7 w - - 0 1", WHITE, 32, true},
    {"a4, king 5 away, Black to move", "8/8/8/8/P7/5k2/8/K7 b - - 0 1", WHITE, 32, false},
    {"a4, king 6 away, Black to move", "8/8/8/8/P7/6k1/8/K7 b - - 0 1", WHITE, 32, true},
    {"b2 races from b3, White to move", "8/8/8/8/7k/8/1P6/K7 w - - 0 1", WHITE, 49, true},
    {"b2 races from b3, Black to move", "8/8/8/8/7k/8/1P6/K7 b - - 0 1", WHITE, 49, false},
    {"black h5, king 5 away, Black to move", "k7/8/8/7p/8/2K5/8/8 b - - 0 1", BLACK, 31, true},
    {"black h5, king 5 away, White to move", "k7/8/8/7p/8/2K5/8/8 w - - 0 1", BLACK, 31, false},
    {"a piece in front stops it", "8/8/n7/8/P7/6k1/8/K7 w - - 0 1", WHITE, 32, false},
};

TEST(Passers, RuleOfTheSquare) {
    for (const SquareCase& c : square_cases)
        EXPECT_EQ(unstoppable_passer(board_from_fen(c.fen), c.color, c.sq), c.expected) << c.what;
}

const SquareCase escort_cases[] = {
    {"c6 with the king on c7", "8/2K5/2P5/8/8/8/8/k7 w - - 0 1", WHITE, 18, true},
    {"rook pawn a6 with the king on a7", "8/K7/P7/8/8/8/8/7k w - - 0 1", WHITE, 16, false},
    {"rook pawn a6 with the king on b7", "8/1K6/P7/8/8/8/8/7k w - - 0 1", WHITE, 16, true},
    {"rook pawn h6 with the king on h7", "8/7K/7P/8/8/8/8/k7 w - - 0 1", WHITE, 23, false},
    {"rook pawn h6 with the king on g7", "8/6K1/7P/8/8/8/8/k7 w - - 0 1", WHITE, 23, true},
    {"black rook pawn a3 with the king on a2", "7K/8/8/8/8/p7/k7/8 b - - 0 1", BLACK, 40, false},
    {"black rook pawn a3 with the king on b2", "7K/8/8/8/8/p7/1k6/8 b - - 0 1", BLACK, 40, true},
    {"king beside the pawn only", "8/8/2K5/2P5/8/8/8/k7 w - - 0 1", WHITE, 26, false},
};

TEST(Passers, KingEscort) {
    for (const SquareCase& c : escort_cases)
        EXPECT_EQ(king_passer(board_from_fen(c.fen), c.color, c.sq), c.expected) << c.what;
}

// White's pawn on e6 (bonus 154): opening (9240 + 128)/256 + 10 = 46;
// endgame 20 + ((v + 20 * 6 - 5 * 6) * 154 + 128)/256 with the kings on h1
// and a1, both 6 steps from e7.
TEST(Passers, BaseValue) {
    struct {
        const char* what;
        const char* fen;
        int eg;
    } cases[] = {
        {"unstoppable against a bare king: 920", "8/8/4P3/8/8/8/8/K6k w - - 0 1", 20 + 608},
        {"a knight left: free stop square, 180", "n7/8/4P3/8/8/8/8/K6k w - - 0 1", 20 + 162},
        {"stop square lost in the exchange: 120", "6n1/8/4P3/8/8/8/8/K6k w - - 0 1", 20 + 126},
        {"stop square occupied: 120", "8/4n3/4P3/8/8/8/8/K6k w - - 0 1", 20 + 126},
        {"bare king but own piece in front: 120", "8/4B3/4P3/8/8/8/8/K6k w - - 0 1", 20 + 126},
    };
    for (const auto& c : cases) {
        ScorePair s = {0, 0};
        passer_eval(board_from_fen(c.fen), WHITE, 20, &s);
        EXPECT_EQ(s.op, 46) << c.what;
        EXPECT_EQ(s.eg, c.eg) << c.what;
    }
    // Escorted by its king: 920 + 20 * 2 - 5 * 1 = 955, 147198/256 = 574.
    ScorePair s = {0, 0};
    passer_eval(board_from_fen("6k1/3K4/4P3/8/8/8/8/8 w - - 0 1"), WHITE, 20, &s);
    EXPECT_EQ(s.eg, 20 + 574);
}

TEST(Passers, PasserMove) {
    Board* board = board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_FALSE(is_passer_move(board, san_to_move(board, "e4")));
    board = board_from_fen("4k3/p7/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_TRUE(is_passer_move(board, san_to_move(board, "e4")));
    EXPECT_FALSE(is_passer_move(board, san_to_move(board, "Kd2")));
}

}  // namespace
