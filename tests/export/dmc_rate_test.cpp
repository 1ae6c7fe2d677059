/*
 * Pins the DMC sample rates in hertz for both regions, the clamping of the index, and the text
 * that shows the encode and decode rates.
 */
#include "export/dmc_rate.h"

#include <gtest/gtest.h>

namespace {

TEST(DmcRate, HertzOfEveryRateIndex) {
  const uint32_t expected[16] = {4182, 4710,  5264,  5593,  6258,  7046,  7919,  8363,
                                 9420, 11186, 12604, 13983, 16885, 21307, 24858, 33144};
  for (int32_t index = 0; index < 16; index++) EXPECT_EQ(dmc_rate_hz(index), expected[index]) << "index " << index;
}

TEST(DmcRate, PalHertzOfEveryRateIndex) {
  // PAL is no scaled copy of the other table: index 0 is lower, 4177 against 4182, and index 15 is
  // higher, 33252 against 33144.
  const uint32_t expected[16] = {4177, 4697,  5261,  5579,  6024,  7045,  7917,  8397,
                                 9447, 11234, 12596, 14090, 16965, 21315, 25191, 33252};
  for (int32_t index = 0; index < 16; index++)
    EXPECT_EQ(dmc_rate_hz(index, kRegionPal), expected[index]) << "index " << index;
  char text[32];
  format_rate_header(text, sizeof text, 13, 0, kRegionPal);
  EXPECT_STREQ(text, "21315hz > 4177hz");
}

TEST(DmcRate, IndexesOutsideTheTableClampToItsEnds) {
  // One step outside picks the nearest entry: -1 reads index 0 and 16 reads index 15.
  EXPECT_EQ(dmc_rate_hz(-1), 4182u);
  EXPECT_EQ(dmc_rate_hz(16), 33144u);
}

TEST(DmcRate, RateHeaderText) {
  struct Case {
    int32_t encode, decode;
    const char* text;
  };
  const Case cases[] = {{15, 15, "33144hz > 33144hz"}, {0, 15, "4182hz > 33144hz"}, {0, 10, "4182hz > 12604hz"}};
  for (const Case& c : cases) {
    char text[32];
    format_rate_header(text, sizeof text, c.encode, c.decode);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
