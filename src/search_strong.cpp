// search_strong.cpp - the strong search style.
//
// The classic search (search.cpp) orders quiet moves by killers alone and
// prunes little. This one learns from the tree as it grows: quiet moves
// are ordered by butterfly, counter-move and continuation histories, late
// moves are reduced by a table over depth and move number (less for moves
// with a good history), and moves and nodes that cannot matter are pruned
// (reverse futility, null move with a reduction growing with depth and
// margin, late-move, futility and exchange-based pruning). The root uses
// aspiration windows and spends more time while the best move changes.
//
// Each thread keeps its histories and search stack in a record of its own,
// made the first time the thread searches in this style; helper threads
// run the same iterative deepening (the threads meet only in the table),
// and the main thread's result is the one played.
#include "search_strong.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "egbb.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "nnue.h"
#include "notation.h"

namespace {

// The search parameters, in one place.
constexpr int ASPIRATION_DEPTH = 4;     // aspiration windows from this depth on
constexpr int ASPIRATION_DELTA = 14;    // their first half width
constexpr int RFP_DEPTH = 8;            // reverse futility up to this depth
constexpr int RFP_MARGIN = 75;          // per ply
constexpr int NULL_DEPTH = 2;           // null move from this depth on
constexpr int LMP_DEPTH = 8;
constexpr int FUTILITY_DEPTH = 8;
constexpr int FUTILITY_BASE = 90;
constexpr int FUTILITY_MARGIN = 85;     // per ply of reduced depth
constexpr int SEE_DEPTH = 8;
constexpr int SEE_QUIET_MARGIN = 30;    // times the squared reduced depth
constexpr int SEE_NOISY_MARGIN = 95;    // per ply
constexpr int SINGULAR_DEPTH = 8;
constexpr int IIR_DEPTH = 4;
constexpr int QS_DELTA = 150;           // delta pruning margin in the quiescence search
constexpr int HISTORY_MAX = 16384;

// Ordering scores: the table move is searched before any is scored.
constexpr int SCORE_GOOD_NOISY = 1 << 28;
constexpr int SCORE_KILLER1 = 1 << 27;
constexpr int SCORE_KILLER2 = SCORE_KILLER1 - 1;
constexpr int SCORE_COUNTER = SCORE_KILLER1 - 2;
constexpr int SCORE_BAD_NOISY = -(1 << 28);

constexpr Move NOISY_FIELDS = (Move)63 << 15;   // captured piece and promotion

constexpr int NPIECES = 12;             // piece types of both colours
constexpr int STACK_OFFSET = 4;         // entries before the root's

using ContHist = int16_t[NPIECES * 64];

struct StackEntry {
    int static_eval;                    // VAL_NONE in check
    Move move;                          // the move made at this ply (0: none or the null move)
    Move excluded;                      // the move a singular test leaves out
    Move killers[2];
    ContHist* cont;                     // continuation history after this ply's move
};

// One thread's learned ordering and its search stack.
struct RootState;

struct StrongThread {
    int16_t history[2][64][64];         // [colour][from][to]
    Move counter[NPIECES][64];          // the reply that refuted a move, by its piece and square
    ContHist cont[NPIECES][64];         // [piece][to] of a move, then [piece][to] of the next
    ContHist null_cont;                 // after the null move or none: never written
    StackEntry stack[MAX_PV + STACK_OFFSET + 2];
    int root_depth;
    int last_root_plies = -1;           // the board's plies at the last search's root
    u64 last_root_key = 0;              // and its key
    RootState* root;                    // the root moves
    NnueStack* nnue = nullptr;          // the network's accumulators, made when it first plays
    NnueStack* nnue_on = nullptr;       // nnue while the network plays this search, else null
};

StrongThread* threads[MAX_SEARCH_THREADS];
int reductions[64][64];
std::once_flag reductions_once;

// The reduction table, filled by the first thread to search in this style;
// every thread passes through here before it reads the table.
void init_reductions() {
    std::call_once(reductions_once, [] {
        for (int d = 0; d < 64; d++)
            for (int m = 0; m < 64; m++)
                reductions[d][m] = d && m ? (int)(0.75 + std::log((double)d) * std::log((double)m) / 2.25) : 0;
    });
}

inline int piece_index(int color, Move m) { return color * 6 + get_pc(m) - 1; }
inline bool is_noisy(Move m) { return (m & NOISY_FIELDS) != 0; }
inline int get_ply(const SearchWorker* w) { return w->board->nplies - w->root_nplies; }


// The network's scores stay below those of bitbase wins and mates.
constexpr int NNUE_EVAL_LIMIT = VAL_BITBASE_WIN - 1;

// The worker's evaluation cache, in the classic search's format, holding
// the strong style's evaluation: the network's when it plays, else the
// hand-written one with the style's own term weights. The cache is emptied
// for every search, and the network and Use NNUE change only between
// searches, so its entries are all of one evaluation.
int cached_eval(SearchWorker* w, const Board* board) {
    constexpr u64 low = (u64)EVAL_CACHE_SIZE - 1;
    const u64 key = board->posp->key;
    u64* slot = &w->eval_cache[key & low];
    const u64 e = *slot;
    if (((e ^ key) & ~low) == 0)
        return (int)((int64_t)(e << (64 - EVAL_CACHE_BITS)) >> (64 - EVAL_CACHE_BITS));
    int v;
    if (NnueStack* nn = threads[w->id]->nnue_on) {
        v = nnue_stack_evaluate(nn, board, w->root_nplies);
        v = v > NNUE_EVAL_LIMIT ? NNUE_EVAL_LIMIT : v < -NNUE_EVAL_LIMIT ? -NNUE_EVAL_LIMIT : v;
    } else {
        v = eval_weighted(board, w->pawn_hash, strong_eval_weights);
    }
    if (v >= -(EVAL_CACHE_SIZE / 2) && v < EVAL_CACHE_SIZE / 2)
        *slot = (key & ~low) | ((u64)v & low);
    return v;
}


inline u64 child_key_hint(const Board* board, Move m) {
    const int c = board->color, from = get_from(m), to = get_to(m), p = get_pc(m);
    const int x = get_capt(m), q = get_prom(m), v = get_ep_sq(m);
    u64 key = board->posp->key ^ side_key() ^ pc_key(c, p, from) ^ pc_key(c, q ? q : p, to);
    if (x)
        key ^= pc_key(!c, x, v ? v : to);
    if (board->posp->ep_sq)
        key ^= ep_key(board->posp->ep_sq);
    if (p == PAWN && (to - from == 16 || from - to == 16))
        key ^= ep_key((from + to) / 2);
    return key;
}

// After make_move: the evaluation's memory of the new position.
inline void prefetch_child_eval(const SearchWorker* w, const Board* board) {
#if defined(__GNUC__)
    const PosInfo* ps = board->posp;
    __builtin_prefetch(&w->eval_cache[ps->key & ((u64)EVAL_CACHE_SIZE - 1)]);
    if (ps->pawn_key != (ps - 1)->pawn_key)
        __builtin_prefetch(pawn_entry_of(w->pawn_hash, ps->pawn_key));
#else
    (void)w;
    (void)board;
#endif
}


// A history entry moves toward the bonus's sign, less the fuller it is.
inline void update_stat(int16_t* h, int bonus) {
    int v = *h + bonus - *h * (bonus < 0 ? -bonus : bonus) / HISTORY_MAX;
    *h = (int16_t)v;
}

inline int history_bonus(int depth) { return depth > 12 ? 1800 : 12 * depth * depth + 32 * depth; }

// The quiet move's score from the three histories.
inline int quiet_score(const StrongThread* t, const StackEntry* ss, int color, Move m) {
    const int idx = piece_index(color, m) * 64 + get_to(m);
    return t->history[color][get_from(m)][get_to(m)] + (*(ss - 1)->cont)[idx] + (*(ss - 2)->cont)[idx] +
           (*(ss - 4)->cont)[idx];
}

void update_quiet(StrongThread* t, StackEntry* ss, int color, Move m, int bonus) {
    update_stat(&t->history[color][get_from(m)][get_to(m)], bonus);
    const int idx = piece_index(color, m) * 64 + get_to(m);
    if ((ss - 1)->move)
        update_stat(&(*(ss - 1)->cont)[idx], bonus);
    if ((ss - 2)->move)
        update_stat(&(*(ss - 2)->cont)[idx], bonus);
    if ((ss - 4)->move)
        update_stat(&(*(ss - 4)->cont)[idx], bonus);
}

// A quiet move refuted the node: it becomes a killer and the counter move
// of the move before, its histories rise and those of the quiet moves
// tried before it fall.
void update_cutoff(StrongThread* t, StackEntry* ss, int color, Move m, int depth, const Move* quiets, int nquiets) {
    if (ss->killers[0] != m) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = m;
    }
    Move prev = (ss - 1)->move;
    if (prev)
        t->counter[piece_index(!color, prev)][get_to(prev)] = m;
    const int bonus = history_bonus(depth);
    update_quiet(t, ss, color, m, bonus);
    for (int i = 0; i < nquiets; i++)
        if (quiets[i] != m)
            update_quiet(t, ss, color, quiets[i], -bonus);
}

