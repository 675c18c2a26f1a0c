// xboard.cpp - the Xboard/WinBoard protocol, version 2: the command table
// and what each command does. The console hands every word that is not a
// console command here too, which is how moves are entered there.
#include "xboard.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "book.h"
#include "egbb.h"
#include "game.h"
#include "hash.h"
#include "cmdline.h"
#include "engine.h"
#include "settings.h"
#include "makemove.h"
#include "notation.h"
#include "options.h"
#include "play.h"
#include "polyglot.h"
#include "smp.h"

enum {
    XB_XBOARD, XB_PROTOVER, XB_ACCEPTED, XB_REJECTED, XB_NEW, XB_QUIT, XB_FORCE, XB_GO, XB_PLAYOTHER, XB_LEVEL,
    XB_ST, XB_SD, XB_TIME, XB_OTIM, XB_FINISH, XB_PING, XB_RESULT, XB_SETBOARD, XB_HINT, XB_BK, XB_UNDO, XB_REMOVE,
    XB_POST, XB_NOPOST, XB_ANALYZE, XB_NAME, XB_COMPUTER, XB_MEMORY, XB_EGTPATH, XB_EXIT, XB_STATUS, XB_HARD, XB_EASY, XB_RANDOM, XB_OPTION, XB_EXCLUDE, XB_INCLUDE, XB_CORES, XB_VARIANT, XB_MOVE,
    XB_COUNT
};

static const XbCmd xbcmds[XB_COUNT] = {
    {XB_XBOARD, "xboard", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_PROTOVER, "protover", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_ACCEPTED, "accepted", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_REJECTED, "rejected", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_NEW, "new", CMDT_CANCEL, XBMODE_BOTH},
    {XB_QUIT, "quit", CMDT_CANCEL, XBMODE_BASIC},
    {XB_FORCE, "force", CMDT_CANCEL, XBMODE_BASIC},
    {XB_GO, "go", CMDT_CANCEL, XBMODE_BASIC},
    {XB_PLAYOTHER, "playother", CMDT_CANCEL, XBMODE_BASIC},
    {XB_LEVEL, "level", CMDT_CANCEL, XBMODE_BASIC},
    {XB_ST, "st", CMDT_CANCEL, XBMODE_BASIC},
    {XB_SD, "sd", CMDT_CANCEL, XBMODE_BASIC},
    {XB_TIME, "time", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_OTIM, "otim", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_FINISH, "?", CMDT_FINISH, XBMODE_BASIC},
    {XB_PING, "ping", CMDT_CONTINUE, XBMODE_BOTH},
    {XB_RESULT, "result", CMDT_CANCEL, XBMODE_BASIC},
    {XB_SETBOARD, "setboard", CMDT_CANCEL, XBMODE_BOTH},
    {XB_HINT, "hint", CMDT_CONTINUE, XBMODE_BOTH},
    {XB_BK, "bk", CMDT_CONTINUE, XBMODE_BOTH},
    {XB_UNDO, "undo", CMDT_CANCEL, XBMODE_BOTH},
    {XB_REMOVE, "remove", CMDT_CANCEL, XBMODE_BASIC},
    {XB_POST, "post", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_NOPOST, "nopost", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_ANALYZE, "analyze", CMDT_CANCEL, XBMODE_BASIC},
    {XB_NAME, "name", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_COMPUTER, "computer", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_MEMORY, "memory", CMDT_CANCEL, XBMODE_BOTH},
    {XB_EGTPATH, "egtpath", CMDT_CANCEL, XBMODE_BOTH},
    {XB_EXIT, "exit", CMDT_CANCEL, XBMODE_ANALYZE},
    {XB_STATUS, ".", CMDT_CONTINUE, XBMODE_ANALYZE},
    {XB_HARD, "hard", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_EASY, "easy", CMDT_CONTINUE, XBMODE_BASIC},
    {XB_RANDOM, "random", CMDT_CONTINUE, XBMODE_BASIC},
    // Options change what the search threads share (the table, the book,
    // the bitbases): they wait for the search's end. The root moves change
    // the next search only. In analysis both restart the search (see
    // get_xboard_cmd_type).
    {XB_OPTION, "option", CMDT_QUEUE, XBMODE_BOTH},
    {XB_EXCLUDE, "exclude", CMDT_CONTINUE, XBMODE_BOTH},
    {XB_INCLUDE, "include", CMDT_CONTINUE, XBMODE_BOTH},
    // The thread count changes only between searches.
    {XB_CORES, "cores", CMDT_QUEUE, XBMODE_BOTH},
    {XB_VARIANT, "variant", CMDT_CANCEL, XBMODE_BOTH},
    {XB_MOVE, "", CMDT_CANCEL, XBMODE_BOTH},
};

