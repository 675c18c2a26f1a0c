// fuzz_console.cpp - lines typed at the console, through the real play loop.
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_session::run(data, size, false);
}
