// main.cpp - vantle-nnue: trains the engine's network on PackedPosition data,
// quantises it to the engine's network file and evaluates positions with it.
// bench/NNUE.md gives every command and flag.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "board.h"
#include "eval.h"
#include "hash.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "quiesce.h"
#include "trainer.h"
#include "util.h"

using namespace nnue_train;

namespace {

// Runs the command-line tool: main prepares the engine's tables and hands the remaining words to
// one subcommand, whose return value is the exit status. Training goes from data files through an
// optional validation split to a checkpoint, and quantising goes from a checkpoint to a network
// file that is read back and compared with the float network. Random playouts supply positions
// both for the synth command and for quantising without data. A wrong command line ends in usage
// with status 2, a failed step in fail with status 1, so code after either call may rely on the
// tested condition.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: vantle-nnue train [-o CKPT] [-resume CKPT] [-net NET] [-val FILE]... [-val-fraction F]\n"
            "                         [-hidden H] [-epochs N] [-batch B] [-threads T] [-seed S]\n"
            "                         [-k K|auto] [-lambda L] [-lr R] [-lr-end R] [-schedule cosine|step]\n"
            "                         [-step-epochs N] [-step-gamma G] [-keep] [-quiet] DATA...\n"
            "       vantle-nnue quantise [-data FILE]... [-refine N] [-sample N] [-max-diff D] [-seed S] CKPT NET\n"
            "       vantle-nnue eval NET [FEN...]   (FENs one a line from the input when none given)\n"
            "       vantle-nnue stats DATA...\n"
            "       vantle-nnue fit-k [-threads T] DATA...\n"
            "       vantle-nnue synth [-positions N] [-seed S] [-threads T] OUT\n");
    exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    fprintf(stderr, "vantle-nnue: %s\n", message.c_str());
    exit(1);
}

// The value of a numeric flag, refused unless the whole word is a number
// within [lo, hi].
double number(const char* flag, const char* word, double lo, double hi) {
    // Set only when there is a word; the test below looks at word first and so never reads it
    // unset.
    char* end;
    // strtod sets errno on a range error but does not clear it, so an old value would refuse a
    // good number.
    errno = 0;
    const double v = word ? strtod(word, &end) : 0;
    // "12x" is refused because end stops at the x, and an empty word by the test of *word. The
    // range test is written as a negation so that NaN, for which both comparisons are false, is
    // refused as well. Fractions pass; callers with integer flags cut them off in their cast.
    if (!word || !*word || *end || errno || !(v >= lo && v <= hi))
        fail(std::string(flag) + " wants a number within " + std::to_string(lo) + " and " + std::to_string(hi) +
             (word ? std::string(", not ") + word : std::string()));
    return v;
}

// The word after flag *i (null at the end), stepping *i over it.
const char* next_arg(int argc, char** argv, int* i) {
    // At the end *i stays put, and number turns the null into a message naming the flag.
    if (*i + 1 >= argc)
        return nullptr;
    return argv[++*i];
}

// At least 1, because synth_positions divides by the number of threads.
int default_threads() {
    const int n = get_nproc();
    return n < 1 ? 1 : n;
}

// ------------------------------------------------ positions of playouts

