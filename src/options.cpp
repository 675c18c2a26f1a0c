// options.cpp - the options an interface sets, for both protocols.
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "book.h"
#include "chess.h"
#include "egbb.h"
#include "eval.h"
#include "hash.h"
#include "cmdline.h"
#include "nnue.h"
#include "notation.h"
#include "settings.h"
#include "polyglot.h"
#include "search.h"
#include "smp.h"
#include "strength.h"

EngineOptions options = {
    1,      // multipv
    10,     // move_overhead
    true,   // own_book
    false,  // ponder
    SEARCH_CLASSIC,  // search_style
};

namespace {

// The name is more than a label: current_value and set_option choose their branch by comparing it,
// so a new row needs a branch in both. Without one it would show an empty value and be accepted
// with no effect.
struct OptionDef {
    const char* name;
    int type;
    // Both ends are allowed values.
    int min, max;           // spin only
    // Governs the announcement alone; set_option takes a row by name whatever this says.
    bool xboard;            // announced to Xboard too
};

// The order is the order of the announcement.
const OptionDef option_defs[] = {
    {"Hash", OPT_SPIN, 1, 16384, false},  // Xboard sets it with "memory"
    {"Threads", OPT_SPIN, 1, MAX_SEARCH_THREADS, false},  // Xboard: "cores"
    {"Ponder", OPT_CHECK, 0, 0, false},  // Xboard: "hard" and "easy"
    {"MultiPV", OPT_SPIN, 1, MAX_MULTIPV, true},
    {"OwnBook", OPT_CHECK, 0, 0, true},
    {"Book Learning", OPT_CHECK, 0, 0, true},
    {"Book File", OPT_FILE, 0, 0, true},
    {"Polyglot Book", OPT_FILE, 0, 0, false},
    {"Clear Hash", OPT_BUTTON, 0, 0, true},
    {"Move Overhead", OPT_SPIN, 0, 5000, true},
    {"Bitbase Path", OPT_STRING, 0, 0, false},  // Xboard: "egtpath"
    {"Bitbase Load Type", OPT_COMBO, 0, 0, false},
    {"UCI_Chess960", OPT_CHECK, 0, 0, false},  // Xboard: "variant fischerandom"
    {"Search", OPT_COMBO, 0, 0, true},
    {"UCI_LimitStrength", OPT_CHECK, 0, 0, true},
    {"UCI_Elo", OPT_SPIN, STRENGTH_MIN_ELO, STRENGTH_MAX_ELO, true},
    {"Skill Level", OPT_SPIN, 0, SKILL_FULL, true},
    {"EvalFile", OPT_FILE, 0, 0, true},
    {"Use NNUE", OPT_CHECK, 0, 0, true},
};

// The choices of a combo option, in the order they are announced.
const char* const* combo_choices(const OptionDef& def, int* n) {
    if (!strcmp(def.name, "Search")) {
        *n = 2;
        return search_style_names;
    }
    *n = EGBB_OFF + 1;
    return egbb_load_type_names;
}

bool same_name(const std::string& a, const char* b) {
    size_t n = strlen(b);
    // Equal lengths are needed first: a mere prefix must not match, and the loop below indexes
    // both texts up to n.
    if (a.size() != n)
        return false;
    // The casts matter because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < n; i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

// The pointer leads into the static table, so it stays valid and nobody frees it.
const OptionDef* find_option(const std::string& name) {
    for (const OptionDef& def : option_defs)
        if (same_name(name, def.name))
            return &def;
    return nullptr;
}

// The table's size in whole megabytes, rounded (entries hold 18 bytes, so
// a size set in megabytes comes back a little under it).
int hash_mb() { return (int)((get_hash_size() * sizeof(HashEntry) + 524288) / 1048576); }

// The current value of an option as text (spin and check as numbers).
std::string current_value(const OptionDef& def) {
    const std::string name = def.name;
    if (name == "Hash")
        return std::to_string(hash_mb());
    if (name == "Threads")
        return std::to_string(settings.search_threads);
    if (name == "Ponder")
        return options.ponder ? "1" : "0";
    if (name == "MultiPV")
        return std::to_string(options.multipv);
    if (name == "OwnBook") {
        // What is in force: with the own book off ("bookmode = off") and no
        // Polyglot book there is no book to play from, whatever the switch.
        const bool book = settings.book_mode != BOOK_OFF || polyglot_is_open();
        return options.own_book && book ? "1" : "0";
    }
    if (name == "Book Learning")
        return settings.book_learning ? "1" : "0";
    if (name == "Book File")
        return settings.book_file;
    if (name == "Polyglot Book")
        return polyglot_path();
    if (name == "Move Overhead")
        return std::to_string(options.move_overhead);
    if (name == "Bitbase Path")
        return settings.egbb_path;
    if (name == "UCI_Chess960")
        return get_chess960() ? "1" : "0";
    if (name == "Bitbase Load Type") {
        int t = settings.egbb_load_type;
        return t >= 0 && t <= EGBB_OFF ? egbb_load_type_names[t] : "off";
    }
    if (name == "Search")
        return search_style_names[options.search_style == SEARCH_STRONG];
    if (name == "UCI_LimitStrength")
        return strength.limit ? "1" : "0";
    if (name == "UCI_Elo")
        return std::to_string(strength.elo);
    if (name == "Skill Level")
        return std::to_string(strength.skill);
    if (name == "EvalFile")
        return nnue_loaded() ? nnue_name() : NNUE_BUILTIN_NAME;
    if (name == "Use NNUE")
        return nnue_use() ? "1" : "0";
    return "";
}

// A whole decimal number, nothing else (a sign allowed); false on any
// other text or a value beyond the int range.
bool parse_int(const std::string& text, int* out) {
    const char* s = text.c_str();
    // strtoll would turn an empty text into 0 with end on the terminator, which would pass the
    // test below.
    if (!*s)
        return false;
    char* end;
    // strtoll sets errno only on overflow and does not reset it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    long long v = strtoll(s, &end, 10);
    // "12x" fails because end stops at the x. The limits are symmetric, so -2147483648 is refused
    // too.
    if (*end || errno == ERANGE || v < -2147483647LL || v > 2147483647LL)
        return false;
    *out = (int)v;
    return true;
}

// "true"/"false" as UCI writes them, 1/0 as Xboard does.
bool parse_bool(const std::string& text, bool* out) {
    if (same_name(text, "true") || text == "1")
        *out = true;
    else if (same_name(text, "false") || text == "0")
        *out = false;
    else
        return false;
    return true;
}

// Reload the bitbases after a change of their path or load type.
void reload_bitbases() {
    unload_bitbases();
    // Unloading has already been done, so "off" or an empty path ends with no load at all.
    if (settings.egbb_load_type != EGBB_OFF && settings.egbb_path[0])
        load_bitbases();
}

// Whether two names reach one file (the same device and inode).
static bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool set_book_file(GameState* chess, const std::string& path, std::string* error) {
    if (path.empty() || path.size() >= sizeof settings.book_file) {
        *error = "a book file name of 1 to 255 characters is needed";
        return false;
    }
    if (path == settings.book_file)
        return true;
    // What the book in use learned goes to its own file before anything
    // else is read: the new name may be that very file.
    if (settings.book_mode == BOOK_MEM && chess->book && write_book(settings.book_file, chess->book) != 0) {
        *error = std::string("can't save the book to ") + settings.book_file;
        return false;
    }
    // The same file named another way ("./", a link) is no switch: the
    // book in memory stays the book, under the name it had.
    if (same_file(path.c_str(), settings.book_file))
        return true;
    // A file that is not there yet is a new, empty book, as at start-up;
    // one that is there must be a book of this engine, whatever the mode:
    // an import switches to the book in memory and saves it at exit.
    char why[512];
    bool exists = file_exists(path.c_str());
    if (settings.book_mode == BOOK_MEM) {
        AvlNode* tree = nullptr;
        if (exists && load_own_book(path.c_str(), &tree, why, sizeof why) != 0) {
            *error = why;
            return false;
        }
        // The old book is saved (above); the new one starts unchanged.
        clear_avl(chess->book);
        chess->book = tree;
        book_mark_unchanged();
    } else if (settings.book_mode == BOOK_DISK && !exists) {
        *error = "can't open the book file " + path;
        return false;
    } else if (exists && check_own_book(path.c_str(), why, sizeof why) != 0) {
        *error = why;
        return false;
    }
    strlcpy(settings.book_file, path.c_str(), sizeof settings.book_file);
    return true;
}

// Another Polyglot book, or none for an empty path. A book that can't be
// used is refused, and the one open stays open.
bool set_polyglot_book(const std::string& path, std::string* error) {
    std::string p = path == "<empty>" ? "" : path;
    if (p == polyglot_path())
        return true;
    // One pass over the file: a book that can't be used is refused and the
    // one open stays open.
    char msg[512];
    int status = polyglot_open(p.c_str(), msg, sizeof msg);
    if (status == PG_OPEN_FAILED) {
        *error = msg;
        return false;
    }
    if (status == PG_OPEN_REMARK)
        my_notice("%s", msg);
    return true;
}

}  // namespace

const char* const search_style_names[2] = {"classic", "strong"};

int parse_search_style(const char* name) {
    for (int i = 0; i < 2; i++)
        if (!strcmp(name, search_style_names[i]))
            return i;
    return -1;
}

bool is_option(const std::string& name) { return find_option(name) != nullptr; }

void print_uci_options() {
    for (const OptionDef& def : option_defs) {
        std::string v = current_value(def);
        switch (def.type) {
        case OPT_SPIN:
            printf("option name %s type spin default %s min %d max %d\n", def.name, v.c_str(), def.min, def.max);
            break;
        case OPT_CHECK:
            printf("option name %s type check default %s\n", def.name, v == "1" ? "true" : "false");
            break;
        case OPT_STRING:
        case OPT_FILE:
            printf("option name %s type string default %s\n", def.name, v.empty() ? "<empty>" : v.c_str());
            break;
        case OPT_BUTTON:
            printf("option name %s type button\n", def.name);
            break;
        case OPT_COMBO: {
            std::string line = std::string("option name ") + def.name + " type combo default " + v;
            int n;
            const char* const* choices = combo_choices(def, &n);
            for (int i = 0; i < n; i++)
                line += std::string(" var ") + choices[i];
            printf("%s\n", line.c_str());
            break;
        }
        }
    }
}

void print_xboard_options() {
    for (const OptionDef& def : option_defs) {
        if (!def.xboard)
            continue;
        std::string v = current_value(def);
        switch (def.type) {
        case OPT_SPIN:
            printf("feature option=\"%s -spin %s %d %d\"\n", def.name, v.c_str(), def.min, def.max);
            break;
        case OPT_CHECK:
            printf("feature option=\"%s -check %s\"\n", def.name, v.c_str());
            break;
        case OPT_STRING:
            printf("feature option=\"%s -string %s\"\n", def.name, v.c_str());
            break;
        case OPT_FILE:
            printf("feature option=\"%s -file %s\"\n", def.name, v.c_str());
            break;
        case OPT_BUTTON:
            printf("feature option=\"%s -button\"\n", def.name);
            break;
        case OPT_COMBO: {
            std::string line = std::string("feature option=\"") + def.name + " -combo ";
            int n;
            const char* const* choices = combo_choices(def, &n);
            // XBoard takes the first choice for the default unless another
            // is marked, and sends it back to every engine it starts: a
            // choice other than the first, set by the configuration, is marked.
            for (int i = 0; i < n; i++)
                line += std::string(i ? " /// " : "") + (i && v == choices[i] ? "*" : "") + choices[i];
            printf("%s\"\n", line.c_str());
            break;
        }
        }
    }
}

bool set_option(GameState* chess, const std::string& name, const std::string& value, std::string* error) {
    const OptionDef* def = find_option(name);
    if (!def) {
        *error = "unknown option: " + shown(name);
        return false;
    }
    const std::string n = def->name;
    int iv = 0;
    bool bv = false;
    if (def->type == OPT_SPIN) {
        if (!parse_int(value, &iv) || iv < def->min || iv > def->max) {
            *error = "invalid value for " + n + ": '" + shown(value) + "' (" + std::to_string(def->min) + " to " +
                     std::to_string(def->max) + ")";
            return false;
        }
    } else if (def->type == OPT_CHECK) {
        if (!parse_bool(value, &bv)) {
            *error = "invalid value for " + n + ": '" + shown(value) + "' (true or false)";
            return false;
        }
    }
    if (n == "Hash") {
        if (iv != hash_mb() && !resize_hash(iv)) {
            *error = "not enough memory for a hash table of " + std::to_string(iv) + " MB (the table stays at " +
                     std::to_string(hash_mb()) + " MB)";
            return false;
        }
    } else if (n == "Threads") {
        settings.search_threads = iv;
        set_search_threads(iv);  // now, not in the next search's time
    } else if (n == "Ponder") {
        options.ponder = bv;
    } else if (n == "MultiPV") {
        options.multipv = iv;
    } else if (n == "OwnBook") {
        options.own_book = bv;
    } else if (n == "Book Learning") {
        if (bv && settings.book_mode != BOOK_MEM) {
            *error = "book learning needs the book in memory (bookmode = mem)";
            return false;
        }
        settings.book_learning = bv;
    } else if (n == "Book File") {
        return set_book_file(chess, value, error);
    } else if (n == "Polyglot Book") {
        return set_polyglot_book(value, error);
    } else if (n == "Clear Hash") {
        clear_hash_table();
        clear_pawn_hash();
    } else if (n == "Move Overhead") {
        options.move_overhead = iv;
    } else if (n == "Bitbase Path") {
        std::string path = value == "<empty>" ? "" : value;
        if (!path.empty() && path.back() != '/')
            path += '/';
        if (path.size() >= sizeof settings.egbb_path) {
            *error = "bitbase path too long (max 255 characters)";
            return false;
        }
        strlcpy(settings.egbb_path, path.c_str(), sizeof settings.egbb_path);
        reload_bitbases();
    } else if (n == "UCI_Chess960") {
        set_chess960(bv);  // for the positions set up from now on
    } else if (n == "Bitbase Load Type") {
        int type = -1;
        for (int i = 0; i <= EGBB_OFF; i++)
            if (same_name(value, egbb_load_type_names[i]))
                type = i;
        if (type < 0) {
            *error = "invalid value for " + n + ": '" + shown(value) + "' (none, 4men, smart, 5men or off)";
            return false;
        }
        settings.egbb_load_type = type;
        settings.egbb_type_chosen = true;
        reload_bitbases();
    } else if (n == "Search") {
        // Taken up by the next search; the table is kept.
        int style = -1;
        for (int i = 0; i < 2; i++)
            if (same_name(value, search_style_names[i]))
                style = i;
        if (style < 0) {
            *error = "invalid value for " + n + ": '" + value + "' (classic or strong)";
            return false;
        }
        options.search_style = style;
    } else if (n == "UCI_LimitStrength") {
        strength.limit = bv;  // from the next search on
    } else if (n == "UCI_Elo") {
        strength.elo = iv;
    } else if (n == "Skill Level") {
        strength.skill = iv;
    } else if (n == "EvalFile") {
        // The network of the next search; one that can't be used is
        // refused and the one in use stays. The built-in one by its name or
        // an empty value (UCI's "<empty>").
        std::string path = value.empty() || value == "<empty>" ? NNUE_BUILTIN_NAME : value;
        if (path == current_value(*def))
            return true;
        return nnue_load(path.c_str(), error);
    } else if (n == "Use NNUE") {
        nnue_set_use(bv);  // from the next search on
    }
    return true;
}
