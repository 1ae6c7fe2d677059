/*
 * Checks the arithmetic that pads a stream and cuts it into pieces, then the mapping between an
 * output path and its numbered piece paths. The length tests sweep many sizes and assert
 * properties of each result, with a few exact values to anchor them. The name tests run a table
 * forwards and backwards under substituted path separators, then cover names that must not map
 * back and buffers that are too small.
 */
#include "export/rom_layout.h"

#include <gtest/gtest.h>

#include "export/platform_paths.h"

#include <string>

namespace {

// The lengths the console plays: 16n + 1 bytes, n = 0..255.
bool playable(int64_t bytes) { return bytes >= 1 && bytes <= 4081 && bytes % 16 == 1; }

TEST(RomLayout, PaddingGivesTheShortestPlayableLength) {
  // The sweep runs past 4081 because padding alone has no upper limit: 4082 becomes 256 * 16 + 1 =
  // 4097.
  for (int64_t bytes = 1; bytes <= 3 * 4081; ++bytes) {
    const int64_t padded = rom_padded_bytes(bytes);
    ASSERT_GE(padded, bytes) << bytes;
    ASSERT_EQ(padded % 16, 1) << bytes;
    ASSERT_LT(padded - 16, bytes) << bytes;  // the one below would not hold it
  }
  EXPECT_EQ(rom_padded_bytes(1), 1);
  EXPECT_EQ(rom_padded_bytes(2), 17);
  EXPECT_EQ(rom_padded_bytes(4081), 4081);
  EXPECT_EQ(rom_padded_bytes(4082), 4097);
}

TEST(RomLayout, PiecesCoverTheStreamInPlayableLengths) {
  for (bool pad : {false, true}) {
    for (bool split : {false, true}) {
      // Steps of 1 cover the edges at 4081 and 8162 exactly. After that, 97 is 1 more than a
      // multiple of 16, so the remainder modulo 16 still shifts at each step.
      for (int64_t stream = 1; stream <= 5 * 4081 + 3; stream += (stream < 8200 ? 1 : 97)) {
        SCOPED_TRACE("stream " + std::to_string(stream) + " pad " + std::to_string(pad) + " split " +
                     std::to_string(split));
        const RomLayout layout = rom_layout(stream, pad, split);
        ASSERT_GE(layout.pieces, 1);
        // Pieces before the last are full, so only the last carries padding: 4083 bytes, padded
        // and split, give 4081 + 17 = 4098.
        ASSERT_EQ(layout.total_bytes, (layout.pieces - 1) * kRomPieceMaxBytes + layout.last_piece_bytes);
        ASSERT_GE(layout.total_bytes, stream);
        ASSERT_GE(layout.last_piece_bytes, 1);
        if (!split) {
          ASSERT_EQ(layout.pieces, 1);
        } else {
          ASSERT_LE(layout.last_piece_bytes, kRomPieceMaxBytes);
          // No empty or needless piece: the pieces before the last hold less than the stream.
          ASSERT_LT((layout.pieces - 1) * kRomPieceMaxBytes, stream);
        }
        const int64_t rest = stream - (layout.pieces - 1) * kRomPieceMaxBytes;  // what the last piece holds
        if (pad) {
          // An unsplit stream may exceed 4081 bytes, so only its remainder is checked: 5000 pads
          // to 5009.
          ASSERT_TRUE(split ? playable(layout.last_piece_bytes) : layout.total_bytes % 16 == 1);
          ASSERT_EQ(layout.last_piece_bytes, rom_padded_bytes(rest));
        } else {
          ASSERT_EQ(layout.last_piece_bytes, rest);
          ASSERT_EQ(layout.total_bytes, stream);
        }
      }
    }
  }
  // Together these two pin the piece limit to 4081, the largest playable length.
  EXPECT_TRUE(playable(kRomPieceMaxBytes));
  EXPECT_FALSE(playable(kRomPieceMaxBytes + 16));
}

struct NameCase {
  const char* separators;
  const char* output;
  int32_t index;
  const char* expected;
};

TEST(RomLayout, PieceNamesNumberBeforeTheExtension) {
  // The number goes before the last dot of the final path component, or at the end if there is
  // none. A leading dot does not start an extension, but a trailing one does.
  const NameCase cases[] = {
      {kWindowsSeparators, "M:\\work\\out.dmc", 0, "M:\\work\\out.000.dmc"},
      {kWindowsSeparators, "M:\\work\\out.dmc", 999, "M:\\work\\out.999.dmc"},
      {kPosixSeparators, "/mem/song.tar.dmc", 5, "/mem/song.tar.005.dmc"},
      {kPosixSeparators, "/mem/v1.2/song", 12, "/mem/v1.2/song.012"},
      {kWindowsSeparators, "M:\\v1.2\\song", 3, "M:\\v1.2\\song.003"},
      {kWindowsSeparators, "M:/v1.2/song", 3, "M:/v1.2/song.003"},
      // A backslash is part of a POSIX name, its dot that name's.
      {kPosixSeparators, "/mem/v1.2\\song", 3, "/mem/v1.003.2\\song"},
      {kPosixSeparators, "/mem/.dmc", 1, "/mem/.dmc.001"},
      {kPosixSeparators, "out.DMC", 42, "out.042.DMC"},
      {kPosixSeparators, "out.", 7, "out.007."},
  };
  for (const NameCase& c : cases) {
    PlatformPathOps ops = *platform_path_ops_native();
    ops.separators = c.separators;
    platform_path_ops_set(&ops);
    char name[260];
    const bool made = rom_piece_path(c.output, c.index, name, sizeof name);
    // And back.
    char owner[260];
    int32_t index = -1;
    const bool owned = rom_piece_owner(c.expected, owner, sizeof owner, &index);
    // This precedes the first ASSERT, since a failing one returns from the test and would leave
    // the override set.
    platform_path_ops_set(nullptr);
    ASSERT_TRUE(made) << c.output;
    EXPECT_STREQ(name, c.expected) << c.output;
    ASSERT_TRUE(owned) << c.expected;
    EXPECT_STREQ(owner, c.output);
    EXPECT_EQ(index, c.index) << c.expected;
  }
}

TEST(RomLayout, NamesThatAreNoPiecesHaveNoOwner) {
  // Each would be read as a piece by a rule that looks only for ".NNN".
  for (const char* name : {"out.dmc", "a.dmc.001", "/mem/.001.dmc", "/mem/.001", "a.0x1.dmc", "a.1234.dmc", "001",
                           ".001", "M:\\v1.002\\song", "a.01.dmc", ""}) {
    char owner[260];
    int32_t index = -1;
    EXPECT_FALSE(rom_piece_owner(name, owner, sizeof owner, &index)) << name << " as " << owner;
  }
  // "NAME.NNN.NNN": the number before the extension.
  char owner[260];
  int32_t index = -1;
  ASSERT_TRUE(rom_piece_owner("a.001.002", owner, sizeof owner, &index));
  EXPECT_STREQ(owner, "a.002");
  EXPECT_EQ(index, 1);
  // The owner "abc.dmc" needs 8 bytes with its terminator.
  char small[5];
  EXPECT_FALSE(rom_piece_owner("abc.001.dmc", small, sizeof small, &index));
}

TEST(RomLayout, PieceNamesThatDoNotFitAreRefused) {
  char name[16];
  EXPECT_TRUE(rom_piece_path("abcdefg.dmc", 1, name, sizeof name));  // 15 characters and the end
  EXPECT_STREQ(name, "abcdefg.001.dmc");
  // One character more makes 16, leaving no room for the terminator.
  EXPECT_FALSE(rom_piece_path("abcdefgh.dmc", 1, name, sizeof name));
}

}  // namespace
