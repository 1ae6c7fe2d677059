// Files that sox wrote (IMA and Microsoft ADPCM, mono and stereo, several rates, and
// copies cut inside their last block), opened from disk as the program opens them
// and held against sox's own decode of the same file. Where sox and the codec
// manager differ, the test decoder shows that the difference is exactly the known one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"
#include "source/source_file.h"
#include "tests/source/adpcm/adpcm_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool read_file(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

uint32_t le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// What the test needs of a file sox wrote: its chunks are in order and well formed,
// except that a cut copy's "data" runs past the end.
struct SoxFile {
  uint16_t tag = 0;
  int channels = 0, block_align = 0;
  uint32_t rate = 0, fact = 0;
  MsCoefficients coefficients;
  Bytes data;
};

bool parse(const Bytes& file, SoxFile* out) {
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    std::string id(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + 4));
    size_t size = le32(file, pos + 4);
    size_t at = pos + 8;
    if (id == "fmt ") {
      out->tag = static_cast<uint16_t>(le16(file, at));
      out->channels = static_cast<int>(le16(file, at + 2));
      out->rate = le32(file, at + 4);
      out->block_align = static_cast<int>(le16(file, at + 12));
      if (out->tag == kMs) {
        uint32_t count = le16(file, at + 20);
        for (uint32_t i = 0; i < count; ++i) {
          out->coefficients.coef1.push_back(static_cast<int16_t>(le16(file, at + 22 + 4 * i)));
          out->coefficients.coef2.push_back(static_cast<int16_t>(le16(file, at + 24 + 4 * i)));
        }
      }
    } else if (id == "fact") {
      out->fact = le32(file, at);
    } else if (id == "data") {
      size_t end = at + size < file.size() ? at + size : file.size();
      out->data.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(end));
      return out->tag != 0;
    }
    pos = at + size + (size & 1);
  }
  return false;
}

std::vector<int16_t> samples_of(const Bytes& raw) {
  std::vector<int16_t> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(le16(raw, 2 * i));
  return out;
}

// Opens the file as the program does, with the given codec, and reads every sample.
bool open_and_read(const std::string& path, const AdpcmCodecOps* codec, SourceFile* slot, std::vector<int16_t>* samples,
                   std::string* why) {
  adpcm_codec_ops_set(codec);
  *slot = SourceFile{};
  slot->decoded_block = kNoBlock;
  slot->page_start[0] = slot->page_start[1] = -1;
  bool ok = source_open(slot, path.c_str());
  if (!ok) {
    *why = slot->message ? slot->message : "(null)";
  } else {
    samples->resize(static_cast<size_t>(slot->sample_count));
    for (int32_t i = 0; i < slot->sample_count; ++i) (*samples)[static_cast<size_t>(i)] = source_sample(slot, i);
    if (slot->failed) {
      ok = false;
      *why = "read failed";
    }
  }
  adpcm_codec_ops_set(nullptr);
  return ok;
}

std::vector<std::string> sox_file_names() {
  Bytes list;
  std::vector<std::string> names;
  if (!read_file(std::string(KIV_SOX_DIR) + "/list.txt", &list)) return names;
  std::string line;
  for (uint8_t c : list) {
    if (c == '\n') {
      if (!line.empty()) names.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += static_cast<char>(c);
    }
  }
  return names;
}

std::vector<int16_t> prefix(const std::vector<int16_t>& v, size_t n) {
  return std::vector<int16_t>(v.begin(), v.begin() + static_cast<long>(n < v.size() ? n : v.size()));
}

