// input.cpp - the console loop's input side: reading lines, the console
// command table and how commands that arrive during a search are typed.
#include "input.h"

#include <cstdlib>
#include <cstring>

#include "debug.h"
#include "eval.h"
#include "linereader.h"
#include "main.h"
#include "notation.h"
#include "perft.h"
#include "pgn.h"
#include "xboard.h"

InputLine last_input;
int ninput = 0;

char* InputLine::heap_ = nullptr;

void InputLine::assign(const char* text, size_t len) {
    char* old = heap_;
    if (len < sizeof small_) {
        memmove(small_, text, len);
        small_[len] = '\0';
        heap_ = nullptr;
    } else {
        char* p = (char*)malloc(len + 1);
        if (!p)
            fatal_error("Out of memory for an input line of %zu bytes", len);
        memcpy(p, text, len);
        p[len] = '\0';
        heap_ = p;
    }
    free(old);
}

enum {
    VT_XBOARD, VT_QUIT, VT_DEBUG, VT_PRINTBOARD, VT_PRINTEVAL, VT_PRINTMAT, VT_PRINTKEY, VT_PRINTMOVES,
    VT_TESTSEE, VT_PERFT, VT_DIVIDE, VT_READPGNLIST, VT_READPGN, VT_BENCH, VT_TESTPOS, VT_TESTSUITE, VT_HELP,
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

void print_help() {
    printf("Accepted commands:\n\n");
    for (const char* line : help_lines)
        printf("%s\n", line);
    printf("\n");
}

// The first blank-separated word of a line, into word (256 bytes); returns
// a pointer to the text after the blank that follows it (possibly empty).
const char* split_command(const char* line, char* word) {
    while (*line == ' ')
        line++;
    size_t n = strcspn(line, " ");
    if (n > 255)
        n = 255;
    memcpy(word, line, n);
    word[n] = '\0';
    line += strcspn(line, " ");
    return *line == ' ' ? line + 1 : line;
}

const char* split_word(const char* line, std::string* word) {
    while (*line == ' ')
        line++;
    size_t n = strcspn(line, " ");
    word->assign(line, n);
    line += n;
    return *line == ' ' ? line + 1 : line;
}

const VtCmd* get_vtcmd() {
    char word[256];
    split_command(last_input, word);
    for (const VtCmd& cmd : vtcmds)
        if (!strcmp(word, cmd.name))
            return &cmd;
    return nullptr;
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
        printf("eval: %d\n", eval(board));
        break;
    case VT_TESTSEE: {
        // The move comes first, the FEN is the rest of the line.
        char move[256];
        const char* fen = split_command(rest, move);
        test_see(fen, move);
        break;
    }
    case VT_READPGNLIST:
        input_readpgnlist(chess, rest);
        break;
    case VT_READPGN:
        input_readpgn(chess, rest);
        break;
    case VT_BENCH:
        bench();
        break;
    case VT_TESTPOS:
        input_testpos(&rest, chess->post);
        break;
    case VT_TESTSUITE:
        input_testsuite(&rest, chess->post);
        break;
    case VT_HELP:
        print_help();
        break;
    }
    return 0;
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
    const VtCmd* cmd = get_vtcmd();
    if (!cmd)
        return read_xb_input(chess);
    return exec_vtcmd(chess, cmd, rest);
}

// Set once the session is over: the input has ended, a signal asked the
// program to end, or standard output failed. Every later read quits.
static bool input_closed = false;

static bool session_over() {
    if (!input_closed && quit_requested())
        input_closed = true;
    return input_closed;
}

int read_input(GameState* chess) {
    ASSERT(chess != NULL);
    if (session_over()) {
        ninput = 0;
        return -1;
    }
    if (ninput > 0 && last_input[0]) {
        ninput--;
        return execute_line(chess);
    }
    if (!chess->xboard)
        printf("%s(%d): ", chess->board.color == WHITE ? "White" : "Black", chess->board.nplies / 2 + 1);
    const char* line;
    size_t len;
    for (;;) {
        int r = input_next_line(&line, &len, true);
        if (r == INPUT_LINE)
            break;
        if (r == INPUT_END || session_over()) {
            // The end of the input ends the program as "quit" does.
            last_input[0] = '\0';
            input_closed = true;
            ninput = 0;
            return -1;
        }
    }
    last_input.assign(line, len);
    int result = execute_line(chess);
    // A last line without its line end has run; the program ends with it.
    if (result == 0 && input_ended()) {
        input_closed = true;
        return -1;
    }
    return result;
}

int get_vantle_cmd_type(GameState* chess) {
    ASSERT(chess != NULL);
    if (!chess->analyze) {
        const VtCmd* cmd = get_vtcmd();
        if (cmd)
            return cmd->cmd_type;
    }
    return get_xboard_cmd_type(chess);
}

int get_cmd_type(GameState* chess) {
    ASSERT(chess != NULL);
    const char* line;
    size_t len;
    int r = session_over() ? INPUT_END : input_next_line(&line, &len, false);
    if (r == INPUT_NONE)
        return CMDT_NO_INPUT;
    if (r == INPUT_END || session_over()) {
        // The search unwinds as for "quit", and the play loop (or the
        // analysis) then ends the program.
        input_closed = true;
        last_input.assign("quit", 4);
        ninput = 1;
        return CMDT_CANCEL;
    }
    last_input.assign(line, len);
    // A line is judged by its text: one that starts with a NUL byte holds
    // none, whatever its length. (A last line without its line end is
    // still a line; the end of the input follows at the next look.)
    if (!last_input[0])
        return CMDT_NO_INPUT;
    ninput++;
    int type = chess->xboard ? get_xboard_cmd_type(chess) : get_vantle_cmd_type(chess);
    if (type == CMDT_CONTINUE) {
        // Run this very line now; never read another one in its place,
        // which could start a search inside the search.
        ninput--;
        execute_line(chess);
    }
    return type;
}
