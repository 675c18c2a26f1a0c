// uci.cpp - the UCI protocol. The interface owns the game: it sends the
// whole position with every move and asks for one search at a time; the
// engine answers each "go" with exactly one "bestmove". While a search
// runs, the lines that arrive are read between its nodes: "isready" is
// answered at once, "stop" and "ponderhit" act on the search, and commands
// that start something new end the search first and run after its answer.
#include "uci.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "book.h"
#include "eval.h"
#include "game.h"
#include "hash.h"
#include "input.h"
#include "linereader.h"
#include "main.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "options.h"
#include "polyglot.h"
#include "search.h"
#include "smp.h"
#include "strength.h"
#include "think.h"

void compact_history(Board* board) {
    int keep = board->posp->fifty;
    if (keep > board->nplies)
        keep = board->nplies;
    // Past a hundred plies without a capture or pawn move the game is drawn
    // anyway; a few more are kept for the repetitions the search may see.
    if (keep > 256)
        keep = 256;
    memmove((void*)board->pos, (const void*)(board->posp - keep), sizeof(PosInfo) * (size_t)(keep + 1));
    board->nplies = keep;
    board->posp = &board->pos[keep];
}

namespace {

// The words of a line, split at blanks and tabs.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            i++;
        size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            i++;
        if (i > start)
            words.emplace_back(line, start, i - start);
    }
    return words;
}

void info_string(const std::string& text) { printf("info string %s\n", text.c_str()); }

// A word of the input as a message shows it: cut after 64 characters.
std::string shown(const std::string& word) {
    if (word.size() <= 64)
        return word;
    // Built in place: gcc 12's link-time optimiser misreads substr() + "..."
    // as an overread.
    std::string cut;
    cut.reserve(67);
    cut.append(word.data(), 64);
    cut.append("...", 3);
    return cut;
}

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

