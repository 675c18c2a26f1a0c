// PGN import: the token reader, the Result tag search and whole imports,
// in process and through the program's readpgn and readpgnlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "book.h"
#include "helpers.h"
#include "main.h"
#include "makemove.h"
#include "notation.h"
#include "pgn.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Writes the text to one fixed name in dir and opens it for reading. A second call in the same
// test overwrites that file, so the stream from the call before has to be closed first. The caller
// closes the stream it gets.
FILE* open_text(const std::string& dir, const std::string& text) {
    std::string path = dir + "/t.pgn";
    write_file(path, text);
    FILE* fp = fopen(path.c_str(), "r");
    EXPECT_NE(fp, nullptr);
    return fp;
}

// The words read_move returns until the end of the text.
std::vector<std::string> words_of(const std::string& dir, const std::string& text) {
    FILE* fp = open_text(dir, text);
    std::vector<std::string> words;
    char buf[256];
    int len;
    // A negative length is the end of the text and stops the loop. Zero stands for a token that is
    // no move, such as a tag, a move number or a dot.
    while ((len = read_move(buf, fp)) >= 0) {
        // A zero-length token still leaves text in buf, so the length is compared with strlen only
        // when it is positive.
        EXPECT_EQ(len, len > 0 ? (int)strlen(buf) : 0);
        // Results of length 0 and 1 are dropped, so the lists in the tests hold only words of two
        // or more characters.
        if (len > 1)
            words.push_back(buf);
    }
    fclose(fp);
    return words;
}

using Words = std::vector<std::string>;

// SAN movetext of a game of n plies from the start, no position twice.
std::string movetext(int n) {
    static Board board;
    // The board is static and keeps the position of the last call, so it is set back to the start
    // each time.
    fen_to_board(&board, START);
    std::string text;
    // Keys of the positions reached so far, the start included. A ply that came back to one of
    // them would add nothing new to a tree, and the tests could no longer equate plies with new
    // positions.
    std::vector<u64> seen{board.posp->key};
    for (int i = 0; i < n; i++) {
        MoveList list;
        gen_moves(&board, &list);
        for (int j = 0; j < list.nmoves; j++) {
            // The search for a move starts at a different index each ply and wraps around: at i =
            // 3 with 20 legal moves it tries index 15 first, then 16, up to 19 and on to 0.
            // Nothing here is random and n does not affect the choice, so movetext(10) is the
            // beginning of movetext(60).
            Move m = list.moves[(j + 5 * i) % list.nmoves];
            char san[256];
            // The SAN text depends on the position before the move, so it is written before
            // make_move changes the board.
            move_to_san(san, &board, m);
            make_move(&board, m);
            if (std::find(seen.begin(), seen.end(), board.posp->key) == seen.end()) {
                seen.push_back(board.posp->key);
                // Only White's plies get a number: i = 0 gives "1. ", i = 2 gives "2. ". Black's
                // move follows on without one.
                if (i % 2 == 0)
                    text += std::to_string(i / 2 + 1) + ". ";
                // Every eighth ply ends the line, so longer games also cover movetext that runs
                // over several lines.
                text += std::string(san) + (i % 8 == 7 ? "\n" : " ");
                break;
            }
            // The move led to a position already seen, so it is taken back before the next
            // candidate is tried.
            undo_move(&board);
        }
    }
    return text;
}

std::string game(const std::string& result, const std::string& moves) {
    return "[Event \"Test\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"" + result + "\"]\n\n" + moves + " " +
           result + "\n\n";
}

