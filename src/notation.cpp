// notation.cpp - FEN reading and writing, coordinate notation and SAN, and
// the board printed with its FEN.
//
// Every move that is read goes through the legal move generator, so what a
// reader returns is always a complete legal move word.
#include "notation.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "hash.h"
#include "makemove.h"
#include "movegen.h"

// Returns the code used while a FEN is read: the piece type, positive for white and negative for
// black, or 0 for a character that is no piece letter. The sign carries the colour here because
// the placement is first collected in a plain int array, before the bitboards exist.
static int piece_code(char ch) {
    int type = get_pc_type_int((char)toupper((unsigned char)ch));
    if (!type || !strchr("PNBRQKpnbrqk", ch))
        return 0;
    return isupper((unsigned char)ch) ? type : -type;
}

// Positions no game can produce: more than 16 men or 8 pawns of a colour,
// or more promoted pieces than the missing pawns allow. Such positions could
// overflow the move list and are refused.
static bool material_possible(const int* mailbox) {
    for (int c = WHITE; c <= BLACK; c++) {
        int count[7] = {0};
        for (int sq = 0; sq < 64; sq++) {
            int code = mailbox[sq];
            if ((c == WHITE && code > 0) || (c == BLACK && code < 0))
                count[abs(code)]++;
        }
        int men = 0;
        for (int t = PAWN; t <= KING; t++)
            men += count[t];
        // Sixteen men alone is not enough of a test, since nine pawns would fit inside that limit.
        if (men > 16 || count[PAWN] > 8)
            return false;
        int promoted = 0;
        const int initial[7] = {0, 8, 2, 2, 2, 1, 1};
        for (int t = KNIGHT; t <= QUEEN; t++)
            if (count[t] > initial[t])
                promoted += count[t] - initial[t];
        // Every extra piece must have cost a pawn. Three queens count as two promotions, so with
        // six pawns left they pass (2 <= 2) and with seven they are refused (2 > 1).
        if (promoted > 8 - count[PAWN])
            return false;
    }
    return true;
}

// Chess960 games: how FENs are read and which boards they give.
static bool chess960_games = false;

void set_chess960(bool on) { chess960_games = on; }
bool get_chess960() { return chess960_games; }

// Why the last FEN was refused, when the castling field was the reason.
static thread_local const char* castle_refusal = nullptr;

const char* fen_castle_refusal() { return castle_refusal; }

// The squares of one rank from a to b, both included (a and b on the rank).
static u64 rank_span(int a, int b) {
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    return (bit64[b] << 1) - bit64[a];  // wraps to the right bits for h1
}

// Set the castling squares of right (c, side) for a king on k and a rook on
// r of colour c's back rank.
static void set_castle_squares(Board* board, int c, int side, int k, int r) {
    const int kto = castling.king_sq[c][side][1], rto = castling.rook_sq[c][side][1];
    board->castle_king[c] = k;
    board->castle_rook[c][side] = r;
    board->castle_empty[c][side] = (rank_span(k, kto) | rank_span(r, rto)) & ~bit64[k] & ~bit64[r];
    // The king's start square is tested by the generator anyway; again only
    // when the rook's leaving may uncover it along the rank (not a corner).
    u64 safe = rank_span(k, kto) & ~bit64[k];
    if (get_file(r) != 0 && get_file(r) != 7)
        safe |= bit64[k];
    board->castle_safe[c][side] = safe;
    board->castle_keys[c][side] = castle_file_key[c][get_file(r)];
}

// A claimed castling right of a FEN: colour and side, and the rook's file
// (-1 for the outermost rook on that side, X-FEN's K and Q).
struct CastleClaim {
    int c, side, file;
};

// Read a castling field: "-", or K Q k q, and in Chess960 games also the
// rook files A-H and a-h (Shredder-FEN, X-FEN). Returns the number of
// claims, -1 for a field that is no castling field.
static int read_castle_field(const char* cr, CastleClaim* claims) {
    if (!cr || strlen(cr) < 1 || strlen(cr) > 4)
        return -1;
    if (!strcmp(cr, "-"))
        return 0;
    int n = 0;
    for (const char* p = cr; *p; p++) {
        CastleClaim cl = {-1, -1, -1};
        switch (*p) {
        case 'K': cl = {WHITE, 0, -1}; break;
        case 'Q': cl = {WHITE, 1, -1}; break;
        case 'k': cl = {BLACK, 0, -1}; break;
        case 'q': cl = {BLACK, 1, -1}; break;
        default:
            if (!chess960_games) {
                if ((*p >= 'A' && *p <= 'H') || (*p >= 'a' && *p <= 'h'))
                    castle_refusal = "rook files in the castling field are read in Chess960 games only";
                return -1;
            }
            if (*p >= 'A' && *p <= 'H')
                cl = {WHITE, -1, *p - 'A'};
            else if (*p >= 'a' && *p <= 'h')
                cl = {BLACK, -1, *p - 'a'};
            else
                return -1;
        }
        claims[n++] = cl;
    }
    return n;
}

