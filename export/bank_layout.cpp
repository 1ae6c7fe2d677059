#include "export/bank_layout.h"

#include <algorithm>
#include <numeric>

namespace {

int32_t aligned(int32_t bytes) { return (bytes + kBankAlign - 1) / kBankAlign * kBankAlign; }
// What a sample leaves unused of its last 64-byte unit: the one with the most goes
// last in its bank, where nothing has to follow it on a boundary.
int32_t slack(int32_t bytes) { return aligned(bytes) - bytes; }

// A bank as the packing sees it: the samples' aligned bytes and the largest slack,
// so that its end is sum - max_slack whatever order the samples lie in.
struct Bin {
  int32_t sum = 0;
  int32_t max_slack = 0;
  int32_t capacity = 0;
  bool fits(int32_t bytes) const { return sum + aligned(bytes) - std::max(max_slack, slack(bytes)) <= capacity; }
  void add(int32_t bytes) {
    sum += aligned(bytes);
    max_slack = std::max(max_slack, slack(bytes));
  }
  void remove(int32_t bytes, int32_t old_max_slack) {
    sum -= aligned(bytes);
    max_slack = old_max_slack;
  }
};

struct Search {
  const std::vector<int32_t>& bytes;  // of the distinct items, largest first
  std::vector<Bin> bins;
  std::vector<int32_t> bin_of;
};

// Every item from `next` on into the bins; true when they all fit.
bool place_from(Search* s, size_t next) {
  if (next == s->bytes.size()) return true;
  const int32_t bytes = s->bytes[next];
  for (size_t b = 0; b < s->bins.size(); ++b) {
    Bin& bin = s->bins[b];
    if (!bin.fits(bytes)) continue;
    // A bin like one tried before for this item gives the same rest: skip it.
    bool tried = false;
    for (size_t a = 0; a < b && !tried; ++a)
      tried = s->bins[a].sum == bin.sum && s->bins[a].max_slack == bin.max_slack && s->bins[a].capacity == bin.capacity;
    if (tried) continue;
    const int32_t old_slack = bin.max_slack;
    bin.add(bytes);
    s->bin_of[next] = static_cast<int32_t>(b);
    if (place_from(s, next + 1)) return true;
    bin.remove(bytes, old_slack);
  }
  return false;
}

std::vector<Bin> empty_bins(int32_t count, const BankRequest& request) {
  std::vector<Bin> bins(static_cast<size_t>(count));
  for (Bin& bin : bins) bin.capacity = request.bank_size;
  if (request.reserve_vectors && count > 0) bins.back().capacity -= kBankVectorBytes;
  return bins;
}

// The fewest banks, by trying each count from the lower bound up; one more than
// the items only where the vectors must have a bank of their own.
struct Packing {
  std::vector<int32_t> bin_of;  // per distinct item
  int32_t banks;                // the last may hold nothing but the vectors
};

Packing exact_banks(const std::vector<int32_t>& bytes, const BankRequest& request) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  for (int32_t count = std::max(1, bank_lower_bound(bytes, request)); count <= n + 1; ++count) {
    Search s{bytes, empty_bins(count, request), std::vector<int32_t>(bytes.size(), -1)};
    if (place_from(&s, 0)) return Packing{s.bin_of, count};
  }
  return Packing{{}, 0};  // not reached: every item fits a bank of its own
}

// First fit over the items largest first, then the fullest bank that leaves the
// vectors free moved to the end (or an empty bank added for them).
Packing first_fit_banks(const std::vector<int32_t>& bytes, const BankRequest& request) {
  std::vector<Bin> bins;
  std::vector<int32_t> bin_of(bytes.size(), -1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t b = 0;
    while (b < bins.size() && !bins[b].fits(bytes[i])) ++b;
    if (b == bins.size()) bins.push_back(empty_bins(1, BankRequest{request.bank_size, false})[0]);
    bins[b].add(bytes[i]);
    bin_of[i] = static_cast<int32_t>(b);
  }
  const int32_t count = static_cast<int32_t>(bins.size());
  if (!request.reserve_vectors) return Packing{bin_of, count};
  int32_t last = -1;
  for (size_t b = 0; b < bins.size(); ++b) {
    Bin reduced = bins[b];
    reduced.capacity -= kBankVectorBytes;
    if (reduced.sum - reduced.max_slack <= reduced.capacity) last = static_cast<int32_t>(b);
  }
  if (last < 0) return Packing{bin_of, count + 1};  // the vectors get a bank of their own
  const int32_t end = count - 1;
  for (int32_t& b : bin_of) b = b == last ? end : b == end ? last : b;
  return Packing{bin_of, count};
}

}  // namespace

