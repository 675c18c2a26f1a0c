// fuzz_xboard.cpp - lines from an Xboard interface, through the real play
// loop in Xboard mode.
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_session::run(data, size, true);
}
