// Opens the built egbbso.so stand-ins by path, the way the engine does, and
// checks what they export and what they answer.
//
// Mate distances in the tables below were cross-checked with Stockfish: a win
// in N moves is 2N - 1 plies, a loss in N moves 2N plies.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "egbb.h"

namespace {

struct Probe {
  int side, wking, bking, piece1, square1, piece2, square2, piece3, square3;
};

// Builds probe arguments from a FEN placement and side ("k7/2Q5/... w"),
// filling the slots in FEN order (a8 first), as the engine does.
Probe from_fen(const std::string& fen) {
  Probe p{};
  int pieces[3] = {};
  int squares[3] = {};
  int used = 0;
  int rank = 7;
  int file = 0;
  std::size_t i = 0;
  for (; i < fen.size() && fen[i] != ' '; ++i) {
    const char c = fen[i];
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      const int square = rank * 8 + file++;
      const char* letters = "KQRBNPkqrbnp";
      const int code = static_cast<int>(std::strchr(letters, c) - letters) + 1;
      if (code == 1) {
        p.wking = square;
      } else if (code == 7) {
        p.bking = square;
      } else if (used < 3) {
        pieces[used] = code;
        squares[used++] = square;
      } else {
        ADD_FAILURE() << "more than five men in " << fen;
      }
    }
  }
  p.side = fen.substr(i + 1, 1) == "b" ? 1 : 0;
  p.piece1 = pieces[0];
  p.square1 = squares[0];
  p.piece2 = pieces[1];
  p.square2 = squares[1];
  p.piece3 = pieces[2];
  p.square3 = squares[2];
  return p;
}

// The names of the symbols a shared object defines in its dynamic table.
std::set<std::string> defined_dynamic_symbols(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  auto section = [&](unsigned index) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + index * sizeof sh, sizeof sh);
    return sh;
  };
  for (unsigned s = 0; s < eh.e_shnum; ++s) {
    const Elf64_Shdr dynsym = section(s);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strtab = section(dynsym.sh_link);
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= dynsym.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + dynsym.sh_offset + off, sizeof sym);
      if (sym.st_shndx != SHN_UNDEF && ELF64_ST_BIND(sym.st_info) != STB_LOCAL)
        names.insert(file.data() + strtab.sh_offset + sym.st_name);
    }
  }
  return names;
}

class Library {
 public:
  explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    load_ = reinterpret_cast<egbb_load_fn>(dlsym(handle_, "load_egbb_5men"));
    probe_ = reinterpret_cast<egbb_probe_fn>(dlsym(handle_, "probe_egbb_5men"));
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  bool usable() const { return load_ != nullptr && probe_ != nullptr; }

  void load(const char* dir, int cache_size = 4194304, int load_type = 3) const {
    std::string copy = dir == nullptr ? std::string() : dir;
    load_(dir == nullptr ? nullptr : copy.data(), cache_size, load_type);
  }

  int probe(const Probe& p) const {
    return probe_(p.side, p.wking, p.bking, p.piece1, p.square1, p.piece2, p.square2, p.piece3,
                  p.square3);
  }

 private:
  void* handle_;
  egbb_load_fn load_ = nullptr;
  egbb_probe_fn probe_ = nullptr;
};

enum class Outcome { kWin, kLoss, kDraw };

struct Case {
  const char* fen;
  Outcome outcome;
  int plies;  // to mate, for wins and losses
};

