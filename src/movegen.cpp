// movegen.cpp - attack tables, attack queries and legal move generation.
//
// Legality is settled while generating: pinned pieces keep to their pin
// ray, a king never steps onto an attacked square, and in check only the
// checker's square and the squares between it and the king are targets.
// The gives-check flag of every move is computed here too, so the search
// never has to make a move to learn whether it is legal or checking.
#include "movegen.h"

#include <cstdlib>

u64 move_masks[256];
u64 rook_xray[64];
u64 bishop_xray[64];
u64 connect_mask[64][64];
u64 pin_mask[64][64];

// Where a double step ends, and where a pawn stands when its next move promotes.
static const u64 rank_4[2] = {0x000000ff00000000ULL, 0x00000000ff000000ULL};
static const u64 seventh_rank[2] = {0x000000000000ff00ULL, 0x00ff000000000000ULL};
// from = to + direction[colour][capture side]
static const int direction[2][2] = {{9, 7}, {-7, -9}};

// The squares one step ahead of pawns of colour c, and two steps ahead of
// those on their start rank, with nothing on the way (empty: the empty
// squares).
static inline u64 pawn_single_steps(int c, u64 pawns, u64 empty) {
    return (c == WHITE ? pawns >> 8 : pawns << 8) & empty;
}
static inline u64 pawn_double_steps(int c, u64 single, u64 empty) {
    return (c == WHITE ? single >> 8 : single << 8) & empty & rank_4[c];
}

// Castling on `side` without the attack tests: the right is held, the
// squares the king and the rook cross or reach are empty but for those two,
// and the rook is at home. The board's castling squares (Board::castle_*)
// are those of standard chess unless a Chess960 position set them.
static inline bool castle_is_open(const Board* board, int c, int side) {
    return (board->posp->castle_rights & castling.right[c][side]) && !(board->all_pcs & board->castle_empty[c][side]) &&
           (board->pcs[c][ROOK] & bit64[board->castle_rook[c][side]]);
}

// The legality tests of the moves whose legality is not a matter of the
// target mask alone: castling, en passant and pinned pieces. Every
// generator, the counter, is_legal_move and the quiescence check generator
// ask these, so they cannot disagree on what is legal.

// Whether the piece on from may go to `to` as far as pins are concerned:
// a piece pinned to its king (in pins, the pinned pieces) stays on the line
// through the king (k) and itself.
static inline bool pin_allows(u64 pins, int k, int from, int to) {
    return !(pins & bit64[from]) || (pin_mask[k][from] & bit64[to]);
}

// The destinations dests of the piece on from, cut to its pin line when it
// is pinned.
static inline u64 pin_restrict(u64 dests, u64 pins, int k, int from) {
    if (pins & bit64[from])
        dests &= pin_mask[k][from];
    return dests;
}

// The sides (bit 0 king side, bit 1 queen side) to which the side to move
// may castle with the king's destination in dests: the king on its start
// square and not in check, the right held, the way free (castle_is_open),
// and no square the king crosses or reaches attacked. occ is the board
// without the king, so that the king cannot hide behind itself on a
// slider's line; for each side the rook is taken off too, as it will have
// gone when the king stands there. (A rook in a corner hides nothing on the
// back rank, so in standard chess that changes nothing; in Chess960 a king
// that stays on its square is tested again without its rook: castle_safe
// holds the start square only then.)
static inline int legal_castles(const Board* board, u64 dests, u64 occ) {
    const int stm = board->color, from = board->king_sq[stm];
    if (from != board->castle_king[stm] || !(board->posp->castle_rights & castling.both[stm]))
        return 0;
    int open = 0;
    for (int side = 0; side < 2; side++)
        if (castle_is_open(board, stm, side) && (dests & bit64[castling.king_sq[stm][side][1]]))
            open |= 1 << side;
    if (!open || is_sq_attacked(board, from, !stm, occ))
        return 0;
    int sides = 0;
    for (int side = 0; side < 2; side++) {
        if (!(open & (1 << side)))
            continue;
        const u64 occ_side = occ ^ bit64[board->castle_rook[stm][side]];
        bool safe = true;
        for (u64 bb = board->castle_safe[stm][side]; bb && safe;)
            safe = !is_sq_attacked(board, pop_lsb(&bb), !stm, occ_side);
        if (safe)
            sides |= 1 << side;
    }
    return sides;
}

// The en-passant square when the side to move has a pawn capture onto it
// whose victim lies in target (the check evasions, or every square), else
// -1. After a real double step the square is empty and the pawn that made
// the step stands behind it; the tests keep an en-passant square from an
// inconsistent FEN from taking some other piece.
static inline int ep_target(const Board* board, u64 target) {
    const int stm = board->color, ep = board->posp->ep_sq;
    if (!ep)
        return -1;
    const int victim = stm == WHITE ? ep + 8 : ep - 8;
    if (is_on_board(victim) && !(board->all_pcs & bit64[ep]) && (board->pcs[!stm][PAWN] & bit64[victim]) &&
        (target & bit64[victim]))
        return ep;
    return -1;
}

// The square of the pawn an en-passant capture onto ep takes.
static inline int ep_victim(int stm, int ep) { return stm == WHITE ? ep + 8 : ep - 8; }

// Whether the en-passant capture from `from`, taking the pawn on victim,
// leaves the own king (on k) attacked: both pawns leave one rank, which
// may open it to a rook or queen (every other line is the pin test's).
static inline bool ep_exposes_king(const Board* board, int k, int from, int victim) {
    return get_rank(from) == get_rank(k) &&
           (rook_attacks(k, board->all_pcs ^ bit64[from] ^ bit64[victim]) & board->pcs[!board->color][RQ]);
}

static void init_xrays() {
    for (int sq = 0; sq < 64; sq++) {
        int f = get_file(sq), r = get_rank(sq);
        rook_xray[sq] = (0x0101010101010101ULL << f) | (0xffULL << (8 * r));
        u64 diag = 0;
        for (int s = 0; s < 64; s++) {
            int df = get_file(s) - f, dr = get_rank(s) - r;
            if (df == dr || df == -dr)
                diag |= bit64[s];
        }
        bishop_xray[sq] = diag;
    }
}