// Names are compared exactly, with upper and lower case distinct, and before the move test, so a
// command name wins over a move. Stopping short of the move row keeps an empty word from matching
// its empty name.
static const XbCmd* find_xbcmd(const char* word) {
    for (int i = 0; i < XB_MOVE; i++)
        if (!strcmp(word, xbcmds[i].name))
            return &xbcmds[i];
    return is_move_str(word) ? &xbcmds[XB_MOVE] : nullptr;
}

const XbCmd* get_xbcmd() {
    char word[256];
    split_command(last_input, word);
    return find_xbcmd(word);
}

// Analysis takes the ANALYZE and BOTH rows, normal play the BASIC and BOTH rows. So "go" is
// refused during analysis and "." outside it.
static bool valid_in_mode(const GameState* chess, const XbCmd* cmd) {
    if (chess->analyze)
        return cmd->mode != XBMODE_BASIC;
    return cmd->mode != XBMODE_ANALYZE;
}

int get_xboard_cmd_type(GameState* chess) {
    const XbCmd* cmd = get_xbcmd();
    if (!cmd || !valid_in_mode(chess, cmd))
        return CMDT_CONTINUE;
    if (chess->analyze && (cmd->type == XB_OPTION || cmd->type == XB_EXCLUDE || cmd->type == XB_INCLUDE))
        return CMDT_CANCEL;
    return cmd->cmd_type;
}

// The range is symmetric, so a clamped value can be negated without overflow; the lowest int
// itself becomes -2147483647.
static int clamp_int(s64 v) { return v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : (int)v; }

static void unknown(const char* word) { printf("Error (unknown command): %s\n", word); }

static bool is_blank_text(const char* text) { return text[strspn(text, " \t")] == '\0'; }

// A numeric parameter: a number and nothing else ("2abc" is refused). A
// missing one reads as 0, as it always has.
static bool number_param(const char* text, s64* value) {
    if (is_blank_text(text)) {
        *value = 0;
        return true;
    }
    return parse_s64(text, value);
}

// A number of seconds as a time control gives it: digits with an optional
// fraction ("5", "0.1", ".5"), or minutes:seconds when minutes is true
// ("2:30"); white space around it is allowed.
static bool is_time_param(const char* text, bool minutes) {
    if (is_blank_text(text))
        return true;  // missing: 0, as it always has
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+' || *text == '-')
        text++;
    size_t whole = strspn(text, "0123456789");
    text += whole;
    size_t frac = 0;
    if (minutes && whole && *text == ':') {
        text++;
        frac = strspn(text, "0123456789");
        if (!frac)
            return false;
        text += frac;
    } else if (*text == '.') {
        text++;
        frac = strspn(text, "0123456789");
        text += frac;
    }
    if (!whole && !frac)
        return false;
    while (*text == ' ' || *text == '\t')
        text++;
    return !*text;
}

// The usual answer to a parameter that is no number.
static void bad_number(const char* cmd, const char* rest) {
    printf("Error (a number is needed): %s %s\n", cmd, shown(rest).c_str());
}

// Next blank-separated word of *rest into word; false when there is none.
static bool next_word(const char** rest, std::string* word) {
    const char* p = *rest;
    while (*p == ' ')
        p++;
    // When no word is left, *rest and *word keep their old values.
    if (!*p)
        return false;
    *rest = split_word(p, word);
    return true;
}

