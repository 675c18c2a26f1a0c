// eval.h - static evaluation, pawn structure with the pawn hash, and the
// static exchange evaluator.
//
// Scores are in evaluation points: a pawn is 70 in the opening and 90 in
// the endgame, a knight 325, a bishop 326, a rook 500, a queen 975. The
// evaluation keeps an opening and an endgame score and blends them by the
// board's phase.
#pragma once

#include "board.h"

// An opening score and an endgame score side by side.
struct ScorePair {
    int op;
    int eg;
};

// Pawn masks, [colour][square]; forward is towards the colour's last rank.
extern u64 fwd_mask[2][64];      // the square's file strictly in front of it
extern u64 pawn_shelter[2][64];  // its file and the adjacent ones, its rank and forward
extern u64 passer[2][64];        // the same band from the rank in front of it
extern u64 backw_pawn[2][64];    // the adjacent files only, its rank and backward
// The king's area: the square, its neighbours and the four squares two
// steps away straight up, down, left and right.
extern u64 ka_mask[64];

//  Pawn hash entry, 32 bytes (two to a cache line):
//  passers  u64        squares of the passed pawns of both colours
//  key      u64        pawn key of the stored structure, PAWN_HASH_EMPTY when unused
//  op, eg   int32      pawn score, White minus Black
//  king     uint32[2]  by colour: the king shelter and pawn storm for one
//                      king square, packed with the square (0: none)
struct PawnEntry {
    u64 passers;
    u64 key;
    int32_t op;
    int32_t eg;
    uint32_t king[2] = {0, 0};
};
static_assert(sizeof(PawnEntry) == 32, "two pawn hash entries to a cache line");
constexpr int PAWN_HASH_SIZE = 32768;
// A position without pawns has pawn key 0, so 0 can't mark an empty entry.
constexpr u64 PAWN_HASH_EMPTY = 1;
// The one entry a pawn key may be stored in.
inline PawnEntry* pawn_entry_of(PawnEntry* table, u64 pawn_key) { return &table[pawn_key & (PAWN_HASH_SIZE - 1)]; }
inline const PawnEntry* pawn_entry_of(const PawnEntry* table, u64 pawn_key) {
    return &table[pawn_key & (PAWN_HASH_SIZE - 1)];
}
// The main search thread's pawn hash (and the one of every evaluation
// outside a search); each helper thread of a parallel search has its own.
extern PawnEntry* pawn_hash;
// A separate, empty pawn hash (null when memory is short), and its release.
PawnEntry* alloc_pawn_hash();
void free_pawn_hash(PawnEntry* table);

// Build the masks, then allocate and clear the pawn hash. Called once at
// start-up, before the first evaluation.
void init_eval();
void init_pawn_hash();
// Empty every pawn hash entry (the engine itself never needs to: entries
// depend only on the pawns).
void clear_pawn_hash();
void destroy_pawn_hash();

// Score of the position for the side to move. Reads only the board and
// reads and writes only the given pawn hash (the main one by default).
int eval(const Board* board, PawnEntry* table);
inline int eval(const Board* board) { return eval(board, pawn_hash); }

// The evaluation's terms, each White minus Black before the phase blend.
enum EvalTerm {
    TERM_MATERIAL,
    TERM_SHELTER,
    TERM_STORM,
    TERM_KNIGHTS,
    TERM_BISHOPS,
    TERM_ROOKS,
    TERM_QUEENS,
    TERM_KING,
    TERM_BISHOP_PAIR,
    TERM_PAWNS,     // the cached pawn structure
    TERM_PASSERS,   // passed pawns against kings and pieces
    TERM_KING_ATTACK,
    NTERMS
};
extern const char* const eval_term_names[NTERMS];

struct EvalTerms {
    ScorePair term[NTERMS];
    int phase;      // the board's phase, clamped at 0
    int score;      // blended score, White's view
};

// eval with every term kept apart; returns the same score as eval. With
// mirror_see the exchange evaluator breaks ties between attackers of one
// type in the colour-mirrored order (see see_ordered), so that a position
// and its mirror are scored by the very same exchanges.
int eval_terms(const Board* board, EvalTerms* terms, bool mirror_see = false);

// Weights of the terms, in 64ths, for the opening and the endgame score
// apart: all 64 score as eval does. The strong search style evaluates with
// its own weights, fitted to game results by tools/texel.
constexpr int EVAL_WEIGHT_ONE = 64;
struct EvalWeights {
    int16_t op[NTERMS];
    int16_t eg[NTERMS];
};
extern const EvalWeights strong_eval_weights;
// The score for the side to move with each term weighted; reads and
// writes only the given pawn hash, as eval does.
int eval_weighted(const Board* board, PawnEntry* table, const EvalWeights& weights);

// Attacks of colour c's pawns, knights, bishops, rooks and queens (king
// excluded); *weight gets the attack weight they bring on the enemy king.
u64 get_attack_mask(const Board* board, int c, int* weight);

// Passed-pawn terms of c's pawn on sq, added to *score from c's view.
void passer_eval(const Board* board, int c, int sq, ScorePair* score);
// The rule of the square: the enemy king can't catch c's pawn on sq.
bool unstoppable_passer(const Board* board, int c, int sq);
// c's king stands beside both the pawn on sq and its promotion square.
bool king_passer(const Board* board, int c, int sq);
// The side to move's move pushes or takes with a pawn that is passed on
// its destination square.
bool is_passer_move(const Board* board, Move move);

// Material balance of the exchange that move starts on its destination,
// for color, the side making it. The board is not changed.
int see(const Board* board, Move move, int color);
// see, with the choice among several attackers of one type made by the
// lowest square (mirror_order false, the engine's rule) or by the lowest
// square of the colour-mirrored board (true).
int see_ordered(const Board* board, Move move, int color, bool mirror_order);