// Every three-men material, both colours stronger, both sides to move.
const Case kThreeMen[] = {
    {"k7/2Q5/1K6/8/8/8/8/8 w", Outcome::kWin, 1},    // Qb7#
    {"k7/2Q5/1K6/8/8/8/8/8 b", Outcome::kDraw, 0},   // stalemate
    {"k7/1Q6/1K6/8/8/8/8/8 b", Outcome::kLoss, 0},   // already mated
    {"4k3/8/8/8/8/8/8/3QK3 w", Outcome::kWin, 15},
    {"4k3/8/8/8/8/8/8/3QK3 b", Outcome::kLoss, 16},
    {"3qk3/8/8/8/8/8/8/4K3 b", Outcome::kWin, 15},   // colour mirror of the two above
    {"3qk3/8/8/8/8/8/8/4K3 w", Outcome::kLoss, 16},
    {"Q1K1k3/8/8/8/8/8/8/8 w", Outcome::kWin, 9},    // own king shields the queen's line
    {"k7/8/1K6/8/8/8/8/2R5 w", Outcome::kWin, 1},    // Rc8#
    {"4k3/8/8/8/8/8/8/R3K3 w", Outcome::kWin, 23},
    {"4k3/8/8/8/8/8/8/R3K3 b", Outcome::kLoss, 28},
    {"8/8/8/8/3k4/8/8/K6R w", Outcome::kWin, 29},
    {"8/8/8/8/3K4/8/8/k6r b", Outcome::kWin, 29},
    {"8/8/8/8/3K4/8/8/k6r w", Outcome::kLoss, 30},
    // A minor piece placed where the other minor would give check to the side
    // not to move: a bishop/knight mix-up turns these draws into no answer.
    {"4k3/8/5B2/8/8/8/8/4K3 w", Outcome::kDraw, 0},
    {"4k3/8/5B2/8/8/8/8/4K3 b", Outcome::kDraw, 0},
    {"4k3/3N4/8/8/8/8/8/4K3 w", Outcome::kDraw, 0},
    {"4K3/3n4/8/8/8/8/8/4k3 b", Outcome::kDraw, 0},
    {"4K3/8/5b2/8/8/8/8/4k3 b", Outcome::kDraw, 0},
    {"3k4/8/3K4/3P4/8/8/8/8 w", Outcome::kWin, 21},  // king in front on the sixth
    {"3k4/8/3K4/3P4/8/8/8/8 b", Outcome::kLoss, 24},
    {"8/8/8/8/3p4/3k4/8/3K4 b", Outcome::kWin, 21},  // colour mirror
    {"8/8/8/8/8/8/4P3/4K2k w", Outcome::kWin, 23},   // pawn still on its first square
    {"8/4k3/4P3/4K3/8/8/8/8 w", Outcome::kDraw, 0},  // defender holds the opposition
    {"8/4k3/4P3/4K3/8/8/8/8 b", Outcome::kDraw, 0},
    {"k7/8/8/1K6/P7/8/8/8 w", Outcome::kDraw, 0},    // rook pawn, king in the corner
};

// Legal positions outside the three-men tables.
const char* const kOtherMenCounts[] = {
    "8/8/8/8/8/8/8/k6K w",         // two men
    "4k3/8/8/8/8/8/8/3QK2R w",     // four
    "3rk3/8/8/8/8/8/8/3QK3 b",     // four, both sides with a piece
    "3rk3/8/8/8/8/8/8/2RQK3 w",    // five
};

// White Ke1 Qd1 against Ke8, White to move: a win when valid.
constexpr Probe kValid{0, 4, 60, 2, 3, 0, 0, 0, 0};

const Probe kInvalid[] = {
    {2, 4, 60, 2, 3, 0, 0, 0, 0},           // side out of range
    {-1, 4, 60, 2, 3, 0, 0, 0, 0},
    {0, 64, 60, 2, 3, 0, 0, 0, 0},          // king off the board
    {0, 4, -1, 2, 3, 0, 0, 0, 0},
    {0, INT_MIN, 60, 2, 3, 0, 0, 0, 0},
    {0, 4, 60, 2, 64, 0, 0, 0, 0},          // piece off the board
    {0, 4, 60, 2, INT_MAX, 0, 0, 0, 0},
    {0, 4, 60, 13, 3, 0, 0, 0, 0},          // unknown piece codes
    {0, 4, 60, -1, 3, 0, 0, 0, 0},
    {0, 4, 60, 1, 3, 0, 0, 0, 0},           // third king, either colour
    {0, 4, 60, 7, 3, 0, 0, 0, 0},
    {0, 4, 4, 2, 3, 0, 0, 0, 0},            // kings on one square
    {0, 4, 60, 2, 60, 0, 0, 0, 0},          // queen on the black king
    {0, 4, 12, 2, 56, 0, 0, 0, 0},          // kings side by side
    {0, 4, 60, 2, 56, 0, 0, 0, 0},          // Qa8 checks Ke8, White to move
    {0, 4, 60, 5, 45, 0, 0, 0, 0},          // Nf6 checks Ke8, White to move
    {0, 4, 60, 6, 51, 0, 0, 0, 0},          // Pd7 checks Ke8, White to move
    {1, 4, 60, 9, 0, 0, 0, 0, 0},           // Ra1 checks Ke1, Black to move
    {0, 4, 60, 6, 56, 0, 0, 0, 0},          // white pawn on the eighth rank
    {0, 4, 60, 6, 1, 0, 0, 0, 0},           // white pawn on the first rank
    {0, 4, 60, 12, 0, 0, 0, 0, 0},          // black pawn on the first rank
    {0, 4, 60, 2, 3, 0, 5, 0, 0},           // empty slot with a square
    {0, 4, 60, 2, 3, 99, 5, 0, 0},          // bad second slot
};

