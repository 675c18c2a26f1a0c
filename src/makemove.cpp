// makemove.cpp - incremental make and unmake.
//
// Everything that changes per ply (rights, en-passant square, counters,
// check flag, keys) lives in the PosInfo stack, so taking a move back
// restores it by stepping posp back; only the pieces are moved back by hand.
#include "makemove.h"

#include "hash.h"
#include "movegen.h"

int32_t pcsq_table[2][8][64];

int32_t comp_pcsq(const Board* board) {
    int32_t sum = 0;
    for (int c = WHITE; c <= BLACK; c++)
        for (int t = KNIGHT; t <= KING; t++)
            for (u64 bb = board->pcs[c][t]; bb;)
                sum += pcsq_table[c][t][pop_lsb(&bb)];
    return sum;
}

// Debug builds check the whole board after every change of position (the
// sanitizer builds run so); release builds trust the incremental updates.
#ifndef NDEBUG
#define DEBUG_CHECK_BOARD(board) ASSERT(board_is_ok(board))
#else
#define DEBUG_CHECK_BOARD(board) ((void)0)
#endif

bool board_is_ok(const Board* board) {
    if (board->color != WHITE && board->color != BLACK)
        return false;
    if (!is_on_board(board->king_sq[WHITE]) || !is_on_board(board->king_sq[BLACK]))
        return false;
    if (board->nplies < 0 || board->nplies >= MAX_PLIES || board->posp != &board->pos[board->nplies])
        return false;
    // Every square: in exactly one colour's set and one type's set, or in
    // none; the square table names the same type.
    u64 all = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        const u64* p = board->pcs[c];
        u64 types = 0;
        for (int t = PAWN; t <= KING; t++) {
            if (types & p[t])
                return false;
            types |= p[t];
        }
        if (types != p[ALL] || p[BQ] != (p[BISHOP] | p[QUEEN]) || p[RQ] != (p[ROOK] | p[QUEEN]))
            return false;
        if (all & p[ALL])
            return false;
        all |= p[ALL];
    }
    if (all != board->all_pcs)
        return false;
    for (int sq = 0; sq < 64; sq++) {
        int type = 0;
        for (int c = WHITE; c <= BLACK && !type; c++)
            for (int t = PAWN; t <= KING; t++)
                if (board->pcs[c][t] & bit64[sq])
                    type = t;
        if (board->mailbox[sq] != type)
            return false;
    }
    // Kings, material and phase as counted from the sets.
    int phase = max_phase;
    for (int c = WHITE; c <= BLACK; c++) {
        u64 kings = board->pcs[c][KING];
        if (!(kings & bit64[board->king_sq[c]]) || popcount(kings) != 1)
            return false;
        int material = 0;
        for (int t = KNIGHT; t <= QUEEN; t++) {
            material += pc_val[t] * popcount(board->pcs[c][t]);
            phase -= phase_val[t] * popcount(board->pcs[c][t]);
        }
        if (material != board->material[c])
            return false;
    }
    if (phase != board->phase)
        return false;
    // Both keys as computed from scratch.
    Board copy;
    memcpy((void*)&copy, (const void*)board, offsetof(Board, pos));
    copy.pos[0] = *board->posp;
    copy.posp = &copy.pos[0];
    comp_hash_key(&copy);
    return copy.pos[0].key == board->posp->key && copy.pos[0].pawn_key == board->posp->pawn_key &&
           comp_pcsq(board) == board->posp->pcsq && board->pcsq == board->posp->pcsq;
}

// Which of the two slider sets (diagonal, straight) a piece type is in: all
// bits when it is, none when not, so that a change of squares is applied to
// them with no test of the type.
static constexpr u64 in_bq[8] = {0, 0, 0, ~0ULL, 0, ~0ULL, 0, 0};
static constexpr u64 in_rq[8] = {0, 0, 0, 0, ~0ULL, ~0ULL, 0, 0};

// Toggle squares of a piece of type t in the slider sets of its colour.
static inline void toggle_sliders(u64* p, int t, u64 squares) {
    p[BQ] ^= squares & in_bq[t];
    p[RQ] ^= squares & in_rq[t];
}

// Clear castling right `side` of colour c if it is held.
static inline void drop_right(const Board* board, PosInfo* ps, int c, int side, u64* key) {
    if (ps->castle_rights & castling.right[c][side]) {
        ps->castle_rights &= ~castling.right[c][side];
        *key ^= board->castle_keys[c][side];
    }
}

// Castling moves the king and the rook at once, and in Chess960 either may
// stay where it is or land where the other stood. The bitboards are changed
// by exclusive-or of start and destination (nothing when they are one
// square), which is right in any order; only the mailbox needs an order.

