// Packing samples into banks: every layout is one the console can play (aligned,
// inside its bank, nothing overlapping, the vectors free), and on small sets the
// bank count is the optimum that a brute force over every partition finds.
#include "export/bank_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Sample lengths go through bank_layout and the result is checked in two ways: expect_playable
// tests that it obeys the console's rules, and a second measure tests how few banks it uses. Small
// random sets are compared with a brute force over all partitions, hand-made cases with exact
// places, and large sets with a lower bound. A parallel list gives for each sample the index of
// the one whose bytes it shares; here each gets its own index, so nothing is shared.
std::vector<int32_t> distinct_of(size_t n) {
  std::vector<int32_t> same(n);
  for (size_t i = 0; i < n; ++i) same[i] = static_cast<int32_t>(i);
  return same;
}

int32_t capacity_of(const BankRequest& request, int32_t bank, int32_t banks) {
  // The vectors sit at the end of the last bank alone: with 4096-byte banks it holds 4090 bytes
  // and the others all 4096.
  return request.bank_size - (request.reserve_vectors && bank == banks - 1 ? kBankVectorBytes : 0);
}

// The layout as the console would see it, checked byte by byte.
void expect_playable(const std::vector<int32_t>& bytes, const std::vector<int32_t>& same, const BankRequest& request,
                     const BankLayout& layout) {
  // A fatal check leaves this helper but not the test that called it; it stands here because a
  // refused layout has no places worth reading.
  ASSERT_EQ(layout.refusal, nullptr);
  ASSERT_EQ(layout.places.size(), bytes.size());
  // One cell for each byte of each bank, holding the index of the sample that owns it, or -1 while
  // it is free.
  std::vector<std::vector<int32_t>> owner(static_cast<size_t>(layout.banks),
                                          std::vector<int32_t>(static_cast<size_t>(request.bank_size), -1));
  std::vector<int32_t> end(static_cast<size_t>(layout.banks), 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const BankPlace& p = layout.places[i];
    SCOPED_TRACE(testing::Message() << "item " << i << " of " << bytes[i] << " bytes");
    ASSERT_GE(p.bank, 0);
    ASSERT_LT(p.bank, layout.banks);
    EXPECT_EQ(p.offset % kBankAlign, 0);
    // This must stop the helper, not just record a failure, because the offsets index the owner
    // grid below.
    ASSERT_LE(p.offset + bytes[i], capacity_of(request, p.bank, layout.banks));
    // A shared sample must lie exactly where its original lies. It is skipped before the marking,
    // or it would count as overlapping the original.
    if (same[i] != static_cast<int32_t>(i)) {
      EXPECT_EQ(p.bank, layout.places[static_cast<size_t>(same[i])].bank);
      EXPECT_EQ(p.offset, layout.places[static_cast<size_t>(same[i])].offset);
      continue;
    }
    for (int32_t b = p.offset; b < p.offset + bytes[i]; ++b) {
      int32_t& who = owner[static_cast<size_t>(p.bank)][static_cast<size_t>(b)];
      ASSERT_EQ(who, -1) << "overlaps item " << who;
      who = static_cast<int32_t>(i);
    }
    // The bank's use ends at its last sample byte, without the rounding after it: lengths 17, 65
    // and 1 at offsets 0, 64 and 192 use 193 bytes.
    end[static_cast<size_t>(p.bank)] = std::max(end[static_cast<size_t>(p.bank)], p.offset + bytes[i]);
  }
  for (int32_t bank = 0; bank < layout.banks; ++bank) {
    EXPECT_EQ(layout.used[static_cast<size_t>(bank)], end[static_cast<size_t>(bank)]) << "bank " << bank;
    EXPECT_EQ(layout.free[static_cast<size_t>(bank)],
              capacity_of(request, bank, layout.banks) - end[static_cast<size_t>(bank)])
        << "bank " << bank;
  }
}

// Whether the samples fit one bank of capacity in some order, tried in every order.
bool fits_some_order(std::vector<int32_t> part, int32_t capacity) {
  // next_permutation goes through all orders only when it starts from the sorted one.
  std::sort(part.begin(), part.end());
  do {
    int32_t offset = 0, last_end = 0;
    for (int32_t bytes : part) {
      last_end = offset + bytes;
      // Rounds up to the next start, but the fit is judged by last_end, since nothing follows the
      // last sample. So order matters: 1 then 4031 ends at 64 + 4031 = 4095, while 4031 then 1
      // ends at 4033 and leaves room for the vectors.
      offset = (last_end + kBankAlign - 1) / kBankAlign * kBankAlign;
    }
    if (last_end <= capacity) return true;
  } while (std::next_permutation(part.begin(), part.end()));
  return false;
}

