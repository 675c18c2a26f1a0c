// datagen.cpp - the strong style's games against itself, kept as training
// positions.
//
// Why one process per worker: the transposition table (hash_table), the
// strong style's per-thread histories (kept by thread id, id 0 being the
// main search) and the reduction table are the engine's globals, made for
// one search at a time with helpers sharing the table. Independent searches
// in one process would share one table and one history record; giving each
// its own would mean changing the search's layout. A forked worker has all
// of them to itself, costs nothing in the search, and keeps every game
// reproducible: game i depends on the seed and i alone.
#include "datagen.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "egbb.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "search_strong.h"
#include "settings.h"

namespace {

// Used when no openings are given, and as the fallback when fen_to_board refuses an opening.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The most worker processes of a run.
constexpr int MAX_WORKERS = 256;

// One worker's counts, written by it after each whole game, read by the
// parent for the progress line and the target.
struct WorkerSlot {
    // Each slot has one writer, its worker, and the parent merely reads. Relaxed operations are
    // enough because no counter guards other data; a reading taken during the run may see
    // positions added before the game they belong to is counted.
    std::atomic<u64> games, positions, nodes, wins, draws, losses;
};

// The memory the parent and its workers share (an anonymous shared map).
struct SharedRun {
    std::atomic<int> stop;      // raised by the parent (target, signal) or a signal in a worker
    WorkerSlot slots[MAX_WORKERS];
};
// An atomic that needed a lock would take it from the memory of one process, so it would not hold
// between parent and workers, and a signal handler could deadlock on it.
static_assert(std::atomic<u64>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the counters are shared between processes and set from a signal handler");

// Set before the fork, so every worker inherits the same address for the shared map. It is null
// outside a run.
SharedRun* run_shared = nullptr;
// Unlike stop, this is a plain global: after the fork each process has its own copy. The parent's
// copy tells a signal apart from a target or time limit in the summary.
volatile sig_atomic_t signalled = 0;

// Runs in the parent and, since handlers survive fork, in the workers too. It does nothing but set
// a flag and a lock-free atomic, which is all a signal handler may do here; the games end later,
// when the loops look at stop.
void on_stop_signal(int) {
    signalled = 1;
    if (run_shared)
        run_shared->stop.store(1, std::memory_order_relaxed);
}

// A null stop means the caller has no way to interrupt, and the game runs to its end.
bool stop_raised(const std::atomic<int>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// The search of one move: its board, record and worker, one per process.
struct MoveSearch {
    // The worker's own board, separate from the root handed to search_move, which is const and
    // stays the game's board.
    Board board;
    SearchState sd;
    SearchWorker w;
};

// The strong style's choice in the position at this node count, as a
// `search = strong` engine makes it with one thread: the score (side to
// move's view) of its last finished iteration, the move in *best.
int search_move(const Board* root, u64 nodes, Move* best, u64* searched) {
    // Since this one record is reused by each call, search_move must not run in two threads of a
    // process at once.
    static MoveSearch* s = new MoveSearch;  // lives as long as the process
    // Record and worker are set up again before each search, as the static object still holds what
    // the last move's search left in it.
    init_search_data(&s->sd);
    init_worker(&s->w, &s->board, &s->sd, pawn_hash);
    SearchLimits limits;
    init_search_limits(&limits);
    limits.style = SEARCH_STRONG;
    limits.max_nodes = nodes;
    limits.start_time = get_ms();
    s->w.limits = &limits;
    // limits lives on this stack frame, so the worker's pointer to it is cleared as soon as the
    // search returns; left in place it would dangle until the next call.
    const int score = search_root_strong(&s->w, root);
    s->w.limits = nullptr;
    *best = s->sd.best_move;
    *searched += s->sd.nnodes + s->sd.nqs_nodes;
    return score;
}

// Gives each game its own random sequence without playing the games before it. The product is
// formed before the xor, so index 0 leaves the first draw from the seed unchanged and other
// indexes alter it; a second generator then mixes the result.
u64 game_seed(u64 seed, u64 index) {
    SplitMix64 a(seed);
    SplitMix64 b(a.next() ^ index * 0xd1b54a32d192ed03ULL);
    return b.next();
}

}  // namespace

// Rebuilds the position by writing a FEN and letting fen_to_board parse it, so the board's derived
// fields are set up as for any other position. Returns false for a record with more than 32
// pieces, an unknown side, result or piece type, or a FEN the parser refuses.
bool unpack_position(const PackedPosition& rec, Board* board) {
    if (popcount(rec.occupied) > 32 || rec.stm > 1 || rec.result > RESULT_WHITE_WINS)
        return false;
    char rows[64];
    memset(rows, 0, sizeof rows);
    int n = 0;
    // Pieces are stored in the order of their squares, lowest bit first: the nth set bit of
    // occupied goes with the nth nibble. Packing and unpacking must keep this same order.
    for (u64 bb = rec.occupied; bb; n++) {
        const int sq = pop_lsb(&bb);
        const int nibble = packed_nibble(rec, n);
        // The low three bits hold the piece type and bit 3 the colour; a set bit 3 gives the
        // lower-case letter, which is Black in a FEN.
        const int type = nibble & 7;
        if (type < PAWN || type > KING)
            return false;
        const char ch = get_pc_type_chr(type);
        rows[sq] = nibble & 8 ? (char)(ch - 'A' + 'a') : ch;
    }
    std::string fen;
    // Index 0 of rows is the first square a FEN names, a8, so the array is read straight through.
    // An empty run is written before the next piece or at the end of the rank: three empty
    // squares, a rook and four empty squares give "3R4".
    for (int rank = 0; rank < 8; rank++) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const char ch = rows[rank * 8 + file];
            if (!ch) {
                empty++;
                continue;
            }
            if (empty)
                fen += (char)('0' + empty);
            empty = 0;
            fen += ch;
        }
        if (empty)
            fen += (char)('0' + empty);
        if (rank < 7)
            fen += '/';
    }
    char tail[64];
    // Castling rights and the en passant square are written as "-", so a board rebuilt here has
    // neither. The move number comes from the ply: ply 7 gives 7 / 2 + 1 = 4.
    snprintf(tail, sizeof tail, " %c - - %d %d", rec.stm ? 'b' : 'w', rec.fifty, rec.ply / 2 + 1);
    fen += tail;
    return fen_to_board(board, fen.c_str()) == 0;
}

