// input.cpp - the console loop's input side: reading lines, the console
// command table and how commands that arrive during a search are typed.
#include "input.h"

#include <cstdlib>
#include <cstring>

#include "annotate.h"
#include "debug.h"
#include "eval.h"
#include "linereader.h"
#include "settings.h"
#include "movegen.h"
#include "notation.h"
#include "perft.h"
#include "smp.h"
#include "pgn.h"
#include "uci.h"
#include "xboard.h"

enum {
    VT_XBOARD, VT_QUIT, VT_DEBUG, VT_PRINTBOARD, VT_PRINTEVAL, VT_PRINTMAT, VT_PRINTKEY, VT_PRINTMOVES,
    VT_TESTSEE, VT_PERFT, VT_DIVIDE, VT_READPGNLIST, VT_READPGN, VT_BENCH, VT_TESTPOS, VT_TESTSUITE, VT_HELP,
    VT_ANNOTATE,
    VT_COUNT
};

static const VtCmd vtcmds[VT_COUNT] = {
    {VT_XBOARD, "xboard", CMDT_CONTINUE},
    {VT_QUIT, "quit", CMDT_CANCEL},
    {VT_DEBUG, "debug", CMDT_CONTINUE},
    {VT_PRINTBOARD, "printboard", CMDT_CONTINUE},
    {VT_PRINTEVAL, "printeval", CMDT_CONTINUE},
    {VT_PRINTMAT, "printmat", CMDT_CONTINUE},
    {VT_PRINTKEY, "printkey", CMDT_CONTINUE},
    {VT_PRINTMOVES, "printmoves", CMDT_CONTINUE},
    {VT_TESTSEE, "testsee", CMDT_CONTINUE},
    {VT_PERFT, "perft", CMDT_CANCEL},
    {VT_DIVIDE, "divide", CMDT_CANCEL},
    {VT_READPGNLIST, "readpgnlist", CMDT_CANCEL},
    {VT_READPGN, "readpgn", CMDT_CANCEL},
    {VT_BENCH, "bench", CMDT_CANCEL},
    {VT_TESTPOS, "testpos", CMDT_CANCEL},
    {VT_TESTSUITE, "testsuite", CMDT_CANCEL},
    {VT_HELP, "help", CMDT_CONTINUE},
    {VT_ANNOTATE, "annotate", CMDT_CANCEL},
};

static const char* const help_lines[] = {
    "bench - runs Vantle's own benchmark",
    "debug - toggles debugging mode",
    "divide [depth] - perft with a node count for each root move",
    "help - shows this list",
    "perft [depth] - runs the perft test [depth] plies deep",
    "printboard - prints an ASCII chess board and the FEN string",
    "printeval - prints the static evaluation",
    "printkey - prints the hash key",
    "printmat - prints the material each player has on the board",
    "printmoves - prints a list of legal moves",
    "quit - quits the program",
    "readpgn [file] - imports a pgn file to the book",
    "readpgnlist [file] - imports a list of pgn files to the book",
    "testpos [time] [fen] - runs a test position (eg. WAC, WCSAC)",
    "testsee [fen] [move] - tests the Static Exchange Evaluator",
    "testsuite [time] [file] - runs a list of test positions",
    "xboard - switches to Xboard/Winboard mode",
};

// What else a user at the console may type: the UCI switch and the Xboard
// commands that make sense at a terminal (every Xboard command works).
static const char* const help_more_lines[] = {
    "uci - switches to UCI mode",
    "new - starts a new game, the engine playing Black",
    "setboard [fen] - sets up a position (the engine plays neither side)",
    "go - the engine plays the side to move, starting now",
    "force - the engine plays neither side; moves are only made",
    "undo - takes back one move",
    "remove - takes back two moves",
    "sd [depth] - limits the search depth",
    "st [seconds] - sets the time for each move",
    "level [moves] [base] [increment] - sets the time control (the clock comes with time)",
    "time [centiseconds] - sets the time left on the engine's clock",
    "post - shows the engine's thinking",
    "nopost - hides the engine's thinking",
    "hint - shows the move the engine expects",
    "bk - lists the book moves and their weights",
    "[move] - plays a move, in coordinates (e2e4, e7e8q) or SAN (Nf3, O-O)",
};

