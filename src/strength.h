// strength.h - playing strength a person can set: the engine plays at a
// chosen Elo (UCI_LimitStrength and UCI_Elo, or a Skill Level) instead of
// its full strength. The limit lives above the search: it narrows the
// search's own limits (nodes, time, lines) and then picks the move to play
// among the best lines the search found, the better ones the likelier.
#pragma once

#include "search.h"

// The Elo range the levels are measured over (stockfish's UCI_Elo scale at
// 10 s + 0.1 s; see bench/STRENGTH.md), and the skill levels: 0 is the
// weakest, SKILL_FULL plays at full strength.
constexpr int STRENGTH_MIN_ELO = 1400;
constexpr int STRENGTH_MAX_ELO = 2400;
constexpr int SKILL_FULL = 20;
// Lines a limited search chooses among, at most.
constexpr int STRENGTH_LINES = 8;

// What the person has set; the defaults play at full strength.
struct StrengthSetting {
    bool limit;     // UCI_LimitStrength / config limit_strength
    int elo;        // UCI_Elo / config elo
    int skill;      // Skill Level, 0 to SKILL_FULL (used when limit is off)
};
extern StrengthSetting strength;

// The Elo a skill level stands for (0 for SKILL_FULL: no limit).
int skill_level_elo(int level);
// The Elo the next search plays at, or 0 for full strength.
int strength_elo();

// How a search at an Elo is held back.
struct StrengthPlan {
    int elo;
    u64 nodes;          // nodes per move at most
    int level;          // the internal level, 0 (weakest) to 1000 (in effect the clock's limit alone)
    int multipv;        // lines searched to choose from
    int temperature;    // centipawns: a line that many below the best is e times less likely
    int margin;         // lines more than this below the best are never played
    s64 time_cap;       // ms per move at most
};
StrengthPlan strength_plan(int elo);

// Narrow limits (already set for the position and the clock) to the plan:
// the strong style on one thread, the node limit, the lines, the time cap
// from now. A tighter limit already there stays.
void apply_strength(const StrengthPlan& plan, s64 now, SearchLimits* limits);

// The line to play among n lines sorted best first (scores from the side
// to move's view): the best when it mates or when only one is near it,
// else one within the plan's margin with a probability that falls by e
// for every temperature below the best. rng is the generator's state.
int choose_line(const int* scores, int n, const StrengthPlan& plan, u64* rng);

// The generator's seed for the searches from now on (tests: the same seed,
// the same choices). Without it the seed comes from the clock.
void seed_strength(u64 seed);

// The front end's hooks of a limited search: the lines of each finished
// iteration are collected (those past the ones the interface asked for
// are not shown), and when the search ends the move is chosen among the
// last ones. Unless the line shown last is already the chosen one, the
// chosen line is shown again with its own score, so that the thinking
// output ends with the line and score of the move played. The chosen move
// goes into sd->best_move (its line into sd->pv) before the inner hooks
// hear of it.
class StrengthHooks final : public SearchHooks {
public:
    StrengthHooks(SearchHooks* inner, SearchState* sd, const StrengthPlan& plan, int shown_lines);
    int poll() override { return inner_->poll(); }
    void on_iteration(const SearchInfo& info) override;
    void on_new_best(const SearchInfo& info) override;
    void on_final_line(const SearchInfo& info) override;
    void on_bestmove(Move best, Move ponder) override;
    // The chosen line's score (side to move's view), valid after the search.
    int score() const { return chosen_score_; }
    bool chose() const { return have_score_; }

private:
    SearchHooks* inner_;
    SearchState* sd_;
    StrengthPlan plan_;
    int shown_;
    int depth_ = 0;                 // the iteration the lines belong to
    int nlines_ = 0;
    int scores_[STRENGTH_LINES];
    PvLine lines_[STRENGTH_LINES];
    SearchInfo infos_[STRENGTH_LINES];
    bool new_best_shown_ = false;   // a bound shown after the last lines
    int chosen_score_ = 0;
    bool have_score_ = false;
};
