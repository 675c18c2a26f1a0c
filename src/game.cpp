// game.cpp - the game in progress: setting it up, playing a move, the end
// of the game, and the two records of the games played (gamelog.txt for
// the game in progress, games.pgn for the finished ones).
#include "game.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cmdline.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "settings.h"

// Keeps one GameState moving from set-up to result and writes its moves to disk as they are
// played. new_game fills the board from a FEN and removes the old move log; play_user_move then
// checks a move, logs it and hands it to update_game, which makes it and asks is_game_over for a
// verdict. The log is written before the move is made, because notation and numbering are taken
// from the board as it stands before the move. log_game later copies the logged moves under a set
// of PGN tags.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

static const char* GAMELOG = "gamelog.txt";
static const char* PGNFILE = "games.pgn";

bool new_game(GameState* chess, const char* fen, int cpu_color) {
    ASSERT(chess != NULL);
    ASSERT(fen != NULL);
    if (fen_to_board(&chess->board, fen) != 0) {
        if (const char* why = fen_castle_refusal())
            printf("Invalid FEN string: %s (%s)\n", shown(fen).c_str(), why);
        else
            printf("Invalid FEN string: %s\n", shown(fen).c_str());
        // A refused FEN leaves cpu_color, game_over and the move log as they were; only this flag
        // records the failure, and the next accepted FEN clears it.
        chess->position_refused = true;
        return false;
    }
    chess->position_refused = false;
    chess->cpu_color = cpu_color;
    chess->game_over = false;
    chess->in_book = false;
    chess->nexcluded = 0;
    // Moves are only ever appended to the log, so it has to go here or the new game would continue
    // the old one's text. ENOENT just means that nothing was logged yet.
    if (remove(GAMELOG) != 0 && errno != ENOENT)
        my_perror("Can't delete file %s", GAMELOG);
    return true;
}

bool is_game_over(GameState* chess) {
    ASSERT(chess != NULL);
    Board* board = &chess->board;
    MoveList list;
    gen_moves(board, &list);
    // Tested before the draw rules, so a mate delivered by the move that brings the fifty-move
    // count to 100 is still a win. board->color is the side to move, hence the side that is mated.
    if (list.nmoves == 0) {
        if (!board->posp->in_check)
            printf("1/2-1/2 {Stalemate}\n");
        else if (board->color == BLACK)
            printf("1-0 {White mates}\n");
        else
            printf("0-1 {Black mates}\n");
        return true;
    }
    if (get_nrepeats(board, 3) >= 2) {
        printf("1/2-1/2 {Draw by repetition}\n");
        return true;
    }
    if (is_insufficient_material(board)) {
        printf("1/2-1/2 {Insufficient mating material}\n");
        return true;
    }
    // The count is in single moves of either side: 100 of them are 50 by each.
    if (board->posp->fifty >= 100) {
        printf("1/2-1/2 {Draw by 50 move rule}\n");
        return true;
    }
    return false;
}

bool update_game(GameState* chess, Move move) {
    ASSERT(chess != NULL);
    ASSERT(!chess->game_over);
    // Neither legality nor room on the position stack is tested here; play_user_move does both
    // before calling.
    make_move(&chess->board, move);
    chess->nexcluded = 0;
    if (!chess->xboard)
        print_board(&chess->board);
    if (is_game_over(chess))
        chess->game_over = true;
    return chess->game_over;
}

void play_user_move(GameState* chess, Move move, const char* word) {
    ASSERT(chess != NULL);
    ASSERT(word != NULL);
    Board* board = &chess->board;
    if (chess->game_over) {
        printf("Error (the game is over, move rejected)\n");
        return;
    }
    if (move == NULLMOVE) {
        printf("Illegal move: %s\n", shown(word).c_str());
        return;
    }
    if (!game_has_room(board)) {
        printf("Error (the game is too long, move rejected)\n");
        return;
    }
    char san[256];
    move_to_san(san, board, move);
    // Must come before update_game: afterwards the other side would be to move, and the log would
    // number Black's moves instead of White's.
    update_game_log(chess, san, VAL_NONE, false);
    update_game(chess, move);
}