static int sign(int x) { return (x > 0) - (x < 0); }

static void init_connect_and_pin_masks() {
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            connect_mask[a][b] = pin_mask[a][b] = 0;
            if (a == b)
                continue;
            int df = get_file(b) - get_file(a), dr = get_rank(b) - get_rank(a);
            if (df != 0 && dr != 0 && abs(df) != abs(dr))
                continue;
            int sf = sign(df), sr = sign(dr);
            int f = get_file(a), r = get_rank(a);
            bool past = false;
            for (;;) {
                f += sf;
                r += sr;
                if (f < 0 || f > 7 || r < 0 || r > 7)
                    break;
                int s = r * 8 + f;
                pin_mask[a][b] |= bit64[s];
                if (!past)
                    connect_mask[a][b] |= bit64[s];
                if (s == b)
                    past = true;
            }
        }
    }
}

static void add_offsets(int base, const int (*offs)[2], int n) {
    for (int sq = 0; sq < 64; sq++) {
        u64 m = 0;
        for (int i = 0; i < n; i++) {
            int r = get_rank(sq) + offs[i][0], f = get_file(sq) + offs[i][1];
            if (r >= 0 && r < 8 && f >= 0 && f < 8)
                m |= bit64[r * 8 + f];
        }
        move_masks[base + sq] = m;
    }
}

static void init_pawn_captures() {
    const int white[2][2] = {{-1, -1}, {-1, 1}};
    const int black[2][2] = {{1, -1}, {1, 1}};
    add_offsets(128, white, 2);
    add_offsets(192, black, 2);
}

static void init_knight_moves() {
    const int offs[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};
    add_offsets(0, offs, 8);
}

static void init_king_moves() {
    const int offs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    add_offsets(64, offs, 8);
}

void init_movegen() {
    initmagicmoves();
    init_xrays();
    init_connect_and_pin_masks();
    init_pawn_captures();
    init_knight_moves();
    init_king_moves();
}

bool board_is_check(const Board* board) {
    int c = board->color, k = board->king_sq[c];
    const u64* e = board->pcs[!c];
    return (pawn_attacks(c, k) & e[PAWN]) || (knight_moves(k) & e[KNIGHT]) ||
           (bishop_attacks(k, board->all_pcs) & e[BQ]) || (rook_attacks(k, board->all_pcs) & e[RQ]);
}

// A piece of colour pc is returned when it is the only piece between the
// king of colour kc and an enemy slider on a line the slider moves along.
u64 get_pins(const Board* board, int kc, int pc) {
    int k = board->king_sq[kc];
    u64 snipers = (board->pcs[!kc][BQ] & bishop_xray[k]) | (board->pcs[!kc][RQ] & rook_xray[k]);
    u64 result = 0;
    while (snipers) {
        int s = pop_lsb(&snipers);
        u64 between = connect_mask[k][s] & ~bit64[s] & board->all_pcs;
        if (between && !(between & (between - 1)) && (between & board->pcs[pc][ALL]))
            result |= between;
    }
    return result;
}

u64 get_check_mask(const Board* board) {
    int c = board->color, k = board->king_sq[c];
    const u64* e = board->pcs[!c];
    u64 mask = (knight_moves(k) & e[KNIGHT]) | (pawn_attacks(c, k) & e[PAWN]);
    u64 sliders = (bishop_attacks(k, board->all_pcs) & e[BQ]) | (rook_attacks(k, board->all_pcs) & e[RQ]);
    while (sliders)
        mask |= connect_mask[k][pop_lsb(&sliders)];
    return mask;
}

u64 get_threat_mask(const Board* board, int c) {
    const u64* p = board->pcs[c];
    u64 occ = board->all_pcs & ~board->pcs[!c][KING];
    u64 att = pawn_set_attacks(c, p[PAWN]) | king_moves(board->king_sq[c]);
    for (u64 bb = p[KNIGHT]; bb;)
        att |= knight_moves(pop_lsb(&bb));
    for (u64 bb = p[BQ]; bb;)
        att |= bishop_attacks(pop_lsb(&bb), occ);
    for (u64 bb = p[RQ]; bb;)
        att |= rook_attacks(pop_lsb(&bb), occ);
    return att;
}

void gen_movegen_masks(const Board* board, MoveGenCtx* ctx) {
    int stm = board->color, k = board->king_sq[!stm];
    ctx->king_r_att = rook_attacks(k, board->all_pcs);
    ctx->king_b_att = bishop_attacks(k, board->all_pcs);
    ctx->pins = get_pins(board, stm, stm);
    ctx->discoverers = get_pins(board, !stm, stm);
}

// Append a packed move. The list bound is kept even for positions no game
// can reach.
static inline void push_move(MoveList* list, Move m) {
    if (list->nmoves < MAX_MOVES)
        list->moves[list->nmoves++] = m;
}

// The gives-check flag of a move to `to` when `checks` holds the squares
// from which the moving piece checks (every square for a discovered check).
static inline Move check_flag(u64 checks, int to) { return (Move)((checks >> to) & 1) << 29; }

// Whether a pawn move leaves the opponent in check: prom is the promotion
// piece or 0, ep_capt the square of the pawn taken en passant or 0.
static inline bool pawn_gives_check(const Board* board, const MoveGenCtx* ctx, int from, int to, int prom,
                                    int ep_capt) {
    int stm = board->color, k = board->king_sq[!stm];
    if (!prom && (pawn_attacks(stm, to) & bit64[k]))
        return true;
    if ((ctx->discoverers & bit64[from]) && !(pin_mask[k][from] & bit64[to]))
        return true;
    if (ep_capt) {
        u64 occ = (board->all_pcs ^ bit64[from] ^ bit64[ep_capt]) | bit64[to];
        return (bishop_attacks(k, occ) & board->pcs[stm][BQ]) || (rook_attacks(k, occ) & board->pcs[stm][RQ]);
    }
    if (prom) {
        u64 occ = board->all_pcs ^ bit64[from];
        switch (prom) {
        case KNIGHT: return (knight_moves(to) & bit64[k]) != 0;
        case BISHOP: return (bishop_attacks(to, occ) & bit64[k]) != 0;
        case ROOK: return (rook_attacks(to, occ) & bit64[k]) != 0;
        default: return (queen_attacks(to, occ) & bit64[k]) != 0;
        }
    }
    return false;
}

