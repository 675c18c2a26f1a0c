// uci.cpp - the UCI protocol. The interface owns the game: it sends the
// whole position with every move and asks for one search at a time; the
// engine answers each "go" with exactly one "bestmove". While a search
// runs, the lines that arrive are read between its nodes: "isready" is
// answered at once, "stop" and "ponderhit" act on the search, and commands
// that start something new end the search first and run after its answer.
#include "uci.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "book.h"
#include "cmdline.h"
#include "debug.h"
#include "engine.h"
#include "eval.h"
#include "game.h"
#include "hash.h"
#include "cmdline.h"
#include "linereader.h"
#include "settings.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "polyglot.h"
#include "search.h"
#include "smp.h"
#include "timeman.h"

void compact_history(Board* board) {
    int keep = board->posp->fifty;
    if (keep > board->nplies)
        keep = board->nplies;
    // Past a hundred plies without a capture or pawn move the game is drawn
    // anyway; a few more are kept for the repetitions the search may see.
    if (keep > 256)
        keep = 256;
    memmove((void*)board->pos, (const void*)(board->posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
    board->ply_base += board->nplies - keep;  // the move number stays
    board->nplies = keep;
    board->posp = &board->pos[keep];
}

namespace {

// Tokens are separated by any run of white space.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

// The words of a line; *starts, when given, gets where each one begins.
std::vector<std::string> split_words(const std::string& line, std::vector<size_t>* starts = nullptr) {
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && is_white(line[i]))
            i++;
        size_t start = i;
        while (i < n && !is_white(line[i]))
            i++;
        if (i > start) {
            words.emplace_back(line, start, i - start);
            if (starts)
                starts->push_back(start);
        }
    }
    return words;
}

void info_string(const std::string& text) { printf("info string %s\n", text.c_str()); }

// A time or count of a "go": a whole number; negative clocks (some
// interfaces send them once the time is used up) count as 0, and huge
// values are held to what the clock arithmetic can take.
bool read_number(const std::string& text, s64* out) {
    const char* s = text.c_str();
    char* end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (!*s || *end)
        return false;
    const s64 max = (s64)1 << 40;
    if (errno == ERANGE || v > max)
        v = v < 0 ? 0 : max;
    *out = v < 0 ? 0 : v;
    return true;
}

class Uci;

// The protocol's side of a search: the lines that arrive while it runs,
// and its lines of information.
class UciHooks final : public SearchHooks {
public:
    explicit UciHooks(Uci* uci) : uci_(uci) {}
    int poll() override;
    void on_iteration(const SearchInfo& info) override;
    void on_new_best(const SearchInfo& info) override;
    void on_final_line(const SearchInfo& info) override;
    void on_root_move(int depth, Move move, int number) override;
    void on_progress(const SearchInfo& info) override;
    void on_bestmove(Move best, Move ponder) override;

private:
    Uci* uci_;
};

class Uci {
public:
    explicit Uci(GameState* chess) : chess_(chess) {}
    int run();

private:
    friend class UciHooks;
    enum { RUN_ON, RUN_QUIT };

    void announce();
    int execute(const std::string& line);
    void position(const std::vector<std::string>& words);
    void go(const std::vector<std::string>& words);
    void setoption(const std::string& line);
    // During a search: handle a line that has arrived; returns the
    // command type the search acts on.
    int during_search(const std::string& line);
    void wait_for_stop();
    void ponderhit();
    void print_info(const SearchInfo& info, bool lower);
    void print_final_info();
    void print_bestmove();
    Move expected_reply(Move best);
    // The next line: one put off during a search, or one from the input.
    bool next_line(std::string* line);

    GameState* chess_;
    std::deque<std::string> queued_;    // put off until the search has answered
    bool quit_ = false;

    // The search in progress.
    bool searching_ = false;
    bool infinite_ = false;             // "go infinite": the answer waits for "stop"
    bool pondering_ = false;            // "go ponder" before its "ponderhit"
    bool stopped_ = false;              // "stop" or "ponderhit" has come (or a new command)
    Move best_ = NULLMOVE, ponder_ = NULLMOVE;
    s64 start_ = 0;                     // when the search began
    // The last line with a score that was sent, and the last of the best
    // line (multipv 1): the search's final line repeats the latter with the
    // final counts, unless it would say again what the former said.
    struct SentLine {
        bool any;
        int depth, seldepth, score, multipv;
        bool lower, upper;
        u64 nodes;
        PvLine pv;
    };
    SentLine last_sent_{}, last_best_{};
    // The clock of a ponder search, for its budget once it is hit.
    UciClock clock_ = {-1, 0, 0, -1};
};

int UciHooks::poll() {
    // Every line that has come is handled now, so that a burst of
    // "isready" is answered in one look and none waits for the next.
    for (;;) {
        const char* text;
        size_t len;
        int r = quit_requested() ? INPUT_END : input_next_line(&text, &len, false);
        if (r == INPUT_NONE)
            return CMDT_NO_INPUT;
        if (r == INPUT_END) {
            uci_->quit_ = true;
            uci_->stopped_ = true;
            return CMDT_FINISH;
        }
        int type = uci_->during_search(std::string(text, len));
        if (type == CMDT_FINISH || type == CMDT_CANCEL)
            return type;
    }
}

void UciHooks::on_iteration(const SearchInfo& info) { uci_->print_info(info, false); }

void UciHooks::on_new_best(const SearchInfo& info) { uci_->print_info(info, info.bound == HASH_LOWER); }

// The move played beat the last iteration's line. Its line was shown
// already when it came as a new best move (the final counts follow in the
// search's last line); else it is shown now.
void UciHooks::on_final_line(const SearchInfo& info) {
    const Uci::SentLine& b = uci_->last_best_;
    const bool lower = info.bound == HASH_LOWER, upper = info.bound == HASH_UPPER;
    if (b.any && b.pv.count && b.pv.moves[0] == info.pv->moves[0] && b.score == info.score && b.lower == lower &&
        b.upper == upper)
        return;
    uci_->print_info(info, lower);
}

// As interfaces expect them: the root move in search once the search has
// run a second (before, the lines would only flood the interface).
void UciHooks::on_root_move(int depth, Move move, int number) {
    if (get_ms() - uci_->start_ < 1000)
        return;
    char m[8];
    move_to_uci(&uci_->chess_->board, move, m);
    printf("info depth %d currmove %s currmovenumber %d\n", depth, m, number);
}

void UciHooks::on_progress(const SearchInfo& info) {
    s64 t = info.elapsed_ms > 0 ? info.elapsed_ms : 0;
    u64 nps = info.nodes * 1000 / (u64)(t > 0 ? t : 1);
    printf("info nodes %" PRIu64 " nps %" PRIu64 " hashfull %d time %" PRId64 "\n", info.nodes, nps,
           hash_permille_used(), t);
}

void UciHooks::on_bestmove(Move best, Move ponder) {
    uci_->best_ = best;
    uci_->ponder_ = ponder;
}

void Uci::announce() {
    printf("id name %s %s\n", VANTLE_NAME, VANTLE_VERSION);
    printf("id author Orvel Durnwexel\n");
    print_uci_options();
    printf("uciok\n");
    start_uci_notices();  // what start-up had to say, then all later notices
}

bool Uci::next_line(std::string* line) {
    if (!queued_.empty()) {
        *line = queued_.front();
        queued_.pop_front();
        return true;
    }
    for (;;) {
        if (quit_requested())
            return false;
        const char* text;
        size_t len;
        int r = input_next_line(&text, &len, true);
        if (r == INPUT_LINE) {
            line->assign(text, len);
            return true;
        }
        if (r == INPUT_END)
            return false;
    }
}

int Uci::run() {
    announce();
    std::string line;
    while (!quit_ && next_line(&line))
        if (execute(line) == RUN_QUIT)
            break;
    return -1;
}

int Uci::execute(const std::string& line) {
    std::vector<std::string> words = split_words(line);
    if (words.empty())
        return RUN_ON;
    const std::string& cmd = words[0];
    if (cmd == "quit")
        return RUN_QUIT;
    if (cmd == "uci")
        announce();
    else if (cmd == "isready")
        printf("readyok\n");
    else if (cmd == "ucinewgame") {
        clear_hash_table();
        clear_pawn_hash();
        new_game(chess_, START_FEN, NEITHER_SIDE);
    } else if (cmd == "position")
        position(words);
    else if (cmd == "go")
        go(words);
    else if (cmd == "setoption")
        setoption(line);
    else if (cmd == "debug") {
        if (words.size() >= 2 && (words[1] == "on" || words[1] == "off"))
            chess_->debug = words[1] == "on";
        else
            info_string("debug needs on or off");
    } else if (cmd == "stop") {
        // Nothing runs: nothing to do (interfaces send it to be sure).
    } else if (cmd == "ponderhit")
        info_string("ponderhit without a ponder search: ignored");
    else if (cmd == "eval")
        print_evals(&chess_->board);
    else if (cmd == "register")
        info_string("no registration needed");
    else
        info_string("unknown command: " + shown(cmd));
    return quit_ ? RUN_QUIT : RUN_ON;
}

void Uci::position(const std::vector<std::string>& words) {
    // The new position is built aside and replaces the old one only whole.
    // A refused one leaves the interface with a position the engine does
    // not have: until the next good one, "go" answers no move.
    chess_->position_refused = true;
    static Board board;
    size_t i = 1;
    if (i < words.size() && words[i] == "startpos") {
        fen_to_board(&board, START_FEN);
        i++;
    } else if (i < words.size() && words[i] == "fen") {
        std::string fen;
        for (i++; i < words.size() && words[i] != "moves"; i++)
            fen += (fen.empty() ? "" : " ") + words[i];
        if (fen.empty() || fen_to_board(&board, fen.c_str()) != 0) {
            const char* why = fen_castle_refusal();
            info_string(std::string("invalid FEN") + (why ? std::string(" (") + why + ")" : "") +
                        ", no position until a valid one: " + shown(fen));
            return;
        }
    } else {
        info_string("position needs startpos or fen; no position until a valid one");
        return;
    }
    if (i < words.size()) {
        if (words[i] != "moves") {
            info_string("position: moves expected, not " + shown(words[i]) + "; no position until a valid one");
            return;
        }
        const size_t first = i + 1;
        for (i++; i < words.size(); i++) {
            Move m = str_to_move(&board, words[i].c_str());
            if (m == NULLMOVE || m == NOT_A_MOVE) {
                info_string("illegal move " + shown(words[i]) + " (move " + std::to_string(i - first + 1) +
                            " of the list), no position until a valid one");
                return;
            }
            if (board.nplies >= MAX_GAME_PLIES - 1)
                compact_history(&board);
            make_move(&board, m);
        }
    }
    if (board.nplies >= MAX_GAME_PLIES - 1)
        compact_history(&board);
    copy_board(&chess_->board, &board);
    chess_->game_over = false;
    chess_->nexcluded = 0;
    chess_->position_refused = false;
}

void Uci::setoption(const std::string& line) {
    std::vector<size_t> starts;
    std::vector<std::string> words = split_words(line, &starts);
    size_t i = 1;
    if (i >= words.size() || words[i] != "name") {
        info_string("setoption needs: setoption name NAME [value VALUE]");
        return;
    }
    // The name's words, however they are separated, match the option's
    // words with single blanks ("Book File").
    std::string name, value;
    for (i++; i < words.size() && words[i] != "value"; i++)
        name += (name.empty() ? "" : " ") + words[i];
    if (i + 1 < words.size()) {
        // The value is the rest of the line as sent, from its first word:
        // a path may hold blanks.
        size_t end = line.size();
        while (end > starts[i + 1] && is_white(line[end - 1]))
            end--;
        value = line.substr(starts[i + 1], end - starts[i + 1]);
    }
    if (name.empty()) {
        info_string("setoption needs an option name");
        return;
    }
    std::string error;
    if (!set_option(chess_, name, value, &error))
        info_string(error + "; nothing changed");
    else if (chess_->debug && !strcasecmp(name.c_str(), "Threads"))
        info_string("Search threads: " + std::to_string(settings.search_threads));
}

Move Uci::expected_reply(Move best) {
    if (!best)
        return NULLMOVE;
    static Board board;
    copy_board(&board, &chess_->board);
    make_move(&board, best);
    return get_legal_hash_move(&board);
}

void Uci::go(const std::vector<std::string>& words) {
    s64 now = get_ms();
    // depth, nodes and mate stay -1 when not given (no limit); a given one
    // of 0 or less is the smallest limit there is, not none.
    s64 wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0, depth = -1, nodes = -1, mate = -1, movetime = -1;
    bool infinite = false, ponder = false;
    static SearchLimits limits;
    init_search_limits(&limits);
    limits.style = options.search_style;
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& w = words[i];
        s64* target = nullptr;
        if (w == "wtime")
            target = &wtime;
        else if (w == "btime")
            target = &btime;
        else if (w == "winc")
            target = &winc;
        else if (w == "binc")
            target = &binc;
        else if (w == "movestogo")
            target = &movestogo;
        else if (w == "depth")
            target = &depth;
        else if (w == "nodes")
            target = &nodes;
        else if (w == "mate")
            target = &mate;
        else if (w == "movetime")
            target = &movetime;
        else if (w == "infinite")
            infinite = true;
        else if (w == "ponder")
            ponder = true;
        else if (w == "searchmoves") {
            // The moves up to the next word that is no move.
            for (; i + 1 < words.size() && is_move_str(words[i + 1].c_str()); i++) {
                Move m = str_to_move(&chess_->board, words[i + 1].c_str());
                if (m == NULLMOVE || m == NOT_A_MOVE)
                    info_string("searchmoves: not a legal move, left out: " + shown(words[i + 1]));
                else if (limits.nsearchmoves < MAX_MOVES)
                    limits.searchmoves[limits.nsearchmoves++] = m;
            }
        } else
            info_string("go: unknown word ignored: " + shown(w));
        if (target) {
            s64 v;
            if (i + 1 < words.size() && read_number(words[i + 1], &v)) {
                *target = v;
                i++;
            } else
                info_string("go: " + w + " needs a number; ignored");
        }
    }

    if (mate == 0) {
        // No mate is shorter than one move: the shortest search looks for it.
        mate = 1;
        if (depth < 0)
            depth = 1;
    }
    if (depth == 0)
        depth = 1;
    if (nodes == 0)
        nodes = 1;
    const bool limited = depth > 0 || nodes > 0 || mate > 0;

    const bool white = chess_->board.color == WHITE;
    s64 my_time = white ? wtime : btime, my_inc = white ? winc : binc;
    searching_ = true;
    start_ = now;
    last_sent_.any = last_best_.any = false;
    infinite_ = infinite;
    pondering_ = ponder;
    stopped_ = false;
    best_ = ponder_ = NULLMOVE;
    clock_ = {my_time, my_inc, movestogo, movetime};

    if (chess_->position_refused) {
        // No move of another position: the answer is the null move, after
        // "stop" or "ponderhit" for a search that must wait for it.
        info_string("no position to search: the last position command was refused");
        if (infinite || ponder)
            wait_for_stop();
        print_bestmove();
        return;
    }

    // A book move answers at once, so never for a search that must wait.
    if (options.own_book && !infinite && !ponder && !limits.nsearchmoves && !limited) {
        Move m = get_any_book_move(&chess_->board, false, chess_->book);
        if (m != NULLMOVE) {
            chess_->in_book = true;
            best_ = m;
            ponder_ = NULLMOVE;
            print_bestmove();
            return;
        }
    }

    limits.start_time = now;
    limits.max_depth = depth > 0 && depth < MAX_SEARCH_PLY ? (int)depth : MAX_SEARCH_PLY;
    limits.max_nodes = nodes > 0 ? (u64)nodes : 0;
    limits.mate = mate > 0 && mate < 1000 ? (int)mate : 0;
    limits.multipv = options.multipv;
    limits.soft_limit = limits.hard_limit = INT64_MAX;
    if (!infinite && !ponder) {
        TimeBudget b = get_uci_budget(now, clock_, options.move_overhead, chess_->in_book);
        limits.soft_limit = b.soft_limit;
        limits.hard_limit = b.hard_limit;
    }
    chess_->in_book = false;

    UciHooks hooks(this);
    // A limited strength holds for every search that plays a move; "go
    // infinite" analyses at full strength.
    if (infinite)
        engine_search(chess_, &chess_->board, &limits, &hooks);
    else
        engine_play_search(chess_, &chess_->board, &limits, &hooks, options.multipv);
    print_final_info();
    if ((infinite_ || pondering_) && !stopped_)
        wait_for_stop();
    print_bestmove();
}

