// movepick.h - move ordering: in which order the searches try their moves.
//
// The main search's picker hands out a node's moves in stages, doing the
// work of each stage only when the one before has not cut the node off:
//
//   PICK_HASH      the hash move, searched before the moves are generated
//                  when it is proved legal (so a cutoff saves the list);
//   PICK_GENERATE  the list made (when it was put off) and scored;
//   PICK_SCORED    captures and promotions by exchange value, quiet checks
//                  and the two killers, highest score first (their scores
//                  interleave: a killer goes between the winning and the
//                  even captures, a quiet check before the captures losing
//                  more than 150, so they are one stage);
//   PICK_QUIETS    the plain quiet moves left, in the order the selection
//                  left them (no selection: they all score the same).
//
// The order is the one a selection sort over the fully scored list gives,
// move for move, ties to the lower place: the bench's node counts depend
// on it. The quiescence search has its own picker (QsPicker). What the
// ordering knows of the search is in PickContext; history tables of a
// stronger search belong there, read by the scoring of the quiet moves.
//
// Everything the search calls per node is inline here: nothing allocates,
// the lists and scores live in the search's frame.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "board.h"
#include "eval.h"
#include "movegen.h"

// Move ordering scores. Captures and promotions are scored by their
// exchange value, which always lies between the quiet-check and the
// hash-move scores except for losing exchanges.
constexpr int SCORE_HASH = 2000;
constexpr int SCORE_CHECK = -150;
constexpr int SCORE_KILLER1 = 4;
constexpr int SCORE_KILLER2 = 3;
constexpr int SCORE_QUIET = -24000;
constexpr int SCORE_QS_CHECK = -1500;
// Exchanges losing more than this are left out of the quiescence search.
constexpr int QS_SEE_MARGIN = -69;

// The captured piece and promotion fields of a move: a capture or a
// promotion has one of them set.
constexpr Move TACTICAL_FIELDS = (Move)63 << 15;

// What the ordering knows besides the moves: the position and the killers
// of the node's ply (killer[0] the newest). Read when the moves are scored.
struct PickContext {
    const Board* board;
    const Move* killer;
};

// The place of a move in the list, -1 when it is not there (or is 0).
inline int find_move(const MoveList* list, Move move) {
    if (move)
        for (int i = 0; i < list->nmoves; i++)
            if (list->moves[i] == move)
                return i;
    return -1;
}

// The ordering score of a move other than the hash move.
inline int score_move(const Board* board, Move m, Move k1, Move k2) {
    if (m & TACTICAL_FIELDS)
        return see(board, m, board->color);
    if (is_check(m))
        return SCORE_CHECK;
    if (m == k1)
        return SCORE_KILLER1;
    if (m == k2)
        return SCORE_KILLER2;
    return SCORE_QUIET;
}

// Scores all the moves of a list, the hash move above all (the root's
// moves, searched with select_move).
void score_moves(const PickContext& ctx, const MoveList* list, int* scores, Move hash_move);

// Scores a node's moves from place `from` on, the hash move not among
// them (the picker puts it first and scores the others from 1 on, or has
// none), lists the places of the moves scoring above SCORE_QUIET
// (ascending) in places and returns their number. Most moves are plain
// quiet ones: four at a time are told apart from the captures,
// promotions, checks and killers by a few vector operations.
inline int score_node_moves(const PickContext& ctx, const MoveList* list, int* scores, int from, int* places) {
    const Board* board = ctx.board;
    // Locals: the stores into scores could otherwise alias the killers.
    const Move k1 = ctx.killer[0], k2 = ctx.killer[1];
    const int nmoves = list->nmoves;
    int n = 0, i = from;
#if defined(__SSE2__)
    const __m128i special = _mm_set1_epi32((int)(TACTICAL_FIELDS | CHECK_FLAG));
    const __m128i zero = _mm_setzero_si128(), quiet = _mm_set1_epi32(SCORE_QUIET);
    const __m128i vk1 = _mm_set1_epi32((int)k1), vk2 = _mm_set1_epi32((int)k2);
    for (; i + 4 <= nmoves; i += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(list->moves + i));
        _mm_storeu_si128((__m128i*)(scores + i), quiet);
        const __m128i plain = _mm_cmpeq_epi32(_mm_and_si128(v, special), zero);
        const __m128i killer = _mm_or_si128(_mm_cmpeq_epi32(v, vk1), _mm_cmpeq_epi32(v, vk2));
        // One bit per move that is not plainly quiet.
        for (u64 lanes = (u64)(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(killer, plain))) ^ 15); lanes;) {
            const int j = i + pop_lsb(&lanes);
            const int sc = score_move(board, list->moves[j], k1, k2);
            scores[j] = sc;
            if (sc != SCORE_QUIET)
                places[n++] = j;
        }
    }
#endif
    for (; i < nmoves; i++) {
        const int sc = score_move(board, list->moves[i], k1, k2);
        scores[i] = sc;
        if (sc != SCORE_QUIET)
            places[n++] = i;
    }
    return n;
}

