// game.cpp - the play loop and the game in progress: when the engine moves
// and how, the end of the game, and the two records of the games played
// (gamelog.txt for the game in progress, games.pgn for the finished ones).
#include "game.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "book.h"
#include "eval.h"
#include "hash.h"
#include "input.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "xboard.h"
#include "polyglot.h"
#include "smp.h"
#include "strength.h"

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

static const char* GAMELOG = "gamelog.txt";
static const char* PGNFILE = "games.pgn";

bool new_game(GameState* chess, const char* fen, int cpu_color) {
    ASSERT(chess != NULL);
    ASSERT(fen != NULL);
    if (fen_to_board(&chess->board, fen) != 0) {
        printf("Invalid FEN string: %s\n", fen);
        return false;
    }
    chess->cpu_color = cpu_color;
    chess->game_over = false;
    chess->in_book = false;
    chess->nexcluded = 0;
    if (remove(GAMELOG) != 0 && errno != ENOENT)
        my_perror("Can't delete file %s", GAMELOG);
    return true;
}

// A dead position for want of material: no sequence of legal moves can
// mate, so an interface accepts the draw. That is king against king, king
// and one minor piece against the bare king, and any number of bishops
// when they all stand on squares of one colour. Knight against knight, or
// bishop against knight, is not dead: a mate can still be helped along, and
// a claim there is refused as false (the search scores those endings as
// draws on its own).
static bool is_insufficient_material(const Board* board) {
    u64 minors = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        const u64* p = board->pcs[c];
        if (p[PAWN] | p[ROOK] | p[QUEEN])
            return false;
        minors |= p[KNIGHT] | p[BISHOP];
    }
    int nminors = popcount(minors);
    if (nminors <= 1)
        return true;
    constexpr u64 LIGHT = 0xaa55aa55aa55aa55ULL;  // a8 (bit 0) is a light square
    u64 knights = board->pcs[WHITE][KNIGHT] | board->pcs[BLACK][KNIGHT];
    return !knights && ((minors & LIGHT) == 0 || (minors & ~LIGHT) == 0);
}

bool is_game_over(GameState* chess) {
    ASSERT(chess != NULL);
    Board* board = &chess->board;
    MoveList list;
    gen_moves(board, &list);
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
    if (board->posp->fifty >= 100) {
        printf("1/2-1/2 {Draw by 50 move rule}\n");
        return true;
    }
    return false;
}

bool update_game(GameState* chess, Move move) {
    ASSERT(chess != NULL);
    ASSERT(!chess->game_over);
    make_move(&chess->board, move);
    chess->nexcluded = 0;
    if (!chess->xboard)
        print_board(&chess->board);
    if (is_game_over(chess))
        chess->game_over = true;
    return chess->game_over;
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
        if (get_from(m) == get_from(hmove) && get_to(m) == get_to(hmove) && get_prom(m) == get_prom(hmove))
            return m;
    }
    return NULLMOVE;
}

// A move for a search that gave none (stopped before its first iteration
// ended): the table move if there is a legal one, else the first legal move.
static Move get_fallback_move(Board* board) {
    Move move = get_legal_hash_move(board);
    if (move != NULLMOVE)
        return move;
    MoveList list;
    gen_moves(board, &list);
    return list.nmoves ? list.moves[0] : NULLMOVE;
}

static void play_engine_move(GameState* chess, Move move, int score, bool from_book, s64 elapsed);
static bool ponder(GameState* chess);

// The engine is on move: take a book move or search, then play the move.
static void engine_move(GameState* chess) {
    Board* board = &chess->board;
    if (!game_has_room(board)) {
        // A search here would run off the position stack.
        printf("Error (the game is too long, the engine stops playing)\n");
        chess->cpu_color = 2;
        return;
    }
    s64 start = get_ms();
    chess->sd.cmd_type = CMDT_NONE;
    Move move = NULLMOVE;
    int score = 0;
    bool from_book = false;
    if (options.own_book)
        move = get_any_book_move(board, chess->post, chess->book);
    if (move != NULLMOVE) {
        chess->in_book = from_book = true;
    } else {
        score = id_search(chess, NULLMOVE);
        if (chess->sd.cmd_type == CMDT_CANCEL) {
            // The command that stopped the search runs next; until "go" or
            // "playother" the engine plays neither side.
            chess->cpu_color = 2;
            return;
        }
        move = chess->sd.best_move;
        chess->in_book = false;
    }
    play_engine_move(chess, move, score, from_book, get_ms() - start);
}