void print_help() {
    printf("Accepted commands:\n\n");
    for (const char* line : help_lines)
        printf("%s\n", line);
    printf("\n");
    printf("Also at the console (Xboard commands and moves):\n\n");
    for (const char* line : help_more_lines)
        printf("%s\n", line);
    printf("\n");
}

const VtCmd* get_vtcmd() {
    char word[256];
    split_command(last_input, word);
    for (const VtCmd& cmd : vtcmds)
        if (!strcmp(word, cmd.name))
            return &cmd;
    return nullptr;
}

// "testsee" takes the move and the FEN in either order: a first word with
// a '/' is the FEN's board, and the move is then the last word (unless
// that is a FEN field: the move is missing).
static void input_testsee(const char* rest) {
    std::string first;
    const char* after = split_word(rest, &first);
    if (first.find('/') == std::string::npos) {
        test_see(after, first.c_str());
        return;
    }
    std::string text(rest + strspn(rest, " "));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    size_t blank = text.rfind(' ');
    std::string move = blank == std::string::npos ? "" : text.substr(blank + 1);
    if (move.find_first_not_of("0123456789") == std::string::npos || move == "-" || move.find('/') != std::string::npos)
        move.clear();
    else
        text.erase(blank);
    test_see(text.c_str(), move.c_str());
}

// "annotate FILE [options]": the games annotated as "vantle annotate" does;
// the engine's own game is left as it was (the table is not).
static void input_annotate(const char* rest) {
    std::vector<std::string> words;
    std::string w;
    for (const char* p = split_word(rest, &w); !w.empty(); p = split_word(p, &w))
        words.push_back(w);
    AnnotateOptions opts;
    std::string error;
    if (!parse_annotate_args(words, &opts, &error)) {
        printf("annotate: %s\nusage: %s\n", error.c_str(), annotate_usage());
        return;
    }
    run_annotate(opts);
    set_search_threads(settings.search_threads);
}

static int exec_vtcmd(GameState* chess, const VtCmd* cmd, const char* rest) {
    Board* board = &chess->board;
    switch (cmd->type) {
    case VT_XBOARD:
        chess->xboard = 1;
        printf("\n");
        break;
    case VT_QUIT:
        return -1;
    case VT_DEBUG:
        chess->debug = !chess->debug;
        printf("Debugging mode %s\n", chess->debug ? "ON" : "OFF");
        break;
    case VT_PRINTBOARD:
        print_board(board);
        break;
    case VT_PRINTMAT:
        printf("eval: White %d, Black %d\n", board->material[WHITE], board->material[BLACK]);
        printf("Max phase: %d\n", max_phase);
        printf("Phase: %d\n", board->phase);
        break;
    case VT_PRINTKEY:
        printf("Hash key: %" PRIu64 "\n", board->posp->key);
        break;
    case VT_PRINTMOVES:
        print_moves(board, false);
        break;
    case VT_PERFT:
    case VT_DIVIDE:
        input_perft(board, rest, cmd->type == VT_DIVIDE);
        break;
    case VT_PRINTEVAL:
        print_evals(board);
        break;
    case VT_TESTSEE:
        input_testsee(rest);
        break;
    case VT_READPGNLIST:
        input_readpgnlist(chess, rest);
        break;
    case VT_READPGN:
        input_readpgn(chess, rest);
        break;
    case VT_BENCH: {
        // "bench DEPTH" searches the positions to another depth (the strong
        // style's earlier record is its bench at depth 8).
        int depth = 0;
        if (*rest) {
            depth = read_int(rest);
            if (depth < 1 || depth > MAX_SEARCH_PLY) {
                printf("Bench depth must be between 1 and %d\n", MAX_SEARCH_PLY);
                break;
            }
        }
        bench(nullptr, depth);
        break;
    }
    case VT_TESTPOS:
        input_testpos(&rest, chess->post);
        break;
    case VT_TESTSUITE:
        input_testsuite(&rest, chess->post);
        break;
    case VT_HELP:
        print_help();
        break;
    case VT_ANNOTATE:
        input_annotate(rest);
        break;
    }
    return 0;
}

