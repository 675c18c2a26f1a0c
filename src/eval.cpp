// eval.cpp - static evaluation, pawn structure and passed pawns with the
// pawn hash, and the static exchange evaluator.
//
// Every term is computed for White, the accumulators are negated, the same
// term is computed for Black and they are negated again, so that a term
// always adds from the point of view of the side it scores and the sums end
// as White minus Black. The opening and endgame sums are blended by phase
// at the end. The pawn structure depends on the pawns alone and is cached
// by pawn key, and so is each king's shelter and pawn storm for the king
// square last scored; passed pawns also depend on kings and pieces and are
// scored at every call.
#include "eval.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "makemove.h"
#include "movegen.h"

// The evaluation's pieces are inlined into eval, so that its accumulators
// stay in registers.
#if defined(__GNUC__)
#define EVAL_INLINE inline __attribute__((always_inline))
#else
#define EVAL_INLINE inline
#endif

u64 fwd_mask[2][64];
u64 pawn_shelter[2][64];
u64 passer[2][64];
u64 backw_pawn[2][64];
u64 ka_mask[64];
// By the square of a side's king, as the side sees the board: the rook
// squares where that king shuts its rook in. A rook on a1, b1 or a2 is shut
// in by its king on b1 or c1, one on h1, g1 or h2 by its king on f1 or g1.
static u64 rook_shut_in[64];
// The number of files plus the number of ranks between two squares, and
// the king's distance (get_distance) between them.
static uint8_t file_rank_distance[64][64];
static uint8_t square_distance[64][64];
PawnEntry* pawn_hash = nullptr;

const char* const eval_term_names[NTERMS] = {
    "material", "shelter", "storm",       "knights", "bishops", "rooks",
    "queens",   "king",    "bishop pair", "pawns",   "passers", "king attack",
};

static const u64 FILE_A = 0x0101010101010101ULL;
static const u64 FILE_H = FILE_A << 7;
static const u64 file_mask[8] = {FILE_A,      FILE_A << 1, FILE_A << 2, FILE_A << 3,
                                 FILE_A << 4, FILE_A << 5, FILE_A << 6, FILE_A << 7};
// The squares of the adjacent files, by file.
static const u64 isolated_pawn[8] = {
    file_mask[1],
    file_mask[0] | file_mask[2],
    file_mask[1] | file_mask[3],
    file_mask[2] | file_mask[4],
    file_mask[3] | file_mask[5],
    file_mask[4] | file_mask[6],
    file_mask[5] | file_mask[7],
    file_mask[6],
};
static const u64 seventh_rank[2] = {0x000000000000ff00ULL, 0x00ff000000000000ULL};
static const u64 eighth_rank[2] = {0x00000000000000ffULL, 0xff00000000000000ULL};
// One colour of squares (a8 is in it); a bishop pair needs one bishop in it
// and one outside.
static const u64 light_squares = 0xaa55aa55aa55aa55ULL;

// By relative rank index, 0 = the side's 1st rank.
static constexpr int passer_bonus[8] = {0, 0, 0, 26, 77, 154, 256, 0};
// A passed pawn's opening term, by the same rank index: its bonus scaled to
// 60 of 256, plus 10.
struct PasserOpTable {
    int v[8];
    constexpr PasserOpTable() : v() {
        for (int r = 0; r < 8; r++)
            v[r] = (passer_bonus[r] * 60 + 128) / 256 + 10;
    }
};
static constexpr PasserOpTable passer_op;
// By the row of an enemy pawn counted from the side's far edge.
static const int pawn_storm[8] = {0, 0, 0, -10, -30, -60, 0, 0};
// Offsets of the king area, a 5 by 5 grid read row by row.
static const int sq_table[25] = {
    0, 0, -16, 0, 0,
    0, -9, -8, -7, 0,
    -2, -1, 0, 1, 2,
    0, 7, 8, 9, 0,
    0, 0, 16, 0, 0,
};

