// Decoding damaged pictures over and over, as a hostile picture server could make the game do:
// the cost of each refusal, and the resident memory it leaves behind (flat when every error
// path releases what it took).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/services/Image.h"

namespace {

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A JPEG whose data fails after the decoder has set up its rows.
const std::vector<unsigned char> kDamagedJpeg = fromHex(
    "ffd8ffdb0043001051575f626768673e4d71797064785c656763ffc0000b0800070009010111001f000001050101"
    "e5e6e7e8e9eaffda0008010100003fffffffffffffffff6763ffc0000b080007000901011100ffda000801010000"
    "fa2bff47");

long residentKb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmRSS:", 6) == 0)
        std::sscanf(line + 6, "%ld", &kb);
    }
    std::fclose(f);
  }
  return kb;
}

void BM_DamagedJpegRefused(benchmark::State& state) {
  // Warm up the allocator first, so that only growth from the decodes themselves shows.
  for (int i = 0; i < 1000; ++i)
    engine::Image::fromData(kDamagedJpeg.data(), kDamagedJpeg.size());
  const long before = residentKb();
  long decodes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::Image::fromData(kDamagedJpeg.data(), kDamagedJpeg.size()));
    ++decodes;
  }
  state.counters["decodes"] = static_cast<double>(decodes);
  state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - before);
}
BENCHMARK(BM_DamagedJpegRefused)->Iterations(200000);

}  // namespace
