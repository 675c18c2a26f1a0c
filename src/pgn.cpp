// pgn.cpp - importing PGN games into the opening book.
//
// The reader is deliberately small: a game is found by its Result tag, and
// only decisive games are replayed, from the standard position, for the
// first plies the book keeps. Comments, variations, move numbers and
// annotation glyphs are passed over; every word goes to the SAN reader, and
// a word it does not know ends the game's import.
#include "pgn.h"

#include <cctype>
#include <cstring>

#include "game.h"
#include "main.h"
#include "makemove.h"
#include "notation.h"

static const int PROGRESS_STEPS = 50;

int get_pgn_result(FILE* fp) {
    ASSERT(fp != NULL);
    static const char tag[] = "[Result ";
    const int tag_len = (int)sizeof tag - 1;
    char line[256];
    for (;;) {
        // Only the start of a line is looked at until it is known to be the
        // Result tag, so movetext lines of any length are passed over.
        int len = 0, c;
        bool is_tag = true;
        while ((c = getc(fp)) != EOF && c != '\n' && c != '\r') {
            if (!is_tag || len == 255)
                continue;
            if (len < tag_len && c != tag[len])
                is_tag = false;
            line[len++] = (char)c;
        }
        line[len] = '\0';
        if (is_tag && len >= tag_len) {
            if (strstr(line, "1-0"))
                return RESULT_WHITE_WINS;
            if (strstr(line, "0-1"))
                return RESULT_BLACK_WINS;
            if (strstr(line, "1/2-1/2"))
                return RESULT_DRAW;
            return RESULT_OTHER;
        }
        if (c == EOF)
            return RESULT_ERROR;
    }
}

// Skip a comment or a variation whose opening character has been read,
// through its matching closing one. A braced comment is skipped whole
// wherever it stands: a parenthesis inside it is text, not a variation.
static void skip_block(FILE* fp, int open) {
    int close = open == '{' ? '}' : ')';
    int depth = 1, c;
    while (depth > 0 && (c = getc(fp)) != EOF) {
        if (c == open)
            depth++;
        else if (c == close)
            depth--;
        else if (c == '{')
            skip_block(fp, '{');
    }
}

int read_move(char* buf, FILE* fp) {
    ASSERT(buf != NULL);
    ASSERT(fp != NULL);
    int c;
    do
        c = getc(fp);
    while (c != EOF && isspace(c));
    if (c == EOF)
        return -1;
    buf[0] = (char)c;
    buf[1] = '\0';
    if (isalpha(c)) {
        int n = 1;
        while (n < 255 && (c = getc(fp)) != EOF && !isspace(c))
            buf[n++] = (char)c;
        buf[n] = '\0';
        // Leave the blank after the word unread, so that the file position
        // stays on the word's line (for the line number in the log).
        if (c != EOF && isspace(c))
            ungetc(c, fp);
        return n;
    }
    if (c == '{' || c == '(')
        skip_block(fp, c);
    else if (c == '[')
        clear_buf(fp);
    return 0;
}

int get_line_num(FILE* fp) {
    ASSERT(fp != NULL);
    long pos = ftell(fp);
    rewind(fp);
    int line = 1;
    for (long i = 0; i < pos; i++) {
        int c = getc(fp);
        if (c == EOF || c == 0)
            break;
        if (c == '\n')
            line++;
    }
    fseek(fp, pos, SEEK_SET);
    return line;
}

int pgn_to_tree(const char* filename, AvlNode** root) {
    ASSERT(filename != NULL);
    ASSERT(root != NULL);
    FILE* fp = fopen(filename, "r");
    if (!fp) {
        my_perror("Can't open PGN file %s", filename);
        return -1;
    }
    if (settings.book_mode != BOOK_MEM) {
        settings.book_mode = BOOK_MEM;
        printf("Changed book mode to \"book in memory\"\n");
    }
    if (!*root) {
        if (file_exists(settings.book_file)) {
            printf("Loading opening book to memory...\n");
            book_to_tree(settings.book_file, root);
        } else
            printf("Creating a new opening book...\n");
    }

    long size = 0;
    if (fseek(fp, 0, SEEK_END) == 0)
        size = ftell(fp);
    rewind(fp);
    printf("Reading PGN file %s...\n", filename);
    progressbar(PROGRESS_STEPS, 0);

    // The board keeps a stack of a thousand plies: too large for some stacks.
    static Board board;
    char token[256];
    int npos = 0, drawn = 0;
    for (;;) {
        // A signal to end (or a closed output) stops between games; what
        // was imported is saved with the book as the program ends.
        if (quit_requested())
            break;
        int result = get_pgn_result(fp);
        if (result == RESULT_ERROR)
            break;
        if (result != RESULT_WHITE_WINS && result != RESULT_BLACK_WINS)
            continue;
        fen_to_board(&board, START_FEN);
        int winner = result == RESULT_WHITE_WINS ? WHITE : BLACK;
        int nplies = 0, len;
        while (nplies < BOOK_MAX_PLY && (len = read_move(token, fp)) >= 0) {
            // The next game's tags have begun.
            if (token[0] == '[' && nplies > 0)
                break;
            if (len <= 1)
                continue;
            Move move = san_to_move(&board, token);
            if (move == NULLMOVE) {
                if (settings.use_logfile)
                    update_log("Illegal move in %s: %s, line: %d\n", filename, token, get_line_num(fp));
                break;
            }
            int points = board.color == winner ? 2 : 0;
            make_move(&board, move);
            npos += save_book_pos(board.posp->key, points, root);
            nplies++;
        }
        long pos = ftell(fp);
        if (size > 0 && pos > 0) {
            int p = (int)((s64)pos * PROGRESS_STEPS / size);
            if (p > drawn) {
                progressbar(PROGRESS_STEPS, p > PROGRESS_STEPS ? PROGRESS_STEPS : p);
                drawn = p;
            }
        }
    }
    progressbar(PROGRESS_STEPS, PROGRESS_STEPS);
    my_close(fp, filename);
    printf("\n");
    return npos;
}

void input_readpgn(GameState* chess, const char* param) {
    ASSERT(chess != NULL);
    ASSERT(param != NULL);
    s64 start = get_ms();
    int n = pgn_to_tree(param, &chess->book);
    printf("PGN file read in %.2f seconds.\n", (double)(get_ms() - start) / 1000.0);
    printf("%d new positions were stored in the book.\n", n > 0 ? n : 0);
}

void input_readpgnlist(GameState* chess, const char* param) {
    ASSERT(chess != NULL);
    ASSERT(param != NULL);
    FILE* fp = fopen(param, "r");
    if (!fp) {
        my_perror("Can't open file %s", param);
        return;
    }
    s64 start = get_ms();
    int total = 0;
    char line[256];
    for (;;) {
        if (quit_requested())
            break;
        int len = fgetline(line, sizeof line, fp);
        // A last line without its line end still names a file; an overlong
        // line (cut at 255 characters) ends the list.
        if (len < 0) {
            if (!feof(fp))
                break;
            len = (int)strlen(line);
            if (len >= 255)
                break;
        }
        if (len > 2) {
            int n = pgn_to_tree(line, &chess->book);
            if (n > 0)
                total += n;
        }
        if (feof(fp))
            break;
    }
    my_close(fp, param);
    printf("PGN file(s) read in %.2f seconds.\n", (double)(get_ms() - start) / 1000.0);
    printf("%d new positions were stored in the book.\n", total);
}