// Lets through quiet positions only. In check, or with a capture or promotion as the best move,
// the score depends on what happens next rather than on the position as it stands, and a mate
// score measures a distance, not an advantage.
bool keep_position(const Board* board, Move best, int score) {
    return best != NULLMOVE && !board->posp->in_check && !get_capt(best) && !get_prom(best) && !is_mate_score(score);
}

int result_by_rules(const Board* board) {
    MoveList list;
    gen_moves(board, &list);
    // Tested before the draws, so a mate delivered on the ply that brings the fifty-move counter
    // to 100 still counts as a win. The side to move is the one mated.
    if (list.nmoves == 0)
        return !board->posp->in_check ? RESULT_DRAW : board->color == WHITE ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
    if (get_nrepeats(board, 2) >= 2 || board->posp->fifty >= 100 || is_insufficient_material(board))
        return RESULT_DRAW;
    return RESULT_NONE;
}

// Called once for each searched position of a game, before its move is played. The runs carry over
// from call to call, so a game needs its own Adjudicator.
int Adjudicator::update(int white_score, int game_ply) {
    // One signed counter serves both sides: positive for White's run, negative for Black's. After
    // +3, a score at or below -win_score starts Black's run at -1, and a score between the bounds
    // resets it to 0.
    if (white_score >= r.win_score)
        win_run = win_run > 0 ? win_run + 1 : 1;
    else if (white_score <= -r.win_score)
        win_run = win_run < 0 ? win_run - 1 : -1;
    else
        win_run = 0;
    if (win_run >= r.win_plies)
        return RESULT_WHITE_WINS;
    if (win_run <= -r.win_plies)
        return RESULT_BLACK_WINS;
    const int mag = white_score < 0 ? -white_score : white_score;
    // Both conditions must hold on consecutive calls; one score outside draw_score sets the run
    // back to 0, and plies before draw_after never count.
    draw_run = game_ply >= r.draw_after && mag <= r.draw_score ? draw_run + 1 : 0;
    if (draw_run >= r.draw_plies)
        return RESULT_DRAW;
    // The move about to be played would make the game this long.
    if (game_ply + 1 >= r.max_plies)
        return RESULT_DRAW;
    return RESULT_NONE;
}

