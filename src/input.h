// input.h - console input, the console command table and command types.
#pragma once

#include <cstddef>
#include <string>

#include "chess.h"

// A command that changes what a running search shares with its threads or
// is built on (the table, the thread count, the book, the bitbases, the
// options): the search goes on, and the command waits until it has ended.
// Never an answer of the search's poll, which says CMDT_CONTINUE for it.
enum { CMDT_QUEUE = 5 };

struct VtCmd {
    int type;
    const char* name;
    int cmd_type;
};

// The line of input the commands work on: a C string of any length. A line
// that fits in 256 bytes is held in place, so the object may be written
// like a char[256] (strlcpy with sizeof gives 256); a longer one is held on
// the heap, in room for at least 256 bytes too. There is one such object,
// last_input, which is why the heap text is a static member.
class InputLine {
public:
    InputLine() { small_[0] = '\0'; }
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;
    operator char*() { return heap_ ? heap_ : small_; }
    operator const char*() const { return heap_ ? heap_ : small_; }
    void assign(const char* text, size_t len);

private:
    char small_[256];
    static char* heap_;
};

// The last line read from standard input, and how many lines read during a
// search still wait there to be run.
extern InputLine last_input;
extern int ninput;

// The first blank-separated word of line into word (256 bytes, so cut at
// 255 characters); returns the text after the blank that follows it.
const char* split_command(const char* line, char* word);
// The same with the whole word, of any length.
const char* split_word(const char* line, std::string* word);
// A piece of input as a message echoes it: cut after 64 characters (with
// "..."), so that a line of megabytes gets a short answer.
std::string shown(const std::string& text);
// Obtain one line (the one waiting from a search, or a new one) and run it.
// Returns non-zero when the program is to quit, also once the input has ended.
int read_input(GameState* chess);
const VtCmd* get_vtcmd();
// The search's look at the input, every 1024 nodes; it never waits. Takes
// a line that has fully arrived and tells the search what to do; lines of
// type CMDT_CONTINUE are run at once, lines of type CMDT_QUEUE are put off
// (run_deferred_commands) and the search goes on as for CMDT_CONTINUE, and
// CMDT_NO_INPUT means nothing has come. At the end of the input, on a signal to end and once standard
// output has failed, the answer is CMDT_CANCEL, with "quit" waiting in
// last_input.
int get_cmd_type(GameState* chess);
int get_vantle_cmd_type(GameState* chess);
// Run, in the order they came, the lines put off during the search that has
// just ended, as if they arrived now; the line that stopped the search (if
// any) still waits in last_input afterwards. Called once no search thread
// runs; read_input calls it too before it takes a line.
void run_deferred_commands(GameState* chess);
void print_help();
