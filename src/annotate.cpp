// annotate.cpp - annotating the games of a PGN file (see annotate.h for the
// model).
//
// Each position of a game is searched once, in the game's order, on the
// engine seam like any other search: the score of the position before a
// move is what the best move keeps, the score of the position after it is
// what the move played keeps, and their difference in winning chances is
// the move's loss. The transposition table is cleared at each game's start,
// so that a game's annotation depends on the game and the limits alone
// (with one search thread and a node or depth limit it is the same in every
// run, whatever other games the file holds and how many processes share
// them).
//
// Parallel over games: the search keeps its state in the process (one
// transposition table, one thread pool, one search at a time), so games
// are shared out among worker processes, forked once at the start. The
// parent reads the file game by game, hands each game to an idle worker
// through a pipe, and writes the finished games in the file's order.
#include "annotate.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "chess.h"
#include "engine.h"
#include "eval.h"
#include "game.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "settings.h"
#include "smp.h"

// The points of a pawn when scores are written in pawns: the mean of its
// opening (70) and endgame (90) values.
static const int POINTS_PER_PAWN = 80;
// Centipawns beyond this count as this (a won or lost game either way).
static const int CP_CAP = 1000;
// The win% a move must lose to be marked, by mark.
static const double MARK_LOSS[4] = {0.0, 5.0, 10.0, 15.0};
// The longest better line shown, in half-moves.
static const int MAX_LINE_PLIES = 10;

// These four tables are indexed by a move's mark, from 0 for none to 3 for a blunder, in the order
// of MARK_LOSS. The empty entry 0 lets the writers append MARK_SIGN to a move without asking first
// whether it is marked.
static const char* const MARK_SIGN[4] = {"", "?!", "?", "??"};
static const char* const MARK_NAME[4] = {"", "Inaccuracy", "Mistake", "Blunder"};
static const char* const MARK_CLASS[4] = {"", "inaccuracy", "mistake", "blunder"};
static const char* const MARK_COLOUR[4] = {"", "#4c9be8", "#f0a020", "#e0402a"};

// Turns engine points into centipawns: 80 points give 100 and 28 give 35. A mate score becomes
// plus or minus CP_CAP, but other scores are not capped here (1000 points give 1250), so callers
// that need the cap clamp the result themselves.
int points_to_cp(int points) {
    if (is_mate_score(points))
        return points > 0 ? CP_CAP : -CP_CAP;
    // Rounded to the nearest centipawn, halves away from zero.
    int cp = (std::abs(points) * 100 + POINTS_PER_PAWN / 2) / POINTS_PER_PAWN;
    // The rounding is done on the absolute value and the sign put back last, because integer
    // division cuts towards zero. So 2 points (2.5 centipawns) give 3, and -2 give -3.
    return points < 0 ? -cp : cp;
}

// White's winning chances from a score in White's view, along a logistic curve: 0 gives 50, 80
// points (100 centipawns) about 59.1. At the cap of 1000 centipawns the curve is at about 97.5, so
// the full 100 or 0 is reached by mate scores alone.
double win_percent(int points) {
    if (is_mate_score(points))
        return points > 0 ? 100.0 : 0.0;
    int cp = std::clamp(points_to_cp(points), -CP_CAP, CP_CAP);
    return 50.0 + 50.0 * (2.0 / (1.0 + std::exp(-0.00368208 * cp)) - 1.0);
}

// Tries the highest threshold first, so that the first one reached is the right mark: a loss of 12
// fails 15, passes 10 and is a mistake. The thresholds are inclusive, so exactly 5.0 is already an
// inaccuracy.
int mark_of_loss(double loss) {
    for (int m = MARK_BLUNDER; m > MARK_NONE; m--)
        if (loss >= MARK_LOSS[m])
            return m;
    return MARK_NONE;
}

// Maps a loss in winning chances to a score from 0 to 100 by exponential decay: no loss gives
// practically 100, a loss of 10 about 63.6. From a loss of about 80 on the formula goes below
// zero, which the clamp turns into 0.
double move_accuracy(double loss) {
    double a = 103.1668 * std::exp(-0.04354 * std::max(loss, 0.0)) - 3.1669;
    return std::clamp(a, 0.0, 100.0);
}

// ---------------------------------------------------------------- options

const char* annotate_usage() {
    return "annotate GAMES.pgn [--movetime MS | --nodes N | --depth D] [--threads N] [--style classic|strong]\n"
           "         [--out FILE] [--svg DIR] [--html FILE] [--from PLY]";
}

// Reads the words into a fresh AnnotateOptions and copies it to *opts only at the very end, so a
// refused command line leaves the caller's options as they were. On success every option not named
// gets its default, not the value *opts held before.
bool parse_annotate_args(const std::vector<std::string>& words, AnnotateOptions* opts, std::string* error) {
    AnnotateOptions o;
    bool movetime_given = false, limit_given = false;
    for (size_t i = 0; i < words.size(); i++) {
        std::string w = words[i], value;
        bool has_value = false;
        // Only a word longer than the two dashes themselves counts as an option. Anything else,
        // "-x" and a bare "--" included, is taken as the name of the input file.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            // The split is at the first equals sign, so "--out=a=b.pgn" gives the option "--out"
            // and the value "a=b.pgn".
            size_t eq = w.find('=');
            if (eq != std::string::npos) {
                value = w.substr(eq + 1);
                w.erase(eq);
                has_value = true;
            }
        } else {
            if (!o.input.empty()) {
                *error = "one PGN file at a time: " + o.input + " and " + w;
                return false;
            }
            o.input = w;
            continue;
        }
        static const char* const known[] = {"--movetime", "--nodes", "--depth", "--threads", "--style",
                                            "--out",      "--svg",   "--html",  "--from"};
        // The name is checked before a value is looked for, so that a mistyped option at the end
        // of the line is reported as unknown and not as lacking a value.
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return w == k; }) ==
            std::end(known)) {
            *error = "unknown option " + w;
            return false;
        }
        if (!has_value) {
            if (i + 1 >= words.size()) {
                *error = w + " needs a value";
                return false;
            }
            // The following word is the value whatever it looks like, and the index moves past it
            // so that the loop does not take it for the input file.
            value = words[++i];
        }
        s64 n = 0;
        const bool numeric = w == "--movetime" || w == "--nodes" || w == "--depth" || w == "--threads" || w == "--from";
        // Every numeric option must be at least 1. The casts below rely on this: a negative number
        // turned into u64 would become a huge node limit.
        if (numeric && (!parse_s64(value.c_str(), &n) || n < 1)) {
            *error = w + " needs a whole number of at least 1, not \"" + value + "\"";
            return false;
        }
        if (w == "--movetime") {
            o.movetime_ms = n;
            movetime_given = true;
        } else if (w == "--nodes") {
            o.nodes = (u64)n;
            limit_given = true;
        } else if (w == "--depth") {
            // The minimum is taken in 64 bits before the cast, so that a huge number ends at the
            // limit and does not wrap round in an int. The thread count and the starting half-move
            // are handled in the same way.
            o.depth = (int)std::min<s64>(n, MAX_SEARCH_PLY);
            limit_given = true;
        } else if (w == "--threads") {
            o.threads = (int)std::min<s64>(n, MAX_SEARCH_THREADS);
        } else if (w == "--from") {
            o.from_ply = (int)std::min<s64>(n, MAX_PLIES);
        } else if (w == "--style") {
            if (value == "classic")
                o.style = SEARCH_CLASSIC;
            else if (value == "strong")
                o.style = SEARCH_STRONG;
            else {
                *error = "--style is classic or strong, not \"" + value + "\"";
                return false;
            }
        } else if (value.empty()) {
            *error = w + " needs a file name";
            return false;
        } else if (w == "--out") {
            o.output = value;
        } else if (w == "--svg") {
            o.svg_dir = value;
        } else {
            o.html = value;
        }
    }
    if (o.input.empty()) {
        *error = "no PGN file given";
        return false;
    }
    // A node or depth limit alone limits the search; a time too only when given.
    if (limit_given && !movetime_given)
        o.movetime_ms = 0;
    *opts = o;
    return true;
}

// ---------------------------------------------------------------- analysis

