// test_transcript.cpp - whole sessions replayed byte for byte: a console
// session, an Xboard game and a UCI session, each recorded from the program
// and kept in tests/data/transcripts. Restructuring the engine must not
// change one byte a user or an interface sees; only what depends on the
// machine or the clock (build date, processor count, times, speeds) is
// masked before comparing.
//
// A script is a list of lines: "> TEXT" sends TEXT and a newline, "= TEXT"
// waits until the output (after the last wait) contains TEXT, so that what
// follows is sent after the search that TEXT ends. Set
// VANTLE_RECORD_TRANSCRIPTS=1 to write the .out files anew from the program.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "session.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What may differ between two runs of the same session.
std::string mask(std::string text) {
    static const struct {
        std::regex re;
        const char* with;
    } rules[] = {
        {std::regex("Build date: [^\n]*"), "Build date: X"},
        {std::regex("Found [0-9]+ CPUs?"), "Found N CPUs"},
        {std::regex("Optimized for [0-9]+-bit"), "Optimized for N-bit"},
        // printeval's second line: the network a build has built in, if any.
        {std::regex("\nnetwork: [^\n]*"), "\nnetwork: X"},
        {std::regex("/tmp/vantle-test-[A-Za-z0-9]+"), "/tmp/vantle-test-X"},
        {std::regex("Time: [0-9.]+ seconds"), "Time: T seconds"},
        {std::regex("speed: [0-9]+ nodes per second"), "speed: N nodes per second"},
        // UCI lines sent only once a search has run a second (the root move
        // in search, the progress line each second): a loaded machine
        // reaches that second where an idle one does not.
        {std::regex("\ninfo depth [0-9]+ currmove [^\n]*"), ""},
        {std::regex("\ninfo nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ time [0-9]+"), ""},
        // UCI info lines: time, speed and the table's fill are the clock's.
        {std::regex(" time [0-9]+"), " time T"},
        {std::regex(" nps [0-9]+"), " nps N"},
        {std::regex(" hashfull [0-9]+"), " hashfull H"},
        // Xboard thinking lines: "depth score centiseconds nodes pv".
        {std::regex("(\n *[0-9]+ +-?[0-9]+) +[0-9]+ +([0-9]+ )"), "$1 T $2"},
    };
    for (const auto& rule : rules)
        text = std::regex_replace(text, rule.re, rule.with);
    return text;
}

void replay(const std::string& name) {
    const std::string dir = std::string(VANTLE_TEST_DATA) + "/transcripts/";
    std::istringstream script(read_file(dir + name + ".script"));
    ASSERT_FALSE(script.str().empty()) << "no script " << dir + name + ".script";
    Session s("threads = 1\n");  // divide in one thread lists its moves in order
    std::string line;
    while (std::getline(script, line)) {
        if (line.rfind("> ", 0) == 0) {
            s.send(line.substr(2) + "\n");
        } else if (line.rfind("= ", 0) == 0) {
            ASSERT_TRUE(s.wait_for(line.substr(2), 120000)) << "waiting for " << line << "\n" << s.out;
        }
    }
    s.close_input();
    ASSERT_EQ(s.wait_exit(120000), 0) << s.out;
    std::string got = mask(s.out);
    const char* record = getenv("VANTLE_RECORD_TRANSCRIPTS");
    if (record && *record == '1') {
        std::ofstream(dir + name + ".out", std::ios::binary) << got;
        return;
    }
    // The recordings are masked too, so that a new mask needs no new
    // recording.
    EXPECT_EQ(got, mask(read_file(dir + name + ".out"))) << "the " << name << " session's output has changed";
}

}  // namespace

TEST(Transcript, Console) { replay("console"); }
TEST(Transcript, Xboard) { replay("xboard"); }
TEST(Transcript, Uci) { replay("uci"); }
