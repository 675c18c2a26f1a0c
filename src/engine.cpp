// engine.cpp - the engine seam between the front ends and the search.
#include "engine.h"

#include <deque>

#include "cmdline.h"
#include "eval.h"
#include "movegen.h"
#include "options.h"
#include "settings.h"
#include "smp.h"
#include "strength.h"
#include "timeman.h"

void get_search_limits(const GameState* chess, s64 now, SearchLimits* limits) {
    init_search_limits(limits);
    limits->style = options.search_style;
    limits->start_time = now;
    limits->max_depth = chess->max_depth;
    if (chess->analyze) {
        limits->soft_limit = limits->hard_limit = INT64_MAX;
        limits->multipv = options.multipv;
        set_excluded_moves(chess, limits);
        return;
    }
    s64 done = get_move_number(&chess->board) - 1;  // whole moves played
    TimeBudget b = get_xboard_budget(now, chess->clock_end, chess->moves_per_tc, done, chess->time_increment,
                                     options.move_overhead, chess->in_book);
    limits->soft_limit = b.soft_limit;
    limits->hard_limit = b.hard_limit;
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

static bool searching = false;

bool engine_searching() { return searching; }

u64 engine_search_nodes(const GameState* chess) {
    const SearchState* sd = &chess->sd;
    // While the search runs, the search state counts the iteration in
    // progress only; the worker keeps the finished ones, the helpers tell
    // their own. At its end the totals are in the search state.
    if (!searching)
        return sd->nnodes + sd->nqs_nodes;
    return chess->worker.done_nodes + sd->nnodes + sd->nqs_nodes + helper_nodes();
}

int engine_search(GameState* chess, const Board* root, const SearchLimits* limits, SearchHooks* hooks) {
    ASSERT(chess != NULL);
    ASSERT(!searching);
    chess->sd.stop = false;
    SearchWorker* w = &chess->worker;
    init_worker(w, &chess->sboard, &chess->sd, pawn_hash);
    w->limits = limits;
    w->hooks = hooks;
    // A new thread count holds from here: never in the middle of a search.
    set_search_threads(settings.search_threads);
    searching = true;
    int result = run_search_threads(w, root);
    searching = false;
    w->limits = nullptr;
    w->hooks = nullptr;
    // Every thread has stopped: the commands put off meanwhile run now.
    engine_run_deferred(chess);
    return result;
}

int engine_play_search(GameState* chess, const Board* root, const SearchLimits* limits, SearchHooks* hooks,
                       int shown_lines) {
    const int elo = strength_elo();
    if (!elo)
        return engine_search(chess, root, limits, hooks);
    const StrengthPlan plan = strength_plan(elo);
    SearchLimits limited = *limits;
    apply_strength(plan, limits->start_time, &limited);
    StrengthHooks choice(hooks, &chess->sd, plan, shown_lines);
    int result = engine_search(chess, root, &limited, &choice);
    return choice.chose() ? choice.score() : result;
}

// Commands put off during the search in progress, oldest first.
struct DeferredCommand {
    std::string line;
    DeferredRunner run;
};
static std::deque<DeferredCommand> deferred;

void engine_defer(const char* line, DeferredRunner run) { deferred.push_back({line, run}); }

void engine_run_deferred(GameState* chess) {
    ASSERT(chess != NULL);
    if (deferred.empty())
        return;
    // The line that stopped the search waits behind them: it came later.
    std::string waiting(last_input);
    int nwaiting = ninput;
    while (!deferred.empty()) {
        DeferredCommand cmd = std::move(deferred.front());
        deferred.pop_front();
        last_input.assign(cmd.line.data(), cmd.line.size());
        ninput = 0;
        cmd.run(chess);  // no such command quits or starts a search
    }
    last_input.assign(waiting.data(), waiting.size());
    ninput = nwaiting;
}