// The most the side to move wins by one capture (its exchange value), 0
// when none wins anything: the playouts' look past a move, much cheaper
// than a quiescence search.
int threat(const Board* b) {
    if (b->posp->in_check)
        return 0;
    MoveList list;
    gen_qs_moves(b, &list);
    // Starting from 0 means a losing capture never counts: exchange values of -200 and 100 give
    // 100, and -200 alone gives 0.
    int best = 0;
    for (int i = 0; i < list.nmoves; i++) {
        const int v = see(b, list.moves[i], b->color);
        best = v > best ? v : best;
    }
    return best;
}

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Synthetic games for trying the trainer before self-play data exists:
// after 8 random plies each side plays the move the hand-written
// evaluation likes best (less the best exchange it leaves the opponent),
// with a random preference of some 40 points on top (Gumbel noise, so a soft-max choice), until one side is
// 1500 points ahead or four pieces are left. A third of the quiet positions
// (not in check, the quiescence search agrees with the static score) are
// kept, scored by the static evaluation; the result is drawn from a model
// of that score (a win with sigmoid((s - 40) / 150), a loss with
// sigmoid((-s - 40) / 150), else a draw), so the fitted K comes out near 150.
void synth_thread(uint64_t seed, size_t count, std::vector<PackedPosition>* out) {
    // Generator, board and pawn table belong to this call, and results go to the caller's own
    // vector, so the threads started by synth_positions share none of them.
    Rng rng(seed);
    std::unique_ptr<Board> b(new Board);
    PawnEntry* table = alloc_pawn_hash();
    if (!table)
        fail("no memory for a pawn hash");
    // Plays game after game until count positions are kept. The inner loop tests the size as well,
    // so a game stops as soon as the quota is met and the vector never exceeds it.
    while (out->size() < count) {
        fen_to_board(b.get(), START_FEN);
        for (int ply = 0; ply < 300 && out->size() < count; ply++) {
            MoveList list;
            gen_moves(b.get(), &list);
            // A position without moves, at 100 on the fifty-move counter or repeated ends the game
            // before it can be kept.
            if (!list.nmoves || b->posp->fifty >= 100 || get_nrepeats(b.get(), 2) >= 2)
                break;
            const int stand = eval(b.get(), table);
            // The cheap tests and the one-in-three draw come before the quiescence search, which
            // then runs for few positions. The draw is made only when the tests before it pass, so
            // reordering them changes the games a seed produces.
            if (ply >= 8 && !b->posp->in_check && rng.below(3) == 0 &&
                tool_quiesce(b.get(), table, -VAL_MATE, VAL_MATE, 12) == stand) {
                // eval speaks for the side to move, while records hold White's view.
                const int white = b->color == WHITE ? stand : -stand;
                const double u = rng.uniform();
                // One draw u in [0, 1] is cut into win, draw and loss from the bottom up. At an
                // even score both sigmoids are about 0.434, so u below 0.434 is a win, u from
                // 0.566 up a loss, and the 0.13 or so between them a draw.
                const int result = u < sigmoid((white - 40) / 150.0)            ? 2
                                   : u < 1.0 - sigmoid((-white - 40) / 150.0) ? 1
                                                                                : 0;
                out->push_back(pack_board(b.get(), white, result));
            }
            // Tested after the position may have been kept, so the one that decides a game can
            // still be recorded.
            if (stand > 1500 || stand < -1500 || popcount(b->all_pcs) <= 4)
                break;
            // The move for the first 8 plies. Later the loop below replaces it, but the number is
            // drawn all the same and is part of the seed's sequence.
            Move best = list.moves[rng.below((uint64_t)list.nmoves)];
            if (ply >= 8) {
                double best_v = -1e300;
                for (int i = 0; i < list.nmoves; i++) {
                    make_move(b.get(), list.moves[i]);
                    // After the move eval and threat both speak for the opponent, hence the minus
                    // signs. If the opponent stands at 30, can win 100 and uniform gives 0.5, the
                    // noise is about 14.7 and v about -115. The 1e-300 keeps the inner logarithm
                    // finite when uniform returns 0.
                    const double v = -eval(b.get(), table) - threat(b.get()) -
                                     40.0 * std::log(-std::log(rng.uniform() + 1e-300));
                    // Taken back before the next candidate, so that all are tried from the same
                    // position.
                    undo_move(b.get());
                    if (v > best_v)
                        best_v = v, best = list.moves[i];
                }
            }
            make_move(b.get(), best);
        }
    }
    free_pawn_hash(table);
}

// The result depends on the thread count as well as on the seed, since each thread plays games
// from a seed of its own.
std::vector<PackedPosition> synth_positions(size_t n, uint64_t seed, int threads) {
    // Sized once before any thread starts: each thread keeps a pointer to its element, which
    // growing the vector would invalidate.
    std::vector<std::vector<PackedPosition>> parts(threads);
    std::vector<std::thread> th;
    for (int t = 0; t < threads; t++) {
        // Differences of rounded-down shares, which add up to exactly n: 10 positions over 3
        // threads give 3, 3 and 4.
        const size_t count = n * (t + 1) / threads - n * t / threads;
        parts[t].reserve(count);
        // Different threads get different seeds: with seed 1, thread 2 starts from 1000005.
        th.emplace_back(synth_thread, seed * 1000003 + (uint64_t)t, count, &parts[t]);
    }
    std::vector<PackedPosition> all;
    for (int t = 0; t < threads; t++) {
        // Joined and appended in thread order, so the order of the positions does not depend on
        // which thread ends first.
        th[t].join();
        all.insert(all.end(), parts[t].begin(), parts[t].end());
    }
    return all;
}

