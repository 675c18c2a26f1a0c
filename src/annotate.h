// annotate.h - annotating games: every move of every game of a PGN file gets
// the evaluation after it, the moves that lost a marked share of the winning
// chances get a mark (?!, ?, ??) and the better line, and each player a
// summary; the games are written as PGN, with an evaluation graph per game
// as SVG and an HTML page of them all.
//
// The model: the engine's score in points becomes centipawns (a pawn = 80
// points, the mean of its opening and endgame values), centipawns a winning
// chance, win% = 50 + 50 * (2 / (1 + exp(-0.00368208 * cp)) - 1) with cp held
// within +-1000 and a forced mate counted as 100% (0% when mated). A move
// is marked by the win% its player lost against the engine's best move:
// 5 or more an inaccuracy, 10 a mistake, 15 a blunder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "pgngame.h"

struct AnnotateOptions {
    std::string input;           // the PGN file
    std::string output;          // the annotated PGN; empty: INPUT-annotated.pgn beside the input
    std::string svg_dir;         // a folder for one SVG graph per game; empty: none
    std::string html;            // an HTML page of all games; empty: none
    s64 movetime_ms = 1000;      // a position's time; 0: none (nodes or depth)
    u64 nodes = 0;               // a position's nodes; 0: no limit
    int depth = 0;               // a position's depth; 0: no limit
    int threads = 1;             // processes over the games (search threads when fewer games)
    int style = 1;               // SEARCH_STRONG
    int from_ply = 1;            // the first half-move annotated, from 1
    bool progress = true;        // report on standard error
};

// Read the words after "annotate" (the file and the options). False, with a
// message in *error, when they can't be taken.
bool parse_annotate_args(const std::vector<std::string>& words, AnnotateOptions* opts, std::string* error);
// The usage text of the options, for messages.
const char* annotate_usage();

// Annotate the file as the options say, reporting on standard error.
// Returns 0 when every game was annotated, 1 when the file or an option was
// refused (nothing written), 130 when the run was interrupted (the output
// holds the games finished until then).
int run_annotate(const AnnotateOptions& opts);

// The model, for the tests.
enum { MARK_NONE = 0, MARK_INACCURACY = 1, MARK_MISTAKE = 2, MARK_BLUNDER = 3 };
// A score in points (White's view) as centipawns.
int points_to_cp(int points);
// White's winning chances (0 to 100) at a score in points from White's view.
double win_percent(int points);
// The mark of a move that lost loss points of win%.
int mark_of_loss(double loss);
// The accuracy (0 to 100) of a move that lost loss points of win%.
double move_accuracy(double loss);

struct PlyNote {
    std::string san;             // the move as played, in SAN
    bool analysed = false;       // its scores are known
    int best = 0;                // score before the move (after the best move), White's view, points
    int after = 0;               // score after the move, White's view, points
    double loss = 0.0;           // win% its player lost
    int cp_loss = 0;
    int mark = MARK_NONE;
    std::vector<std::string> line;  // the better line in SAN, when marked
};

struct PlayerSummary {
    int moves = 0;               // moves analysed
    double acpl = 0.0;           // average centipawn loss
    double accuracy = 0.0;       // mean move accuracy
    int marks[4] = {};           // by MARK_*
};

struct GameNotes {
    std::vector<PlyNote> plies;  // the moves played (up to a stop)
    int first_color = 0;         // WHITE or BLACK: who plays the first move
    s64 first_number = 1;        // the first move's number
    int from_index = 0;          // the first ply annotated (index into plies)
    bool have_start = false;     // the starting position was searched
    int start_score = 0;         // its score, White's view
    std::string stop;            // why the moves stop early; empty when they don't
    std::string result;          // the termination written
    PlayerSummary side[2];
};

// Annotate one game. progress hears of each position searched (ply done,
// plies). Returns false when the run was interrupted (notes incomplete).
bool annotate_game(const PgnGame& game, const AnnotateOptions& opts, GameNotes* notes,
                   const std::function<void(int, int)>& progress);
// The game as annotated PGN, its graph as SVG, and its part of the HTML
// page (number: the game's place in the file, from 1).
std::string annotated_pgn(const PgnGame& game, const GameNotes& notes, const AnnotateOptions& opts);
std::string game_svg(const PgnGame& game, const GameNotes& notes);
std::string game_html(const PgnGame& game, const GameNotes& notes, int number);