// The rights of the claims that a king and rook on the board bear out, with
// their squares set in tmp: in standard chess the king on e1/e8 and the
// rook in the corner; in Chess960 the king anywhere on its back rank and
// the rook named (or the outermost one on that side of the king). Returns
// -1 when two different rooks claim one right.
static int castle_rights_of(Board* tmp, const int* mailbox, const CastleClaim* claims, int nclaims) {
    for (int c = WHITE; c <= BLACK; c++)
        for (int side = 0; side < 2; side++)
            set_castle_squares(tmp, c, side, castling.king_sq[c][side][0], castling.rook_sq[c][side][0]);
    int rights = 0;
    for (int i = 0; i < nclaims; i++) {
        const int c = claims[i].c, sign = c == WHITE ? 1 : -1, rank_sq = c == WHITE ? 56 : 0;
        if (!chess960_games) {
            const int side = claims[i].side;
            if (mailbox[castling.king_sq[c][side][0]] == sign * KING &&
                mailbox[castling.rook_sq[c][side][0]] == sign * ROOK)
                rights |= castling.right[c][side];
            continue;
        }
        int k = -1;
        for (int f = 0; f < 8; f++)
            if (mailbox[rank_sq + f] == sign * KING)
                k = rank_sq + f;
        if (k < 0)
            continue;
        int side = claims[i].side, r = -1;
        if (claims[i].file >= 0) {
            r = rank_sq + claims[i].file;
            side = r > k ? 0 : r < k ? 1 : -1;
            if (side < 0 || mailbox[r] != sign * ROOK)
                continue;
        } else {
            for (int sq = side == 0 ? rank_sq + 7 : rank_sq; sq != k; sq += side == 0 ? -1 : 1)
                if (mailbox[sq] == sign * ROOK) {
                    r = sq;
                    break;
                }
            if (r < 0)
                continue;
        }
        const int bit = castling.right[c][side];
        if ((rights & bit) && tmp->castle_rook[c][side] != r)
            return -1;
        rights |= bit;
        set_castle_squares(tmp, c, side, k, r);
    }
    // A colour's two rights share one king: a right of the other side still
    // standing on the standard squares takes this king's square too.
    for (int c = WHITE; c <= BLACK; c++)
        if (rights & castling.both[c]) {
            const int side = (rights & castling.right[c][0]) ? 0 : 1;
            const int k = tmp->castle_king[c];
            set_castle_squares(tmp, c, !side, k, tmp->castle_rook[c][!side]);
            set_castle_squares(tmp, c, side, k, tmp->castle_rook[c][side]);
        }
    return rights;
}