// Seconds as a decimal number ("0.1", "2", "1.25") in milliseconds, read
// like text-to-integer: anything after the number is ignored. Interfaces
// send fractional increments as they are, so whole-number reading would
// turn 0.1 s into nothing.
static s64 read_seconds_ms(const char* str) {
    while (*str == ' ' || *str == '\t')
        str++;
    // The sign is taken off first and put back at the end, so that it covers the fraction too: in
    // "-0.5" the whole part is 0 and could not carry it.
    bool neg = *str == '-';
    if (*str == '+' || *str == '-')
        str++;
    s64 ms = read_s64(str) * 1000;  // the whole seconds, without the sign
    while (*str >= '0' && *str <= '9')
        str++;
    if (*str == '.') {
        str++;
        // The unit runs 100, 10, 1, so three decimals count and further digits are dropped: "1.25"
        // gives 1000 + 200 + 50 = 1250 and "0.1" gives 100.
        for (s64 unit = 100; unit > 0 && *str >= '0' && *str <= '9'; unit /= 10, str++)
            ms += (*str - '0') * unit;
    }
    return neg ? -ms : ms;
}

static void xb_level(GameState* chess, const char* rest) {
    std::string word;
    if (!next_word(&rest, &word)) {
        printf("MOVES_PER_TC parameter is needed.\n");
        return;
    }
    s64 mps;
    if (!number_param(word.c_str(), &mps)) {
        bad_number("level", word.c_str());
        return;
    }
    chess->moves_per_tc = clamp_int(mps);
    // The base time is not kept: the time left comes with every "time".
    if (!next_word(&rest, &word)) {
        printf("TIME_PER_TC parameter is needed.\n");
        return;
    }
    if (!is_time_param(word.c_str(), true)) {
        bad_number("level", word.c_str());
        return;
    }
    if (!next_word(&rest, &word)) {
        printf("TIME_INCREMENT parameter is needed.\n");
        return;
    }
    if (!is_time_param(word.c_str(), false)) {
        bad_number("level", word.c_str());
        return;
    }
    chess->time_increment = clamp_int(read_seconds_ms(word.c_str()));
}

// "variant fischerandom" (or "normal"), sent after "new": the game in the
// board is read again as a Chess960 game (or a standard one), from its
// position; "setboard" keeps the variant.
static void xb_variant(GameState* chess, const char* rest) {
    std::string word;
    next_word(&rest, &word);
    if (word != "fischerandom" && word != "normal") {
        printf("Error (unsupported variant): %s\n", shown(word).c_str());
        return;
    }
    set_chess960(word == "fischerandom");
    char fen[256];
    board_to_fen(&chess->board, fen);
    new_game(chess, fen, chess->cpu_color);
}

static void xb_move(GameState* chess, const char* word) {
    Move move = str_to_move(&chess->board, word);
    if (move == NOT_A_MOVE) {
        unknown(word);
        return;
    }
    play_user_move(chess, move, word);
}

void xb_result(GameState* chess, const char* result) {
    ASSERT(chess != NULL);
    ASSERT(result != NULL);
    if (chess->cpu_color == WHITE)
        log_game(result, VANTLE_NAME, chess->opponent_name);
    else
        log_game(result, chess->opponent_name, VANTLE_NAME);
    chess->game_over = true;
    int winner = -1;
    if (!strcmp(result, "1-0"))
        winner = WHITE;
    else if (!strcmp(result, "0-1"))
        winner = BLACK;
    else if (strcmp(result, "1/2-1/2"))
        printf("Invalid result string: %s\n", shown(result).c_str());
    // Only lost games teach the book; an engine without a side counts as
    // Black.
    int opponent = chess->cpu_color == WHITE ? BLACK : WHITE;
    if (winner >= 0 && winner == opponent)
        book_learn(&chess->board, winner, &chess->book);
}

static void xb_hint(GameState* chess) {
    Board* board = &chess->board;
    if (chess->position_refused)
        return;  // the board is not the interface's: no hint of another position
    Move move = NULLMOVE;
    // While pondering, the hint is the reply the engine is thinking on.
    if (options.ponder && chess->ponder_move) {
        MoveList list;
        gen_moves(board, &list);
        for (int i = 0; i < list.nmoves; i++)
            if (list.moves[i] == chess->ponder_move)
                move = chess->ponder_move;
    }
    if (move == NULLMOVE)
        move = get_any_book_move(board, false, chess->book);
    if (move == NULLMOVE)
        move = get_legal_hash_move(board);
    if (move == NULLMOVE)
        return;
    char san[256];
    move_to_san(san, board, move);
    printf("Hint: %s\n", san);
}

