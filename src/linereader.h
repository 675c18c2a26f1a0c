// linereader.h - standard input as whole lines, gathered without blocking.
//
// Whatever arrives on descriptor 0 is collected in one buffer, and only
// complete lines are handed out, so a line that comes in pieces never makes
// a search wait for its end. The same buffer serves the prompt's blocking
// wait, so no input is lost between the two.
#pragma once

#include <cstddef>

// A line longer than this is no command of any interface: it is dropped
// (with a message) instead of filling the memory. The longest commands a
// protocol sends, a game's moves, take a few kilobytes.
constexpr size_t INPUT_LINE_MAX = (size_t)16 << 20;

enum { INPUT_LINE, INPUT_NONE, INPUT_END };

// The next complete line of standard input, without its line end ('\n' or
// '\r'), into *line and *len; the text is NUL-terminated and stays valid
// until the next call. Returns INPUT_LINE, INPUT_END once the input has
// ended (after its last line, which may lack a line end), or INPUT_NONE
// when no line is complete. Without wait it never blocks; with wait it
// blocks until a line or the end comes, or until input_wake is called.
int input_next_line(const char** line, size_t* len, bool wait);
// Whether the end of the input has been met and every line handed out.
bool input_ended();
// Forget everything gathered and the end of the input: for a caller that
// puts another descriptor in place of standard input.
void input_reset();
// Set up what input_wake needs; call once before any signal handler that
// uses it is installed.
void input_init_wake();
// End a blocking wait of input_next_line (safe inside a signal handler).
void input_wake();
