// stats.h - the match's statistics: Elo from a score, its 95 % interval, and
// the sequential probability ratio test that decides when a match may stop.
//
// Scores are always from the first engine's side, per game, on [0, 1]. The
// pentanomial model counts game pairs (the two games of one opening with the
// colours swapped) by the pair's total for the first engine: index 0 = 0
// points (two losses), 1 = 0.5, 2 = 1 (two draws, or a win and a loss),
// 3 = 1.5, 4 = 2 (two wins). Pairs are counted because the opening makes the
// two games of a pair correlated; treating them as independent games would
// understate the variance.
#pragma once

#include <array>
#include <cstdint>

namespace match {

// Logistic Elo of a score s in (0, 1): -400 log10(1/s - 1). Infinite at 0 and 1.
double elo_from_score(double s);
// The score expected at a logistic Elo difference: 1 / (1 + 10^(-elo/400)).
double score_from_elo(double elo);

// The mean and variance of a score distribution given as counts of outcomes
// with the given per-game scores.
struct MeanVar {
    double n = 0;     // number of observations (games or pairs)
    double mean = 0;  // per-game score
    double var = 0;   // variance of one observation's per-game score
};

// Games: wins, draws, losses.
MeanVar trinomial_stats(int64_t wins, int64_t draws, int64_t losses);
// Pairs: the five counts described above.
MeanVar pentanomial_stats(const std::array<int64_t, 5>& pairs);

// Elo estimate and the half-width of its 95 % interval: the score's normal
// interval mean +- 1.959964 sqrt(var / n), mapped through elo_from_score,
// half of the mapped interval's width. Infinite when the score is 0 or 1.
struct EloEstimate {
    double elo = 0;
    double margin = 0;   // the interval is [lo, hi]; margin = (hi - lo) / 2
    double lo = 0, hi = 0;
};
EloEstimate elo_estimate(const MeanVar& mv);

// The SPRT of H0: elo = elo0 against H1: elo = elo1 (logistic Elo) with
// error rates alpha (accepting H1 when H0 holds) and beta.
struct SprtParams {
    double elo0 = 0, elo1 = 5;
    double alpha = 0.05, beta = 0.05;
};
// Wald's bounds: log(beta / (1 - alpha)) and log((1 - beta) / alpha).
double sprt_lower_bound(const SprtParams& p);
double sprt_upper_bound(const SprtParams& p);
// The log-likelihood ratio of H1 against H0 (see stats.cpp for the formula).
double sprt_llr(const MeanVar& mv, const SprtParams& p);
double sprt_llr_pentanomial(const std::array<int64_t, 5>& pairs, const SprtParams& p);
double sprt_llr_trinomial(int64_t wins, int64_t draws, int64_t losses, const SprtParams& p);

enum class SprtState { CONTINUE, ACCEPT_H0, ACCEPT_H1 };
SprtState sprt_state(double llr, const SprtParams& p);

}  // namespace match