// Fixture for imports into the tree at root. The tree outlives a single import, so a test with
// several cases has to empty it between them, or positions from one case are no longer new in the
// next.
class Pgn : public BookFixture {
protected:
    // Import the text as a PGN file; the output goes to *out.
    int import(const std::string& text, std::string* out = nullptr) {
        std::string path = dir + "/in.pgn";
        write_file(path, text);
        // The import prints messages and a progress bar to standard output. They are captured here
        // so that they stay out of the test log and can be compared by a test that passes out.
        testing::internal::CaptureStdout();
        int n = pgn_to_tree(path.c_str(), &root);
        std::string o = testing::internal::GetCapturedStdout();
        if (out)
            *out = o;
        return n;
    }
    // Plays the moves from the start and looks up the key of the position they lead to. A node
    // therefore stands for the position after the last move in sans, and its wins are those of the
    // side that made that move. The result is null when the tree lacks the position.
    const AvlNode* node_after(const std::vector<const char*>& sans) {
        static Board board;
        fen_to_board(&board, START);
        for (const char* san : sans) {
            Move m = san_to_move(&board, san);
            EXPECT_NE(m, NULLMOVE) << san;
            make_move(&board, m);
        }
        return find_avl(root, board.posp->key);
    }
};

TEST_F(Pgn, Tokens) {
    // Each row pairs a text with the words that must remain once numbers, comments, variations,
    // "$1" marks, tags and results are gone. Variations nest, so after "(1... Nf6 2. c4)" the
    // outer one is still open. An unclosed brace or parenthesis swallows everything up to the end
    // of the text. Annotation signs stay on the word, as in "Nf3!?".
    struct { const char* text; Words words; } cases[] = {
        {"1. e4 e5 2. Nf3 {a comment (with parentheses)} Nc6 (2... d6 3. d4) 3. Bb5",
         {"e4", "e5", "Nf3", "Nc6", "Bb5"}},
        {"1.e4 c5 $1 2.Nf3!? O-O-O exd8=Q+ 1-0 *", {"e4", "c5", "Nf3!?", "O-O-O", "exd8=Q+"}},
        {"1. e4 (1. d4 d5 (1... Nf6 2. c4) 2. c4) 1... d5", {"e4", "d5"}},
        // A parenthesis in a comment inside a variation is text.
        {"1. e4 (1. d4 {threat: 2. Qh5) and more} d5) e5 (1... c5 {:-(} 2. Nf3) 2. Nf3", {"e4", "e5", "Nf3"}},
        {"{nested {braces} here} e4 {a comment\nover lines} e5", {"e4", "e5"}},
        {"[Event \"x (y\"]\n[Site \"{\"]\ne4", {"e4"}},
        {"e4 {never closed e5 Nf3", {"e4"}},
        {"e4 (never closed e5", {"e4"}},
        {"\t\r\n  ", {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(words_of(dir, c.text), c.words) << c.text;

    // The buffer has 256 bytes, room for 255 characters and the terminating zero. The 300 letters
    // therefore come back in two pieces, 255 and then 300 - 255 = 45, and the word after them is
    // read as usual.
    std::string long_word(300, 'a');
    Words parts = words_of(dir, long_word + " e4");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], long_word.substr(0, 255));
    EXPECT_EQ(parts[1], long_word.substr(0, 45));
    EXPECT_EQ(parts[2], "e4");
}

// A return of 0 does not mean an empty buffer: a tag leaves '[' at its start, and "5." arrives as
// two tokens, "5" and ".". Only -1 marks the end.
TEST_F(Pgn, TokenKinds) {
    FILE* fp = open_text(dir, "[Tag \"v\"]\n5.");
    char buf[256];
    EXPECT_EQ(read_move(buf, fp), 0);
    EXPECT_EQ(buf[0], '[');
    EXPECT_EQ(read_move(buf, fp), 0);
    EXPECT_STREQ(buf, "5");
    EXPECT_EQ(read_move(buf, fp), 0);
    EXPECT_STREQ(buf, ".");
    EXPECT_EQ(read_move(buf, fp), -1);
    fclose(fp);
}

TEST_F(Pgn, ResultTags) {
    // Lines of 2000 and 4000 characters stand between the tags, so the search has to get past text
    // far longer than a tag line and still recognise the next tag.
    std::string long_line(2000, 'x');
    FILE* fp = open_text(dir,
                         "[Result \"1-0\"]\n"
                         "1. e4 " + long_line + "\n"
                         "[Result \"0-1\"]\r\n"
                         " [Result \"1-0\"] (not at the line start)\n"
                         "[Result \"1/2-1/2\"]\n" + long_line + long_line + "\n"
                         "[Result \"*\"]\n"
                         "[Result \"1-0\"]");    // no line end at the end of the file
    // The text has six Result tags but only five results are expected, because the indented one
    // does not count. The two errors at the end show that a search at the end of the file keeps
    // failing in the same way when it is repeated.
    int want[] = {RESULT_WHITE_WINS, RESULT_BLACK_WINS, RESULT_DRAW, RESULT_OTHER, RESULT_WHITE_WINS, RESULT_ERROR,
                  RESULT_ERROR};
    for (int w : want)
        EXPECT_EQ(get_pgn_result(fp), w);
    fclose(fp);
}

TEST_F(Pgn, LineNumbers) {
    FILE* fp = open_text(dir, "[Result \"1-0\"]\n\n1. e4 e5\n2. Nf3 Nc6\n");
    get_pgn_result(fp);
    EXPECT_EQ(get_line_num(fp), 2);
    char buf[256];
    std::vector<int> lines;
    // Numbers and dots are returned as tokens too. The letter test keeps the moves only, and the
    // cast is needed because isalpha is undefined for negative char values.
    while (read_move(buf, fp) >= 0)
        if (isalpha((unsigned char)buf[0]))
            lines.push_back(get_line_num(fp));
    EXPECT_EQ(lines, (std::vector<int>{3, 3, 4, 4}));    // each word's own line, also the last of a line
    fclose(fp);
}

TEST_F(Pgn, WhatAGameAdds) {
    std::string one_line = movetext(60);
    // The last case expects 1. d4 d5 to add two positions after this game. If the generated game
    // opened with d4 itself, that position would be known already and the sum would be lower.
    ASSERT_NE(one_line.rfind("1. d4 ", 0), 0u);
    // Puts the whole game on one line, which the brace comment of 2000 letters then makes longer
    // still.
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    one_line += '{';
    one_line.append(2000, 'x');
    one_line += '}';
    // Only decisive games add positions, and the long one stops at 26 although it has 60 plies,
    // while 10 plies give all 10. With the misspelt Nc7 the first game adds e4, e5 and Nf3, its
    // Bb5 is lost, and the second game adds d4 and d5: 3 + 2.
    struct { std::string text; int added; } cases[] = {
        {game("1-0", movetext(60)), 26},
        {game("0-1", movetext(10)), 10},
        {game("1/2-1/2", movetext(20)), 0},
        {game("*", movetext(20)), 0},
        {"no tags at all\n1. e4 e5 1-0\n", 0},
        // A misspelt word ends the game there; the next game is read.
        {game("1-0", "1. e4 e5 2. Nf3 Nc7 3. Bb5") + game("0-1", "1. d4 d5"), 3 + 2},
        // Games on lines of 2000 characters, as online servers export them.
        {game("1/2-1/2", one_line) + game("1-0", one_line) + game("0-1", "1. d4 d5"), 26 + 2},
    };
    for (auto& c : cases) {
        // The return value counts positions new to the tree. Without this reset the second case
        // would add 0 instead of 10, because its game is the beginning of the first one.
        clear_avl(root);
        root = nullptr;
        EXPECT_EQ(import(c.text), c.added) << c.text;
    }
}

// Games from a set-up position are left out and counted, wherever their FEN
// or SetUp tag stands; SetUp "0" is the standard start.
TEST_F(Pgn, SetUpGamesAreSkipped) {
    // This FEN is the standard start itself, so what makes a game count as set up is the tag and
    // not the position in it.
    const std::string fen = "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n";
    // Places tags on either side of the Result tag, so that each set-up tag can be tried both
    // before and after it.
    auto tagged = [](const std::string& before, const std::string& after, const std::string& moves) {
        return "[Event \"x\"]\n" + before + "[Result \"1-0\"]\n" + after + "\n" + moves + " 1-0\n\n";
    };
    // In the row with four games, f4 has its FEN after the Result tag, g4 has none and is
    // imported, and b4 and h4 have theirs before it. That makes 1 position added and 3 games
    // skipped.
    struct { std::string text; int added, skipped; } cases[] = {
        {tagged("", "[SetUp \"1\"]\n" + fen, "1. f4 e5"), 0, 1},
        {tagged("", fen, "1. f4 e5"), 0, 1},
        {tagged("[SetUp \"1\"]\n" + fen, "", "1. f4 e5"), 0, 1},
        {tagged("", "[SetUp \"1\"]\n", "1. f4 e5"), 0, 1},
        {tagged("", "[SetUp \"0\"]\n", "1. e4 e5"), 2, 0},
        // The tags of a set-up game do not spill over into the next game,
        // and a set-up game right after an imported one is still seen.
        {tagged("", fen, "1. f4") + tagged("", "", "1. g4") + tagged(fen, "", "1. b4") +
             "[Event \"y\"]\n" + fen + "[Result \"0-1\"]\n\n1. h4 0-1\n",
         1, 3},
        {tagged("", "", "1. e4 e5") + tagged("", fen, "1. f4 {c} e5") + game("0-1", "1. d4"), 3, 1},
        // CR LF line ends, also after a tag that ended the game before.
        {"[Event \"x\"]\r\n" + fen.substr(0, fen.size() - 1) + "\r\n[Result \"1-0\"]\r\n\r\n1. f4 1-0\r\n\r\n" +
             tagged("", "", "1. e4") + "[FEN \"8/8/8/8/8/8/8/K1k5 w - - 0 1\"]\r\n[Result \"1-0\"]\r\n\r\n1. f4 1-0\r\n",
         1, 2},
        // Draws are left out anyway and are not counted.
        {"[Result \"1/2-1/2\"]\n" + fen + "\n1. f4 1/2-1/2\n", 0, 0},
    };
    for (auto& c : cases) {
        clear_avl(root);
        root = nullptr;
        std::string path = dir + "/in.pgn";
        write_file(path, c.text);
        int skipped = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(pgn_to_tree(path.c_str(), &root, &skipped), c.added) << c.text;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(skipped, c.skipped) << c.text;
        // No importable game in the table opens with f4. A node for it could only come from a
        // set-up game that was played out from the standard start by mistake.
        EXPECT_EQ(node_after({"f4"}), nullptr) << c.text;
    }
}

// Promotions with and without "=" give the same book.
TEST_F(Pgn, PromotionsWithAndWithoutSign) {
    const char* forms[] = {
        "1. h4 a5 2. h5 a4 3. b4 axb3 4. h6 bxa2 5. hxg7 axb1=Q 6. gxh8=Q Qxc1",
        "1. h4 a5 2. h5 a4 3. b4 axb3 4. h6 bxa2 5. hxg7 axb1Q 6. gxh8Q Qxc1",
    };
    std::vector<u64> keys[2];
    for (int f = 0; f < 2; f++) {
        clear_avl(root);
        root = nullptr;
        EXPECT_EQ(import(game("0-1", forms[f])), 12) << forms[f];
        // Both texts are looked up through the spelling with "=", so each must have led to the
        // same final position.
        const AvlNode* last = node_after({"h4", "a5", "h5", "a4", "b4", "axb3", "h6", "bxa2", "hxg7", "axb1=Q", "gxh8=Q",
                                          "Qxc1"});
        ASSERT_NE(last, nullptr) << forms[f];
        // The last ply, Qxc1, is Black's and the result is 0-1, so the position after it counts as
        // won.
        EXPECT_EQ(last->wins, 1);
    }
    // A checking promotion without the sign, and words that only look
    // like one, which stay unknown.
    clear_avl(root);
    root = nullptr;
    // All 10 plies count only if bxc8Q+ is understood, since the import of a game stops at the
    // first word it can't play.
    EXPECT_EQ(import(game("1-0", "1. e4 d5 2. exd5 c6 3. dxc6 Qd7 4. cxb7 Kd8 5. bxc8Q+ Kxc8")), 10);
    // Each row must stop after e4 and e5. Ne2 would be a legal move here, so a reader that merely
    // dropped the trailing Q would add 3 positions instead of 2.
    struct { const char* text; int added; } others[] = {
        {"1. e4 e5 2. e5Q", 2}, {"1. e4 e5 2. Ne2Q", 2}, {"1. e4 e5 2. Q", 2},
    };
    for (auto& c : others) {
        clear_avl(root);
        root = nullptr;
        EXPECT_EQ(import(game("1-0", c.text)), c.added) << c.text;
    }
}

// A line longer than the limit ends the file's import, with its number.
TEST_F(Pgn, OverlongLineEndsTheFile) {
    // 1 << 20 is 1048576, the longest line that is still read. One more "x" goes over the limit.
    std::string huge(1 << 20, 'x');
    struct { std::string text; int line, added; } cases[] = {
        {game("1-0", "1. e4") + "\n" + huge + "x\n" + game("1-0", "1. d4"), 9, 1},
        {game("1-0", "1. e4 {" + huge + "} e5") + game("1-0", "1. d4"), 6, 1},
        {"[Result \"1-0\"]\r\r" + huge + "x\n" + game("1-0", "1. d4"), 3, 0},
        // At the limit itself the line is read.
        {huge + "\n" + game("1-0", "1. d4"), 0, 1},
    };
    for (auto& c : cases) {
        clear_avl(root);
        root = nullptr;
        // import captures standard output only, so the message on standard error needs its own
        // capture around the call.
        testing::internal::CaptureStderr();
        EXPECT_EQ(import(c.text), c.added) << c.line;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.line == 0)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err, "Line " + std::to_string(c.line) + " of " + dir +
                               "/in.pgn is longer than 1048576 characters: the rest of the file was not read\n");
    }
}

