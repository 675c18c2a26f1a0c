// train.cpp - mini-batch training with Adam on threads, the learning-rate
// schedule, the validation split and loss, and the fit of K.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "trainer.h"

namespace nnue_train {

namespace {

// Threads that run the tasks 0..n-1 of one job at a time; the calling
// thread works too. Every worker takes part in every job, so that none can
// still be in a job when the next one starts.
class Pool {
public:
    // The caller of run() counts as one thread: threads = 4 starts three workers, and 1 or less
    // starts none, leaving run() to do every task itself.
    explicit Pool(int threads) {
        for (int i = 1; i < threads; i++)
            workers_.emplace_back([this] { work(); });
    }
    // quit_ is set under the mutex so that a worker about to sleep cannot miss the wake-up; the
    // joins must end before the mutex and condition variables are destroyed.
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }
    // Keeps only a pointer to fn, which holds because run() returns after all workers have
    // reported. The job fields are shared, so there can be one run() at a time, and fn must not
    // call run() on the same pool.
    void run(int ntasks, const std::function<void(int)>& fn) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            job_ = &fn;
            ntasks_ = ntasks;
            next_.store(0);
            finished_ = 0;
            // The new number is what wakes a worker: it compares it with the last one it took part
            // in, so a spurious wake-up does not repeat a job.
            gen_++;
        }
        wake_.notify_all();
        take_tasks(fn, ntasks);
        std::unique_lock<std::mutex> lock(mu_);
        done_.wait(lock, [this] { return finished_ == (int)workers_.size(); });
        job_ = nullptr;
    }

private:
    void take_tasks(const std::function<void(int)>& fn, int ntasks) {
        for (int t = next_.fetch_add(1); t < ntasks; t = next_.fetch_add(1))
            fn(t);
    }
    void work() {
        // Starts at 0 like gen_, so a worker that gets going only after the first run() has raised
        // gen_ to 1 still joins that job.
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* fn;
            int n;
            {
                std::unique_lock<std::mutex> lock(mu_);
                wake_.wait(lock, [&] { return quit_ || gen_ != seen; });
                if (quit_)
                    return;
                seen = gen_;
                fn = job_;
                n = ntasks_;
            }
            take_tasks(*fn, n);
            {
                std::lock_guard<std::mutex> lock(mu_);
                finished_++;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int ntasks_ = 0;
    std::atomic<int> next_{0};
    int finished_ = 0;
    uint64_t gen_ = 0;
    bool quit_ = false;
};

// The batch is cut into this many shards, each with its own gradient
// buffer, summed in shard order: the result is the same on any number of
// threads (up to this many work at once).
constexpr int SHARDS = 16;
// Parameter rows of H (768 feature rows, the feature biases, the two output
// halves) are updated in this many tasks.
constexpr int UPDATE_TASKS = 64;
constexpr int VAL_BLOCK = 1024;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t mix(uint64_t a, uint64_t b) {
    Rng r(a * 0x9e3779b97f4a7c15ULL ^ b);
    r.next();
    return r.next();
}

// The chunk count is fixed and the sums are added in chunk order, so rounding, and with it the
// loss, does not depend on the thread count.
double mean_loss_on(Pool& pool, const FloatNet& net, const std::vector<PackedPosition>& data,
                    const LossParams& lp) {
    if (data.empty())
        return 0.0;
    constexpr int CHUNKS = 64;
    std::vector<double> sums(CHUNKS, 0.0);
    pool.run(CHUNKS, [&](int c) {
        std::vector<float> acc(2 * (size_t)net.hidden);
        // 100 records give chunk 0 record 0 and chunk 1 records 1 and 2; the bounds meet without
        // gaps, and below 64 records some chunks are empty.
        const size_t lo = data.size() * c / CHUNKS, hi = data.size() * (c + 1) / CHUNKS;
        double sum = 0;
        Sample s;
        for (size_t i = lo; i < hi; i++) {
            decode(data[i], &s);
            sum += loss_and_grad(net, s, lp, acc.data(), nullptr, nullptr);
        }
        sums[c] = sum;
    });
    double total = 0;
    for (double x : sums)
        total += x;
    return total / (double)data.size();
}

}  // namespace