namespace {

// Stops the search when the run is to end (Ctrl-C, SIGTERM); nothing else
// is read while a game is annotated.
class AnnotateHooks final : public SearchHooks {
public:
    // Cancelling only ends the search early. search_position asks quit_requested again afterwards
    // to learn that the result is not to be used.
    int poll() override { return quit_requested() ? CMDT_CANCEL : CMDT_NONE; }
};

// The search's record: static, as a record with two position stacks is large.
GameState search_chess;
// game_board walks through the game being annotated. line_board is scratch space for lines,
// overwritten by each call of line_san, so nothing may be kept on it between calls.
Board game_board, line_board;

// Only the text is lowered, so what has to be given in lower case. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF, which bytes above 127
// can be as plain char.
bool contains_nocase(const std::string& text, const char* what) {
    std::string t;
    for (char c : text)
        t += (char)tolower((unsigned char)c);
    return t.find(what) != std::string::npos;
}

// The game's starting position; false when its FEN is refused.
bool set_up_game(const PgnGame& game, Board* board, std::string* why) {
    const std::string variant = pgn_tag(game, "Variant");
    const bool c960 = contains_nocase(variant, "960") || contains_nocase(variant, "fischer");
    // The mode is set before the FEN is read, as it governs how castling is read and written. It
    // is global and stays set after a success, since the game's moves are read under it too, so
    // the caller has to save the old mode and put it back.
    set_chess960(c960);
    std::string fen = pgn_tag(game, "FEN");
    if (fen.empty())
        fen = START_FEN;
    if (fen_to_board(board, fen.c_str()) == -1) {
        // A Chess960 game may have been written without its Variant tag.
        set_chess960(true);
        if (fen_to_board(board, fen.c_str()) == -1) {
            // The second attempt has failed as well, so the mode it switched on is switched off
            // again before the caller hears of the refusal.
            set_chess960(false);
            *why = "its FEN tag is no position the engine can set up: " + fen;
            return false;
        }
    }
    return true;
}

// The move a PGN word names, or NULLMOVE.
Move read_san(Board* board, std::string word) {
    // Castling written with zeros is turned into the letter form san_to_move reads. Comparing
    // three characters covers both sides and any check sign: "0-0-0+" becomes "O-O-O+".
    if (word.compare(0, 3, "0-0") == 0)
        for (char& c : word)
            if (c == '0')
                c = 'O';
    // A promotion written without its "=" (b8Q), as many files have it.
    size_t end = word.find_first_of("+#");
    if (end == std::string::npos)
        end = word.size();
    // For "b8Q+" end is 3, the letter before it is Q and the one before that is 8, so the word
    // becomes "b8=Q+". The first letter must be a file from a to h, which keeps piece moves out,
    // and end of at least 3 keeps both look-backs inside the word.
    if (end >= 3 && word[0] >= 'a' && word[0] <= 'h' && strchr("QRBN", word[end - 1]) &&
        (word[end - 2] == '1' || word[end - 2] == '8'))
        word.insert(end - 1, "=");
    Move m = san_to_move(board, word.c_str());
    if (m == NULLMOVE) {
        // A check sign written where there is none, or left out where
        // there is one: the move whose SAN is the same without them.
        auto bare = [](std::string t) {
            // All trailing signs go, so that "Qh7", "Qh7+" and "Qh7#" compare as equal.
            while (!t.empty() && (t.back() == '+' || t.back() == '#'))
                t.pop_back();
            return t;
        };
        const std::string want = bare(word);
        MoveList list;
        // The slow way, used only when the direct reading failed: write the SAN of each legal move
        // and compare it without its signs.
        gen_moves(board, &list);
        int found = 0;
        for (int i = 0; i < list.nmoves; i++) {
            char san[256];
            move_to_san(san, board, list.moves[i]);
            if (bare(san) == want) {
                m = list.moves[i];
                found++;
            }
        }
        // Exactly one move must match. If two legal moves share the bare text, the word is refused
        // instead of one of them being picked.
        if (found != 1)
            m = NULLMOVE;
    }
    // In a Chess960 game the word may still be a move in coordinate form, such as castling written
    // as the king taking its rook, so that reader gets the last try.
    if (m == NULLMOVE && board->chess960)
        m = str_to_move(board, word.c_str());
    // str_to_move has a failure value of its own for text that is not a move at all. Folding it
    // into NULLMOVE leaves callers a single value to test.
    return m == NOT_A_MOVE ? NULLMOVE : m;
}

// Compares with the freshly generated legal moves, so that line_san does not hand make_move a move
// that does not fit the position.
bool is_legal(Board* board, Move m) {
    MoveList list;
    gen_moves(board, &list);
    for (int i = 0; i < list.nmoves; i++)
        if (list.moves[i] == m)
            return true;
    return false;
}

// Search the board's position; the score from White's view, the line into
// *pv. False when interrupted.
bool search_position(Board* board, const AnnotateOptions& opts, int* score, PvLine* pv) {
    MoveList list;
    gen_moves(board, &list);
    // Without a legal move there is nothing to search: the side to move is mated or stalemated.
    // Mate is -VAL_MATE for that side, so White mated gives -VAL_MATE and Black mated VAL_MATE,
    // the exact values is_checkmate_score looks for later. Stalemate is 0.
    if (list.nmoves == 0) {
        int s = board->posp->in_check ? -VAL_MATE : 0;
        *score = board->color == WHITE ? s : -s;
        pv->count = 0;
        return true;
    }
    SearchLimits limits;
    init_search_limits(&limits);
    limits.style = opts.style;
    limits.start_time = get_ms();
    // A depth not given becomes the deepest the engine allows, and a missing time limit becomes a
    // moment that is never reached. The soft and hard limits are the same moment, counted from
    // start_time.
    limits.max_depth = opts.depth > 0 ? opts.depth : MAX_SEARCH_PLY;
    limits.max_nodes = opts.nodes;
    limits.soft_limit = limits.hard_limit =
        opts.movetime_ms > 0 ? limits.start_time + opts.movetime_ms : INT64_MAX;
    AnnotateHooks hooks;
    int s = engine_search(&search_chess, board, &limits, &hooks);
    // A search cut short by a quit has no score to be relied on, so this is tested before the
    // score or the line is copied out.
    if (quit_requested())
        return false;
    *pv = search_chess.sd.pv;
    Move best = search_chess.sd.best_move;
    // annotate_game compares the line's first move with the move played and prints it as the best
    // one, so it has to be the search's chosen move. When the two differ, the rest of the line
    // belongs to another move and is dropped.
    if (best != NULLMOVE && (pv->count == 0 || pv->moves[0] != best)) {
        pv->count = 1;
        pv->moves[0] = best;
    }
    extend_mate_line(&line_board, board, s, pv);
    *score = board->color == WHITE ? s : -s;
    return true;
}

// The line in SAN, from the board's position, as far as its moves are legal.
std::vector<std::string> line_san(const Board* board, const PvLine& pv) {
    std::vector<std::string> out;
    // The line is played out on a copy, so the caller's board stays where it is in the game.
    copy_board(&line_board, board);
    for (int i = 0; i < pv.count && i < MAX_LINE_PLIES; i++) {
        Move m = pv.moves[i];
        // The line ends at the first move that is not legal, and also when the board's half-move
        // count gets close to MAX_PLIES, before make_move would need more room.
        if (!is_legal(&line_board, m) || line_board.nplies >= MAX_PLIES - 1)
            break;
        char san[256];
        // The SAN has to be written before the move is made, because it is worked out from the
        // position the move is played in.
        move_to_san(san, &line_board, m);
        out.push_back(san);
        make_move(&line_board, m);
    }
    return out;
}

}  // namespace

