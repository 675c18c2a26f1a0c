// Bitbase library answering three-men endings (KQK, KRK, KBK, KNK, KPK, either
// colour stronger) from the Gaviota tables; every other position gets
// EGBB_NO_ANSWER. It exists so that the engine's bitbase code can be exercised
// against real, exact endgame knowledge without any large data files.
//
// Gaviota reports distance to mate in plies. The engine only reads the sign of
// a probe, but also prefers larger values, so a win is scored
// kMateBase - plies (a quicker mate is worth more) and a loss is its negation.
// The longest three-men mate is far below kMateBase plies, so wins stay >= 1
// and never collide with a draw.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtb-probe.h>

#include "egbb.h"

namespace {

constexpr int kMateBase = 1000;

// Piece codes of the probe interface; the colourless type is code - 6 for Black.
constexpr int kKing = 1;
constexpr int kQueen = 2;
constexpr int kRook = 3;
constexpr int kBishop = 4;
constexpr int kKnight = 5;
constexpr int kPawn = 6;
constexpr int kBlackOffset = 6;

// Indexed by colourless type. Squares need no translation: Gaviota numbers
// them a1 = 0 ... h8 = 63 as well.
constexpr unsigned char kGaviotaPiece[7] = {tb_NOPIECE, tb_KING,   tb_QUEEN, tb_ROOK,
                                            tb_BISHOP,  tb_KNIGHT, tb_PAWN};

constexpr int kMaxMen = 5;
constexpr int kWhite = 0;
constexpr int kBlack = 1;

struct Man {
  int type;    // kKing .. kPawn
  int colour;  // kWhite or kBlack
  int square;  // 0 .. 63
};

struct Position {
  int side = kWhite;
  int count = 0;
  Man men[kMaxMen] = {};
};

int file_of(int square) { return square & 7; }
int rank_of(int square) { return square >> 3; }
bool on_board(int square) { return square >= 0 && square < 64; }

int distance(int a, int b) {
  const int df = std::abs(file_of(a) - file_of(b));
  const int dr = std::abs(rank_of(a) - rank_of(b));
  return df > dr ? df : dr;
}

// Walks from `from` towards `to` along one line and reports whether every
// square in between is empty. The caller makes sure both lie on that line.
bool line_clear(int from, int to, std::uint64_t occupied) {
  const int df = (file_of(to) > file_of(from)) - (file_of(to) < file_of(from));
  const int dr = (rank_of(to) > rank_of(from)) - (rank_of(to) < rank_of(from));
  const int step = dr * 8 + df;
  for (int sq = from + step; sq != to; sq += step)
    if (occupied & (std::uint64_t{1} << sq)) return false;
  return true;
}

bool attacks(const Man& man, int target, std::uint64_t occupied) {
  const int from = man.square;
  const int df = std::abs(file_of(target) - file_of(from));
  const int dr = std::abs(rank_of(target) - rank_of(from));
  const bool straight = (df == 0) != (dr == 0);
  const bool diagonal = df == dr && df != 0;
  switch (man.type) {
    case kKing:
      return distance(from, target) == 1;
    case kKnight:
      return (df == 1 && dr == 2) || (df == 2 && dr == 1);
    case kPawn: {
      const int forward = man.colour == kWhite ? 1 : -1;
      return df == 1 && rank_of(target) - rank_of(from) == forward;
    }
    case kBishop:
      return diagonal && line_clear(from, target, occupied);
    case kRook:
      return straight && line_clear(from, target, occupied);
    case kQueen:
      return (straight || diagonal) && line_clear(from, target, occupied);
    default:
      return false;
  }
}

// Decodes one piece slot. An empty slot must be exactly (0, 0); kings are
// passed separately, so a king code in a slot is malformed.
bool add_slot(Position& pos, int piece, int square) {
  if (piece == 0) return square == 0;
  if (piece < 1 || piece > 12 || !on_board(square)) return false;
  const int colour = piece > kBlackOffset ? kBlack : kWhite;
  const int type = piece - colour * kBlackOffset;
  if (type == kKing) return false;
  if (type == kPawn && (rank_of(square) == 0 || rank_of(square) == 7)) return false;
  pos.men[pos.count++] = Man{type, colour, square};
  return true;
}

// Rejects anything that is not a position the side to move could face in a
// game: the tables are indexed on the assumption of legality, and a caller bug
// must cost a missing answer, never a wrong one or a crash.
bool decode(Position& pos, int side, int wking, int bking, int piece1, int square1, int piece2,
            int square2, int piece3, int square3) {
  if (side != kWhite && side != kBlack) return false;
  if (!on_board(wking) || !on_board(bking)) return false;
  pos.side = side;
  pos.men[pos.count++] = Man{kKing, kWhite, wking};
  pos.men[pos.count++] = Man{kKing, kBlack, bking};
  if (!add_slot(pos, piece1, square1) || !add_slot(pos, piece2, square2) ||
      !add_slot(pos, piece3, square3))
    return false;

  std::uint64_t occupied = 0;
  for (int i = 0; i < pos.count; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << pos.men[i].square;
    if (occupied & bit) return false;
    occupied |= bit;
  }
  // The side that just moved cannot have left its king in check (this also
  // rules out adjacent kings).
  const int waiting_king = side == kWhite ? bking : wking;
  for (int i = 0; i < pos.count; ++i)
    if (pos.men[i].colour == side && attacks(pos.men[i], waiting_king, occupied)) return false;
  return true;
}

// Gaviota's state is process-wide; this owns the one set of tables in use and
// releases it on reload and when the library is unloaded (dlclose or exit).
class Tables {
 public:
  Tables() = default;
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  ~Tables() { close(); }