// With the default settings the cosine runs from 0.001 through 0.000505 at the start of epoch 10
// of 20 to 0.00001; t is capped at 1, so the rate does not climb again past the end.
float learning_rate(const TrainConfig& c, int epoch, double fraction) {
    if (c.cosine) {
        const double t = c.epochs > 0 ? (epoch + fraction) / c.epochs : 1.0;
        return (float)(c.lr_end + (c.lr - c.lr_end) * 0.5 * (1.0 + std::cos(std::numbers::pi * (t > 1 ? 1 : t))));
    }
    // The integer division makes the steps, and fraction plays no part: with gamma 0.3 and 8
    // epochs a step, epochs 0 to 7 use lr, 8 to 15 use 0.3 lr.
    return (float)(c.lr * std::pow((double)c.step_gamma, (double)(epoch / (c.step_epochs > 0 ? c.step_epochs : 1))));
}

// Moves whole blocks out of *train_set, appending them to *val; both keep the order of the
// records. fraction is the chance of each block, so the share held out varies around it.
void split_validation(std::vector<PackedPosition>* train_set, std::vector<PackedPosition>* val, double fraction,
                      uint64_t seed) {
    if (fraction <= 0.0 || train_set->empty())
        return;
    // Blocks of consecutive records, so that the positions of one game
    // (written one after the other) mostly fall on one side together; a
    // small set has smaller blocks, some 200 of them.
    std::vector<PackedPosition> keep;
    keep.reserve(train_set->size());
    // 10000 records make blocks of 50; fewer than 200 would give 0, hence the lower limit of 1.
    const size_t block = std::clamp(train_set->size() / 200, (size_t)1, (size_t)VAL_BLOCK);
    const size_t nblocks = (train_set->size() + block - 1) / block;
    for (size_t b = 0; b < nblocks; b++) {
        Rng r(mix(seed ^ 0x76616c, b));
        std::vector<PackedPosition>* to = r.uniform() < fraction ? val : &keep;
        const size_t lo = b * block, hi = std::min(train_set->size(), lo + block);
        to->insert(to->end(), train_set->begin() + (long)lo, train_set->begin() + (long)hi);
    }
    train_set->swap(keep);
}

double mean_loss(const FloatNet& net, const std::vector<PackedPosition>& data, const LossParams& lp,
                 int threads) {
    Pool pool(threads);
    return mean_loss_on(pool, net, data, lp);
}