TEST_F(Pgn, RandomBytes) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; round++) {
        std::string text;
        for (int i = 0; i < 20000; i++) {
            text += (char)(rng() & 0xff);
            // One byte in 500 on average is followed by a tag and a first move, about 40 per text.
            // Without them the noise would hardly ever get past the search for a Result tag. The
            // test only asks that the import comes back without an error value.
            if (rng() % 500 == 0)
                text += "\n[Result \"1-0\"]\n1. e4 ";
        }
        clear_avl(root);
        root = nullptr;
        EXPECT_GE(import(text), 0);
    }
}

TEST_F(Pgn, ScoresFollowTheWinners) {
    std::string text = game("1-0", "1. e4 e5 2. Nf3") + game("1-0", "1.e4 c5") + game("0-1", "1. e4 e5 2. Nf3 Nc6") +
                       game("1-0", "1. d4 d5") + game("0-1", "1. c4 e5");
    // The new positions by game are 3 (e4, e5, Nf3), 1 (c5), 1 (Nc6), 2 (d4, d5) and 2 (c4, e5), 9
    // in all.
    EXPECT_EQ(import(text), 9);
    // Wins belong to the side that made the last move of the line. White won two of the three e4
    // games, so {"e4"} has 2 wins. Black won one of the two games with e4 e5, so that node has 1,
    // and c5 has none because White won its only game.
    struct { std::vector<const char*> line; int games, wins; } cases[] = {
        {{"e4"}, 3, 2}, {{"d4"}, 1, 1}, {{"c4"}, 1, 0}, {{"e4", "e5"}, 2, 1}, {{"e4", "e5", "Nf3"}, 2, 1},
        {{"e4", "e5", "Nf3", "Nc6"}, 1, 1}, {{"e4", "c5"}, 1, 0},
    };
    for (auto& c : cases) {
        const AvlNode* n = node_after(c.line);
        ASSERT_NE(n, nullptr) << c.line.back();
        EXPECT_EQ(n->games, c.games) << c.line.back();
        EXPECT_EQ(n->wins, c.wins) << c.line.back();
    }

    // At the start the book offers e4 (score 4 / 3 = 1), d4 (1) and c4 (0).
    Board* board = board_from_fen(START);
    MoveList list;
    // The scores fit wins times wins over games in whole numbers: e4 gives 2 * 2 / 3 = 1, d4 gives
    // 1 * 1 / 1 = 1 and c4 gives 0.
    int scores[MAX_MOVES];
    ASSERT_EQ(get_book_move_list(board, &list, scores, root), 2);
    testing::internal::CaptureStdout();
    get_book_move(board, true, root);
    std::string line = testing::internal::GetCapturedStdout();
    // Both moves have the same score, so either order in the line is accepted.
    EXPECT_TRUE(line == "0 0 0 0 (d4 50%, e4 50%)\n" || line == "0 0 0 0 (e4 50%, d4 50%)\n") << line;

    // A second import adds nothing new but counts every game again.
    EXPECT_EQ(import(text), 0);
    EXPECT_EQ(node_after({"e4"})->games, 6);
    EXPECT_EQ(node_after({"e4"})->wins, 4);
}