int fen_to_board(Board* board, const char* fen) {
    ASSERT(board != NULL);
    ASSERT(fen != NULL);

    castle_refusal = nullptr;
    char buf[256];
    strlcpy(buf, fen, sizeof buf);
    char* tokens[7] = {nullptr};
    int ntokens = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, " ", &save); tok && ntokens < 7; tok = strtok_r(nullptr, " ", &save))
        tokens[ntokens++] = tok;

    // 1. Piece placement.
    const char* place = tokens[0];
    if (!place || strlen(place) < 15)
        return -1;
    int mailbox[64] = {0};
    int sq = 0, rank_start = 0;
    for (const char* p = place; *p; p++) {
        char ch = *p;
        if (ch == '/') {
            if (sq - rank_start != 8)
                return -1;
            rank_start = sq;
        } else if (ch >= '0' && ch <= '9') {
            if (ch == '0' || ch == '9' || (p[1] >= '0' && p[1] <= '9') || sq + (ch - '0') > 64)
                return -1;
            sq += ch - '0';
        } else {
            int code = piece_code(ch);
            if (!code || sq > 63)
                return -1;
            mailbox[sq++] = code;
        }
    }
    if (sq != 64 || sq - rank_start != 8)
        return -1;

    // 2. Side to move.
    if (!tokens[1] || strlen(tokens[1]) != 1 || (tokens[1][0] != 'w' && tokens[1][0] != 'b'))
        return -1;
    int color = tokens[1][0] == 'w' ? WHITE : BLACK;

    // 3. Castling rights, compared with the placement further down.
    CastleClaim claims[4];
    const int nclaims = read_castle_field(tokens[2], claims);
    if (nclaims < 0)
        return -1;

    // 4. En-passant square.
    if (!tokens[3])
        return -1;
    int ep = 0;
    if (tokens[3][0] != '-') {
        ep = get_sq_from_str(tokens[3]);
        if (ep < 0)
            return -1;
    }

    // 5, 6. Clocks. Any count a game could reach is taken as it is: a
    // fifty-move count of 100 or more is a draw either side may claim, not
    // a wrong FEN, and the move number goes into ply_base, not the stack.
    // Counts beyond FEN_MAX_COUNTER are refused, so that later moves never
    // overflow them.
    s64 fifty = 0;
    if (tokens[4]) {
        fifty = read_s64(tokens[4]);
        if (fifty < 0 || fifty > FEN_MAX_COUNTER)
            return -1;
    }
    int nplies = color == BLACK ? 1 : 0;
    s64 ply_base = 0;
    if (tokens[5]) {
        s64 v = read_s64(tokens[5]);
        if (v < 0 || v > FEN_MAX_COUNTER)
            return -1;
        ply_base = 2 * (v - 1);
    }

    // Kings and material, checked before anything is written.
    int nkings[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        if (mailbox[s] == KING)
            nkings[WHITE]++;
        else if (mailbox[s] == -KING)
            nkings[BLACK]++;
    }
    if (nkings[WHITE] != 1 || nkings[BLACK] != 1 || !material_possible(mailbox))
        return -1;

    // An en-passant square no double step can explain is dropped: the
    // square passed over must be empty on the third or sixth rank, with the
    // pawn that stepped just in front of it and its start square empty.
    // Anything else would let the generator offer moves no game has.
    if (ep) {
        int pawn = color == WHITE ? ep + 8 : ep - 8, start = color == WHITE ? ep - 8 : ep + 8;
        int rank = color == WHITE ? 2 : 5;  // rank index of the sixth or third rank
        if (get_rank(ep) != rank || mailbox[ep] || mailbox[start] || mailbox[pawn] != (color == WHITE ? -PAWN : PAWN))
            ep = 0;
    }

    // Build the new position aside, so that a refused one changes nothing.
    // A right is only real while its king and rook stand on their squares.
    Board tmp;
    memset((void*)&tmp, 0, offsetof(Board, posp));  // no stray bytes to copy
    const int rights = castle_rights_of(&tmp, mailbox, claims, nclaims);
    if (rights < 0) {
        castle_refusal = "two rooks claim one castling right";
        return -1;
    }
    tmp.chess960 = chess960_games;
    tmp.color = color;
    tmp.nplies = nplies;
    tmp.ply_base = ply_base;
    memset(tmp.pcs, 0, sizeof tmp.pcs);
    tmp.all_pcs = 0;
    for (int s = 0; s < 64; s++) {
        int code = mailbox[s];
        tmp.mailbox[s] = abs(code);
        if (code) {
            int c = code > 0 ? WHITE : BLACK;
            tmp.pcs[c][abs(code)] |= bit64[s];
            tmp.pcs[c][ALL] |= bit64[s];
        }
    }
    tmp.phase = max_phase;
    for (int c = WHITE; c <= BLACK; c++) {
        u64* p = tmp.pcs[c];
        p[BQ] = p[BISHOP] | p[QUEEN];
        p[RQ] = p[ROOK] | p[QUEEN];
        tmp.all_pcs |= p[ALL];
        tmp.king_sq[c] = get_lsb(p[KING]);
        tmp.material[c] = 0;
        for (int t = KNIGHT; t <= QUEEN; t++) {
            tmp.material[c] += pc_val[t] * popcount(p[t]);
            tmp.phase -= phase_val[t] * popcount(p[t]);
        }
    }
    // The side that just moved cannot still be in check: such a position
    // would let the generator capture a king.
    if (is_sq_attacked(&tmp, tmp.king_sq[!color], color, tmp.all_pcs))
        return -1;

    // Write the board: only now is the old position replaced.
    memcpy((void*)board, (const void*)&tmp, offsetof(Board, posp));
    memset((void*)board->pos, 0, sizeof(PosInfo) * (size_t)nplies);
    board->posp = &board->pos[nplies];
    PosInfo* ps = board->posp;
    ps->castle_rights = rights;
    ps->ep_sq = ep;
    ps->fifty = (int)fifty;
    ps->move = NULLMOVE;
    ps->in_check = board_is_check(board);
    comp_hash_key(board);
    ps->pcsq = board->pcsq = comp_pcsq(board);
    ASSERT(board_is_ok(board));
    return 0;
}