// Plays one game and appends its kept positions to out. When stopped it returns false, with out as
// long as it was on entry and outcome untouched, so a caller never sees part of a game.
bool play_game(const GameConfig& cfg, u64 seed, u64 index, std::vector<PackedPosition>* out, GameOutcome* outcome,
               const std::atomic<int>* stop) {
    SplitMix64 rng(game_seed(seed, index));
    std::unique_ptr<Board> board(new Board);
    const std::vector<std::string>* openings = cfg.openings && !cfg.openings->empty() ? cfg.openings : nullptr;
    GameOutcome o;
    Move best = NULLMOVE;
    int score = 0, start_plies = 0;

    // The start: an opening, the random plies, and a first search that
    // finds the position still playable.
    for (int attempt = 0;; attempt++) {
        if (stop_raised(stop))
            return false;
        // Entries left by an earlier game or attempt would steer this search, and the game would
        // then depend on what the worker had played before it.
        clear_hash_table();
        const std::string& fen = openings ? (*openings)[rng.below(openings->size())] : std::string(START_FEN);
        if (fen_to_board(board.get(), fen.c_str()) != 0)
            fen_to_board(board.get(), START_FEN);
        // Taken before the random plies, so these count towards the game length that the
        // adjudicator and the outcome see.
        start_plies = board->nplies;
        const int span = cfg.max_random_plies - cfg.min_random_plies;
        // Both ends are included: with 8 and 9, span is 1 and below(2) adds 0 or 1. Equal bounds
        // draw no random number.
        const int nrandom = cfg.min_random_plies + (span > 0 ? (int)rng.below((u64)span + 1) : 0);
        bool alive = result_by_rules(board.get()) == RESULT_NONE;
        for (int i = 0; i < nrandom && alive; i++) {
            MoveList list;
            gen_moves(board.get(), &list);
            // alive guarantees at least one legal move, so below is not called with 0.
            make_move(board.get(), list.moves[rng.below((u64)list.nmoves)]);
            alive = result_by_rules(board.get()) == RESULT_NONE;
        }
        if (!alive)
            continue;
        score = search_move(board.get(), cfg.nodes, &best, &o.nodes);
        const int mag = score < 0 ? -score : score;
        // A start_bound of 0 accepts any score. From attempt 100 on the bound is dropped, so that
        // openings which are all lopsided can't hold the worker here for good.
        if (!cfg.start_bound || mag <= cfg.start_bound || attempt >= 100)
            break;
    }

    // The game: each position searched once, its move played.
    Adjudicator adj(cfg.rules);
    const size_t first = out->size();
    int result = RESULT_NONE;
    // The first pass reuses the score and move of the search that accepted the start; later passes
    // search for themselves.
    for (bool searched = true;; searched = false) {
        if (!searched) {
            if (stop_raised(stop)) {
                // The records of an unfinished game have no result yet, so they are taken out
                // again; those before first belong to the caller.
                out->resize(first);
                return false;
            }
            score = search_move(board.get(), cfg.nodes, &best, &o.nodes);
        }
        // Scores come from the side to move, while the records and the adjudicator take White's
        // view: +50 with Black to move becomes -50.
        const int white_score = board->color == WHITE ? score : -score;
        if (keep_position(board.get(), best, score))
            out->push_back(pack_position(board.get(), white_score, RESULT_NONE));
        result = adj.update(white_score, board->nplies - start_plies);
        if (result != RESULT_NONE)
            break;
        make_move(board.get(), best);
        result = result_by_rules(board.get());
        if (result != RESULT_NONE)
            break;
    }
    // The result is known only now, so the placeholder RESULT_NONE is replaced in this game's
    // records and in no earlier ones.
    for (size_t i = first; i < out->size(); i++)
        (*out)[i].result = (uint8_t)result;
    o.result = result;
    o.plies = board->nplies - start_plies;
    *outcome = o;
    return true;
}

