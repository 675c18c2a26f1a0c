// pgngame.h - reading whole PGN games, one at a time, from a stream: the tag
// pairs, the moves of the main line as written and the result. Comments,
// variations, move numbers and annotation glyphs are passed over. The
// reader holds one game at a time, so a file of any size is read in one
// pass with little memory.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct PgnTag {
    std::string name;
    std::string value;
};

struct PgnGame {
    std::vector<PgnTag> tags;
    std::vector<std::string> moves;  // main-line SAN words, annotation signs (!, ?) taken off
    std::string result;              // the movetext's termination marker; empty when it has none
    int first_line = 0;              // line of the input (from 1) where the game starts
    bool too_long = false;           // moves beyond MAX_PGN_GAME_MOVES were dropped
};

// More half-moves than any game can have (the engine's position stack holds
// fewer): a reader keeps no more of a game, so that a file without results
// cannot make one game of unbounded size.
constexpr size_t MAX_PGN_GAME_MOVES = 4096;

class PgnReader {
public:
    explicit PgnReader(FILE* fp) : fp_(fp) {}
    explicit PgnReader(std::string text) : text_(std::move(text)), from_text_(true) {}
    // The next game into *game; false when the input holds no further game.
    // A game ends at its termination marker, or, when that is missing, where
    // the next game's tags begin or the input ends.
    bool next(PgnGame* game);
    // A NUL byte was read: the input is no text file.
    bool saw_binary() const { return binary_; }
    // The input could not be read to its end (a read error).
    bool read_failed() const { return fp_ && ferror(fp_); }
    int line() const { return line_; }

private:
    int get();
    void unget(int c);
    void skip_to_line_end();
    void skip_comment();
    bool read_tag(PgnTag* tag);

    FILE* fp_ = nullptr;
    std::string text_;
    bool from_text_ = false;
    size_t pos_ = 0;
    int pushed_ = -2;      // a character put back, -2 for none
    int line_ = 1;
    bool at_line_start_ = true;
    bool binary_ = false;
};

// The value of a tag of the game, or an empty text.
std::string pgn_tag(const PgnGame& game, const char* name);
// Whether a word is a game termination marker (1-0, 0-1, 1/2-1/2, *).
bool is_pgn_result(const std::string& word);
// The game as a short PGN text that PgnReader reads back as the same game
// (tags, moves, result), for handing a game to another process.
std::string pgn_game_text(const PgnGame& game);
// A tag value with the quotes and backslashes escaped as PGN writes them.
std::string pgn_escape(const std::string& value);
