// datagen.h - training positions from the strong style's games against
// itself: the record packing, the rules that keep a position and end a game,
// one game, and the run over worker processes (vantle-datagen).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "board.h"
#include "packed_position.h"
#include "splitmix.h"

// Results as the record stores them: White's point of view.
enum { RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2, RESULT_NONE = 3 };

// pack_position (packed_position.h) makes a position's record, its search
// score (White's view) and the game's result.

// Set the board to the record's position: pieces, side to move and the
// half-move count, no castling rights or en passant square (the record keeps
// none), the move number from the ply. False, with the board unchanged, when
// the record holds no legal position (a nibble that is no piece, not one
// king each, a pawn on the first or last rank, the side not to move in
// check, more than 32 pieces, a result or side field out of range).
bool unpack_position(const PackedPosition& rec, Board* board);

// Whether the position where the search chose best with this score (the
// side to move's view) is kept for training: the side to move is not in
// check, the best move is neither a capture nor a promotion (the position's
// value then hangs on the exchange, not on the placement of the pieces), and
// the score is no mate.
bool keep_position(const Board* board, Move best, int score);

// A draw by the rules, or the end of the game by mate or stalemate, in the
// board's position (the one to move next): threefold repetition, fifty moves
// without a capture or a pawn move, material that no sequence of moves can
// mate with (is_insufficient_material). RESULT_NONE while the game goes on.
int result_by_rules(const Board* board);

// When a game is given up as decided before its end by the rules.
struct AdjudicationRules {
    int win_score = 1000;   // a win once the score (White's view) stays at least this far
    int win_plies = 8;      // ... on this many plies in a row (each side's search agreeing 4 times)
    int draw_score = 10;    // a draw once the score stays within this of zero
    int draw_plies = 20;    // ... on this many plies in a row
    int draw_after = 80;    // ... counted only from this ply of the game on
    int max_plies = 400;    // a draw at this ply of the game, whatever the score
};

// Follows a game's scores ply by ply and says when they decide it.
class Adjudicator {
public:
    explicit Adjudicator(const AdjudicationRules& rules) : r(rules) {}
    // The score (White's view) the search gave the position at this ply of
    // the game (plies from the game's first position, random plies counted).
    // Returns the result it adjudicates, or RESULT_NONE.
    int update(int white_score, int game_ply);

private:
    AdjudicationRules r;
    int win_run = 0;        // plies in a row past the bound, + for White, - for Black
    int draw_run = 0;       // plies in a row near zero, late enough in the game
};

// What a game needs to be played.
struct GameConfig {
    u64 nodes = 5000;                       // per move
    int min_random_plies = 4;
    int max_random_plies = 8;
    // A start is drawn again when the first search scores it past this
    // (the random plies lost material): 0 = never.
    int start_bound = 400;
    const std::vector<std::string>* openings = nullptr;  // FENs; null or empty: the start position
    AdjudicationRules rules;
};

// How a game went.
struct GameOutcome {
    int result = RESULT_DRAW;
    int plies = 0;          // plies of the game, random plies included
    u64 nodes = 0;          // searched, all moves
};

// Play game number index of a run with this seed, the strong style against
// itself, on this process's table (cleared first, so that the game depends
// on its seed and index alone), and append its kept positions, with the
// result, to out. Returns false, appending nothing, when stop (if given)
// was raised before the game ended.
bool play_game(const GameConfig& cfg, u64 seed, u64 index, std::vector<PackedPosition>* out, GameOutcome* outcome,
               const std::atomic<int>* stop);

// A whole run.
struct RunConfig {
    GameConfig game;
    u64 target_positions = 0;   // stop once this many are kept (0: no target)
    u64 target_games = 0;       // stop after this many games (0: no target)
    double max_seconds = 0;     // stop after this long (0: no limit)
    int threads = 1;            // worker processes
    u64 seed = 1;
    int hash_mb = 16;           // table of each worker
    std::string out = "datagen.bin";
    std::string openings_file;  // EPD or FEN lines; empty: the start position
    std::string egbb_path;      // bitbases to load in every worker; empty: none
    double progress_seconds = 5.0;
};

// What a run did.
struct RunSummary {
    u64 games = 0;
    u64 positions = 0;
    u64 wins = 0, draws = 0, losses = 0;    // White's view
    u64 nodes = 0;
    double seconds = 0;
    bool interrupted = false;   // stopped by a signal
    bool timed_out = false;     // stopped at max_seconds
};

// The FENs of an EPD or FEN file, one position a line (blank lines and lines
// starting with '#' passed over, unreadable ones reported and passed over).
// False when the file can't be read.
bool load_openings(const std::string& path, std::vector<std::string>* fens);

// Run the generator: one forked worker process per thread, game i played by
// worker i % threads, each writing its games' records to OUT.partK, merged
// into OUT (in worker order) once all have stopped. SIGINT and SIGTERM stop
// the workers after their last whole game; the file then holds whole records
// of whole games only. A progress line on stderr every few seconds, the
// summary at the end. Returns 0, or 1 with a message on stderr.
int run_datagen(const RunConfig& cfg, RunSummary* summary);