// Every batch is two pool jobs: the shards add up gradients while the network is only read, then
// row tasks sum them, make the Adam step and zero the buffers for the next batch. In the second
// job a row belongs to one task, so neither needs a lock.
bool train(const TrainConfig& c, const std::vector<PackedPosition>& train_set,
           const std::vector<PackedPosition>& val_set, TrainState* st, std::string* error) {
    FloatNet& net = st->net;
    const int h = net.hidden;
    const size_t np = net.size();
    if (st->m.size() != np) {
        st->m.assign(np, 0.0f);
        st->v.assign(np, 0.0f);
    }
    Pool pool(c.threads);
    std::vector<std::vector<float>> grads(SHARDS, std::vector<float>(np, 0.0f));
    std::vector<std::vector<uint8_t>> touched(SHARDS, std::vector<uint8_t>(NNUE_INPUTS, 0));
    std::vector<double> shard_loss(SHARDS);
    const size_t n = train_set.size();
    // The output bias, at index rows x h, has no row of its own and goes with the last one.
    const int rows = NNUE_INPUTS + 3;
    const bool tty = isatty(2) != 0;

    if (!c.quiet) {
        char schedule[96];
        if (c.cosine)
            snprintf(schedule, sizeof schedule, "cosine to %g", (double)c.lr_end);
        else
            snprintf(schedule, sizeof schedule, "x%g every %d epochs", (double)c.step_gamma, c.step_epochs);
        printf("training %zu positions, validation %zu; hidden %d, epochs %d, batch %d, threads %d, seed %llu\n"
               "K %g, lambda %g, lr %g, %s, Adam beta1 %g beta2 %g eps %g\n",
               n, val_set.size(), h, c.epochs, c.batch, c.threads, (unsigned long long)c.seed,
               (double)c.loss.k, (double)c.loss.lambda, (double)c.lr, schedule, (double)c.beta1,
               (double)c.beta2, (double)c.eps);
        if (!val_set.empty() && st->epoch == 0)
            printf("epoch 0  validation loss %.6f\n", mean_loss_on(pool, net, val_set, c.loss));
        fflush(stdout);
    }
    std::vector<uint32_t> perm(n);
    for (int epoch = st->epoch; epoch < c.epochs; epoch++) {
        const double t0 = now_seconds();
        double last_print = t0;
        for (size_t i = 0; i < n; i++)
            perm[i] = (uint32_t)i;
        // The order starts from the identity and a seed made from the epoch number, so a resumed
        // run shuffles its next epoch as an unbroken run would.
        Rng r(mix(c.seed, (uint64_t)epoch + 1));
        for (size_t i = n; i > 1; i--)
            std::swap(perm[i - 1], perm[r.below(i)]);
        const size_t nbatches = (n + c.batch - 1) / c.batch;
        double epoch_loss = 0;
        for (size_t b = 0; b < nbatches; b++) {
            const size_t lo = b * c.batch, cnt = std::min(n - lo, (size_t)c.batch);
            pool.run(SHARDS, [&](int s) {
                std::vector<float> acc(2 * (size_t)h);
                const size_t from = lo + cnt * s / SHARDS, to = lo + cnt * (s + 1) / SHARDS;
                double sum = 0;
                Sample smp;
                for (size_t i = from; i < to; i++) {
                    decode(train_set[perm[i]], &smp);
                    sum += loss_and_grad(net, smp, c.loss, acc.data(), grads[s].data(), touched[s].data());
                }
                shard_loss[s] = sum;
            });
            for (double x : shard_loss)
                epoch_loss += x;
            st->step++;
            const float lr = learning_rate(c, epoch, (b + 0.5) / (double)nbatches);
            // Corrects moments that start at zero. At step 1 with beta1 = 0.9, m is 0.1 g and bc1
            // is 0.1, which gives g back; the step must already be counted, or bc1 would be 0.
            const float bc1 = (float)(1.0 - std::pow((double)c.beta1, (double)st->step));
            const float bc2 = (float)(1.0 - std::pow((double)c.beta2, (double)st->step));
            const float inv = 1.0f / (float)cnt;
            pool.run(UPDATE_TASKS, [&](int task) {
                std::vector<float> g(h);
                const int r0 = rows * task / UPDATE_TASKS, r1 = rows * (task + 1) / UPDATE_TASKS;
                for (int row = r0; row < r1; row++) {
                    const size_t base = (size_t)row * h;
                    std::fill(g.begin(), g.end(), 0.0f);
                    for (int s = 0; s < SHARDS; s++) {
                        // An unmarked shard has nothing but zeros in this feature row, so it need
                        // not be read; the rows after the features have no marks and are summed
                        // from all shards.
                        if (row < NNUE_INPUTS && !touched[s][row])
                            continue;
                        float* gs = grads[s].data() + base;
                        for (int j = 0; j < h; j++) {
                            g[j] += gs[j];
                            gs[j] = 0.0f;
                        }
                    }
                    const int len = row == rows - 1 ? h + 1 : h;  // the output bias ends the last row
                    if (len > h) {
                        g.push_back(0.0f);
                        for (int s = 0; s < SHARDS; s++) {
                            g[h] += grads[s][base + h];
                            grads[s][base + h] = 0.0f;
                        }
                    }
                    float* p = net.p.data() + base;
                    float* m = st->m.data() + base;
                    float* v = st->v.data() + base;
                    // Rows without gradient in this batch pass here too: their moments decay and
                    // the parameters still move on what is left of m.
                    for (int j = 0; j < len; j++) {
                        const float gj = g[j] * inv;
                        m[j] = c.beta1 * m[j] + (1.0f - c.beta1) * gj;
                        v[j] = c.beta2 * v[j] + (1.0f - c.beta2) * gj * gj;
                        p[j] -= lr * (m[j] / bc1) / (std::sqrt(v[j] / bc2) + c.eps);
                    }
                    // Clipped after every step, so the next batch and a checkpoint get parameters
                    // already within the bounds.
                    clip_params(&net, base, base + len);
                    if (len > h)
                        g.pop_back();
                }
                for (int s = 0; s < SHARDS; s++)
                    for (int row = r0; row < r1 && row < NNUE_INPUTS; row++)
                        touched[s][row] = 0;
            });
            const double t = now_seconds();
            if (!c.quiet && t - last_print >= (tty ? 0.5 : 30.0)) {
                last_print = t;
                fprintf(stderr, "%sepoch %d/%d  %5.1f%%  train loss %.6f  %.0f pos/s%s", tty ? "\r" : "",
                        epoch + 1, c.epochs, 100.0 * (b + 1) / nbatches, epoch_loss / (double)(lo + cnt),
                        (double)(lo + cnt) / (t - t0), tty ? "   " : "\n");
            }
        }
        // Set before the checkpoint is saved, so that resuming from it starts with the next epoch
        // and not with this one again.
        st->epoch = epoch + 1;
        const double secs = now_seconds() - t0;
        if (!c.quiet) {
            if (tty)
                fprintf(stderr, "\r%70s\r", "");
            // Each batch's loss is measured before its own update, so this mean spans the changing
            // weights of the epoch, while the validation loss uses the final ones.
            printf("epoch %d/%d  lr %.3g  train loss %.6f", epoch + 1, c.epochs,
                   (double)learning_rate(c, epoch, 1.0), n ? epoch_loss / (double)n : 0.0);
            if (!val_set.empty())
                printf("  validation loss %.6f", mean_loss_on(pool, net, val_set, c.loss));
            printf("  %.1f s  %.0f pos/s\n", secs, (double)n / secs);
            fflush(stdout);
        }
        if (!c.checkpoint.empty() && !save_checkpoint(c.checkpoint, *st, error))
            return false;
        if (!c.checkpoint.empty() && c.keep_checkpoints &&
            !save_checkpoint(c.checkpoint + ".epoch" + std::to_string(st->epoch), *st, error))
            return false;
    }
    return true;
}