// Walks the game three times: once to read the moves, once to search the positions before and
// after them (n moves have n + 1 positions), and once to compare neighbouring scores. False means
// interrupted and nothing else. A refused FEN or an illegal move still returns true, with the
// reason in notes->stop and the moves before it annotated.
bool annotate_game(const PgnGame& game, const AnnotateOptions& opts, GameNotes* notes,
                   const std::function<void(int, int)>& progress) {
    *notes = GameNotes();
    std::string result = game.result.empty() ? pgn_tag(game, "Result") : game.result;
    // The result at the end of the moves counts before the Result tag. Anything that is not a
    // valid PGN result is replaced by "*", so the writers can print it as it is.
    notes->result = is_pgn_result(result) ? result : "*";
    Board* board = &game_board;
    // set_up_game changes the global Chess960 mode, so each way out of this function has to put
    // this value back.
    const bool was960 = get_chess960();
    if (!set_up_game(game, board, &notes->stop)) {
        set_chess960(was960);
        return true;
    }
    init_chess(&search_chess);
    clear_hash_table();
    clear_pawn_hash();
    notes->first_color = board->color;
    notes->first_number = get_move_number(board);

    // The moves, up to the first that is not legal.
    std::vector<Move> moves;
    {
        static Board replay;
        // The moves are read on a copy, which leaves board at the starting position for the
        // searches that follow.
        copy_board(&replay, board);
        for (size_t i = 0; i < game.moves.size(); i++) {
            Move m = read_san(&replay, game.moves[i]);
            // The move number is taken while the move is still unplayed, so that a message about
            // it names the move's own number.
            s64 number = get_move_number(&replay);
            if (m == NULLMOVE) {
                notes->stop = std::to_string(number) + (replay.color == WHITE ? ". " : "... ") + game.moves[i] +
                              " is not a legal move here";
                break;
            }
            // Checked before the move is noted or made, so that plies and moves hold only moves
            // the board has room for.
            if (!game_has_room(&replay)) {
                notes->stop = "the game is longer than the engine can take (" + std::to_string(MAX_GAME_PLIES) +
                              " half-moves)";
                break;
            }
            char san[256];
            // The note keeps the SAN the engine writes, not the word in the file, so a wrong check
            // sign or a missing "=" is not carried into the output.
            move_to_san(san, &replay, m);
            PlyNote note;
            note.san = san;
            notes->plies.push_back(note);
            // plies and moves grow together, so one index stands for the same move in both for the
            // rest of the function.
            moves.push_back(m);
            make_move(&replay, m);
        }
        // A reason already found names the exact move, so the general one is used only when there
        // is none.
        if (notes->stop.empty() && game.too_long)
            notes->stop = "the game is longer than the engine can take";
    }

    const int n = (int)moves.size();
    // from_ply counts from 1 and from is an index from 0: half-move 21 gives index 20. In a game
    // of 12 half-moves it is cut to 12, which equals n, and nothing is searched.
    const int from = std::min(opts.from_ply - 1, n);
    notes->from_index = from;
    std::vector<int> score(n + 1, 0);
    std::vector<PvLine> pv(n + 1);
    for (int i = 0; i <= n; i++) {
        // Position i is the one before move i, and position n the one after the last move. With 10
        // moves and from at 8, positions 8, 9 and 10 are searched to judge two moves. Earlier
        // moves are still made, to bring the board there.
        if (i >= from && from < n) {
            if (progress)
                progress(i, n);
            // The mode is put back here too, as an interruption leaves the function in the middle
            // of the game.
            if (!search_position(board, opts, &score[i], &pv[i])) {
                set_chess960(was960);
                return false;
            }
        }
        if (i < n)
            make_move(board, moves[i]);
    }
    // Back to the start for the lines.
    set_up_game(game, board, &notes->stop);
    // The starting position's score is kept only when annotation begins with the first move.
    // game_svg draws it as the point at half-move 0.
    if (from == 0) {
        notes->have_start = true;
        notes->start_score = score[0];
    }
    for (int i = 0; i < n; i++) {
        PlyNote& p = notes->plies[i];
        if (i >= from) {
            const int mover = board->color;
            p.analysed = true;
            p.best = score[i];
            p.after = score[i + 1];
            const bool best_played = pv[i].count > 0 && pv[i].moves[0] == moves[i];
            double wb = win_percent(p.best), wa = win_percent(p.after);
            int cb = points_to_cp(p.best), ca = points_to_cp(p.after);
            // The scores are kept in White's view, while a loss is counted for the player who
            // moved, so for Black the percentages are mirrored and the centipawns negated. If
            // Black lets -80 points become +80, his chances fall from about 59.1 to 40.9, a loss
            // of 18.2 and so a blunder, and his centipawn loss is 200.
            if (mover == BLACK) {
                wb = 100.0 - wb;
                wa = 100.0 - wa;
                cb = -cb;
                ca = -ca;
            }
            // points_to_cp caps mate scores only. With this clamp, falling from one score beyond
            // the cap to another costs no centipawns.
            cb = std::clamp(cb, -CP_CAP, CP_CAP);
            ca = std::clamp(ca, -CP_CAP, CP_CAP);
            // The positions before and after the move come from separate searches, which can
            // disagree. A move that was the engine's own first choice is therefore charged
            // nothing, even when the next score is lower.
            if (!best_played) {
                // A move can also score better than the search before it expected. Cutting at zero
                // keeps that from counting as a negative loss, which would make up for real ones
                // in the averages.
                p.loss = std::max(0.0, wb - wa);
                p.cp_loss = std::max(0, cb - ca);
                p.mark = mark_of_loss(p.loss);
            }
            // The better line starts from the position before the move played, so it has to be
            // written before make_move below carries the board on.
            if (p.mark != MARK_NONE)
                p.line = line_san(board, pv[i]);
            PlayerSummary& s = notes->side[mover];
            s.moves++;
            // acpl and accuracy hold sums while the loop runs. They become averages after it.
            s.acpl += p.cp_loss;
            s.accuracy += move_accuracy(p.loss);
            s.marks[p.mark]++;
        }
        make_move(board, moves[i]);
    }
    // A side without an analysed move is skipped, which avoids a division by zero and leaves moves
    // at 0, the sign for the writers to print no averages.
    for (PlayerSummary& s : notes->side)
        if (s.moves) {
            s.acpl /= s.moves;
            s.accuracy /= s.moves;
        }
    set_chess960(was960);
    return true;
}

// ---------------------------------------------------------------- PGN

namespace {

// A score as [%eval] writes it: pawns from White's view, or #N / #-N for a
// mate in N moves by White / by Black.
std::string eval_text(int points) {
    char buf[32];
    if (is_mate_score(points)) {
        // The distance to mate is counted in half-moves and written in full moves, rounded up:
        // VAL_MATE - 3 is three half-moves, so "#2", and the same for Black is "#-2".
        int plies = VAL_MATE - std::abs(points);
        int moves = (plies + 1) / 2;
        snprintf(buf, sizeof buf, "#%s%d", points > 0 ? "" : "-", moves);
    } else {
        int cp = points_to_cp(points);
        // The sign is written apart from the digits, since whole pawns and hundredths are
        // formatted separately: -35 centipawns has 0 whole pawns, and "-0.35" would lose its minus
        // if it came from the division.
        snprintf(buf, sizeof buf, "%s%d.%02d", cp < 0 ? "-" : "", std::abs(cp) / 100, std::abs(cp) % 100);
    }
    return buf;
}

// The moves of the game that were not annotated (after a stop).
size_t pgn_game_moves_left(const PgnGame& game, const GameNotes& notes) {
    // The comparison comes first because both sizes are unsigned and a difference below zero would
    // wrap to a huge count.
    return game.moves.size() > notes.plies.size() ? game.moves.size() - notes.plies.size() : 0;
}

// The mate on the board: the score of a position whose side to move is mated.
bool is_checkmate_score(int points) { return std::abs(points) == VAL_MATE; }

std::string number_text(s64 number, int color) {
    return std::to_string(number) + (color == WHITE ? "." : "...");
}

std::string summary_text(const PlayerSummary& s) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "accuracy %.1f%%, average centipawn loss %.0f, %d inaccurac%s, %d mistake%s, %d blunder%s", s.accuracy,
             s.acpl, s.marks[MARK_INACCURACY], s.marks[MARK_INACCURACY] == 1 ? "y" : "ies", s.marks[MARK_MISTAKE],
             s.marks[MARK_MISTAKE] == 1 ? "" : "s", s.marks[MARK_BLUNDER], s.marks[MARK_BLUNDER] == 1 ? "" : "s");
    return buf;
}

// Joins the limits that are set with commas, for example "500 ms, depth 12 a position". A limit of
// 0 counts as not set.
std::string effort_text(const AnnotateOptions& o) {
    std::string t;
    if (o.movetime_ms > 0)
        t = std::to_string(o.movetime_ms) + " ms";
    if (o.nodes > 0)
        t += (t.empty() ? "" : ", ") + std::to_string(o.nodes) + " nodes";
    if (o.depth > 0)
        t += (t.empty() ? "" : ", ") + std::string("depth ") + std::to_string(o.depth);
    return t + " a position";
}

