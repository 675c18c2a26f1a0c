// Bitbase library with one answer for every position: the integer in the
// environment variable EGBB_FIXED_ANSWER, read when the engine loads the
// library (no answer, 99999, when it is unset). It lets the tests hand the
// engine answers of any size, including ones no real library gives.
#include <cstdlib>

#include "egbb.h"

static int answer = EGBB_NO_ANSWER;

extern "C" {

EGBB_EXPORT void load_egbb_5men(char* /*path*/, int /*cache_size*/, int /*load_type*/) {
  const char* text = std::getenv("EGBB_FIXED_ANSWER");
  answer = text != nullptr && *text != '\0' ? static_cast<int>(std::strtoll(text, nullptr, 10))
                                            : EGBB_NO_ANSWER;
}

EGBB_EXPORT int probe_egbb_5men(int /*side*/, int /*wking*/, int /*bking*/, int /*piece1*/,
                                int /*square1*/, int /*piece2*/, int /*square2*/,
                                int /*piece3*/, int /*square3*/) {
  return answer;
}

}  // extern "C"