// Move the castling rook of colour c to its square beside the king's
// destination: its sets, and the mailbox when the king's squares are
// written after it. Returns the castling side.
static inline int castle_rook(Board* board, int c, Move move) {
    int side = (move & LONG_CASTLE_FLAG) ? 1 : 0;
    int rfrom = board->castle_rook[c][side], rto = castling.rook_sq[c][side][1];
    u64 both = bit64[rfrom] ^ bit64[rto];
    board->mailbox[rfrom] = 0;
    board->mailbox[rto] = ROOK;
    board->pcs[c][ROOK] ^= both;
    board->pcs[c][RQ] ^= both;
    board->pcs[c][ALL] ^= both;
    board->all_pcs ^= both;
    return side;
}

static inline void make_king_move(Board* board, Move move, u64* key) {
    int c = board->color, to = get_to(move);
    PosInfo* ps = board->posp;
    if (ps->castle_rights & castling.both[c]) {
        drop_right(board, ps, c, 0, key);
        drop_right(board, ps, c, 1, key);
    }
    board->king_sq[c] = to;
    if (is_castling(move)) {
        int side = castle_rook(board, c, move);
        int rfrom = board->castle_rook[c][side], rto = castling.rook_sq[c][side][1];
        board->mailbox[to] = KING;  // the rook may have stood there
        *key ^= pc_key(c, ROOK, rfrom) ^ pc_key(c, ROOK, rto);
        ps->pcsq += pcsq_table[c][ROOK][rto] - pcsq_table[c][ROOK][rfrom];
    }
}

void make_move(Board* board, Move move) {
    int c = board->color;
    int from = get_from(move), to = get_to(move), p = get_pc(move), x = get_capt(move);
    int q = get_prom(move), v = get_ep_sq(move);
    u64 from_to = bit64[from] ^ bit64[to];

    PosInfo* ps = board->posp + 1;
    *ps = *board->posp;
    board->posp = ps;
    ps->move = move;
    ps->in_check = is_check(move);
    // Only a pawn move or a capture resets the fifty-move count; castling,
    // though it changes the castling rights for good, counts like any move.
    ps->fifty = (p == PAWN || x) ? 0 : ps->fifty + 1;

    u64 key = ps->key ^ pc_key(c, p, from);
    if (ps->ep_sq) {
        key ^= ep_key(ps->ep_sq);
        ps->ep_sq = 0;
    }

    if (p == PAWN) {
        board->mailbox[from] = 0;
        u64 pawn_key = ps->pawn_key ^ pc_key(c, PAWN, from);
        board->pcs[c][PAWN] ^= bit64[from];
        if (q) {
            board->mailbox[to] = q;
            board->pcs[c][q] |= bit64[to];
            toggle_sliders(board->pcs[c], q, bit64[to]);
            board->material[c] += pc_val[q];
            board->phase -= phase_val[q];
            key ^= pc_key(c, q, to);
            ps->pcsq += pcsq_table[c][q][to];
        } else {
            board->mailbox[to] = PAWN;
            board->pcs[c][PAWN] |= bit64[to];
            key ^= pc_key(c, PAWN, to);
            pawn_key ^= pc_key(c, PAWN, to);
        }
        if (v) {
            board->mailbox[v] = 0;
            board->pcs[!c][PAWN] ^= bit64[v];
            board->pcs[!c][ALL] ^= bit64[v];
            board->all_pcs ^= bit64[v];
            key ^= pc_key(!c, PAWN, v);
            pawn_key ^= pc_key(!c, PAWN, v);
        }
        if (to - from == 16 || from - to == 16) {
            ps->ep_sq = (from + to) / 2;
            key ^= ep_key(ps->ep_sq);
        }
        ps->pawn_key = pawn_key;
    } else {
        board->mailbox[from] = 0;
        board->mailbox[to] = p;
        board->pcs[c][p] ^= from_to;
        toggle_sliders(board->pcs[c], p, from_to);
        ps->pcsq += pcsq_table[c][p][to] - pcsq_table[c][p][from];
        if (p == KING)
            make_king_move(board, move, &key);
        else if (p == ROOK && (ps->castle_rights & castling.both[c])) {
            if (from == board->castle_rook[c][0])
                drop_right(board, ps, c, 0, &key);
            else if (from == board->castle_rook[c][1])
                drop_right(board, ps, c, 1, &key);
        }
        key ^= pc_key(c, p, to);
    }
    board->pcs[c][ALL] ^= from_to;
    board->all_pcs ^= from_to;

    if (x && !v) {
        board->pcs[!c][x] ^= bit64[to];
        board->pcs[!c][ALL] ^= bit64[to];
        board->all_pcs ^= bit64[to];
        if (x == PAWN)
            ps->pawn_key ^= pc_key(!c, PAWN, to);
        else {
            board->material[!c] -= pc_val[x];
            board->phase += phase_val[x];
            ps->pcsq -= pcsq_table[!c][x][to];
            // A rook taken on its start square takes the castling right with it.
            if (x == ROOK && (ps->castle_rights & castling.both[!c])) {
                if (to == board->castle_rook[!c][0])
                    drop_right(board, ps, !c, 0, &key);
                else if (to == board->castle_rook[!c][1])
                    drop_right(board, ps, !c, 1, &key);
            }
        }
        key ^= pc_key(!c, x, to);
        toggle_sliders(board->pcs[!c], x, bit64[to]);
    }
    ps->key = key ^ side_key();
    board->color = !c;
    board->nplies++;
    board->pcsq = ps->pcsq;
    DEBUG_CHECK_BOARD(board);
}