// The moves of a node, scored once and picked best first. A legal table
// move is tried before the others are generated (deferred): a cutoff by
// it saves the list. The order is the one of a selection over the whole
// list either way.
struct Picker {
    MoveList list;
    int scores[MAX_MOVES];
    int next = 0;
    bool deferred = false;
    bool sorted = false;    // the moves left are in order
    int quiet_picks = 0;    // plain quiet moves selected so far

    // The best-scored move left, 0 when none is. Moves are selected one
    // by one: most nodes end, or stop trying quiet moves, after a few.
    // Once several plain quiet moves (or losing captures) were selected,
    // the rest is sorted at once.
    Move pick(int* score) {
        const int n = list.nmoves;
        if (next >= n)
            return NULLMOVE;
        if (sorted) {
            *score = scores[next];
            return list.moves[next++];
        }
        int best = next;
        for (int j = next + 1; j < n; j++)
            if (scores[j] > scores[best])
                best = j;
        if (scores[best] < SCORE_COUNTER && ++quiet_picks > 6) {
            sort_rest();
            *score = scores[next];
            return list.moves[next++];
        }
        Move m = list.moves[best];
        *score = scores[best];
        list.moves[best] = list.moves[next];
        scores[best] = scores[next];
        list.moves[next] = m;
        scores[next] = *score;
        next++;
        return m;
    }

    // Best first, equal scores in their order (an insertion sort: the
    // lists are short).
    void sort_rest() {
        sorted = true;
        for (int i = next + 1; i < list.nmoves; i++) {
            const Move m = list.moves[i];
            const int sc = scores[i];
            int j = i;
            for (; j > next && scores[j - 1] < sc; j--) {
                list.moves[j] = list.moves[j - 1];
                scores[j] = scores[j - 1];
            }
            list.moves[j] = m;
            scores[j] = sc;
        }
    }

