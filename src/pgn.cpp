// pgn.cpp - importing PGN games into the opening book.
//
// The reader is deliberately small: a game is found by its Result tag, and
// only decisive games are replayed, from the standard position, for the
// first plies the book keeps (games set up from a FEN are left out).
// Comments, variations, move numbers and annotation glyphs are passed over;
// every word goes to the SAN reader, and a word it does not know ends the
// game's import.
#include "pgn.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "game.h"
#include "settings.h"
#include "makemove.h"
#include "notation.h"

static const int PROGRESS_STEPS = 50;

// Lines longer than this end the import of a file: no real collection
// comes near it (a whole game with clock and engine comments on one line
// is some tens of kilobytes), while a file without line ends, such as
// /dev/zero, would otherwise be read for ever.
static const long PGN_MAX_LINE = 1L << 20;

// Where the reader stands in the file it reads: the line (from 1, a CR, an
// LF or a CR LF ending one) and how long the line is so far. Past the
// length limit every read gives the end of the file.
struct LinePlace {
    FILE* fp = nullptr;
    int line = 1;
    long col = 0;
    bool after_cr = false;
    bool too_long = false;
};
static LinePlace place, place_before;

static void start_reading(FILE* fp) {
    place = LinePlace();
    place.fp = fp;
}

static int pgn_getc(FILE* fp) {
    if (place.fp != fp)
        start_reading(fp);
    if (place.too_long)
        return EOF;
    int c = getc(fp);
    place_before = place;
    if (c == '\n' || c == '\r') {
        if (c == '\r' || !place.after_cr)
            place.line++;
        place.after_cr = c == '\r';
        place.col = 0;
    } else if (c != EOF) {
        place.after_cr = false;
        if (++place.col > PGN_MAX_LINE) {
            place.too_long = true;
            return EOF;
        }
    }
    return c;
}

// Put back the character just read (one at most).
static void pgn_ungetc(int c, FILE* fp) {
    ungetc(c, fp);
    place = place_before;
}

// Skip the rest of the line, through its line end.
static void skip_line(FILE* fp) {
    int c;
    while ((c = pgn_getc(fp)) != EOF && c != '\n' && c != '\r') {
    }
}

// Whether a tag line (from its "[") says that the game starts from a set-up
// position: any FEN tag, or SetUp "1".
static bool is_set_up_tag(const char* line) {
    return !strncmp(line, "[FEN ", 5) || !strncmp(line, "[SetUp \"1\"", 10);
}

// The next game's outcome from its Result tag. Set-up tags of the game are
// noted in *set_up: a FEN or SetUp tag sets it, any line that is not a tag
// (movetext, the blank line after the tags) clears it.
static int find_result(FILE* fp, bool* set_up) {
    static const char tag[] = "[Result ";
    const int tag_len = (int)sizeof tag - 1;
    char line[256];
    for (;;) {
        // Only the start of a line is kept, so movetext lines of any length
        // (up to the limit) are passed over.
        bool after_cr = place.fp == fp && place.after_cr;
        int len = 0, c;
        while ((c = pgn_getc(fp)) != EOF && c != '\n' && c != '\r')
            if (len < 255)
                line[len++] = (char)c;
        line[len] = '\0';
        // The LF of a CR LF is no empty line of its own.
        if (c == '\n' && len == 0 && after_cr)
            continue;
        if (!strncmp(line, tag, tag_len)) {
            if (strstr(line, "1-0"))
                return RESULT_WHITE_WINS;
            if (strstr(line, "0-1"))
                return RESULT_BLACK_WINS;
            if (strstr(line, "1/2-1/2"))
                return RESULT_DRAW;
            return RESULT_OTHER;
        }
        if (line[0] != '[')
            *set_up = false;
        else if (is_set_up_tag(line))
            *set_up = true;
        if (c == EOF)
            return RESULT_ERROR;
    }
}

int get_pgn_result(FILE* fp) {
    ASSERT(fp != NULL);
    bool set_up = false;
    return find_result(fp, &set_up);
}

// Skip a comment or a variation whose opening character has been read,
// through its matching closing one. A braced comment is skipped whole
// wherever it stands: a parenthesis inside it is text, not a variation.
static void skip_block(FILE* fp, int open) {
    int close = open == '{' ? '}' : ')';
    int depth = 1, c;
    while (depth > 0 && (c = pgn_getc(fp)) != EOF) {
        if (c == open)
            depth++;
        else if (c == close)
            depth--;
        else if (c == '{')
            skip_block(fp, '{');
    }
}

// read_move, keeping the start of a tag line ("[" and up to 254 more
// characters) in tag when it is given.
static int read_token(char* buf, FILE* fp, char* tag) {
    int c;
    do
        c = pgn_getc(fp);
    while (c != EOF && isspace(c));
    if (c == EOF)
        return -1;
    buf[0] = (char)c;
    buf[1] = '\0';
    if (isalpha(c)) {
        int n = 1;
        while (n < 255 && (c = pgn_getc(fp)) != EOF && !isspace(c))
            buf[n++] = (char)c;
        buf[n] = '\0';
        // Leave the blank after the word unread, so that the file position
        // stays on the word's line (for the line number in the log).
        if (c != EOF && isspace(c))
            pgn_ungetc(c, fp);
        return n;
    }
    if (c == '{' || c == '(')
        skip_block(fp, c);
    else if (c == '[') {
        if (!tag) {
            skip_line(fp);
            return 0;
        }
        int n = 0;
        tag[n++] = '[';
        while ((c = pgn_getc(fp)) != EOF && c != '\n' && c != '\r')
            if (n < 255)
                tag[n++] = (char)c;
        tag[n] = '\0';
    }
    return 0;
}