// The end of undo_move for a castling, whose king is back on its square in
// the king's set: the rook back home, the sets of all pieces, then the
// mailbox, the king's squares last (the rook may have stood on either).
static inline void undo_castle(Board* board, Move move, int m, u64 king_from_to) {
    int side = (move & LONG_CASTLE_FLAG) ? 1 : 0;
    int from = get_from(move), to = get_to(move);
    int rfrom = board->castle_rook[m][side], rto = castling.rook_sq[m][side][1];
    u64 both = bit64[rfrom] ^ bit64[rto];
    board->pcs[m][ROOK] ^= both;
    board->pcs[m][RQ] ^= both;
    board->pcs[m][ALL] ^= both ^ king_from_to;
    board->all_pcs ^= both ^ king_from_to;
    board->mailbox[to] = 0;
    board->mailbox[rto] = 0;
    board->mailbox[rfrom] = ROOK;
    board->mailbox[from] = KING;
    board->color = m;
    board->posp--;
    board->nplies--;
    board->pcsq = board->posp->pcsq;
    DEBUG_CHECK_BOARD(board);
}

void undo_move(Board* board) {
    Move move = board->posp->move;
    int m = !board->color;
    int from = get_from(move), to = get_to(move), p = get_pc(move), x = get_capt(move);
    int q = get_prom(move), v = get_ep_sq(move);
    u64 from_to = bit64[from] ^ bit64[to];

    if (p == PAWN) {
        if (q) {
            board->pcs[m][PAWN] |= bit64[from];
            board->pcs[m][q] ^= bit64[to];
            toggle_sliders(board->pcs[m], q, bit64[to]);
            board->material[m] -= pc_val[q];
            board->phase += phase_val[q];
        } else
            board->pcs[m][PAWN] ^= from_to;
        if (v) {
            board->mailbox[v] = PAWN;
            board->pcs[!m][PAWN] |= bit64[v];
            board->pcs[!m][ALL] |= bit64[v];
            board->all_pcs |= bit64[v];
        }
    } else {
        board->pcs[m][p] ^= from_to;
        toggle_sliders(board->pcs[m], p, from_to);
        if (p == KING) {
            board->king_sq[m] = from;
            if (is_castling(move)) {
                undo_castle(board, move, m, from_to);
                return;
            }
        }
    }
    board->pcs[m][ALL] ^= from_to;
    board->all_pcs ^= from_to;
    board->mailbox[from] = p;

    if (x && !v) {
        board->mailbox[to] = x;
        board->pcs[!m][x] |= bit64[to];
        board->pcs[!m][ALL] |= bit64[to];
        board->all_pcs |= bit64[to];
        if (x != PAWN) {
            board->material[!m] += pc_val[x];
            board->phase -= phase_val[x];
        }
        toggle_sliders(board->pcs[!m], x, bit64[to]);
    } else
        board->mailbox[to] = 0;
    board->color = m;
    board->posp--;
    board->nplies--;
    board->pcsq = board->posp->pcsq;
    DEBUG_CHECK_BOARD(board);
}

void make_nullmove(Board* board) {
    PosInfo* ps = board->posp + 1;
    *ps = *board->posp;
    board->posp = ps;
    ps->move = NULLMOVE;
    ps->fifty = 0;
    ps->key ^= side_key();
    if (ps->ep_sq) {
        ps->key ^= ep_key(ps->ep_sq);
        ps->ep_sq = 0;
    }
    board->color = !board->color;
    board->nplies++;
    DEBUG_CHECK_BOARD(board);
}

void undo_nullmove(Board* board) {
    board->color = !board->color;
    board->posp--;
    board->nplies--;
    DEBUG_CHECK_BOARD(board);
}

int get_nrepeats(const Board* board, int count) {
    int n = board->posp->fifty;
    if (n < 4)
        return 0;
    // Never walk below the first entry of the stack.
    if (n > board->nplies)
        n = board->nplies;
    u64 key = board->posp->key;
    int found = 0;
    for (const PosInfo* ps = board->posp - 1; ps >= board->posp - n; ps--) {
        if (ps->key == key && ++found >= count)
            break;
    }
    return found;
}