// Piece-square tables by relative square, rank 8 first (White's view).
static const int pcsq_pawn_op[64] = {
    0,   0,  0, 0,  0,  0, 0,  0,
    -15, -5, 0, 5,  5,  0, -5, -15,
    -15, -5, 0, 5,  5,  0, -5, -15,
    -15, -5, 0, 15, 15, 0, -5, -15,
    -15, -5, 0, 25, 25, 0, -5, -15,
    -15, -5, 0, 15, 15, 0, -5, -15,
    -15, -5, 0, 5,  5,  0, -5, -15,
    0,   0,  0, 0,  0,  0, 0,  0,
};
static const int pcsq_knight_op[64] = {
    -135, -25, -15, -10, -10, -15, -25, -135,
    -20,  -10, 0,   5,   5,   0,   -10, -20,
    -5,   5,   15,  20,  20,  15,  5,   -5,
    -5,   5,   15,  20,  20,  15,  5,   -5,
    -10,  0,   10,  15,  15,  10,  0,   -10,
    -20,  -10, 0,   5,   5,   0,   -10, -20,
    -35,  -25, -15, -10, -10, -15, -25, -35,
    -50,  -40, -30, -25, -25, -30, -40, -50,
};
static const int pcsq_knight_eg[64] = {
    -40, -30, -20, -15, -15, -20, -30, -40,
    -30, -20, -10, -5,  -5,  -10, -20, -30,
    -20, -10, 0,   5,   5,   0,   -10, -20,
    -15, -5,  5,   10,  10,  5,   -5,  -15,
    -15, -5,  5,   10,  10,  5,   -5,  -15,
    -20, -10, 0,   5,   5,   0,   -10, -20,
    -30, -20, -10, -5,  -5,  -10, -20, -30,
    -40, -30, -20, -15, -15, -20, -30, -40,
};
static const int pcsq_bishop_op[64] = {
    -8,  -8,  -6,  -4,  -4,  -6,  -8,  -8,
    -8,  0,   -2,  0,   0,   -2,  0,   -8,
    -6,  -2,  4,   2,   2,   4,   -2,  -6,
    -4,  0,   2,   8,   8,   2,   0,   -4,
    -4,  0,   2,   8,   8,   2,   0,   -4,
    -6,  -2,  4,   2,   2,   4,   -2,  -6,
    -8,  0,   -2,  0,   0,   -2,  0,   -8,
    -18, -18, -16, -14, -14, -16, -18, -18,
};
static const int pcsq_bishop_eg[64] = {
    -18, -12, -9, -6, -6, -9, -12, -18,
    -12, -6,  -3, 0,  0,  -3, -6,  -12,
    -9,  -3,  0,  3,  3,  0,  -3,  -9,
    -6,  0,   3,  6,  6,  3,  0,   -6,
    -6,  0,   3,  6,  6,  3,  0,   -6,
    -9,  -3,  0,  3,  3,  0,  -3,  -9,
    -12, -6,  -3, 0,  0,  -3, -6,  -12,
    -18, -12, -9, -6, -6, -9, -12, -18,
};
static const int pcsq_rook_op[64] = {
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
    -6, -3, 0, 3, 3, 0, -3, -6,
};
static const int pcsq_queen_op[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
    -5, -5, -5, -5, -5, -5, -5, -5,
};
static const int pcsq_queen_eg[64] = {
    -24, -16, -12, -8, -8, -12, -16, -24,
    -16, -8,  -4,  0,  0,  -4,  -8,  -16,
    -12, -4,  0,   4,  4,  0,   -4,  -12,
    -8,  0,   4,   8,  8,  4,   0,   -8,
    -8,  0,   4,   8,  8,  4,   0,   -8,
    -12, -4,  0,   4,  4,  0,   -4,  -12,
    -16, -8,  -4,  0,  0,  -4,  -8,  -16,
    -24, -16, -12, -8, -8, -12, -16, -24,
};
static const int pcsq_king_op[64] = {
    -40, -30, -50, -70, -70, -50, -30, -40,
    -30, -20, -40, -60, -60, -40, -20, -30,
    -20, -10, -30, -50, -50, -30, -10, -20,
    -10, 0,   -20, -40, -40, -20, 0,   -10,
    0,   10,  -10, -30, -30, -10, 10,  0,
    10,  20,  0,   -20, -20, 0,   20,  10,
    30,  40,  20,  0,   0,   20,  40,  30,
    40,  50,  30,  10,  10,  30,  50,  40,
};
static const int pcsq_king_eg[64] = {
    -72, -48, -36, -24, -24, -36, -48, -72,
    -48, -24, -12, 0,   0,   -12, -24, -48,
    -36, -12, 0,   12,  12,  0,   -12, -36,
    -24, 0,   12,  24,  24,  12,  0,   -24,
    -24, 0,   12,  24,  24,  12,  0,   -24,
    -36, -12, 0,   12,  12,  0,   -12, -36,
    -48, -24, -12, 0,   0,   -12, -24, -48,
    -72, -48, -36, -24, -24, -36, -48, -72,
};
static const int knight_outpost[64] = {
    0, 0, 0, 0,  0,  0, 0, 0,
    0, 0, 0, 0,  0,  0, 0, 0,
    0, 0, 4, 5,  5,  4, 0, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 0, 0, 0,  0,  0, 0, 0,
    0, 0, 0, 0,  0,  0, 0, 0,
    0, 0, 0, 0,  0,  0, 0, 0,
};

// Squares named in the piece terms, as White sees them.
enum {
    SQ_B8 = 1, SQ_G8 = 6, SQ_A7 = 8, SQ_H7 = 15, SQ_A6 = 16, SQ_H6 = 23, SQ_B5 = 25, SQ_G5 = 30,
    SQ_D3 = 43, SQ_E3 = 44, SQ_A2 = 48, SQ_D2 = 51, SQ_E2 = 52, SQ_H2 = 55,
    SQ_A1 = 56, SQ_B1 = 57, SQ_C1 = 58, SQ_F1 = 61, SQ_G1 = 62, SQ_H1 = 63,
};

// The bishop squares with a term of their own, as White sees them: a7, b8,
// g8, h7 (trapped), a6, h6 (trapped) and c1, f1 (blocked in).
static const u64 bishop_special = (1ULL << SQ_A7) | (1ULL << SQ_B8) | (1ULL << SQ_G8) | (1ULL << SQ_H7) |
                                  (1ULL << SQ_A6) | (1ULL << SQ_H6) | (1ULL << SQ_C1) | (1ULL << SQ_F1);

// The square as colour c sees it: ranks are mirrored for Black.
static inline int rel_sq(int c, int sq) { return sq ^ (56 * c); }
// The square in front of sq for a pawn of colour c.
static inline int front_sq(int c, int sq) { return c == WHITE ? sq - 8 : sq + 8; }