void Uci::print_bestmove() {
    if (chess_->debug && chess_->sd.nnodes)
        printf("info string nodes %" PRIu64 " qnodes %" PRIu64 " hash hits %" PRIu64 " of %" PRIu64 "\n",
               chess_->sd.nnodes, chess_->sd.nqs_nodes, chess_->sd.nhash_hits, chess_->sd.nhash_probes);
    char best[8] = "0000";
    if (best_)
        move_to_uci(&chess_->board, best_, best);
    Move reply = ponder_ ? ponder_ : expected_reply(best_);
    if (reply) {
        char p[8];
        move_to_uci(&chess_->board, reply, p);
        printf("bestmove %s ponder %s\n", best, p);
    } else
        printf("bestmove %s\n", best);
    searching_ = infinite_ = pondering_ = false;
}

void Uci::ponderhit() {
    pondering_ = false;
    // From now on the engine's own clock runs: the budget starts now, but
    // the time already spent on this position while pondering counts
    // toward its share.
    SearchState* sd = &chess_->sd;
    s64 now = get_ms();
    TimeBudget b = {INT64_MAX, INT64_MAX};
    if (clock_.movetime >= 0) {
        b = get_uci_budget(now, clock_, options.move_overhead, false);
    } else if (clock_.time >= 0) {
        b = count_spent_time(get_uci_budget(now, clock_, options.move_overhead, false), sd->start_time, now);
    } else if (!infinite_) {
        // No clock at all: the search goes on until stopped or done.
        return;
    }
    sd->soft_limit = b.soft_limit;
    sd->hard_limit = b.hard_limit;
}