// The name goes into the PGN record's tags, which keep 255 bytes; a longer
// one is cut (not inside a UTF-8 character) and the user is told.
static void set_opponent_name(GameState* chess, const char* name) {
    size_t max = sizeof chess->opponent_name - 1, len = strlen(name);
    if (len > max) {
        len = max;
        // name[len] is the first byte to be dropped. While it is a continuation byte (10xxxxxx)
        // the cut moves back, so it ends up in front of a character's first byte: with a two-byte
        // character at 254 and 255, len goes from 255 to 254.
        while (len > 0 && ((unsigned char)name[len] & 0xC0) == 0x80)
            len--;
        my_error("Opponent name too long: only its first %zu bytes are kept", len);
    }
    memcpy(chess->opponent_name, name, len);
    chess->opponent_name[len] = '\0';
}

// "egtpath scorpio DIR". An interface sends its folder of bitbases whenever
// the engine offers the format (XBoard's stock configuration names one that
// is seldom there): a folder without the library means no bitbases, said as
// a comment, never on standard error, which XBoard takes for a failed start.
// A load type the user chose stands, off too; without one, four men.
static void xb_egtpath(const GameState* chess, const char* rest) {
    std::string type, path;
    if (!next_word(&rest, &type)) {
        printf("Egt type and path are needed.\n");
        return;
    }
    if (type != "scorpio") {
        printf("Unknown egt type: %s\n", shown(type).c_str());
        return;
    }
    if (!next_word(&rest, &path)) {
        printf("Egt path is needed.\n");
        return;
    }
    // The setting holds 255 characters with the final '/': a cut path
    // would name another folder, so a longer one is refused.
    if (path.back() != '/')
        path += '/';
    if (path.size() >= sizeof settings.egbb_path) {
        printf("Egt path is too long (max %d characters).\n", (int)sizeof settings.egbb_path - 1);
        return;
    }
    strlcpy(settings.egbb_path, path.c_str(), sizeof settings.egbb_path);
    const char* comment = chess->xboard ? "# " : "";
    if (settings.egbb_load_type == EGBB_OFF) {
        if (settings.egbb_type_chosen) {
            printf("%sEndgame bitbases are off in the configuration: %s is not loaded\n", comment,
                   shown(path).c_str());
            return;
        }
        settings.egbb_load_type = EGBB_4MEN;
    }
    std::string failure;
    if (!load_bitbases(&failure) && !failure.empty())
        printf("%sNo endgame bitbases: %s\n", comment, shown(failure).c_str());
}

void exec_xb_analyze_cmd(GameState* chess, const XbCmd* xbcmd) {
    ASSERT(chess != NULL);
    ASSERT(xbcmd != NULL);
    ASSERT(xbcmd->mode == XBMODE_ANALYZE);
    const SearchState* sd = &chess->sd;
    switch (xbcmd->type) {
    case XB_EXIT:
        chess->analyze = false;
        break;
    case XB_STATUS: {
        // Before the first search there is no start time to count from.
        s64 cs = sd->start_time ? (get_ms() - sd->start_time) / 10 : 0;
        // The move's SAN is made only here, when asked for: the analysed
        // position is the game's board, which stays put while it is searched.
        char san[256] = "";
        if (sd->root_move && is_legal_move(&chess->board, sd->root_move))
            move_to_san(san, &chess->board, sd->root_move);
        printf("stat01: %d %" PRIu64 " %d %d %d %s\n", (int)cs, engine_search_nodes(chess), sd->depth,
               sd->nmoves_left, sd->nmoves_total, san);
        break;
    }
    }
}

// "option NAME=VALUE" (a button: "option NAME").
static void xb_option(GameState* chess, const char* rest) {
    std::string text = rest, name, value;
    size_t eq = text.find('=');
    name = text.substr(0, eq);
    if (eq != std::string::npos)
        value = text.substr(eq + 1);
    // White space around the name and after the value is no part of them.
    const char* white = " \t\r";
    name.erase(name.find_last_not_of(white) + 1);
    name.erase(0, name.find_first_not_of(white));
    value.erase(value.find_last_not_of(white) + 1);
    std::string error;
    if (name.empty())
        printf("Error (option name needed): option\n");
    else if (!set_option(chess, name, value, &error))
        printf("Error (%s): option\n", error.c_str());
}