static inline u64 flip_ranks(u64 bb) {
#if defined(__GNUC__)
    return __builtin_bswap64(bb);
#else
    bb = ((bb >> 8) & 0x00ff00ff00ff00ffULL) | ((bb & 0x00ff00ff00ff00ffULL) << 8);
    bb = ((bb >> 16) & 0x0000ffff0000ffffULL) | ((bb & 0x0000ffff0000ffffULL) << 16);
    return (bb >> 32) | (bb << 32);
#endif
}

// Builds one mask per colour and square from a rule on (file distance,
// rank steps forward) of every other square, seen from that colour.
template <class Rule>
static void init_pawn_masks(u64 (*mask)[64], Rule in_mask) {
    for (int c = WHITE; c <= BLACK; c++)
        for (int s = 0; s < 64; s++) {
            u64 m = 0;
            for (int t = 0; t < 64; t++) {
                int df = abs(get_file(t) - get_file(s));
                int fwd = c == WHITE ? get_rank(s) - get_rank(t) : get_rank(t) - get_rank(s);
                if (in_mask(df, fwd))
                    m |= bit64[t];
            }
            mask[c][s] = m;
        }
}

static void init_fwd_masks() {
    init_pawn_masks(fwd_mask, [](int df, int fwd) { return df == 0 && fwd > 0; });
}

static void init_pawn_shelter_masks() {
    init_pawn_masks(pawn_shelter, [](int df, int fwd) { return df <= 1 && fwd >= 0; });
}

static void init_passer_masks() {
    init_pawn_masks(passer, [](int df, int fwd) { return df <= 1 && fwd > 0; });
}

static void init_backward_pawn_masks() {
    init_pawn_masks(backw_pawn, [](int df, int fwd) { return df == 1 && fwd <= 0; });
}

static void init_distance_tables() {
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++) {
            file_rank_distance[a][b] = (uint8_t)(abs(get_file(a) - get_file(b)) + abs(get_rank(a) - get_rank(b)));
            square_distance[a][b] = (uint8_t)get_distance(a, b);
        }
}

static void init_rook_shut_in() {
    for (int k = 0; k < 64; k++) {
        u64 m = 0;
        if (k == SQ_B1 || k == SQ_C1)
            m |= bit64[SQ_A1] | bit64[SQ_B1] | bit64[SQ_A2];
        if (k == SQ_F1 || k == SQ_G1)
            m |= bit64[SQ_H1] | bit64[SQ_G1] | bit64[SQ_H2];
        rook_shut_in[k] = m;
    }
}

static void init_ka_masks() {
    for (int s = 0; s < 64; s++) {
        ka_mask[s] = 0;
        for (int off : sq_table) {
            int t = s + off;
            if (is_on_board(t) && abs(get_file(t) - get_file(s)) <= 2)
                ka_mask[s] |= bit64[t];
        }
    }
}

void init_eval() {
    init_fwd_masks();
    init_pawn_shelter_masks();
    init_passer_masks();
    init_backward_pawn_masks();
    init_ka_masks();
    init_distance_tables();
    init_rook_shut_in();
    // The piece-square values that make_move sums up (pawns are scored
    // with the pawn structure); a rook's endgame value is 0.
    static const int zero[64] = {};
    const int* tables[7][2] = {{zero, zero},
                               {zero, zero},
                               {pcsq_knight_op, pcsq_knight_eg},
                               {pcsq_bishop_op, pcsq_bishop_eg},
                               {pcsq_rook_op, zero},
                               {pcsq_queen_op, pcsq_queen_eg},
                               {pcsq_king_op, pcsq_king_eg}};
    for (int c = WHITE; c <= BLACK; c++)
        for (int t = 0; t < 8; t++)
            for (int s = 0; s < 64; s++) {
                int rs = rel_sq(c, s);
                int32_t v = t < 7 ? pack_pcsq(tables[t][0][rs], tables[t][1][rs]) : 0;
                pcsq_table[c][t][s] = c == WHITE ? v : -v;
            }
    init_pawn_hash();
}

PawnEntry* alloc_pawn_hash() {
    PawnEntry* table = (PawnEntry*)alloc_large(sizeof(PawnEntry) * PAWN_HASH_SIZE);
    if (table)
        for (int i = 0; i < PAWN_HASH_SIZE; i++)
            table[i] = PawnEntry{0, PAWN_HASH_EMPTY, 0, 0};
    return table;
}

void free_pawn_hash(PawnEntry* table) { free_large(table, sizeof(PawnEntry) * PAWN_HASH_SIZE); }

void init_pawn_hash() {
    if (!pawn_hash) {
        pawn_hash = (PawnEntry*)alloc_large(sizeof(PawnEntry) * PAWN_HASH_SIZE);
        if (!pawn_hash)
            fatal_perror("Can't allocate the pawn hash table");
    }
    clear_pawn_hash();
}

void clear_pawn_hash() {
    if (!pawn_hash)
        return;
    for (int i = 0; i < PAWN_HASH_SIZE; i++)
        pawn_hash[i] = PawnEntry{0, PAWN_HASH_EMPTY, 0, 0};
}

void destroy_pawn_hash() {
    free_large(pawn_hash, sizeof(PawnEntry) * PAWN_HASH_SIZE);
    pawn_hash = nullptr;
}

// The least valuable attacker of the swap loop is chosen by the lowest
// square; the mirrored order picks the lowest square of the rank-mirrored
// set instead, which the colour mirror of a position needs to replay the
// very same exchange.
template <bool Mirror>
static inline int pick_sq(u64 set) {
    if (Mirror)
        return get_lsb(flip_ranks(set)) ^ 56;
    return get_lsb(set);
}

