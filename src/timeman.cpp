// timeman.cpp - the time budgets of both protocols.
#include "timeman.h"

// The least a move still to play before the control needs of the clock:
// the interface's delay (the move overhead) and a few ms to search.
static const s64 MIN_MOVE_MS = 20;

TimeBudget get_time_budget(s64 now, s64 clock, int nmoves, s64 increment, s64 overhead, bool in_book) {
    if (clock < 0)
        clock = 0;
    s64 left = clock > 0 ? clock - now : 0;
    // No real clock holds more; the cap keeps 6 * alloc from overflowing.
    const s64 max_left = (s64)1 << 50;
    if (left > max_left)
        left = max_left;
    ASSERT(nmoves >= 0);
    // Without a move count the clock is shared as by 45 moves: each move
    // leaves most of it (39/45 at least) to the next, the increment aside.
    const int share_moves = nmoves > 0 ? nmoves : 45;
    const s64 share = left / share_moves;
    s64 alloc = share;
    // The first search after the book has no earlier iterations in the table.
    if (in_book)
        alloc *= 2;
    TimeBudget b;
    b.soft_limit = now + alloc + increment;
    b.hard_limit = now + 6 * alloc + increment;
    if (clock > 0 && b.hard_limit > clock)
        b.hard_limit = clock;
    // Before a control the moves still to play after this one keep their
    // part of the clock: each at least half an even share and never less
    // than the overhead and MIN_MOVE_MS, less the increment each of them
    // brings. When the clock cannot give that much, this move still gets
    // its even share, as every other one does then.
    if (nmoves > 1 && clock > 0 && left > 0) {
        s64 per_move = share / 2;
        const s64 least = (overhead > 0 ? overhead : 0) + MIN_MOVE_MS;
        if (per_move < least)
            per_move = least;
        per_move -= increment;
        if (per_move > 0) {
            s64 most = left - (s64)(nmoves - 1) * per_move;
            if (most < share)
                most = share;
            if (b.hard_limit > now + most)
                b.hard_limit = now + most;
            if (b.soft_limit > b.hard_limit)
                b.soft_limit = b.hard_limit;
        }
    }
    return b;
}

TimeBudget get_xboard_budget(s64 now, s64 clock_end, int moves_per_tc, s64 moves_done, s64 increment,
                             s64 overhead, bool in_book) {
    // 800 ms stay in reserve for the interface and the operating system;
    // a larger move overhead asked for by the user replaces them.
    s64 reserve = overhead > 800 ? overhead : 800;
    s64 clock = clock_end - reserve > 0 ? clock_end - reserve : 0;
    int nmoves = 0;
    if (moves_per_tc > 0)
        nmoves = moves_per_tc - (int)((moves_done > 0 ? moves_done : 0) % moves_per_tc);
    return get_time_budget(now, clock, nmoves, increment, overhead, in_book);
}

// The moment the engine's clock runs out for its budget, from the time it
// has left at now: the move overhead and a margin for the interface's own
// delays (a tenth of the time left, at most 800 ms as in Xboard mode) stay
// unused. 0 when nothing is left.
static s64 uci_clock_end(s64 now, s64 time_left, s64 overhead) {
    s64 margin = time_left / 10 < 800 ? time_left / 10 : 800;
    s64 clock = now + time_left - overhead - margin;
    return clock > now ? clock : 0;
}

TimeBudget get_uci_budget(s64 now, const UciClock& clock, s64 overhead, bool in_book) {
    TimeBudget b = {INT64_MAX, INT64_MAX};
    if (clock.movetime >= 0) {
        s64 t = clock.movetime - overhead;
        b.soft_limit = b.hard_limit = now + (t > 1 ? t : 1);
    } else if (clock.time >= 0) {
        int nmoves = clock.movestogo > 0 ? (int)(clock.movestogo < 1000 ? clock.movestogo : 1000) : 0;
        b = get_time_budget(now, uci_clock_end(now, clock.time, overhead), nmoves, clock.inc, overhead, in_book);
    }
    return b;
}

TimeBudget cap_time_budget(TimeBudget budget, s64 now, s64 cap) {
    const s64 end = cap < INT64_MAX - now ? now + cap : INT64_MAX;
    if (budget.soft_limit > end)
        budget.soft_limit = end;
    if (budget.hard_limit > end)
        budget.hard_limit = end;
    return budget;
}

TimeBudget count_spent_time(TimeBudget budget, s64 start_time, s64 now) {
    s64 soft = start_time + (budget.soft_limit - now);
    budget.soft_limit = soft > now ? soft : now;
    return budget;
}