// Words joined into lines of at most 79 characters (a longer word stands
// alone), never breaking a comment's [%...] command.
std::string wrap(const std::vector<std::string>& tokens) {
    // The tokens are split again at their spaces, so a long comment flows over several lines like
    // the moves around it. Line breaks fall only where a space stood.
    std::string out, line;
    for (const std::string& tok : tokens) {
        size_t start = 0;
        while (start <= tok.size()) {
            size_t sp = tok.find(' ', start);
            // A command in a comment ([%eval 0.35]) stays on one line.
            size_t cmd = tok.find("[%", start);
            // Applies only when a command opens before the next space. In "{[%eval 0.35]
            // Mistake.}" the first space is inside the command, so the cut moves to the space
            // after the closing bracket.
            if (cmd != std::string::npos && sp != std::string::npos && cmd < sp) {
                size_t close = tok.find(']', cmd);
                if (close != std::string::npos)
                    sp = tok.find(' ', close);
            }
            std::string word = tok.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
            // When no space is left, start is set past the end of the token, which is what ends
            // the inner loop.
            start = sp == std::string::npos ? tok.size() + 1 : sp + 1;
            if (word.empty())
                continue;
            // The 1 is the joining space: 70 characters and a word of 8 make exactly 79 and stay
            // together, a word of 9 starts a new line. The test for an empty line lets an overlong
            // word through without a blank line before it.
            if (!line.empty() && line.size() + 1 + word.size() > 79) {
                out += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
    }
    if (!line.empty())
        out += line + "\n";
    return out;
}

}  // namespace

std::string annotated_pgn(const PgnGame& game, const GameNotes& notes, const AnnotateOptions& opts) {
    // These tags are written afresh below. Dropping the ones in the input keeps a file that was
    // annotated before from getting each of them twice.
    static const char* const own_tags[] = {"Annotator", "WhiteAccuracy", "BlackAccuracy", "WhiteACPL", "BlackACPL"};
    std::string out;
    bool have_result = false;
    for (const PgnTag& t : game.tags) {
        if (std::find_if(std::begin(own_tags), std::end(own_tags), [&](const char* k) { return t.name == k; }) !=
            std::end(own_tags))
            continue;
        // The tag gets the same value as the result written after the last move, so the two agree
        // even when the file's own tag was different.
        std::string value = t.name == "Result" ? notes.result : t.value;
        have_result |= t.name == "Result";
        out += "[" + t.name + " \"" + pgn_escape(value) + "\"]\n";
    }
    if (!have_result)
        out += "[Result \"" + notes.result + "\"]\n";
    out += "[Annotator \"" VANTLE_NAME " " VANTLE_VERSION "\"]\n";
    const bool any = notes.side[WHITE].moves + notes.side[BLACK].moves > 0;
    if (any) {
        char buf[64];
        for (int c = WHITE; c <= BLACK; c++) {
            const char* who = c == WHITE ? "White" : "Black";
            // A side with no analysed move gets no tags, because its averages of 0 would read as
            // real ones.
            if (!notes.side[c].moves)
                continue;
            snprintf(buf, sizeof buf, "[%sAccuracy \"%.1f\"]\n", who, notes.side[c].accuracy);
            out += buf;
            snprintf(buf, sizeof buf, "[%sACPL \"%.0f\"]\n", who, notes.side[c].acpl);
            out += buf;
        }
    }
    out += "\n";

    // The movetext is collected as tokens and broken into lines only at the end by wrap, which
    // lets a stop message still be added to a comment already in the list.
    std::vector<std::string> tok;
    std::string head = VANTLE_NAME " " VANTLE_VERSION ", ";
    head += opts.style == SEARCH_STRONG ? "strong" : "classic";
    head += " search, " + effort_text(opts) + ".";
    if (notes.from_index > 0)
        head += " Annotated from half-move " + std::to_string(notes.from_index + 1) + " on.";
    for (int c = WHITE; c <= BLACK; c++)
        if (notes.side[c].moves)
            head += std::string(c == WHITE ? " White: " : " Black: ") + summary_text(notes.side[c]) + ".";
    tok.push_back("{" + head + "}");
    // The comment right after the last main-line move (or the game's first
    // comment), where a stop is told: chess.js takes no comment after a
    // variation or after another comment. -1: the last move has none.
    long last_comment = 0;

    int color = notes.first_color;
    s64 number = notes.first_number;
    bool need_number = true;
    for (const PlyNote& p : notes.plies) {
        // White's moves carry a number. Black's need one at the start of the game and after a
        // comment or a variation, as in "12... Nf6".
        if (color == WHITE || need_number)
            tok.push_back(number_text(number, color));
        tok.push_back(p.san + MARK_SIGN[p.mark]);
        need_number = false;
        last_comment = -1;
        if (p.analysed) {
            std::string c = "{";
            // The position after a mating move has a distance of 0 half-moves, which eval_text
            // would write as "#0", so it is put in words.
            if (is_checkmate_score(p.after))
                c += "Checkmate.";
            else
                c += "[%eval " + eval_text(p.after) + "]";
            if (p.mark != MARK_NONE) {
                c += std::string(" ") + MARK_NAME[p.mark] + ".";
                if (!p.line.empty())
                    c += " " + p.line[0] + " was best.";
            }
            tok.push_back(c + "}");
            // Remembers where this move's comment is, not the comments of a variation that may
            // follow, as the stop message has to join the main line's.
            last_comment = (long)tok.size() - 1;
            need_number = true;
            if (p.mark != MARK_NONE && !p.line.empty()) {
                // The better line in place of the move played.
                int lc = color;
                // The variation counts with its own number and colour, since the main line goes on
                // from the move played with the old values.
                s64 ln = number;
                for (size_t k = 0; k < p.line.size(); k++) {
                    // A number before White's moves, and before the first
                    // two (the second follows a comment).
                    std::string w = k == 0 ? "(" : "";
                    if (lc == WHITE || k < 2)
                        w += number_text(ln, lc) + " ";
                    tok.push_back(w + p.line[k]);
                    if (k == 0) {
                        // After the best move a mate is a half-move nearer.
                        int b = is_mate_score(p.best) ? (p.best > 0 ? p.best + 1 : p.best - 1) : p.best;
                        tok.push_back(is_checkmate_score(b) ? "{Checkmate.}" : "{[%eval " + eval_text(b) + "]}");
                    }
                    if (lc == BLACK)
                        ln++;
                    lc ^= 1;
                }
                // The bracket is joined to the last token, whatever it is. For a line of one move
                // that is the comment after it.
                tok.back() += ")";
            }
        }
        if (color == BLACK)
            number++;
        color ^= 1;
    }
    if (!notes.stop.empty()) {
        std::string c = "{" VANTLE_NAME " stopped here: " + notes.stop;
        const size_t left = pgn_game_moves_left(game, notes);
        if (left)
            c += left == 1 ? std::string("; the half-move from there on is left out")
                           : "; the " + std::to_string(left) + " half-moves from there on are left out";
        // The closing brace is taken off the existing comment, and the message is added without
        // its own opening brace, so that "{[%eval 0.35]}" and the message end up as one comment.
        // In a game with no moves that is the heading comment at index 0.
        if (last_comment >= 0) {
            std::string& t = tok[(size_t)last_comment];
            t.pop_back();
            t += " " + c.substr(1) + ".}";
        } else {
            tok.push_back(c + ".}");
        }
    }
    tok.push_back(notes.result);
    return out + wrap(tok) + "\n";
}

// ---------------------------------------------------------------- pictures

namespace {

// Works one character at a time, so an ampersand it has just written is not escaped again. With
// unsigned char the bytes of UTF-8 text count as 128 and above and pass the control character
// test.
std::string xml_escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters have no place in XML text.
            if (c >= 0x20 || c == '\t')
                out += (char)c;
        }
    }
    return out;
}

// Both numbers are passed even when the format uses one, which printf allows. The format must ask
// for doubles only, and the text must fit in 63 characters, beyond which it is cut.
std::string fmt(const char* format, double a, double b = 0.0) {
    char buf[64];
    snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// A missing or unknown name falls back to the tag's own name, so the title reads "White" or
// "Black".
std::string player(const PgnGame& game, const char* tag) {
    std::string v = pgn_tag(game, tag);
    return v.empty() || v == "?" ? std::string(tag) : v;
}

std::string game_title(const PgnGame& game, const GameNotes& notes) {
    return player(game, "White") + " \xE2\x80\x93 " + player(game, "Black") + "  " + notes.result;
}

}  // namespace