// The fewest banks over every partition of the items into banks.
struct BruteForce {
  // A reference, so the caller's list must outlive the search.
  const std::vector<int32_t>& bytes;
  BankRequest request;
  std::vector<std::vector<int32_t>> parts;
  // Starts at a value that also stands for a partition that does not fit, so any real count is
  // smaller.
  int32_t best = 1 << 30;

  int32_t banks_for_parts() const {
    bool vectors_fit = false;
    for (const auto& part : parts) {
      // One part that fits in no order rules out the whole partition.
      if (!fits_some_order(part, request.bank_size)) return 1 << 30;
      if (fits_some_order(part, request.bank_size - kBankVectorBytes)) vectors_fit = true;
    }
    const int32_t count = static_cast<int32_t>(parts.size());
    // Any part with six bytes to spare can be the last bank. If there is none, the vectors need a
    // bank of their own: a single sample of 4096 bytes gives 2.
    return request.reserve_vectors && !vectors_fit ? count + 1 : count;
  }
  void run(size_t next) {
    // All items are placed, so parts is now one complete partition to be counted.
    if (next == bytes.size()) {
      best = std::min(best, banks_for_parts());
      return;
    }
    for (size_t p = 0; p < parts.size(); ++p) {  // by index: the calls below grow parts
      parts[p].push_back(bytes[next]);
      run(next + 1);
      parts[p].pop_back();
    }
    // A new part is opened in just this one place, after the existing ones were tried. Each
    // partition therefore comes up once and not again with its parts renumbered; seven items make
    // 877 of them.
    parts.push_back({bytes[next]});
    run(next + 1);
    parts.pop_back();
  }
};

TEST(BankLayout, NeverMoreBanksThanTheOptimumOnSmallSets) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 random(2026);
  int32_t sets = 0;
  for (int32_t round = 0; round < 600; ++round) {
    const BankRequest request{4096, round % 3 == 0};
    // One to seven samples, few enough for the brute force to try everything.
    const size_t n = 1 + random() % 7;
    std::vector<int32_t> bytes;
    for (size_t i = 0; i < n; ++i) {
      // Half 16n + 1 lengths as the bank stores them; half any length, with ends
      // that leave less than the vectors' six bytes of their last unit.
      const int32_t kind = static_cast<int32_t>(random() % 4);
      if (kind == 0) bytes.push_back(16 * static_cast<int32_t>(random() % 256) + 1);
      if (kind == 1) bytes.push_back(1 + static_cast<int32_t>(random() % 4096));
      if (kind == 2)
        bytes.push_back(64 * (1 + static_cast<int32_t>(random() % 64)) - static_cast<int32_t>(random() % 6));
      // Lengths from 900 to 2299 go two to four to a bank, where a poor choice of partners easily
      // costs an extra bank.
      if (kind == 3) bytes.push_back(900 + static_cast<int32_t>(random() % 1400));
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const BankLayout layout = bank_layout(bytes, distinct_of(n), request);
    expect_playable(bytes, distinct_of(n), request, layout);
    // The layout must say that it came from the exact search, since the equality below is not
    // promised for first fit.
    EXPECT_TRUE(layout.exact);
    BruteForce brute{bytes, request, {}};
    brute.run(0);
    // Equality catches errors on both sides: more banks is a poor packing, fewer would mean that
    // one of the two counts wrongly.
    ASSERT_EQ(layout.banks, brute.best);
    sets++;
  }
  EXPECT_EQ(sets, 600);
}

struct LayoutCase {
  const char* name;
  std::vector<int32_t> bytes;
  // For each sample the index of its original, its own if it has none: {0, 1, 0} makes the third a
  // copy of the first.
  std::vector<int32_t> same;
  BankRequest request;
  int32_t banks;
  std::vector<BankPlace> places;
};

