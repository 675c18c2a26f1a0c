// test_datagen.cpp - the training data generator (tools/datagen): the
// 32-byte record against the board, the rules that keep a position and end
// a game, and a tiny run whose file must hold legal, consistent records.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "datagen.h"
#include "hash.h"
#include "helpers.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

namespace {

// The piece field of a FEN.
std::string placement(const Board* b) {
    char fen[256];
    board_to_fen(b, fen);
    return std::string(fen).substr(0, std::string(fen).find(' '));
}

TEST(Datagen, PackUnpackRoundTrip) {
    const struct {
        const char* fen;
        int score, result;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 12, RESULT_DRAW},
        {"r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 7 19", -35, RESULT_BLACK_WINS},
        // Promotion-rich: nine queens a side, every nibble value of both colours.
        {"QQQQKQQQ/QQRRBBNN/8/8/8/8/qqrrbbnn/qqqqkqqq b - - 0 80", 0, RESULT_DRAW},
        {"1NB1Q2R/8/8/3k4/8/8/4K3/1nb1q2r w - - 99 150", 20000, RESULT_WHITE_WINS},
        // Few pieces, and pieces on the squares 0 and 63.
        {"k7/8/8/8/8/8/8/7K w - - 0 1", 0, RESULT_DRAW},
        {"K7/8/8/8/8/8/8/6qk w - - 3 61", -30000, RESULT_BLACK_WINS},
        {"8/8/4k3/8/2P5/8/8/4K3 b - - 0 45", 140, RESULT_WHITE_WINS},
    };
    init_tables();
    // The layout: a nibble a man in square order (a8 first), the low one first.
    const PackedPosition kings = pack_position(board_from_fen("k7/8/8/8/8/8/8/7K w - - 0 1"), 0, RESULT_DRAW);
    EXPECT_EQ(kings.occupied, 1ULL | 1ULL << 63);
    EXPECT_EQ(kings.pieces[0], 0x6e);   // black king on a8 (8 | 6), then the white king on h1 (6)
    const PackedPosition start =
        pack_position(board_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0, RESULT_DRAW);
    EXPECT_EQ(start.pieces[0], 0xac);   // black rook a8, black knight b8
    EXPECT_EQ(start.pieces[15], 0x42);  // white knight g1, white rook h1
    EXPECT_EQ(start.stm, 1);
    std::unique_ptr<Board> back(new Board);
    for (const auto& c : cases) {
        const Board* b = board_from_fen(c.fen);
        const PackedPosition p = pack_position(b, c.score, c.result);
        EXPECT_EQ(p.occupied, b->all_pcs) << c.fen;
        EXPECT_EQ(p.score, c.score > NNUE_DATA_SCORE_MAX    ? NNUE_DATA_SCORE_MAX
                           : c.score < -NNUE_DATA_SCORE_MAX ? -NNUE_DATA_SCORE_MAX
                                                            : c.score)
            << c.fen;
        EXPECT_EQ(p.result, c.result) << c.fen;
        EXPECT_EQ(p.stm, b->color) << c.fen;
        EXPECT_EQ(p.ply, get_game_ply(b)) << c.fen;
        EXPECT_EQ(p.fifty, b->posp->fifty) << c.fen;
        EXPECT_EQ(p.reserved[0], 0) << c.fen;
        ASSERT_TRUE(unpack_position(p, back.get())) << c.fen;
        EXPECT_EQ(placement(back.get()), placement(b)) << c.fen;
        EXPECT_EQ(back->color, b->color) << c.fen;
        EXPECT_EQ(back->posp->fifty, b->posp->fifty) << c.fen;
        EXPECT_EQ(get_game_ply(back.get()), get_game_ply(b)) << c.fen;
        for (int sq = 0; sq < 64; sq++)
            ASSERT_EQ(back->mailbox[sq], b->mailbox[sq]) << c.fen << " square " << sq;
        EXPECT_EQ(back->pcs[WHITE][ALL], b->pcs[WHITE][ALL]) << c.fen;
    }
}