    // The quiet moves left that give no check will not be searched: out
    // of the list. (Not while the generation is deferred.)
    void drop_quiets() {
        int k = next;
        for (int i = next; i < list.nmoves; i++)
            if (is_noisy(list.moves[i]) || is_check(list.moves[i])) {
                list.moves[k] = list.moves[i];
                scores[k++] = scores[i];
            }
        list.nmoves = k;
    }
};

// Captures and promotions: winning and even ones by victim then attacker,
// losing ones after every quiet move; quiets by killers, counter move and
// histories. The table move first of all.
void score_moves(const StrongThread* t, const StackEntry* ss, const Board* board, Picker* p, Move tt_move,
                 int from = 0) {
    const int c = board->color;
    const Move prev = (ss - 1)->move;
    const Move counter = prev ? t->counter[piece_index(!c, prev)][get_to(prev)] : NULLMOVE;
    for (int i = from; i < p->list.nmoves; i++) {
        const Move m = p->list.moves[i];
        int s;
        if (m == tt_move) {
            s = INT32_MAX;
        } else if (is_noisy(m)) {
            const int mvv = pc_val[get_capt(m)] * 8 + pc_val[get_prom(m)] - get_pc(m);
            const bool good = pc_val[get_capt(m)] >= pc_val[get_pc(m)] || see(board, m, c) >= 0;
            s = (good ? SCORE_GOOD_NOISY : SCORE_BAD_NOISY) + mvv;
        } else if (m == ss->killers[0]) {
            s = SCORE_KILLER1;
        } else if (m == ss->killers[1]) {
            s = SCORE_KILLER2;
        } else if (m == counter) {
            s = SCORE_COUNTER;
        } else {
            s = quiet_score(t, ss, c, m);
        }
        p->scores[i] = s;
    }
}

// The table move was searched alone and did not cut the node off: now
// the other moves, in the places the selection over the whole list would
// have left them (the table move swapped with the first).
void generate_deferred(const StrongThread* t, const StackEntry* ss, const Board* board, Picker* p) {
    const Move tt_move = p->list.moves[0];
    p->deferred = false;
    gen_moves(board, &p->list);
    for (int i = 0; i < p->list.nmoves; i++)
        if (p->list.moves[i] == tt_move) {
            p->list.moves[i] = p->list.moves[0];
            p->list.moves[0] = tt_move;
            break;
        }
    p->scores[0] = INT32_MAX;
    score_moves(t, ss, board, p, tt_move, 1);
}


// The clock and the input every 1024 nodes, and under a node limit the
// count at every node; true when the search must stop. Helpers only look
// whether the main search ended (and at the node limit).
bool poll_stop(SearchWorker* w) {
    SearchState* sd = w->sd;
    bool stop;
    if (poll_node_limit(w, &stop))
        return stop;
    if (w->id != 0) {
        w->published_nodes.store(w->done_nodes + sd->nnodes + sd->nqs_nodes, std::memory_order_relaxed);
        if (w->search_over && w->search_over->load(std::memory_order_relaxed)) {
            sd->stop = true;
            return true;
        }
        return false;
    }
    const s64 now = get_ms();
    if (now > sd->hard_limit) {
        sd->stop = true;
        return true;
    }
    return poll_hooks(w, now);
}

int qsearch(SearchWorker* w, StrongThread* t, int alpha, int beta) {
    SearchState* sd = w->sd;
    Board* board = w->board;
    const int ply = get_ply(w);
    // Without a node limit no quiescence node looks (the mask has every
    // bit); a stopped one's value is never used (the caller sees the stop).
    if ((++sd->nqs_nodes & w->qs_poll_mask) == 0 && qs_stop(w))
        return 0;
    if (ply > sd->seldepth)
        sd->seldepth = ply;
    if (ply >= MAX_SEARCH_PLY)
        return cached_eval(w, board);

    const bool capped = beta > 0 && cannot_win(board);
    if (capped) {
        if (alpha >= 0)
            return 0;
        beta = 0;
    }
    if (bitbases_are_loaded() && alpha < VAL_MATE_THRESHOLD && beta > -VAL_MATE_THRESHOLD) {
        int v = probe_bitbases(board, ply, 0);
        if (v != VAL_NONE)
            return v;
    }

    // The table's bound of a deeper search settles the node as well.
    const bool pv_node = beta - alpha > 1;
    const u64 key = board->posp->key;
    HashData tt;
    if (read_hash(key, &tt) && !pv_node && tt.type != HASH_EMPTY) {
        const int v = val_from_hash(tt.score, ply);
        if (tt.type == HASH_EXACT || (tt.type == HASH_LOWER && v >= beta) || (tt.type == HASH_UPPER && v <= alpha))
            return capped && v > 0 ? 0 : v;
    }

    const bool in_check = board->posp->in_check;
    Picker p;
    int best, stand = 0;
    if (in_check) {
        gen_moves(board, &p.list);
        if (!p.list.nmoves)
            return -VAL_MATE + ply;
        best = -VAL_MATE + ply;
    } else {
        // Stand pat: the side to move may decline every capture.
        stand = cached_eval(w, board);
        if (stand >= beta)
            return capped ? 0 : stand;
        if (stand > alpha)
            alpha = stand;
        best = stand;
        gen_qs_moves(board, &p.list);
    }
    const int c = board->color;
    for (int i = 0; i < p.list.nmoves; i++) {
        const Move m = p.list.moves[i];
        p.scores[i] = m == tt.move ? INT32_MAX
                      : is_noisy(m) ? pc_val[get_capt(m)] * 8 + pc_val[get_prom(m)] - get_pc(m) + SCORE_GOOD_NOISY
                                    : quiet_score(t, &t->stack[ply + STACK_OFFSET], c, m);
    }
    int score;
    for (Move m; (m = p.pick(&score));) {
        if (!in_check) {
            // Delta pruning: even winning the piece leaves the node below
            // alpha. Then exchanges that lose material.
            if (!get_prom(m) && stand + pc_val[get_capt(m)] + QS_DELTA <= alpha)
                continue;
            if (pc_val[get_capt(m)] < pc_val[get_pc(m)] && see(board, m, c) < 0)
                continue;
        }
        StackEntry* ss = &t->stack[ply + STACK_OFFSET];
        ss->move = m;
        ss->cont = &t->cont[piece_index(c, m)][get_to(m)];
        prefetch_hash(child_key_hint(board, m));
        make_move(board, m);
        prefetch_child_eval(w, board);
        const int v = -qsearch(w, t, -beta, -alpha);
        undo_move(board);
        if (v > best) {
            best = v;
            if (v > alpha) {
                if (v >= beta)
                    break;
                alpha = v;
            }
        }
    }
    return capped && best > 0 ? 0 : best;
}