// The move the engine has chosen (book or search), printed and played; a
// search that gave none plays a fallback, a hopeless score resigns.
static void play_engine_move(GameState* chess, Move move, int score, bool from_book, s64 elapsed) {
    Board* board = &chess->board;
    if (from_book)
        chess->ponder_move = NULLMOVE;  // no search has expected a reply
    int log_score = score;
    if (move == NULLMOVE) {
        move = get_fallback_move(board);
        if (move == NULLMOVE) {
            // Mate or stalemate already on the board (a set-up position).
            if (is_game_over(chess))
                chess->game_over = true;
            return;
        }
        log_score = VAL_NONE;  // no search result stands behind this move
    }
    int own_score = board->color == WHITE ? score : -score;
    if (!from_book && own_score < -VAL_MATE_THRESHOLD) {
        printf(board->color == WHITE ? "0-1 {White resigns}\n" : "1-0 {Black resigns}\n");
        chess->game_over = true;
        return;
    }
    char str[8];
    move_to_str(move, str);
    printf("move %s\n", str);
    if (chess->debug && !from_book && chess->sd.nnodes != 0) {
        print_search_data(&chess->sd, elapsed);
        printf("Score: %d\n", score);
    }
    char san[256];
    move_to_san(san, board, move);
    update_game_log(chess, san, log_score, from_book);
    update_game(chess, move);
}

namespace {

// Thinking on the opponent's time (Xboard "hard"): a search of the
// position after the reply the engine expects, without a clock. When that
// reply comes, the search goes on as the engine's own with its time budget
// from then on; any other move or a command that cuts a search ends it
// with no move, and the engine then thinks on the real position.
class PonderHooks final : public SearchHooks {
public:
    PonderHooks(GameState* chess, Move guess) : chess_(chess), guess_(guess) {}
    int poll() override {
        int type = get_cmd_type(chess_);
        if (!hit_ && !options.ponder)
            return CMDT_CANCEL;  // "easy" has come: no more pondering
        if (type == CMDT_FINISH && !hit_) {
            // "?" asks for a move, but the engine is not on move.
            ninput--;
            return CMDT_NO_INPUT;
        }
        if (type != CMDT_CANCEL || hit_)
            return type;
        char word[256];
        split_command(last_input, word);
        if (!is_move_str(word) || str_to_move(&chess_->board, word) != guess_)
            return CMDT_CANCEL;
        // The expected reply: it is played, and the search is the
        // engine's own from now on.
        ninput--;
        play_user_move(chess_, guess_, word);
        hit_ = true;
        if (chess_->game_over || chess_->board.color != chess_->cpu_color)
            return CMDT_CANCEL;
        SearchLimits limits;
        s64 now = get_ms();
        get_search_limits(chess_, now, &limits);
        // The time already spent on this position counts toward the share.
        SearchState* sd = &chess_->sd;
        s64 soft = sd->start_time + (limits.soft_limit - now);
        sd->soft_limit = soft > now ? soft : now;
        sd->hard_limit = limits.hard_limit;
        // What the pondering has found so far is shown now.
        if (chess_->post && last_depth_ > 1)
            print_pv_line(chess_, last_depth_, last_score_, now - sd->start_time, last_nodes_, &last_pv_);
        return CMDT_NONE;
    }
    void on_iteration(const SearchInfo& info) override {
        // Lines are shown once the search is the engine's own: before,
        // they would start from a move not yet played.
        if (hit_ && chess_->post && info.depth > 1)
            print_pv_line(chess_, info.depth, info.score, info.elapsed_ms, info.nodes, info.pv);
        if (!hit_) {
            last_depth_ = info.depth;
            last_score_ = info.score;
            last_nodes_ = info.nodes;
            last_pv_ = *info.pv;
        }
    }
    void on_bestmove(Move best, Move ponder) override {
        (void)best;
        chess_->ponder_move = ponder;
    }
    bool hit() const { return hit_; }

private:
    GameState* chess_;
    Move guess_;
    bool hit_ = false;
    // The last iteration finished while pondering.
    int last_depth_ = 0, last_score_ = 0;
    u64 last_nodes_ = 0;
    PvLine last_pv_;
};

}  // namespace

