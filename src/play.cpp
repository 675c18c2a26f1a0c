// play.cpp - the console's and Xboard's play: when the engine moves and
// how (book or search), thinking on the opponent's time, the analysis, and
// the search of the game position with its input polling and thinking
// lines.
#include "play.h"

#include <cstdio>
#include <cstring>

#include "book.h"
#include "engine.h"
#include "game.h"
#include "hash.h"
#include "cmdline.h"
#include "reader.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "polyglot.h"
#include "strength.h"
#include "timeman.h"

// A line waiting on standard input, read and classified the moment the
// search looks. Only lines that have fully arrived count; the look never
// waits, and a closed input answers "quit".
static int poll_input(GameState* chess) { return get_cmd_type(chess); }

namespace {

// The console's and Xboard's side of a search of the game: commands are
// read while the engine thinks, and finished iterations are posted. The
// move itself is played (and printed) by the play loop.
class GameHooks final : public SearchHooks {
public:
    explicit GameHooks(GameState* chess) : chess_(chess) {}
    int poll() override { return poll_input(chess_); }
    void on_iteration(const SearchInfo& info) override {
        if (chess_->post && info.depth > 1)
            print_pv_line(chess_, info.depth, info.score, info.elapsed_ms, info.nodes, info.pv);
    }
    // The move played beat the last line posted: its line is posted last.
    void on_final_line(const SearchInfo& info) override { on_iteration(info); }
    void on_bestmove(Move best, Move ponder) override {
        (void)best;
        chess_->ponder_move = ponder;
    }

private:
    GameState* chess_;
};

}  // namespace

void print_thinking_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes) {
    ASSERT(chess != NULL);
    print_pv_line(chess, depth, score, elapsed_ms, nodes, &chess->sd.pv);
}

void print_pv_line(GameState* chess, int depth, int score, s64 elapsed_ms, u64 nodes, const PvLine* pv) {
    ASSERT(chess != NULL);
    // One write per line, so that an interface never reads half of one.
    char buf[4096];
    size_t len;
    if (chess->xboard) {
        len = (size_t)snprintf(buf, sizeof buf, "%d %d %d %" PRIu64, depth, score, (int)(elapsed_ms / 10), nodes);
    } else {
        len = (size_t)snprintf(buf, sizeof buf, "%2d  %s%.2f  %.2d:%.2d  %10" PRIu64 " ", depth, score >= 0 ? "+" : "",
                               score / 100.0, (int)(elapsed_ms / 60000), (int)(elapsed_ms % 60000 / 1000), nodes);
    }
    // The line as searched, then as far as the table knows it, as many
    // moves as the depth; a mate's up to the mate.
    Board* pv_board = &chess->worker.pv_board;
    PvLine line = *pv;
    int n = depth < MAX_SEARCH_PLY ? depth : MAX_SEARCH_PLY;
    if (is_mate_score(score)) {
        extend_mate_line(pv_board, &chess->board, score, &line);
        if (line.count > n)
            n = line.count;
    }
    copy_root_board(pv_board, &chess->board);
    for (int j = 0; j < n && len < sizeof buf - 300; j++) {
        Move m = j < line.count ? line.moves[j] : get_hash_move(pv_board->posp->key);
        if (m == NULLMOVE)
            break;
        MoveList list;
        gen_moves(pv_board, &list);
        if (!list_has(&list, m))
            break;  // a key collision in the table
        char san[256];
        move_to_san(san, pv_board, m);
        len += (size_t)snprintf(buf + len, sizeof buf - len, " %s", san);
        make_move(pv_board, m);
    }
    printf("%s\n", buf);
}

int search_game(GameState* chess, Move target) {
    ASSERT(chess != NULL);
    SearchLimits limits;
    get_search_limits(chess, get_ms(), &limits);
    limits.target = target;
    GameHooks hooks(chess);
    // A limited strength holds for the games the engine plays, not for
    // analysis.
    int result = chess->analyze ? engine_search(chess, &chess->board, &limits, &hooks)
                                : engine_play_search(chess, &chess->board, &limits, &hooks, 1);
    // From White's point of view.
    return chess->board.color == BLACK ? -result : result;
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
    if (chess->position_refused) {
        // The board is not the interface's: a move of it would be one of
        // another position.
        printf("Error (the last position was refused, the engine does not move)\n");
        chess->cpu_color = NEITHER_SIDE;
        return;
    }
    if (!game_has_room(board)) {
        // A search here would run off the position stack.
        printf("Error (the game is too long, the engine stops playing)\n");
        chess->cpu_color = NEITHER_SIDE;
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
        score = search_game(chess, NULLMOVE);
        if (chess->sd.cmd_type == CMDT_CANCEL) {
            // The command that stopped the search runs next; until "go" or
            // "playother" the engine plays neither side.
            chess->cpu_color = NEITHER_SIDE;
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
    move_to_xboard(board, move, str);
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
        TimeBudget b = count_spent_time({limits.soft_limit, limits.hard_limit}, sd->start_time, now);
        sd->soft_limit = b.soft_limit;
        sd->hard_limit = b.hard_limit;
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
    void on_final_line(const SearchInfo& info) override { on_iteration(info); }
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
    // A limited strength never ponders: its limit is per move.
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
    limits.style = options.search_style;
    limits.start_time = start;
    limits.max_depth = chess->max_depth;
    PonderHooks hooks(chess, guess);
    chess->sd.cmd_type = CMDT_NONE;
    int result = engine_search(chess, &after, &limits, &hooks);
    if (!hooks.hit() || chess->game_over || chess->board.color != chess->cpu_color)
        return false;  // no move: the play loop reads the waiting command or the next line
    if (chess->sd.cmd_type == CMDT_CANCEL) {
        chess->cpu_color = NEITHER_SIDE;  // as after any cancelled search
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
        chess->cpu_color = NEITHER_SIDE;
        if (chess->game_over || cmd_type == CMDT_CANCEL) {
            if (read_input(chess)) {
                chess->analyze = false;
                return -1;
            }
            chess->sd.cmd_type = cmd_type = CMDT_NONE;
        } else if (chess->position_refused) {
            printf("Error (the last position was refused, nothing to analyze)\n");
            chess->sd.cmd_type = cmd_type = CMDT_CANCEL;
        } else if (!game_has_room(&chess->board)) {
            printf("Error (the game is too long to analyze)\n");
            chess->sd.cmd_type = cmd_type = CMDT_CANCEL;
        } else {
            search_game(chess, NULLMOVE);
            cmd_type = chess->sd.cmd_type;
            // A search that ended by itself is not repeated on the same
            // position: wait for input instead.
            if (cmd_type == CMDT_NONE)
                chess->sd.cmd_type = cmd_type = CMDT_CANCEL;
        }
    }
    return 0;
}

