/*
 * Runs the program on two scripted commands and pins the exact hash key printed before any move.
 */
#include <gtest/gtest.h>

#include "helpers.h"

TEST(Smoke, PrintkeyAtStart) {
    RunResult r = run_vantle("printkey\nquit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("White(1): Hash key: 10354470247196783110\n"), std::string::npos) << r.out;
}