TEST_F(Pgn, EmptyFileDrawsTheWholeBar) {
    std::string out;
    // The import works on the tree in memory, so it has to leave disk mode, and it says so in its
    // first message.
    settings.book_mode = BOOK_DISK;
    EXPECT_EQ(import("no games here\n", &out), 0);
    EXPECT_EQ(settings.book_mode, BOOK_MEM);
    // The bar is 50 characters wide: the arrow head and 49 spaces at 0%, 50 equal signs at 100%.
    // Each drawing starts with a carriage return and so covers the one before.
    std::string bar0 = "\r  0% [>" + std::string(49, ' ') + "]";
    std::string bar100 = "\r100% [" + std::string(50, '=') + "]";
    EXPECT_EQ(out, "Changed book mode to \"book in memory\"\nCreating a new opening book...\nReading PGN file " + dir +
                       "/in.pgn...\n" + bar0 + bar100 + "\n");
    testing::internal::CaptureStderr();
    // A file that can't be opened gives -1, which keeps it apart from a readable file that adds 0
    // positions.
    EXPECT_EQ(pgn_to_tree((dir + "/missing.pgn").c_str(), &root), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open PGN file " + dir + "/missing.pgn: No such file or directory\n");
}

TEST_F(Pgn, ImportLoadsTheBookFirst) {
    for (u64 k = 1; k <= 3; k++)
        save_book_pos(k, 2, &root);
    ASSERT_EQ(write_book(settings.book_file, root), 0);
    // The tree is emptied after the book is written, so key 2 can only be found again if the
    // import loads the file.
    clear_avl(root);
    root = nullptr;
    std::string out;
    // Positions loaded from the book are not counted as new, only the one after e4 is.
    EXPECT_EQ(import(game("1-0", "1. e4"), &out), 1);
    // rfind with position 0 is a prefix test: the loading message must come first.
    EXPECT_EQ(out.rfind("Loading opening book to memory...\nReading PGN file", 0), 0u) << out;
    EXPECT_NE(find_avl(root, 2), nullptr);
}

TEST_F(Pgn, RealCollection) {
    // 1001 decisive games, 649 won by White, all legal from the first move.
    std::string pgn = std::string(VANTLE_TEST_DATA) + "/miniatures-1001.pgn";
    testing::internal::CaptureStdout();
    int n = pgn_to_tree(pgn.c_str(), &root);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(n, 10000);
    Board* board = board_from_fen(START);
    MoveList list;
    gen_moves(board, &list);
    int games = 0, wins = 0;
    // Each game begins with exactly one first move, and each first move leads to its own position.
    // Summed over the legal first moves, the games must come to the size of the collection, and
    // the wins to White's, as White made these moves.
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.moves[i]);
        if (const AvlNode* node = find_avl(root, board->posp->key)) {
            games += node->games;
            wins += node->wins;
        }
        undo_move(board);
    }
    EXPECT_EQ(games, 1001);
    EXPECT_EQ(wins, 649);
}

