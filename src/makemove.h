// makemove.h - making and taking back moves and null moves, repetitions.
#pragma once

#include "board.h"

// The evaluation's piece-square values of knights, bishops, rooks, queens
// and kings by colour, type and square, packed opening * 65536 + endgame and
// negated for Black (pawns and empty slots are 0). make_move keeps their sum
// over the board in PosInfo::pcsq, and a copy in Board::pcsq, so that the
// evaluation reads one word instead of two tables per piece. The
// evaluation fills the table (init_eval).
extern int32_t pcsq_table[2][8][64];
inline int32_t pack_pcsq(int op, int eg) { return (int32_t)(op * 65536 + eg); }
inline int pcsq_op(int32_t packed) { return (packed + 0x8000) >> 16; }
inline int pcsq_eg(int32_t packed) { return (int16_t)(uint16_t)((uint32_t)packed & 0xffff); }
// The sum of pcsq_table over the pieces on the board.
int32_t comp_pcsq(const Board* board);

// The whole position record agrees with itself: the sets per colour and
// type, the square table, the kings, material, phase, both keys and the
// piece-square sum.
// Asserted after every make and unmake in Debug builds.
bool board_is_ok(const Board* board);
// Play a legal move generated for this very position.
void make_move(Board* board, Move move);
// Take back the move stored in posp->move.
void undo_move(Board* board);
void make_nullmove(Board* board);
void undo_nullmove(Board* board);
// How many earlier positions within the fifty-move window have the current
// key; counting stops at count.
int get_nrepeats(const Board* board, int count);