  void open(const char* dir, int cache_size) {
    close();
    if (dir == nullptr || *dir == '\0') return;
    // Gaviota builds file names into buffers of tb_MAXPATHLEN; leave room for
    // a separator, the longest table name and the terminator.
    if (std::strlen(dir) + sizeof("/kqk.gtb.cp4") >= tb_MAXPATHLEN) return;
    paths_ = tbpaths_init();
    if (paths_ == nullptr) return;
    paths_ = tbpaths_add(paths_, dir);
    if (paths_ == nullptr) return;
    // Verbosity 0 keeps the library silent: the engine owns the output.
    // CP4 is the compression scheme of the files we ship beside the library.
    tb_init(0, tb_CP4, paths_);
    // Only distance-to-mate probes are made, so no share goes to WDL caching.
    tbcache_init(cache_size > 0 ? static_cast<std::size_t>(cache_size) : 0, 0);
    // Bit 0: at least one three-men table was found. A missing single table
    // makes its probes fail, which already yields "no answer".
    ready_ = tb_is_initialized() && (tb_availability() & 1u) != 0;
  }

  void close() {
    ready_ = false;
    if (tbcache_is_on()) tbcache_done();
    if (tb_is_initialized()) tb_done();
    if (paths_ != nullptr) paths_ = tbpaths_done(paths_);
  }

  bool ready() const { return ready_; }

 private:
  const char** paths_ = nullptr;
  bool ready_ = false;
};

Tables g_tables;

int probe(const Position& pos) {
  unsigned white_squares[kMaxMen + 1];
  unsigned black_squares[kMaxMen + 1];
  unsigned char white_pieces[kMaxMen + 1];
  unsigned char black_pieces[kMaxMen + 1];
  int nw = 0;
  int nb = 0;
  for (int i = 0; i < pos.count; ++i) {
    const Man& m = pos.men[i];
    if (m.colour == kWhite) {
      white_squares[nw] = static_cast<unsigned>(m.square);
      white_pieces[nw++] = kGaviotaPiece[m.type];
    } else {
      black_squares[nb] = static_cast<unsigned>(m.square);
      black_pieces[nb++] = kGaviotaPiece[m.type];
    }
  }
  white_squares[nw] = tb_NOSQUARE;
  white_pieces[nw] = tb_NOPIECE;
  black_squares[nb] = tb_NOSQUARE;
  black_pieces[nb] = tb_NOPIECE;

  unsigned info = tb_UNKNOWN;
  unsigned plies = 0;
  const unsigned stm = pos.side == kWhite ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE;
  if (!tb_probe_hard(stm, tb_NOSQUARE, tb_NOCASTLE, white_squares, black_squares, white_pieces,
                     black_pieces, &info, &plies))
    return EGBB_NO_ANSWER;

  switch (info) {
    case tb_DRAW:
      return 0;
    case tb_WMATE:
    case tb_BMATE: {
      const bool mover_wins = (info == tb_WMATE) == (pos.side == kWhite);
      const int magnitude = plies < kMateBase ? kMateBase - static_cast<int>(plies) : 1;
      return mover_wins ? magnitude : -magnitude;
    }
    default:  // tb_FORBID (illegal for the tables) or tb_UNKNOWN
      return EGBB_NO_ANSWER;
  }
}

}  // namespace

extern "C" {

// The load type only says how much the caller wants loaded; three-men tables
// fall within every type, so it does not change what is answered.
EGBB_EXPORT void load_egbb_5men(char* path, int cache_size, int /*load_type*/) {
  g_tables.open(path, cache_size);
}

EGBB_EXPORT int probe_egbb_5men(int side, int wking, int bking, int piece1, int square1,
                                int piece2, int square2, int piece3, int square3) {
  if (!g_tables.ready()) return EGBB_NO_ANSWER;
  Position pos;
  if (!decode(pos, side, wking, bking, piece1, square1, piece2, square2, piece3, square3))
    return EGBB_NO_ANSWER;
  if (pos.count != 3) return EGBB_NO_ANSWER;
  return probe(pos);
}

}  // extern "C"