int search(SearchWorker* w, StrongThread* t, int alpha, int beta, int depth, bool cut_node, PvLine* pv) {
    SearchState* sd = w->sd;
    Board* board = w->board;
    if (is_stopped(w))
        return VAL_NONE;
    if (pv)
        pv->count = 0;
    if (depth <= 0)
        return qsearch(w, t, alpha, beta);

    // Step 1. Clock and input, every 1024 nodes (the count of a node limit
    // at every node).
    if ((++sd->nnodes & w->poll_mask) == 0 && poll_stop(w))
        return VAL_NONE;

    const int ply = get_ply(w);
    StackEntry* ss = &t->stack[ply + STACK_OFFSET];
    const bool pv_node = beta - alpha > 1;
    PosInfo* ps = board->posp;
    if (ply > sd->seldepth)
        sd->seldepth = ply;

    // Step 2. Draws by the fifty-move rule and by repetition (one earlier
    // occurrence is enough), hopeless material, and mate distance: no line
    // from here mates sooner than this move, or is mated sooner than now.
    if (ps->fifty > 99 || get_nrepeats(board, 1) > 0)
        return 0;
    // A side that cannot win scores at most 0: beta is then 0, and a
    // value at or above it comes back as 0.
    const bool capped = beta > 0 && cannot_win(board);
    if (capped) {
        if (alpha >= 0)
            return 0;
        beta = 0;
    }
    if (alpha < -VAL_MATE + ply)
        alpha = -VAL_MATE + ply;
    if (beta > VAL_MATE - ply - 1)
        beta = VAL_MATE - ply - 1;
    if (alpha >= beta)
        return alpha;
    if (ply >= MAX_SEARCH_PLY)
        return cached_eval(w, board);

    // Step 3. Transposition table: outside the principal variation a
    // deep enough bound settles the node. (Not in a singular test, which
    // searches the node without one of its moves.)
    const Move excluded = ss->excluded;
    const u64 key = ps->key;
    HashData tt;
    read_hash(key, &tt);
    sd->nhash_probes++;
    if (tt.type != HASH_EMPTY || tt.move)
        sd->nhash_hits++;
    const int tt_value = tt.type != HASH_EMPTY ? val_from_hash(tt.score, ply) : VAL_NONE;
    if (excluded)
        tt.type = HASH_EMPTY, tt.move = NULLMOVE;
    if (!pv_node && tt.type != HASH_EMPTY && tt.depth >= depth && ps->fifty < 90 &&
        (tt.type == HASH_EXACT || (tt.type == HASH_LOWER && tt_value >= beta) ||
         (tt.type == HASH_UPPER && tt_value <= alpha)))
        return capped && tt_value > 0 ? 0 : tt_value;

    // Step 4. Bitbases, unless a mate is already in sight.
    if (!excluded && bitbases_are_loaded() && alpha < VAL_MATE_THRESHOLD && beta > -VAL_MATE_THRESHOLD) {
        int v = probe_bitbases(board, ply, depth);
        if (v != VAL_NONE)
            return v;
    }

    // Step 5. The static evaluation, sharpened by the table's bound; the
    // position is improving when it is better than two plies ago.
    const bool in_check = ps->in_check;
    int eval_value;
    if (in_check) {
        eval_value = ss->static_eval = VAL_NONE;
    } else if (excluded) {
        eval_value = ss->static_eval;
    } else {
        eval_value = ss->static_eval = cached_eval(w, board);
        if (tt.type != HASH_EMPTY && !is_mate_score(tt_value) &&
            (tt.type == HASH_EXACT || (tt.type == HASH_LOWER ? tt_value > eval_value : tt_value < eval_value)))
            eval_value = tt_value;
    }
    const bool improving = !in_check && (ss - 2)->static_eval != VAL_NONE && ss->static_eval > (ss - 2)->static_eval;
    (ss + 1)->killers[0] = (ss + 1)->killers[1] = NULLMOVE;
    (ss + 1)->excluded = NULLMOVE;

    const int c = board->color;
    if (!pv_node && !in_check && !excluded) {
        // Step 6. Reverse futility: so far above beta that no quiet reply
        // at this small depth will bring the score down to it.
        if (depth <= RFP_DEPTH && eval_value - RFP_MARGIN * (depth - improving) >= beta &&
            eval_value < VAL_MATE_THRESHOLD)
            return capped ? 0 : eval_value;

        // Step 7. Null move: if passing still leaves the opponent below
        // beta after a reduced search, a real move will too. Not twice in
        // a row, and not with so little material that zugzwang is likely.
        if (depth >= NULL_DEPTH && ps->move != NULLMOVE && eval_value >= beta && !is_mate_score(beta) &&
            board->material[c] > pc_val[KNIGHT]) {
            const int r = 3 + depth / 4 + std::min(3, (eval_value - beta) / 200);
            ss->move = NULLMOVE;
            ss->cont = &t->null_cont;
            make_nullmove(board);
            int v = -search(w, t, -beta, 1 - beta, depth - r, !cut_node, nullptr);
            undo_nullmove(board);
            if (is_stopped(w))
                return VAL_NONE;
            if (v >= beta) {
                if (v >= VAL_MATE_THRESHOLD)
                    v = beta;
                // Deep down, or with little material left (zugzwang is then
                // likelier), the cutoff is verified by a reduced search.
                if (depth < 12 && board->material[c] > pc_val[ROOK])
                    return capped ? 0 : v;
                int vv = search(w, t, beta - 1, beta, depth - r, false, nullptr);
                if (is_stopped(w))
                    return VAL_NONE;
                if (vv >= beta)
                    return capped ? 0 : v;
            }
        }
    }

    // Step 8. Internal iterative reduction: with no move from the table,
    // a node on the principal variation or expected to fail high is
    // searched a ply shallower (a cheaper first look finds its move).
    if (depth >= IIR_DEPTH && !tt.move && !excluded && (pv_node || cut_node))
        depth--;

    // Step 9. The moves: a legal table move first, alone.
    Picker p;
    Move tt_move = NULLMOVE;
    if (tt.move && is_legal_move(board, tt.move)) {
        tt_move = tt.move;
        p.list.moves[0] = tt_move;
        p.list.nmoves = 1;
        p.scores[0] = INT32_MAX;
        p.deferred = true;
    } else {
        gen_moves(board, &p.list);
        if (!p.list.nmoves)
            return excluded ? alpha : in_check ? -VAL_MATE + ply : 0;
        score_moves(t, ss, board, &p, NULLMOVE);
    }

    const int alpha0 = alpha;
    int best = -VAL_MATE, nsearched = 0, nquiets = 0, score;
    Move best_move = NULLMOVE;
    Move quiets[MAX_MOVES];
    bool skip_quiets = false;
    PvLine line;
    const int lmp_count = (3 + depth * depth) / (2 - improving);
    for (;;) {
        Move m = p.pick(&score);
        if (!m) {
            if (!p.deferred)
                break;
            generate_deferred(t, ss, board, &p);
            continue;
        }
        if (m == excluded)
            continue;
        const bool quiet = !is_noisy(m);
        const bool gives_check = is_check(m);

        // Step 10. Pruning of moves once a line that is not lost is known.
        if (best > -VAL_MATE_THRESHOLD && ply > 0 && board->material[c] > 0) {
            int lmr_depth = depth - 1 - reductions[std::min(depth, 63)][std::min(nsearched + 1, 63)];
            if (lmr_depth < 0)
                lmr_depth = 0;
            if (quiet && !gives_check) {
                if (skip_quiets)
                    continue;
                // Late-move pruning: at small depth only the first quiet
                // moves in order are worth a search.
                if (depth <= LMP_DEPTH && nsearched >= lmp_count) {
                    skip_quiets = true;
                    if (!p.deferred)
                        p.drop_quiets();
                    continue;
                }
                // Futility: the static score is too far below alpha for a
                // quiet move to make it up. The margin only shrinks with
                // the moves searched: no later quiet move makes it either.
                if (!in_check && lmr_depth <= FUTILITY_DEPTH &&
                    eval_value + FUTILITY_BASE + FUTILITY_MARGIN * lmr_depth <= alpha) {
                    skip_quiets = true;
                    if (!p.deferred)
                        p.drop_quiets();
                    continue;
                }
                // A quiet move that loses material to the exchange.
                if (lmr_depth <= SEE_DEPTH && see(board, m, c) < -SEE_QUIET_MARGIN * lmr_depth * lmr_depth)
                    continue;
            } else if (depth <= SEE_DEPTH && score < SCORE_GOOD_NOISY - (1 << 20) &&
                       see(board, m, c) < -SEE_NOISY_MARGIN * depth) {
                continue;
            }
        }

        // Step 11. Extensions. A table move far better than every other
        // move (they all fail below its score less a margin) is singular
        // and searched a ply deeper; when even the others reach beta, the
        // node fails high at once (multi-cut). Checks are searched a ply
        // deeper too.
        int ext = 0;
        if (ply < 2 * t->root_depth) {
            if (m == tt_move && depth >= SINGULAR_DEPTH && tt.depth >= depth - 3 &&
                (tt.type == HASH_LOWER || tt.type == HASH_EXACT) && !is_mate_score(tt_value) && ply > 0) {
                const int sbeta = tt_value - 2 * depth;
                ss->excluded = m;
                const int v = search(w, t, sbeta - 1, sbeta, (depth - 1) / 2, cut_node, nullptr);
                ss->excluded = NULLMOVE;
                if (is_stopped(w))
                    return VAL_NONE;
                if (v < sbeta)
                    ext = 1;
                else if (sbeta >= beta)
                    return capped ? 0 : sbeta;
            } else if (gives_check) {
                ext = 1;
            }
        }

        ss->move = m;
        ss->cont = &t->cont[piece_index(c, m)][get_to(m)];
        prefetch_hash(child_key_hint(board, m));
        make_move(board, m);
        prefetch_child_eval(w, board);
        nsearched++;
        if (quiet && nquiets < MAX_MOVES)
            quiets[nquiets++] = m;
        const int new_depth = depth - 1 + ext;
        // The child's line is this move's alone: a move that beats alpha
        // in the null-window search and is not searched again (it reached
        // a beta that mate distance or a drawn ending lowered) must not
        // take over an earlier move's line.
        line.count = 0;

        // Step 12. Late move reductions: late quiet moves and losing
        // captures are searched shallower with a null window first, less
        // so for moves with a good history, more at expected cut nodes
        // and where the position is not improving.
        int v;
        if (depth >= 3 && nsearched > 1 + (pv_node ? 1 : 0) && (quiet || score < 0)) {
            int r = reductions[std::min(depth, 63)][std::min(nsearched, 63)];
            if (quiet) {
                r += !improving;
                r += cut_node;
                r -= pv_node;
                r -= gives_check;
                if (score >= SCORE_COUNTER)
                    r--;
                else
                    r -= score / 8192;
            }
            int d = new_depth - r;
            d = d < 1 ? 1 : d > new_depth ? new_depth : d;
            v = -search(w, t, -alpha - 1, -alpha, d, true, nullptr);
            if (v > alpha && d < new_depth)
                v = -search(w, t, -alpha - 1, -alpha, new_depth, !cut_node, nullptr);
        } else if (!pv_node || nsearched > 1) {
            v = -search(w, t, -alpha - 1, -alpha, new_depth, !cut_node, nullptr);
        } else {
            v = alpha + 1;  // the first move of a principal-variation node: full window below
        }
        if (pv_node && (nsearched == 1 || (v > alpha && v < beta)))
            v = -search(w, t, -beta, -alpha, new_depth, false, &line);
        undo_move(board);
        if (is_stopped(w))
            return VAL_NONE;

        if (v > best) {
            best = v;
            if (v > alpha) {
                best_move = m;
                if (pv)
                    set_pv(pv, m, &line);
                if (v >= beta) {
                    if (quiet)
                        update_cutoff(t, ss, c, m, depth, quiets, nquiets);
                    break;
                }
                alpha = v;
            }
        }
    }
    // Every move was pruned or left out: the node is worth what pruning
    // assumed, alpha.
    if (!nsearched)
        return excluded ? alpha : in_check ? -VAL_MATE + ply : alpha;

    if (capped && best > 0)
        best = 0;
    if (!excluded) {
        const int type = best >= beta ? HASH_LOWER : best > alpha0 ? HASH_EXACT : HASH_UPPER;
        store_hash(depth, val_to_hash(best, ply), type, key, best_move, sd->root_ply);
    }
    return best;
}