int Uci::during_search(const std::string& line) {
    std::vector<std::string> words = split_words(line);
    if (words.empty())
        return CMDT_CONTINUE;
    const std::string& cmd = words[0];
    if (cmd == "isready") {
        printf("readyok\n");
        return CMDT_CONTINUE;
    }
    if (cmd == "stop") {
        stopped_ = true;
        return CMDT_FINISH;
    }
    if (cmd == "ponderhit") {
        if (!pondering_) {
            info_string("ponderhit without a ponder search: ignored");
            return CMDT_CONTINUE;
        }
        ponderhit();
        return CMDT_CONTINUE;
    }
    if (cmd == "quit") {
        quit_ = true;
        stopped_ = true;
        return CMDT_FINISH;
    }
    if (cmd == "debug" || cmd == "uci" || cmd == "eval") {
        execute(line);
        return CMDT_CONTINUE;
    }
    if (cmd == "setoption") {
        // Options change between searches (the protocol sends them then).
        queued_.push_back(line);
        return CMDT_CONTINUE;
    }
    if (cmd == "position" || cmd == "go" || cmd == "ucinewgame") {
        // Something new: this search answers now, the command runs after.
        queued_.push_back(line);
        stopped_ = true;
        return CMDT_FINISH;
    }
    info_string("unknown command: " + shown(cmd));
    return CMDT_CONTINUE;
}

