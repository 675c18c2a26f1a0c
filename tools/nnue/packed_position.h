// packed_position.h - one training position in 32 bytes, as the data
// generator writes it and the trainer reads it. A data file is nothing but
// these records, back to back, little-endian; its size is a multiple of 32.
//
//   occupied  u64       bit sq set for every occupied square (the engine's
//                       numbering: a8 = 0, h1 = 63)
//   pieces    u8[16]    one nibble per occupied square in ascending square
//                       order, the low nibble first: colour << 3 | type
//                       (colour 0 White, 1 Black; type 1..6 PAWN..KING)
//   score     i16       the search's score, White's point of view, in
//                       evaluation points (mates clamped to +-NNUE_DATA_SCORE_MAX)
//   result    u8        the game's result: 0 Black won, 1 draw, 2 White won
//   stm       u8        side to move: 0 White, 1 Black
//   ply       u16       the game's ply of the position
//   fifty     u8        half-moves since the last capture or pawn move
//   reserved  u8        zero
#pragma once

#include <cstdint>

struct PackedPosition {
    uint64_t occupied;
    uint8_t pieces[16];
    int16_t score;
    uint8_t result;
    uint8_t stm;
    uint16_t ply;
    uint8_t fifty;
    uint8_t reserved[1];
};
static_assert(sizeof(PackedPosition) == 32, "a training position is 32 bytes");
constexpr int NNUE_DATA_SCORE_MAX = 10000;

struct Board;

// The record of a board: its pieces, side to move, ply and half-move count
// (fifty clamped to 255), the score given from White's view (clamped to
// +-NNUE_DATA_SCORE_MAX) and the game's result (0, 1, 2; 3 for a result not
// known yet). The board must hold at most 32 pieces (every legal position
// does). The data generator and the trainer both make their records here.
PackedPosition pack_position(const Board* board, int white_score, int result);

// The colour << 3 | type nibble of the record's i-th occupied square.
inline int packed_nibble(const PackedPosition& p, int i) { return (p.pieces[i >> 1] >> ((i & 1) * 4)) & 15; }
