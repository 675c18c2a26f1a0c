// timeman.h - the time manager: how long a search may think. Every budget
// is computed here, from the Xboard clock fields ("level", "st", "time")
// and from UCI's "go" (wtime/btime, winc/binc, movestogo, movetime), and
// so are the search's own decisions on the clock: when an iteration is not
// worth starting, when a search must stop, and what a ponder hit leaves.
// All times are ms since the epoch; INT64_MAX means no limit.
#pragma once

#include "util.h"

// A search's two limits: no new iteration after soft_limit, a stop at
// once after hard_limit.
struct TimeBudget {
    s64 soft_limit;
    s64 hard_limit;
};

// The budget of a search starting at now: clock is the moment the clock
// runs out less the reserve (0 when no clock is known), nmoves the moves
// to play with it before the next control (this one included; 0 when the
// game has no move count), increment the ms added per move, overhead the
// interface's delay per move; the first search after the book gets twice
// the share. The hard limit leaves the moves still to play before the
// control a fair part of the clock.
TimeBudget get_time_budget(s64 now, s64 clock, int nmoves, s64 increment, s64 overhead, bool in_book);

// Xboard's clock: clock_end when it runs out (0 = unknown), moves_per_tc
// ("level"; 0 = the whole game), moves_done the whole moves played,
// increment per move (or "st"'s fixed time), overhead the ms the user
// asked to keep back (800 stay in reserve at least).
TimeBudget get_xboard_budget(s64 now, s64 clock_end, int moves_per_tc, s64 moves_done, s64 increment,
                             s64 overhead, bool in_book);

// UCI's clock for the side to move, as "go" gives it: time left and
// increment (time -1: none given), movestogo (0: none), movetime (-1:
// none).
struct UciClock {
    s64 time;
    s64 inc;
    s64 movestogo;
    s64 movetime;
};
// The budget of a timed "go" (no limit without time or movetime).
TimeBudget get_uci_budget(s64 now, const UciClock& clock, s64 overhead, bool in_book);
// Whether a UCI clock limits the search at all.
inline bool uci_clock_set(const UciClock& clock) { return clock.movetime >= 0 || clock.time >= 0; }

// A ponder search that has become the engine's own at now: the budget of a
// search starting now, except that the time already spent on this position
// since start_time counts toward the share.
TimeBudget count_spent_time(TimeBudget budget, s64 start_time, s64 now);

// A budget that also ends cap ms after now (a limit per move of its own,
// such as a playing strength's): each limit is the earlier of the two.
TimeBudget cap_time_budget(TimeBudget budget, s64 now, s64 cap);

// The search's clock at one of its checks: whether it must stop now. Past
// the soft limit an unfinished first root move is not worth finishing
// (the previous iteration's move stands).
inline bool time_is_up(s64 now, s64 soft_limit, s64 hard_limit, bool first_root_move) {
    return now > hard_limit || (now > soft_limit && first_root_move);
}

// An iteration has finished at now: past the soft limit the next one is
// stopped at its first clock check.
inline void after_iteration(s64 now, s64 soft_limit, s64* hard_limit) {
    if (now > soft_limit)
        *hard_limit = soft_limit;
}