// Swap the best-scored move of positions i and later into position i; the
// first of equal scores wins, so the order is the same in every build.
// Once the moves left all score the same (the quiet tail of a list), the
// order can no longer change: *flat is then set and later calls do nothing.
inline void select_move(MoveList* list, int* scores, int i, bool* flat) {
    if (*flat)
        return;
    const int n = list->nmoves;
    // The highest and lowest scores left, in one pass the compiler can run
    // on several scores at a time; then the first move with the highest.
    int high = scores[i], low = scores[i];
    for (int j = i + 1; j < n; j++) {
        high = scores[j] > high ? scores[j] : high;
        low = scores[j] < low ? scores[j] : low;
    }
    if (high == low) {
        *flat = true;
        return;
    }
    int best = i;
    while (scores[best] != high)
        best++;
    if (best != i) {
        Move m = list->moves[i];
        list->moves[i] = list->moves[best];
        list->moves[best] = m;
        scores[best] = scores[i];
        scores[i] = high;
    }
}

// select_move over a full list, replayed on the part of it that is searched:
// moves[0..*n) with their scores and their places in the full list, all
// scored above the rest of the full list. Takes out the highest score (the
// lowest place wins a tie) as the i-th pick and, as the swap in the full
// list would, gives the move standing at place i the picked move's place.
inline Move select_placed(Move* moves, int* scores, uint8_t* places, int* n, int i) {
    int best = 0;
    for (int j = 1; j < *n; j++)
        if (scores[j] > scores[best] || (scores[j] == scores[best] && places[j] < places[best]))
            best = j;
    Move m = moves[best];
    uint8_t from_place = places[best];
    int last = --*n;
    moves[best] = moves[last];
    scores[best] = scores[last];
    places[best] = places[last];
    for (int j = 0; j < last; j++)
        if (places[j] == i) {
            places[j] = from_place;
            break;
        }
    return m;
}

// select_move for a list whose moves all score the lowest possible score
// except those at the places in pos[0..*npos) (ascending): the highest of
// those is found among them alone, and it is swapped into position i as
// select_move would, the move standing at i taking its place. Once pos is
// empty the order no longer changes. The list ends in the very order
// select_move gives it.
// Which of the n places pos[] holds the highest score (the first of equals).
inline int best_scored(const int* scores, const int* pos, int n) {
    int b = 0;
    for (int j = 1; j < n; j++)
        if (scores[pos[j]] > scores[pos[b]])
            b = j;
    return b;
}

inline void select_scored(MoveList* list, int* scores, int* pos, int* npos, int i) {
    int n = *npos;
    if (n == 0)
        return;
    const int b = best_scored(scores, pos, n);
    const int best = pos[b];
    for (int j = b; j + 1 < n; j++)
        pos[j] = pos[j + 1];
    *npos = --n;
    if (best == i)
        return;
    // Every place left lies after i; a scored move at i moves to best.
    if (n > 0 && pos[0] == i) {
        int k = 0;
        while (k + 1 < n && pos[k + 1] < best) {
            pos[k] = pos[k + 1];
            k++;
        }
        pos[k] = best;
    }
    Move m = list->moves[i];
    list->moves[i] = list->moves[best];
    list->moves[best] = m;
    int sc = scores[i];
    scores[i] = scores[best];
    scores[best] = sc;
}

enum PickStage { PICK_HASH, PICK_GENERATE, PICK_SCORED, PICK_QUIETS };

// The main search's moves of one node, stage by stage (see the top of the
// file). The list is the search's own: the picker reorders it in place,
// and the move picked at place i stays at list->moves[i] with its score at
// scores[i], so the search may come back to it by its place.
//
// Use: put_off_generation (hash move proved legal, list not made) or
// set_hash_move (list made) before start; next() until it returns -1.
struct MovePicker {
    MoveList* list;
    PickContext ctx;
    int stage;
    int cur;            // place of the last move picked, -1 before the first
    int hash_pos;       // place of the hash move before start, -1 for none
    bool listed;        // false while the generation is put off
    int nscored;        // scored moves not picked yet, their places in scored
    int scores[MAX_MOVES];
    int scored[MAX_MOVES];

    // The list is not made yet: the hash move, legal in this position with
    // at least one other move beside it, is the first pick. Until the list
    // is made it holds the hash move, and its length says only that there
    // are two moves or more.
    void put_off_generation(MoveList* moves, Move hash_move) {
        list = moves;
        listed = false;
        moves->moves[0] = hash_move;
        moves->nmoves = 2;
        hash_pos = 0;
    }

    // The list is made: the hash move goes first when it is in the list.
    // Returns it, or NULLMOVE when it is not there (no hash move then).
    Move set_hash_move(MoveList* moves, Move hash_move) {
        list = moves;
        listed = true;
        hash_pos = find_move(moves, hash_move);
        return hash_pos < 0 ? NULLMOVE : hash_move;
    }