// The graph: half-moves along, White's winning chances up (the light area is
// White's share, the dark one Black's), the marked moves as dots in the
// mark's colour, ringed in the colour of the player who made the move.
std::string game_svg(const PgnGame& game, const GameNotes& notes) {
    const double W = 760, H = 250, L = 46, R = 14, T = 30, B = 30;
    const double pw = W - L - R, ph = H - T - B;
    const int n = (int)notes.plies.size();
    // At least 2, so that a game without moves does not divide by zero in x.
    const int span = std::max(n, 2);
    // The margins leave a plot of 700 by 190. Half-move 10 of 40 is at 46 + 700 * 10 / 40 = 221.
    // In y the axis is turned over, as SVG counts downwards: 100% is at 30, 50% at 125 and 0% at
    // 220.
    auto x = [&](int ply) { return L + pw * ply / span; };
    auto y = [&](double w) { return T + ph * (100.0 - w) / 100.0; };

    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 250\" width=\"760\" height=\"250\" "
                    "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"11\">\n";
    s += "<title>" + xml_escape(game_title(game, notes)) + "</title>\n";
    s += "<rect x=\"0\" y=\"0\" width=\"760\" height=\"250\" fill=\"#fbfaf7\"/>\n";
    s += "<rect x=\"" + fmt("%.1f", L) + "\" y=\"" + fmt("%.1f", T) + "\" width=\"" + fmt("%.1f", pw) +
         "\" height=\"" + fmt("%.1f", ph) + "\" fill=\"#3b3a38\"/>\n";

    // The points that are known: the start (when searched) and after each
    // analysed move.
    std::vector<std::pair<int, double>> pts;
    if (notes.have_start)
        pts.push_back({0, win_percent(notes.start_score)});
    for (int i = 0; i < n; i++)
        if (notes.plies[i].analysed)
            pts.push_back({i + 1, win_percent(notes.plies[i].after)});
    if (!pts.empty()) {
        // The polygon starts and ends on the 0% line, under the first and last known points, which
        // closes the area below the curve. The polyline gets the curve's points alone.
        std::string poly = fmt("%.1f,%.1f", x(pts.front().first), y(0));
        std::string line;
        for (auto& p : pts) {
            std::string xy = fmt("%.1f,%.1f", x(p.first), y(p.second));
            poly += " " + xy;
            line += (line.empty() ? "" : " ") + xy;
        }
        poly += " " + fmt("%.1f,%.1f", x(pts.back().first), y(0));
        s += "<polygon points=\"" + poly + "\" fill=\"#f4f1ea\"/>\n";
        s += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#9c8f78\" stroke-width=\"1.5\"/>\n";
    }
    // The even line and the frame.
    s += "<line x1=\"" + fmt("%.1f", L) + "\" y1=\"" + fmt("%.1f", y(50)) + "\" x2=\"" + fmt("%.1f", L + pw) +
         "\" y2=\"" + fmt("%.1f", y(50)) + "\" stroke=\"#b08a3e\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n";
    s += "<rect x=\"" + fmt("%.1f", L) + "\" y=\"" + fmt("%.1f", T) + "\" width=\"" + fmt("%.1f", pw) +
         "\" height=\"" + fmt("%.1f", ph) + "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"/>\n";
    // The scale: winning chances left, move numbers below.
    for (int w : {0, 25, 50, 75, 100})
        s += "<text x=\"" + fmt("%.1f", L - 5) + "\" y=\"" + fmt("%.1f", y(w) + 4) +
             "\" text-anchor=\"end\" fill=\"#555\">" + std::to_string(w) + "%</text>\n";
    const int moves = (span + 1) / 2;
    // Wider steps for longer games keep the numbers from crowding: 20 moves are labelled every 5,
    // 60 every 10 and 100 every 20.
    const int step = moves <= 30 ? 5 : moves <= 80 ? 10 : 20;
    for (int m = step; m <= moves; m += step) {
        // The ply after White's m-th move of the game.
        int ply = 2 * (m - (int)notes.first_number) + (notes.first_color == WHITE ? 1 : 0);
        // For a game starting at move 1 with White, move 5 is at half-move 9. Numbers that fall
        // before the start or beyond the end of the axis get no label.
        if (ply < 0 || ply > span)
            continue;
        s += "<line x1=\"" + fmt("%.1f", x(ply)) + "\" y1=\"" + fmt("%.1f", T + ph) + "\" x2=\"" + fmt("%.1f", x(ply)) +
             "\" y2=\"" + fmt("%.1f", T + ph + 4) + "\" stroke=\"#555\"/>\n";
        s += "<text x=\"" + fmt("%.1f", x(ply)) + "\" y=\"" + fmt("%.1f", T + ph + 16) +
             "\" text-anchor=\"middle\" fill=\"#555\">" + std::to_string(m) + "</text>\n";
    }
    s += "<text x=\"" + fmt("%.1f", L) + "\" y=\"18\" font-size=\"13\" font-weight=\"bold\" fill=\"#222\">" +
         xml_escape(game_title(game, notes)) + "</text>\n";
    // The legend.
    double lx = W - R - 250;
    for (int m = MARK_INACCURACY; m <= MARK_BLUNDER; m++) {
        s += "<circle cx=\"" + fmt("%.1f", lx) + "\" cy=\"14\" r=\"4.5\" fill=\"" + MARK_COLOUR[m] +
             "\" stroke=\"#222\" stroke-width=\"1\"/>\n";
        s += "<text x=\"" + fmt("%.1f", lx + 8) + "\" y=\"18\" fill=\"#333\">" + MARK_NAME[m] + "</text>\n";
        // The gap after the first entry is larger because its word is the longest of the three.
        lx += m == MARK_INACCURACY ? 88 : 72;
    }
    // The marked moves.
    int color = notes.first_color;
    s64 number = notes.first_number;
    for (int i = 0; i < n; i++) {
        const PlyNote& p = notes.plies[i];
        if (p.mark != MARK_NONE) {
            std::string label = std::to_string(number) + (color == WHITE ? ". " : "... ") + p.san + MARK_SIGN[p.mark];
            // The dot is placed at i + 1, the position after the move, where the curve has its
            // point for the same score, so it lies on the curve.
            const std::string cx = fmt("%.1f", x(i + 1)), cy = fmt("%.1f", y(win_percent(p.after)));
            // A thin grey ring around the player's, so that a white ring
            // shows on the light area and a black one on the dark.
            s += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"7\" fill=\"#808080\"/>\n";
            s += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"5\" fill=\"" + MARK_COLOUR[p.mark] + "\" stroke=\"" +
                 (color == WHITE ? "#ffffff" : "#000000") + "\" stroke-width=\"2\"><title>" + xml_escape(label) +
                 "</title></circle>\n";
        }
        if (color == BLACK)
            number++;
        color ^= 1;
    }
    s += "<text x=\"" + fmt("%.1f", L + pw) + "\" y=\"" + fmt("%.1f", H - 4) +
         "\" text-anchor=\"end\" fill=\"#777\">White's winning chances after each move; dots ringed white or black "
         "by who moved</text>\n";
    s += "</svg>\n";
    return s;
}

// Builds one complete section for the page, so the sections can be made in separate processes and
// written one after another. The number serves as the heading and as the section's anchor.
std::string game_html(const PgnGame& game, const GameNotes& notes, int number) {
    std::string h = "<section class=\"game\" id=\"game-" + std::to_string(number) + "\">\n";
    h += "<h2>" + std::to_string(number) + ". " + xml_escape(game_title(game, notes)) + "</h2>\n";
    std::string meta;
    for (const char* tag : {"Event", "Site", "Date", "Round"}) {
        std::string v = pgn_tag(game, tag);
        if (!v.empty() && v != "?" && v.find_first_not_of("?.") != std::string::npos)
            meta += (meta.empty() ? "" : " \xC2\xB7 ") + xml_escape(v);
    }
    if (!meta.empty())
        h += "<p class=\"meta\">" + meta + "</p>\n";
    h += "<table class=\"summary\"><tr><th></th><th>accuracy</th><th>average centipawn loss</th>"
         "<th>inaccuracies</th><th>mistakes</th><th>blunders</th></tr>\n";
    for (int c = WHITE; c <= BLACK; c++) {
        const PlayerSummary& s = notes.side[c];
        h += "<tr><td class=\"who\">" + xml_escape(player(game, c == WHITE ? "White" : "Black")) + "</td>";
        if (s.moves)
            h += "<td>" + fmt("%.1f%%", s.accuracy) + "</td><td>" + fmt("%.0f", s.acpl) + "</td><td>" +
                 std::to_string(s.marks[1]) + "</td><td>" + std::to_string(s.marks[2]) + "</td><td>" +
                 std::to_string(s.marks[3]) + "</td>";
        else
            h += "<td colspan=\"5\">no move analysed</td>";
        h += "</tr>\n";
    }
    h += "</table>\n<figure>\n" + game_svg(game, notes) + "</figure>\n<p class=\"moves\">\n";
    int color = notes.first_color;
    s64 n = notes.first_number;
    bool need_number = true;
    for (const PlyNote& p : notes.plies) {
        // Unlike in the PGN, an evaluation does not call for a new number, as it is a small label
        // beside the move. Only a better line shown in between does.
        if (color == WHITE || need_number)
            h += "<span class=\"num\">" + number_text(n, color) + "</span> ";
        need_number = false;
        std::string cls = p.mark ? std::string(" ") + MARK_CLASS[p.mark] : "";
        // The title stays empty for a move that was not analysed, and then neither the tooltip nor
        // the label is written.
        std::string title = p.analysed ? (is_checkmate_score(p.after) ? "Checkmate" : eval_text(p.after)) : "";
        h += "<span class=\"mv" + cls + "\"" + (title.empty() ? "" : " title=\"" + title + "\"") + ">" +
             xml_escape(p.san) + MARK_SIGN[p.mark] + "</span>";
        if (p.analysed)
            h += "<span class=\"ev\">" + xml_escape(title) + "</span>";
        h += " ";
        if (p.mark && !p.line.empty()) {
            std::string line;
            int lc = color;
            s64 ln = n;
            for (size_t k = 0; k < p.line.size(); k++) {
                // No evaluation stands inside this line, so after the first move only White's
                // moves need a number.
                if (lc == WHITE || k == 0)
                    line += number_text(ln, lc) + " ";
                line += p.line[k] + (k + 1 < p.line.size() ? " " : "");
                if (lc == BLACK)
                    ln++;
                lc ^= 1;
            }
            h += "<span class=\"alt\">(" + xml_escape(line) + ")</span> ";
            need_number = true;
        }
        if (color == BLACK)
            n++;
        color ^= 1;
    }
    if (!notes.stop.empty())
        h += "<span class=\"stop\">" VANTLE_NAME " stopped here: " + xml_escape(notes.stop) + ".</span> ";
    h += "<strong>" + xml_escape(notes.result) + "</strong>\n</p>\n</section>\n";
    return h;
}

