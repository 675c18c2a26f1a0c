// pgngame.cpp - reading whole PGN games from a stream.
//
// The reader takes PGN as people and programs write it: tags in brackets,
// movetext with move numbers ("12.", "12...", "12.e4"), comments in braces
// or after a semicolon, nested variations, NAGs ($1) and the suffix signs
// (e4!?), and the "%" escape lines. Only the main line's move words are
// kept; what they mean is left to the caller, who has a board.
#include "pgngame.h"

#include <cctype>

// The longest tag name or value kept; the rest of an overlong one is read
// and dropped.
static const size_t MAX_TAG_TEXT = 4096;

// The characters that end a movetext word besides white space.
static bool strchr_delim(int c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '[' || c == ']' || c == ';';
}

int PgnReader::get() {
    int c;
    if (pushed_ != -2) {
        c = pushed_;
        pushed_ = -2;
    } else if (fp_) {
        c = getc(fp_);
    } else {
        c = pos_ < text_.size() ? (unsigned char)text_[pos_++] : EOF;
    }
    if (c == '\n')
        line_++;
    if (c == 0)
        binary_ = true;
    return c;
}

void PgnReader::unget(int c) {
    if (c == EOF)
        return;
    pushed_ = c;
    if (c == '\n')
        line_--;
}

void PgnReader::skip_to_line_end() {
    int c;
    while ((c = get()) != EOF && c != '\n' && c != 0) {
    }
    at_line_start_ = true;
}

void PgnReader::skip_comment() {
    int c;
    while ((c = get()) != EOF && c != '}' && c != 0) {
    }
}

// After "[": NAME "VALUE" ]. A tag that does not have this shape is passed
// over to the end of its line and gives false.
bool PgnReader::read_tag(PgnTag* tag) {
    tag->name.clear();
    tag->value.clear();
    int c = get();
    while (c == ' ' || c == '\t')
        c = get();
    while (c != EOF && (isalnum(c) || c == '_')) {
        if (tag->name.size() < MAX_TAG_TEXT)
            tag->name += (char)c;
        c = get();
    }
    while (c == ' ' || c == '\t')
        c = get();
    if (tag->name.empty() || c != '"') {
        if (c != '\n')
            skip_to_line_end();
        return false;
    }
    for (c = get(); c != EOF && c != '"' && c != '\n' && c != 0; c = get()) {
        if (c == '\\') {
            c = get();
            if (c == EOF || c == '\n' || c == 0)
                break;
        }
        if (tag->value.size() < MAX_TAG_TEXT)
            tag->value += (char)c;
    }
    if (c != '"') {
        if (c != '\n')
            skip_to_line_end();
        return false;
    }
    // The closing bracket, and whatever else the line holds.
    while ((c = get()) != EOF && c != ']' && c != '\n' && c != 0) {
    }
    if (c == ']')
        skip_to_line_end();
    return true;
}

bool is_pgn_result(const std::string& word) {
    return word == "1-0" || word == "0-1" || word == "1/2-1/2" || word == "*";
}

bool PgnReader::next(PgnGame* game) {
    *game = PgnGame();
    bool started = false, in_movetext = false;
    int depth = 0;  // variations open
    auto start_here = [&]() {
        if (!started)
            game->first_line = line_;
        started = true;
    };
    for (;;) {
        const bool line_start = at_line_start_;
        int c = get();
        at_line_start_ = c == '\n';
        if (c == EOF || c == 0)
            return started && !binary_;
        if (isspace(c))
            continue;
        if (c == '%' && line_start) {
            skip_to_line_end();
            continue;
        }
        if (c == '{') {
            skip_comment();
            continue;
        }
        if (c == ';') {
            skip_to_line_end();
            continue;
        }
        if (c == '(') {
            depth++;
            continue;
        }
        if (c == ')') {
            if (depth > 0)
                depth--;
            continue;
        }
        if (c == '[') {
            if (in_movetext) {
                // The next game's tags: this one had no result.
                unget(c);
                return true;
            }
            if (depth > 0)
                continue;
            start_here();
            PgnTag tag;
            if (read_tag(&tag))
                game->tags.push_back(std::move(tag));
            continue;
        }
        if (c == ']' || c == '}')
            continue;
        std::string word(1, (char)c);
        while ((c = get()) != EOF && c != 0 && !isspace(c) && !strchr_delim(c))
            word += (char)c;
        unget(c);
        if (depth > 0)
            continue;
        if (is_pgn_result(word)) {
            start_here();
            game->result = word;
            return true;
        }
        // A move number, with the move written against it or not.
        size_t i = 0;
        while (i < word.size() && isdigit((unsigned char)word[i]))
            i++;
        if (i > 0) {
            if (i < word.size() && word[i] != '.')
                i = 0;  // not a number (0-0 castling)
            while (i < word.size() && word[i] == '.')
                i++;
        }
        while (i < word.size() && word[i] == '.')
            i++;  // "..." before Black's move
        word.erase(0, i);
        if (word.empty() || word[0] == '$')
            continue;
        while (!word.empty() && (word.back() == '!' || word.back() == '?'))
            word.pop_back();
        if (word.empty())
            continue;
        start_here();
        in_movetext = true;
        if (game->moves.size() < MAX_PGN_GAME_MOVES)
            game->moves.push_back(std::move(word));
        else
            game->too_long = true;
    }
}

std::string pgn_tag(const PgnGame& game, const char* name) {
    for (const PgnTag& t : game.tags)
        if (t.name == name)
            return t.value;
    return std::string();
}

std::string pgn_escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string pgn_game_text(const PgnGame& game) {
    std::string text;
    for (const PgnTag& t : game.tags)
        text += "[" + t.name + " \"" + pgn_escape(t.value) + "\"]\n";
    text += "\n";
    for (const std::string& m : game.moves)
        text += m + "\n";
    text += game.result + "\n";
    return text;
}
