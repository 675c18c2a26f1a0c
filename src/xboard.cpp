// xboard.cpp - the Xboard/WinBoard protocol, version 2: the command table
// and what each command does. The console hands every word that is not a
// console command here too, which is how moves are entered there.
#include "xboard.h"

#include <cstdlib>
#include <cstring>

#include "game.h"
#include "hash.h"
#include "input.h"
#include "main.h"
#include "makemove.h"
#include "notation.h"

enum {
    XB_XBOARD, XB_PROTOVER, XB_ACCEPTED, XB_REJECTED, XB_NEW, XB_QUIT, XB_FORCE, XB_GO, XB_PLAYOTHER, XB_LEVEL,
    XB_ST, XB_SD, XB_TIME, XB_OTIM, XB_FINISH, XB_PING, XB_RESULT, XB_SETBOARD, XB_HINT, XB_BK, XB_UNDO, XB_REMOVE,
    XB_POST, XB_NOPOST, XB_ANALYZE, XB_NAME, XB_COMPUTER, XB_MEMORY, XB_EGTPATH, XB_EXIT, XB_STATUS, XB_MOVE,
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
    {XB_MOVE, "", CMDT_CANCEL, XBMODE_BOTH},
};

// Room kept on the position stack above the game for a search path.
static constexpr int SEARCH_RESERVE = 130;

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

static bool valid_in_mode(const GameState* chess, const XbCmd* cmd) {
    if (chess->analyze)
        return cmd->mode != XBMODE_BASIC;
    return cmd->mode != XBMODE_ANALYZE;
}

int get_xboard_cmd_type(GameState* chess) {
    const XbCmd* cmd = get_xbcmd();
    if (!cmd || !valid_in_mode(chess, cmd))
        return CMDT_CONTINUE;
    return cmd->cmd_type;
}

static int clamp_int(s64 v) { return v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : (int)v; }

static void unknown(const char* word) { printf("Error (unknown command): %s\n", word); }

// Next blank-separated word of *rest into word; false when there is none.
static bool next_word(const char** rest, char* word) {
    const char* p = *rest;
    while (*p == ' ')
        p++;
    if (!*p)
        return false;
    *rest = split_command(p, word);
    return true;
}

static void xb_level(GameState* chess, const char* rest) {
    char word[256];
    if (!next_word(&rest, word)) {
        printf("MOVES_PER_TC parameter is needed.\n");
        return;
    }
    chess->moves_per_tc = read_int(word);
    if (!next_word(&rest, word)) {
        printf("TIME_PER_TC parameter is needed.\n");
        return;
    }
    if (!next_word(&rest, word)) {
        printf("TIME_INCREMENT parameter is needed.\n");
        return;
    }
    chess->time_increment = clamp_int(read_s64(word) * 1000);
}

static void xb_move(GameState* chess, const char* word) {
    Move move = str_to_move(&chess->board, word);
    if (move == 1) {
        unknown(word);
        return;
    }
    if (chess->game_over) {
        printf("Error (the game is over, move rejected)\n");
        return;
    }
    if (move == NULLMOVE) {
        printf("Illegal move: %s\n", word);
        return;
    }
    if (chess->board.nplies >= MAX_PLIES - SEARCH_RESERVE) {
        printf("Error (the game is too long, move rejected)\n");
        return;
    }
    update_game(chess, move);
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
}

int read_xb_input(GameState* chess) {
    ASSERT(chess != NULL);
    char line[256], word[256];
    strlcpy(line, last_input, sizeof line);
    const char* rest = split_command(line, word);
    const XbCmd* cmd = find_xbcmd(word);
    if (!cmd || !valid_in_mode(chess, cmd)) {
        unknown(word);
        return 0;
    }
    char param[256];
    switch (cmd->type) {
    case XB_XBOARD:
        chess->xboard = 0;
        printf("Xboard mode disabled.\n");
        break;
    case XB_PROTOVER:
        if (read_int(rest) >= 2)
            printf("feature myname=\"%s-%s\" ping=0 setboard=1 playother=1 san=0 usermove=0 time=1 draw=0 "
                   "variants=\"normal\" colors=0 sigint=0 sigterm=0 reuse=0 analyze=1 ics=0 name=1 pause=0 "
                   "nps=0 debug=0 memory=1 smp=0 egt=\"scorpio\" done=1\n",
                   VANTLE_NAME, VANTLE_VERSION);
        else {
            chess->xboard = 0;
            printf("Xboard protocol 2 or newer is needed.\n");
        }
        break;
    case XB_ACCEPTED:
    case XB_REJECTED:
    case XB_OTIM:
    case XB_COMPUTER:
    case XB_FINISH:
        break;
    case XB_NEW:
        new_game(chess, START_FEN, BLACK);
        break;
    case XB_QUIT:
        return -1;
    case XB_FORCE:
        chess->cpu_color = 2;
        break;
    case XB_LEVEL:
        xb_level(chess, rest);
        break;
    case XB_ST:
        chess->moves_per_tc = 0;
        chess->clock_end = 0;
        chess->time_increment = clamp_int(read_s64(rest) * 1000 - 200);
        break;
    case XB_SD: {
        int depth = read_int(rest);
        if (depth > 0)
            chess->max_depth = depth;
        break;
    }
    case XB_TIME: {
        s64 ms = read_s64(rest) * 10;
        chess->clock_end = ms > 0 ? get_ms() + ms : 0;
        break;
    }
    case XB_PING:
        if (next_word(&rest, param))
            printf("pong %s\n", param);
        else
            printf("A ping number is needed.\n");
        break;
    case XB_SETBOARD:
        if (!*rest)
            printf("A valid FEN string is needed.\n");
        else
            new_game(chess, rest, -1);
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
    case XB_NAME:
        strlcpy(chess->opponent_name, rest, sizeof chess->opponent_name);
        break;
    case XB_MEMORY: {
        int mb = read_int(rest);
        if (mb < 8 || mb > 1024) {
            printf("Hash size must be between 8 and 1024 MB.\n");
            break;
        }
        set_hash_size(mb);
        init_hash();
        break;
    }
    case XB_MOVE:
        xb_move(chess, word);
        break;
    default:
        // Commands of the parts of the engine that are still to come.
        unknown(word);
        break;
    }
    return 0;
}