namespace {

// The page's opening, up to the first game. Its lead sentence spells out the thresholds 5, 10 and
// 15, which have to be changed together with MARK_LOSS.
std::string html_head(const std::string& input) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           xml_escape("Annotated games: " + input) +
           "</title>\n<style>\n"
           "body { font-family: 'DejaVu Sans', Helvetica, Arial, sans-serif; background: #efece6; color: #222; "
           "margin: 0; padding: 24px; }\n"
           "h1 { font-size: 22px; margin: 0 0 4px; }\n"
           "p.lead { margin: 0 0 20px; color: #555; }\n"
           "section.game { background: #fff; border: 1px solid #d8d2c6; border-radius: 6px; padding: 16px 20px; "
           "margin: 0 auto 24px; max-width: 800px; }\n"
           "h2 { font-size: 17px; margin: 0 0 4px; }\n"
           "p.meta { margin: 0 0 10px; color: #666; font-size: 13px; }\n"
           "table.summary { border-collapse: collapse; font-size: 13px; margin-bottom: 10px; }\n"
           "table.summary th, table.summary td { padding: 3px 10px; text-align: right; border-bottom: 1px solid #eee; }\n"
           "table.summary td.who { text-align: left; font-weight: bold; }\n"
           "figure { margin: 0 0 10px; }\n figure svg { max-width: 100%; height: auto; display: block; }\n"
           "p.moves { line-height: 1.9; font-size: 14px; margin: 0; }\n"
           ".num { color: #888; }\n .mv { font-weight: 600; }\n"
           ".ev { color: #8a8070; font-size: 11px; margin-left: 3px; }\n"
           ".inaccuracy { color: #2b78c2; }\n .mistake { color: #c27a00; }\n .blunder { color: #c8321e; }\n"
           ".alt { color: #666; font-style: italic; }\n .stop { color: #a00; }\n"
           "</style>\n</head>\n<body>\n<h1>" +
           xml_escape("Annotated games: " + input) + "</h1>\n<p class=\"lead\">" VANTLE_NAME " " VANTLE_VERSION
           ". Marks: ?! inaccuracy, ? mistake, ?? blunder (5, 10 and 15 points of winning chances lost).</p>\n";
}

const char* html_foot() { return "</body>\n</html>\n"; }

}  // namespace

// ---------------------------------------------------------------- the run