// Returns false only when the file can't be opened. Blank lines and those starting with # are
// skipped, bad positions are reported and passed over, so a readable file may still give an empty
// list, which the caller must check.
bool load_openings(const std::string& path, std::vector<std::string>* fens) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::unique_ptr<Board> b(new Board);
    std::string line;
    int num = 0;
    while (std::getline(in, line)) {
        num++;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#')
            continue;
        // The four fields of the position; the counters of a FEN when they
        // follow, else those of a game's first move (EPD operations aside).
        std::istringstream words(line);
        std::string f[6];
        // Fields the line lacks stay empty; fen_to_board then decides whether what is there makes
        // a position.
        for (int i = 0; i < 6 && words >> f[i]; i++) {
        }
        std::string fen = f[0] + " " + f[1] + " " + f[2] + " " + f[3];
        // Both words must look like numbers. In an EPD line ending "bm Nf3;" the fifth word is
        // "bm", so the counters become 0 1; "3 12;" is taken as 3 and 12 once its semicolon is
        // removed.
        const bool counters = !f[4].empty() && !f[5].empty() &&
                              f[4].find_first_not_of("0123456789") == std::string::npos &&
                              f[5].find_first_not_of("0123456789;") == std::string::npos;
        if (counters) {
            if (f[5].back() == ';')
                f[5].pop_back();
            fen += " " + f[4] + " " + f[5];
        } else {
            fen += " 0 1";
        }
        if (fen_to_board(b.get(), fen.c_str()) != 0) {
            fprintf(stderr, "vantle-datagen: %s:%d: not a position, passed over\n", path.c_str(), num);
            continue;
        }
        char buf[256];
        // Written back from the board, so the list holds text in the engine's own form rather than
        // the line as typed.
        board_to_fen(b.get(), buf);
        fens->push_back(buf);
    }
    return true;
}

namespace {

std::string part_name(const std::string& out, int k) { return out + ".part" + std::to_string(k); }

// One worker process: games k, k + threads, k + 2 threads, ... until the
// games are done or the run is stopped; each whole game's records written
// (and flushed) at once. Returns the exit status.
int worker_main(const RunConfig& cfg, const std::vector<std::string>& openings, int k) {
    // Done after the fork, so the table each worker sets up is its own.
    set_hash_size(cfg.hash_mb);
    init_hash();
    if (!cfg.egbb_path.empty()) {
        snprintf(settings.egbb_path, sizeof settings.egbb_path, "%s%s", cfg.egbb_path.c_str(),
                 cfg.egbb_path.back() == '/' ? "" : "/");
        if (!load_bitbases()) {
            fprintf(stderr, "vantle-datagen: worker %d: can't load the bitbases of %s\n", k, settings.egbb_path);
            return 1;
        }
    }
    const std::string name = part_name(cfg.out, k);
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "vantle-datagen: can't write %s: %s\n", name.c_str(), strerror(errno));
        return 1;
    }
    GameConfig game = cfg.game;
    game.openings = &openings;
    WorkerSlot& slot = run_shared->slots[k];
    std::vector<PackedPosition> recs;
    int status = 0;
    // With 4 workers and a target of 10 games, worker 1 plays games 1, 5 and 9. No two workers
    // share an index, and no coordination is needed. A target of 0 runs until stop is raised.
    for (u64 i = (u64)k; !cfg.target_games || i < cfg.target_games; i += (u64)cfg.threads) {
        recs.clear();
        GameOutcome o;
        if (!play_game(game, cfg.seed, i, &recs, &o, &run_shared->stop))
            break;
        // Flushed before the counters below are raised, so the parent counts no game whose records
        // still sit in this process's buffer.
        if (fwrite(recs.data(), sizeof(PackedPosition), recs.size(), f) != recs.size() || fflush(f) != 0) {
            fprintf(stderr, "vantle-datagen: can't write %s: %s\n", name.c_str(), strerror(errno));
            status = 1;
            break;
        }
        slot.positions.fetch_add(recs.size(), std::memory_order_relaxed);
        slot.nodes.fetch_add(o.nodes, std::memory_order_relaxed);
        (o.result == RESULT_WHITE_WINS ? slot.wins : o.result == RESULT_BLACK_WINS ? slot.losses : slot.draws)
            .fetch_add(1, std::memory_order_relaxed);
        slot.games.fetch_add(1, std::memory_order_relaxed);
        if (stop_raised(&run_shared->stop))
            break;
    }
    if (fclose(f) != 0)
        status = 1;
    return status;
}

// Slots of workers that were never started hold zeros and add nothing. Once all workers have ended
// the sums are final.
RunSummary sum_slots(const RunConfig& cfg) {
    RunSummary s;
    for (int k = 0; k < cfg.threads; k++) {
        const WorkerSlot& w = run_shared->slots[k];
        s.games += w.games.load(std::memory_order_relaxed);
        s.positions += w.positions.load(std::memory_order_relaxed);
        s.nodes += w.nodes.load(std::memory_order_relaxed);
        s.wins += w.wins.load(std::memory_order_relaxed);
        s.draws += w.draws.load(std::memory_order_relaxed);
        s.losses += w.losses.load(std::memory_order_relaxed);
    }
    return s;
}