void Uci::wait_for_stop() {
    // The search has ended by itself; an infinite or ponder search answers
    // only on "stop" or "ponderhit".
    std::string line;
    while (!stopped_) {
        const char* text;
        size_t len;
        int r = quit_requested() ? INPUT_END : input_next_line(&text, &len, true);
        if (r == INPUT_END) {
            quit_ = true;
            break;
        }
        if (r != INPUT_LINE)
            continue;
        line.assign(text, len);
        std::vector<std::string> words = split_words(line);
        if (!words.empty() && words[0] == "ponderhit" && pondering_) {
            pondering_ = false;
            break;
        }
        during_search(line);
    }
}

void Uci::print_info(const SearchInfo& info, bool lower) {
    // A mate's line is completed from the table up to the mate.
    PvLine pv;
    pv.count = 0;
    if (info.pv) {
        pv = *info.pv;
        if (info.root) {
            static Board scratch;
            extend_mate_line(&scratch, info.root, info.score, &pv);
        }
    }
    char buf[4096];
    int score = info.score;
    const int seldepth = info.seldepth > info.depth ? info.seldepth : info.depth;
    size_t len = (size_t)snprintf(buf, sizeof buf, "info depth %d seldepth %d", info.depth, seldepth);
    if (score >= VAL_MATE_THRESHOLD)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score mate %d", (VAL_MATE - score + 1) / 2);
    else if (score <= -VAL_MATE_THRESHOLD)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score mate %d", -((VAL_MATE + score) / 2));
    else
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score cp %d", score);
    const bool upper = !lower && info.bound == HASH_UPPER;
    if (lower)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " lowerbound");
    else if (upper)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " upperbound");
    s64 t = info.elapsed_ms > 0 ? info.elapsed_ms : 0;
    u64 nps = info.nodes * 1000 / (u64)(t > 0 ? t : 1);
    len += (size_t)snprintf(buf + len, sizeof buf - len, " nodes %" PRIu64 " nps %" PRIu64 " time %" PRId64
                            " hashfull %d", info.nodes, nps, t, hash_permille_used());
    // Always numbered, so that interfaces that keep lines by it need no
    // special case for a single line.
    len += (size_t)snprintf(buf + len, sizeof buf - len, " multipv %d", info.multipv);
    if (pv.count > 0) {
        len += (size_t)snprintf(buf + len, sizeof buf - len, " pv");
        for (int i = 0; i < pv.count && len < sizeof buf - 16; i++) {
            char m[8];
            move_to_uci(&chess_->board, pv.moves[i], m);
            len += (size_t)snprintf(buf + len, sizeof buf - len, " %s", m);
        }
    }
    printf("%s\n", buf);
    SentLine sent = {true, info.depth, seldepth, score, info.multipv, lower, upper, info.nodes, pv};
    last_sent_ = sent;
    if (info.multipv == 1)
        last_best_ = sent;
}

