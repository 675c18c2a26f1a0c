// data.cpp - training records: checked on reading, decoded into the
// network's features, and made from a board.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board.h"
#include "trainer.h"

namespace nnue_train {

namespace {

// Reads training files into checked records, writes them back, and expands a record into the
// feature indices and labels that the network works on. load_data puts each record through
// check_record before appending it, and decode relies on that: it tests nothing itself. A live
// board takes the same path, packed into a record first. Failures come back as false with a
// message in the caller's string.
const char* const COLOUR_NAME[2] = {"white", "black"};

std::string square_name(int sq) {
    char s[3] = {get_file_chr(sq & 7), get_rank_chr(sq >> 3), 0};
    return s;
}

}  // namespace

// Stops at the first fault and writes *fault only then. The piece count comes first, so the nibble
// index below stays under 32.
bool check_record(const PackedPosition& p, std::string* fault) {
    const int n = popcount(p.occupied);
    if (n > 32) {
        *fault = std::to_string(n) + " pieces (at most 32)";
        return false;
    }
    int kings[2] = {0, 0};
    u64 occ = p.occupied;
    // The i-th nibble belongs to the i-th occupied square counted from the lowest bit; decode
    // walks the same way.
    for (int i = 0; occ; i++) {
        const int sq = pop_lsb(&occ);
        // Bit 3 is the colour and the low three bits the type: 13 (binary 1101) is colour 1, type
        // 5.
        const int code = packed_nibble(p, i), colour = code >> 3, type = code & 7;
        if (type < PAWN || type > KING) {
            *fault = "piece code " + std::to_string(code) + " on " + square_name(sq);
            return false;
        }
        if (type == KING)
            kings[colour]++;
        if (type == PAWN && (sq < 8 || sq >= 56)) {
            *fault = std::string("a ") + COLOUR_NAME[colour] + " pawn on " + square_name(sq);
            return false;
        }
    }
    for (int c = 0; c < 2; c++)
        if (kings[c] != 1) {
            *fault = (kings[c] ? "two " : "no ") + std::string(COLOUR_NAME[c]) + " king" + (kings[c] ? "s" : "");
            // Replaces the "two" wording: three white kings give "3 white kings".
            if (kings[c] > 2)
                *fault = std::to_string(kings[c]) + " " + COLOUR_NAME[c] + " kings";
            return false;
        }
    // Result and side to move serve as array indices later, so their ranges must hold.
    if (p.result > 2) {
        *fault = "result " + std::to_string(p.result) + " (0, 1 or 2)";
        return false;
    }
    if (p.stm > 1) {
        *fault = "side to move " + std::to_string(p.stm) + " (0 or 1)";
        return false;
    }
    if (p.score > NNUE_DATA_SCORE_MAX || p.score < -NNUE_DATA_SCORE_MAX) {
        *fault = "score " + std::to_string(p.score) + " beyond +-" + std::to_string(NNUE_DATA_SCORE_MAX);
        return false;
    }
    for (uint8_t r : p.reserved)
        if (r) {
            *fault = "reserved byte not zero";
            return false;
        }
    return true;
}

// Fills feat only up to n; entries beyond keep their old contents.
void decode(const PackedPosition& p, Sample* s) {
    u64 occ = p.occupied;
    int i = 0;
    while (occ) {
        const int sq = pop_lsb(&occ);
        const int code = packed_nibble(p, i), colour = code >> 3, type = code & 7;
        s->feat[0][i] = (uint16_t)nnue_feature(0, colour, type, sq);
        s->feat[1][i] = (uint16_t)nnue_feature(1, colour, type, sq);
        i++;
    }
    s->n = i;
    s->stm = p.stm;
    // Records keep score and result from White's side, samples from the side to move's. With Black
    // to move a score of 120 becomes -120 and a White win (2) becomes 0.0.
    const float sign = p.stm == 0 ? 1.0f : -1.0f;
    s->score = sign * (float)p.score;
    const float r = (float)p.result * 0.5f;
    s->result = p.stm == 0 ? r : 1.0f - r;
}

// Score 0 and a draw fill the label fields, which the evaluations do not read.
void board_sample(const Board* b, Sample* s) { decode(pack_board(b, 0, 1), s); }

// Appends to *out without clearing it, so after a failure the records accepted earlier remain. An
// empty file list succeeds and changes nothing.
bool load_data(const std::vector<std::string>& files, std::vector<PackedPosition>* out, std::string* error) {
    for (const std::string& file : files) {
        FILE* fp = fopen(file.c_str(), "rb");
        if (!fp) {
            *error = file + ": cannot open: " + strerror(errno);
            return false;
        }
        std::vector<unsigned char> bytes;
        unsigned char buf[1 << 16];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, fp)) > 0)
            bytes.insert(bytes.end(), buf, buf + got);
        // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it
        // must be asked before fclose.
        const bool failed = ferror(fp) != 0;
        fclose(fp);
        if (failed) {
            *error = file + ": read error";
            return false;
        }
        // Needs its own test, because a size of 0 would pass the multiple-of-32 test below.
        if (bytes.empty()) {
            *error = file + ": empty (no training positions)";
            return false;
        }
        if (bytes.size() % sizeof(PackedPosition)) {
            *error = file + ": size " + std::to_string(bytes.size()) +
                     " bytes is not a multiple of 32 (truncated, or not a training data file)";
            return false;
        }
        const size_t n = bytes.size() / sizeof(PackedPosition);
        out->reserve(out->size() + n);
        for (size_t i = 0; i < n; i++) {
            PackedPosition p;
            // The records are little-endian; on such a host (every target of
            // the engine) the bytes are the struct.
            memcpy(&p, bytes.data() + i * sizeof p, sizeof p);
            std::string fault;
            if (!check_record(p, &fault)) {
                *error = file + ": record " + std::to_string(i) + " (byte " + std::to_string(i * sizeof p) +
                         "): " + fault + " (not a training data file, or a damaged one)";
                return false;
            }
            out->push_back(p);
        }
    }
    return true;
}

bool save_data(const std::string& file, const std::vector<PackedPosition>& data, std::string* error) {
    FILE* fp = fopen(file.c_str(), "wb");
    if (!fp) {
        *error = file + ": cannot create: " + strerror(errno);
        return false;
    }
    const bool ok = fwrite(data.data(), sizeof(PackedPosition), data.size(), fp) == data.size();
    // fclose comes first in the condition so that the file is closed after a short write too;
    // buffered bytes may also fail only here.
    if (fclose(fp) != 0 || !ok) {
        *error = file + ": write error";
        return false;
    }
    return true;
}

}  // namespace nnue_train