// --------------------------------------------------------- subcommands

int cmd_train(int argc, char** argv) {
    TrainConfig c;
    c.threads = default_threads();
    std::vector<std::string> data, val_files;
    std::string out = "vantle-nnue.ckpt", resume, net_file;
    bool k_auto = false, hidden_given = false;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps over the flag's value and returns it, null when the flag was the last word. number
        // refuses the null itself; the flags that keep a string test v first, because a
        // std::string cannot be made from null.
        auto take = [&] { i++; return v; };
        if (a[0] != '-') {
            data.push_back(a);
        } else if (!strcmp(a, "-o")) {
            if (!v) usage();
            out = take();
        } else if (!strcmp(a, "-resume")) {
            if (!v) usage();
            resume = take();
        } else if (!strcmp(a, "-net")) {
            if (!v) usage();
            net_file = take();
        } else if (!strcmp(a, "-val")) {
            if (!v) usage();
            val_files.push_back(take());
        } else if (!strcmp(a, "-val-fraction")) {
            c.val_fraction = number(a, take(), 0, 0.5);
        } else if (!strcmp(a, "-hidden")) {
            c.hidden = (int)number(a, take(), 8, 4096);
            // Remembered so that -resume can tell a size that was asked for from the default; only
            // the former may conflict with the checkpoint.
            hidden_given = true;
            if (c.hidden % 8)
                fail("-hidden wants a multiple of 8");
        } else if (!strcmp(a, "-epochs")) {
            c.epochs = (int)number(a, take(), 1, 100000);
        } else if (!strcmp(a, "-batch")) {
            c.batch = (int)number(a, take(), 1, 1 << 24);
        } else if (!strcmp(a, "-threads")) {
            c.threads = (int)number(a, take(), 1, 1024);
        } else if (!strcmp(a, "-seed")) {
            // The bound is 2^53: the seed passes through a double, which holds every integer
            // exactly up to there.
            c.seed = (uint64_t)number(a, take(), 0, 9007199254740992.0);
        } else if (!strcmp(a, "-k")) {
            // "auto" is not a number, so it is caught here and its word stepped over by hand; the
            // fit itself has to wait until the data is loaded.
            if (v && !strcmp(v, "auto"))
                k_auto = true, i++;
            else
                c.loss.k = (float)number(a, take(), 1, 100000);
        } else if (!strcmp(a, "-lambda")) {
            c.loss.lambda = (float)number(a, take(), 0, 1);
        } else if (!strcmp(a, "-lr")) {
            c.lr = (float)number(a, take(), 1e-9, 10);
        } else if (!strcmp(a, "-lr-end")) {
            c.lr_end = (float)number(a, take(), 0, 10);
        } else if (!strcmp(a, "-schedule")) {
            if (!v || (strcmp(v, "cosine") && strcmp(v, "step")))
                fail("-schedule wants cosine or step");
            c.cosine = !strcmp(take(), "cosine");
        } else if (!strcmp(a, "-step-epochs")) {
            c.step_epochs = (int)number(a, take(), 1, 100000);
        } else if (!strcmp(a, "-step-gamma")) {
            c.step_gamma = (float)number(a, take(), 0, 1);
        } else if (!strcmp(a, "-keep")) {
            c.keep_checkpoints = true;
        } else if (!strcmp(a, "-quiet")) {
            c.quiet = true;
        } else {
            usage();
        }
    }
    if (data.empty())
        usage();
    std::string error;
    std::vector<PackedPosition> train_set, val_set;
    const double t0 = (double)get_ms();
    // Without -val the second call gets an empty list, succeeds and leaves val_set empty.
    if (!load_data(data, &train_set, &error) || !load_data(val_files, &val_set, &error))
        fail(error);
    // The split is made only when no validation files are given; with -val the fraction has no
    // effect.
    if (val_files.empty())
        split_validation(&train_set, &val_set, c.val_fraction, c.seed);
    if (train_set.empty())
        fail("no training positions left after the validation split");
    if (train_set.size() > 0xffffffffULL)
        fail("more than 2^32 training positions");
    if (!c.quiet)
        printf("read %zu positions from %zu files in %.1f s\n", train_set.size() + val_set.size(),
               data.size() + val_files.size(), ((double)get_ms() - t0) / 1000.0);
    // Runs after the split, so validation positions held back from the training set do not
    // influence K, and before train, whose loss divides by K.
    if (k_auto) {
        c.loss.k = (float)fit_k(train_set, c.threads);
        if (!c.quiet)
            printf("K fitted to the training set: %.1f\n", (double)c.loss.k);
    }
    TrainState st;
    if (!resume.empty()) {
        // Restores weights, optimiser moments, epoch and step count together; the seeded init
        // below is only for a fresh start.
        if (!load_checkpoint(resume, &st, &error))
            fail(error);
        if (hidden_given && st.net.hidden != c.hidden)
            fail(resume + ": hidden size " + std::to_string(st.net.hidden) + ", -hidden asks for " +
                 std::to_string(c.hidden));
        // The checkpoint's size replaces the default, so that the configuration passed to train
        // agrees with the weights.
        c.hidden = st.net.hidden;
        if (!c.quiet)
            printf("resuming %s after epoch %d (step %" PRIu64 ")\n", resume.c_str(), st.epoch, st.step);
    } else {
        st.net.init(c.hidden, c.seed);
    }
    c.checkpoint = out;
    if (!train(c, train_set, val_set, &st, &error))
        fail(error);
    if (!c.quiet)
        printf("checkpoint %s\n", out.c_str());
    // This is plain rounding of the trained weights. The refinement and the comparison with the
    // float network happen only in cmd_quantise.
    if (!net_file.empty()) {
        if (!write_net(net_file, quantise(st.net), &error))
            fail(error);
        if (!c.quiet)
            printf("network %s\n", net_file.c_str());
    }
    return 0;
}