template <bool Mirror>
static int see_impl(const Board* board, Move move, int color) {
    const int to = get_to(move), from = get_from(move);
    const int pc = get_pc(move), capt = get_capt(move), prom = get_prom(move), ep = get_ep_sq(move);
    const u64 bq = board->pcs[WHITE][BQ] | board->pcs[BLACK][BQ];
    const u64 rq = board->pcs[WHITE][RQ] | board->pcs[BLACK][RQ];
    // The mover leaves from (a pushed pawn was never an attacker), and the
    // pawn taken en passant no longer blocks a line through to. Every
    // attacker is a piece still on the board, so the occupancy without the
    // mover masks the set as a whole.
    u64 occ = board->all_pcs & ~bit64[from];
    if (ep)
        occ &= ~bit64[ep];
    u64 att = ((move_masks[192 + to] & board->pcs[WHITE][PAWN]) | (move_masks[128 + to] & board->pcs[BLACK][PAWN]) |
               (move_masks[to] & (board->pcs[WHITE][KNIGHT] | board->pcs[BLACK][KNIGHT])) |
               (bishop_attacks(to, occ) & bq) | (rook_attacks(to, occ) & rq) |
               (move_masks[64 + to] & (board->pcs[WHITE][KING] | board->pcs[BLACK][KING]))) &
              occ;

    int side = !color;
    u64 side_att = att & board->pcs[side][ALL];
    int gain0 = pc_val[capt] + (prom ? pc_val[prom] - pc_val[PAWN] : 0);
    // Nothing takes back: the exchange is the move alone.
    if (!side_att)
        return gain0;

    // One entry for the move and one per capture; every capture takes a
    // different piece off the board, so 64 entries hold any position.
    int gain[64];
    gain[0] = gain0;
    int on_to = prom ? pc_val[prom] : pc_val[pc];
    int d = 1;
    for (;;) {
        int type = PAWN;
        while (!(side_att & board->pcs[side][type]))
            type++;
        int sq = pick_sq<Mirror>(side_att & board->pcs[side][type]);
        int bonus = 0, value = pc_val[type];
        // A pawn on its seventh rank promotes as it takes.
        if (type == PAWN && (bit64[sq] & seventh_rank[side])) {
            bonus = pc_val[QUEEN] - pc_val[PAWN];
            value = pc_val[QUEEN];
        }
        gain[d] = on_to + bonus - gain[d - 1];
        d++;
        // The previous capture left its king en prise: it was illegal, and
        // the king-sized gain makes the back-propagation refuse it.
        if (on_to == pc_val[KING])
            break;
        on_to = value;
        occ &= ~bit64[sq];
        att &= ~bit64[sq];
        // Only a line through sq can open: a pawn or bishop stands on a
        // diagonal of to, a rook on a rank or file, a queen or king on
        // either, and a knight on neither.
        if (type == PAWN || type == BISHOP)
            att |= occ & bishop_attacks(to, occ) & bq;
        else if (type == ROOK)
            att |= occ & rook_attacks(to, occ) & rq;
        else if (type != KNIGHT)
            att |= occ & ((bishop_attacks(to, occ) & bq) | (rook_attacks(to, occ) & rq));
        side = !side;
        side_att = att & board->pcs[side][ALL];
        if (!side_att)
            break;
    }

    // Each side may decline a recapture that would cost it: from the last
    // capture back, v is what the exchange from capture k on is worth to
    // the side making it.
    int v = gain[d - 1];
    for (int k = d - 2; k >= 0; k--)
        v = gain[k] < -v ? gain[k] : -v;
    return v;
}

int see(const Board* board, Move move, int color) { return see_impl<false>(board, move, color); }

int see_ordered(const Board* board, Move move, int color, bool mirror_order) {
    return mirror_order ? see_impl<true>(board, move, color) : see_impl<false>(board, move, color);
}

// The accumulators of one evaluation: a single pair for eval, one pair per
// term for eval_terms. Both are negated between the colours.
struct SumSink {
    int op = 0;
    int eg = 0;
    void add(int, int o, int e) {
        op += o;
        eg += e;
    }
    void negate() {
        op = -op;
        eg = -eg;
    }
};

struct TermSink {
    ScorePair t[NTERMS] = {};
    void add(int term, int o, int e) {
        t[term].op += o;
        t[term].eg += e;
    }
    void negate() {
        for (ScorePair& p : t) {
            p.op = -p.op;
            p.eg = -p.eg;
        }
    }
};

bool unstoppable_passer(const Board* board, int c, int sq) {
    if (fwd_mask[c][sq] & board->all_pcs)
        return false;
    // From its 2nd rank the pawn races from the square in front: the double step.
    int start = (bit64[sq] & seventh_rank[!c]) ? front_sq(c, sq) : sq;
    int promo = c == WHITE ? get_file(sq) : 56 + get_file(sq);
    return get_distance(start, promo) + (board->color != c ? 1 : 0) < get_distance(board->king_sq[!c], promo);
}

bool king_passer(const Board* board, int c, int sq) {
    int k = board->king_sq[c];
    int promo = c == WHITE ? get_file(sq) : 56 + get_file(sq);
    u64 around = king_moves(k);
    if (!(around & bit64[promo]) || !(around & bit64[sq]))
        return false;
    // A king in front of its rook pawn can't get out of the corner.
    int f = get_file(sq);
    return !((f == 0 || f == 7) && get_file(k) == f);
}