void print_progress(const RunSummary& s, double seconds) {
    // 3725 seconds print as 1:02:05.
    const long t = (long)seconds;
    fprintf(stderr,
            "games %" PRIu64 "  positions %" PRIu64 "  %.0f pos/s  W %" PRIu64 " D %" PRIu64 " L %" PRIu64
            "  elapsed %ld:%02ld:%02ld\n",
            s.games, s.positions, seconds > 0 ? (double)s.positions / seconds : 0.0, s.wins, s.draws, s.losses,
            t / 3600, t / 60 % 60, t % 60);
}

// Append the part's whole records to out and delete the part; false (with
// a message) when it can't be read or out can't be written.
bool merge_part(FILE* out, const std::string& name, u64* records) {
    FILE* in = fopen(name.c_str(), "rb");
    if (!in) {
        fprintf(stderr, "vantle-datagen: can't read %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    // The division rounds down, so an incomplete record at the end of the part, as a killed worker
    // may leave, is not copied.
    u64 whole = fstat(fileno(in), &st) == 0 ? (u64)st.st_size / sizeof(PackedPosition) : 0;
    std::vector<PackedPosition> buf(1 << 15);
    bool ok = true;
    // Copies at most 32768 records at a time: 70000 go as 32768, 32768 and 4464.
    for (u64 left = whole; left && ok;) {
        const size_t n = (size_t)(left < buf.size() ? left : buf.size());
        ok = fread(buf.data(), sizeof(PackedPosition), n, in) == n &&
             fwrite(buf.data(), sizeof(PackedPosition), n, out) == n;
        left -= n;
    }
    fclose(in);
    // Returns before the part is removed, so its records stay on disk after a failed merge.
    if (!ok) {
        fprintf(stderr, "vantle-datagen: merging %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    *records += whole;
    remove(name.c_str());
    return true;
}

}  // namespace

// Forks the workers, watches them until the last has ended, then joins their part files into the
// output in worker order. Returns 0 only if every worker and every merge succeeded; a stop by
// signal or time limit is not a failure and shows in the summary.
int run_datagen(const RunConfig& cfg, RunSummary* summary) {
    if (cfg.threads < 1 || cfg.threads > MAX_WORKERS) {
        fprintf(stderr, "vantle-datagen: threads must be 1 to %d\n", MAX_WORKERS);
        return 1;
    }
    std::vector<std::string> openings;
    if (!cfg.openings_file.empty()) {
        if (!load_openings(cfg.openings_file, &openings)) {
            fprintf(stderr, "vantle-datagen: can't read %s\n", cfg.openings_file.c_str());
            return 1;
        }
        if (openings.empty()) {
            fprintf(stderr, "vantle-datagen: %s holds no position\n", cfg.openings_file.c_str());
            return 1;
        }
    }
    // Opened before any game is played, so an unwritable path fails at once rather than after a
    // long run.
    FILE* out = fopen(cfg.out.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "vantle-datagen: can't write %s: %s\n", cfg.out.c_str(), strerror(errno));
        return 1;
    }
    void* map = mmap(nullptr, sizeof(SharedRun), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANON, -1, 0);
    if (map == MAP_FAILED) {
        fprintf(stderr, "vantle-datagen: can't map shared memory: %s\n", strerror(errno));
        fclose(out);
        return 1;
    }
    // The map and this pointer must be in place before the handlers are installed and before the
    // first fork, as both the handler and the workers use them.
    run_shared = new (map) SharedRun();
    signalled = 0;
    struct sigaction sa, old_int, old_term;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);

    const std::string from = cfg.openings_file.empty()
                                 ? std::string("the start position")
                                 : cfg.openings_file + " (" + std::to_string(openings.size()) + " positions)";
    fprintf(stderr,
            "vantle-datagen: %d worker%s, %" PRIu64 " nodes a move, seed %" PRIu64 ", from %s, random plies %d-%d, "
            "hash %d MB, target %" PRIu64 " positions / %" PRIu64 " games / %.0f s (0: none), out %s\n",
            cfg.threads, cfg.threads > 1 ? "s" : "", cfg.game.nodes, cfg.seed, from.c_str(),
            cfg.game.min_random_plies, cfg.game.max_random_plies, cfg.hash_mb, cfg.target_positions,
            cfg.target_games, cfg.max_seconds, cfg.out.c_str());
    // Anything still buffered at the fork would be copied into every worker.
    fflush(stderr);

    const s64 start = get_ms();
    std::vector<pid_t> pids;
    int status = 0;
    for (int k = 0; k < cfg.threads; k++) {
        const pid_t pid = fork();
        if (pid == 0) {
            fclose(out);
            // Leaves without running the parent's exit handlers or flushing its copied buffers.
            // The worker has closed its part file itself by then.
            _exit(worker_main(cfg, openings, k));
        }
        if (pid < 0) {
            fprintf(stderr, "vantle-datagen: can't start worker %d: %s\n", k, strerror(errno));
            // The workers already started are told to stop and are still waited for and merged
            // below; pids holds just those, so its index remains the worker number.
            run_shared->stop.store(1);
            status = 1;
            break;
        }
        pids.push_back(pid);
    }

    // Watch the workers: the target, the signals, the progress line.
    s64 next_progress = start + (s64)(cfg.progress_seconds * 1000);
    size_t alive = pids.size();
    std::vector<bool> ended(pids.size(), false);
    bool timed_out = false;
    while (alive) {
        usleep(50000);
        for (size_t k = 0; k < pids.size(); k++) {
            int ws = 0;
            // With WNOHANG, waitpid returns 0 for a worker still running. Those already reaped are
            // skipped, since their pid is no longer ours to wait for.
            if (ended[k] || waitpid(pids[k], &ws, WNOHANG) != pids[k])
                continue;
            ended[k] = true;
            alive--;
            if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
                fprintf(stderr, "vantle-datagen: worker %zu %s %d\n", k,
                        WIFSIGNALED(ws) ? "was killed by signal" : "failed with status",
                        WIFSIGNALED(ws) ? WTERMSIG(ws) : WEXITSTATUS(ws));
                status = 1;
            }
        }
        const RunSummary s = sum_slots(cfg);
        const s64 now = get_ms();
        // Counters move by whole games, so the total can pass the target; games in progress when
        // stop is raised are discarded.
        if (cfg.target_positions && s.positions >= cfg.target_positions)
            run_shared->stop.store(1, std::memory_order_relaxed);
        // exchange returns the old value, so timed_out is set only if the clock was first to raise
        // stop, not when the target or a signal already had.
        if (cfg.max_seconds > 0 && (double)(now - start) >= cfg.max_seconds * 1000.0 &&
            !run_shared->stop.exchange(1, std::memory_order_relaxed))
            timed_out = true;
        if (now >= next_progress) {
            print_progress(s, (double)(now - start) / 1000.0);
            fflush(stderr);
            next_progress = now + (s64)(cfg.progress_seconds * 1000);
        }
    }

    RunSummary s = sum_slots(cfg);
    s.interrupted = signalled != 0;
    s.timed_out = timed_out && !s.interrupted;
    s.seconds = (double)(get_ms() - start) / 1000.0;
    u64 records = 0;
    // A part that can't be merged sets the status, but the remaining parts are still joined.
    for (int k = 0; k < (int)pids.size(); k++)
        if (!merge_part(out, part_name(cfg.out, k), &records))
            status = 1;
    if (fclose(out) != 0) {
        fprintf(stderr, "vantle-datagen: can't write %s: %s\n", cfg.out.c_str(), strerror(errno));
        status = 1;
    }
    // The number of records really in the output replaces the counters' sum, which can differ
    // after a worker was killed or a merge failed.
    s.positions = records;
    // The old handlers come back before the map goes, because on_stop_signal writes to it.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    run_shared->~SharedRun();
    munmap(map, sizeof(SharedRun));
    run_shared = nullptr;

    const double per_s = s.seconds > 0 ? (double)s.positions / s.seconds : 0.0;
    fprintf(stderr,
            "vantle-datagen: %s. %" PRIu64 " games, %" PRIu64 " positions (%.1f a game) in %s\n"
            "  results (White's view): %" PRIu64 " won, %" PRIu64 " drawn, %" PRIu64 " lost\n"
            "  %.1f s, %.0f positions/s (%.0f a worker), %.0f nodes/s a worker\n",
            s.interrupted ? "Stopped by a signal" : s.timed_out ? "Stopped at the time limit" : "Done", s.games, s.positions,
            s.games ? (double)s.positions / (double)s.games : 0.0, cfg.out.c_str(), s.wins, s.draws, s.losses,
            s.seconds, per_s, per_s / cfg.threads, s.seconds > 0 ? (double)s.nodes / s.seconds / cfg.threads : 0.0);
    if (summary)
        *summary = s;
    return status;
}
