// cmdline.cpp - the line the commands work on and its words.
#include "cmdline.h"

#include <cstdlib>
#include <cstring>

#include "util.h"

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

std::string shown(const std::string& text) {
    if (text.size() <= 64)
        return text;
    // Built in place: gcc 12's link-time optimiser misreads substr() + "..."
    // as an overread.
    std::string cut;
    cut.reserve(67);
    cut.append(text.data(), 64);
    cut.append("...", 3);
    return cut;
}

const char* split_word(const char* line, std::string* word) {
    while (*line == ' ')
        line++;
    size_t n = strcspn(line, " ");
    word->assign(line, n);
    line += n;
    return *line == ' ' ? line + 1 : line;
}