// The passed pawn terms of colour c's pawn on sq, as the pawn's side sees
// them. Returned rather than added to a sink, so that the caller's sums can
// stay in registers across the call.
template <bool Mirror>
static ScorePair passer_terms(const Board* board, int c, int sq) {
    const int opp = !c;
    const int rr = 7 - (rel_sq(c, sq) >> 3);
    const int b = passer_bonus[rr];
    int op = passer_op.v[rr], eg = 20;
    // With bonus 0 (the 1st to 3rd and the last rank) the race term is
    // (x*0 + 128)/256 = 0 whatever x is; a pawn on its last rank has no
    // stop square to look at.
    if (b > 0) {
        int stop = front_sq(c, sq);
        int v;
        if (board->material[opp] == 0 && (unstoppable_passer(board, c, sq) || king_passer(board, c, sq)))
            v = 920;
        else if (board->mailbox[stop] == 0 &&
                 see_impl<Mirror>(board, simple_move(PAWN, sq, stop, (bit64[sq] & seventh_rank[c]) ? QUEEN : 0), c) >= 0)
            v = 180;
        else
            v = 120;
        int x = v + 20 * square_distance[board->king_sq[opp]][stop] - 5 * square_distance[board->king_sq[c]][stop];
        // x and b are positive: the rounding division is a shift.
        if (x > 0)
            eg += (int)((unsigned)(x * b + 128) >> 8);
    }
    return ScorePair{op, eg};
}

void passer_eval(const Board* board, int c, int sq, ScorePair* score) {
    ScorePair p = passer_terms<false>(board, c, sq);
    score->op += p.op;
    score->eg += p.eg;
}

bool is_passer_move(const Board* board, Move move) {
    int c = board->color;
    return get_pc(move) == PAWN && !(board->pcs[!c][PAWN] & passer[c][get_to(move)]);
}

// King shelter and pawn storm of colour c's king, opening only. They
// depend on the pawns and that king's square alone.
static inline void king_shelter(const Board* board, int c, int* shelter_out, int* storm_out) {
    const int k = board->king_sq[c];
    const u64 shelter = pawn_shelter[c][k] & board->pcs[c][PAWN];
    int files = (get_file(k) == 0 || get_file(k) == 7) ? 2 : 3;
    int penalty = 0;
    for (u64 bb = shelter; bb;) {
        int p = pop_lsb(&bb);
        // Only the rearmost shelter pawn of each file counts.
        if (shelter & fwd_mask[!c][p])
            continue;
        int r = rel_sq(c, p) >> 3;
        int cost = 36 - r * r;
        penalty -= get_file(p) == get_file(k) ? 2 * cost : cost;
        files--;
    }
    penalty -= 36 * files;
    if (!(fwd_mask[c][k] & shelter))
        penalty -= 36;
    if (penalty == 0)
        penalty = -11;
    *shelter_out = penalty;

    int storm = 0;
    for (u64 bb = passer[c][k] & board->pcs[!c][PAWN]; bb;)
        storm += pawn_storm[rel_sq(c, pop_lsb(&bb)) >> 3];
    *storm_out = storm;
}

// PawnEntry::king: bits 0-6 the king square + 1 (0: nothing stored), bits
// 7-18 the shelter + 2048, bits 19-30 the storm + 2048. Both stay far
// inside 12 bits: the shelter lies in -216..0, the storm in -480..0.
static inline uint32_t pack_shelter(int k, int shelter, int storm) {
    return (uint32_t)(k + 1) | (uint32_t)(shelter + 2048) << 7 | (uint32_t)(storm + 2048) << 19;
}

// The shelter and storm terms of colour c's king, which faces an attack
// (the enemy's is on), White minus Black; taken from the pawn hash entry e
// when it holds them for the king's square, else computed and stored in it
// (e null: computed only).
template <int c, class Sink>
static EVAL_INLINE void shelter_terms(const Board* board, Sink& sink, PawnEntry* e) {
    const int k = board->king_sq[c];
    int shelter, storm;
    uint32_t v = e ? e->king[c] : 0;
    if ((v & 127) == (uint32_t)(k + 1)) {
        shelter = (int)((v >> 7) & 4095) - 2048;
        storm = (int)(v >> 19) - 2048;
    } else {
        king_shelter(board, c, &shelter, &storm);
        if (e)
            e->king[c] = pack_shelter(k, shelter, storm);
    }
    sink.add(TERM_SHELTER, c == WHITE ? shelter : -shelter, 0);
    sink.add(TERM_STORM, c == WHITE ? storm : -storm, 0);
}

// What the king attack needs of one colour's pieces, gathered while the
// piece terms compute the same attack sets for the mobility: the squares
// attacked by its pawns, knights, bishops, rooks and queens and the attack
// weight they bring on the enemy king (as get_attack_mask gives them).
struct AttackInfo {
    u64 att;
    int weight;
};

