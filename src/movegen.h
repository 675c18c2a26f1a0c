// movegen.h - attack tables and queries, the move list and the strictly
// legal move generators.
#pragma once

#include "board.h"
#include "magicmoves.h"

// The move word and its accessors are in board.h.

constexpr int MAX_MOVES = 256;

struct MoveList {
    Move moves[MAX_MOVES];
    int nmoves;
};

// Whether move is one of the list's moves.
inline bool list_has(const MoveList* list, Move move) {
    for (int i = 0; i < list->nmoves; i++)
        if (list->moves[i] == move)
            return true;
    return false;
}

// Working record of one generation run.
struct MoveGenCtx {
    u64 king_r_att;     // rook attacks from the opponent's king
    u64 king_b_att;     // bishop attacks from the opponent's king
    u64 pins;           // own pieces pinned to the own king
    u64 discoverers;    // own pieces shielding the opponent's king from an own slider
    u64 target;         // squares a non-king move may end on
};

// 0-63 knight, 64-127 king, 128-191 white pawn and 192-255 black pawn attacks.
extern u64 move_masks[256];
extern u64 rook_xray[64];
extern u64 bishop_xray[64];
extern u64 connect_mask[64][64];
extern u64 pin_mask[64][64];

void init_movegen();

inline u64 knight_moves(int sq) { return move_masks[sq]; }
inline u64 king_moves(int sq) { return move_masks[64 + sq]; }
inline u64 pawn_attacks(int color, int sq) { return move_masks[128 + 64 * color + sq]; }

// Squares attacked by a whole set of pawns of one colour.
inline u64 pawn_set_attacks(int color, u64 pawns) {
    if (color == WHITE)
        return ((pawns >> 9) & 0x7f7f7f7f7f7f7f7fULL) | ((pawns >> 7) & 0xfefefefefefefefeULL);
    return ((pawns << 7) & 0x7f7f7f7f7f7f7f7fULL) | ((pawns << 9) & 0xfefefefefefefefeULL);
}

// Whether square sq is attacked by colour c with occupancy occ (kings included).
// A slider's attack set is looked up only when one stands on a line through sq.
inline bool is_sq_attacked(const Board* board, int sq, int c, u64 occ) {
    const u64* p = board->pcs[c];
    return (pawn_attacks(!c, sq) & p[PAWN]) || (knight_moves(sq) & p[KNIGHT]) || (king_moves(sq) & p[KING]) ||
           ((bishop_xray[sq] & p[BQ]) && (bishop_attacks(sq, occ) & p[BQ])) ||
           ((rook_xray[sq] & p[RQ]) && (rook_attacks(sq, occ) & p[RQ]));
}

bool board_is_check(const Board* board);
u64 get_pins(const Board* board, int kc, int pc);
u64 get_check_mask(const Board* board);
u64 get_threat_mask(const Board* board, int c);

void gen_movegen_masks(const Board* board, MoveGenCtx* ctx);
void gen_moves(const Board* board, MoveList* list);
void gen_qs_moves(const Board* board, MoveList* list);
// The number of legal moves, as gen_moves would list them, without listing
// them: perft counts its leaves with it.
int count_moves(const Board* board);
void gen_pc_moves(Board* board, MoveList* list, int type, int to);
// Whether gen_moves would list this very move word (every flag included),
// found without listing the moves. Any 32-bit value is safe to test: the
// search checks the table's move with it before generating anything.
bool is_legal_move(const Board* board, Move move);
// True when the side to move, not in check, surely has at least two legal
// moves; false when that is not sure (in check, or no quick proof).
bool has_two_moves(const Board* board);
// The first quiescence ply out of check searches only the captures,
// promotions and checks of the full list. This lists just those, in the
// order gen_moves lists them, with each move's place in the full list in
// index[] (the move selection breaks ties by those places); returns the
// length of the full list, 0 for a side without legal moves. Only for a
// side not in check.
int gen_qs_check_moves(const Board* board, MoveList* list, uint8_t* index);
