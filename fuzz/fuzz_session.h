// fuzz_session.h - a whole session of input lines through the real play
// loop, in console mode or in Xboard mode.
//
// The fuzz input is cut into lines; each is passed through a filter that
// keeps one run short (small perft depths, short searches, small hash
// tables, only files of the working folder, no benchmark), then written
// into the pipe on standard input, followed by "exit" and "quit". main_loop
// then reads the lines exactly as it reads an interface's: between moves,
// and during a search through its polling. Since every search finds a line
// waiting until "quit" has been read, no search runs for long.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>

#include "book.h"
#include "chess.h"
#include "debug.h"
#include "egbb.h"
#include "eval.h"
#include "fuzz_common.h"
#include "game.h"
#include "hash.h"
#include "input.h"

namespace fuzz_session {

constexpr size_t FUZZ_MAX_INPUT = 4096;
constexpr int MAX_LINES = 64;
constexpr int MAX_PERFT_DEPTH = 2;
constexpr int MAX_DEPTH = 4;
constexpr int MAX_HASH_MB = 16;

// The file name part after the last '/': files outside the working folder
// (devices, the user's files) are never opened.
inline std::string local_name(const char* name) {
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// The first word's number read as the engine reads it, then the rest.
inline bool number_above(const char* text, long limit) { return read_s64(text) > limit; }

// One line as the engine would see it, made cheap to run. Returns false
// when the line is left out.
inline bool filter_line(std::string& line) {
    if (line.size() >= 255)
        return true;  // the engine refuses overlong lines unread
    std::string visible = line.substr(0, line.find('\0'));
    char word[256];
    const char* rest = split_command(visible.c_str(), word);
    std::string w = word;
    if (w == "bench")
        return false;
    if (w == "perft" || w == "divide") {
        if (number_above(rest, MAX_PERFT_DEPTH))
            line = w + " " + std::to_string(MAX_PERFT_DEPTH);
    } else if (w == "sd") {
        if (number_above(rest, MAX_DEPTH))
            line = "sd " + std::to_string(MAX_DEPTH);
    } else if (w == "st") {
        if (number_above(rest, 1))
            line = "st 1";
    } else if (w == "memory") {
        if (number_above(rest, MAX_HASH_MB) && !number_above(rest, 1024))
            line = "memory " + std::to_string(MAX_HASH_MB);
    } else if (w == "testpos" || w == "testsuite") {
        // The time limit in seconds comes first; at most one second.
        char time_word[256];
        const char* text = split_command(rest, time_word);
        bool is_suite = w == "testsuite";
        if (number_above(time_word, 1) || (is_suite && strchr(text, '/')))
            line = w + " " + (number_above(time_word, 1) ? "1" : time_word) + " " +
                   (is_suite ? local_name(text) : std::string(text));
    } else if (w == "readpgn" || w == "readpgnlist") {
        if (strchr(rest, '/'))
            line = w + " " + local_name(rest);
    } else if (w == "egtpath") {
        // Only a folder that holds no library: the loader's failure path.
        char type[256];
        const char* path = split_command(rest, type);
        std::string safe = "nx";
        for (const char* p = path; *p && *p != ' '; p++)
            if ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))
                safe += *p;
        line = std::string("egtpath ") + type + " " + safe;
    }
    return true;
}

inline void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            abort();
        done += (size_t)n;
    }
}

// The game record is far too large for the stack.
inline GameState chess;

inline int run(const uint8_t* data, size_t size, bool xboard) {
    fuzz_init();
    if (size > FUZZ_MAX_INPUT)
        return 0;

    std::string input;
    int nlines = 0;
    size_t start = 0;
    while (start < size && nlines < MAX_LINES) {
        size_t end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            end++;
        std::string line((const char*)data + start, end - start);
        if (filter_line(line)) {
            input += line;
            input += '\n';
            nlines++;
        }
        start = end + 1;
    }
    input += "exit\nquit\n";

    // The console's commands, as the program registers them at start-up.
    init_console();
    init_chess(&chess);
    chess.time_increment = 100;
    chess.max_depth = MAX_DEPTH;
    new_game(&chess, START_FEN, BLACK);
    chess.xboard = xboard ? 1 : 0;
    settings.use_logfile = true;
    last_input[0] = '\0';
    ninput = 0;

    write_all(fuzz_stdin_writer(), input);
    main_loop(&chess);
    fuzz_drain_stdin();

    // "quit" was the last line run: no line read during a search is
    // still counted as waiting.
    FUZZ_CHECK(ninput == 0);
    FUZZ_CHECK(board_is_ok(&chess.board));
    FUZZ_CHECK(keys_are_fresh(&chess.board));
    clear_avl(chess.book);
    chess.book = nullptr;
    unload_bitbases();
    restore_settings();
    clear_hash_table();
    clear_pawn_hash();
    fuzz_remove_logs();
    last_input[0] = '\0';
    ninput = 0;
    return 0;
}

}  // namespace fuzz_session
