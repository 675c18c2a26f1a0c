// board.h - the position record, squares, colours, pieces and their tables.
//
// Squares run from 0 = a8 to 63 = h1, rank by rank from the eighth rank
// down, so a white pawn moves towards smaller square numbers. A bitboard
// holds bit sq for square sq.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util.h"

// Names for the integers the board is made of: a square 0..63 (a8 = 0,
// h1 = 63), a colour WHITE or BLACK, a piece type PAWN..KING (0 none).
using Square = int;
using Color = int;
using PieceType = int;

enum { WHITE = 0, BLACK = 1 };
// Piece types carry no colour; slot 0 of a colour's sets is all its pieces,
// slots 7 and 8 the diagonal and straight sliders.
enum { ALL = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING, BQ, RQ };

constexpr int MAX_PLIES = 1024;
constexpr int max_phase = 24;

using Move = uint32_t;
constexpr Move NULLMOVE = 0;

//  The move word (32 bits):
//  bits  0- 5  from square
//  bits  6-11  to square (the king's destination for castling)
//  bits 12-14  moving piece type
//  bits 15-17  captured piece type (PAWN for en passant)
//  bits 18-20  promotion piece type
//  bits 21-26  square of the pawn taken en passant, else 0
//  bit  27     castling
//  bit  28     queen-side castling (with bit 27)
//  bit  29     the move gives check
constexpr Move CASTLE_FLAG = 0x8000000;
constexpr Move LONG_CASTLE_FLAG = 0x10000000;
constexpr Move CHECK_FLAG = 0x20000000;

inline Square get_from(Move m) { return (int)(m & 63); }
inline Square get_to(Move m) { return (int)((m >> 6) & 63); }
inline PieceType get_pc(Move m) { return (int)((m >> 12) & 7); }
inline PieceType get_capt(Move m) { return (int)((m >> 15) & 7); }
inline PieceType get_prom(Move m) { return (int)((m >> 18) & 7); }
inline Square get_ep_sq(Move m) { return (int)((m >> 21) & 63); }
inline bool is_castling(Move m) { return (m & CASTLE_FLAG) != 0; }
inline bool is_check(Move m) { return (m & CHECK_FLAG) != 0; }

inline Move simple_move(PieceType piece, Square from, Square to, PieceType promotion) {
    return (Move)(from | to << 6 | piece << 12 | promotion << 18);
}

// Castling right bits of PosInfo::castle_rights.
enum { WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8 };

struct PosInfo {
    int castle_rights;  // bits as above
    int ep_sq;          // square passed over by a double step, 0 = none
    int fifty;          // half-moves since the last capture or pawn move
    bool in_check;      // the side to move is in check
    Move move;          // the move that led here, NULLMOVE for a FEN or null move
    int32_t pcsq;       // piece-square sums of every piece but the pawns, White
                        // minus Black, packed as in pack_pcsq (makemove.h);
                        // Board::pcsq holds a copy for the evaluation
    u64 pawn_key;       // key of the pawns of both colours
    u64 key;            // key of the whole position
};

struct Board {
    int nplies;         // index of posp: half-moves played since the set-up position
                        // (plus one when Black was to move there)
    int color;          // side to move
    int king_sq[2];
    int mailbox[64];    // piece type per square, 0 when empty
    int material[2];    // knights, bishops, rooks and queens per colour
    int phase;          // 24 minus the phase weights on the board
    int32_t pcsq;       // posp->pcsq, where the evaluation reads it
    u64 all_pcs;
    u64 pcs[2][9];
    // Where the castlings of the position start, per right [colour][side],
    // set with the position: the standard squares, unless a Chess960 FEN put
    // the king and its rooks elsewhere. The destinations are always those of
    // the castling table. A right held means its king and rook are there.
    int castle_king[2];         // the king's start square
    int castle_rook[2][2];      // the rook's start square
    u64 castle_empty[2][2];     // the squares to be empty but for that king and rook
    u64 castle_safe[2][2];      // the king's start, destination and the squares between
    u64 castle_keys[2][2];      // key of the right, by colour and the rook's file
    bool chess960;              // a Chess960 game: castling is written as king takes rook
    // The game's half-moves before entry 0 of the stack, as the move number
    // of a FEN gives them (2 x (number - 1), so -2 for a move number of 0).
    // Kept apart from nplies, so that a FEN of move 400 uses no stack.
    s64 ply_base;
    PosInfo* posp;      // always &pos[nplies]
    PosInfo pos[MAX_PLIES];
};

constexpr int pc_val[8] = {0, 70, 325, 326, 500, 975, 10000, 0};
constexpr int phase_val[7] = {0, 0, 1, 1, 2, 4, 0};