namespace {

// One game's annotation as it goes to the files.
struct GameOutput {
    // svg and html stay empty when no such output was asked for, which spares the work and keeps a
    // worker's message small.
    std::string pgn, svg, html, note;
    int plies = 0;
    int marks = 0;
};

GameOutput annotate_one(const PgnGame& game, int number, const AnnotateOptions& opts,
                        const std::function<void(int, int)>& progress, bool* interrupted) {
    GameOutput out;
    GameNotes notes;
    *interrupted = !annotate_game(game, opts, &notes, progress);
    // An interrupted game gives an empty result, and the callers must drop it instead of writing
    // it.
    if (*interrupted)
        return out;
    out.pgn = annotated_pgn(game, notes, opts);
    if (!opts.svg_dir.empty())
        out.svg = game_svg(game, notes);
    if (!opts.html.empty())
        out.html = game_html(game, notes, number);
    out.plies = (int)notes.plies.size();
    for (const PlyNote& p : notes.plies)
        out.marks += p.mark != MARK_NONE;
    if (!notes.stop.empty())
        out.note = "game " + std::to_string(number) + " (line " + std::to_string(game.first_line) +
                   "): annotated up to where it stops: " + notes.stop;
    else if (notes.result != game.result)
        out.note = "game " + std::to_string(number) + " (line " + std::to_string(game.first_line) +
                   "): no result at the end of its moves; written with " + notes.result;
    return out;
}

// Pipes between the parent and a worker carry messages of a type byte, then
// 32-bit words and texts (a length word, then the bytes).
bool write_all(int fd, const void* data, size_t n) {
    const char* p = (const char*)data;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// The end of the input is reported as false, just like an error, so a message cut in the middle is
// not taken for a whole one. It is also how each side notices that the other has closed its end.
bool read_all(int fd, void* data, size_t n) {
    char* p = (char*)data;
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

struct Message {
    std::string bytes;
    // The words go out in the machine's own byte order, which is enough because both ends are the
    // same program after a fork.
    void word(uint32_t v) { bytes.append((const char*)&v, sizeof v); }
    void text(const std::string& t) {
        word((uint32_t)t.size());
        bytes += t;
    }
    bool send(int fd) const { return write_all(fd, bytes.data(), bytes.size()); }
};

bool read_word(int fd, uint32_t* v) { return read_all(fd, v, sizeof *v); }
bool read_text(int fd, std::string* t) {
    uint32_t n;
    if (!read_word(fd, &n))
        return false;
    t->resize(n);
    return n == 0 || read_all(fd, &(*t)[0], n);
}

// Both kinds are followed by three words, so the parent can read these before it looks at the
// type: game, half-move and half-moves for progress, or game, half-moves and marks for a result,
// whose four texts come after them.
enum : char { MSG_PROGRESS = 'P', MSG_RESULT = 'R' };

// The report on standard error: one line refreshed in place on a terminal,
// one line per finished game otherwise.
class Progress {
public:
    Progress(bool on, int total, s64 movetime, int workers)
        : on_(on), tty_(isatty(2)), total_(total), workers_(workers), movetime_(movetime) {
        start_ = get_ms();
    }
    void playing(int game, int ply, int plies) {
        Active& a = active_[game];
        // ply is the index of the position about to be searched, so the rise since the last report
        // is the number of positions finished in between: from 4 to 7 adds 3. Reports that were
        // skipped are therefore still counted.
        if (ply > a.ply)
            positions_ += ply - a.ply;
        a.ply = ply;
        a.plies = plies;
        // Kept after the game is finished, unlike its entry in active_, as the mean length in
        // left_text is taken over the games seen so far.
        if (plies > 0)
            seen_plies_[game] = plies;
        show(false);
    }
    void finished(int game) {
        auto it = active_.find(game);
        // A game of 40 half-moves has 41 positions. If the last report was for half-move 40, one
        // more is added here, and more if reports had been held back.
        if (it != active_.end()) {
            // Its last position (after the last move) was searched too.
            if (it->second.plies + 1 > it->second.ply)
                positions_ += it->second.plies + 1 - it->second.ply;
            active_.erase(it);
        }
        done_++;
        if (!on_)
            return;
        if (!tty_) {
            fprintf(stderr, "annotate: game %d%s done%s\n", game, of_total().c_str(), left_text().c_str());
            return;
        }
        show(true);
    }
    // A message of its own line.
    void say(const std::string& text) {
        // The refreshed line is wiped first, so the message does not land in the middle of it, and
        // drawn again below. The message is printed even when progress reports are off.
        clear();
        fprintf(stderr, "annotate: %s\n", text.c_str());
        show(true);
    }
    void end() { clear(); }

private:
    struct Active {
        int ply = 0, plies = 0;
    };
    std::string of_total() const { return total_ > 0 ? " of " + std::to_string(total_) : ""; }
    std::string left_text() const {
        // Positions still to search: those of the games in progress, and for
        // the games not started the mean of the games seen so far.
        if (total_ <= 0 || seen_plies_.empty())
            return "";
        double mean = 0;
        for (auto& g : seen_plies_)
            mean += g.second;
        mean /= (double)seen_plies_.size();
        double left = 0;
        for (auto& a : active_)
            left += std::max(0, a.second.plies + 1 - a.second.ply);
        int unstarted = total_ - done_ - (int)active_.size();
        // Each game not yet begun counts as the mean length plus its starting position. Five such
        // games with a mean of 60 half-moves make 305 positions, and at 500 ms each that is shown
        // as about 2 min 33 s.
        left += std::max(0, unstarted) * (mean + 1);
        s64 elapsed = get_ms() - start_;
        // Measured over all workers, which search side by side.
        double per = positions_ > 0 ? (double)elapsed / (double)positions_ : (double)movetime_ / workers_;
        double ms = left * per;
        if (per <= 0)
            return "";
        s64 s = (s64)(ms / 1000.0 + 0.5);
        char buf[64];
        if (s >= 3600)
            snprintf(buf, sizeof buf, ", about %" PRId64 " h %02" PRId64 " min left", s / 3600, s / 60 % 60);
        else if (s >= 60)
            snprintf(buf, sizeof buf, ", about %" PRId64 " min %02" PRId64 " s left", s / 60, s % 60);
        else
            snprintf(buf, sizeof buf, ", about %" PRId64 " s left", s);
        return buf;
    }
    void clear() {
        if (on_ && tty_ && shown_) {
            // Writes blanks over the widest line shown so far and returns to the line's start, so
            // that other output begins on a clean line.
            fprintf(stderr, "\r%*s\r", (int)width_, "");
            shown_ = false;
        }
    }
    void show(bool force) {
        if (!on_ || !tty_)
            return;
        s64 now = get_ms();
        // Redraws at most four times a second, however many reports come in. Finished games and
        // messages force a redraw.
        if (!force && now - last_ < 250)
            return;
        last_ = now;
        std::string t = "annotate: " + std::to_string(done_) + of_total() + " games done";
        int k = 0;
        for (auto& a : active_) {
            // Names at most three games in progress, so that many workers do not fill the line.
            if (k++ == 3) {
                t += "; ...";
                break;
            }
            t += "; game " + std::to_string(a.first) + ": half-move " + std::to_string(a.second.ply) + " of " +
                 std::to_string(a.second.plies);
        }
        t += left_text();
        if (t.size() > 150)
            t.resize(150);
        size_t w = t.size();
        // A shorter text is filled up with blanks, as the carriage return alone would leave the
        // tail of the longer one before it on the screen.
        if (w < width_)
            t += std::string(width_ - w, ' ');
        width_ = std::max(width_, w);
        fprintf(stderr, "\r%s", t.c_str());
        shown_ = true;
    }

    bool on_, tty_;
    int total_, workers_;
    s64 movetime_;
    s64 start_, last_ = 0;
    int done_ = 0;
    u64 positions_ = 0;
    std::map<int, Active> active_;
    std::map<int, int> seen_plies_;
    size_t width_ = 0;
    bool shown_ = false;
};

// The files written: the PGN, and the SVG folder and HTML page when asked.
struct Outputs {
    FILE* pgn = nullptr;
    FILE* html = nullptr;
    std::string svg_dir;
    std::map<int, GameOutput> waiting;  // finished games after one that is not
    int next = 1;                       // the next game to write
    int written = 0;
    bool failed = false;

    void write_game(int number, const GameOutput& g) {
        // Flushed after each game, so that finished games do not sit in the buffer if the run ends
        // early. An error only sets failed: the remaining games are still tried, and run_annotate
        // reports it at the end.
        if (fwrite(g.pgn.data(), 1, g.pgn.size(), pgn) != g.pgn.size() || fflush(pgn) != 0)
            failed = true;
        if (html && (fwrite(g.html.data(), 1, g.html.size(), html) != g.html.size() || fflush(html) != 0))
            failed = true;
        if (!svg_dir.empty()) {
            char name[32];
            snprintf(name, sizeof name, "/game-%04d.svg", number);
            std::string path = svg_dir + name;
            FILE* fp = fopen(path.c_str(), "w");
            // A file that could not be opened counts as a failure too, and the test before fclose
            // keeps the null pointer away from it.
            if (!fp || fwrite(g.svg.data(), 1, g.svg.size(), fp) != g.svg.size())
                failed = true;
            if (fp && fclose(fp) != 0)
                failed = true;
        }
        written++;
    }
    // Games are written in the file's order: a game waits for those before it.
    void add(int number, GameOutput&& g) {
        // If games 2 and 3 finish before game 1, they stay in the map, and the arrival of game 1
        // writes all three. The map is sorted by number, so looking at its first entry is enough.
        waiting.emplace(number, std::move(g));
        while (!waiting.empty() && waiting.begin()->first == next) {
            write_game(next, waiting.begin()->second);
            waiting.erase(waiting.begin());
            next++;
        }
    }
    // At an interruption: the finished games that still wait, in order.
    void flush_waiting() {
        for (auto& w : waiting)
            write_game(w.first, w.second);
        waiting.clear();
    }
};

bool same_file(const struct stat& a, const std::string& path) {
    struct stat b;
    // Compares device and inode, not names, so a link or another spelling of the same path is
    // recognised. An output that does not exist yet makes stat fail and cannot be the input.
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string default_output(const std::string& input) {
    std::string base = input;
    // The ending is dropped in either case of letters: "games.PGN" gives "games-annotated.pgn" in
    // the same folder. A name that is nothing but ".pgn" is kept whole.
    if (base.size() > 4 && contains_nocase(base.substr(base.size() - 4), ".pgn"))
        base.erase(base.size() - 4);
    return base + "-annotated.pgn";
}

// A worker process: games in, annotations out, until its input ends.
[[noreturn]] void worker_main(int in_fd, int out_fd, const AnnotateOptions& opts) {
    for (;;) {
        uint32_t number, first_line, too_long;
        std::string text;
        // A worker waits here between games. When the parent closes the job pipe the first read
        // fails, and that is its signal to leave.
        if (!read_word(in_fd, &number) || !read_word(in_fd, &first_line) || !read_word(in_fd, &too_long) ||
            !read_text(in_fd, &text))
            break;
        PgnReader reader(text);
        PgnGame game;
        reader.next(&game);
        // These two values come from the parent's reading of the whole file, which the text of the
        // single game cannot give.
        game.first_line = (int)first_line;
        game.too_long = too_long != 0;
        s64 last = 0;
        bool ok = true;
        auto progress = [&](int ply, int plies) {
            s64 now = get_ms();
            // At most about five reports a second for each worker, so that short searches do not
            // flood the pipe. The first and the last position are reported regardless.
            if (now - last < 200 && ply != 0 && ply != plies)
                return;
            last = now;
            Message m;
            m.bytes += MSG_PROGRESS;
            m.word(number);
            m.word((uint32_t)ply);
            m.word((uint32_t)plies);
            // After one failed send no further one is tried. The game is still finished, and the
            // loop is left after it.
            ok = ok && m.send(out_fd);
        };
        bool interrupted;
        GameOutput g = annotate_one(game, (int)number, opts, progress, &interrupted);
        // Leaving without a result closes the result pipe, which the parent takes as the worker's
        // end.
        if (interrupted || !ok)
            break;
        Message m;
        m.bytes += MSG_RESULT;
        m.word(number);
        m.word((uint32_t)g.plies);
        m.word((uint32_t)g.marks);
        m.text(g.pgn);
        m.text(g.svg);
        m.text(g.html);
        m.text(g.note);
        if (!m.send(out_fd))
            break;
    }
    // _exit and not exit, so that the child does not run the exit handlers or flush the stream
    // buffers it inherited from the parent.
    _exit(0);
}

struct Worker {
    // A pipe end of -1 is closed. Games are numbered from 1, which leaves 0 free to mean idle.
    pid_t pid = -1;
    int to = -1, from = -1;  // the job pipe's writing end, the result pipe's reading end
    int game = 0;            // the game it annotates, 0 when idle
};

// Whether a file's first game looks like PGN: it has a tag pair, or its
// first word is a move of the standard position (movetext alone).
bool looks_like_pgn(const PgnGame& first) {
    if (!first.tags.empty())
        return true;
    static Board board;
    return !first.moves.empty() && fen_to_board(&board, START_FEN) == 0 && read_san(&board, first.moves[0]) != NULLMOVE;
}

// Count the games of a regular file (streamed); -1 for anything else.
int count_games(const std::string& path, bool* binary, bool* pgn_like) {
    *binary = false;
    *pgn_like = true;
    struct stat st;
    // A pipe or a device is not counted, because what is read from it here would be gone when the
    // games are read for annotation.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp)
        return -1;
    PgnReader r(fp);
    PgnGame g;
    int n = 0;
    while (r.next(&g)) {
        // Only the first game is judged. Later ones are only counted, as a fault in them is told
        // in that game's own notes.
        if (n == 0)
            *pgn_like = looks_like_pgn(g);
        n++;
    }
    *binary = r.saw_binary();
    fclose(fp);
    return n;
}

}  // namespace

// Checks everything about the input before any output is opened, then annotates the games in this
// process or in several workers. Returns 0 on success, 1 on any failure and 130 when interrupted.
int run_annotate(const AnnotateOptions& opts_in) {
    AnnotateOptions opts = opts_in;
    if (opts.output.empty())
        opts.output = default_output(opts.input);
    const std::string& in = opts.input;

    // The input: a readable PGN text, never one of the outputs.
    const char* refusal = nullptr;
    FILE* fp = open_input_file(in.c_str(), true, &refusal);
    if (!fp) {
        if (refusal)
            fprintf(stderr, "annotate: can't read %s: it is %s\n", in.c_str(), refusal);
        else
            fprintf(stderr, "annotate: can't read %s: %s\n", in.c_str(), strerror(errno));
        return 1;
    }
    struct stat in_st;
    if (fstat(fileno(fp), &in_st) != 0) {
        fprintf(stderr, "annotate: can't read %s: %s\n", in.c_str(), strerror(errno));
        fclose(fp);
        return 1;
    }
    // This has to come before the outputs are opened, since opening the input file for writing
    // would empty it.
    for (const std::string* out : {&opts.output, &opts.html}) {
        if (!out->empty() && same_file(in_st, *out)) {
            fprintf(stderr, "annotate: the output %s is the input file: choose another with --out or --html\n",
                    out->c_str());
            fclose(fp);
            return 1;
        }
    }
    // The names are compared as text, because neither file needs to exist yet.
    if (!opts.html.empty() && opts.html == opts.output) {
        fprintf(stderr, "annotate: the HTML page and the PGN output are the same file: %s\n", opts.html.c_str());
        fclose(fp);
        return 1;
    }
    bool binary = false, pgn_like = true;
    int total = count_games(in, &binary, &pgn_like);
    // A total of -1, an input that could not be counted, passes this test. Only a counted file
    // with no game in it is refused.
    if (binary || total == 0 || !pgn_like) {
        fprintf(stderr, "annotate: %s is not a PGN file: %s\n", in.c_str(),
                binary ? "it holds binary data"
                       : total == 0 ? "it holds no game" : "its first game has neither tags nor a legal first move");
        fclose(fp);
        return 1;
    }

    Outputs outs;
    outs.pgn = fopen(opts.output.c_str(), "w");
    if (!outs.pgn) {
        fprintf(stderr, "annotate: can't write %s: %s\n", opts.output.c_str(), strerror(errno));
        fclose(fp);
        return 1;
    }
    if (!opts.html.empty()) {
        outs.html = fopen(opts.html.c_str(), "w");
        if (!outs.html) {
            fprintf(stderr, "annotate: can't write %s: %s\n", opts.html.c_str(), strerror(errno));
            fclose(outs.pgn);
            fclose(fp);
            return 1;
        }
        std::string head = html_head(in);
        fwrite(head.data(), 1, head.size(), outs.html);
        fflush(outs.html);
    }
    if (!opts.svg_dir.empty()) {
        struct stat st;
        // mkdir makes only the last folder of the path, so its parents have to exist already.
        if (stat(opts.svg_dir.c_str(), &st) != 0 && mkdir(opts.svg_dir.c_str(), 0777) != 0) {
            fprintf(stderr, "annotate: can't make the folder %s: %s\n", opts.svg_dir.c_str(), strerror(errno));
            fclose(outs.pgn);
            if (outs.html)
                fclose(outs.html);
            fclose(fp);
            return 1;
        }
        outs.svg_dir = opts.svg_dir;
    }

    // The engine's thread count and the Chess960 mode are the session's:
    // put back at the end.
    const int saved_threads = settings.search_threads;
    const bool saved960 = get_chess960();
    // There are never more workers than games, when their number is known. Threads left over go to
    // the searches: 8 threads for 3 games make 3 workers with 2 search threads each, and for 100
    // games 8 workers with 1 each.
    const int nworkers = std::max(1, std::min(opts.threads, total > 0 ? total : opts.threads));
    settings.search_threads = std::max(1, opts.threads / nworkers);

    Progress progress(opts.progress, total, opts.movetime_ms, nworkers);
    PgnReader reader(fp);
    bool interrupted = false, read_error = false;
    int number = 0;
    auto note = [&](const GameOutput& g) {
        if (!g.note.empty())
            progress.say(g.note);
    };

    if (nworkers == 1) {
        PgnGame game;
        while (!interrupted && reader.next(&game)) {
            number++;
            // A copy for the callback, so that its reports carry the number of the game being
            // annotated.
            const int n = number;
            auto cb = [&](int ply, int plies) { progress.playing(n, ply, plies); };
            GameOutput g = annotate_one(game, n, opts, cb, &interrupted);
            if (interrupted)
                break;
            note(g);
            progress.finished(n);
            outs.add(n, std::move(g));
        }
        // The signal may also have come between two games, when no search was running to notice
        // it.
        interrupted |= quit_requested();
    } else {
        // No helper thread may run when the process forks.
        set_search_threads(1);
        std::vector<Worker> workers(nworkers);
        // Empties all stream buffers before the fork, so that no child starts with a copy of
        // output the parent has not written yet.
        fflush(nullptr);
        for (int i = 0; i < nworkers; i++) {
            int job[2], res[2];
            if (pipe(job) != 0 || pipe(res) != 0)
                fatal_perror("annotate: can't make a pipe");
            pid_t pid = fork();
            if (pid < 0)
                fatal_perror("annotate: can't start a worker process");
            if (pid == 0) {
                close(job[1]);
                close(res[0]);
                // The child has inherited the parent's ends of the pipes to the workers started
                // before it. If it kept the writing ends open, those workers would not see the end
                // of their input when the parent closes its own.
                for (int k = 0; k < i; k++) {
                    close(workers[k].to);
                    close(workers[k].from);
                }
                worker_main(job[0], res[1], opts);
            }
            // The parent lets go of the child's ends. Otherwise its own copy of the writing end
            // would keep the result pipe open after the worker has left, and its end would not be
            // noticed.
            close(job[0]);
            close(res[1]);
            workers[i].pid = pid;
            workers[i].to = job[1];
            workers[i].from = res[0];
        }
        bool more = true, signalled = false;
        // Counts the workers whose result pipe is still open. It falls only when a pipe has
        // reached its end, so results still on their way are read before the loop stops.
        int running = nworkers;
        while (running > 0) {
            if (quit_requested() && !signalled) {
                // The workers may not have had the signal (it came to this
                // process alone): pass it on.
                signalled = interrupted = true;
                for (Worker& w : workers)
                    if (w.pid > 0)
                        kill(w.pid, SIGINT);
            }
            // Hand out games to the idle workers; once there are none left,
            // an idle worker's input ends and it leaves.
            for (Worker& w : workers) {
                if (w.to < 0 || w.game != 0)
                    continue;
                PgnGame game;
                if (more && !interrupted && reader.next(&game)) {
                    number++;
                    Message m;
                    m.word((uint32_t)number);
                    m.word((uint32_t)game.first_line);
                    m.word(game.too_long ? 1u : 0u);
                    m.text(pgn_game_text(game));
                    w.game = number;
                    progress.playing(number, 0, (int)game.moves.size());
                    if (m.send(w.to))
                        continue;
                }
                // Reached when the games have run out, at an interruption, or when the job could
                // not be sent. Closing the pipe gives the worker the end of its input.
                more = false;
                close(w.to);
                w.to = -1;
            }
            std::vector<struct pollfd> fds;
            // owner runs parallel to fds, to lead from a ready pipe back to its worker. Both are
            // built anew each round, as workers leave. The pointers hold because the workers
            // vector does not grow after the start.
            std::vector<Worker*> owner;
            for (Worker& w : workers)
                if (w.from >= 0) {
                    fds.push_back({w.from, POLLIN, 0});
                    owner.push_back(&w);
                }
            // Wakes up after 250 ms even when no worker reports, so that a quit request is noticed
            // at the top of the loop. A poll broken off by a signal is no error: r is negative,
            // the loop below is skipped and the next round begins.
            int r = poll(fds.data(), (nfds_t)fds.size(), 250);
            if (r < 0 && errno != EINTR)
                fatal_perror("annotate: poll");
            for (size_t k = 0; r > 0 && k < fds.size(); k++) {
                if (!fds[k].revents)
                    continue;
                Worker& w = *owner[k];
                char type = 0;
                uint32_t game = 0, a = 0, b = 0;
                // The read waits until the whole message is there. This does not hold up the
                // others for long, since a worker builds each message completely before sending
                // it.
                bool ok = read_all(w.from, &type, 1) && read_word(w.from, &game) && read_word(w.from, &a) &&
                          read_word(w.from, &b);
                if (ok && type == MSG_PROGRESS) {
                    progress.playing((int)game, (int)a, (int)b);
                    continue;
                }
                GameOutput g;
                if (ok && type == MSG_RESULT && read_text(w.from, &g.pgn) && read_text(w.from, &g.svg) &&
                    read_text(w.from, &g.html) && read_text(w.from, &g.note)) {
                    g.plies = (int)a;
                    g.marks = (int)b;
                    note(g);
                    progress.finished((int)game);
                    outs.add((int)game, std::move(g));
                    // Marks the worker idle, so the next round hands it another game or closes its
                    // input.
                    w.game = 0;
                    continue;
                }
                // The worker has left: at the end of its input, at an
                // interruption, or because it failed.
                if (w.game != 0 && !interrupted && !quit_requested()) {
                    progress.say("game " + std::to_string(w.game) + ": the worker process annotating it failed");
                    read_error = true;
                }
                close(w.from);
                w.from = -1;
                // The job pipe is still open here when the worker left on its own in the middle of
                // a game, and closed already when it had run out of games.
                if (w.to >= 0)
                    close(w.to);
                w.to = -1;
                running--;
            }
        }
        for (Worker& w : workers) {
            int status;
            // Collects the ended children so that none is left as a zombie. The wait is repeated
            // when a signal breaks it off.
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        interrupted |= quit_requested();
    }
    if (reader.read_failed()) {
        progress.say("reading " + in + " failed: " + strerror(errno));
        read_error = true;
    }
    fclose(fp);
    // Finished games still waiting for an earlier one are written now, before the page's closing
    // tags and before the files are closed.
    if (interrupted)
        outs.flush_waiting();
    progress.end();
    if (outs.html) {
        fputs(html_foot(), outs.html);
        if (fclose(outs.html) != 0)
            outs.failed = true;
    }
    // Closing can fail even when the writes before it went well, as an error may show only when
    // the last data goes out.
    if (fclose(outs.pgn) != 0)
        outs.failed = true;
    settings.search_threads = saved_threads;
    set_chess960(saved960);
    // A failed write is reported before an interruption, because then the count of finished games
    // in the file could not be relied on.
    if (outs.failed) {
        fprintf(stderr, "annotate: writing the output failed: %s\n", strerror(errno));
        return 1;
    }
    if (interrupted) {
        fprintf(stderr, "annotate: interrupted: the %d game%s finished are in %s\n", outs.written,
                outs.written == 1 ? "" : "s", opts.output.c_str());
        // 130 is the shell's usual code for a program ended by Ctrl-C: 128 plus the signal's
        // number 2.
        return 130;
    }
    if (opts.progress)
        fprintf(stderr, "annotate: %d game%s annotated in %s\n", outs.written, outs.written == 1 ? "" : "s",
                opts.output.c_str());
    // read_error also stands for a worker that failed, so the exit code shows it although the
    // other games' annotations were made.
    return read_error ? 1 : 0;
}