// A root move and what the last search of it found.
struct RootMove {
    Move move;
    int score;          // of the search in progress; -VAL_MATE - 1 when it did not beat alpha
    int prev_score;     // of the last finished iteration
    int bound;          // what score is: HASH_EXACT, or HASH_LOWER / HASH_UPPER past the window
    PvLine pv;
};

constexpr int NO_SCORE = -VAL_MATE - 1;

struct RootState {
    RootMove moves[MAX_MOVES];
    int n;
};

// Root moves from first on, best first after each search; a move that
// did not beat alpha keeps its place (stable insertion sort).
void sort_root(RootState* rs, int first) {
    for (int i = first + 1; i < rs->n; i++) {
        RootMove m = rs->moves[i];
        int j = i;
        while (j > first && rs->moves[j - 1].score < m.score) {
            rs->moves[j] = rs->moves[j - 1];
            j--;
        }
        rs->moves[j] = m;
    }
}


// The root moves from first on, searched with the window (alpha, beta);
// returns the best score (VAL_NONE once stopped). Each move's score is
// set when it is exact or a lower bound, else to NO_SCORE.
int search_root_moves(SearchWorker* w, StrongThread* t, RootState* rs, int first, int alpha, int beta, int depth,
                      const Board* root, u64 done_nodes) {
    SearchState* sd = w->sd;
    Board* board = w->board;
    StackEntry* ss = &t->stack[STACK_OFFSET];
    int best = -VAL_MATE;
    for (int i = first; i < rs->n; i++) {
        RootMove* rm = &rs->moves[i];
        const Move m = rm->move;
        sd->nmoves_left = rs->n - i;
        sd->root_move = m;
        if (w->hooks)
            w->hooks->on_root_move(depth, m, i + 1);
        ss->move = m;
        ss->cont = &t->cont[piece_index(board->color, m)][get_to(m)];
        make_move(board, m);
        const int d = depth - 1 + (is_check(m) ? 1 : 0);
        PvLine line;
        line.count = 0;
        int v;
        if (i == first) {
            v = -search(w, t, -beta, -alpha, d, false, &line);
        } else {
            v = -search(w, t, -alpha - 1, -alpha, d, true, nullptr);
            if (v > alpha && v < beta)
                v = -search(w, t, -beta, -alpha, d, false, &line);
        }
        undo_move(board);
        if (is_stopped(w))
            return VAL_NONE;
        if (i == first || v > alpha) {
            rm->score = v;
            rm->bound = v >= beta ? HASH_LOWER : v <= alpha ? HASH_UPPER : HASH_EXACT;
            set_pv(&rm->pv, m, &line);
        } else {
            rm->score = NO_SCORE;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                if (first == 0 && i > first && w->hooks && v < beta) {
                    sd->pv = rm->pv;
                    SearchInfo info = make_info(w, root, depth, v, done_nodes + sd->nnodes + sd->nqs_nodes);
                    info.bound = HASH_LOWER;
                    w->hooks->on_new_best(info);
                }
                if (v >= beta)
                    break;
                alpha = v;
            }
        }
    }
    return best;
}


