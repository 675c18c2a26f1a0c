// search.cpp - iterative deepening with the time budget and thinking
// output, the principal-variation alpha-beta search and the quiescence
// search.
//
// Each search thread works on its worker's board, a private copy of the
// root position, so the game position stays readable (and printable) by
// commands that arrive while the engine thinks. The search knows nothing
// of protocols: the front end fixes the limits and hears from the search
// through its hooks. Nothing here allocates: move lists, scores and
// principal variations live on the stack, one set per node.
#include "search.h"

#include <cstring>

#include "egbb.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "movepick.h"
#include "notation.h"
#include "timeman.h"

// A pawn arriving here is one step from promoting (its side's 7th rank).
constexpr u64 PROM_THREAT = 0x00ff00000000ff00ULL;

// Distance from the root. The worker's root_nplies equals sd.root_ply
// except when the game is so long that the search board was rebased
// (copy_root_board).
static inline int get_ply(const SearchWorker* w) { return w->board->nplies - w->root_nplies; }


// Copy the game board so that a search path of MAX_SEARCH_PLY plies fits
// on the position stack. Near the top of the stack only the positions a
// repetition can still reach (the last fifty-move window) are kept, moved
// down to the bottom; the position itself is unchanged.
void copy_root_board(Board* dst, const Board* src) {
    if (src->nplies + MAX_SEARCH_PLY < MAX_PLIES) {
        copy_board(dst, src);
        return;
    }
    int keep = src->posp->fifty;
    if (keep > src->nplies)
        keep = src->nplies;
    if (keep > MAX_PLIES - MAX_SEARCH_PLY - 1)
        keep = MAX_PLIES - MAX_SEARCH_PLY - 1;
    memcpy((void*)dst, (const void*)src, offsetof(Board, pos));
    memcpy((void*)dst->pos, (const void*)(src->posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
    dst->nplies = keep;
    dst->posp = &dst->pos[keep];
}


// The key of the position after move m, from the position's key, for a
// prefetch before the move is made: castling's rook and lost castling
// rights are left out, so the key is exact for every other move and only a
// hint for those (the real key is prefetched again after the move).
static inline u64 child_key_hint(const Board* board, u64 key, Move m) {
    const int c = board->color, from = get_from(m), to = get_to(m), p = get_pc(m);
    const int x = get_capt(m), q = get_prom(m), v = get_ep_sq(m);
    key ^= side_key() ^ pc_key(c, p, from) ^ pc_key(c, q ? q : p, to);
    if (x)
        key ^= pc_key(!c, x, v ? v : to);
    if (board->posp->ep_sq)
        key ^= ep_key(board->posp->ep_sq);
    if (p == PAWN && (to - from == 16 || from - to == 16))
        key ^= ep_key((from + to) / 2);
    return key;
}

// After a move of or onto a pawn the evaluation looks up another pawn
// structure: start loading its pawn hash entry (one cache line) as soon as
// the key is known. Other moves keep the entry just used.
static inline void prefetch_pawn_entry(const SearchWorker* w, const Board* board) {
#if defined(__GNUC__)
    const PosInfo* ps = board->posp;
    if (ps->pawn_key != (ps - 1)->pawn_key) {
        __builtin_prefetch(pawn_entry_of(w->pawn_hash, ps->pawn_key));
    }
#else
    (void)w;
    (void)board;
#endif
}

// The slot of a position's evaluation; start loading it as soon as the key
// is known.
static inline u64* eval_slot(SearchWorker* w, u64 key) { return &w->eval_cache[key & (EVAL_CACHE_SIZE - 1)]; }

static inline void prefetch_eval(SearchWorker* w, u64 key) {
#if defined(__GNUC__)
    __builtin_prefetch(eval_slot(w, key));
#else
    (void)w;
    (void)key;
#endif
}

// The evaluation depends on the pieces and the side to move alone, all of
// which the key holds: the trees often meet a position again (the
// re-searches, the next iteration), and its score is then looked up. A
// slot of zeros reads as the key 0 (or any key below the slot count) with
// score 0, as the table's empty entry does. Scores that do not fit the
// slot's bits are not kept.
static inline int cached_eval(SearchWorker* w, const Board* board) {
    constexpr u64 low = (u64)EVAL_CACHE_SIZE - 1;
    const u64 key = board->posp->key;
    u64* slot = eval_slot(w, key);
    const u64 e = *slot;
    if (((e ^ key) & ~low) == 0)
        return (int)((int64_t)(e << (64 - EVAL_CACHE_BITS)) >> (64 - EVAL_CACHE_BITS));
    const int v = eval(board, w->pawn_hash);
    if (v >= -(EVAL_CACHE_SIZE / 2) && v < EVAL_CACHE_SIZE / 2)
        *slot = (key & ~low) | ((u64)v & low);
    return v;
}

static inline bool is_prom_threat(Move move) {
    return get_pc(move) == PAWN && (PROM_THREAT & bit64[get_to(move)]);
}


// What the move ordering of a node at this ply reads besides the moves.
static inline PickContext pick_context(const SearchWorker* w, int ply) { return {w->board, w->killer[ply]}; }


void init_search_data(SearchState* sd) {
    ASSERT(sd != NULL);
    sd->stop = false;
    sd->cmd_type = 0;
    sd->depth = sd->nmoves_total = sd->nmoves_left = sd->root_ply = 0;
    sd->nnodes = sd->nqs_nodes = sd->nhash_hits = sd->nhash_probes = 0;
    sd->start_time = sd->soft_limit = sd->hard_limit = 0;
    sd->bfactor = 0.0;
    sd->root_move = NULLMOVE;
    sd->pv.count = 0;
    memset(sd->pv.moves, 0, sizeof sd->pv.moves);
    sd->best_move = NULLMOVE;
    sd->seldepth = 0;
}

void print_search_data(const SearchState* sd, s64 elapsed_ms) {
    ASSERT(sd != NULL);
    if (elapsed_ms > 0) {
        printf("Time elapsed: %.2f seconds.\n", elapsed_ms / 1000.0);
        printf("Total nodes per second: %d\n", (int)((double)(sd->nnodes + sd->nqs_nodes) / (elapsed_ms / 1000.0)));
    }
    printf("Main nodes searched: %" PRIu64 "\n", sd->nnodes);
    printf("Quiescence nodes searched: %" PRIu64 "\n", sd->nqs_nodes);
    printf("Hash table hit rate: %.2f%%\n",
           sd->nhash_probes ? (double)sd->nhash_hits / (double)sd->nhash_probes * 100.0 : 0.0);
    printf("Branching factor: %.2f\n", sd->bfactor);
}

void init_search_limits(SearchLimits* limits) {
    limits->start_time = 0;
    limits->soft_limit = limits->hard_limit = INT64_MAX;
    limits->max_depth = MAX_SEARCH_PLY;
    limits->max_nodes = 0;
    limits->target = NULLMOVE;
    limits->nsearchmoves = 0;
    limits->multipv = 1;
    limits->mate = 0;
    limits->style = SEARCH_CLASSIC;
    limits->max_threads = 0;
    limits->hand_eval = false;
}

void init_worker(SearchWorker* w, Board* board, SearchState* sd, PawnEntry* pawn_table) {
    w->board = board;
    w->sd = sd;
    w->pawn_hash = pawn_table;
    w->stop = &sd->stop;
    w->search_over = nullptr;
    w->limits = nullptr;
    w->hooks = nullptr;
    w->shared = nullptr;
    w->root_nplies = 0;
    w->id = 0;
    w->first_depth = 1;
    w->share_moves = false;
    w->cut_iteration = false;
    w->done_nodes = 0;
    w->node_limit = 0;
    w->poll_mask = 1023;
    w->qs_poll_mask = ~(u64)0;
    w->node_total = nullptr;
    w->flushed_nodes = 0;
    w->other_nodes = 0;
    w->next_progress = INT64_MAX;
    w->reported_move = NULLMOVE;
    w->published_nodes.store(0, std::memory_order_relaxed);
    memset(w->killer, 0, sizeof w->killer);
    memset(w->eval_cache, 0, sizeof w->eval_cache);
}

void set_search_root(SearchWorker* w, const Board* root) {
    ASSERT(w != NULL);
    copy_root_board(w->board, root);
    w->root_nplies = w->board->nplies;
    w->sd->cmd_type = CMDT_NONE;
    w->sd->root_ply = root->nplies;
    w->sd->best_move = NULLMOVE;
    w->sd->root_move = NULLMOVE;
    w->sd->seldepth = 0;
    w->reported_move = NULLMOVE;
    memset(w->killer, 0, sizeof w->killer);
}


// The worker's node limit (w->limits) for a search starting now.
static void start_node_limit(SearchWorker* w) {
    const bool limited = w->limits->max_nodes != 0;
    w->node_limit = limited ? w->limits->max_nodes : 0;
    w->poll_mask = limited ? 0 : 1023;
    w->qs_poll_mask = limited ? 0 : ~(u64)0;
    w->node_total = limited && w->shared && w->shared->nthreads > 1 ? &w->shared->nodes : nullptr;
    w->flushed_nodes = 0;
    w->other_nodes = 0;
}

bool past_node_limit(SearchWorker* w) {
    const SearchState* sd = w->sd;
    const u64 own = w->done_nodes + sd->nnodes + sd->nqs_nodes;
    if (w->node_total && own >= w->flushed_nodes + NODE_BATCH) {
        const u64 added = own - w->flushed_nodes;
        const u64 total = w->node_total->fetch_add(added, std::memory_order_relaxed) + added;
        w->flushed_nodes = own;
        w->other_nodes = total - own;
        if (w->id != 0)
            w->published_nodes.store(own, std::memory_order_relaxed);
    }
    // A helper stops at once; the main thread finishes its first iteration.
    return own + w->other_nodes > w->node_limit && (w->id != 0 || sd->depth > 1);
}

void start_limits(SearchWorker* w) {
    const SearchLimits* limits = w->limits;
    SearchState* sd = w->sd;
    sd->start_time = limits->start_time;
    sd->soft_limit = limits->soft_limit;
    sd->hard_limit = limits->hard_limit;
    start_node_limit(w);
    w->next_progress = w->hooks ? limits->start_time + 1000 : INT64_MAX;
}

// The clock and input check of every 1024th node (and, under a node
// limit, the count at every node); true when the search must stop.
static bool poll_stop(SearchWorker* w) {
    SearchState* sd = w->sd;
    bool stop;
    if (poll_node_limit(w, &stop))
        return stop;
    const bool helper = w->id != 0;
    // A helper tells how far it has got; the main thread decides when the
    // search ends.
    if (helper)
        w->published_nodes.store(w->done_nodes + sd->nnodes + sd->nqs_nodes, std::memory_order_relaxed);
    // The search is over: for a helper, the main search has returned; for
    // the main thread, another thread has finished the last iteration (the
    // root loop takes its result up).
    if (helper ? w->search_over->load(std::memory_order_relaxed) : w->share_moves && w->shared->search_is_done()) {
        sd->stop = true;
        return true;
    }
    // Another thread has finished the iteration in progress: the root loop
    // goes on with the next depth (the main thread taking the result up).
    if (w->share_moves && w->shared->is_finished(sd->depth)) {
        w->cut_iteration = true;
        sd->stop = true;
        return true;
    }
    if (helper)
        return false;
    s64 now = get_ms();
    // Past the soft limit an unfinished first root move is not worth
    // finishing: the previous iteration's move stands.
    if (time_is_up(now, sd->soft_limit, sd->hard_limit, sd->nmoves_left == sd->nmoves_total)) {
        sd->stop = true;
        return true;
    }
    return poll_hooks(w, now);
}

bool poll_hooks(SearchWorker* w, s64 now) {
    SearchState* sd = w->sd;
    if (!w->hooks)
        return false;
    if (now >= w->next_progress) {
        w->next_progress = now + 1000;
        w->hooks->on_progress(make_info(w, nullptr, sd->depth, VAL_NONE, w->done_nodes + sd->nnodes + sd->nqs_nodes));
    }
    int type = w->hooks->poll();
    if (type == CMDT_FINISH || type == CMDT_CANCEL) {
        sd->stop = true;
        sd->cmd_type = type;
        return true;
    }
    return false;
}

// Mate-distance pruning: no line from here can be mated sooner than at the
// next own move (at once, when in check without a move), nor mate sooner
// than with this move. Narrows the window; true when it closes, with the
// node's value in *alpha. In check it generates the moves into list.
static inline bool mate_distance_cut(Board* board, int ply, bool in_check, int* alpha, int* beta, MoveList* list,
                                     bool* have_moves) {
    if (*alpha < -VAL_MATE + ply + 2) {
        int bound = -VAL_MATE + ply + 2;
        if (in_check) {
            gen_moves(board, list);
            *have_moves = true;
            if (!list->nmoves)
                bound = -VAL_MATE + ply;
        }
        if (*alpha < bound) {
            *alpha = bound;
            if (*alpha >= *beta)
                return true;
        }
    } else if (*beta > VAL_MATE - 1 - ply) {
        *beta = VAL_MATE - 1 - ply;
        if (*alpha >= *beta) {
            *alpha = *beta;
            return true;
        }
    }
    return false;
}

int qs_search(SearchWorker* w, int alpha, int beta, int qdepth) {
    SearchState* sd = w->sd;
    Board* board = w->board;
    MoveList list;
    uint8_t place[MAX_MOVES];
    int kind = QS_EVASIONS;
    bool have_moves = false;
    bool in_check = board->posp->in_check;
    int ply = get_ply(w);

    if ((++sd->nqs_nodes & w->qs_poll_mask) == 0 && qs_stop(w))
        return 0;
    if (ply > sd->seldepth)
        sd->seldepth = ply;

    // Step 1. Hopeless material: a side that cannot win scores at most 0.
    if (beta > 0 && cannot_win(board)) {
        if (alpha >= 0)
            return 0;
        beta = 0;
    }

    // Step 2. Mate-distance pruning: no line from here can be mated sooner
    // than at the next own move, or mate sooner than with this move.
    if (mate_distance_cut(board, ply, in_check, &alpha, &beta, &list, &have_moves))
        return alpha;

    // Step 3. Bitbases, unless a mate is already in sight (most searches
    // run without them: the cheap test first, not the probe's call).
    if (bitbases_are_loaded() && alpha < VAL_MATE_THRESHOLD && beta > -VAL_MATE_THRESHOLD) {
        int v = probe_bitbases(board, ply, qdepth);
        if (v != VAL_NONE)
            return v;
    }

    // Step 4. The position stack ends here.
    if (ply >= MAX_SEARCH_PLY)
        return cached_eval(w, board);

    if (in_check) {
        // Step 5. In check every evasion is searched; none means mate.
        if (!have_moves)
            gen_moves(board, &list);
        if (!list.nmoves)
            return -VAL_MATE + ply;
    } else {
        // Step 6. Stand pat: the side to move may decline every capture.
        int e = cached_eval(w, board);
        if (e > alpha) {
            if (e >= beta)
                return beta;
            alpha = e;
        }
        if (qdepth < 0) {
            gen_qs_moves(board, &list);
            if (!list.nmoves)
                return alpha;
            kind = QS_CAPTURES;
        } else {
            // The first ply also tries quiet checks and sees stalemate; of
            // the full list it only needs the captures, promotions and
            // checks, with their places in it.
            if (!gen_qs_check_moves(board, &list, place))
                return 0;
            kind = QS_CAPTURES_CHECKS;
        }
    }

    // Step 7. Winning and even captures first, then quiet checks. Out of
    // check, what scores SCORE_QUIET is quiet or loses material and is not
    // searched: once the other moves are done, the node is.
    QsPicker picker;
    picker.start(board, &list, place, kind);
    for (Move m; (m = picker.next()) != NULLMOVE;) {
        make_move(board, m);
        prefetch_eval(w, board->posp->key);
        prefetch_pawn_entry(w, board);
        int v = -qs_search(w, -beta, -alpha, qdepth - 1);
        undo_move(board);
        if (v > alpha) {
            if (v >= beta)
                return beta;
            alpha = v;
        }
    }
    return alpha;
}

// Internal iterative deepening: a reduced search of this very node to find
// a move worth trying first where the table has none.
static Move iid(SearchWorker* w, int alpha, int beta, int depth) {
    int v = alpha_beta(w, alpha, beta, depth, true, nullptr);
    // A fail-low leaves no best move: widen the window downwards.
    if (v <= alpha)
        alpha_beta(w, -VAL_MATE, beta, depth, true, nullptr);
    return get_hash_move(w->board->posp->key);
}

int alpha_beta(SearchWorker* w, int alpha, int beta, int depth, bool pv_node, PvLine* pv) {
    SearchState* sd = w->sd;
    Board* board = w->board;

    // Step 1. A stopped search unwinds without looking at anything.
    if (is_stopped(w))
        return VAL_NONE;

    // Step 2. Principal-variation nodes collect their line.
    PvLine line;
    PvLine* child = nullptr;
    if (pv) {
        pv->count = 0;
        line.count = 0;
        child = &line;
    }

    // Step 3. Clock and input, every 1024 nodes (the count of a node limit
    // at every node).
    if ((++sd->nnodes & w->poll_mask) == 0 && poll_stop(w))
        return VAL_NONE;

    // Step 4. Draws by the fifty-move rule and by repetition. One earlier
    // occurrence is enough: if repeating were good, it would be good the
    // second time too.
    PosInfo* ps = board->posp;
    if (ps->fifty > 99)
        return 0;
    if (get_nrepeats(board, 1) > 0)
        return 0;

    // Step 5. Hopeless material.
    if (beta > 0 && cannot_win(board)) {
        if (alpha >= 0)
            return 0;
        beta = 0;
    }

    int ply = get_ply(w);
    if (ply > sd->seldepth)
        sd->seldepth = ply;
    bool in_check = ps->in_check;
    u64 key = ps->key;
    MoveList list;
    bool have_moves = false;

    // Step 6. Mate-distance pruning.
    if (mate_distance_cut(board, ply, in_check, &alpha, &beta, &list, &have_moves))
        return alpha;

    // Step 7. Transposition table. Principal-variation nodes never take a
    // cutoff from it, so that their line stays complete; its move is used.
    Move hash_move;
    bool avoid_null = false;
    int r = probe_hash(depth, alpha, beta, key, &hash_move, ply);
    sd->nhash_probes++;
    if (r == VAL_AVOID_NULL) {
        sd->nhash_hits++;
        avoid_null = true;
    } else if (r == VAL_NONE) {
        if (hash_move)
            sd->nhash_hits++;
    } else {
        sd->nhash_hits++;
        if (!pv_node)
            return r;
    }

    // The table's move is searched first: its entry starts loading now,
    // while the steps up to its search run (the generation too, when the
    // move cannot go ahead of it, Step 11). A move from another position is only
    // a wasted fetch (the hint reads in-range keys for any move word).
    Move next_move = NULLMOVE;
    u64 next_hint = 0;
    if (hash_move) {
        next_move = hash_move;
        next_hint = child_key_hint(board, key, hash_move);
        prefetch_hash(next_hint);
    }

    // Step 8. Bitbases (the cheap test of whether they are loaded first).
    if (bitbases_are_loaded() && alpha < VAL_MATE_THRESHOLD && beta > -VAL_MATE_THRESHOLD) {
        int v = probe_bitbases(board, ply, depth);
        if (v != VAL_NONE)
            return v;
    }

    // Step 9. Horizon.
    if (depth <= 0 || ply >= MAX_SEARCH_PLY)
        return qs_search(w, alpha, beta, 0);

    // Step 10. Null move: if passing still leaves the opponent below beta
    // after a reduced search, a real move will too. Not in check, not twice
    // in a row, and not with so little material that zugzwang is likely.
    int c = board->color;
    if (!avoid_null && !pv_node && ps->move != NULLMOVE && !in_check && depth >= 3 && !is_mate_score(beta) &&
        board->material[c] > pc_val[KNIGHT] && cached_eval(w, board) >= beta) {
        make_nullmove(board);
        prefetch_hash(board->posp->key);
        int v = -alpha_beta(w, -beta, 1 - beta, depth - 3, false, nullptr);
        undo_nullmove(board);
        if (is_stopped(w))
            return VAL_NONE;
        if (v >= beta) {
            store_hash(depth, val_to_hash(beta, ply), HASH_LOWER, key, NULLMOVE, sd->root_ply);
            return beta;
        }
        // Passing gets us mated: there is a threat, look deeper.
        if (v < -VAL_MATE_THRESHOLD)
            depth++;
    }

    // Step 11. Mate, stalemate, and the single-reply extension. A table
    // move is only a hint: another position's entry (or another thread's)
    // may have given it, so it counts only when it is legal here. When it
    // is, and the position surely has another move (so there is neither
    // mate, nor stalemate, nor a single reply), it is searched before the
    // moves are generated: when it cuts the node off, as it mostly does,
    // the generation is saved. The list is made after it, in the very order
    // and with the very scores it would have had (the picker's PICK_GENERATE
    // stage, movepick.h).
    MovePicker picker;
    if (!have_moves && hash_move && has_two_moves(board) && is_legal_move(board, hash_move)) {
        picker.put_off_generation(&list, hash_move);
    } else {
        if (!have_moves)
            gen_moves(board, &list);
        if (!list.nmoves)
            return in_check ? -VAL_MATE + ply : 0;
        if (list.nmoves == 1) {
            hash_move = list.moves[0];
            depth++;
        }
        hash_move = picker.set_hash_move(&list, hash_move);
    }

    // Step 12. Internal iterative deepening.
    if (pv_node && depth > 2 && !hash_move) {
        hash_move = iid(w, alpha, beta, depth - 2);
        if (is_stopped(w))
            return VAL_NONE;
        hash_move = picker.set_hash_move(&list, hash_move);
    }

    // Step 13. Order the moves (movepick.h): the hash move first, then,
    // only when it has not cut the node off, the list scored.
    picker.start(pick_context(w, ply));

    // Step 14. The moves.
    Move last = ps->move;
    int best = -VAL_MATE, a = alpha, futility = VAL_NONE;
    Move best_move = hash_move;
    // With several threads, a move another thread is searching right now
    // waits for a second round after the others (all but the first move):
    // the threads then spread over the tree, and the waiting move often
    // finds its result in the table. Positions of moves of the first round
    // never change again, so a waiting move is remembered by its place.
    const bool share = w->share_moves && depth >= SHARE_DEPTH;
    int waiting[MAX_MOVES], nwaiting = 0;
    for (int nw = 0;;) {
        int i = picker.next();
        const bool second_round = i < 0;
        if (second_round) {
            if (nw == nwaiting)
                break;
            i = waiting[nw++];
        }
        Move m = list.moves[i];
        int score = picker.scores[i];

        // Step 14.2. Forcing moves are searched a ply deeper: checks, pawns
        // one step from promoting, and recaptures of the same kind of piece
        // on the square just captured on (knight and bishop count as one).
        bool extend = is_check(m) || is_prom_threat(m);
        if (!extend && score > 0 && get_capt(last) && get_to(m) == get_to(last)) {
            int x = get_capt(m), y = get_capt(last);
            extend = x == y || ((x == KNIGHT || x == BISHOP) && (y == KNIGHT || y == BISHOP));
        }
        bool tactical = extend || get_capt(m) || is_passer_move(board, m);
        bool plain = score == SCORE_QUIET && !tactical;

        // Step 14.3. Futility: near the horizon a plain quiet move that
        // cannot lift the static score above alpha by the margin is skipped.
        if (!pv_node && depth <= 2 && !in_check && i > 0 && a < VAL_MATE_THRESHOLD && plain) {
            if (futility == VAL_NONE)
                futility = cached_eval(w, board) + 100 * depth;
            if (futility <= a)
                continue;
        }

        u64 mkey = 0;
        if (share) {
            mkey = move_key(key, m);
            if (!second_round && i > 0 && w->shared->is_searched_elsewhere(mkey)) {
                waiting[nwaiting++] = i;
                continue;
            }
            w->shared->begin_move_search(mkey);
        }

        // The table entry of this move's position began to load while the
        // last move was searched, when this move was the one foreseen; the
        // next move's entry starts loading now, to arrive while this one is
        // searched. The next move is the highest scored one left, or once
        // none is left the next in the list (the selection's order); after
        // the hash move the others are not scored yet.
        u64 hint;
        if (m == next_move) {
            hint = next_hint;
        } else {
            hint = child_key_hint(board, key, m);
            prefetch_hash(hint);
        }
        next_move = second_round ? NULLMOVE : picker.upcoming();
        if (next_move) {
            next_hint = child_key_hint(board, key, next_move);
            prefetch_hash(next_hint);
        }
        make_move(board, m);
        prefetch_eval(w, board->posp->key);
        if (board->posp->key != hint)
            prefetch_hash(board->posp->key);
        prefetch_pawn_entry(w, board);

        // Step 14.4. Late plain quiet moves are searched a ply shallower
        // first; only a fail-high is verified at full depth.
        int d = extend ? depth : depth - 1;
        bool reduced = false;
        if (!extend && i >= 3 && plain && !pv_node && depth >= 3 && !in_check) {
            d = depth - 2;
            reduced = true;
        }

        // Step 14.5. The first move with the full window, the others with a
        // null window that is opened only when they beat alpha.
        int v;
        if (!pv_node || best == -VAL_MATE) {
            v = -alpha_beta(w, -beta, -a, d, pv_node, child);
        } else {
            v = -alpha_beta(w, -a - 1, -a, d, false, nullptr);
            if (a < v && v < beta)
                v = -alpha_beta(w, -beta, -a, d, true, child);
        }
        if (reduced && v >= beta)
            v = -alpha_beta(w, -beta, -a, d + 1, pv_node, child);

        // Step 14.6. A stop leaves the value meaningless; store nothing.
        undo_move(board);
        if (share)
            w->shared->end_move_search(mkey);
        if (is_stopped(w))
            return VAL_NONE;

        // Step 14.7. Cutoff. Quiet refutations become killers of this ply.
        if (v >= beta) {
            if (!in_check && !tactical && w->killer[ply][0] != m) {
                w->killer[ply][1] = w->killer[ply][0];
                w->killer[ply][0] = m;
            }
            store_hash(depth, val_to_hash(beta, ply), HASH_LOWER, key, m, sd->root_ply);
            return beta;
        }

        // Step 14.8.
        if (v > best) {
            best = v;
            best_move = m;
            if (v > a) {
                a = v;
                if (pv)
                    set_pv(pv, m, &line);
            }
        }
    }

    // Step 15.
    store_hash(depth, val_to_hash(a, ply), a > alpha ? HASH_EXACT : HASH_UPPER, key, best_move, sd->root_ply);
    return a;
}

// The root moves the limits allow, in generation order.
void filter_root_moves(MoveList* list, const SearchLimits* limits) {
    // 0 means every move; a negative count, none (all were excluded).
    if (limits->nsearchmoves == 0)
        return;
    int n = 0;
    for (int i = 0; i < list->nmoves; i++)
        for (int j = 0; j < limits->nsearchmoves; j++)
            if (list->moves[i] == limits->searchmoves[j]) {
                list->moves[n++] = list->moves[i];
                break;
            }
    list->nmoves = n;
}

SearchInfo make_info(const SearchWorker* w, const Board* root, int depth, int score, u64 nodes) {
    SearchInfo info;
    info.depth = depth;
    info.score = score;
    info.elapsed_ms = get_ms() - w->sd->start_time;
    info.nodes = nodes + (w->shared ? w->shared->helper_nodes() : 0);
    info.nthreads = w->shared ? w->shared->nthreads : 1;
    info.pv = &w->sd->pv;
    info.root = root;
    info.seldepth = w->sd->seldepth;
    info.multipv = 1;
    info.bound = HASH_EXACT;
    return info;
}

void report_iteration(SearchWorker* w, const SearchInfo& info) {
    if (!w->hooks)
        return;
    if (info.multipv == 1)
        w->reported_move = info.pv && info.pv->count ? info.pv->moves[0] : NULLMOVE;
    w->hooks->on_iteration(info);
}

void report_final_line(SearchWorker* w, const SearchInfo& info) {
    if (!w->hooks || !w->reported_move || !info.pv || !info.pv->count || info.pv->moves[0] == w->reported_move)
        return;
    w->reported_move = info.pv->moves[0];
    w->hooks->on_final_line(info);
}

// A whole search's counters, summed over its iterations (the search state
// holds the current iteration's).
struct SearchTotals {
    u64 nodes = 0, qs = 0, hits = 0, probes = 0, prev_nodes = 0;

    u64 all() const { return nodes + qs; }
    // A finished iteration's counters join the totals.
    void add(const SearchState* sd) {
        prev_nodes = nodes;
        add_counts(sd);
    }
    // At the search's end: the branching factor, a stopped iteration's
    // counters, and the totals back into the search state.
    void finish(SearchState* sd, int nfinished, bool stopped) {
        sd->bfactor = nfinished > 1 ? (double)nodes / (double)prev_nodes : (double)nodes;
        if (stopped)
            add_counts(sd);
        sd->nnodes = nodes;
        sd->nqs_nodes = qs;
        sd->nhash_hits = hits;
        sd->nhash_probes = probes;
    }

private:
    void add_counts(const SearchState* sd) {
        nodes += sd->nnodes;
        qs += sd->nqs_nodes;
        hits += sd->nhash_hits;
        probes += sd->nhash_probes;
    }
};

// The limits an iteration's end can meet: a mate as short as asked for,
// the nodes spent.
static bool limit_reached(const SearchLimits* limits, int score, u64 nodes) {
    if (limits->mate > 0 && score >= VAL_MATE - (2 * limits->mate - 1))
        return true;
    return limits->max_nodes && nodes >= limits->max_nodes;
}

static int thread_search_lines(SearchWorker* w, const Board* root);

// One finished iteration of another thread becomes the main thread's.
static void adopt_one(SearchWorker* w, const Board* root, const FinishedIteration& it, int* depth, int* result,
                      u64 nodes) {
    SearchState* sd = w->sd;
    *depth = it.depth;
    *result = it.score;
    sd->depth = it.depth;
    sd->best_move = it.best_move;
    sd->pv = it.pv;
    sd->seldepth = it.seldepth;
    report_iteration(w, make_info(w, root, it.depth, it.score, nodes));
}

// The main thread takes up iterations other threads have finished as its
// own: their move, line and score, each reported as its depth's thinking
// line. The iterations right after *depth, one depth after the other, so
// that the lines say every depth; with deepest, then also the deepest one
// (the search is over: what it played must be the best it has). Returns
// whether it took any.
static bool adopt_iteration(SearchWorker* w, const Board* root, int* depth, int* result, u64 nodes,
                            bool deepest = false) {
    FinishedIteration it;
    bool any = false;
    while (w->shared->take_iteration(*depth, &it)) {
        adopt_one(w, root, it, depth, result, nodes);
        any = true;
    }
    if (deepest && w->shared->take_deepest_iteration(*depth, &it)) {
        adopt_one(w, root, it, depth, result, nodes);
        any = true;
    }
    return any;
}

// One root move, made, searched and taken back: the first move with the
// full window, every later one with a null window first and again with the
// full window when it beats alpha. Checks and promotion threats are not
// reduced by the ply.
static int search_root_move(SearchWorker* w, Move m, int depth, int alpha, bool first, PvLine* line) {
    Board* board = w->board;
    w->sd->root_move = m;
    make_move(board, m);
    int d = is_check(m) || is_prom_threat(m) ? depth : depth - 1;
    int val;
    if (first) {
        val = -alpha_beta(w, -VAL_MATE, -alpha, d, true, line);
    } else {
        val = -alpha_beta(w, -alpha - 1, -alpha, d, false, nullptr);
        if (alpha < val && val < VAL_MATE)
            val = -alpha_beta(w, -VAL_MATE, -alpha, d, true, line);
    }
    undo_move(board);
    return val;
}


int thread_search(SearchWorker* w, const Board* root) {
    ASSERT(w != NULL);
    ASSERT(w->limits != NULL);
    SearchState* sd = w->sd;
    const SearchLimits* limits = w->limits;
    // Helper threads search the plain way and fill the table for the lines.
    if (limits->multipv > 1 && w->id == 0)
        return thread_search_lines(w, root);

    // Steps 1-4. Limits and the search board.
    set_search_root(w, root);
    w->done_nodes = 0;
    start_limits(w);
    Board* board = w->board;
    u64 key = board->posp->key;
    MoveList list;
    int scores[MAX_MOVES];
    gen_moves(board, &list);
    filter_root_moves(&list, limits);

    // The table's depth field holds no more, and no path gets deeper.
    int max_depth = limits->max_depth < MAX_SEARCH_PLY ? limits->max_depth : MAX_SEARCH_PLY;
    SearchTotals totals;
    int nfinished = 0, result = 0;
    bool stopped = false;

    // With other threads, finished iterations are shared: the main thread
    // takes up a deeper one as its own, a helper goes past it. (With
    // several lines asked for, the main thread searches them alone.)
    const bool share = w->share_moves && limits->multipv <= 1;
    const bool helper = w->id != 0;
    int done_depth = 0;         // the last iteration finished or taken up
    int stop_depth = 0, stop_score = 0;     // of a move that beat the first in a stopped iteration

    // A helper that starts deeper still keeps to the depth limit.
    int first = w->first_depth <= max_depth || max_depth < 1 ? w->first_depth : max_depth;
    for (int depth = first; depth <= max_depth; depth++) {
        bool jumped = false;
        if (share) {
            if (helper) {
                if (depth <= w->shared->finished_depth())
                    depth = w->shared->finished_depth() + 1;
                if (depth > max_depth)
                    break;
                depth = w->shared->helper_next_depth(depth, max_depth);
                jumped = depth != done_depth + 1;
            }
            w->shared->enter_depth(depth);
        }

        // Step 6.
        sd->depth = depth;
        sd->nnodes = 1;
        sd->nqs_nodes = sd->nhash_hits = sd->nhash_probes = 0;
        sd->nmoves_total = sd->nmoves_left = 0;
        sd->seldepth = 0;

        // Steps 7, 8. The previous iteration's best move leads.
        Move hash_move;
        if (nfinished && !jumped) {
            hash_move = sd->best_move;
        } else {
            hash_move = get_hash_move(key);
            sd->nhash_probes++;
            if (hash_move)
                sd->nhash_hits++;
        }
        gen_moves(board, &list);
        filter_root_moves(&list, limits);
        if (!list_has(&list, hash_move))
            hash_move = NULLMOVE;
        sd->nmoves_total = list.nmoves;
        score_moves(pick_context(w, 0), &list, scores, hash_move);

        // Step 9. The root moves, without aspiration window.
        int alpha = -VAL_MATE;
        Move iter_best = hash_move;
        PvLine line;
        line.count = 0;
        bool flat = false;
        // With other threads, a root move (not the first) another thread is
        // searching waits for a second round, as in the nodes below.
        const bool defer = share && depth >= SHARE_DEPTH;
        int waiting[MAX_MOVES], nwaiting = 0, nstarted = 0;
        for (int n = 0;; n++) {
            int i;
            if (n < list.nmoves) {
                i = n;
                select_move(&list, scores, i, &flat);
                sd->nmoves_left = list.nmoves - i;
            } else if (n - list.nmoves < nwaiting) {
                i = waiting[n - list.nmoves];
                sd->nmoves_left = nwaiting - (n - list.nmoves);
            } else {
                break;
            }
            Move m = list.moves[i];
            u64 mkey = 0;
            if (defer) {
                mkey = move_key(key, m);
                if (n < list.nmoves && i > 0 && w->shared->is_searched_elsewhere(mkey)) {
                    waiting[nwaiting++] = i;
                    continue;
                }
                w->shared->begin_move_search(mkey);
            }
            if (w->hooks)
                w->hooks->on_root_move(depth, m, ++nstarted);
            int val = search_root_move(w, m, depth, alpha, i == 0, &line);
            if (defer)
                w->shared->end_move_search(mkey);
            if (is_stopped(w)) {
                // A move that already beat the first one searched is kept.
                if (i > 0) {
                    sd->best_move = iter_best;
                    stop_depth = depth;
                    stop_score = alpha;
                    if (nfinished)
                        store_hash(depth, alpha, HASH_LOWER, key, iter_best, sd->root_ply);
                }
                stopped = true;
                break;
            }
            const int beta = VAL_MATE;
            ASSERT(val < beta);
            if (val > alpha) {
                alpha = val;
                iter_best = m;
                set_pv(&sd->pv, m, &line);
                if (i > 0 && w->hooks) {
                    SearchInfo info =
                        make_info(w, root, depth, alpha, totals.all() + sd->nnodes + sd->nqs_nodes);
                    info.bound = HASH_LOWER;
                    w->hooks->on_new_best(info);
                }
            }
        }
        if (share)
            w->shared->leave_depth(depth);
        if (stopped && w->cut_iteration) {
            w->cut_iteration = false;
            sd->stop = false;
            stopped = false;
            totals.add(sd);
            w->done_nodes = totals.all();
            if (helper) {
                if (w->search_over->load(std::memory_order_relaxed))
                    break;
                continue;
            }
            int d = done_depth;
            if (adopt_iteration(w, root, &d, &result, totals.all())) {
                depth = done_depth = d;
                after_iteration(get_ms(), sd->soft_limit, &sd->hard_limit);
                if (!list.nmoves || (sd->best_move && sd->best_move == limits->target))
                    break;
                if (limit_reached(limits, result, totals.all()))
                    break;
                continue;
            }
            // Cannot happen: what was finished stays published.
            stopped = true;
        }
        if (stopped)
            break;

        // Step 10. With no legal move the position is mate or stalemate.
        if (!list.nmoves) {
            alpha = board->posp->in_check ? -VAL_MATE : 0;
            sd->pv.count = 0;
        }
        store_hash(depth, alpha, HASH_EXACT, key, iter_best, sd->root_ply);
        after_iteration(get_ms(), sd->soft_limit, &sd->hard_limit);
        sd->best_move = iter_best;
        result = alpha;
        nfinished++;

        // Step 11.
        totals.add(sd);
        w->done_nodes = totals.all();
        report_iteration(w, make_info(w, root, depth, alpha, totals.all()));
        done_depth = depth;
        if (share) {
            const bool final = depth >= max_depth || limit_reached(limits, alpha, 0);
            w->shared->publish_iteration({depth, alpha, sd->seldepth, iter_best, sd->pv, final});
            if (!helper && adopt_iteration(w, root, &depth, &result, totals.all()))
                done_depth = depth;
        }

        // Step 12. Deeper iterations of a position without moves say no more.
        if (!list.nmoves || (sd->best_move && sd->best_move == limits->target))
            break;
        if (limit_reached(limits, result, totals.all()))
            break;
    }

    // A stopped main thread plays the deepest iteration finished by any
    // thread; when that was the last one, the search has simply ended.
    if (share && !helper && stopped) {
        int d = done_depth;
        if (adopt_iteration(w, root, &d, &result, totals.all(), true) && w->shared->search_is_done() &&
            sd->cmd_type == CMDT_NONE)
            sd->stop = false;
    }

    // Step 13.
    totals.finish(sd, nfinished, stopped);
    w->done_nodes = totals.all();
    w->published_nodes.store(w->done_nodes, std::memory_order_relaxed);

    // A search cut before its first result still names a legal move: the
    // table's move for the position, else the first in order.
    if (!sd->best_move && list.nmoves) {
        Move m = get_hash_move(key);
        sd->best_move = list_has(&list, m) ? m : list.moves[0];
    }
    // A move that beat the last reported line in the stopped iteration is
    // played: its line (a lower bound: the moves after it were not
    // searched) is the last one shown.
    if (stop_depth && sd->pv.count && sd->pv.moves[0] == sd->best_move) {
        SearchInfo info = make_info(w, root, stop_depth, stop_score, totals.all());
        info.bound = HASH_LOWER;
        report_final_line(w, info);
    }
    if (w->hooks) {
        // The expected reply: the line's second move, when the line still
        // starts with the move played.
        Move ponder = sd->pv.count > 1 && sd->pv.moves[0] == sd->best_move ? sd->pv.moves[1] : NULLMOVE;
        w->hooks->on_bestmove(sd->best_move, ponder);
    }
    return result;
}

// The lines of a search for several principal variations, best first.
static RootLines root_lines;

// Iterative deepening that finds the best limits->multipv root moves with
// exact scores: every iteration searches the root moves for the best line,
// then the rest for the second line, and so on, each with the full window.
// Slower than the plain search, which it leaves alone; for analysis.
static int thread_search_lines(SearchWorker* w, const Board* root) {
    SearchState* sd = w->sd;
    const SearchLimits* limits = w->limits;
    set_search_root(w, root);
    w->done_nodes = 0;
    start_limits(w);
    Board* board = w->board;
    u64 key = board->posp->key;
    MoveList all;
    gen_moves(board, &all);
    filter_root_moves(&all, limits);
    const int nlines = limits->multipv < all.nmoves ? limits->multipv : all.nmoves;
    const int max_lines = nlines < MAX_ROOT_LINES ? nlines : MAX_ROOT_LINES;
    int max_depth = limits->max_depth < MAX_SEARCH_PLY ? limits->max_depth : MAX_SEARCH_PLY;
    SearchTotals totals;
    int nfinished = 0, result = 0;
    bool stopped = false;
    // The previous iteration's line moves, to lead the same line now.
    Move prev_best[MAX_ROOT_LINES] = {};
    int stop_depth = 0, stop_score = 0;     // of the best line of a stopped iteration
    RootLines* lines = &root_lines;
    lines->count = 0;

    for (int depth = 1; depth <= max_depth && max_lines > 0; depth++) {
        sd->depth = depth;
        sd->nnodes = 1;
        sd->nqs_nodes = sd->nhash_hits = sd->nhash_probes = 0;
        sd->nmoves_total = all.nmoves;
        sd->seldepth = 0;
        w->done_nodes = totals.all();
        Move picked[MAX_ROOT_LINES];
        int scores_of[MAX_ROOT_LINES];
        PvLine pvs[MAX_ROOT_LINES];
        int k;
        for (k = 0; k < max_lines; k++) {
            MoveList list;
            list.nmoves = 0;
            for (int i = 0; i < all.nmoves; i++) {
                bool taken = false;
                for (int j = 0; j < k; j++)
                    taken |= picked[j] == all.moves[i];
                if (!taken)
                    list.moves[list.nmoves++] = all.moves[i];
            }
            Move hash_move = nfinished ? prev_best[k] : (k == 0 ? get_hash_move(key) : NULLMOVE);
            if (!list_has(&list, hash_move))
                hash_move = NULLMOVE;
            int scores[MAX_MOVES];
            score_moves(pick_context(w, 0), &list, scores, hash_move);
            int alpha = -VAL_MATE;
            Move best = hash_move;
            PvLine line, best_line;
            line.count = best_line.count = 0;
            bool flat = false;
            for (int i = 0; i < list.nmoves; i++) {
                select_move(&list, scores, i, &flat);
                Move m = list.moves[i];
                sd->nmoves_left = list.nmoves - i;
                if (w->hooks)
                    w->hooks->on_root_move(depth, m, k + i + 1);
                int val = search_root_move(w, m, depth, alpha, i == 0, &line);
                if (is_stopped(w)) {
                    stopped = true;
                    break;
                }
                if (val > alpha) {
                    alpha = val;
                    best = m;
                    set_pv(&best_line, m, &line);
                }
            }
            if (stopped)
                break;
            picked[k] = best;
            scores_of[k] = alpha;
            pvs[k] = best_line;
            if (k == 0)
                store_hash(depth, alpha, HASH_EXACT, key, best, sd->root_ply);
        }
        if (stopped) {
            // The best line of a stopped iteration stands when it is done,
            // and is the last line shown.
            if (k > 0) {
                sd->best_move = picked[0];
                sd->pv = pvs[0];
                stop_depth = depth;
                stop_score = scores_of[0];
            }
            break;
        }

        // Best first; a later line can come out higher only by the search's
        // own instability, and then it leads.
        int order[MAX_ROOT_LINES];
        for (int i = 0; i < max_lines; i++) {
            int j = i;
            while (j > 0 && scores_of[order[j - 1]] < scores_of[i]) {
                order[j] = order[j - 1];
                j--;
            }
            order[j] = i;
        }
        lines->count = max_lines;
        for (int i = 0; i < max_lines; i++) {
            lines->score[i] = scores_of[order[i]];
            lines->pv[i] = pvs[order[i]];
            prev_best[i] = picked[order[i]];
        }
        sd->pv = lines->pv[0];
        sd->best_move = prev_best[0];
        result = lines->score[0];
        after_iteration(get_ms(), sd->soft_limit, &sd->hard_limit);
        nfinished++;
        totals.add(sd);
        if (w->hooks)
            for (int i = 0; i < max_lines; i++) {
                SearchInfo info = make_info(w, root, depth, lines->score[i], totals.all());
                info.pv = &lines->pv[i];
                info.multipv = i + 1;
                report_iteration(w, info);
            }
        if (limit_reached(limits, result, totals.all()))
            break;
    }

    totals.finish(sd, nfinished, stopped);
    if (!sd->best_move && all.nmoves) {
        Move m = get_hash_move(key);
        sd->best_move = list_has(&all, m) ? m : all.moves[0];
    }
    if (!all.nmoves) {
        sd->pv.count = 0;
        result = board->posp->in_check ? -VAL_MATE : 0;
        if (w->hooks) {
            SearchInfo info = make_info(w, root, 1, result, 1);
            report_iteration(w, info);
        }
    }
    if (stop_depth && sd->pv.count) {
        SearchInfo info = make_info(w, root, stop_depth, stop_score, totals.all());
        report_final_line(w, info);
    }
    if (w->hooks) {
        Move ponder = sd->pv.count > 1 && sd->pv.moves[0] == sd->best_move ? sd->pv.moves[1] : NULLMOVE;
        w->hooks->on_bestmove(sd->best_move, ponder);
    }
    return result;
}

// The last plies of a mate often have no table entry: the quiescence
// search finds a mate by checks at the horizon and stores nothing. A small
// search finds them again: a move of the side to move that mates within
// plies (odd) plies whatever the defence, checks first; 0 when there is
// none, or when the budget of moves made runs out (a line is never worth
// long). Near the mate every move is tried; further from it only checks,
// as the quiescence search's mates are made of them.
constexpr int MATE_SEARCH_ALL_MOVES = 3;    // plies
static Move find_mating_move(Board* board, int plies, int* budget);

// The side to move is checkmated.
static bool is_mated(Board* board) {
    if (!board->posp->in_check)
        return false;
    MoveList list;
    gen_moves(board, &list);
    return list.nmoves == 0;
}

// The side to move is mated at once or within plies (even) plies, whatever
// it plays.
static bool is_mated_within(Board* board, int plies, int* budget) {
    MoveList list;
    gen_moves(board, &list);
    if (!list.nmoves)
        return board->posp->in_check;
    if (plies < 2)
        return false;
    for (int i = 0; i < list.nmoves; i++) {
        if (--*budget < 0)
            return false;
        make_move(board, list.moves[i]);
        const bool mated = find_mating_move(board, plies - 1, budget) != NULLMOVE;
        undo_move(board);
        if (!mated)
            return false;
    }
    return true;
}

static Move find_mating_move(Board* board, int plies, int* budget) {
    MoveList list;
    gen_moves(board, &list);
    const int npasses = plies > MATE_SEARCH_ALL_MOVES ? 1 : 2;
    for (int pass = 0; pass < npasses; pass++)
        for (int i = 0; i < list.nmoves; i++) {
            const Move m = list.moves[i];
            if (is_check(m) != (pass == 0))
                continue;
            if (--*budget < 0)
                return NULLMOVE;
            make_move(board, m);
            const bool mates = plies == 1 ? is_mated(board) : is_mated_within(board, plies - 1, budget);
            undo_move(board);
            if (mates)
                return m;
        }
    return NULLMOVE;
}

// The plies (odd) within which the side to move mates, at most plies; 0
// when it does not (or the budget ran out).
static int mate_length(Board* board, int plies, int* budget) {
    for (int k = 1; k <= plies; k += 2)
        if (find_mating_move(board, k, budget) != NULLMOVE)
            return k;
    return 0;
}

// The next move of a mate line plies - 1 (or plies) from its end: for the
// side that mates, a move that mates within the plies left; for the side
// mated, the reply that holds out longest. Only near the end (the search
// grows fast with the plies); 0 when none is found.
static Move next_mate_move(Board* board, int left, bool mating) {
    constexpr int MATE_SEARCH_PLIES = 7;
    constexpr int MATE_SEARCH_BUDGET = 100000;
    if (left > MATE_SEARCH_PLIES)
        return NULLMOVE;
    int budget = MATE_SEARCH_BUDGET;
    if (mating)
        return find_mating_move(board, left, &budget);
    MoveList list;
    gen_moves(board, &list);
    Move best = NULLMOVE;
    int longest = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.moves[i]);
        const int k = mate_length(board, left - 1, &budget);
        undo_move(board);
        if (budget < 0)
            return NULLMOVE;
        if (k == 0)
            return NULLMOVE;  // this reply is not mated as scored: the score is not exact
        if (k > longest) {
            longest = k;
            best = list.moves[i];
        }
    }
    return best;
}