void board_to_fen(const Board* board, char* fen) {
    ASSERT(board != NULL);
    ASSERT(fen != NULL);
    char* p = fen;
    int run = 0;
    for (int sq = 0; sq < 64; sq++) {
        if (sq && get_file(sq) == 0)
            *p++ = '/';
        int pc = board->mailbox[sq];
        if (!pc) {
            run++;
            if (get_file(sq) == 7) {
                *p++ = (char)('0' + run);
                run = 0;
            }
            continue;
        }
        if (run) {
            *p++ = (char)('0' + run);
            run = 0;
        }
        char ch = get_pc_type_chr(pc);
        *p++ = (board->pcs[WHITE][ALL] & bit64[sq]) ? ch : (char)tolower((unsigned char)ch);
    }
    *p++ = ' ';
    *p++ = board->color == WHITE ? 'w' : 'b';
    *p++ = ' ';
    // X-FEN: K or Q for the outermost rook on its side of the king (always
    // so in standard chess), the rook's file when another rook stands
    // further out.
    int cr = board->posp->castle_rights;
    if (!cr)
        *p++ = '-';
    for (int c = WHITE; c <= BLACK; c++)
        for (int side = 0; side < 2; side++) {
            if (!(cr & castling.right[c][side]))
                continue;
            const int r = board->castle_rook[c][side], edge = (r & ~7) + (side == 0 ? 7 : 0);
            bool outermost = true;
            for (int sq = edge; sq != r; sq += side == 0 ? -1 : 1)
                if (board->mailbox[sq] == ROOK && (board->pcs[c][ALL] & bit64[sq]))
                    outermost = false;
            char ch = outermost ? (side == 0 ? 'K' : 'Q') : (char)('A' + get_file(r));
            *p++ = c == WHITE ? ch : (char)tolower((unsigned char)ch);
        }
    *p++ = ' ';
    int ep = board->posp->ep_sq;
    if (ep) {
        *p++ = get_file_chr(get_file(ep));
        *p++ = get_rank_chr(get_rank(ep));
    } else
        *p++ = '-';
    snprintf(p, 40, " %d %" PRId64, board->posp->fifty, get_move_number(board));
}

char get_promotion_chr(int type) { return type >= KNIGHT && type <= QUEEN ? "NBRQ"[type - KNIGHT] : '\0'; }

// Takes lower case letters only, as coordinate notation writes them; "e7e8Q" is therefore not a
// move.
int get_promotion_int(char ch) {
    switch (ch) {
    case 'n': return KNIGHT;
    case 'b': return BISHOP;
    case 'r': return ROOK;
    case 'q': return QUEEN;
    default: return -1;
    }
}

// The board as letters and dots, White upper case, then its FEN.
void print_board(const Board* board) {
    ASSERT(board != NULL);
    for (int sq = 0; sq < 64; sq++) {
        if ((sq & 7) == 0)
            putchar('\n');
        int pc = board->mailbox[sq];
        char ch = '.';
        if (pc) {
            ch = get_pc_type_chr(pc);
            if (!(board->pcs[WHITE][ALL] & bit64[sq]))
                ch = (char)(ch - 'A' + 'a');
        }
        putchar(ch);
        if ((sq & 7) != 7)
            putchar(' ');
    }
    char fen[256];
    board_to_fen(board, fen);
    printf("\n\nFen: %s\n", fen);
}

// Castling written as Xboard writes it in Chess960: O-O or O-O-O; the side,
// or -1.
static int castle_word_side(const char* word) {
    return !strcmp(word, "O-O") ? 0 : !strcmp(word, "O-O-O") ? 1 : -1;
}