// Loads the checkpoint, gathers positions, rounds the weights, refines the output layer on one
// part of the positions, writes the file, and measures the written network on another part.
int cmd_quantise(int argc, char** argv) {
    std::vector<std::string> data, files;
    long sample = 10000, refine = 16384;
    double max_diff = 40;
    uint64_t seed = 1;
    for (int i = 0; i < argc; i++) {
        if (argv[i][0] != '-')
            files.push_back(argv[i]);
        else if (!strcmp(argv[i], "-data") && i + 1 < argc)
            data.push_back(argv[++i]);
        else if (!strcmp(argv[i], "-sample"))
            sample = (long)number(argv[i], next_arg(argc, argv, &i), 1, 1e8);
        else if (!strcmp(argv[i], "-refine"))
            refine = (long)number(argv[i], next_arg(argc, argv, &i), 0, 1e6);
        else if (!strcmp(argv[i], "-max-diff"))
            max_diff = number(argv[i], next_arg(argc, argv, &i), 0, 1e9);
        else if (!strcmp(argv[i], "-seed"))
            seed = (uint64_t)number(argv[i], next_arg(argc, argv, &i), 0, 9007199254740992.0);
        else
            usage();
    }
    if (files.size() != 2)
        usage();
    std::string error;
    TrainState st;
    if (!load_checkpoint(files[0], &st, &error))
        fail(error);
    std::vector<PackedPosition> positions;
    if (!data.empty()) {
        if (!load_data(data, &positions, &error))
            fail(error);
    } else {
        // Makes enough for both uses: with the defaults 10000 + 16384 = 26384 positions.
        positions = synth_positions((size_t)(sample + refine), seed, default_threads());
    }
    // A seeded shuffle; the refinement takes the first positions, the
    // check the next ones (others than the refinement saw, if there are).
    Rng rng(seed);
    // Swaps the last open place with a random one among the first i, itself included, then shrinks
    // the range. Without the shuffle, the two parts would follow the order of the files or games.
    for (size_t i = positions.size(); i > 1; i--)
        std::swap(positions[i - 1], positions[rng.below(i)]);
    // Refinement takes at most half, so that something is left to check: 1000 positions with the
    // default -refine give 500 and 500, and a single position goes to the check.
    const size_t nref = std::min((size_t)refine, positions.size() / 2);
    std::vector<Sample> ref(nref);
    for (size_t i = 0; i < nref; i++)
        decode(positions[i], &ref[i]);
    QuantNet q = quantise(st.net);
    if (nref) {
        double before, after;
        refine_output(&q, st.net, ref, &before, &after);
        printf("output weights refined on %zu positions: root mean square difference %.2f -> %.2f points\n",
               nref, before, after);
    }
    if (!write_net(files[1], q, &error))
        fail(error);
    // The check reads the file back, so that it covers the bytes the
    // engine will load.
    QuantNet back;
    if (!read_net(files[1], &back, &error))
        fail(error);
    // One accumulator per perspective, hidden values each. The evaluations overwrite them, so one
    // pair of buffers serves the whole loop.
    std::vector<float> facc(2 * (size_t)q.hidden);
    std::vector<int16_t> qacc(2 * (size_t)q.hidden);
    double max = 0, sum = 0;
    // May be fewer than -sample asks for when the data is short; the mean printed below guards
    // against n being 0.
    const size_t n = std::min((size_t)sample, positions.size() - nref);
    for (size_t i = 0; i < n; i++) {
        Sample s;
        decode(positions[nref + i], &s);
        // Compares the unrounded network with the one read back, so the difference covers
        // rounding, refinement and the file format together.
        const double d = std::fabs(float_eval(st.net, s, facc.data()) - quant_eval(back, s, qacc.data()));
        max = d > max ? d : max;
        sum += d;
    }
    const std::vector<unsigned char> bytes = net_file_bytes(back);
    // Skips the header and hashes only the weights, which is the same range as the hash stored in
    // the header.
    const uint64_t hash = nnue_fnv1a(bytes.data() + NNUE_HEADER_BYTES, bytes.size() - NNUE_HEADER_BYTES);
    printf("network %s: hidden %d, %zu bytes, content hash %016" PRIx64 "\n", files[1].c_str(), q.hidden,
           bytes.size(), hash);
    printf("quantised against float on %zu positions (%s): max difference %.2f points, mean %.3f\n", n,
           data.empty() ? "synthetic playouts" : "the data given", max, n ? sum / (double)n : 0.0);
    // The network file is already in place at this point and stays there; only the exit status and
    // the message report the excess.
    if (max > max_diff) {
        fprintf(stderr, "vantle-nnue: the quantised network differs from the float one by more than %g points\n",
                max_diff);
        return 1;
    }
    return 0;
}