// "exclude MOVE|all" and "include MOVE|all": the root moves of the next
// search (and of the analysis).
static void xb_exclude(GameState* chess, const char* rest, bool exclude) {
    std::string word;
    if (!next_word(&rest, &word)) {
        printf("Error (a move or all is needed): %s\n", exclude ? "exclude" : "include");
        return;
    }
    Board* board = &chess->board;
    if (word == "all") {
        chess->nexcluded = 0;
        if (exclude) {
            MoveList list;
            gen_moves(board, &list);
            for (int i = 0; i < list.nmoves; i++)
                chess->excluded[chess->nexcluded++] = list.moves[i];
        }
        return;
    }
    Move move = str_to_move(board, word.c_str());
    if (move == NULLMOVE || move == NOT_A_MOVE) {
        printf("Illegal move: %s\n", shown(word).c_str());
        return;
    }
    int at = -1;
    for (int i = 0; i < chess->nexcluded; i++)
        if (chess->excluded[i] == move)
            at = i;
    if (exclude && at < 0)
        chess->excluded[chess->nexcluded++] = move;
    else if (!exclude && at >= 0)
        chess->excluded[at] = chess->excluded[--chess->nexcluded];
}

// Take back n half-moves, never past the position the game was set up from.
static void take_back(GameState* chess, int n) {
    Board* board = &chess->board;
    if (board->nplies < n)
        return;
    for (int i = 0; i < n; i++)
        if (board->pos[board->nplies - i].move == NULLMOVE)
            return;
    for (int i = 0; i < n; i++)
        undo_move(board);
    chess->game_over = false;
    chess->nexcluded = 0;
}