struct Bit64Table {
    u64 v[64];
    constexpr Bit64Table() : v() {
        for (int i = 0; i < 64; i++)
            v[i] = 1ULL << i;
    }
    constexpr u64 operator[](int sq) const { return v[sq]; }
};
inline constexpr Bit64Table bit64;

// The four castlings: side 0 is the king side, side 1 the queen side.
struct CastlingTable {
    int king_sq[2][2][2];   // [colour][side][from, to]
    int rook_sq[2][2][2];   // [colour][side][from, to]
    int right[2][2];        // [colour][side]
    int both[2];            // both rights of a colour
};
inline constexpr CastlingTable castling = {
    {{{60, 62}, {60, 58}}, {{4, 6}, {4, 2}}},
    {{{63, 61}, {56, 59}}, {{7, 5}, {0, 3}}},
    {{1, 2}, {4, 8}},
    {3, 12},
};

inline int get_file(int sq) { return sq & 7; }
inline int get_rank(int sq) { return sq >> 3; }
inline bool is_on_board(int sq) { return (unsigned)sq < 64u; }

inline char get_file_chr(int file) { return file >= 0 && file < 8 ? (char)('a' + file) : '\0'; }
inline char get_rank_chr(int rank) { return rank >= 0 && rank < 8 ? (char)('8' - rank) : '\0'; }
inline int get_file_int(char ch) { return ch >= 'a' && ch <= 'h' ? ch - 'a' : -1; }
inline int get_rank_int(char ch) { return ch >= '1' && ch <= '8' ? '8' - ch : -1; }

// A square name: a file letter then a rank digit; the rest is ignored.
inline int get_sq_from_str(const char* str) {
    if (!str || !str[0] || !str[1])
        return -1;
    int file = get_file_int(str[0]), rank = get_rank_int(str[1]);
    if (file < 0 || rank < 0)
        return -1;
    return rank * 8 + file;
}

inline char get_pc_type_chr(int type) {
    return type >= 1 && type <= 6 ? "PNBRQK"[type - 1] : '\0';
}
inline int get_pc_type_int(char ch) {
    switch (ch) {
    case 'P': return PAWN;
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return 0;
    }
}

inline int get_distance(int a, int b) {
    int dr = get_rank(a) - get_rank(b), df = get_file(a) - get_file(b);
    if (dr < 0) dr = -dr;
    if (df < 0) df = -df;
    return dr > df ? dr : df;
}

// Whether the board's castlings start on the squares of standard chess:
// always so outside Chess960 games, and in one for the standard position.
inline bool has_standard_castling(const Board* board) {
    for (int c = WHITE; c <= BLACK; c++)
        if (board->castle_king[c] != castling.king_sq[c][0][0] ||
            board->castle_rook[c][0] != castling.rook_sq[c][0][0] ||
            board->castle_rook[c][1] != castling.rook_sq[c][1][0])
            return false;
    return true;
}

// Half-moves since the game began, counting those a FEN's move number
// stands for; never below -2.
inline s64 get_game_ply(const Board* board) { return board->ply_base + board->nplies; }
// The full-move number, as a FEN writes it.
inline s64 get_move_number(const Board* board) { return (get_game_ply(board) + 2) / 2; }

// A dead position for want of material: no sequence of legal moves can
// mate, so the game is drawn. That is king against king, king and one minor
// piece against the bare king, and any number of bishops when they all
// stand on squares of one colour. Knight against knight, or bishop against
// knight, is not dead: a mate can still be helped along (the search scores
// those endings as draws on its own).
inline bool is_insufficient_material(const Board* board) {
    u64 minors = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        const u64* p = board->pcs[c];
        if (p[PAWN] | p[ROOK] | p[QUEEN])
            return false;
        minors |= p[KNIGHT] | p[BISHOP];
    }
    if (popcount(minors) <= 1)
        return true;
    constexpr u64 LIGHT = 0xaa55aa55aa55aa55ULL;  // a8 (bit 0) is a light square
    const u64 knights = board->pcs[WHITE][KNIGHT] | board->pcs[BLACK][KNIGHT];
    return !knights && ((minors & LIGHT) == 0 || (minors & ~LIGHT) == 0);
}

// Copy the position and its history; the copy's posp points into its own
// stack. Entries above the current one hold nothing and are not copied.
inline void copy_board(Board* dst, const Board* src) {
    memcpy((void*)dst, (const void*)src, offsetof(Board, pos) + sizeof(PosInfo) * (size_t)(src->nplies + 1));
    dst->posp = &dst->pos[dst->nplies];
}
