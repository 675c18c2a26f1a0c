// think.cpp - the console and Xboard front end of the search: the time
// budget from the game clock, the input polled while the engine thinks,
// and the thinking lines.
#include "think.h"

#include <sys/time.h>

#include <cstring>

#include "chess.h"
#include "eval.h"
#include "hash.h"
#include "input.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "main.h"
#include "search.h"
#include "smp.h"
#include "strength.h"

void set_time_budget(s64 now, s64 clock, int nmoves, s64 increment, bool in_book, SearchLimits* limits) {
    if (clock < 0)
        clock = 0;
    s64 left = clock > 0 ? clock - now : 0;
    // No real clock holds more; the cap keeps 6 * alloc from overflowing.
    const s64 max_left = (s64)1 << 50;
    if (left > max_left)
        left = max_left;
    ASSERT(nmoves > 0);
    s64 alloc = left / nmoves;
    // The first search after the book has no earlier iterations in the table.
    if (in_book)
        alloc *= 2;
    limits->soft_limit = now + alloc + increment;
    limits->hard_limit = now + 6 * alloc + increment;
    if (clock > 0 && limits->hard_limit > clock)
        limits->hard_limit = clock;
}

void get_search_limits(const GameState* chess, s64 now, SearchLimits* limits) {
    init_search_limits(limits);
    limits->start_time = now;
    limits->max_depth = chess->max_depth;
    if (chess->analyze) {
        limits->soft_limit = limits->hard_limit = INT64_MAX;
        limits->multipv = options.multipv;
        set_excluded_moves(chess, limits);
        return;
    }
    // 800 ms stay in reserve for the interface and the operating system;
    // a larger move overhead asked for by the user replaces them.
    s64 reserve = options.move_overhead > 800 ? options.move_overhead : 800;
    s64 clock = chess->clock_end - reserve > 0 ? chess->clock_end - reserve : 0;
    int nmoves = 45;
    if (chess->moves_per_tc > 0)
        nmoves = chess->moves_per_tc - (chess->board.nplies / 2) % chess->moves_per_tc;
    set_time_budget(now, clock, nmoves, chess->time_increment, chess->in_book, limits);
    set_excluded_moves(chess, limits);
}

void set_excluded_moves(const GameState* chess, SearchLimits* limits) {
    if (!chess->nexcluded)
        return;
    // The root moves left: every legal move but the excluded ones.
    Board* board = (Board*)&chess->board;
    MoveList list;
    gen_moves(board, &list);
    int n = 0;
    for (int i = 0; i < list.nmoves; i++) {
        bool out = false;
        for (int j = 0; j < chess->nexcluded; j++)
            out |= chess->excluded[j] == list.moves[i];
        if (!out)
            limits->searchmoves[n++] = list.moves[i];
    }
    limits->nsearchmoves = n ? n : -1;
}

void set_time_limits(GameState* chess, s64 now) {
    SearchLimits limits;
    get_search_limits(chess, now, &limits);
    SearchState* sd = &chess->sd;
    sd->start_time = limits.start_time;
    sd->soft_limit = limits.soft_limit;
    sd->hard_limit = limits.hard_limit;
    sd->stop = false;
}

void init_search_board(GameState* chess) {
    ASSERT(chess != NULL);
    init_worker(&chess->worker, &chess->sboard, &chess->sd, pawn_hash);
    set_search_root(&chess->worker, &chess->board);
}

// A line waiting on standard input, read and classified the moment the
// search looks. Only lines that have fully arrived count; the look never
// waits, and a closed input answers "quit".
static int poll_input(GameState* chess) { return get_cmd_type(chess); }

namespace {

// The console's and Xboard's side of a search of the game: commands are
// read while the engine thinks, and finished iterations are posted. The
// move itself is played (and printed) by the play loop.
class GameHooks final : public SearchHooks {
public:
    explicit GameHooks(GameState* chess) : chess_(chess) {}
    int poll() override { return poll_input(chess_); }
    void on_iteration(const SearchInfo& info) override {
        if (chess_->post && info.depth > 1)
            print_pv_line(chess_, info.depth, info.score, info.elapsed_ms, info.nodes, info.pv);
    }
    void on_bestmove(Move best, Move ponder) override {
        (void)best;
        chess_->ponder_move = ponder;
    }

private:
    GameState* chess_;
};

}  // namespace

static bool list_has(const MoveList* list, Move move) {
    for (int i = 0; i < list->nmoves; i++)
        if (list->moves[i] == move)
            return true;
    return false;
}

void print_thinking_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes) {
    ASSERT(chess != NULL);
    print_pv_line(chess, depth, score, elapsed_ms, nodes, &chess->sd.pv);
}

void print_pv_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes, const PvLine* pv) {
    ASSERT(chess != NULL);
    // One write per line, so that an interface never reads half of one.
    char buf[4096];
    size_t len;
    if (chess->xboard) {
        len = (size_t)snprintf(buf, sizeof buf, "%d %d %d %" PRIu64, depth, score, (int)(elapsed_ms / 10), nodes);
    } else {
        len = (size_t)snprintf(buf, sizeof buf, "%2d  %s%.2f  %.2d:%.2d  %10" PRIu64 " ", depth, score >= 0 ? "+" : "",
                               score / 100.0, (int)(elapsed_ms / 60000), (int)(elapsed_ms % 60000 / 1000), nodes);
    }
    // The line as searched, then as far as the table knows it.
    Board* pv_board = &chess->worker.pv_board;
    copy_root_board(pv_board, &chess->board);
    int n = depth < MAX_SEARCH_PLY ? depth : MAX_SEARCH_PLY;
    for (int j = 0; j < n && len < sizeof buf - 300; j++) {
        Move m = j < pv->count ? pv->moves[j] : get_hash_move(pv_board->posp->key);
        if (m == NULLMOVE)
            break;
        MoveList list;
        gen_moves(pv_board, &list);
        if (!list_has(&list, m))
            break;  // a key collision in the table
        char san[256];
        move_to_san(san, pv_board, m);
        len += (size_t)snprintf(buf + len, sizeof buf - len, " %s", san);
        make_move(pv_board, m);
    }
    printf("%s\n", buf);
}

int id_search(GameState* chess, Move target) {
    ASSERT(chess != NULL);
    SearchLimits limits;
    get_search_limits(chess, get_ms(), &limits);
    limits.target = target;
    chess->sd.stop = false;
    GameHooks hooks(chess);
    SearchWorker* w = &chess->worker;
    init_worker(w, &chess->sboard, &chess->sd, pawn_hash);
    w->limits = &limits;
    w->hooks = &hooks;
    // A limited strength holds for the games the engine plays, not for
    // analysis; its hooks choose the move among the lines found.
    const int elo = chess->analyze ? 0 : strength_elo();
    const StrengthPlan plan = strength_plan(elo ? elo : STRENGTH_MAX_ELO);
    StrengthHooks limited(&hooks, &chess->sd, plan, 1);
    if (elo) {
        apply_strength(plan, limits.start_time, &limits);
        w->hooks = &limited;
    }
    // A new thread count holds from here: never in the middle of a search.
    set_search_threads(settings.cores);
    int result = search_position(w, &chess->board);
    if (elo && limited.chose())
        result = limited.score();
    w->limits = nullptr;
    w->hooks = nullptr;
    // From White's point of view.
    return chess->board.color == BLACK ? -result : result;
}