std::vector<Probe> all_probes() {
  std::vector<Probe> probes{kValid};
  for (const Case& c : kThreeMen) probes.push_back(from_fen(c.fen));
  for (const char* fen : kOtherMenCounts) probes.push_back(from_fen(fen));
  probes.insert(probes.end(), std::begin(kInvalid), std::end(kInvalid));
  return probes;
}

const std::set<std::string> kEntryPoints{"load_egbb_5men", "probe_egbb_5men"};

TEST(NullEgbb, ExportsOnlyTheEntryPoints) {
  EXPECT_EQ(defined_dynamic_symbols(EGBB_NULL_LIB), kEntryPoints);
  const Library lib(EGBB_NULL_LIB);
  EXPECT_TRUE(lib.usable()) << dlerror();
}

TEST(NullEgbb, NeverAnswers) {
  const Library lib(EGBB_NULL_LIB);
  ASSERT_TRUE(lib.usable());
  for (int load_type = 0; load_type <= 3; ++load_type) lib.load("/nonexistent/", 0, load_type);
  lib.load(nullptr, -1, 99);
  for (const Probe& p : all_probes()) EXPECT_EQ(lib.probe(p), EGBB_NO_ANSWER);
}

#ifdef EGBB_GAVIOTA_LIB

// The library scores a win as 1000 - plies to mate and a loss as its negation.
int expected_value(const Case& c) {
  if (c.outcome == Outcome::kDraw) return 0;
  const int magnitude = 1000 - c.plies;
  return c.outcome == Outcome::kWin ? magnitude : -magnitude;
}

class GaviotaEgbb : public ::testing::Test {
 protected:
  const Library lib{EGBB_GAVIOTA_LIB};
  void SetUp() override { ASSERT_TRUE(lib.usable()) << EGBB_GAVIOTA_LIB; }
};

TEST_F(GaviotaEgbb, ExportsOnlyTheEntryPoints) {
  EXPECT_EQ(defined_dynamic_symbols(EGBB_GAVIOTA_LIB), kEntryPoints);
}

TEST_F(GaviotaEgbb, AnswersThreeMenPositions) {
  lib.load(EGBB_GAVIOTA_DIR);
  for (const Case& c : kThreeMen) EXPECT_EQ(lib.probe(from_fen(c.fen)), expected_value(c)) << c.fen;
}

TEST_F(GaviotaEgbb, NearerMatesWeighMore) {
  lib.load(EGBB_GAVIOTA_DIR);
  for (const Case& a : kThreeMen) {
    for (const Case& b : kThreeMen) {
      if (a.outcome != b.outcome || a.outcome == Outcome::kDraw || a.plies >= b.plies) continue;
      EXPECT_GT(std::abs(lib.probe(from_fen(a.fen))), std::abs(lib.probe(from_fen(b.fen))))
          << a.fen << " vs " << b.fen;
    }
  }
}

TEST_F(GaviotaEgbb, OtherMenCountsHaveNoAnswer) {
  lib.load(EGBB_GAVIOTA_DIR);
  for (const char* fen : kOtherMenCounts) EXPECT_EQ(lib.probe(from_fen(fen)), EGBB_NO_ANSWER) << fen;
}

TEST_F(GaviotaEgbb, InvalidInputHasNoAnswer) {
  lib.load(EGBB_GAVIOTA_DIR);
  ASSERT_EQ(lib.probe(kValid), 985);
  for (std::size_t i = 0; i < std::size(kInvalid); ++i)
    EXPECT_EQ(lib.probe(kInvalid[i]), EGBB_NO_ANSWER) << "invalid probe #" << i;
}

TEST_F(GaviotaEgbb, AnswersOnlyWithReadableTables) {
  EXPECT_EQ(lib.probe(kValid), EGBB_NO_ANSWER) << "before any load";
  const std::string too_long = "/" + std::string(2000, 'x') + "/";
  const char* unusable[] = {"/nonexistent/", "", nullptr, too_long.c_str()};
  for (const char* dir : unusable) {
    lib.load(EGBB_GAVIOTA_DIR);
    ASSERT_EQ(lib.probe(kValid), 985);
    lib.load(dir);  // a failed reload drops the previous tables
    EXPECT_EQ(lib.probe(kValid), EGBB_NO_ANSWER) << (dir == nullptr ? "(null)" : dir);
  }
  std::string without_slash = EGBB_GAVIOTA_DIR;
  without_slash.pop_back();
  lib.load(without_slash.c_str(), 0, 0);  // no cache, load type "none"
  EXPECT_EQ(lib.probe(kValid), 985);
}

#endif  // EGBB_GAVIOTA_LIB

}  // namespace