// The piece terms of colour c; with Attacks, *info gets c's attacks too.
template <int c, bool Attacks, class Sink>
static EVAL_INLINE void piece_terms(const Board* board, Sink& sink, AttackInfo* info) {
    const int opp = !c;
    const u64* own = board->pcs[c];
    const u64* enemy = board->pcs[opp];
    const u64 occ = board->all_pcs;
    const u64 not_own = ~own[ALL];
    const int ek = board->king_sq[opp];
    const int own_k = rel_sq(c, board->king_sq[c]);
    // A rook or queen on the seventh rank scores when enemy pawns stand
    // there or the enemy king is on its last rank; asked for only then.
    auto seventh = [&] { return (enemy[PAWN] & seventh_rank[c]) || (bit64[ek] & eighth_rank[c]); };
    const u64 zone = ka_mask[ek], around = king_moves(ek);
    const u64 shut_in = rook_shut_in[own_k];
    u64 att = 0;
    int w = 0;
    if (Attacks)
        att = pawn_set_attacks(c, own[PAWN]);
    // eval adds the piece-square values as one sum kept by make_move
    // (evaluate); eval_terms, which reports each term, looks them up here.
    constexpr bool summed = std::is_same_v<Sink, SumSink>;

    sink.add(TERM_MATERIAL, board->material[c], board->material[c]);

    for (u64 bb = own[KNIGHT]; bb;) {
        int s = pop_lsb(&bb), rs = rel_sq(c, s);
        const u64 a = move_masks[s];
        if (Attacks) {
            att |= a;
            if (a & around)
                w += 3;
        }
        int mob = popcount(a & not_own);
        int op = 4 * mob - 16, eg = 4 * mob - 16;
        if (!summed) {
            op += pcsq_knight_op[rs];
            eg += pcsq_knight_eg[rs];
        }
        if (knight_outpost[rs] > 0) {
            int defenders = popcount(pawn_attacks(opp, s) & own[PAWN]);
            if (defenders) {
                int bonus = defenders >= 2 ? 2 * knight_outpost[rs] : knight_outpost[rs];
                op += bonus;
                eg += bonus;
            }
        }
        sink.add(TERM_KNIGHTS, op, eg);
    }

    for (u64 bb = own[BISHOP]; bb;) {
        int s = pop_lsb(&bb), rs = rel_sq(c, s);
        const u64 a = bishop_attacks(s, occ);
        if (Attacks) {
            att |= a;
            if (a & zone)
                w += 3;
        }
        int mob = popcount(a & not_own);
        int op = 5 * mob - 30, eg = 5 * mob - 30;
        if (!summed) {
            op += pcsq_bishop_op[rs];
            eg += pcsq_bishop_eg[rs];
        }
        int trapped = 0;
        if (!(bit64[rs] & bishop_special)) {
            // None of the squares below: the usual case, one test.
        } else if (rs == SQ_A7 || rs == SQ_B8 || rs == SQ_G8 || rs == SQ_H7) {
            // A pawn on the a- or h-file can't shut the bishop in.
            if (pawn_attacks(opp, s) & enemy[PAWN] & ~(FILE_A | FILE_H))
                trapped = 2;
        } else if (rs == SQ_A6) {
            if (enemy[PAWN] & bit64[rel_sq(c, SQ_B5)])
                trapped = 1;
        } else if (rs == SQ_H6) {
            if (enemy[PAWN] & bit64[rel_sq(c, SQ_G5)])
                trapped = 1;
        }
        if (trapped) {
            op -= 50 * trapped;
            eg -= 50 * trapped;
        } else if (rs == SQ_C1) {
            if ((own[PAWN] & bit64[rel_sq(c, SQ_D2)]) && (occ & bit64[rel_sq(c, SQ_D3)]))
                op -= 50;
        } else if (rs == SQ_F1) {
            if ((own[PAWN] & bit64[rel_sq(c, SQ_E2)]) && (occ & bit64[rel_sq(c, SQ_E3)]))
                op -= 50;
        }
        sink.add(TERM_BISHOPS, op, eg);
    }

    for (u64 bb = own[ROOK]; bb;) {
        int s = pop_lsb(&bb), rs = rel_sq(c, s), f = get_file(s);
        const u64 a = rook_attacks(s, occ);
        if (Attacks) {
            att |= a;
            if (a & zone)
                w += 6;
        }
        int op = summed ? 0 : pcsq_rook_op[rs], eg = 0;
        if (own[PAWN] & file_mask[f]) {
            op -= 10;
            eg -= 10;
        } else {
            int df = abs(f - get_file(ek));
            if (!(enemy[PAWN] & file_mask[f])) {
                op += df == 0 ? 30 : df == 1 ? 20 : 10;
                eg += 10;
            } else {
                op += df == 0 ? 20 : df == 1 ? 10 : 0;
            }
        }
        if ((bit64[s] & seventh_rank[c]) && seventh()) {
            op += 20;
            eg += 40;
        }
        int mob = popcount(a & not_own);
        op += 2 * mob - 14;
        eg += 4 * mob - 28;
        if (bit64[rs] & shut_in)
            op -= 50;
        sink.add(TERM_ROOKS, op, eg);
    }

    for (u64 bb = own[QUEEN]; bb;) {
        int s = pop_lsb(&bb), rs = rel_sq(c, s);
        if (Attacks) {
            u64 a = bishop_attacks(s, occ) | rook_attacks(s, occ);
            att |= a;
            if (a & zone)
                w += 12;
        }
        int op = summed ? 0 : pcsq_queen_op[rs], eg = summed ? 0 : pcsq_queen_eg[rs];
        if ((bit64[s] & seventh_rank[c]) && seventh()) {
            op += 10;
            eg += 20;
        }
        int d = file_rank_distance[s][ek];
        op += 10 - d;
        eg += 10 - d;
        sink.add(TERM_QUEENS, op, eg);
    }

    if (!summed)
        sink.add(TERM_KING, pcsq_king_op[own_k], pcsq_king_eg[own_k]);

    if ((own[BISHOP] & light_squares) && (own[BISHOP] & ~light_squares))
        sink.add(TERM_BISHOP_PAIR, 50, 50);

    if (Attacks) {
        info->att = att;
        info->weight = w;
    }
}

