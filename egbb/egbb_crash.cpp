// Bitbase library whose load function crashes (a write through a null
// pointer), as a broken or mismatched library may: the engine must say what
// happened instead of vanishing with a bare signal.
#include "egbb.h"

extern "C" {

EGBB_EXPORT void load_egbb_5men(char* /*path*/, int /*cache_size*/, int /*load_type*/) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

EGBB_EXPORT int probe_egbb_5men(int /*side*/, int /*wking*/, int /*bking*/, int /*piece1*/,
                                int /*square1*/, int /*piece2*/, int /*square2*/,
                                int /*piece3*/, int /*square3*/) {
  return EGBB_NO_ANSWER;
}

}  // extern "C"