bool bank_size_is_valid(int32_t bank_size) {
  for (int32_t size : kBankSizes)
    if (size == bank_size) return true;
  return false;
}

int32_t bank_lower_bound(const std::vector<int32_t>& distinct_bytes, const BankRequest& request) {
  int64_t total = request.reserve_vectors ? kBankVectorBytes : 0;
  for (int32_t bytes : distinct_bytes) total += bytes;
  return static_cast<int32_t>((total + request.bank_size - 1) / request.bank_size);
}

BankLayout bank_layout(const std::vector<int32_t>& item_bytes, const std::vector<int32_t>& same_as,
                       const BankRequest& request) {
  BankLayout layout{};
  layout.refused_item = -1;
  std::vector<size_t> distinct;  // item indexes, largest first, then in the items' order
  for (size_t i = 0; i < item_bytes.size(); ++i) {
    if (same_as[i] != static_cast<int32_t>(i)) continue;
    if (item_bytes[i] > request.bank_size) {
      layout.refusal = kTextBankSampleTooLong;
      layout.refused_item = static_cast<int32_t>(i);
      return layout;
    }
    distinct.push_back(i);
  }
  std::stable_sort(distinct.begin(), distinct.end(),
                   [&](size_t a, size_t b) { return aligned(item_bytes[a]) > aligned(item_bytes[b]); });
  std::vector<int32_t> bytes;
  for (size_t i : distinct) bytes.push_back(item_bytes[i]);
  layout.exact = bytes.size() <= static_cast<size_t>(kBankExactSearchMax);
  const Packing packing = bytes.empty()  ? Packing{{}, 0}
                          : layout.exact ? exact_banks(bytes, request)
                                         : first_fit_banks(bytes, request);
  const std::vector<int32_t>& bin_of = packing.bin_of;
  const int32_t banks = packing.banks;
  if (banks > kBankMaxBanks) {
    layout.refusal = kTextBankTooMany;
    return layout;
  }
  layout.banks = banks;
  layout.places.assign(item_bytes.size(), BankPlace{0, 0});
  layout.used.assign(static_cast<size_t>(banks), 0);
  layout.free.assign(static_cast<size_t>(banks), 0);
  std::vector<int32_t> bank_of_item(item_bytes.size(), -1);
  for (size_t k = 0; k < distinct.size(); ++k) bank_of_item[distinct[k]] = bin_of[k];
  for (int32_t bank = 0; bank < banks; ++bank) {
    const int32_t capacity = request.bank_size - (request.reserve_vectors && bank == banks - 1 ? kBankVectorBytes : 0);
    std::vector<size_t> members;  // in the items' order
    int32_t end = 0;
    for (size_t i = 0; i < item_bytes.size(); ++i) {
      if (bank_of_item[i] != bank) continue;
      members.push_back(i);
      end = aligned(end) + item_bytes[i];
    }
    // Only a bank that is full to its last unit needs the sample with the most slack last.
    if (end > capacity) {
      auto most = std::max_element(members.begin(), members.end(),
                                   [&](size_t a, size_t b) { return slack(item_bytes[a]) < slack(item_bytes[b]); });
      std::rotate(most, most + 1, members.end());
    }
    int32_t offset = 0;
    for (size_t i : members) {
      layout.places[i] = BankPlace{bank, offset};
      layout.used[static_cast<size_t>(bank)] = offset + item_bytes[i];
      offset += aligned(item_bytes[i]);
    }
    layout.free[static_cast<size_t>(bank)] = capacity - layout.used[static_cast<size_t>(bank)];
  }
  for (size_t i = 0; i < item_bytes.size(); ++i)
    if (same_as[i] != static_cast<int32_t>(i)) layout.places[i] = layout.places[static_cast<size_t>(same_as[i])];
  return layout;
}