TEST(AdpcmSox, FilesDecodeAsSoxDecodesThem) {
  std::vector<std::string> names = sox_file_names();
  if (names.empty()) GTEST_SKIP() << "no files from sox (sox missing when the build was configured)";
  int ms_files_rounded_differently = 0;
  int ima_cut_files_with_more_frames = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = std::string(KIV_SOX_DIR) + "/" + name;
    Bytes file, raw;
    SoxFile sox;
    ASSERT_TRUE(read_file(path + ".wav", &file) && read_file(path + ".raw", &raw));
    ASSERT_TRUE(parse(file, &sox));
    const std::vector<int16_t> by_sox = samples_of(raw);
    const size_t sox_frames = by_sox.size() / static_cast<size_t>(sox.channels);
    const bool cut = name.find("_cut") != std::string::npos;

    SourceFile slot;
    std::vector<int16_t> by_kiv;
    std::string why;
    ASSERT_TRUE(open_and_read(path + ".wav", adpcm_codec_ops_native(), &slot, &by_kiv, &why)) << why;
    const uint32_t frames = slot.frame_count;
    EXPECT_EQ(slot.channels, sox.channels);
    EXPECT_EQ(slot.sample_rate, sox.rate);
    source_release(&slot);

    // sox decodes every block and leaves the "fact" chunk aside; the source stops at it.
    if (!cut) {
      EXPECT_EQ(frames, sox.fact);
      EXPECT_GE(sox_frames, frames);
    } else if (sox.tag == kMs) {
      EXPECT_EQ(frames, std::min<size_t>(sox.fact, sox_frames));
    } else if (sox_frames >= sox.fact) {
      EXPECT_EQ(frames, sox.fact) << "cut in the padding after the last frame";
    } else {
      // In a cut IMA block sox keeps only whole groups of 8 codes per channel; the
      // source also keeps the codes after the last whole group.
      EXPECT_GE(frames, sox_frames);
      EXPECT_LT(frames, sox_frames + 8);
      if (frames > sox_frames) ++ima_cut_files_with_more_frames;
    }
    const size_t common = std::min<size_t>(frames, sox_frames) * static_cast<size_t>(sox.channels);

    if (sox.tag == kIma) {
      EXPECT_EQ(prefix(by_kiv, common), prefix(by_sox, common));
      // Including the codes of a cut block that sox drops.
      EXPECT_EQ(prefix(reference_decode(kIma, sox.channels, sox.block_align, sox.data), by_kiv.size()), by_kiv);
    } else {
      // sox floors the prediction where the codec manager truncates it.
      std::vector<int16_t> truncated = reference_decode(kMs, sox.channels, sox.block_align, sox.data, sox.coefficients);
      std::vector<int16_t> floored;
      for (size_t start = 0; start < sox.data.size(); start += static_cast<size_t>(sox.block_align)) {
        Bytes block(static_cast<size_t>(sox.block_align), 0);
        std::copy(sox.data.begin() + static_cast<long>(start),
                  sox.data.begin() + static_cast<long>(std::min(sox.data.size(), start + block.size())), block.begin());
        std::vector<int16_t> b =
            reference_ms_block(block.data(), sox.block_align, sox.channels, sox.coefficients, MsRounding::Floor);
        floored.insert(floored.end(), b.begin(), b.end());
      }
      EXPECT_EQ(prefix(floored, by_sox.size()), by_sox);
      EXPECT_EQ(prefix(truncated, by_kiv.size()), by_kiv);
      if (prefix(by_kiv, common) != prefix(by_sox, common)) ++ms_files_rounded_differently;
    }

    // The Windows build: the codec manager and the built-in decoder agree sample for sample.
    if (adpcm_codec_ops_native() != adpcm_codec_builtin()) {
      std::vector<int16_t> by_builtin;
      ASSERT_TRUE(open_and_read(path + ".wav", adpcm_codec_builtin(), &slot, &by_builtin, &why)) << why;
      EXPECT_EQ(slot.frame_count, frames);
      EXPECT_EQ(by_builtin, by_kiv);
      source_release(&slot);
    }
  }
  // Both differences show in these files, so the comparisons above are not idle.
  EXPECT_GT(ms_files_rounded_differently, 0);
  EXPECT_GT(ima_cut_files_with_more_frames, 0);
}

}  // namespace