// Whether a word has the shape of a move in SAN: castling (with O or 0), or
// an optional piece letter, optional file and rank of departure, optional
// capture sign, the target square and a pawn's optional promotion; check
// and annotation signs may follow.
static bool is_san_word(const std::string& w) {
    size_t n = w.size();
    while (n > 0 && strchr("+#!?", w[n - 1]))
        n--;
    std::string s = w.substr(0, n);
    if (s == "O-O" || s == "O-O-O" || s == "0-0" || s == "0-0-0")
        return true;
    size_t i = 0;
    bool piece = i < n && strchr("KQRBN", s[i]);
    if (piece)
        i++;
    auto file = [&](size_t k) { return k < n && s[k] >= 'a' && s[k] <= 'h'; };
    auto rank = [&](size_t k) { return k < n && s[k] >= '1' && s[k] <= '8'; };
    // Up to two characters of departure, then the target.
    size_t from = i;
    if (file(i))
        i++;
    if (rank(i) && (piece || i > from))
        i++;
    if (i < n && s[i] == 'x')
        i++;
    if (!(file(i) && rank(i + 1))) {
        // Only the target was written ("e4", "Nf3").
        i = from;
        if (!(file(i) && rank(i + 1)))
            return false;
    }
    i += 2;
    if (!piece && i < n) {
        if (s[i] == '=')
            i++;
        if (i < n && strchr("QRBN", s[i]))
            i++;
    }
    return i == n;
}

// A move written in SAN for comparison: without check, annotation, capture
// and promotion signs, castling with the letter O.
static std::string plain_san(std::string s) {
    while (!s.empty() && strchr("+#!?", s.back()))
        s.pop_back();
    std::string out;
    bool castle = s.rfind("0-0", 0) == 0;
    for (char c : s)
        if (c != 'x' && c != '=')
            out += castle && c == '0' ? 'O' : c;
    return out;
}

// The legal move in the game position whose SAN the word is (the signs of
// plain_san optional), or NULLMOVE.
static Move console_san_move(GameState* chess, const std::string& word) {
    if (word.size() > 16 || !is_san_word(word))
        return NULLMOVE;
    std::string want = plain_san(word);
    MoveList list;
    gen_moves(&chess->board, &list);
    for (int i = 0; i < list.nmoves; i++) {
        char san[256];
        move_to_san(san, &chess->board, list.moves[i]);
        if (plain_san(san) == want)
            return list.moves[i];
    }
    return NULLMOVE;
}

// Run the line in last_input.
static int execute_line(GameState* chess) {
    // A copy: a command may read the next line into last_input (analysis).
    std::string line(last_input), word;
    const char* rest = split_word(line.c_str(), &word);
    if (word.empty())
        return 0;  // blanks only: nothing to do
    if (chess->xboard || chess->analyze)
        return read_xb_input(chess);
    // The console becomes a UCI session as it becomes an Xboard one.
    if (word == "uci")
        return uci_loop(chess);
    const VtCmd* cmd = get_vtcmd();
    if (cmd)
        return exec_vtcmd(chess, cmd, rest);
    // At the console a move may be written in SAN too; a word that has the
    // shape of one but is no legal move is refused as a move.
    if (!get_xbcmd() && is_san_word(word)) {
        play_user_move(chess, console_san_move(chess, word), word.c_str());
        return 0;
    }
    return read_xb_input(chess);
}

int get_vantle_cmd_type(GameState* chess) {
    ASSERT(chess != NULL);
    if (!chess->analyze) {
        std::string word;
        split_word(last_input, &word);
        // A UCI session starts only when no search runs.
        if (word == "uci")
            return CMDT_CANCEL;
        const VtCmd* cmd = get_vtcmd();
        if (cmd)
            return cmd->cmd_type;
        // A move in SAN stops the search like a move in coordinates; one
        // that is not legal is refused at once and the search goes on.
        if (!get_xbcmd() && console_san_move(chess, word) != NULLMOVE)
            return CMDT_CANCEL;
    }
    return get_xboard_cmd_type(chess);
}

// How a running search reacts to the line in last_input, by the mode.
static int classify_line(GameState* chess) {
    return chess->xboard ? get_xboard_cmd_type(chess) : get_vantle_cmd_type(chess);
}

// The console's commands are what the reader runs; registered before
// main() as well, for every user of the reader that links this module.
void init_console() { set_line_commands(execute_line, classify_line); }

static const bool console_registered = (init_console(), true);