// The last line before the answer: the best line again with the search's
// final counts (all threads' nodes, summed once the helpers have stopped),
// so that the interface shows what the move was played on. Left out when
// the last line sent says all of it already (only its time would differ),
// and when the search sent no line at all (it stopped before its first
// result: there is no score to tell).
void Uci::print_final_info() {
    if (!last_best_.any)
        return;
    const SearchState* sd = &chess_->sd;
    const u64 nodes = sd->nnodes + sd->nqs_nodes;
    const SentLine& b = last_best_;
    const SentLine& l = last_sent_;
    if (nodes == l.nodes && l.multipv == 1 && l.depth == b.depth && l.score == b.score && l.lower == b.lower &&
        l.upper == b.upper &&
        l.pv.count == b.pv.count && !memcmp(l.pv.moves, b.pv.moves, sizeof(Move) * (size_t)b.pv.count))
        return;
    SearchInfo info;
    info.depth = b.depth;
    info.seldepth = b.seldepth;
    info.score = b.score;
    info.elapsed_ms = get_ms() - start_;
    info.nodes = nodes;
    info.nthreads = get_search_threads();
    PvLine pv = b.pv;
    info.pv = &pv;
    info.root = nullptr;  // the line is complete already
    info.multipv = 1;
    info.bound = b.lower ? HASH_LOWER : b.upper ? HASH_UPPER : HASH_EXACT;
    print_info(info, b.lower);
}

}  // namespace

int uci_loop(GameState* chess) {
    ASSERT(chess != NULL);
    // Start from the standard position, as the protocol assumes before any
    // "position".
    new_game(chess, START_FEN, NEITHER_SIDE);
    // The console's prompt stands before the "uci" that was typed after it:
    // end its line, so that the answer starts a line of its own (the
    // "xboard" command does the same).
    printf("\n");
    chess->xboard = 0;
    chess->post = false;
    static Uci uci(chess);
    return uci.run();
}
