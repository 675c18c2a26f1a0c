// packed_position.cpp - a board made into its training record
// (packed_position.h).
#include "packed_position.h"

#include <cstring>

#include "board.h"

// Builds the 32-byte record by walking the occupancy bitboard from its lowest bit up, so that the
// i-th nibble belongs to the i-th occupied square, then fills the other fields, clamping those
// that could overflow.
PackedPosition pack_position(const Board* board, int white_score, int result) {
    PackedPosition p;
    memset(&p, 0, sizeof p);
    p.occupied = board->all_pcs;
    int n = 0;
    for (u64 bb = board->all_pcs; bb && n < 32; n++) {
        const int sq = pop_lsb(&bb);
        const int color = (board->pcs[BLACK][ALL] & bit64[sq]) ? BLACK : WHITE;
        const int nibble = color << 3 | board->mailbox[sq];
        // With n = 5 the nibble goes to pieces[2], shifted by 4 into the high half; the OR needs
        // the memset above.
        p.pieces[n / 2] |= (uint8_t)(nibble << (4 * (n & 1)));
    }
    if (white_score > NNUE_DATA_SCORE_MAX)
        white_score = NNUE_DATA_SCORE_MAX;
    if (white_score < -NNUE_DATA_SCORE_MAX)
        white_score = -NNUE_DATA_SCORE_MAX;
    p.score = (int16_t)white_score;
    p.result = (uint8_t)result;
    p.stm = (uint8_t)board->color;
    const s64 ply = get_game_ply(board);
    p.ply = (uint16_t)(ply < 0 ? 0 : ply > 65535 ? 65535 : ply);
    const int fifty = board->posp->fifty;
    p.fifty = (uint8_t)(fifty > 255 ? 255 : fifty);
    return p;
}
