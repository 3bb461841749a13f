// Reading a client's WebSocket frames as the hub's sessions do, 16 KiB at a
// time: empty pongs, the smallest frames a peer can send, beside 16 KiB
// binary frames, where the per-frame work is lost in the payload.
// run-bench.py sets the first figure beside the second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DovelServer/Http/WebSocketFrames.hpp"

namespace {

using dovel::WebSocketEvent;
using dovel::WebSocketReader;

constexpr std::size_t kReadBytes = 16 * 1024;
constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;

// One masked client frame, as a device sends it.
std::string clientFrame(std::uint8_t first, const std::string& payload) {
  std::string frame(1, static_cast<char>(first));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  const std::string mask = "\x12\x34\x56\x78";
  frame += mask;
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

void readStream(benchmark::State& state, const std::string& frame) {
  std::string stream;
  while (stream.size() + frame.size() <= kStreamBytes) stream += frame;
  std::vector<WebSocketEvent> events;
  for (auto _ : state) {
    WebSocketReader reader(16'384, 65'536);
    for (std::size_t at = 0; at < stream.size(); at += kReadBytes) {
      events.clear();
      reader.feed(std::string_view(stream).substr(at, kReadBytes), events);
      benchmark::DoNotOptimize(events.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void emptyPongs(benchmark::State& state) { readStream(state, clientFrame(0x8A, "")); }
void largeFrames(benchmark::State& state) { readStream(state, clientFrame(0x82, std::string(16'384, 'b'))); }

BENCHMARK(emptyPongs)->MinTime(1.0);
BENCHMARK(largeFrames)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
