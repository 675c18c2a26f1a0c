// test_timeman.cpp - the time manager's limits for the clocks of both
// protocols: before a control the hard limit leaves the moves still to play
// their part of the clock; without a move count nothing is held back but
// the reserve.
#include <gtest/gtest.h>

#include <string>

#include "timeman.h"

namespace {

const s64 NOW = 1700000000000;

struct Limits {
    s64 soft, hard;  // ms after NOW
};

Limits xboard(s64 time, int moves_per_tc, s64 moves_done, s64 inc, s64 overhead, bool in_book = false) {
    TimeBudget b = get_xboard_budget(NOW, NOW + time, moves_per_tc, moves_done, inc, overhead, in_book);
    return {b.soft_limit - NOW, b.hard_limit - NOW};
}

Limits uci(s64 time, s64 inc, s64 movestogo, s64 overhead, bool in_book = false) {
    TimeBudget b = get_uci_budget(NOW, {time, inc, movestogo, -1}, overhead, in_book);
    return {b.soft_limit - NOW, b.hard_limit - NOW};
}

}  // namespace

// Xboard's "level" and "time": the moves to go are those left to the
// control (level 40: 2 at move 39, 1 at move 40).
TEST(TimeManager, XboardLimits) {
    struct Case {
        const char* what;
        s64 time;               // ms on the engine's clock
        int moves_per_tc;
        s64 moves_done;
        s64 inc, overhead;
        bool in_book;
        Limits want;
    } cases[] = {
        // 59.2 s after the reserve, two moves to go: the 40th keeps half
        // an even share (14.8 s), the 6-fold share no longer takes it all.
        {"level 40, move 39, 60 s", 60000, 40, 38, 0, 10, false, {29600, 44400}},
        {"level 40, move 38, 60 s", 60000, 40, 37, 0, 10, false, {19733, 39468}},
        {"level 40, move 31, 100 s", 100000, 40, 30, 0, 10, false, {9920, 54560}},
        // The last move before the control may use the whole clock.
        {"level 40, move 40, 60 s", 60000, 40, 39, 0, 10, false, {59200, 59200}},
        // Far from the control nothing changes.
        {"level 40, move 1, 100 s", 100000, 40, 0, 0, 10, false, {2480, 14880}},
        {"level 40, move 41, 100 s", 100000, 40, 40, 0, 10, false, {2480, 14880}},
        // Tiny clocks: the later moves keep the overhead and 20 ms each
        // while the clock has it, else every move its even share.
        {"two to go, 1 s", 1000, 40, 38, 0, 10, false, {100, 150}},
        {"two to go, 1 s, overhead 100", 1000, 40, 38, 0, 100, false, {100, 100}},
        {"ten to go, 1 s", 1000, 40, 30, 0, 10, false, {20, 20}},
        {"two to go, within the reserve", 800, 40, 38, 0, 10, false, {0, 0}},
        // The increment each later move brings counts toward its part.
        {"two to go, increment 12 s", 60000, 40, 38, 12000, 10, false, {41600, 56400}},
        {"two to go, increment 20 s", 60000, 40, 38, 20000, 10, false, {49600, 59200}},
        // A move overhead above the 800 ms reserve replaces it.
        {"two to go, overhead 3 s", 60000, 40, 38, 0, 3000, false, {28500, 42750}},
        // The doubled share after the book is held to the hard limit.
        {"two to go, after the book", 60000, 40, 38, 0, 10, true, {44400, 44400}},
        // Sudden death (no move count), with and without an increment: as
        // before, the clock shared as by 45 moves.
        {"sudden death, 100 s", 100000, 0, 15, 0, 10, false, {2204, 13224}},
        {"sudden death, 1 s", 1000, 0, 15, 0, 10, false, {4, 24}},
        {"sudden death, 1 s + 5 s", 1000, 0, 15, 5000, 10, false, {5004, 200}},
        {"sudden death, 60 s + 12 s", 60000, 0, 0, 12000, 10, false, {13315, 19890}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Limits got = xboard(c.time, c.moves_per_tc, c.moves_done, c.inc, c.overhead, c.in_book);
        EXPECT_EQ(got.soft, c.want.soft);
        EXPECT_EQ(got.hard, c.want.hard);
    }
}

// UCI's "go wtime ... movestogo": the same reserve before the control.
TEST(TimeManager, UciLimits) {
    struct Case {
        const char* what;
        s64 time, inc, movestogo, overhead;
        Limits want;
    } cases[] = {
        // 60 s less the overhead and the 800 ms margin: 59190 ms.
        {"movestogo 2, 60 s", 60000, 0, 2, 10, {29595, 44393}},
        {"movestogo 1, 60 s", 60000, 0, 1, 10, {59190, 59190}},
        {"movestogo 5, 60 s", 60000, 0, 5, 10, {11838, 35514}},
        {"movestogo 40, 60 s", 60000, 0, 40, 10, {1479, 8874}},
        // 500 ms: a margin of 50.
        {"movestogo 2, 500 ms", 500, 0, 2, 10, {220, 330}},
        {"movestogo 20, 500 ms", 500, 0, 20, 10, {22, 22}},
        {"movestogo 2, 60 s + 1 s", 60000, 1000, 2, 10, {30595, 45393}},
        // No move count: as before.
        {"sudden death, 60 s + 1 s", 60000, 1000, 0, 10, {2315, 8890}},
        {"sudden death, 500 ms", 500, 0, 0, 10, {9, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Limits got = uci(c.time, c.inc, c.movestogo, c.overhead);
        EXPECT_EQ(got.soft, c.want.soft);
        EXPECT_EQ(got.hard, c.want.hard);
    }
}

// Over a sweep of clocks, move counts, increments and overheads: a move
// that runs to its hard limit leaves each later move before the control,
// with its increment, half an even share of the clock and the overhead and
// 20 ms, or, when the clock cannot give that, an even share.
TEST(TimeManager, LaterMovesKeepTheirPart) {
    for (s64 time : {300, 900, 1000, 2500, 10000, 60000, 300000})
        for (int to_go : {2, 3, 5, 10, 40})
            for (s64 inc : {0, 100, 2000})
                for (s64 overhead : {0, 10, 1000}) {
                    SCOPED_TRACE("time " + std::to_string(time) + " to go " + std::to_string(to_go) + " inc " +
                                 std::to_string(inc) + " overhead " + std::to_string(overhead));
                    const s64 reserve = overhead > 800 ? overhead : 800;
                    const s64 left = time - reserve;
                    Limits x = xboard(time, 40, 40 - to_go, inc, overhead);
                    if (left <= 0) {
                        EXPECT_LE(x.hard, 0);
                        continue;
                    }
                    EXPECT_GE(x.hard, 0);
                    EXPECT_LE(x.hard, left);
                    const s64 share = left / to_go;
                    const s64 least = overhead + 20;
                    const s64 want = share / 2 > least ? share / 2 : least;
                    const s64 each = (left - x.hard + (to_go - 1) * inc) / (to_go - 1);
                    EXPECT_GE(each, want < share ? want : share);
                }
}