int read_xb_input(GameState* chess) {
    ASSERT(chess != NULL);
    // A copy of the whole line: "analyze" reads further lines into
    // last_input while its own line is still in use.
    std::string line(last_input), word;
    const char* rest = split_word(line.c_str(), &word);
    const XbCmd* cmd = find_xbcmd(word.c_str());
    if (!cmd || !valid_in_mode(chess, cmd)) {
        unknown(word.c_str());
        return 0;
    }
    if (cmd->mode == XBMODE_ANALYZE) {
        exec_xb_analyze_cmd(chess, cmd);
        return 0;
    }
    std::string param;
    switch (cmd->type) {
    case XB_XBOARD:
        chess->xboard = 0;
        printf("Xboard mode disabled.\n");
        break;
    case XB_PROTOVER: {
        s64 version = 0;
        if (number_param(rest, &version) && version >= 2)
        {
            printf("feature myname=\"%s-%s\" ping=1 setboard=1 playother=1 san=0 usermove=0 time=1 draw=0 "
                   "variants=\"normal,fischerandom\" colors=0 sigint=0 sigterm=0 reuse=0 analyze=1 ics=0 name=1 pause=0 "
                   "nps=0 debug=0 memory=1 smp=1 exclude=1 egt=\"scorpio\"\n",
                   VANTLE_NAME, VANTLE_VERSION);
            print_xboard_options();
            printf("feature done=1\n");
        }
        else {
            chess->xboard = 0;
            printf("Xboard protocol 2 or newer is needed.\n");
        }
        break;
    }
    case XB_OTIM: {
        s64 cs;  // the opponent's clock is not used, but it must be one
        if (!number_param(rest, &cs))
            bad_number("otim", rest);
        break;
    }
    case XB_ACCEPTED:
    case XB_REJECTED:
    case XB_COMPUTER:
    case XB_FINISH:
        break;
    case XB_NEW:
        set_chess960(false);  // a variant, if any, follows "new"
        new_game(chess, START_FEN, BLACK);
        break;
    case XB_VARIANT:
        xb_variant(chess, rest);
        break;
    case XB_QUIT:
        return -1;
    case XB_FORCE:
        chess->cpu_color = NEITHER_SIDE;
        break;
    case XB_GO:
        chess->cpu_color = chess->board.color;
        break;
    case XB_PLAYOTHER:
        chess->cpu_color = !chess->board.color;
        break;
    case XB_LEVEL:
        xb_level(chess, rest);
        break;
    case XB_ST: {
        if (!is_time_param(rest, false)) {
            bad_number("st", rest);
            break;
        }
        chess->moves_per_tc = 0;
        chess->clock_end = 0;
        chess->time_increment = clamp_int(read_seconds_ms(rest) - 200);
        break;
    }
    case XB_SD: {
        s64 depth;
        if (!number_param(rest, &depth)) {
            bad_number("sd", rest);
            break;
        }
        if (depth > 0)
            chess->max_depth = clamp_int(depth);
        break;
    }
    case XB_TIME: {
        s64 cs;
        if (!number_param(rest, &cs)) {
            bad_number("time", rest);
            break;
        }
        s64 ms = cs * 10;
        chess->clock_end = ms > 0 ? get_ms() + ms : 0;
        break;
    }
    case XB_PING:
        if (next_word(&rest, &param))
            printf("pong %s\n", param.c_str());
        else
            printf("A ping number is needed.\n");
        break;
    case XB_RESULT:
        if (next_word(&rest, &param))
            xb_result(chess, param.c_str());
        else
            printf("A result string is needed.\n");
        break;
    case XB_SETBOARD:
        if (!*rest)
            printf("A valid FEN string is needed.\n");
        else
            new_game(chess, rest, -1);
        break;
    case XB_HINT:
        xb_hint(chess);
        break;
    case XB_BK:
        if (print_polyglot_book(&chess->board))
            printf("Own book:\n");
        if (settings.book_mode == BOOK_OFF)
            printf("Opening book is disabled\n");
        else
            print_book(&chess->board, chess->book);
        break;
    case XB_UNDO:
        take_back(chess, 1);
        break;
    case XB_REMOVE:
        take_back(chess, 2);
        break;
    case XB_POST:
        chess->post = true;
        break;
    case XB_NOPOST:
        chess->post = false;
        break;
    case XB_ANALYZE:
        chess->analyze = true;
        return analyze_mode(chess);
    case XB_NAME:
        set_opponent_name(chess, rest);
        break;
    case XB_MEMORY: {
        s64 mb = 0;
        if (!number_param(rest, &mb) || mb < 8 || mb > 16384) {
            // An interface shows only an "Error" line to its user.
            if (chess->xboard)
                printf("Error (hash size must be between 8 and 16384 MB): memory%s%s\n", *rest ? " " : "",
                       shown(rest).c_str());
            else
                printf("Hash size must be between 8 and 16384 MB.\n");
            break;
        }
        // Where the memory is not there the table in use stays.
        if (!resize_hash(mb)) {
            if (chess->xboard)
                printf("Error (not enough memory for a hash table of %" PRId64 " MB; the table stays at %" PRId64
                       " MB): memory %" PRId64 "\n", mb, get_hash_mb(), mb);
            else
                printf("Not enough memory for a hash table of %" PRId64 " MB; the table stays at %" PRId64 " MB.\n",
                       mb, get_hash_mb());
        }
        break;
    }
    case XB_EGTPATH:
        xb_egtpath(chess, rest);
        break;
    case XB_HARD:
        options.ponder = true;
        break;
    case XB_EASY:
        options.ponder = false;
        break;
    case XB_RANDOM:
        break;  // no random mode: the book already varies the play
    case XB_OPTION:
        xb_option(chess, rest);
        break;
    case XB_EXCLUDE:
    case XB_INCLUDE:
        xb_exclude(chess, rest, cmd->type == XB_EXCLUDE);
        break;
    case XB_CORES: {
        s64 n = 0;
        if (!number_param(rest, &n) || n < 1 || n > MAX_SEARCH_THREADS) {
            printf("Error (bad core count): %s\n", shown(rest).c_str());
            break;
        }
        settings.search_threads = (int)n;
        set_search_threads(settings.search_threads);  // now, unless a search runs: then in the next one
        if (chess->debug)
            printf("%sSearch threads: %d\n", chess->xboard ? "# " : "", settings.search_threads);
        break;
    }
    case XB_MOVE:
        xb_move(chess, word.c_str());
        break;
    }
    return 0;
}