    // Order the moves. The hash move scores above every other move, so it
    // is the first pick: it goes first at once, and the others are scored
    // only when it has not cut the node off (the very order the selection
    // over a fully scored list gives).
    void start(const PickContext& context) {
        ctx = context;
        cur = -1;
        nscored = 0;
        if (hash_pos >= 0) {
            const Move hash_move = list->moves[hash_pos];
            list->moves[hash_pos] = list->moves[0];
            list->moves[0] = hash_move;
            scores[0] = SCORE_HASH;
            stage = PICK_HASH;
        } else {
            nscored = score_node_moves(ctx, list, scores, 0, scored);
            stage = nscored ? PICK_SCORED : PICK_QUIETS;
        }
    }

    // The place of the next move in the list, -1 once every move was picked.
    int next() {
        const int i = ++cur;
        if (i >= list->nmoves)
            return -1;
        switch (stage) {
        case PICK_HASH:
            stage = PICK_GENERATE;
            return i;
        case PICK_GENERATE:
            generate();
            stage = PICK_SCORED;
            [[fallthrough]];
        case PICK_SCORED:
            select_scored(list, scores, scored, &nscored, i);
            if (!nscored)
                stage = PICK_QUIETS;
            return i;
        default:
            return i;
        }
    }

    // The move next() will give after the current one, for a prefetch of
    // its table entry; NULLMOVE after the last move, and right after the
    // hash move (the others are not scored yet).
    Move upcoming() const {
        if (cur + 1 >= list->nmoves || stage == PICK_GENERATE)
            return NULLMOVE;
        return list->moves[nscored ? scored[best_scored(scores, scored, nscored)] : cur + 1];
    }

private:
    // The hash move did not cut the node off: now the list, ordered as the
    // full selection would have ordered it, the hash move first. (Only a
    // list cut at MAX_MOVES, which no game reaches, could lack the move: it
    // then takes the last place.)
    void generate() {
        if (!listed) {
            listed = true;
            const Move hash_move = list->moves[0];
            gen_moves(ctx.board, list);
            int at = find_move(list, hash_move);
            if (at < 0) {
                at = list->nmoves - 1;
                list->moves[at] = hash_move;
            }
            list->moves[at] = list->moves[0];
            list->moves[0] = hash_move;
        }
        nscored = score_node_moves(ctx, list, scores, 1, scored);
    }
};

enum QsPickKind {
    QS_EVASIONS,        // in check: every evasion, best score first
    QS_CAPTURES,        // below the first ply: captures not losing more than QS_SEE_MARGIN
    QS_CAPTURES_CHECKS  // the first ply: those captures, then the quiet checks
};

// The quiescence search's moves: captures and promotions by exchange
// value (those losing more than QS_SEE_MARGIN scored as quiet), quiet
// checks below them; out of check the quiet-scored moves are never
// picked. At the first ply the list holds only the captures, promotions
// and checks of the full list, with their places in it (place[], from
// gen_qs_check_moves), and the picks are the ones the selection over the
// full list would make.
struct QsPicker {
    MoveList* list;
    uint8_t* place;
    int kind;
    int npicked;
    int nsearch;        // the moves to pick in all
    int nleft;          // QS_CAPTURES_CHECKS: moves not picked yet
    bool flat;
    int scores[MAX_MOVES];

    void start(const Board* board, MoveList* moves, uint8_t* places, int pick_kind) {
        list = moves;
        place = places;
        kind = pick_kind;
        npicked = 0;
        flat = false;
        int ncand = 0;
        for (int i = 0; i < moves->nmoves; i++) {
            const Move m = moves->moves[i];
            int s;
            if (m & TACTICAL_FIELDS) {
                s = see(board, m, board->color);
                if (s < QS_SEE_MARGIN)
                    s = SCORE_QUIET;
            } else {
                s = is_check(m) ? SCORE_QS_CHECK : SCORE_QUIET;
            }
            scores[i] = s;
            ncand += s != SCORE_QUIET;
        }
        nsearch = kind == QS_EVASIONS ? moves->nmoves : ncand;
        // The first ply keeps only what it searches, each move with its place.
        nleft = 0;
        if (kind == QS_CAPTURES_CHECKS) {
            for (int i = 0; i < moves->nmoves; i++)
                if (scores[i] != SCORE_QUIET) {
                    moves->moves[nleft] = moves->moves[i];
                    scores[nleft] = scores[i];
                    place[nleft++] = place[i];
                }
        }
    }

    // The next move to search, NULLMOVE once there is none.
    Move next() {
        if (npicked >= nsearch)
            return NULLMOVE;
        const int i = npicked++;
        if (kind == QS_CAPTURES_CHECKS)
            return select_placed(list->moves, scores, place, &nleft, i);
        select_move(list, scores, i, &flat);
        return list->moves[i];
    }
};