int cmd_eval(int argc, char** argv) {
    if (argc < 1)
        usage();
    std::string error;
    QuantNet q;
    if (!read_net(argv[0], &q, &error))
        fail(error);
    // The words after the network are FENs; with none, they are read from standard input until it
    // ends.
    std::vector<std::string> fens(argv + 1, argv + argc);
    if (fens.empty()) {
        char line[1024];
        while (fgets(line, sizeof line, stdin)) {
            // strcspn gives the index of the first line-end character, or of the terminating zero
            // when there is none, so a last line without a newline works too.
            line[strcspn(line, "\r\n")] = 0;
            if (*line)
                fens.push_back(line);
        }
    }
    std::unique_ptr<Board> b(new Board);
    std::vector<int16_t> acc(2 * (size_t)q.hidden);
    int status = 0;
    for (const std::string& fen : fens) {
        // A bad FEN does not stop the run: the others are still evaluated, and the status of 1 is
        // kept for the end.
        if (fen_to_board(b.get(), fen.c_str()) != 0) {
            fprintf(stderr, "vantle-nnue: not a FEN: %s\n", fen.c_str());
            status = 1;
            continue;
        }
        Sample s;
        board_sample(b.get(), &s);
        // Both from the side to move's view, as the engine's eval.
        printf("nnue %d  classic %d  %s\n", quant_eval(q, s, acc.data()), eval(b.get()), fen.c_str());
    }
    return status;
}