// The moment the engine's clock runs out for its budget, from the time it
// has left at now: the move overhead and a margin for the interface's own
// delays (a tenth of the time left, at most 800 ms as in Xboard mode) stay
// unused. 0 when nothing is left.
s64 clock_end_for(s64 now, s64 time_left) {
    s64 margin = time_left / 10 < 800 ? time_left / 10 : 800;
    s64 clock = now + time_left - options.move_overhead - margin;
    return clock > now ? clock : 0;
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
    // The clock of a ponder search, for its budget once it is hit.
    s64 my_time_ = -1, my_inc_ = 0, movestogo_ = 0, movetime_ = -1;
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

void UciHooks::on_bestmove(Move best, Move ponder) {
    uci_->best_ = best;
    uci_->ponder_ = ponder;
}

void Uci::announce() {
    printf("id name %s %s\n", VANTLE_NAME, VANTLE_VERSION);
    printf("id author Orvel Durnwexel\n");
    print_uci_options();
    printf("uciok\n");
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
        new_game(chess_, START_FEN, 2);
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
    else if (cmd == "register")
        info_string("no registration needed");
    else
        info_string("unknown command: " + shown(cmd));
    return quit_ ? RUN_QUIT : RUN_ON;
}

void Uci::position(const std::vector<std::string>& words) {
    // The new position is built aside and replaces the old one only whole:
    // a bad FEN or move keeps the last good position.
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
            info_string("invalid FEN, position unchanged: " + fen);
            return;
        }
    } else {
        info_string("position needs startpos or fen");
        return;
    }
    if (i < words.size()) {
        if (words[i] != "moves") {
            info_string("position: moves expected, not " + words[i] + "; position unchanged");
            return;
        }
        for (i++; i < words.size(); i++) {
            Move m = str_to_move(&board, words[i].c_str());
            if (m == NULLMOVE || m == 1) {
                info_string("illegal move " + words[i] + " (move " + std::to_string(i - 1) +
                            "), position unchanged");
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
}

void Uci::setoption(const std::string& line) {
    std::vector<std::string> words = split_words(line);
    size_t i = 1;
    if (i >= words.size() || words[i] != "name") {
        info_string("setoption needs: setoption name NAME [value VALUE]");
        return;
    }
    std::string name, value;
    for (i++; i < words.size() && words[i] != "value"; i++)
        name += (name.empty() ? "" : " ") + words[i];
    bool has_value = i < words.size();
    if (has_value) {
        // The value is the rest of the line as sent: a path may hold blanks.
        size_t at = line.find(" value");
        while (at != std::string::npos) {
            size_t end = at + 6;
            if (end == line.size() || line[end] == ' ' || line[end] == '\t')
                break;
            at = line.find(" value", end);
        }
        if (at != std::string::npos) {
            size_t start = at + 6;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                start++;
            size_t end = line.size();
            while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
                end--;
            value = line.substr(start, end - start);
        }
    }
    if (name.empty()) {
        info_string("setoption needs an option name");
        return;
    }
    std::string error;
    if (!set_option(chess_, name, value, &error))
        info_string(error + "; nothing changed");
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
    s64 wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0, depth = 0, nodes = 0, mate = 0, movetime = -1;
    bool infinite = false, ponder = false;
    static SearchLimits limits;
    init_search_limits(&limits);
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
                if (m == NULLMOVE || m == 1)
                    info_string("searchmoves: not a legal move, left out: " + words[i + 1]);
                else if (limits.nsearchmoves < MAX_MOVES)
                    limits.searchmoves[limits.nsearchmoves++] = m;
            }
        } else
            info_string("go: unknown word ignored: " + w);
        if (target) {
            s64 v;
            if (i + 1 < words.size() && read_number(words[i + 1], &v)) {
                *target = v;
                i++;
            } else
                info_string("go: " + w + " needs a number; ignored");
        }
    }

    const bool white = chess_->board.color == WHITE;
    s64 my_time = white ? wtime : btime, my_inc = white ? winc : binc;
    searching_ = true;
    infinite_ = infinite;
    pondering_ = ponder;
    stopped_ = false;
    best_ = ponder_ = NULLMOVE;
    my_time_ = my_time;
    my_inc_ = my_inc;
    movestogo_ = movestogo;
    movetime_ = movetime;

    // A book move answers at once, so never for a search that must wait.
    if (options.own_book && !infinite && !ponder && !limits.nsearchmoves && !depth && !nodes && !mate) {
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
    limits.max_nodes = (u64)nodes;
    limits.mate = mate > 0 && mate < 1000 ? (int)mate : 0;
    limits.multipv = options.multipv;
    limits.soft_limit = limits.hard_limit = INT64_MAX;
    if (!infinite && !ponder) {
        if (movetime >= 0) {
            s64 t = movetime - options.move_overhead;
            limits.soft_limit = limits.hard_limit = now + (t > 1 ? t : 1);
        } else if (my_time >= 0) {
            set_time_budget(now, clock_end_for(now, my_time), movestogo > 0 ? (int)(movestogo < 1000 ? movestogo : 1000) : 45,
                            my_inc, chess_->in_book, &limits);
        }
    }
    chess_->in_book = false;

    UciHooks hooks(this);
    SearchWorker* w = &chess_->worker;
    chess_->sd.stop = false;
    init_worker(w, &chess_->sboard, &chess_->sd, pawn_hash);
    w->limits = &limits;
    w->hooks = &hooks;
    // A limited strength holds for every search that plays a move ("go
    // infinite" analyses at full strength); its hooks choose the move.
    const int elo = infinite ? 0 : strength_elo();
    const StrengthPlan plan = strength_plan(elo ? elo : STRENGTH_MAX_ELO);
    StrengthHooks limited(&hooks, &chess_->sd, plan, options.multipv);
    if (elo) {
        apply_strength(plan, now, &limits);
        w->hooks = &limited;
    }
    // A new thread count holds from here: never in the middle of a search.
    set_search_threads(settings.cores);
    search_position(w, &chess_->board);
    w->limits = nullptr;
    w->hooks = nullptr;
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
        move_to_str(best_, best);
    Move reply = ponder_ ? ponder_ : expected_reply(best_);
    if (reply) {
        char p[8];
        move_to_str(reply, p);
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
    SearchLimits limits;
    init_search_limits(&limits);
    if (movetime_ >= 0) {
        s64 t = movetime_ - options.move_overhead;
        limits.soft_limit = limits.hard_limit = now + (t > 1 ? t : 1);
    } else if (my_time_ >= 0) {
        set_time_budget(now, clock_end_for(now, my_time_), movestogo_ > 0 ? (int)(movestogo_ < 1000 ? movestogo_ : 1000) : 45,
                        my_inc_, false, &limits);
        s64 share = limits.soft_limit - now;
        s64 soft = sd->start_time + share;
        limits.soft_limit = soft > now ? soft : now;
    } else if (!infinite_) {
        // No clock at all: the search goes on until stopped or done.
        return;
    }
    sd->soft_limit = limits.soft_limit;
    sd->hard_limit = limits.hard_limit;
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
    if (cmd == "debug" || cmd == "uci") {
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
    char buf[4096];
    int score = info.score;
    size_t len = (size_t)snprintf(buf, sizeof buf, "info depth %d seldepth %d", info.depth,
                                  info.seldepth > info.depth ? info.seldepth : info.depth);
    if (score >= VAL_MATE_THRESHOLD)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score mate %d", (VAL_MATE - score + 1) / 2);
    else if (score <= -VAL_MATE_THRESHOLD)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score mate %d", -((VAL_MATE + score) / 2));
    else
        len += (size_t)snprintf(buf + len, sizeof buf - len, " score cp %d", score);
    if (lower)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " lowerbound");
    s64 t = info.elapsed_ms > 0 ? info.elapsed_ms : 0;
    u64 nps = info.nodes * 1000 / (u64)(t > 0 ? t : 1);
    len += (size_t)snprintf(buf + len, sizeof buf - len, " nodes %" PRIu64 " nps %" PRIu64 " time %" PRId64
                            " hashfull %d", info.nodes, nps, t, hash_permille_used());
    if (options.multipv > 1)
        len += (size_t)snprintf(buf + len, sizeof buf - len, " multipv %d", info.multipv);
    if (info.pv && info.pv->count > 0) {
        len += (size_t)snprintf(buf + len, sizeof buf - len, " pv");
        for (int i = 0; i < info.pv->count && len < sizeof buf - 16; i++) {
            char m[8];
            move_to_str(info.pv->moves[i], m);
            len += (size_t)snprintf(buf + len, sizeof buf - len, " %s", m);
        }
    }
    printf("%s\n", buf);
}

}  // namespace

int uci_loop(GameState* chess) {
    ASSERT(chess != NULL);
    // Start from the standard position, as the protocol assumes before any
    // "position".
    new_game(chess, START_FEN, 2);
    // The console's prompt stands before the "uci" that was typed after it:
    // end its line, so that the answer starts a line of its own (the
    // "xboard" command does the same).
    printf("\n");
    chess->xboard = 0;
    chess->post = false;
    static Uci uci(chess);
    return uci.run();
}
