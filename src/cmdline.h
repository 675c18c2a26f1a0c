// cmdline.h - the line the commands work on and how it splits into words:
// the input primitives every front end and the engine share.
#pragma once

#include <cstddef>
#include <string>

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