bool is_move_str(const char* word) {
    ASSERT(word != NULL);
    if (chess960_games && castle_word_side(word) >= 0)
        return true;
    if (get_sq_from_str(word) < 0 || get_sq_from_str(word + 2) < 0)
        return false;
    return strlen(word) <= 4 || get_promotion_int(word[4]) > 0;
}

// str needs room for six bytes, as in "e7e8q" with its terminator.
void move_to_str(Move move, char* str) {
    ASSERT(str != NULL);
    ASSERT(move != NULLMOVE);
    int from = get_from(move), to = get_to(move);
    str[0] = get_file_chr(get_file(from));
    str[1] = get_rank_chr(get_rank(from));
    str[2] = get_file_chr(get_file(to));
    str[3] = get_rank_chr(get_rank(to));
    int prom = get_prom(move);
    if (prom) {
        str[4] = (char)tolower((unsigned char)get_promotion_chr(prom));
        str[5] = '\0';
    } else
        str[4] = '\0';
}

// The rook's start square of a castling move of the board's game (a
// castling starts on its colour's back rank).
static int castle_rook_of(const Board* board, Move move) {
    const int c = get_from(move) >= 56 ? WHITE : BLACK;
    return board->castle_rook[c][(move & LONG_CASTLE_FLAG) ? 1 : 0];
}

void move_to_uci(const Board* board, Move move, char* str) {
    ASSERT(board != NULL);
    move_to_str(move, str);
    if (board->chess960 && is_castling(move)) {
        const int r = castle_rook_of(board, move);
        str[2] = get_file_chr(get_file(r));
        str[3] = get_rank_chr(get_rank(r));
    }
}

void move_to_xboard(const Board* board, Move move, char* str) {
    ASSERT(board != NULL);
    if (board->chess960 && is_castling(move))
        strcpy(str, (move & LONG_CASTLE_FLAG) ? "O-O-O" : "O-O");
    else
        move_to_str(move, str);
}

// The legal castling of the side to move on `side`, or NULLMOVE.
static Move castle_move(Board* board, int side) {
    MoveList list;
    gen_pc_moves(board, &list, KING, castling.king_sq[board->color][side][1]);
    const Move want = CASTLE_FLAG | (side ? LONG_CASTLE_FLAG : 0);
    for (int i = 0; i < list.nmoves; i++)
        if ((list.moves[i] & (CASTLE_FLAG | LONG_CASTLE_FLAG)) == want)
            return list.moves[i];
    return NULLMOVE;
}

Move str_to_move(Board* board, const char* str) {
    ASSERT(board != NULL);
    ASSERT(str != NULL);
    if (board->chess960) {
        // O-O and O-O-O, and the king taking its own castling rook (UCI's
        // Chess960 castling); the king's move to its destination is read
        // below, as in standard chess, when no plain king move is meant.
        const int side = castle_word_side(str);
        if (side >= 0)
            return castle_move(board, side);
        const int from = get_sq_from_str(str), to = strlen(str) == 4 ? get_sq_from_str(str + 2) : -1;
        const int c = board->color;
        if (from >= 0 && to >= 0 && from == board->king_sq[c] && (board->pcs[c][ROOK] & bit64[to]))
            for (int s = 0; s < 2; s++)
                if ((board->posp->castle_rights & castling.right[c][s]) && board->castle_rook[c][s] == to)
                    return castle_move(board, s);
    }
    int from = get_sq_from_str(str);
    if (from < 0 || strlen(str) < 4)
        return NOT_A_MOVE;
    int to = get_sq_from_str(str + 2);
    if (to < 0)
        return NOT_A_MOVE;
    int prom = 0;
    if (strlen(str) > 4) {
        prom = get_promotion_int(str[4]);
        if (prom < 0)
            return NOT_A_MOVE;
    }
    if (!(board->pcs[board->color][ALL] & bit64[from]))
        return NULLMOVE;
    MoveList list;
    gen_pc_moves(board, &list, board->mailbox[from], to);
    for (int i = 0; i < list.nmoves; i++) {
        Move m = list.moves[i];
        if (get_from(m) == from && get_to(m) == to && get_prom(m) == prom)
            return m;
    }
    return NULLMOVE;
}

static char* put_square(char* p, int sq) {
    *p++ = get_file_chr(get_file(sq));
    *p++ = get_rank_chr(get_rank(sq));
    return p;
}