void extend_mate_line(Board* scratch, const Board* root, int score, PvLine* pv) {
    if (!is_mate_score(score))
        return;
    // (Not VAL_MATE - |score| in one expression: gcc 12 with the thread
    // sanitizer turns that into VAL_MATE + score for positive scores.)
    const int plies = score > 0 ? VAL_MATE - score : VAL_MATE + score;
    if (pv->count >= plies || plies > MAX_PV || plies > MAX_SEARCH_PLY)
        return;
    copy_root_board(scratch, root);
    MoveList list;
    for (int j = 0; j < pv->count; j++) {
        gen_moves(scratch, &list);
        if (!list_has(&list, pv->moves[j]))
            return;
        make_move(scratch, pv->moves[j]);
    }
    // At p plies from the root the side to move is mated, or mates, in
    // plies - p: the score each entry must hold. A bound counts when it
    // points the right way (at least the mate for the side that mates, at
    // most it for the side mated): the root's exact score pins it down.
    // Where the table has no such entry, the last plies are searched.
    while (pv->count < plies) {
        const int p = pv->count;
        const int own = VAL_MATE - (plies - p);
        const bool mating = (score > 0) == (p % 2 == 0);
        const int want = mating ? own : -own;
        Move m;
        int v, type;
        bool found = read_hash_entry(scratch->posp->key, &m, &v, &type) && v == want && m != NULLMOVE &&
                     (type == HASH_EXACT || type == (mating ? HASH_LOWER : HASH_UPPER));
        if (found) {
            gen_moves(scratch, &list);
            found = list_has(&list, m);
        }
        if (!found)
            m = next_mate_move(scratch, plies - p, mating);
        if (m == NULLMOVE)
            break;
        pv->moves[pv->count++] = m;
        make_move(scratch, m);
    }
}