TEST(Datagen, UnpackRefusesWhatNoPositionIs) {
    init_tables();
    const PackedPosition good = pack_position(board_from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"), 0, RESULT_DRAW);
    std::unique_ptr<Board> b(new Board);
    ASSERT_TRUE(unpack_position(good, b.get()));
    PackedPosition p = good;
    p.pieces[0] = 0x07;     // a white piece of type 7
    EXPECT_FALSE(unpack_position(p, b.get()));
    p = good;
    p.pieces[0] = (uint8_t)((good.pieces[0] & 0xf0) | 0x06);  // black king becomes white: two white kings
    EXPECT_FALSE(unpack_position(p, b.get()));
    p = good;
    p.result = 3;
    EXPECT_FALSE(unpack_position(p, b.get()));
    p = good;
    p.stm = 2;
    EXPECT_FALSE(unpack_position(p, b.get()));
    // The side not to move in check.
    p = pack_position(board_from_fen("4k3/8/8/8/8/8/4R3/4K3 b - - 0 1"), 0, RESULT_DRAW);
    ASSERT_TRUE(unpack_position(p, b.get()));
    p.stm = 0;
    EXPECT_FALSE(unpack_position(p, b.get()));
    p = good;
    p.occupied = ~0ULL;     // 64 men
    EXPECT_FALSE(unpack_position(p, b.get()));
}

TEST(Datagen, KeepsQuietPositionsOnly) {
    init_tables();
    const char* open = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const Board* b = board_from_fen(open);
    Move quiet = 0, capture = 0;
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        if (!get_capt(list.moves[i]) && !quiet)
            quiet = list.moves[i];
        if (get_capt(list.moves[i]))
            capture = list.moves[i];
    }
    ASSERT_TRUE(quiet && capture);
    EXPECT_TRUE(keep_position(b, quiet, 25));
    EXPECT_FALSE(keep_position(b, capture, 25));
    EXPECT_FALSE(keep_position(b, quiet, VAL_MATE - 5));
    EXPECT_FALSE(keep_position(b, quiet, -VAL_MATE + 8));
    EXPECT_FALSE(keep_position(b, NULLMOVE, 0));
    // A quiet promotion is no quiet move.
    b = board_from_fen("8/4P1k1/8/8/8/8/8/4K3 w - - 0 1");
    gen_moves(b, &list);
    Move prom = 0;
    for (int i = 0; i < list.nmoves; i++)
        if (get_prom(list.moves[i]) == QUEEN)
            prom = list.moves[i];
    ASSERT_TRUE(prom);
    EXPECT_FALSE(keep_position(b, prom, 500));
    // In check.
    b = board_from_fen("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
    gen_moves(b, &list);
    ASSERT_GT(list.nmoves, 0);
    EXPECT_FALSE(keep_position(b, list.moves[0], -400));
}

TEST(Datagen, ResultsByTheRules) {
    init_tables();
    const struct {
        const char* fen;
        int result;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", RESULT_NONE},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", RESULT_BLACK_WINS},
        {"k7/8/1QK5/8/8/8/8/8 b - - 0 1", RESULT_DRAW},       // stalemate
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", RESULT_WHITE_WINS},
        {"8/8/4k3/8/8/4K3/4P3/8 w - - 100 90", RESULT_DRAW},  // fifty moves
        {"8/8/4k3/8/8/4K3/4P3/8 w - - 99 90", RESULT_NONE},
        {"8/8/4k3/8/8/4K3/4N3/8 w - - 0 90", RESULT_DRAW},    // a lone knight
        {"8/3b4/4k3/8/8/4KB2/8/8 w - - 0 90", RESULT_DRAW},   // bishops on squares of one colour
        {"8/2b5/4k3/8/8/4KB2/8/8 w - - 0 90", RESULT_NONE},   // bishops of both colours
        {"8/8/4k3/8/2n5/4KN2/8/8 w - - 0 90", RESULT_NONE},   // knight against knight can mate
    };
    for (const auto& c : cases)
        EXPECT_EQ(result_by_rules(board_from_fen(c.fen)), c.result) << c.fen;
    // Threefold: the knights out and back twice.
    std::unique_ptr<Board> b(new Board);
    ASSERT_EQ(fen_to_board(b.get(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(result_by_rules(b.get()), RESULT_NONE) << i;
        make_move(b.get(), str_to_move(b.get(), moves[i]));
    }
    EXPECT_EQ(result_by_rules(b.get()), RESULT_DRAW);
}

TEST(Datagen, AdjudicationRules) {
    AdjudicationRules r;
    r.win_score = 1000;
    r.win_plies = 4;
    r.draw_score = 10;
    r.draw_plies = 3;
    r.draw_after = 10;
    r.max_plies = 50;
    const struct {
        std::vector<int> scores;    // White's view, one a ply from ply start
        int start;
        int result;                 // after the last
        int at;                     // on the score of this index (-1: never)
    } cases[] = {
        {{1000, 1200, 1500, 1001}, 0, RESULT_WHITE_WINS, 3},
        {{-1000, -1200, -1500, -30000}, 0, RESULT_BLACK_WINS, 3},
        {{1200, 1200, 999, 1200, 1200, 1200}, 0, RESULT_NONE, -1},     // one ply short of the bound breaks the run
        {{1200, 1200, -1200, -1200, -1200}, 0, RESULT_NONE, -1},       // the sides disagree
        {{0, 5, -10}, 20, RESULT_DRAW, 2},
        {{0, 5, -10}, 8, RESULT_NONE, -1},                             // too early in the game
        {{0, 11, -10, 0}, 20, RESULT_NONE, -1},
        {{300, 200}, 48, RESULT_DRAW, 1},                              // the ply cap: the move at ply 49 makes 50
    };
    for (size_t k = 0; k < std::size(cases); k++) {
        Adjudicator adj(r);
        int got = RESULT_NONE, at = -1;
        for (size_t i = 0; i < cases[k].scores.size() && got == RESULT_NONE; i++) {
            got = adj.update(cases[k].scores[i], cases[k].start + (int)i);
            if (got != RESULT_NONE)
                at = (int)i;
        }
        EXPECT_EQ(got, cases[k].result) << "case " << k;
        EXPECT_EQ(at, cases[k].at) << "case " << k;
    }
}

std::vector<PackedPosition> read_records(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % sizeof(PackedPosition), 0u);
    std::vector<PackedPosition> recs(bytes.size() / sizeof(PackedPosition));
    memcpy(recs.data(), bytes.data(), recs.size() * sizeof(PackedPosition));
    return recs;
}

// Two games at 200 nodes a move: every record a legal position out of check
// with sane fields, one result for all positions of a game, and the same
// bytes again from the same seed, on one worker or two.
TEST(Datagen, TinyRunGivesLegalConsistentRecords) {
    init_tables();
    const std::string dir = make_temp_dir();
    RunConfig cfg;
    cfg.game.nodes = 200;
    cfg.target_games = 2;
    cfg.threads = 1;
    cfg.seed = 7;
    cfg.hash_mb = 1;
    cfg.out = dir + "/a.bin";
    RunSummary s;
    ASSERT_EQ(run_datagen(cfg, &s), 0);
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.wins + s.draws + s.losses, 2u);
    const std::vector<PackedPosition> recs = read_records(cfg.out);
    EXPECT_EQ(recs.size(), s.positions);
    ASSERT_GE(recs.size(), 20u);

    std::unique_ptr<Board> b(new Board);
    int games = 0, last_ply = 1 << 20, result = -1;
    for (size_t i = 0; i < recs.size(); i++) {
        const PackedPosition& p = recs[i];
        ASSERT_TRUE(unpack_position(p, b.get())) << "record " << i;
        EXPECT_FALSE(b->posp->in_check) << "record " << i;
        EXPECT_EQ(p.ply % 2, p.stm) << "record " << i;     // a game from the start position
        EXPECT_GE(p.ply, cfg.game.min_random_plies) << "record " << i;
        EXPECT_LT(p.ply, cfg.game.rules.max_plies + cfg.game.max_random_plies) << "record " << i;
        EXPECT_LE(p.score, NNUE_DATA_SCORE_MAX);
        EXPECT_GE(p.score, -NNUE_DATA_SCORE_MAX);
        EXPECT_LE(p.fifty, p.ply);
        if (p.ply <= last_ply) {
            games++;
            result = p.result;
        }
        EXPECT_EQ(p.result, result) << "record " << i << ": another result within one game";
        last_ply = p.ply;
    }
    EXPECT_EQ(games, 2);

    cfg.out = dir + "/b.bin";
    ASSERT_EQ(run_datagen(cfg, &s), 0);
    cfg.out = dir + "/c.bin";
    cfg.threads = 2;
    ASSERT_EQ(run_datagen(cfg, &s), 0);
    const auto same = [&](const std::string& name) {
        const std::vector<PackedPosition> other = read_records(dir + name);
        return other.size() == recs.size() && memcmp(other.data(), recs.data(), recs.size() * sizeof recs[0]) == 0;
    };
    EXPECT_TRUE(same("/b.bin")) << "the same seed gave other games";
    EXPECT_TRUE(same("/c.bin")) << "two workers played other games than one";
    for (const char* name : {"/a.bin", "/b.bin", "/c.bin"})
        remove((dir + name).c_str());
    rmdir(dir.c_str());
}

}  // namespace
