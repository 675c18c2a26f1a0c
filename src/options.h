// options.h - the settings an interface may change while the engine runs,
// under the names both protocols announce: one table, shown as UCI
// "option" lines and as Xboard "feature option" lines, and one setter that
// checks a value before it changes anything.
#pragma once

#include <string>

struct GameState;

enum { OPT_SPIN, OPT_CHECK, OPT_STRING, OPT_FILE, OPT_BUTTON, OPT_COMBO };

// Values of the options that live nowhere else.
struct EngineOptions {
    int multipv;            // principal variations shown (UCI always, Xboard in analysis)
    int move_overhead;      // ms taken off the clock for a slow interface
    bool own_book;          // book moves at all (the book mode may still be off)
    bool ponder;            // think on the opponent's time (Xboard "hard"/"easy")
    int search_style;       // SEARCH_CLASSIC or SEARCH_STRONG, from the next search on
};

extern EngineOptions options;

constexpr int MAX_MULTIPV = 64;

// The names of the search styles ("classic", "strong"), and the style a
// name stands for: SEARCH_CLASSIC, SEARCH_STRONG, or -1 for no style.
extern const char* const search_style_names[2];
int parse_search_style(const char* name);

// The option lines of a protocol, each ending in '\n'.
void print_uci_options();
void print_xboard_options();
// Set the option name (compared without regard to case, as UCI wants) to
// value; a button takes none. On a bad name or value *error gets the
// message, nothing changes, and the answer is false.
bool set_option(GameState* chess, const std::string& name, const std::string& value, std::string* error);
// Whether name is one of the options (case ignored).
bool is_option(const std::string& name);
