// reader.cpp - the next command line for the play loop and for the
// search's poll, run through the console's commands.
#include "reader.h"

#include <cstdio>

#include "cmdline.h"
#include "engine.h"
#include "linereader.h"
#include "notation.h"
#include "settings.h"

static LineRunner execute = nullptr;
static LineRunner classify = nullptr;

void set_line_commands(LineRunner run, LineRunner type_of) {
    execute = run;
    classify = type_of;
}

// A line put off during a search, run once it has ended.
static void run_deferred_line(GameState* chess) { execute(chess); }

// Set once the session is over: the input has ended, a signal asked the
// program to end, or standard output failed. Every later read quits.
static bool input_closed = false;

static bool session_over() {
    if (!input_closed && quit_requested())
        input_closed = true;
    return input_closed;
}

void run_deferred_commands(GameState* chess) { engine_run_deferred(chess); }

int read_input(GameState* chess) {
    ASSERT(chess != NULL);
    run_deferred_commands(chess);
    if (session_over()) {
        ninput = 0;
        return -1;
    }
    if (ninput > 0 && last_input[0]) {
        ninput--;
        return execute(chess);
    }
    if (!chess->xboard)
        printf("%s(%" PRId64 "): ", chess->board.color == WHITE ? "White" : "Black", get_move_number(&chess->board));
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
    int result = execute(chess);
    // A last line without its line end has run; the program ends with it.
    if (result == 0 && input_ended()) {
        input_closed = true;
        return -1;
    }
    return result;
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
    int type = classify(chess);
    if (type == CMDT_CONTINUE) {
        // Run this very line now; never read another one in its place,
        // which could start a search inside the search.
        ninput--;
        execute(chess);
    } else if (type == CMDT_QUEUE) {
        // The search threads still use what it would change: it runs once
        // they have stopped, and the search goes on meanwhile.
        ninput--;
        engine_defer(last_input, run_deferred_line);
        type = CMDT_CONTINUE;
    }
    return type;
}