int read_move(char* buf, FILE* fp) {
    ASSERT(buf != NULL);
    ASSERT(fp != NULL);
    return read_token(buf, fp, nullptr);
}

// Older files write a promotion without "=" ("bxa1Q", "e8N+"): put it in,
// as the SAN reader wants it.
static void add_promotion_sign(char* san) {
    if (san[0] < 'a' || san[0] > 'h')
        return;
    size_t len = strlen(san);
    size_t end = len;
    while (end > 0 && (san[end - 1] == '+' || san[end - 1] == '#'))
        end--;
    if (end < 3 || len >= 255 || !strchr("QRBN", san[end - 1]) || (san[end - 2] != '1' && san[end - 2] != '8'))
        return;
    memmove(san + end, san + end - 1, len - end + 2);
    san[end - 1] = '=';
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

int pgn_to_tree(const char* filename, AvlNode** root, int* set_up_games) {
    ASSERT(filename != NULL);
    ASSERT(root != NULL);
    // A folder is refused (with EISDIR), and so is a device or a pipe that
    // nothing writes to: they would read as empty or block for ever.
    const char* refusal;
    FILE* fp = open_input_file(filename, true, &refusal);
    if (!fp) {
        if (refusal)
            my_error("Can't open PGN file %s: it is %s", filename, refusal);
        else
            my_perror("Can't open PGN file %s", filename);
        return -1;
    }
    start_reading(fp);
    if (settings.book_mode != BOOK_MEM) {
        settings.book_mode = BOOK_MEM;
        printf("Changed book mode to \"book in memory\"\n");
    }
    if (!*root) {
        // A book that can't be used (a folder in its place) was reported at
        // start-up: the import starts a new book, saved beside it at exit.
        if (is_book_file(settings.book_file) && file_exists(settings.book_file)) {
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
    char token[256], tag[256];
    int npos = 0, drawn = 0, set_up_count = 0;
    bool set_up = false;
    for (;;) {
        // A signal to end (or a closed output) stops between games; what
        // was imported is saved with the book as the program ends.
        if (quit_requested())
            break;
        int result = find_result(fp, &set_up);
        if (result == RESULT_ERROR)
            break;
        if (result != RESULT_WHITE_WINS && result != RESULT_BLACK_WINS)
            continue;
        fen_to_board(&board, START_FEN);
        int winner = result == RESULT_WHITE_WINS ? WHITE : BLACK;
        int nplies = 0, len;
        // A game from a set-up position can't be replayed from the start:
        // its moves would put wrong positions into the book. Its FEN tag may
        // stand before the Result tag or after it.
        bool skip = set_up;
        set_up = false;
        while (!skip && nplies < BOOK_MAX_PLY && (len = read_token(token, fp, tag)) >= 0) {
            if (token[0] == '[') {
                // Once moves were read, a tag is the next game's.
                if (nplies > 0) {
                    set_up = is_set_up_tag(tag);
                    break;
                }
                skip = is_set_up_tag(tag);
                continue;
            }
            if (len <= 1)
                continue;
            add_promotion_sign(token);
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
        if (skip)
            set_up_count++;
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
    bool read_error = ferror(fp) != 0;
    int err = errno;
    my_close(fp, filename);
    printf("\n");
    if (place.too_long)
        my_error("Line %d of %s is longer than %ld characters: the rest of the file was not read", place.line,
                 filename, PGN_MAX_LINE);
    else if (read_error) {
        errno = err;
        my_perror("Can't read PGN file %s", filename);
    }
    place = LinePlace();
    if (set_up_games)
        *set_up_games += set_up_count;
    return npos;
}

static void print_set_up_games(int n) {
    if (n > 0)
        printf("%d game%s from a set-up position (FEN tag) %s skipped.\n", n, n == 1 ? "" : "s",
               n == 1 ? "was" : "were");
}

void input_readpgn(GameState* chess, const char* param) {
    ASSERT(chess != NULL);
    ASSERT(param != NULL);
    s64 start = get_ms();
    int set_up = 0;
    int n = pgn_to_tree(param, &chess->book, &set_up);
    printf("PGN file read in %.2f seconds.\n", (double)(get_ms() - start) / 1000.0);
    printf("%d new positions were stored in the book.\n", n > 0 ? n : 0);
    print_set_up_games(set_up);
}

void input_readpgnlist(GameState* chess, const char* param) {
    ASSERT(chess != NULL);
    ASSERT(param != NULL);
    const char* refusal;
    FILE* fp = open_input_file(param, true, &refusal);
    if (!fp) {
        if (refusal)
            my_error("Can't open file %s: it is %s", param, refusal);
        else
            my_perror("Can't open file %s", param);
        return;
    }
    s64 start = get_ms();
    int total = 0, set_up = 0;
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
            int n = pgn_to_tree(line, &chess->book, &set_up);
            if (n > 0)
                total += n;
        }
        if (feof(fp))
            break;
    }
    my_close(fp, param);
    printf("PGN file(s) read in %.2f seconds.\n", (double)(get_ms() - start) / 1000.0);
    printf("%d new positions were stored in the book.\n", total);
    print_set_up_games(set_up);
}
