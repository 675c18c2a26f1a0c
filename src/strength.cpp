// strength.cpp - playing strength a person can set. A level holds the
// search back through the limits it already has (nodes per move, time per
// move, the number of lines) and then plays one of the best few lines,
// drawn with a probability that favours the better ones, as a weaker
// player sees less and now and then prefers a slightly worse move. Moves
// far below the best (a free queen left, a mate missed) are never drawn.
#include "strength.h"

#include <cmath>

#include "hash.h"
#include "timeman.h"

StrengthSetting strength = {false, STRENGTH_MAX_ELO, SKILL_FULL};

namespace {

// The measured mapping from Elo to the internal level (bench/STRENGTH.md:
// at 1400, 1800 and 2200 the level scored even against stockfish at that
// UCI_Elo, 60 games each); linear between anchors. 2400 is the range's
// end at full strength in effect: full strength measured about 2200 at
// 10 s + 0.1 s on a busy machine, so no level reaches 2400 there.
struct Anchor {
    int elo;
    int level;
};
const Anchor ANCHORS[] = {
    {1400, 46},
    {1800, 178},
    {2200, 800},
    {2400, 1000},
};

int level_for_elo(int elo) {
    const int n = (int)(sizeof ANCHORS / sizeof ANCHORS[0]);
    if (elo <= ANCHORS[0].elo)
        return ANCHORS[0].level;
    for (int i = 1; i < n; i++)
        if (elo <= ANCHORS[i].elo) {
            const Anchor& a = ANCHORS[i - 1];
            const Anchor& b = ANCHORS[i];
            return a.level + (b.level - a.level) * (elo - a.elo) / (b.elo - a.elo);
        }
    return ANCHORS[n - 1].level;
}

u64 rng_state = 0;
bool rng_seeded = false;

// splitmix64: small, fast, and the same sequence on every platform.
u64 next_random(u64* state) {
    u64 z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

int skill_level_elo(int level) {
    if (level >= SKILL_FULL)
        return 0;
    if (level < 0)
        level = 0;
    return STRENGTH_MIN_ELO + level * (STRENGTH_MAX_ELO - STRENGTH_MIN_ELO) / SKILL_FULL;
}

int strength_elo() {
    if (strength.limit)
        return strength.elo;
    return skill_level_elo(strength.skill);
}

StrengthPlan strength_plan(int elo) {
    StrengthPlan p;
    p.elo = elo;
    const int level = level_for_elo(elo);
    p.level = level;
    // Every 100 levels double the nodes: 1500 at the bottom (enough for
    // the first iterations to finish), 1.5 million at 1000 (more than a
    // move gets at a fast time control: the clock binds first).
    p.nodes = (u64)(1500.0 * std::pow(2.0, level / 100.0));
    // Generous for the nodes at a few hundred thousand a second (four
    // lines included): the node limit binds first, the cap only on a very
    // slow or busy machine (or a sanitizer's build), and never before a
    // weak level's first iterations have ended.
    p.time_cap = 1000 + (s64)(p.nodes / 100);
    // The lower levels choose among four lines, less and less widely; the
    // upper ones play the best line of a search that sees less. Four
    // lines cost the depth of a search of a quarter of the nodes: they get
    // four times the nodes.
    const double weak = level < 300 ? 1.0 - level / 300.0 : 0.0;
    p.temperature = (int)(80.0 * weak * weak + 0.5);
    p.multipv = level < 300 ? 4 : 1;
    p.nodes *= (u64)p.multipv;
    p.margin = p.temperature > 0 ? 20 + 3 * p.temperature : 0;
    if (p.margin > 300)
        p.margin = 300;
    return p;
}

void apply_strength(const StrengthPlan& plan, s64 now, SearchLimits* limits) {
    limits->style = SEARCH_STRONG;
    // One thread: a level plays the same moves on any machine, with any
    // thread count (more threads would see more in the same time, and
    // other things for the same nodes).
    limits->max_threads = 1;
    if (!limits->max_nodes || limits->max_nodes > plan.nodes)
        limits->max_nodes = plan.nodes;
    if (limits->multipv < plan.multipv)
        limits->multipv = plan.multipv;
    const TimeBudget b = cap_time_budget({limits->soft_limit, limits->hard_limit}, now, plan.time_cap);
    limits->soft_limit = b.soft_limit;
    limits->hard_limit = b.hard_limit;
}

int choose_line(const int* scores, int n, const StrengthPlan& plan, u64* rng) {
    if (n <= 1 || plan.temperature <= 0)
        return 0;
    const int best = scores[0];
    // A mate the search sees is always played.
    if (best >= VAL_MATE_THRESHOLD)
        return 0;
    double weight[STRENGTH_LINES];
    double total = 0;
    int m = 0;
    for (; m < n && m < STRENGTH_LINES; m++) {
        const int loss = best - scores[m];
        if (loss > plan.margin || is_mate_score(scores[m]))
            break;
        weight[m] = std::exp(-(double)loss / plan.temperature);
        total += weight[m];
    }
    if (m <= 1)
        return 0;
    // 53 random bits make a uniform draw in [0, total).
    double x = (double)(next_random(rng) >> 11) * (1.0 / 9007199254740992.0) * total;
    for (int i = 0; i < m; i++) {
        if (x < weight[i])
            return i;
        x -= weight[i];
    }
    return m - 1;
}

void seed_strength(u64 seed) {
    rng_state = seed;
    rng_seeded = true;
}

StrengthHooks::StrengthHooks(SearchHooks* inner, SearchState* sd, const StrengthPlan& plan, int shown_lines)
    : inner_(inner), sd_(sd), plan_(plan), shown_(shown_lines) {}

void StrengthHooks::on_iteration(const SearchInfo& info) {
    if (info.multipv == 1) {
        depth_ = info.depth;
        nlines_ = 0;
        new_best_shown_ = false;
    }
    if (info.depth == depth_ && info.multipv == nlines_ + 1 && nlines_ < STRENGTH_LINES && info.pv) {
        scores_[nlines_] = info.score;
        lines_[nlines_] = *info.pv;
        infos_[nlines_] = info;
        infos_[nlines_].pv = &lines_[nlines_];
        nlines_++;
    }
    if (info.multipv <= shown_)
        inner_->on_iteration(info);
}

void StrengthHooks::on_new_best(const SearchInfo& info) {
    new_best_shown_ = true;
    inner_->on_new_best(info);
}

void StrengthHooks::on_final_line(const SearchInfo& info) {
    new_best_shown_ = true;
    inner_->on_final_line(info);
}

void StrengthHooks::on_bestmove(Move best, Move ponder) {
    Move play = best;
    // The choice is among the lines of the last finished iteration (a
    // move that beat them in the unfinished one is known by a bound alone).
    int n = nlines_ < plan_.multipv ? nlines_ : plan_.multipv;
    while (n > 0 && lines_[n - 1].count == 0)
        n--;
    if (n > 0) {
        if (!rng_seeded) {
            rng_state = (u64)get_ms() ^ 0x5deece66dULL;
            rng_seeded = true;
        }
        const int k = choose_line(scores_, n, plan_, &rng_state);
        play = lines_[k].moves[0];
        chosen_score_ = scores_[k];
        have_score_ = true;
        if (k != 0 || new_best_shown_ || play != best) {
            // The line shown last is the one played, with its own score.
            SearchInfo info = infos_[k];
            info.multipv = 1;
            inner_->on_iteration(info);
        }
        sd_->pv = lines_[k];
        ponder = lines_[k].count > 1 ? lines_[k].moves[1] : NULLMOVE;
    }
    sd_->best_move = play;
    inner_->on_bestmove(play, ponder);
}