Move get_legal_hash_move(Board* board) {
    ASSERT(board != NULL);
    Move hmove = get_hash_move(board->posp->key);
    if (hmove == NULLMOVE)
        return NULLMOVE;
    // Another position may own the entry: only a move of this position's
    // legal list is trusted.
    MoveList list;
    gen_moves(board, &list);
    for (int i = 0; i < list.nmoves; i++) {
        Move m = list.moves[i];
        // The generated move is returned rather than the table's word, so anything it holds beyond
        // these three fields comes from the generator.
        if (get_from(m) == get_from(hmove) && get_to(m) == get_to(hmove) && get_prom(m) == get_prom(hmove))
            return m;
    }
    return NULLMOVE;
}

void update_game_log(GameState* chess, const char* san, int score, bool from_book) {
    ASSERT(chess != NULL);
    ASSERT(san != NULL);
    if (!settings.use_logfile)
        return;
    const Board* board = &chess->board;
    FILE* fp = fopen(GAMELOG, "a");
    if (!fp) {
        my_perror("Can't open file %s", GAMELOG);
        return;
    }
    // White's move starts a numbered line and Black's reply joins it, as in "12. Nf3 {+0.35} Nc6
    // {-0.20}", where the scores were 35 and -20.
    if (board->color == WHITE)
        fprintf(fp, "\n%" PRId64 ".", get_move_number(board));
    fprintf(fp, " %s", san);
    if (from_book)
        fprintf(fp, " {book}");
    else if (score != VAL_NONE) {
        // "%.2f" prints a minus sign by itself but no plus, so the plus is added here; 0 prints as
        // 0.00.
        if (score > 0)
            fprintf(fp, " {+%.2f}", score / 100.0);
        else
            fprintf(fp, " {%.2f}", score / 100.0);
    }
    my_close(fp, GAMELOG);
}

void get_date_for_pgn(char* date) {
    ASSERT(date != NULL);
    time_t now = time(nullptr);
    struct tm tm_now;
    // When strftime returns 0 the buffer's contents are undefined, so the fallback text overwrites
    // it and the caller still gets a terminated string.
    if (now == (time_t)-1 || !localtime_r(&now, &tm_now) || !strftime(date, 256, "%Y.%m.%d", &tm_now)) {
        my_perror("Couldn't get local time");
        strlcpy(date, "<no date>", 256);
    }
}

// A PGN tag line, with the quotes and backslashes of the value escaped: an
// opponent named Evil"] must not end the tag early.
static void write_pgn_tag(FILE* fp, const char* name, const char* value) {
    fprintf(fp, "[%s \"", name);
    for (const char* p = value; *p; p++) {
        // A name written A"B comes out as A\"B.
        if (*p == '"' || *p == '\\')
            fputc('\\', fp);
        fputc(*p, fp);
    }
    fputs("\"]\n", fp);
}

void log_game(const char* result, const char* white, const char* black) {
    ASSERT(result != NULL);
    ASSERT(white != NULL);
    ASSERT(black != NULL);
    if (!settings.use_logfile)
        return;
    FILE* pgn = fopen(PGNFILE, "a");
    if (!pgn) {
        my_perror("Can't open file %s", PGNFILE);
        return;
    }
    FILE* log = fopen(GAMELOG, "r");
    if (!log) {
        my_perror("Can't open file %s", GAMELOG);
        // Nothing has been written to the PGN file yet, so a missing log leaves no half-finished
        // game there.
        my_close(pgn, PGNFILE);
        return;
    }
    char date[256];
    get_date_for_pgn(date);
    fprintf(pgn, "[Event \"?\"]\n[Site \"?\"]\n[Date \"%s\"]\n[Round \"?\"]\n", date);
    write_pgn_tag(pgn, "White", white);
    write_pgn_tag(pgn, "Black", black);
    write_pgn_tag(pgn, "Result", result);
    // c is an int so that EOF stays distinct from a 0xff byte.
    for (int c; (c = fgetc(log)) != EOF;)
        fputc(c, pgn);
    my_close(log, GAMELOG);
    // PGN ends the moves with the result again, matching the Result tag; the blank lines set off
    // the next game.
    fprintf(pgn, " %s\n\n\n", result);
    my_close(pgn, PGNFILE);
}