// The pawn terms of every pawn of both colours; *pawn_op and *pawn_eg get
// the pawn structure (White minus Black), *passers the passed pawns and
// *passer_sum their own terms (White minus Black).
template <bool Mirror>
static void score_pawns(const Board* board, int* pawn_op, int* pawn_eg, u64* passers, ScorePair* passer_sum) {
    int pop = 0, peg = 0, xop = 0, xeg = 0;
    u64 found = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        const int opp = !c;
        const u64 own = board->pcs[c][PAWN], enemy = board->pcs[opp][PAWN], pawns = own | enemy;
        for (u64 bb = own; bb;) {
            int s = pop_lsb(&bb), rs = rel_sq(c, s), rr = 7 - (rs >> 3);
            int eg_val = 90;
            pop += 70 + pcsq_pawn_op[rs];
            bool open = !(fwd_mask[c][s] & pawns);
            if (open) {
                if (!(enemy & passer[c][s])) {
                    ScorePair x = passer_terms<Mirror>(board, c, s);
                    xop += x.op;
                    xeg += x.eg;
                    found |= bit64[s];
                } else if (popcount(own & backw_pawn[c][s]) >= popcount(enemy & passer[c][s]) &&
                           popcount(own & pawn_attacks(opp, s)) >= popcount(enemy & pawn_attacks(c, s))) {
                    // Candidate passed pawn.
                    int b = passer_bonus[rr];
                    eg_val = 100 + (b * 100 + 128) / 256;
                    pop += 5 + (b * 50 + 128) / 256;
                }
            } else if (own & fwd_mask[c][s]) {
                // Doubled: the rear pawn of the file.
                eg_val = 70;
                pop -= 10;
            }
            peg += eg_val;

            if (!(own & isolated_pawn[get_file(s)])) {
                peg -= 20;
                pop -= open ? 20 : 10;
            } else if (!(own & backw_pawn[c][s])) {
                // Not isolated, so an own pawn stands on an adjacent file;
                // none beside or behind it means one is ahead, and so the
                // pawn is not on its last rank and F is on the board.
                int f1 = front_sq(c, s);
                u64 attacked_s = pawn_attacks(c, s), attacked_f1 = pawn_attacks(c, f1);
                bool catches_up = (own & attacked_s) && !(pawns & bit64[f1]) && !(enemy & (attacked_s | attacked_f1));
                if (!catches_up && (bit64[s] & seventh_rank[opp])) {
                    int f2 = front_sq(c, f1);
                    catches_up = (own & attacked_f1) && !(pawns & (bit64[f1] | bit64[f2])) &&
                                 !(enemy & (attacked_s | attacked_f1 | pawn_attacks(c, f2)));
                }
                if (!catches_up) {
                    peg -= 10;
                    pop -= open ? 16 : 8;
                }
            }
        }
        pop = -pop;
        peg = -peg;
        xop = -xop;
        xeg = -xeg;
    }
    *pawn_op = pop;
    *pawn_eg = peg;
    *passers = found;
    *passer_sum = ScorePair{xop, xeg};
}

// The pawn structure and passed pawns; returns the pawn hash entry that
// now holds the board's pawns (null for the key that is never stored).
template <bool Mirror, class Sink>
static EVAL_INLINE PawnEntry* pawn_terms(const Board* board, Sink& sink, PawnEntry* table) {
    const u64 key = board->posp->pawn_key;
    PawnEntry* e = pawn_entry_of(table, key);
    if (key != PAWN_HASH_EMPTY && e->key == key) {
        sink.add(TERM_PAWNS, e->op, e->eg);
        if (e->passers) {
            int xop = 0, xeg = 0;
            for (u64 bb = e->passers & board->pcs[WHITE][PAWN]; bb;) {
                ScorePair x = passer_terms<Mirror>(board, WHITE, pop_lsb(&bb));
                xop += x.op;
                xeg += x.eg;
            }
            for (u64 bb = e->passers & board->pcs[BLACK][PAWN]; bb;) {
                ScorePair x = passer_terms<Mirror>(board, BLACK, pop_lsb(&bb));
                xop -= x.op;
                xeg -= x.eg;
            }
            sink.add(TERM_PASSERS, xop, xeg);
        }
        return e;
    }
    int pop, peg;
    u64 passers;
    ScorePair passer_sum;
    score_pawns<Mirror>(board, &pop, &peg, &passers, &passer_sum);
    if (e->key != key)
        *e = PawnEntry{passers, key, pop, peg};
    sink.add(TERM_PAWNS, pop, peg);
    sink.add(TERM_PASSERS, passer_sum.op, passer_sum.eg);
    return key != PAWN_HASH_EMPTY ? e : nullptr;
}

u64 get_attack_mask(const Board* board, int c, int* weight) {
    const u64* own = board->pcs[c];
    const u64 occ = board->all_pcs;
    const int ek = board->king_sq[!c];
    const u64 zone = ka_mask[ek], around = king_moves(ek);
    int w = 0;
    u64 att = pawn_set_attacks(c, own[PAWN]);
    for (u64 bb = own[KNIGHT]; bb;) {
        u64 a = knight_moves(pop_lsb(&bb));
        att |= a;
        if (a & around)
            w += 3;
    }
    for (u64 bb = own[BISHOP]; bb;) {
        u64 a = bishop_attacks(pop_lsb(&bb), occ);
        att |= a;
        if (a & zone)
            w += 3;
    }
    for (u64 bb = own[ROOK]; bb;) {
        u64 a = rook_attacks(pop_lsb(&bb), occ);
        att |= a;
        if (a & zone)
            w += 6;
    }
    for (u64 bb = own[QUEEN]; bb;) {
        int s = pop_lsb(&bb);
        u64 a = bishop_attacks(s, occ) | rook_attacks(s, occ);
        att |= a;
        if (a & zone)
            w += 12;
    }
    *weight = w;
    return att;
}