// The move must be legal in the position on the board. The board is changed for a moment to look
// for mate, and is restored before the text is built.
void move_to_san(char* san, Board* board, Move move) {
    ASSERT(san != NULL);
    ASSERT(board != NULL);
    ASSERT(move != NULLMOVE);
    const char* suffix = "";
    if (is_check(move)) {
        MoveList replies;
        make_move(board, move);
        gen_moves(board, &replies);
        undo_move(board);
        // A checking move that leaves no legal reply is mate.
        suffix = replies.nmoves ? "+" : "#";
    }
    char* p = san;
    int from = get_from(move), to = get_to(move), pc = get_pc(move);
    if (is_castling(move)) {
        strcpy(p, (move & LONG_CASTLE_FLAG) ? "O-O-O" : "O-O");
        p += strlen(p);
    } else if (pc == PAWN) {
        // A capturing pawn is named by its file, as in "exd5", so pawns need no search for rivals.
        if (get_capt(move)) {
            *p++ = get_file_chr(get_file(from));
            *p++ = 'x';
        }
        p = put_square(p, to);
        if (get_prom(move)) {
            *p++ = '=';
            *p++ = get_promotion_chr(get_prom(move));
        }
    } else {
        *p++ = get_pc_type_chr(pc);
        MoveList list;
        gen_pc_moves(board, &list, pc, to);
        bool ambiguous = false, same_file = false, same_rank = false;
        // Looks for another piece of the same type that can legally reach the square; a pinned one
        // is not in the list and forces no extra letter.
        for (int i = 0; i < list.nmoves; i++) {
            int f = get_from(list.moves[i]);
            if (f == from || get_to(list.moves[i]) != to)
                continue;
            ambiguous = true;
            if (get_file(f) == get_file(from))
                same_file = true;
            if (get_rank(f) == get_rank(from))
                same_rank = true;
        }
        if (ambiguous) {
            // The file is preferred, then the rank, then both. Knights on b1 and f3 give "Nbd2",
            // rooks on a1 and a5 give "R1a3", and a queen on h4 with others on h1 and e4 gives
            // "Qh4e1".
            if (!same_file)
                *p++ = get_file_chr(get_file(from));
            else if (!same_rank)
                *p++ = get_rank_chr(get_rank(from));
            else
                p = put_square(p, from);
        }
        if (get_capt(move))
            *p++ = 'x';
        p = put_square(p, to);
    }
    strcpy(p, suffix);
}

Move san_to_move(Board* board, const char* san) {
    ASSERT(board != NULL);
    ASSERT(san != NULL);
    if (!isalpha((unsigned char)san[0]))
        return NULLMOVE;
    int type, to;
    if (!strncmp(san, "O-O-O", 5)) {
        type = KING;
        to = castling.king_sq[board->color][1][1];
    } else if (!strncmp(san, "O-O", 3)) {
        type = KING;
        to = castling.king_sq[board->color][0][1];
    } else {
        size_t len = strnlen(san, 255);
        if (len && (san[len - 1] == '+' || san[len - 1] == '#'))
            len--;
        type = get_pc_type_int(san[0]);
        if (type == 0 || type == PAWN) {
            type = PAWN;
            if (len && get_pc_type_int(san[len - 1]))
                len = len >= 2 ? len - 2 : 0;
        }
        if (len < 2)
            return NULLMOVE;
        to = get_sq_from_str(san + len - 2);
        if (to < 0)
            return NULLMOVE;
    }
    MoveList list;
    gen_pc_moves(board, &list, type, to);
    // O-O is the castling when there is one (in Chess960 the king may also
    // have a plain move to the castling destination).
    if (!strncmp(san, "O-O", 3)) {
        const Move want = CASTLE_FLAG | (to == castling.king_sq[board->color][1][1] ? LONG_CASTLE_FLAG : 0);
        for (int i = 0; i < list.nmoves; i++)
            if ((list.moves[i] & (CASTLE_FLAG | LONG_CASTLE_FLAG)) == want)
                return list.moves[i];
    }
    // An en-passant target also brings ordinary captures of the pawn that
    // double-stepped; only moves that end on the named square count.
    int n = 0;
    for (int i = 0; i < list.nmoves; i++)
        if (get_to(list.moves[i]) == to)
            list.moves[n++] = list.moves[i];
    if (n == 1)
        return list.moves[0];
    for (int i = 0; i < n; i++) {
        char buf[256];
        move_to_san(buf, board, list.moves[i]);
        if (!strcmp(buf, san))
            return list.moves[i];
    }
    return NULLMOVE;
}
