#include "base/piece_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ankieta {
namespace {

// The bytes of piece k: its number and a run of letters of a length that
// varies from piece to piece (none for every seventh, which is left out).
std::string PieceText(std::size_t k) {
  if (k % 7 == 3) return "";
  return std::to_string(k) +
         std::string(k % 13, static_cast<char>('a' + k % 26)) + ";";
}

// Writes count pieces, the maker of piece k taking longer now and then, so
// that later pieces are often made first. The appends come one at a time,
// and no piece is taken while kPiecesInFlight are made and not appended
// (an empty piece, left out, is seen appended with the next one).
struct Output {
  explicit Output(std::size_t count) : count(count) {}

  void Write(Workers& workers) {
    WritePieces(
        workers,
        [&]() -> PieceMaker {
          if (taken == count) return {};
          const std::size_t k = taken++;
          EXPECT_LT(k, appended_through + kPiecesInFlight + 1) << k;
          return [k](PieceBuffer& piece) {
            if (k % 5 == 0) std::this_thread::yield();
            piece.Append(PieceText(k));
          };
        },
        [&](std::string_view bytes) {
          EXPECT_EQ(++appending, 1) << "two appends at once";
          EXPECT_FALSE(bytes.empty());
          text.append(bytes);
          appended_through = std::stoul(std::string(bytes)) + 1;
          --appending;
        });
  }

  const std::size_t count;
  std::size_t taken = 0;
  std::atomic<std::size_t> appended_through = 0;  // pieces before it out
  std::atomic<int> appending = 0;
  std::string text;
};

TEST(PieceWriterTest, PiecesGoOutInTheirOrder) {
  static const struct {
    unsigned workers;
    std::size_t pieces;
  } cases[] = {{1, 1000}, {8, 0}, {8, 1}, {8, 20000}, {3, 5000}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.workers) + " workers, " +
                              std::to_string(c.pieces) + " pieces";
    Workers workers(c.workers);
    Output output(c.pieces);
    output.Write(workers);
    std::string expected;
    for (std::size_t k = 0; k < c.pieces; ++k) expected += PieceText(k);
    EXPECT_EQ(expected, output.text) << label;
  }
}

// A piece's buffer is filled through Room and Advance, grown as it fills,
// and kept for a later piece, which gets it empty.
TEST(PieceWriterTest, BufferGrowsAndComesEmpty) {
  Workers workers(8);
  std::string text;
  std::size_t taken = 0;
  WritePieces(
      workers,
      [&]() -> PieceMaker {
        if (taken == 100) return {};
        const std::size_t k = taken++;
        return [k](PieceBuffer& piece) {
          EXPECT_TRUE(piece.text().empty());
          for (std::size_t i = 0; i < k; ++i) {
            char* out = piece.Room(1000);
            out[0] = static_cast<char>('A' + k % 26);
            piece.Advance(out + 1);
          }
        };
      },
      [&](std::string_view bytes) { text.append(bytes); });
  std::string expected;
  for (std::size_t k = 0; k < 100; ++k)
    expected.append(k, static_cast<char>('A' + k % 26));
  EXPECT_EQ(expected, text);
}

// A failure stops the work and is the one that making and appending the
// pieces one after the other would have met first, whichever came first in
// time: making piece k comes after appending every piece before it.
// Whatever comes before the failure is appended, in order, and nothing
// after it.
TEST(PieceWriterTest, FirstFailureInOutputOrderIsRaised) {
  constexpr std::size_t kNone = 1 << 30;
  static const struct {
    const char* label;
    std::size_t cut_fails;  // next_piece fails when asked for this piece
    // These pieces' makers fail; with several workers, the second once the
    // first has failed, and the first once the second is taken.
    std::size_t make_fails_first;
    std::size_t make_fails_second;
    std::size_t append_fails;  // appending this piece fails
    const char* raised;
    std::size_t appended;  // pieces appended before the failure
  } cases[] = {
      {"append", kNone, kNone, kNone, 40, "append 40", 40},
      {"maker", kNone, 50, kNone, kNone, "make 50", 50},
      {"first maker", kNone, 0, kNone, kNone, "make 0", 0},
      {"next piece", 60, kNone, kNone, kNone, "cut 60", 60},
      {"append before a failing maker", kNone, 50, kNone, 30, "append 30", 30},
      {"maker before a failing append", kNone, 50, kNone, 60, "make 50", 50},
      {"append before a failing next piece", 70, kNone, kNone, 20, "append 20",
       20},
      {"earlier maker failing first", kNone, 50, 53, kNone, "make 50", 50},
      {"later maker failing first", kNone, 53, 50, kNone, "make 50", 50},
  };
  for (unsigned workers_count : {1u, 8u}) {
    Workers workers(workers_count);
    for (const auto& c : cases) {
      const std::string label =
          std::string(c.label) + ", " + std::to_string(workers_count);
      std::atomic<std::size_t> taken = 0;
      std::atomic<bool> first_failed = false;
      // Waits (a while at most) for the other failing maker, where another
      // worker can run it.
      auto wait_for = [&](auto&& done) {
        for (int i = 0; i < 2000 && workers_count > 1 && !done(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
      std::vector<std::size_t> appended;
      try {
        WritePieces(
            workers,
            [&]() -> PieceMaker {
              if (taken == c.cut_fails)
                throw std::runtime_error("cut " + std::to_string(taken));
              if (taken == 1000) return {};
              const std::size_t k = taken++;
              return [&, k](PieceBuffer& piece) {
                if (k == c.make_fails_first) {
                  if (c.make_fails_second != kNone)
                    wait_for([&] { return taken > c.make_fails_second; });
                  first_failed = true;
                  throw std::runtime_error("make " + std::to_string(k));
                }
                if (k == c.make_fails_second) {
                  wait_for([&] { return first_failed.load(); });
                  throw std::runtime_error("make " + std::to_string(k));
                }
                piece.Append(std::to_string(k));
              };
            },
            [&](std::string_view bytes) {
              const std::size_t k = std::stoul(std::string(bytes));
              if (k == c.append_fails)
                throw std::runtime_error("append " + std::to_string(k));
              appended.push_back(k);
            });
        ADD_FAILURE() << label << ": nothing raised";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(c.raised), e.what()) << label;
      }
      ASSERT_EQ(c.appended, appended.size()) << label;
      for (std::size_t k = 0; k < appended.size(); ++k)
        ASSERT_EQ(k, appended[k]) << label;
      // The work stopped: pieces beyond those in flight were not taken.
      EXPECT_LE(taken, c.appended + kPiecesInFlight) << label;
    }
  }
}

}  // namespace
}  // namespace ankieta