// Append a pawn move (every promotion, queen first, from the 7th rank).
static inline void add_pawn_to(const Board* board, const MoveGenCtx* ctx, MoveList* list, int from, int to,
                               int ep_capt) {
    int capt = ep_capt ? PAWN : board->mailbox[to];
    Move base = (Move)(from | to << 6 | PAWN << 12 | capt << 15 | ep_capt << 21);
    if (seventh_rank[board->color] & bit64[from]) {
        for (int prom = QUEEN; prom >= KNIGHT; prom--) {
            Move m = base | (Move)prom << 18;
            if (pawn_gives_check(board, ctx, from, to, prom, 0))
                m |= CHECK_FLAG;
            push_move(list, m);
        }
        return;
    }
    if (pawn_gives_check(board, ctx, from, to, 0, ep_capt))
        base |= CHECK_FLAG;
    push_move(list, base);
}

// Whether a king move (castling when castle_side is 0 or 1) leaves the
// opponent in check.
static inline bool king_gives_check(const Board* board, const MoveGenCtx* ctx, int from, int to, int castle_side) {
    int stm = board->color, k = board->king_sq[!stm];
    if ((ctx->discoverers & bit64[from]) && !(pin_mask[k][from] & bit64[to]))
        return true;
    if (castle_side >= 0) {
        int rook_to = castling.rook_sq[stm][castle_side][1];
        return (rook_attacks(rook_to, board->all_pcs ^ bit64[from]) & bit64[k]) != 0;
    }
    return false;
}

// Whether a Chess960 castling leaves the opponent in check: from the rook
// on its new square, or along a line the king or the rook opened, with
// both on their new squares (either may land on the other's start square
// and close a line again).
static inline bool castle960_gives_check(const Board* board, int from, int to, int side) {
    const int stm = board->color, k = board->king_sq[!stm];
    const int rfrom = board->castle_rook[stm][side], rto = castling.rook_sq[stm][side][1];
    const u64 occ = (board->all_pcs ^ bit64[from] ^ bit64[rfrom]) | bit64[to] | bit64[rto];
    const u64 rq = (board->pcs[stm][RQ] & ~bit64[rfrom]) | bit64[rto];
    return (rook_attacks(k, occ) & rq) || (bishop_attacks(k, occ) & board->pcs[stm][BQ]);
}

static inline void add_king_move(const Board* board, const MoveGenCtx* ctx, MoveList* list, int from, int to,
                                 int castle_side) {
    Move m = (Move)(from | to << 6 | KING << 12 | board->mailbox[to] << 15);
    if (castle_side == 0)
        m += CASTLE_FLAG;
    else if (castle_side == 1)
        m += CASTLE_FLAG | LONG_CASTLE_FLAG;
    if (king_gives_check(board, ctx, from, to, castle_side))
        m |= CHECK_FLAG;
    push_move(list, m);
}

// The squares to which the knight, bishop, rook or queen pc on from moves
// with check: every square when it uncovers a check, else those attacking
// the enemy king. (A queen can't uncover one: standing alone between the
// king and another slider, it would be checking already.)
// The generators know the piece from the set it comes from, so each asks
// for its own case: a knight, or a slider along its own lines (own_lines:
// king_b_att or king_r_att) that may be a queen.
static inline u64 knight_checks(const Board* board, const MoveGenCtx* ctx, int from) {
    return (ctx->discoverers & bit64[from]) ? ~0ULL : knight_moves(board->king_sq[!board->color]);
}
static inline u64 slider_checks(const MoveGenCtx* ctx, int from, bool queen, u64 own_lines) {
    return queen ? ctx->king_b_att | ctx->king_r_att : (ctx->discoverers & bit64[from]) ? ~0ULL : own_lines;
}

static inline u64 checking_squares(const Board* board, const MoveGenCtx* ctx, int from, int pc) {
    switch (pc) {
    case KNIGHT: return knight_checks(board, ctx, from);
    case BISHOP: return slider_checks(ctx, from, false, ctx->king_b_att);
    case ROOK: return slider_checks(ctx, from, false, ctx->king_r_att);
    default: return slider_checks(ctx, from, true, 0);
    }
}

// The moves of the piece pc on from to every square of dests, checking
// from the squares of checks, appended at *n. The bound of the list is
// tested once for all of them when they surely fit.
static inline void add_piece_moves_to(const int* mailbox, MoveList* list, int* n, int from, int pc, u64 checks,
                                      u64 dests) {
    const Move base = (Move)(from | pc << 12);
    int i = *n;
    if (i + popcount(dests) <= MAX_MOVES) {
        while (dests) {
            int to = pop_lsb(&dests);
            list->moves[i++] = base | (Move)to << 6 | (Move)mailbox[to] << 15 | check_flag(checks, to);
        }
    } else {
        while (dests) {
            int to = pop_lsb(&dests);
            Move m = base | (Move)to << 6 | (Move)mailbox[to] << 15 | check_flag(checks, to);
            if (i < MAX_MOVES)
                list->moves[i++] = m;
        }
    }
    *n = i;
}

// The moves of a knight, bishop, rook or queen on from to every square of
// dests.
static inline void add_piece_moves(const Board* board, const MoveGenCtx* ctx, MoveList* list, int from, u64 dests) {
    const int pc = board->mailbox[from];
    add_piece_moves_to(board->mailbox, list, &list->nmoves, from, pc, checking_squares(board, ctx, from, pc), dests);
}

