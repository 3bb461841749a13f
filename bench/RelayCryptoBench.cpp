// Sealing and opening 16 KiB relay frames; run-bench.py sets the figure
// beside `openssl speed -evp aes-256-gcm -bytes 16384`.
#include <benchmark/benchmark.h>

#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "support/FrameForge.hpp"

namespace {

using namespace dovel::RelayE2E;

constexpr std::size_t frameBytes = 16384;

// Fills the key with i * 7 + 1 (1, 8, 15, …), so every run seals with the same key.
Key benchKey() {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}

void sealFrame(benchmark::State& state) {
  const auto key = benchKey();
  const dovel::Bytes plaintext(frameBytes, 0x5a);
  const SessionId session{};
  // Raised per seal, so each frame carries a different counter.
  std::uint32_t counter = 0;
  for (auto _ : state) {
    auto frame = FrameForge::seal(FrameType::chunk, session, 1, counter++, plaintext, key);
    benchmark::DoNotOptimize(frame.ciphertext.data());
  }
  // Counts plaintext bytes, 16384 per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}

void openFrame(benchmark::State& state) {
  const auto key = benchKey();
  const dovel::Bytes plaintext(frameBytes, 0x5a);
  // Sealed once outside the loop; every iteration opens the same frame.
  const auto frame = FrameForge::seal(FrameType::chunk, SessionId{}, 1, 0, plaintext, key);
  for (auto _ : state) {
    auto opened = frame.open(key);
    if (!opened) state.SkipWithError("frame did not open");
    benchmark::DoNotOptimize(opened->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}

BENCHMARK(sealFrame)->MinTime(1.0);
BENCHMARK(openFrame)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