StrongThread* thread_record(int id) {
    if (id < 0 || id >= MAX_SEARCH_THREADS)
        return nullptr;
    if (!threads[id]) {
        StrongThread* t = new (std::nothrow) StrongThread;
        RootState* rs = t ? new (std::nothrow) RootState : nullptr;
        if (!rs) {
            delete t;
            return nullptr;
        }
        t->root = rs;
        threads[id] = t;
    }
    return threads[id];
}

}  // namespace

int search_root_strong(SearchWorker* w, const Board* root) {
    ASSERT(w != NULL);
    ASSERT(w->limits != NULL);
    SearchState* sd = w->sd;
    const SearchLimits* limits = w->limits;
    init_reductions();
    StrongThread* t = thread_record(w->id);
    if (!t)
        fatal_error("Can't allocate the search tables of thread %d", w->id + 1);

    start_limits(w);
    set_search_root(w, root);
    w->done_nodes = 0;
    Board* board = w->board;
    const u64 key = board->posp->key;

    // The network plays when one is loaded and Use NNUE is on (and the
    // search is not one that must evaluate by hand); its accumulators start
    // from the root.
    t->nnue_on = nullptr;
    if (nnue_active() && !limits->hand_eval) {
        if (!t->nnue && !(t->nnue = nnue_new_stack()))
            fatal_error("Can't allocate the network's accumulators of thread %d", w->id + 1);
        nnue_stack_reset(t->nnue, board);
        t->nnue_on = t->nnue;
    }

    // The histories of the search before are still good guides when this
    // root comes a few plies after its root, in the same game (the board's
    // history passes through it): they are kept at half their weight. Any
    // other search (a new game, a new position, the same one again) starts
    // from fresh histories, so that it depends on its position and limits
    // alone.
    const int plies = root->nplies;
    if (t->last_root_plies >= 0 && plies > t->last_root_plies && plies <= t->last_root_plies + 4 &&
        root->pos[t->last_root_plies].key == t->last_root_key) {
        for (auto& side : t->history)
            for (auto& from : side)
                for (int16_t& h : from)
                    h = (int16_t)(h / 2);
        for (auto& piece : t->cont)
            for (ContHist& c : piece)
                for (int16_t& h : c)
                    h = (int16_t)(h / 2);
    } else {
        memset(t->history, 0, sizeof t->history);
        memset(t->counter, 0, sizeof t->counter);
        memset(t->cont, 0, sizeof t->cont);
    }
    memset(t->null_cont, 0, sizeof t->null_cont);
    t->last_root_plies = plies;
    t->last_root_key = key;
    for (StackEntry& e : t->stack)
        e = {VAL_NONE, NULLMOVE, NULLMOVE, {NULLMOVE, NULLMOVE}, &t->null_cont};

    RootState* rs = t->root;
    MoveList list;
    gen_moves(board, &list);
    filter_root_moves(&list, limits);
    // The table's move leads the first iteration.
    const Move hash_move = get_hash_move(key);
    rs->n = 0;
    for (int i = 0; i < list.nmoves; i++) {
        RootMove* rm = &rs->moves[rs->n++];
        rm->move = list.moves[i];
        rm->score = rm->prev_score = NO_SCORE;
        rm->bound = HASH_EXACT;
        rm->pv.count = 0;
        if (list.moves[i] == hash_move && i > 0) {
            RootMove tmp = *rm;
            for (int j = rs->n - 1; j > 0; j--)
                rs->moves[j] = rs->moves[j - 1];
            rs->moves[0] = tmp;
        }
    }
    const int nlines = limits->multipv < rs->n ? (limits->multipv < MAX_ROOT_LINES ? limits->multipv : MAX_ROOT_LINES)
                                               : rs->n;
    const int max_depth = limits->max_depth < MAX_SEARCH_PLY ? limits->max_depth : MAX_SEARCH_PLY;
    u64 tot_nodes = 0, tot_qs = 0, tot_hits = 0, tot_probes = 0, prev_nodes = 0;
    int nfinished = 0, result = 0;
    bool stopped = false;
    // Time: with a clock (the soft limit before the hard one), an
    // iteration is started only while the time used is below a share of
    // the budget that grows while the best move changes and shrinks while
    // it stays.
    Move last_best = NULLMOVE;
    int stable = 0, last_score = 0;
    // The score of the move kept from a stopped iteration, for its line.
    int stop_score = NO_SCORE, stop_bound = HASH_EXACT;

    sd->nmoves_total = rs->n;
    int first = w->first_depth <= max_depth || max_depth < 1 ? w->first_depth : max_depth;
    for (int depth = first; depth <= max_depth && rs->n > 0; depth++) {
        sd->depth = depth;
        sd->nnodes = 1;
        sd->nqs_nodes = sd->nhash_hits = sd->nhash_probes = 0;
        sd->seldepth = 0;
        t->root_depth = depth;
        const u64 done = tot_nodes + tot_qs;
        for (int k = 0; k < rs->n; k++) {
            rs->moves[k].prev_score = rs->moves[k].score;
            rs->moves[k].score = NO_SCORE;
        }

        for (int line_no = 0; line_no < nlines && !stopped; line_no++) {
            const int prev = rs->moves[line_no].prev_score;
            int delta = ASPIRATION_DELTA;
            int alpha = -VAL_MATE, beta = VAL_MATE;
            if (depth >= ASPIRATION_DEPTH && prev != NO_SCORE && !is_mate_score(prev)) {
                alpha = prev - delta > -VAL_MATE ? prev - delta : -VAL_MATE;
                beta = prev + delta < VAL_MATE ? prev + delta : VAL_MATE;
            }
            for (;;) {
                const int v = search_root_moves(w, t, rs, line_no, alpha, beta, depth, root, done);
                sort_root(rs, line_no);
                if (v == VAL_NONE || is_stopped(w)) {
                    stopped = true;
                    break;
                }
                if (v <= alpha && alpha > -VAL_MATE) {
                    beta = (alpha + beta) / 2;
                    alpha = v - delta > -VAL_MATE ? v - delta : -VAL_MATE;
                } else if (v >= beta && beta < VAL_MATE) {
                    beta = v + delta < VAL_MATE ? v + delta : VAL_MATE;
                } else {
                    break;
                }
                delta += delta / 2;
                if (delta > 600)
                    alpha = -VAL_MATE, beta = VAL_MATE;
            }
            if (!stopped && line_no == 0)
                store_hash(depth, rs->moves[0].score, HASH_EXACT, key, rs->moves[0].move, sd->root_ply);
        }
        if (stopped) {
            // The move sorted first has a score of this iteration: the last
            // best searched again, or a move that beat it. It is kept.
            if (nfinished && rs->moves[0].score != NO_SCORE && rs->moves[0].pv.count) {
                sd->best_move = rs->moves[0].move;
                sd->pv = rs->moves[0].pv;
                stop_score = rs->moves[0].score;
                stop_bound = rs->moves[0].bound;
            }
            break;
        }

        // The iteration has finished. A later line can come out above an
        // earlier one only by the search's instability; it then leads.
        if (nlines > 1) {
            const int n = rs->n;
            rs->n = nlines;
            sort_root(rs, 0);
            rs->n = n;
        }
        nfinished++;
        prev_nodes = tot_nodes;
        tot_nodes += sd->nnodes;
        tot_qs += sd->nqs_nodes;
        tot_hits += sd->nhash_hits;
        tot_probes += sd->nhash_probes;
        w->done_nodes = tot_nodes + tot_qs;
        sd->best_move = rs->moves[0].move;
        sd->pv = rs->moves[0].pv;
        result = rs->moves[0].score;
        if (w->hooks)
            for (int k = 0; k < nlines; k++) {
                SearchInfo info = make_info(w, root, depth, rs->moves[k].score, tot_nodes + tot_qs);
                info.pv = &rs->moves[k].pv;
                info.multipv = k + 1;
                report_iteration(w, info);
            }
        sd->pv = rs->moves[0].pv;

        if (sd->best_move && sd->best_move == limits->target)
            break;
        if (limits->mate > 0 && result >= VAL_MATE - (2 * limits->mate - 1))
            break;
        if (limits->max_nodes && tot_nodes + tot_qs >= limits->max_nodes)
            break;

        // Time. A fixed time per move (both limits the same) runs to its
        // end; with a clock the budget is the soft limit's share.
        stable = sd->best_move == last_best ? stable + 1 : 0;
        const int drop = last_score - result;
        last_best = sd->best_move;
        last_score = result;
        if (w->id == 0 && sd->soft_limit < sd->hard_limit && sd->soft_limit != INT64_MAX) {
            const double budget = (double)(sd->soft_limit - sd->start_time);
            double scale = stable == 0 ? 1.3 : stable == 1 ? 1.0 : stable < 4 ? 0.8 : 0.6;
            if (nfinished > 1 && drop > 25)
                scale *= 1.3;
            if (rs->n == 1)
                scale = 0.2;
            const s64 used = get_ms() - sd->start_time;
            if ((double)used > 0.75 * budget * scale)
                break;
            // An iteration that runs far over the budget is cut, playing
            // the best move found so far.
            const s64 cap = sd->start_time + (s64)(2.5 * budget * scale);
            if (cap < sd->hard_limit)
                sd->hard_limit = cap;
        }
    }

    sd->bfactor = nfinished > 1 ? (double)tot_nodes / (double)prev_nodes : (double)tot_nodes;
    if (stopped) {
        tot_nodes += sd->nnodes;
        tot_qs += sd->nqs_nodes;
        tot_hits += sd->nhash_hits;
        tot_probes += sd->nhash_probes;
    }
    sd->nnodes = tot_nodes;
    sd->nqs_nodes = tot_qs;
    sd->nhash_hits = tot_hits;
    sd->nhash_probes = tot_probes;
    w->done_nodes = tot_nodes + tot_qs;
    w->published_nodes.store(w->done_nodes, std::memory_order_relaxed);

    if (!rs->n) {
        // Mate or stalemate at the root (or every move excluded).
        sd->pv.count = 0;
        result = board->posp->in_check ? -VAL_MATE : 0;
        if (w->hooks) {
            SearchInfo info = make_info(w, root, 1, result, 1);
            report_iteration(w, info);
        }
    } else if (!sd->best_move) {
        // Stopped before the first iteration finished: the table's move,
        // else the first in order.
        sd->best_move = rs->moves[0].move;
    }
    // The move kept from a stopped iteration may be one that beat the
    // last reported line, unreported when it failed high: its line, with
    // its bound, is the last one shown.
    if (stop_score != NO_SCORE) {
        SearchInfo info = make_info(w, root, sd->depth, stop_score, tot_nodes + tot_qs);
        info.bound = stop_bound;
        report_final_line(w, info);
    }
    if (w->hooks) {
        Move ponder = sd->pv.count > 1 && sd->pv.moves[0] == sd->best_move ? sd->pv.moves[1] : NULLMOVE;
        w->hooks->on_bestmove(sd->best_move, ponder);
    }
    return result;
}