// The castling moves of the king on from to the sides legal_castles gave,
// king side first.
// The word of a castling is the king's move (from its start square to the
// destination of the castling table) with the castling bits; it captures
// nothing, whatever stands on the destination now (in Chess960 its own
// rook, or the king itself). The rook's squares are the board's.
static void gen_castles(const Board* board, MoveGenCtx* ctx, MoveList* list, int from, int sides) {
    const int stm = board->color;
    for (int side = 0; side < 2; side++) {
        if (!(sides & (1 << side)))
            continue;
        const int to = castling.king_sq[stm][side][1];
        if (!board->chess960) {
            add_king_move(board, ctx, list, from, to, side);
            continue;
        }
        Move m = (Move)(from | to << 6 | KING << 12) | CASTLE_FLAG | (side ? LONG_CASTLE_FLAG : 0);
        if (castle960_gives_check(board, from, to, side))
            m |= CHECK_FLAG;
        push_move(list, m);
    }
}

// The squares next to the king of the side to move that the enemy pawns and
// king attack: for all those squares at once, cheaper than one by one when
// the king has many squares to test.
static inline u64 king_steps_covered(const Board* board) {
    const int opp = !board->color;
    return pawn_set_attacks(opp, board->pcs[opp][PAWN]) | king_moves(board->king_sq[opp]);
}

// Whether a knight or slider of colour c attacks sq with occupancy occ
// (is_sq_attacked without the pawns and the king).
static inline bool is_sq_attacked_by_pieces(const Board* board, int sq, int c, u64 occ) {
    const u64* p = board->pcs[c];
    return (knight_moves(sq) & p[KNIGHT]) || ((bishop_xray[sq] & p[BQ]) && (bishop_attacks(sq, occ) & p[BQ])) ||
           ((rook_xray[sq] & p[RQ]) && (rook_attacks(sq, occ) & p[RQ]));
}

// castle_to: the destinations of the king's castlings wanted (0 for none).
static void gen_king_moves(const Board* board, MoveGenCtx* ctx, MoveList* list, u64 castle_to) {
    int stm = board->color, from = board->king_sq[stm];
    // The enemy pawns and king are dealt with for all the steps at once; the
    // squares left are tested one by one against the pieces, with the king
    // taken off the board so that it cannot hide behind itself on a
    // slider's line: the same squares as the opponent's threat mask, for
    // less than the whole mask.
    u64 occ = board->all_pcs ^ bit64[from];
    u64 steps = king_moves(from) & ctx->target;
    if (steps)
        steps &= ~king_steps_covered(board);
    for (u64 bb = steps; bb;) {
        int to = pop_lsb(&bb);
        if (!is_sq_attacked_by_pieces(board, to, !stm, occ))
            add_king_move(board, ctx, list, from, to, -1);
    }
    if (castle_to) {
        if (const int sides = legal_castles(board, castle_to, occ))
            gen_castles(board, ctx, list, from, sides);
    }
}

static inline void add_pawn_move(const Board* board, const MoveGenCtx* ctx, MoveList* list, int from, int to) {
    if (!pin_allows(ctx->pins, board->king_sq[board->color], from, to))
        return;
    add_pawn_to(board, ctx, list, from, to, 0);
}

// The destinations of the side to move's pawn moves in the generator's
// order: single pushes, double pushes, captures towards one side and
// towards the other (the en-passant square among them when that capture is
// possible: then ep_to, else -1), and for each group the step from the
// destination back to the origin.
struct PawnGroups {
    u64 dests[4];
    int offset[4];
    int ep_to;
};

static inline PawnGroups pawn_groups(const Board* board, const MoveGenCtx* ctx) {
    const int stm = board->color;
    const u64 pawns = board->pcs[stm][PAWN], empty = ~board->all_pcs;
    PawnGroups g;
    u64 single, side0, side1;
    if (stm == WHITE) {
        single = pawn_single_steps(WHITE, pawns, empty);
        g.dests[1] = pawn_double_steps(WHITE, single, empty) & ctx->target;
        side0 = (pawns >> 9) & 0x7f7f7f7f7f7f7f7fULL;
        side1 = (pawns >> 7) & 0xfefefefefefefefeULL;
    } else {
        single = pawn_single_steps(BLACK, pawns, empty);
        g.dests[1] = pawn_double_steps(BLACK, single, empty) & ctx->target;
        side0 = (pawns << 7) & 0x7f7f7f7f7f7f7f7fULL;
        side1 = (pawns << 9) & 0xfefefefefefefefeULL;
    }
    g.dests[0] = single & ctx->target;
    g.offset[0] = stm == WHITE ? 8 : -8;
    g.offset[1] = 2 * g.offset[0];
    u64 targets = ctx->target & board->pcs[!stm][ALL];
    g.ep_to = ep_target(board, targets);
    if (g.ep_to >= 0)
        targets |= bit64[g.ep_to];
    g.dests[2] = side0 & targets;
    g.dests[3] = side1 & targets;
    g.offset[2] = direction[stm][0];
    g.offset[3] = direction[stm][1];
    return g;
}

// Most pawn moves are of pawns neither pinned, nor uncovering a check, nor
// promoting (nor taking en passant): such a move checks only when it lands
// on a square from which a pawn attacks the enemy king (direct). The others
// (on slow) go the long way.
struct PawnChecks {
    u64 direct;
    u64 slow;
};

static inline PawnChecks pawn_checks(const Board* board, const MoveGenCtx* ctx) {
    const int stm = board->color;
    return {pawn_attacks(!stm, board->king_sq[!stm]), ctx->pins | ctx->discoverers | seventh_rank[stm]};
}

static inline void gen_pawn_moves(const Board* board, MoveGenCtx* ctx, MoveList* list, const PawnGroups& g,
                                  const PawnChecks& pc) {
    int n = list->nmoves;
    for (int group = 0; group < 2; group++) {
        for (u64 bb = g.dests[group]; bb;) {
            int to = pop_lsb(&bb), from = to + g.offset[group];
            if (bit64[from] & pc.slow) {
                list->nmoves = n;
                add_pawn_move(board, ctx, list, from, to);
                n = list->nmoves;
            } else if (n < MAX_MOVES)
                list->moves[n++] = (Move)(from | to << 6 | PAWN << 12) | check_flag(pc.direct, to);
        }
    }
    list->nmoves = n;
}