TEST(BankLayout, PlacesAtTheTurningPoints) {
  const LayoutCase cases[] = {
      {"one sample at $C000", {4081}, {0}, {16384, false}, 1, {{0, 0}}},
      // 16n + 1 bytes round up to the next 64: 17 -> 64, 65 -> 128.
      {"next on the boundary after 17 bytes", {17, 65, 1}, {0, 1, 2}, {4096, false}, 1, {{0, 0}, {0, 64}, {0, 192}}},
      {"a bank filled to its last byte", {4032, 64}, {0, 1}, {4096, false}, 1, {{0, 0}, {0, 4032}}},
      {"one byte more needs a second bank", {4032, 65}, {0, 1}, {4096, false}, 2, {{0, 0}, {1, 0}}},
      {"equal samples share one place", {1025, 513, 1025}, {0, 1, 0}, {4096, false}, 1, {{0, 0}, {0, 1088}, {0, 0}}},
      // In their order the two end at 64 + 4031 = 4095, inside the vectors: the
      // sample with the most slack goes last.
      {"the vectors move the fuller sample last", {1, 4031}, {0, 1}, {4096, true}, 1, {{0, 4032}, {0, 0}}},
      {"the vectors take a bank of their own", {4096}, {0}, {4096, true}, 2, {{0, 0}}},
      {"the vectors stay free at $FFFA", {4090}, {0}, {4096, true}, 1, {{0, 0}}},
      {"two halves of a 16 KiB bank", {8192, 8192}, {0, 1}, {16384, false}, 1, {{0, 0}, {0, 8192}}},
      {"two pairs", {3000, 1000, 3000, 1000}, {0, 1, 2, 3}, {4096, false}, 2, {{0, 0}, {0, 3008}, {1, 0}, {1, 3008}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BankLayout layout = bank_layout(c.bytes, c.same, c.request);
    // The general rules are checked as well, so a mistake in the expected table cannot pass an
    // unplayable layout.
    expect_playable(c.bytes, c.same, c.request, layout);
    EXPECT_EQ(layout.banks, c.banks);
    // Exact places pin the order inside a bank, which the bank count alone would leave open. In
    // "two pairs" 3000 rounds up to 3008, and 3008 + 1000 = 4008 fits.
    for (size_t i = 0; i < c.places.size(); ++i) {
      EXPECT_EQ(layout.places[i].bank, c.places[i].bank) << "item " << i;
      EXPECT_EQ(layout.places[i].offset, c.places[i].offset) << "item " << i;
    }
  }
}

TEST(BankLayout, RefusesASampleLongerThanABank) {
  // 4097 is one byte more than the bank; the refusal also names the sample by its index.
  const BankLayout layout = bank_layout({100, 4097}, {0, 1}, BankRequest{4096, false});
  EXPECT_STREQ(layout.refusal, kTextBankSampleTooLong);
  EXPECT_EQ(layout.refused_item, 1);
  // An empty set needs no bank at all when no vectors are reserved.
  EXPECT_EQ(bank_layout({}, {}, BankRequest{4096, false}).banks, 0);
  // Tries the neighbours of the valid sizes too: 12288 is a multiple of 4096 and still refused.
  for (int32_t size : {0, 1024, 4095, 4096, 8192, 12288, 16384, 32768})
    EXPECT_EQ(bank_size_is_valid(size), size == 4096 || size == 8192 || size == 16384) << size;
}

// Beyond the exact search: first fit decreasing, measured against the lower
// bound (total bytes over the bank size), and the same layout for the same set.
TEST(BankLayout, FirstFitBeyondTheExactSearchAgainstTheLowerBound) {
  std::mt19937 random(7);
  int64_t banks = 0, bound = 0;
  int32_t worst_extra = 0;
  for (int32_t round = 0; round < 300; ++round) {
    // Three sizes and two vector settings repeat every six rounds, so each pair gets 50 of the
    // 300.
    const BankRequest request{kBankSizes[round % 3], round % 2 == 0};
    // Starts one past the largest set the exact search takes.
    const size_t n = kBankExactSearchMax + 1 + random() % 60;
    std::vector<int32_t> bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(16 * static_cast<int32_t>(random() % 256) + 1);
    const BankLayout layout = bank_layout(bytes, distinct_of(n), request);
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_playable(bytes, distinct_of(n), request, layout);
    EXPECT_FALSE(layout.exact);
    // Laid out a second time from the same input: ties between equal lengths must fall the same
    // way, or an unchanged set could export differently.
    const BankLayout again = bank_layout(bytes, distinct_of(n), request);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(again.places[i].bank, layout.places[i].bank);
      EXPECT_EQ(again.places[i].offset, layout.places[i].offset);
    }
    const int32_t lower = bank_lower_bound(bytes, request);
    // The bound ignores alignment and leftover gaps, so a good layout may lie above it; a layout
    // below it would have lost samples.
    EXPECT_GE(layout.banks, lower);
    banks += layout.banks;
    bound += lower;
    worst_extra = std::max(worst_extra, layout.banks - lower);
  }
  // The excess is printed for the reader and no limit is set on it, so a worse packing shows here
  // without failing the test.
  printf(
      "first fit decreasing over 300 sets of 13..72 samples: %lld banks against a lower bound of %lld (%.4f), at "
      "most %d over\n",
      static_cast<long long>(banks), static_cast<long long>(bound), static_cast<double>(banks) / bound,
      static_cast<int>(worst_extra));
}

}  // namespace
