// bench_eval.cpp - evaluations per second over a fixed set of positions,
// with the pawn hash cold (the position's slot emptied before each call)
// and warm, next to one gen_moves on the same positions as the reference.
//
// The positions are those of tests/data (perft files and the WAC suite) and
// of random legal games played from them with a fixed seed, so every run
// measures the same set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "util.h"

static const size_t NPOSITIONS = 4000;

static std::vector<std::string> read_fens(const char* name, bool epd) {
    std::vector<std::string> out;
    std::ifstream in(std::string(VANTLE_DATA) + "/" + name);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        if (epd) {
            // The four FEN fields of an EPD line.
            size_t end = 0;
            for (int i = 0; i < 4 && end != std::string::npos; i++)
                end = line.find(' ', end + (i ? 1 : 0));
            out.push_back(line.substr(0, end));
        } else {
            out.push_back(line.substr(0, line.find(" ;")));
        }
    }
    if (out.empty())
        fatal_error("bench_eval: no positions in %s/%s", VANTLE_DATA, name);
    return out;
}

static double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main() {
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();

    std::vector<std::string> fens;
    for (const char* name : {"perft.epd", "perftsuite.epd"})
        for (const std::string& f : read_fens(name, false))
            fens.push_back(f);
    for (const std::string& f : read_fens("wac.epd", true))
        fens.push_back(f);
    size_t from_data = fens.size();

    // Fill up with positions of random games from the data positions.
    static Board game;
    std::mt19937 rng(7);
    for (size_t i = 0; fens.size() < NPOSITIONS; i++) {
        if (fen_to_board(&game, fens[i % from_data].c_str()) != 0)
            continue;
        for (int ply = 0; ply < 120 && fens.size() < NPOSITIONS; ply++) {
            MoveList list;
            gen_moves(&game, &list);
            if (list.nmoves == 0 || game.posp->fifty >= 99)
                break;
            make_move(&game, list.moves[rng() % (unsigned)list.nmoves]);
            char fen[256];
            board_to_fen(&game, fen);
            fens.push_back(fen);
        }
    }

    // One board per position. Each sits at ply 0 or 1 of its stack, so only
    // the first pages of every board are ever touched.
    Board* boards = (Board*)calloc(fens.size(), sizeof(Board));
    if (!boards)
        fatal_perror("bench_eval: Couldn't allocate memory");
    size_t n = 0;
    for (const std::string& f : fens) {
        std::string fen = f;
        size_t cut = 0;
        for (int i = 0; i < 4 && cut != std::string::npos; i++)
            cut = fen.find(' ', cut + (i ? 1 : 0));
        fen = fen.substr(0, cut) + " 0 1";
        if (fen_to_board(&boards[n], fen.c_str()) == 0)
            n++;
    }

    const int rounds = 100, repeats = 5;
    volatile s64 sink = 0;
    double best_gen = 1e9, best_cold = 1e9, best_warm = 1e9;
    for (int rep = 0; rep < repeats; rep++) {
        auto t0 = std::chrono::steady_clock::now();
        s64 moves = 0;
        for (int r = 0; r < rounds; r++)
            for (size_t i = 0; i < n; i++) {
                MoveList list;
                gen_moves(&boards[i], &list);
                moves += list.nmoves;
            }
        double t = seconds_since(t0);
        sink = sink + moves;
        if (t < best_gen)
            best_gen = t;

        t0 = std::chrono::steady_clock::now();
        s64 sum = 0;
        for (int r = 0; r < rounds; r++)
            for (size_t i = 0; i < n; i++) {
                pawn_hash[boards[i].posp->pawn_key & (PAWN_HASH_SIZE - 1)].key = PAWN_HASH_EMPTY;
                sum += eval(&boards[i]);
            }
        t = seconds_since(t0);
        sink = sink + sum;
        if (t < best_cold)
            best_cold = t;

        for (size_t i = 0; i < n; i++)
            eval(&boards[i]);
        t0 = std::chrono::steady_clock::now();
        sum = 0;
        for (int r = 0; r < rounds; r++)
            for (size_t i = 0; i < n; i++)
                sum += eval(&boards[i]);
        t = seconds_since(t0);
        sink = sink + sum;
        if (t < best_warm)
            best_warm = t;
    }

    // How many positions find their entry in the warm table (two pawn
    // structures of the set may share a slot).
    size_t hits = 0;
    for (size_t i = 0; i < n; i++)
        eval(&boards[i]);
    for (size_t i = 0; i < n; i++) {
        u64 key = boards[i].posp->pawn_key;
        hits += pawn_hash[key & (PAWN_HASH_SIZE - 1)].key == key;
    }

    double calls = (double)n * rounds;
    double ns_gen = best_gen / calls * 1e9, ns_cold = best_cold / calls * 1e9, ns_warm = best_warm / calls * 1e9;
    printf("positions: %zu (%zu from tests/data, the rest from random games), best of %d runs of %d rounds\n", n,
           from_data, repeats, rounds);
    printf("gen_moves (reference): %8.1f ns/call %12.0f calls/s\n", ns_gen, 1e9 / ns_gen);
    printf("eval, pawn hash cold:  %8.1f ns/call %12.0f evals/s  %.2f x gen_moves\n", ns_cold, 1e9 / ns_cold,
           ns_cold / ns_gen);
    printf("eval, pawn hash warm:  %8.1f ns/call %12.0f evals/s  %.2f x gen_moves (%zu of %zu positions hit)\n",
           ns_warm, 1e9 / ns_warm, ns_warm / ns_gen, hits, n);
    printf("target: warm eval at most 2.00 x gen_moves: %s\n", ns_warm <= 2 * ns_gen ? "met" : "NOT met");
    free(boards);
    destroy_pawn_hash();
    return 0;
}