// ep_to is the en-passant destination when that capture is possible, else -1.
static inline void add_pawn_capt(const Board* board, const MoveGenCtx* ctx, MoveList* list, int from, int to,
                                 int ep_to) {
    const int k = board->king_sq[board->color];
    if (!pin_allows(ctx->pins, k, from, to))
        return;
    int ep_capt = 0;
    if (to == ep_to) {
        const int victim = ep_victim(board->color, to);
        if (ep_exposes_king(board, k, from, victim))
            return;
        ep_capt = victim;
    }
    add_pawn_to(board, ctx, list, from, to, ep_capt);
}

static inline void gen_pawn_capts(const Board* board, MoveGenCtx* ctx, MoveList* list, const PawnGroups& g,
                                  const PawnChecks& pc) {
    const int ep_to = g.ep_to;
    const int* mailbox = board->mailbox;
    int n = list->nmoves;
    for (int group = 2; group < 4; group++) {
        for (u64 bb = g.dests[group]; bb;) {
            int to = pop_lsb(&bb), from = to + g.offset[group];
            if ((bit64[from] & pc.slow) || to == ep_to) {
                list->nmoves = n;
                add_pawn_capt(board, ctx, list, from, to, ep_to);
                n = list->nmoves;
            } else if (n < MAX_MOVES)
                list->moves[n++] =
                    (Move)(from | to << 6 | PAWN << 12 | mailbox[to] << 15) | check_flag(pc.direct, to);
        }
    }
    list->nmoves = n;
}

// All the pawn moves, pushes first, as gen_moves lists them.
static inline void gen_all_pawn_moves(const Board* board, MoveGenCtx* ctx, MoveList* list) {
    const PawnGroups g = pawn_groups(board, ctx);
    const PawnChecks pc = pawn_checks(board, ctx);
    gen_pawn_moves(board, ctx, list, g, pc);
    gen_pawn_capts(board, ctx, list, g, pc);
}

static inline void gen_pawn_capts(const Board* board, MoveGenCtx* ctx, MoveList* list) {
    gen_pawn_capts(board, ctx, list, pawn_groups(board, ctx), pawn_checks(board, ctx));
}

static void gen_knight_moves(const Board* board, MoveGenCtx* ctx, MoveList* list) {
    int stm = board->color;
    u64 allowed = ctx->target & ~board->pcs[stm][ALL];
    int n = list->nmoves;
    for (u64 pcs = board->pcs[stm][KNIGHT] & ~ctx->pins; pcs;) {
        int from = pop_lsb(&pcs);
        add_piece_moves_to(board->mailbox, list, &n, from, KNIGHT, knight_checks(board, ctx, from),
                           knight_moves(from) & allowed);
    }
    list->nmoves = n;
}

// The moves of the sliders pcs along the diagonals (Bishop) or the lines;
// a queen among them is told by the queen set.
template <bool Bishop>
static void gen_slider_moves(const Board* board, MoveGenCtx* ctx, MoveList* list, u64 pcs) {
    int stm = board->color, k = board->king_sq[stm];
    u64 allowed = ctx->target & ~board->pcs[stm][ALL];
    const u64 queens = board->pcs[stm][QUEEN], own_lines = Bishop ? ctx->king_b_att : ctx->king_r_att;
    int n = list->nmoves;
    while (pcs) {
        int from = pop_lsb(&pcs);
        u64 bb = pin_restrict(
            (Bishop ? bishop_attacks(from, board->all_pcs) : rook_attacks(from, board->all_pcs)) & allowed, ctx->pins,
            k, from);
        if (bb) {
            const bool queen = (queens & bit64[from]) != 0;
            add_piece_moves_to(board->mailbox, list, &n, from, queen ? QUEEN : Bishop ? BISHOP : ROOK,
                               slider_checks(ctx, from, queen, own_lines), bb);
        }
    }
    list->nmoves = n;
}

static void gen_bishop_moves(const Board* board, MoveGenCtx* ctx, MoveList* list) {
    gen_slider_moves<true>(board, ctx, list, board->pcs[board->color][BQ]);
}

static void gen_rook_moves(const Board* board, MoveGenCtx* ctx, MoveList* list) {
    gen_slider_moves<false>(board, ctx, list, board->pcs[board->color][RQ]);
}

// Restrict the target to the check evasions. Returns false in double check,
// when only the king may move.
static inline bool restrict_to_evasions(const Board* board, MoveGenCtx* ctx) {
    if (!board->posp->in_check)
        return true;
    u64 mask = get_check_mask(board);
    u64 checkers = mask & board->pcs[!board->color][ALL];
    if (checkers & (checkers - 1))
        return false;
    ctx->target &= mask;
    return true;
}

void gen_moves(const Board* board, MoveList* list) {
    MoveGenCtx ctx;
    list->nmoves = 0;
    ctx.target = ~board->pcs[board->color][ALL];
    gen_movegen_masks(board, &ctx);
    gen_king_moves(board, &ctx, list, ~0ULL);
    if (!restrict_to_evasions(board, &ctx))
        return;
    gen_all_pawn_moves(board, &ctx, list);
    gen_knight_moves(board, &ctx, list);
    gen_bishop_moves(board, &ctx, list);
    gen_rook_moves(board, &ctx, list);
}

// Legal moves of one pawn standing on a pin ray: pushes and captures stay
// on the ray. Promotions count four times.
static int count_pinned_pawn(const Board* board, int from, u64 target, u64 ray) {
    int stm = board->color;
    u64 empty = ~board->all_pcs, b = bit64[from];
    u64 push1 = pawn_single_steps(stm, b, empty);
    u64 push2 = pawn_double_steps(stm, push1, empty);
    u64 capts = pawn_attacks(stm, from) & board->pcs[!stm][ALL];
    u64 dests = ((push1 | push2 | capts) & target & ray);
    return popcount(dests) * ((seventh_rank[stm] & b) ? 4 : 1);
}