// Ponder after the engine's move; true when the expected reply came and
// the engine has answered it (then it may ponder again).
static bool ponder(GameState* chess) {
    // A limited strength never ponders: the limit is per move.
    if (!options.ponder || strength_elo() || !chess->xboard || chess->analyze || chess->game_over ||
        chess->board.color == chess->cpu_color || chess->cpu_color != !chess->board.color)
        return false;
    Board* board = &chess->board;
    Move guess = NULLMOVE;
    MoveList list;
    gen_moves(board, &list);
    for (int i = 0; i < list.nmoves; i++)
        if (list.moves[i] == chess->ponder_move)
            guess = chess->ponder_move;
    if (guess == NULLMOVE)
        guess = get_legal_hash_move(board);
    if (guess == NULLMOVE || !game_has_room(board) || board->nplies + 1 >= MAX_GAME_PLIES)
        return false;
    chess->ponder_move = guess;  // what "hint" names meanwhile
    static Board after;
    copy_board(&after, board);
    make_move(&after, guess);
    s64 start = get_ms();
    SearchLimits limits;
    init_search_limits(&limits);
    limits.start_time = start;
    limits.max_depth = chess->max_depth;
    PonderHooks hooks(chess, guess);
    SearchWorker* w = &chess->worker;
    chess->sd.stop = false;
    chess->sd.cmd_type = CMDT_NONE;
    init_worker(w, &chess->sboard, &chess->sd, pawn_hash);
    w->limits = &limits;
    w->hooks = &hooks;
    set_search_threads(settings.cores);
    int result = search_position(w, &after);
    w->limits = nullptr;
    w->hooks = nullptr;
    if (!hooks.hit() || chess->game_over || chess->board.color != chess->cpu_color)
        return false;  // no move: the play loop reads the waiting command or the next line
    if (chess->sd.cmd_type == CMDT_CANCEL) {
        chess->cpu_color = 2;  // as after any cancelled search
        return false;
    }
    int score = chess->board.color == BLACK ? -result : result;
    chess->in_book = false;
    play_engine_move(chess, chess->sd.best_move, score, false, get_ms() - start);
    return true;
}

void main_loop(GameState* chess) {
    ASSERT(chess != NULL);
    // The search looks for waiting input with select() on descriptor 0,
    // which cannot see lines already pulled into a stdio buffer; unbuffered
    // reading leaves every unread line in the pipe where select() sees it.
    setvbuf(stdin, nullptr, _IONBF, 0);
    for (;;) {
        if (chess->board.color == chess->cpu_color && !chess->game_over) {
            engine_move(chess);
            while (ponder(chess)) {
            }
            continue;
        }
        if (read_input(chess))
            break;
    }
}

int analyze_mode(GameState* chess) {
    ASSERT(chess != NULL);
    chess->sd.cmd_type = CMDT_NONE;
    int cmd_type = CMDT_NONE;
    while (chess->analyze) {
        // "new" and "setboard" give the engine a side; analysis plays none.
        chess->cpu_color = 2;
        if (chess->game_over || cmd_type == CMDT_CANCEL) {
            if (read_input(chess)) {
                chess->analyze = false;
                return -1;
            }
            chess->sd.cmd_type = cmd_type = CMDT_NONE;
        } else if (!game_has_room(&chess->board)) {
            printf("Error (the game is too long to analyze)\n");
            chess->sd.cmd_type = cmd_type = CMDT_CANCEL;
        } else {
            id_search(chess, NULLMOVE);
            cmd_type = chess->sd.cmd_type;
            // A search that ended by itself is not repeated on the same
            // position: wait for input instead.
            if (cmd_type == CMDT_NONE)
                chess->sd.cmd_type = cmd_type = CMDT_CANCEL;
        }
    }
    return 0;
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
    if (board->color == WHITE)
        fprintf(fp, "\n%d.", board->nplies / 2 + 1);
    fprintf(fp, " %s", san);
    if (from_book)
        fprintf(fp, " {book}");
    else if (score != VAL_NONE) {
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
        my_close(pgn, PGNFILE);
        return;
    }
    char date[256];
    get_date_for_pgn(date);
    fprintf(pgn, "[Event \"?\"]\n[Site \"?\"]\n[Date \"%s\"]\n[Round \"?\"]\n", date);
    write_pgn_tag(pgn, "White", white);
    write_pgn_tag(pgn, "Black", black);
    write_pgn_tag(pgn, "Result", result);
    for (int c; (c = fgetc(log)) != EOF;)
        fputc(c, pgn);
    my_close(log, GAMELOG);
    fprintf(pgn, " %s\n\n\n", result);
    my_close(pgn, PGNFILE);
}
