// The two entry points of an egbbso.so bitbase library, as the engine finds
// them with dlsym. Both stand-in libraries in this folder implement exactly
// this pair and nothing else is exported (see exports.map).
#ifndef VANTLE_EGBB_EGBB_H
#define VANTLE_EGBB_EGBB_H

#define EGBB_EXPORT __attribute__((visibility("default")))

// Probe answer meaning "no information": the engine then searches normally.
#define EGBB_NO_ANSWER 99999

#ifdef __cplusplus
extern "C" {
#endif

// path: directory of the table files, ending in '/'. cache_size: bytes the
// library may use for caching. load_type: 0 none, 1 four men, 2 smart,
// 3 five men (how much the caller would like loaded).
EGBB_EXPORT void load_egbb_5men(char* path, int cache_size, int load_type);

// side: 0 White to move, 1 Black. Squares a1 = 0 ... h8 = 63. Pieces: White
// K1 Q2 R3 B4 N5 P6, Black K7 Q8 R9 B10 N11 P12; an unused slot is piece 0 on
// square 0. Returns 0 for a draw, > 0 when the side to move wins, < 0 when it
// loses, EGBB_NO_ANSWER when the library cannot tell.
EGBB_EXPORT int probe_egbb_5men(int side, int wking, int bking, int piece1, int square1,
                                int piece2, int square2, int piece3, int square3);

typedef void (*egbb_load_fn)(char* path, int cache_size, int load_type);
typedef int (*egbb_probe_fn)(int side, int wking, int bking, int piece1, int square1,
                             int piece2, int square2, int piece3, int square3);

#ifdef __cplusplus
}
#endif

#endif