int count_moves(const Board* board) {
    int stm = board->color, k = board->king_sq[stm];
    const u64* own = board->pcs[stm];
    u64 opp = board->pcs[!stm][ALL];
    u64 target = ~own[ALL];
    // The king's few squares are tested one by one, with the king taken off
    // the board so that it cannot hide behind itself on a slider's line;
    // that is cheaper than the whole threat mask.
    u64 occ = board->all_pcs ^ bit64[k];
    int n = 0;
    for (u64 bb = king_moves(k) & target; bb;)
        n += !is_sq_attacked(board, pop_lsb(&bb), !stm, occ);

    n += popcount((u64)legal_castles(board, ~0ULL, occ));
    if (board->posp->in_check) {
        u64 mask = get_check_mask(board), checkers = mask & opp;
        if (checkers & (checkers - 1))
            return n;
        target &= mask;
    }
    u64 pins = get_pins(board, stm, stm);

    // Pawns off any pin ray, all at once.
    u64 pawns = own[PAWN] & ~pins, empty = ~board->all_pcs;
    u64 last_rank = stm == WHITE ? 0xffULL : 0xff00000000000000ULL;
    u64 push1 = pawn_single_steps(stm, pawns, empty);
    u64 push2 = pawn_double_steps(stm, push1, empty) & target;
    u64 capts = target & opp;
    u64 side0, side1;
    if (stm == WHITE) {
        side0 = (pawns >> 9) & 0x7f7f7f7f7f7f7f7fULL;
        side1 = (pawns >> 7) & 0xfefefefefefefefeULL;
    } else {
        side0 = (pawns << 7) & 0x7f7f7f7f7f7f7f7fULL;
        side1 = (pawns << 9) & 0xfefefefefefefefeULL;
    }
    push1 &= target;
    side0 &= capts;
    side1 &= capts;
    n += popcount(push1 & ~last_rank) + 4 * popcount(push1 & last_rank) + popcount(push2);
    n += popcount(side0 & ~last_rank) + 4 * popcount(side0 & last_rank);
    n += popcount(side1 & ~last_rank) + 4 * popcount(side1 & last_rank);
    for (u64 bb = own[PAWN] & pins; bb;) {
        int from = pop_lsb(&bb);
        n += count_pinned_pawn(board, from, target, pin_mask[k][from]);
    }
    // En passant, with the same tests as the generator.
    const int ep = ep_target(board, target);
    if (ep >= 0) {
        const int victim = ep_victim(stm, ep);
        for (u64 bb = pawn_attacks(!stm, ep) & own[PAWN]; bb;) {
            int from = pop_lsb(&bb);
            n += pin_allows(pins, k, from, ep) && !ep_exposes_king(board, k, from, victim);
        }
    }

    for (u64 bb = own[KNIGHT] & ~pins; bb;)
        n += popcount(knight_moves(pop_lsb(&bb)) & target);
    for (u64 bb = own[BQ]; bb;) {
        int from = pop_lsb(&bb);
        n += popcount(pin_restrict(bishop_attacks(from, board->all_pcs) & target, pins, k, from));
    }
    for (u64 bb = own[RQ]; bb;) {
        int from = pop_lsb(&bb);
        n += popcount(pin_restrict(rook_attacks(from, board->all_pcs) & target, pins, k, from));
    }
    return n;
}

void gen_qs_moves(const Board* board, MoveList* list) {
    MoveGenCtx ctx;
    list->nmoves = 0;
    ctx.target = board->pcs[!board->color][ALL];
    gen_movegen_masks(board, &ctx);
    gen_king_moves(board, &ctx, list, 0);
    gen_pawn_capts(board, &ctx, list);
    gen_knight_moves(board, &ctx, list);
    gen_bishop_moves(board, &ctx, list);
    gen_rook_moves(board, &ctx, list);
}

void gen_pc_moves(Board* board, MoveList* list, int type, int to) {
    if (type < PAWN || type > KING)
        fatal_error("gen_pc_moves: invalid piece type");
    int stm = board->color;
    MoveGenCtx ctx;
    list->nmoves = 0;
    int sq = to;
    if (type == PAWN && to != 0 && to == board->posp->ep_sq) {
        int victim = stm == WHITE ? to + 8 : to - 8;
        if (is_on_board(victim))
            sq = victim;
    }
    ctx.target = (board->pcs[stm][ALL] & bit64[sq]) ? 0 : bit64[sq];
    gen_movegen_masks(board, &ctx);
    if (type == KING) {
        gen_king_moves(board, &ctx, list, bit64[to]);
        return;
    }
    if (!restrict_to_evasions(board, &ctx))
        return;
    u64 saved_bq = board->pcs[stm][BQ], saved_rq = board->pcs[stm][RQ];
    switch (type) {
    case PAWN:
        gen_all_pawn_moves(board, &ctx, list);
        break;
    case KNIGHT:
        gen_knight_moves(board, &ctx, list);
        break;
    case BISHOP:
        board->pcs[stm][BQ] = board->pcs[stm][BISHOP];
        gen_bishop_moves(board, &ctx, list);
        break;
    case ROOK:
        board->pcs[stm][RQ] = board->pcs[stm][ROOK];
        gen_rook_moves(board, &ctx, list);
        break;
    case QUEEN:
        board->pcs[stm][BQ] = board->pcs[stm][RQ] = board->pcs[stm][QUEEN];
        gen_bishop_moves(board, &ctx, list);
        gen_rook_moves(board, &ctx, list);
        break;
    }
    board->pcs[stm][BQ] = saved_bq;
    board->pcs[stm][RQ] = saved_rq;
}

// An entry of gen_qs_check_moves: the move and its place in the full list.
static inline void push_indexed(MoveList* list, uint8_t* index, Move m, int at) {
    if (list->nmoves < MAX_MOVES && at < MAX_MOVES) {
        index[list->nmoves] = (uint8_t)at;
        list->moves[list->nmoves++] = m;
    }
}