// Through the program, with the book in a folder that does not exist yet.
struct EngineRun {
    std::string dir = make_temp_dir();
    RunOptions opts;
    EngineRun() {
        // The engine runs inside the folder, so the tests can use bare names such as g.pgn. The
        // two XDG variables keep the user's own book and settings out of it.
        opts.cwd = dir;
        opts.env["XDG_DATA_HOME"] = dir + "/data";
        opts.env["XDG_CONFIG_HOME"] = dir + "/config";
    }
    std::string book() const { return dir + "/data/vantle/book.bin"; }
};

TEST(PgnCommands, ReadpgnSavesTheBookAndBkShowsIt) {
    EngineRun run;
    write_file(run.dir + "/g.pgn", game("1-0", "1. e4 e5 2. Nf3") + game("1-0", "1. e4 c5") + game("1-0", "1. d4"));
    RunResult r = run_vantle("readpgn g.pgn\nquit\n", run.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Reading PGN file g.pgn...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("]\nPGN file read in 0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" seconds.\n5 new positions were stored in the book.\n"), std::string::npos) << r.out;
    // Each position takes 12 bytes in the book file, so 5 positions (e4, e5, Nf3, c5, d4) make 60.
    EXPECT_EQ(read_file(run.book()).size(), 5u * 12);

    // This is a new process, so the moves it shows must come from the saved file. With 2 wins in 2
    // games e4 scores 2, and d4 scores 1 with its single win.
    r = run_vantle("bk\nquit\n", run.opts);
    EXPECT_NE(r.out.find("Available book moves:\n  d4: 1\n  e4: 2\n2 book moves were found\n"), std::string::npos)
        << r.out;
}

TEST(PgnCommands, ReadpgnMissingFile) {
    EngineRun run;
    RunResult r = run_vantle("readpgn nothere.pgn\nquit\n", run.opts);
    EXPECT_NE(r.err.find("Can't open PGN file nothere.pgn: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("0 new positions were stored in the book.\n"), std::string::npos) << r.out;
    // An import that stored nothing leaves no book file behind either.
    EXPECT_FALSE(path_exists(run.book()));
}

// A folder is no PGN file; a device without line ends is given up on.
TEST(PgnCommands, ReadpgnFolderAndEndlessDevice) {
    EngineRun run;
    RunOptions opts = run.opts;
    // Reading /dev/zero never reaches an end by itself and finishes only through the line limit.
    // The time limit bounds the test should that fail.
    opts.timeout_ms = 60000;
    RunResult r = run_vantle("readpgn .\nreadpgn /dev/zero\nquit\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can't open PGN file .: Is a directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Line 1 of /dev/zero is longer than 1048576 characters: the rest of the file was not read\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Reading PGN file ...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reading PGN file /dev/zero...\n"), std::string::npos) << r.out;
}

TEST(PgnCommands, ReadpgnCountsSetUpGames) {
    EngineRun run;
    std::string fen = "[FEN \"4k3/8/8/8/8/8/5P2/4K3 w - - 0 1\"]\n";
    write_file(run.dir + "/g.pgn", "[Result \"1-0\"]\n" + fen + "\n1. f4 1-0\n\n" + game("1-0", "1. e4"));
    // The list names the same file twice. Its e4 is already in the book from the first command, so
    // 0 positions are new, while the skipped games add up over the files to 2.
    write_file(run.dir + "/list", "g.pgn\ng.pgn\n");
    RunResult r = run_vantle("readpgn g.pgn\nreadpgnlist list\nquit\n", run.opts);
    EXPECT_NE(r.out.find("1 new positions were stored in the book.\n1 game from a set-up position (FEN tag) was "
                         "skipped.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("0 new positions were stored in the book.\n2 games from a set-up position (FEN tag) were "
                         "skipped.\n"),
              std::string::npos)
        << r.out;
}

// Names with quotes and backslashes are escaped in the engine's own PGN
// record, which then reads back as the game it is.
TEST(PgnCommands, GamesPgnEscapesTagValues) {
    EngineRun run;
    std::string cmd = "mkdir -p " + run.dir + "/config/vantle";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // With learning on, the lost game could go into the book by itself, and the import below would
    // then not find two new positions.
    write_file(run.dir + "/config/vantle/vantle.conf", "logfile = on\nlearn = off\n");
    // The name contains "], which would close the tag early if it were written as it stands, and a
    // backslash, which has to be doubled. In force mode the engine takes both moves as given and
    // plays none itself.
    RunResult r = run_vantle("xboard\nprotover 2\nforce\nname Evil\"] \\x\ne2e4\ne7e5\nresult 1-0 {x}\nquit\n",
                             run.opts);
    EXPECT_EQ(r.status, 0);
    std::string pgn = read_file(run.dir + "/games.pgn");
    EXPECT_NE(pgn.find("\n[White \"Evil\\\"] \\\\x\"]\n[Black \"Vantle\"]\n[Result \"1-0\"]\n"), std::string::npos)
        << pgn;
    r = run_vantle("readpgn games.pgn\nquit\n", run.opts);
    EXPECT_NE(r.out.find("2 new positions were stored in the book.\n"), std::string::npos) << r.out;
}

TEST(PgnCommands, ReadpgnlistReadsTheLastLineToo) {
    EngineRun run;
    write_file(run.dir + "/a.pgn", game("1-0", "1. e4"));
    write_file(run.dir + "/b.pgn", game("0-1", "1. d4 d5"));
    // Short lines are skipped, a missing file adds nothing, CR line ends
    // work, and b.pgn has no line end.
    write_file(run.dir + "/list", "a.pgn\r\nxy\n\nmissing.pgn\nb.pgn");
    RunResult r = run_vantle("readpgnlist list\nquit\n", run.opts);
    EXPECT_NE(r.out.find("PGN file(s) read in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" seconds.\n3 new positions were stored in the book.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Can't open PGN file missing.pgn: "), std::string::npos) << r.err;
    // One position from a.pgn and two from b.pgn, at 12 bytes each.
    EXPECT_EQ(read_file(run.book()).size(), 3u * 12);

    r = run_vantle("readpgnlist nolist\nquit\n", run.opts);
    EXPECT_NE(r.err.find("Can't open file nolist: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("PGN file(s) read in"), std::string::npos) << r.out;
}

TEST(PgnCommands, MisspeltMoveIsLogged) {
    EngineRun run;
    std::string cmd = "mkdir -p " + run.dir + "/config/vantle";
    ASSERT_EQ(system(cmd.c_str()), 0);
    write_file(run.dir + "/config/vantle/vantle.conf", "logfile = on\n");
    write_file(run.dir + "/g.pgn", game("1-0", "1. e4 e5\n2. Nf3 Nc7 3. Bb5"));
    RunResult r = run_vantle("readpgn g.pgn\nquit\n", run.opts);
    EXPECT_NE(r.out.find("3 new positions were stored"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Illegal move"), std::string::npos);
    EXPECT_NE(read_file(run.dir + "/errlog.txt").find("Illegal move in g.pgn: Nc7, line: 7\n"), std::string::npos);
}

TEST(PgnCommands, LearningFromALostGame) {
    EngineRun run;
    // The engine plays Black in force mode and White wins.
    std::string moves = "force\ne2e4\ne7e5\ng1f3\nb8c6\n";
    // A win for the engine and a draw must both leave the book unwritten.
    RunResult r = run_vantle(moves + "result 0-1\nresult 1/2-1/2\nquit\n", run.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(path_exists(run.book())) << r.out;
    r = run_vantle(moves + "result 1-0\nquit\n", run.opts);
    EXPECT_NE(r.out.find("Creating a new opening book...\n"), std::string::npos) << r.out;
    // The positions after plies 1 to 3, with a win for White's two.
    std::string book = read_file(run.book());
    // Four plies were played but only three are stored: the position after Black's last move, Nc6,
    // is left out.
    ASSERT_EQ(book.size(), 3u * 12);
    int wins = 0;
    for (int i = 0; i < 3; i++) {
        // Byte 8 of a 12-byte record is read as its games and byte 10 as its wins. The wins are
        // summed because the test does not rely on the order of the records.
        EXPECT_EQ(book[12 * i + 8], 1);
        wins += book[12 * i + 10];
    }
    EXPECT_EQ(wins, 2);
}

}  // namespace