void SharedSearch::reset() {
    std::lock_guard<std::mutex> lock(finished_mtx);
    for (auto& h : have_depth)
        h.store(false, std::memory_order_relaxed);
    finished_at.store(0, std::memory_order_relaxed);
    done.store(false, std::memory_order_relaxed);
    nodes.store(0, std::memory_order_relaxed);
    for (auto& n : at_depth)
        n.store(0, std::memory_order_relaxed);
}

void SharedSearch::end_move_search(u64 mkey) {
    std::atomic<u64>& slot = searching[mkey & (SEARCHING_SIZE - 1)];
    // Another move may have taken the slot meanwhile: leave it that one's.
    u64 expected = mkey;
    slot.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}

void SharedSearch::publish_iteration(const FinishedIteration& it) {
    if (it.depth < 1 || it.depth > MAX_SEARCH_PLY || have_depth[it.depth].load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(finished_mtx);
    if (have_depth[it.depth].load(std::memory_order_relaxed))
        return;
    finished[it.depth] = it;
    have_depth[it.depth].store(true, std::memory_order_relaxed);
    if (it.depth > finished_at.load(std::memory_order_relaxed))
        finished_at.store(it.depth, std::memory_order_relaxed);
    if (it.final)
        done.store(true, std::memory_order_relaxed);
}

bool SharedSearch::take_iteration(int depth, FinishedIteration* it) {
    if (depth < 0 || depth >= MAX_SEARCH_PLY || !have_depth[depth + 1].load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(finished_mtx);
    *it = finished[depth + 1];
    return true;
}

bool SharedSearch::take_deepest_iteration(int depth, FinishedIteration* it) {
    std::lock_guard<std::mutex> lock(finished_mtx);
    int d = finished_at.load(std::memory_order_relaxed);
    if (d <= depth)
        return false;
    *it = finished[d];
    return true;
}

int SharedSearch::helper_next_depth(int depth, int max_depth) const {
    const int half = (nthreads + 1) / 2;    // of all the threads, rounded up
    while (depth < max_depth && depth <= MAX_SEARCH_PLY && at_depth[depth].load(std::memory_order_relaxed) >= half)
        depth++;
    return depth;
}

void SharedSearch::enter_depth(int depth) {
    if (depth >= 0 && depth <= MAX_SEARCH_PLY)
        at_depth[depth].fetch_add(1, std::memory_order_relaxed);
}

void SharedSearch::leave_depth(int depth) {
    if (depth >= 0 && depth <= MAX_SEARCH_PLY)
        at_depth[depth].fetch_sub(1, std::memory_order_relaxed);
}

u64 SharedSearch::helper_nodes() const {
    u64 n = 0;
    for (int i = 0; i < nthreads - 1; i++)
        n += helper_counts[i]->load(std::memory_order_relaxed);
    return n;
}