// Pawn captures to every square of dests, from = to + offset, as gen_moves
// lists them; all of them are kept. *n counts the full list.
static inline void qs_check_pawn_capts(const Board* board, const MoveGenCtx* ctx, const PawnChecks& pc,
                                       MoveList* list, uint8_t* index, int* n, u64 dests, int offset, int ep_to) {
    const u64 direct = pc.direct, slow = pc.slow;
    MoveList one;
    for (u64 bb = dests; bb;) {
        int to = pop_lsb(&bb), from = to + offset;
        if (!(bit64[from] & slow) && to != ep_to) {
            Move m = (Move)(from | to << 6 | PAWN << 12 | board->mailbox[to] << 15) | check_flag(direct, to);
            push_indexed(list, index, m, *n);
            ++*n;
            continue;
        }
        // Pinned, uncovering, promoting or en passant: through the generator's
        // own path, which may give no move (a pin) or four (promotions).
        one.nmoves = 0;
        add_pawn_capt(board, ctx, &one, from, to, ep_to);
        for (int i = 0; i < one.nmoves; i++) {
            push_indexed(list, index, one.moves[i], *n);
            ++*n;
        }
    }
}

// Pushes to every square of dests, from = to + offset, as gen_moves lists
// them. A free pawn's push is kept only when it checks, so the others are
// just counted; a pinned, uncovering or promoting pawn's push goes through
// the generator's own path. Each kept move is placed by the moves before it.
static inline void qs_check_pawn_pushes(const Board* board, const MoveGenCtx* ctx, const PawnChecks& pc,
                                        MoveList* list, uint8_t* index, int* n, u64 dests, int offset) {
    const u64 direct = pc.direct, slow = pc.slow;
    const u64 slow_to = dests & (offset > 0 ? slow >> offset : slow << -offset);
    const u64 fast = dests & ~slow_to;
    int extra = 0;  // the moves of the slow pawns' pushes so far
    MoveList one;
    for (u64 bb = (fast & direct) | slow_to; bb;) {
        int to = pop_lsb(&bb), from = to + offset;
        int at = *n + popcount(fast & (bit64[to] - 1)) + extra;
        if (!(slow_to & bit64[to])) {
            push_indexed(list, index, (Move)(from | to << 6 | PAWN << 12) | CHECK_FLAG, at);
            continue;
        }
        one.nmoves = 0;
        add_pawn_move(board, ctx, &one, from, to);
        for (int i = 0; i < one.nmoves; i++) {
            Move m = one.moves[i];
            if (get_capt(m) || get_prom(m) || is_check(m))
                push_indexed(list, index, m, at + i);
        }
        extra += one.nmoves;
    }
    *n += popcount(fast) + extra;
}

// Knight, bishop, rook or queen moves from `from` to dests: the captures
// and checks are kept, each placed by the moves before it in dests.
// pc is the piece and checks its checking squares (checking_squares).
static inline void qs_check_piece(const Board* board, MoveList* list, uint8_t* index, int* n, int from, int pc,
                                  u64 checks, u64 dests) {
    const Move base = (Move)(from | pc << 12);
    for (u64 bb = dests & (board->pcs[!board->color][ALL] | checks); bb;) {
        int to = pop_lsb(&bb);
        Move m = base | (Move)to << 6 | (Move)board->mailbox[to] << 15 | check_flag(checks, to);
        push_indexed(list, index, m, *n + popcount(dests & (bit64[to] - 1)));
    }
    *n += popcount(dests);
}

int gen_qs_check_moves(const Board* board, MoveList* list, uint8_t* index) {
    ASSERT(!board->posp->in_check);
    MoveGenCtx ctx;
    const int stm = board->color, k = board->king_sq[stm];
    list->nmoves = 0;
    ctx.target = ~board->pcs[stm][ALL];
    gen_movegen_masks(board, &ctx);
    int n = 0;

    // The king, as gen_king_moves lists its moves: a step checks only by
    // uncovering an own slider's line, so most steps are just counted.
    const int ek = board->king_sq[!stm];
    const u64 occ = board->all_pcs ^ bit64[k];
    const u64 king_checks = (ctx.discoverers & bit64[k]) ? ~pin_mask[ek][k] : 0;
    const u64 king_keep = board->pcs[!stm][ALL] | king_checks;
    const Move king_base = (Move)(k | KING << 12);
    for (u64 bb = king_moves(k) & ctx.target & ~king_steps_covered(board); bb;) {
        int to = pop_lsb(&bb);
        if (is_sq_attacked_by_pieces(board, to, !stm, occ))
            continue;
        if (king_keep & bit64[to])
            push_indexed(list, index,
                         king_base | (Move)to << 6 | (Move)board->mailbox[to] << 15 | check_flag(king_checks, to), n);
        n++;
    }
    if (const int sides = legal_castles(board, ~0ULL, occ)) {
        MoveList castles;
        castles.nmoves = 0;
        gen_castles(board, &ctx, &castles, k, sides);
        for (int i = 0; i < castles.nmoves; i++) {
            if (is_check(castles.moves[i]))
                push_indexed(list, index, castles.moves[i], n);
            n++;
        }
    }

    // Pawns: the same groups in the same order as gen_pawn_moves and
    // gen_pawn_capts.
    const PawnGroups g = pawn_groups(board, &ctx);
    const PawnChecks pc = pawn_checks(board, &ctx);
    for (int group = 0; group < 2; group++)
        qs_check_pawn_pushes(board, &ctx, pc, list, index, &n, g.dests[group], g.offset[group]);
    for (int group = 2; group < 4; group++)
        qs_check_pawn_capts(board, &ctx, pc, list, index, &n, g.dests[group], g.offset[group], g.ep_to);

    // The pieces with the same checking squares as gen_knight_moves and
    // gen_slider_moves give them.
    const u64 allowed = ctx.target;
    for (u64 pcs = board->pcs[stm][KNIGHT] & ~ctx.pins; pcs;) {
        int from = pop_lsb(&pcs);
        qs_check_piece(board, list, index, &n, from, KNIGHT, knight_checks(board, &ctx, from),
                       knight_moves(from) & allowed);
    }
    for (u64 pcs = board->pcs[stm][BQ]; pcs;) {
        int from = pop_lsb(&pcs);
        u64 bb = pin_restrict(bishop_attacks(from, board->all_pcs) & allowed, ctx.pins, k, from);
        const bool queen = board->pcs[stm][QUEEN] & bit64[from];
        qs_check_piece(board, list, index, &n, from, queen ? QUEEN : BISHOP,
                       slider_checks(&ctx, from, queen, ctx.king_b_att), bb);
    }
    for (u64 pcs = board->pcs[stm][RQ]; pcs;) {
        int from = pop_lsb(&pcs);
        u64 bb = pin_restrict(rook_attacks(from, board->all_pcs) & allowed, ctx.pins, k, from);
        const bool queen = board->pcs[stm][QUEEN] & bit64[from];
        qs_check_piece(board, list, index, &n, from, queen ? QUEEN : ROOK,
                       slider_checks(&ctx, from, queen, ctx.king_r_att), bb);
    }
    return n;
}