// The king attack of colour c, whose attack is on, from both colours'
// attacks.
template <int c, class Sink>
static EVAL_INLINE void king_attack(const Board* board, Sink& sink, const AttackInfo* info) {
    const u64 att = info[c].att;
    const unsigned w = info[c].weight;
    u64 zone = (att | king_moves(board->king_sq[c])) & ka_mask[board->king_sq[!c]];
    // Squares of the king area that the defence does not cover count twice.
    // No factor is negative: the divisions can be the cheaper unsigned ones.
    unsigned n = popcount(zone) + popcount(zone & ~info[!c].att);
    unsigned x = w + (n * w) / 12;
    int bonus = (int)((x * x) / 11);
    sink.add(TERM_KING_ATTACK, c == WHITE ? bonus : -bonus, 0);
}

// The blended score of White, from opening and endgame sums in White-minus-
// Black form.
static inline int taper(const Board* board, int op, int eg) {
    int p = board->phase < 0 ? 0 : board->phase;
    return ((max_phase - p) * op + p * eg) / max_phase;
}

// The piece-square sum of the board for the plain sum (White minus Black,
// as the sink is then); eval_terms has added the values term by term.
template <class Sink>
static EVAL_INLINE void add_pcsq_sum(const Board* board, Sink& sink) {
    if constexpr (std::is_same_v<Sink, SumSink>) {
        const int32_t s = board->pcsq;
        sink.add(TERM_MATERIAL, pcsq_op(s), pcsq_eg(s));
    } else {
        (void)board;
        (void)sink;
    }
}

// The pawn hash entry is needed only after the piece terms: asked for at
// the start, it arrives from memory while they are computed.
static inline void prefetch_pawn_entry(const Board* board, const PawnEntry* table) {
#if defined(__GNUC__)
    __builtin_prefetch(pawn_entry_of(table, board->posp->pawn_key));
#else
    (void)board;
    (void)table;
#endif
}

template <bool Mirror, class Sink>
static EVAL_INLINE void evaluate(const Board* board, Sink& sink, PawnEntry* table) {
    prefetch_pawn_entry(board, table);
    const bool white_active = board->material[WHITE] > 975 && board->pcs[WHITE][QUEEN];
    const bool black_active = board->material[BLACK] > 975 && board->pcs[BLACK][QUEEN];
    if (white_active || black_active) {
        AttackInfo info[2];
        piece_terms<WHITE, true>(board, sink, &info[WHITE]);
        sink.negate();
        piece_terms<BLACK, true>(board, sink, &info[BLACK]);
        sink.negate();
        PawnEntry* e = pawn_terms<Mirror>(board, sink, table);
        // A king's shelter counts when the enemy's attack is on.
        if (black_active)
            shelter_terms<WHITE>(board, sink, e);
        if (white_active)
            shelter_terms<BLACK>(board, sink, e);
        if (white_active)
            king_attack<WHITE>(board, sink, info);
        if (black_active)
            king_attack<BLACK>(board, sink, info);
        add_pcsq_sum(board, sink);
    } else {
        piece_terms<WHITE, false>(board, sink, nullptr);
        sink.negate();
        piece_terms<BLACK, false>(board, sink, nullptr);
        sink.negate();
        pawn_terms<Mirror>(board, sink, table);
        add_pcsq_sum(board, sink);
    }
}

int eval(const Board* board, PawnEntry* table) {
    SumSink sink;
    evaluate<false>(board, sink, table);
    int score = taper(board, sink.op, sink.eg);
    return board->color == WHITE ? score : -score;
}

int eval_terms(const Board* board, EvalTerms* terms, bool mirror_see) {
    TermSink sink;
    if (mirror_see)
        evaluate<true>(board, sink, pawn_hash);
    else
        evaluate<false>(board, sink, pawn_hash);
    int op = 0, eg = 0;
    for (int i = 0; i < NTERMS; i++) {
        terms->term[i] = sink.t[i];
        op += sink.t[i].op;
        eg += sink.t[i].eg;
    }
    terms->phase = board->phase < 0 ? 0 : board->phase;
    terms->score = taper(board, op, eg);
    return board->color == WHITE ? terms->score : -terms->score;
}

// The strong style's weights, in the order of EvalTerm. tools/texel fits
// them to the results of self-play games; no fit so far has won a match
// against these (bench/STRONG.md), which are the classic ones.
const EvalWeights strong_eval_weights = {
    {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
    {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
};

int eval_weighted(const Board* board, PawnEntry* table, const EvalWeights& weights) {
    TermSink sink;
    evaluate<false>(board, sink, table);
    int op = 0, eg = 0;
    for (int i = 0; i < NTERMS; i++) {
        op += sink.t[i].op * weights.op[i];
        eg += sink.t[i].eg * weights.eg[i];
    }
    int score = taper(board, op / EVAL_WEIGHT_ONE, eg / EVAL_WEIGHT_ONE);
    return board->color == WHITE ? score : -score;
}