// Counts and averages over all files together, in White's view as the records store it.
int cmd_stats(int argc, char** argv) {
    if (argc < 1)
        usage();
    std::vector<PackedPosition> data;
    std::string error;
    if (!load_data(std::vector<std::string>(argv, argv + argc), &data, &error))
        fail(error);
    // The arrays are indexed directly by record fields. That is within bounds because check_record
    // limits result to 2, the side to move to 1 and the pieces to 32, hence the 33 entries.
    size_t results[3] = {0, 0, 0}, stm[2] = {0, 0}, pieces[33] = {0};
    double sum = 0, sum_abs = 0, sum_sq = 0;
    int max_ply = 0;
    for (const PackedPosition& p : data) {
        results[p.result]++;
        stm[p.stm]++;
        pieces[popcount(p.occupied)]++;
        sum += p.score;
        sum_abs += std::abs(p.score);
        sum_sq += (double)p.score * p.score;
        max_ply = p.ply > max_ply ? p.ply : max_ply;
    }
    // Cannot be 0: there is at least one file, and load_data refuses an empty one.
    const double n = (double)data.size();
    printf("positions %zu\n", data.size());
    printf("results (White's view): won %zu (%.1f%%), drawn %zu (%.1f%%), lost %zu (%.1f%%)\n", results[2],
           100 * results[2] / n, results[1], 100 * results[1] / n, results[0], 100 * results[0] / n);
    printf("side to move: White %zu, Black %zu\n", stm[0], stm[1]);
    // The deviation is the root of the mean square less the squared mean: scores 10 and 30 give
    // sqrt(500 - 400) = 10.
    printf("score (White's view): mean %.1f, mean absolute %.1f, standard deviation %.1f\n", sum / n,
           sum_abs / n, std::sqrt(sum_sq / n - (sum / n) * (sum / n)));
    printf("highest ply %d\npieces:", max_ply);
    // Starts at 2 because every accepted record has both kings.
    for (int i = 2; i <= 32; i++)
        if (pieces[i])
            printf(" %d:%zu", i, pieces[i]);
    printf("\nK fitted: %.1f\n", fit_k(data, default_threads()));
    return 0;
}

int cmd_fit_k(int argc, char** argv) {
    int threads = default_threads();
    std::vector<std::string> files;
    for (int i = 0; i < argc; i++) {
        // Any word other than -threads counts as a file name, so a mistyped flag shows up as a
        // file that cannot be opened.
        if (!strcmp(argv[i], "-threads"))
            threads = (int)number(argv[i], next_arg(argc, argv, &i), 1, 1024);
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
        usage();
    std::vector<PackedPosition> data;
    std::string error;
    if (!load_data(files, &data, &error))
        fail(error);
    printf("%.1f\n", fit_k(data, threads));
    return 0;
}

int cmd_synth(int argc, char** argv) {
    size_t n = 1000000;
    uint64_t seed = 1;
    int threads = default_threads();
    std::string out;
    for (int i = 0; i < argc; i++) {
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // number does not return when v is null, so the i++ after it never steps past the last
        // word.
        if (!strcmp(argv[i], "-positions"))
            n = (size_t)number(argv[i], v, 1, 1e10), i++;
        else if (!strcmp(argv[i], "-seed"))
            seed = (uint64_t)number(argv[i], v, 0, 9007199254740992.0), i++;
        else if (!strcmp(argv[i], "-threads"))
            threads = (int)number(argv[i], v, 1, 1024), i++;
        else if (argv[i][0] != '-' && out.empty())
            out = argv[i];
        else
            usage();
    }
    if (out.empty())
        usage();
    const s64 t0 = get_ms();
    std::vector<PackedPosition> data = synth_positions(n, seed, threads);
    std::string error;
    if (!save_data(out, data, &error))
        fail(error);
    // Time is measured over generating and saving together.
    const double secs = (double)(get_ms() - t0) / 1000.0;
    printf("%zu positions to %s in %.1f s (%.0f a second, %d threads)\n", data.size(), out.c_str(), secs,
           (double)data.size() / (secs > 0 ? secs : 1), threads);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        usage();
    // The tables are set up before any subcommand runs, since move generation, evaluation and
    // setting up boards from FENs draw on the engine's shared state.
    init_endian();
    init_movegen();
    init_eval();
    init_zobrist();
    const char* cmd = argv[1];
    if (!strcmp(cmd, "train"))
        return cmd_train(argc - 2, argv + 2);
    if (!strcmp(cmd, "quantise") || !strcmp(cmd, "quantize"))
        return cmd_quantise(argc - 2, argv + 2);
    if (!strcmp(cmd, "eval"))
        return cmd_eval(argc - 2, argv + 2);
    if (!strcmp(cmd, "stats"))
        return cmd_stats(argc - 2, argv + 2);
    if (!strcmp(cmd, "fit-k"))
        return cmd_fit_k(argc - 2, argv + 2);
    if (!strcmp(cmd, "synth"))
        return cmd_synth(argc - 2, argv + 2);
    usage();
}