// Built from the generator's own pieces (pawn groups, pin and check tests,
// the word builders), restricted to the one origin and destination, so
// that the word comes out as gen_moves makes it. Only the parts of the
// generation record that a move from `from` reads are filled in: the pin
// and uncovering sets matter at `from` alone, and a piece off every line
// through a king is neither pinned to it nor shielding it.
bool is_legal_move(const Board* board, Move move) {
    const int stm = board->color, from = get_from(move), to = get_to(move), pc = get_pc(move);
    const u64 own = board->pcs[stm][ALL];
    // (A Chess960 castling may end on the own rook or where the king stands.)
    if (pc < PAWN || pc > KING || board->mailbox[from] != pc || !(own & bit64[from]) ||
        ((own & bit64[to]) && !(move & CASTLE_FLAG)))
        return false;
    const int k = board->king_sq[stm], ek = board->king_sq[!stm];
    MoveGenCtx ctx;
    ctx.pins = pin_mask[k][from] ? get_pins(board, stm, stm) & bit64[from] : 0;
    ctx.discoverers = pin_mask[ek][from] ? get_pins(board, !stm, stm) & bit64[from] : 0;
    ctx.king_r_att = ctx.king_b_att = 0;
    ctx.target = ~own;
    MoveList one;
    one.nmoves = 0;
    if (pc == KING) {
        // gen_king_moves, for the one destination.
        const u64 occ = board->all_pcs ^ bit64[from];
        if (move & CASTLE_FLAG) {
            // The generator's own castling code: the word must be one it lists.
            const int sides = legal_castles(board, bit64[to], occ);
            if (!sides)
                return false;
            gen_castles(board, &ctx, &one, from, sides);
            return (one.nmoves > 0 && one.moves[0] == move) || (one.nmoves > 1 && one.moves[1] == move);
        }
        if (!(king_moves(from) & bit64[to]) || is_sq_attacked(board, to, !stm, occ))
            return false;
        add_king_move(board, &ctx, &one, from, to, -1);
        return one.nmoves == 1 && one.moves[0] == move;
    }
    if (board->posp->in_check && !restrict_to_evasions(board, &ctx))
        return false;
    switch (pc) {
    case PAWN: {
        // pawn_groups for the one pawn.
        const u64 empty = ~board->all_pcs, t = bit64[to];
        const u64 single = pawn_single_steps(stm, bit64[from], empty);
        const u64 dbl = pawn_double_steps(stm, single, empty);
        if ((single | dbl) & ctx.target & t) {
            add_pawn_move(board, &ctx, &one, from, to);
            break;
        }
        if (!(pawn_attacks(stm, from) & t))
            return false;
        if (board->pcs[!stm][ALL] & ctx.target & t) {
            add_pawn_capt(board, &ctx, &one, from, to, -1);
            break;
        }
        if (to != ep_target(board, ctx.target))
            return false;
        add_pawn_capt(board, &ctx, &one, from, to, to);
        break;
    }
    case KNIGHT:
        if (ctx.pins || !(knight_moves(from) & ctx.target & bit64[to]))
            return false;
        add_piece_moves(board, &ctx, &one, from, bit64[to]);
        break;
    default: {
        u64 att = 0;
        if (pc != ROOK) {
            att |= bishop_attacks(from, board->all_pcs);
            ctx.king_b_att = bishop_attacks(ek, board->all_pcs);
        }
        if (pc != BISHOP) {
            att |= rook_attacks(from, board->all_pcs);
            ctx.king_r_att = rook_attacks(ek, board->all_pcs);
        }
        att = pin_restrict(att & ctx.target, ctx.pins, k, from);
        if (!(att & bit64[to]))
            return false;
        add_piece_moves(board, &ctx, &one, from, bit64[to]);
        break;
    }
    }
    for (int i = 0; i < one.nmoves; i++)
        if (one.moves[i] == move)
            return true;
    return false;
}

// Off every line through the own king a piece cannot be pinned, so out of
// check each of its moves is legal (en passant aside, which is not
// counted): two pawn pushes, or pushes and the free squares of such
// knights and sliders adding up to two, prove it. The king's own moves are
// not tried: that needs attack tests.
bool has_two_moves(const Board* board) {
    if (board->posp->in_check)
        return false;
    const int stm = board->color, k = board->king_sq[stm];
    const u64* own = board->pcs[stm];
    const u64 free = ~(rook_xray[k] | bishop_xray[k]), empty = ~board->all_pcs;
    const u64 pawns = own[PAWN] & free;
    const u64 push = (stm == WHITE ? pawns >> 8 : pawns << 8) & empty;
    int n = popcount(push);
    for (u64 bb = own[KNIGHT] & free; bb && n < 2;)
        n += popcount(knight_moves(pop_lsb(&bb)) & ~own[ALL]);
    for (u64 bb = own[BQ] & free; bb && n < 2;)
        n += popcount(bishop_attacks(pop_lsb(&bb), board->all_pcs) & ~own[ALL]);
    for (u64 bb = own[RQ] & free; bb && n < 2;)
        n += popcount(rook_attacks(pop_lsb(&bb), board->all_pcs) & ~own[ALL]);
    return n >= 2;
}
