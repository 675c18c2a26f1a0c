// stats.cpp - Elo, intervals and the SPRT of the match tool.
//
// The test is the generalised SPRT (GSPRT) of engine testing frameworks,
// in logistic Elo, with the normal approximation of the log-likelihood
// ratio. With N observations (pairs or games) of per-game mean score x
// and variance v of one observation, the mean of N observations is about
// normal with variance v / N, so
//
//     LLR = log L(s1) / L(s0) = N [ (x - s0)^2 - (x - s1)^2 ] / (2 v)
//         = N (s1 - s0) (2 x - s0 - s1) / (2 v),
//
// where s0 and s1 are the scores of elo0 and elo1: s = 1 / (1 + 10^(-elo/400)).
// The match stops when LLR leaves (log(beta / (1 - alpha)), log((1 - beta) / alpha)):
// below, H0 (elo = elo0) is accepted; above, H1 (elo = elo1).
#include "stats.h"

#include <cmath>
#include <limits>

namespace match {

namespace {

constexpr double Z95 = 1.959963984540054;  // two-sided 95 % quantile of the normal law
constexpr double INF = std::numeric_limits<double>::infinity();

MeanVar mean_var(const double* counts, const double* scores, int k) {
    MeanVar mv;
    double sum = 0;
    for (int i = 0; i < k; i++) {
        mv.n += counts[i];
        sum += counts[i] * scores[i];
    }
    if (mv.n <= 0)
        return mv;
    mv.mean = sum / mv.n;
    double sq = 0;
    for (int i = 0; i < k; i++)
        sq += counts[i] * (scores[i] - mv.mean) * (scores[i] - mv.mean);
    mv.var = sq / mv.n;
    return mv;
}

const double trinomial_scores[3] = {0.0, 0.5, 1.0};
const double pentanomial_scores[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

// A table whose outcomes all fall in one cell has no spread yet: half an
// observation in every cell gives it one, so that a run of wins still
// moves the ratio (towards H1) instead of dividing by zero. The prior must
// weigh: with a tiny one the spread is tiny too, and a single pair (or a
// few draws in a row) would decide the test at once.
MeanVar regularised(double* counts, const double* scores, int k) {
    MeanVar mv = mean_var(counts, scores, k);
    if (mv.n > 0 && mv.var <= 0) {
        for (int i = 0; i < k; i++)
            counts[i] += 0.5;
        mv = mean_var(counts, scores, k);
    }
    return mv;
}

}  // namespace

double elo_from_score(double s) {
    if (s <= 0)
        return -INF;
    if (s >= 1)
        return INF;
    return -400.0 * std::log10(1.0 / s - 1.0);
}

double score_from_elo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

MeanVar trinomial_stats(int64_t wins, int64_t draws, int64_t losses) {
    double counts[3] = {(double)losses, (double)draws, (double)wins};
    return mean_var(counts, trinomial_scores, 3);
}

MeanVar pentanomial_stats(const std::array<int64_t, 5>& pairs) {
    double counts[5];
    for (int i = 0; i < 5; i++)
        counts[i] = (double)pairs[(size_t)i];
    return mean_var(counts, pentanomial_scores, 5);
}

EloEstimate elo_estimate(const MeanVar& mv) {
    EloEstimate e;
    if (mv.n <= 0)
        return e;
    double se = std::sqrt(mv.var / mv.n);
    e.elo = elo_from_score(mv.mean);
    e.lo = elo_from_score(mv.mean - Z95 * se);
    e.hi = elo_from_score(mv.mean + Z95 * se);
    e.margin = std::isfinite(e.lo) && std::isfinite(e.hi) ? (e.hi - e.lo) / 2 : INF;
    return e;
}

double sprt_lower_bound(const SprtParams& p) { return std::log(p.beta / (1.0 - p.alpha)); }
double sprt_upper_bound(const SprtParams& p) { return std::log((1.0 - p.beta) / p.alpha); }

double sprt_llr(const MeanVar& mv, const SprtParams& p) {
    if (mv.n <= 0 || mv.var <= 0)
        return 0.0;
    double s0 = score_from_elo(p.elo0), s1 = score_from_elo(p.elo1);
    return mv.n * (s1 - s0) * (2.0 * mv.mean - s0 - s1) / (2.0 * mv.var);
}

double sprt_llr_pentanomial(const std::array<int64_t, 5>& pairs, const SprtParams& p) {
    double counts[5];
    for (int i = 0; i < 5; i++)
        counts[i] = (double)pairs[(size_t)i];
    return sprt_llr(regularised(counts, pentanomial_scores, 5), p);
}

double sprt_llr_trinomial(int64_t wins, int64_t draws, int64_t losses, const SprtParams& p) {
    double counts[3] = {(double)losses, (double)draws, (double)wins};
    return sprt_llr(regularised(counts, trinomial_scores, 3), p);
}

SprtState sprt_state(double llr, const SprtParams& p) {
    if (llr >= sprt_upper_bound(p))
        return SprtState::ACCEPT_H1;
    if (llr <= sprt_lower_bound(p))
        return SprtState::ACCEPT_H0;
    return SprtState::CONTINUE;
}

}  // namespace match
