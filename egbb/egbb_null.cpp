// Bitbase library that knows nothing: it lets the engine's loading and probing
// paths run (and be tested) on machines without any bitbase files. Every probe
// answers "no information", so the search is never changed by it.
#include "egbb.h"

extern "C" {

EGBB_EXPORT void load_egbb_5men(char* /*path*/, int /*cache_size*/, int /*load_type*/) {}

EGBB_EXPORT int probe_egbb_5men(int /*side*/, int /*wking*/, int /*bking*/, int /*piece1*/,
                                int /*square1*/, int /*piece2*/, int /*square2*/,
                                int /*piece3*/, int /*square3*/) {
  return EGBB_NO_ANSWER;
}

}  // extern "C"