// lo must be above 0 for the logarithm. Score and result are both left in White's view: switching
// both to the other side changes only the sign of d, so the squared error is the same.
double fit_k(const std::vector<PackedPosition>& data, int threads, double lo, double hi) {
    if (data.empty())
        return 0.0;
    Pool pool(threads);
    constexpr int CHUNKS = 64;
    auto error_at = [&](double k) {
        std::vector<double> sums(CHUNKS, 0.0);
        pool.run(CHUNKS, [&](int c) {
            const size_t a = data.size() * c / CHUNKS, b = data.size() * (c + 1) / CHUNKS;
            double sum = 0;
            for (size_t i = a; i < b; i++) {
                const double r = data[i].result * 0.5;
                const double d = 1.0 / (1.0 + std::exp(-(double)data[i].score / k)) - r;
                sum += d * d;
            }
            sums[c] = sum;
        });
        double total = 0;
        for (double x : sums)
            total += x;
        return total;
    };
    // Golden-section search on log K: the error has one minimum in K.
    double a = std::log(lo), b = std::log(hi);
    // g is about 0.618 and g x g = 1 - g, so after a cut the inner point that is kept lies where
    // the new interval needs one, and each round costs a single error_at.
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = error_at(std::exp(x1)), f2 = error_at(std::exp(x2));
    while (b - a > 1e-5) {
        if (f1 < f2) {
            // The minimum lies left of x2, so the right end is cut; x1 must be copied to x2 before
            // it is replaced.
            b = x2, x2 = x1, f2 = f1;
            x1 = b - g * (b - a), f1 = error_at(std::exp(x1));
        } else {
            a = x1, x1 = x2, f1 = f2;
            x2 = a + g * (b - a), f2 = error_at(std::exp(x2));
        }
    }
    return std::exp((a + b) / 2);
}

}  // namespace nnue_train
