// Control fan-out: opens N authenticated /control WebSocket channels (TLS)
// on the device listener, then switches the active widget through the
// administration API round after round, each round waiting until every
// channel has its setActiveWidget message. Latency runs from just before the
// administration request is sent to each channel's receipt.
//
//   bench-control-fanout --device-port P --admin-port A --write-token W --devices FILE
//                        --widgets ID1,ID2 --channels N --rounds R [--warmup K] [--hub-pid PID]
//
// FILE holds one paired device a line, "deviceId sessionToken"; channel i
// answers the challenge as device i modulo their count. Prints one JSON object:
// {"channels":N,"rounds":R,"openSeconds":..,"rssBeforeKiB":..,"rssAfterKiB":..,"lost":..,"all":{"p50","p99","max"},
//  "each":{"p50","p99","max"},"answer":{"p50","p99","max"},"cpuPerRound":{"hubMs","clientsMs"}} in milliseconds:
// "all" is per round (until the last channel has it), "each" per receipt,
// "answer" the administration request's own round trip; "cpuPerRound" the
// processor time the hub and this program (its receivers) used a timed
// round, idle pauses included, which tells which side sets the pace. The
// resident sizes are the hub's before the channels open and 0.5 s after the
// last one did.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchConnection.hpp"

namespace {

using namespace dovel::bench;

struct Device {
  std::string id, token;
};

struct Options {
  HubEndpoints hub;
  std::vector<Device> devices;
  std::vector<std::string> widgets;
  int channels = 1;
  int rounds = 50;
  int warmup = 3;
  int hubPid = 0;
};

// One text or control frame from the hub (hub frames are never masked).
struct Frame {
  int opcode = 0;
  std::string payload;
};

// Takes one whole frame off the front of `buffer`, if it holds one.
std::optional<Frame> takeFrame(std::string& buffer) {
  if (buffer.size() < 2) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  std::size_t length = bytes[1] & 0x7F, at = 2;
  if (length == 126) {
    if (buffer.size() < 4) return std::nullopt;
    length = (std::size_t{bytes[2]} << 8) | bytes[3];
    at = 4;
  } else if (length == 127) {
    if (buffer.size() < 10) return std::nullopt;
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[2 + i];
    at = 10;
  }
  if (buffer.size() < at + length) return std::nullopt;
  Frame frame{bytes[0] & 0x0F, buffer.substr(at, length)};
  buffer.erase(0, at + length);
  return frame;
}

// A client frame: final, masked as clients must.
std::string clientFrame(int opcode, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  unsigned char mask[4];
  RAND_bytes(mask, sizeof mask);
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

std::string hmacHex(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &size);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xF];
  }
  return text;
}

// The text after `"key":"` up to the next quote.
std::string stringAfter(const std::string& text, const char* key) {
  auto at = text.find(key);
  if (at == std::string::npos) return {};
  at += std::strlen(key);
  auto end = text.find('"', at);
  return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

struct Channel {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string pending;
  std::vector<std::int64_t> arrivals;  // per round, written by its receiver only
  std::atomic<int> received{0};        // setActiveWidget messages since the rounds began
};

bool writeAll(SSL* ssl, const std::string& bytes) {
  return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Blocking read of the next frame during the opening exchange.
std::optional<Frame> readFrame(Channel& channel) {
  char buffer[4096];
  for (;;) {
    if (auto frame = takeFrame(channel.pending)) return frame;
    int n = SSL_read(channel.ssl, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    channel.pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Upgrade, answer the challenge, and read the catch-up up to macReady.
bool openChannel(Channel& channel, SSL_CTX* context, const Options& options, const Device& device) {
  channel.fd = connectLoopback(options.hub.devicePort);
  if (channel.fd < 0) return false;
  channel.ssl = SSL_new(context);
  SSL_set_fd(channel.ssl, channel.fd);
  if (SSL_connect(channel.ssl) != 1) return false;
  const std::string request =
      "GET /control HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!writeAll(channel.ssl, request)) return false;
  char buffer[4096];
  std::size_t headEnd;
  while ((headEnd = channel.pending.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(channel.ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    channel.pending.append(buffer, static_cast<std::size_t>(n));
  }
  if (channel.pending.compare(0, 12, "HTTP/1.1 101") != 0) return false;
  channel.pending.erase(0, headEnd + 4);

  bool accepted = false;
  for (;;) {
    auto frame = readFrame(channel);
    if (!frame || frame->opcode == 0x8) return false;
    if (frame->opcode == 0x9) {
      if (!writeAll(channel.ssl, clientFrame(0xA, frame->payload))) return false;
      continue;
    }
    const auto& text = frame->payload;
    if (text.find("\"challenge\"") != std::string::npos) {
      const auto nonce = stringAfter(text, "\"nonce\":\"");
      const auto answer =
          "{\"type\":\"response\",\"deviceId\":\"" + device.id + "\",\"mac\":\"" + hmacHex(device.token, nonce) + "\"}";
      if (!writeAll(channel.ssl, clientFrame(0x1, answer))) return false;
    } else if (text.find("\"rejected\"") != std::string::npos) {
      return false;
    } else if (text.find("\"accepted\"") != std::string::npos) {
      accepted = true;
    } else if (accepted && text.find("\"macReady\"") != std::string::npos) {
      break;  // the last of the catch-up
    }
  }
  channel.arrivals.assign(static_cast<std::size_t>(options.warmup + options.rounds), 0);
  ::fcntl(channel.fd, F_SETFL, ::fcntl(channel.fd, F_GETFL) | O_NONBLOCK);
  return true;
}

void drain(Channel& channel) {
  while (auto frame = takeFrame(channel.pending)) {
    if (frame->opcode == 0x9) {
      writeAll(channel.ssl, clientFrame(0xA, frame->payload));
    } else if (frame->opcode == 0x1 && frame->payload.find("\"setActiveWidget\"") != std::string::npos) {
      const int index = channel.received.load(std::memory_order_relaxed);
      if (index < static_cast<int>(channel.arrivals.size()))
        channel.arrivals[static_cast<std::size_t>(index)] = nowNs();
      channel.received.store(index + 1, std::memory_order_release);
    }
  }
}

void receive(std::vector<Channel*> channels, const std::atomic<bool>& stop) {
  std::vector<int> fds;
  for (auto* channel : channels) fds.push_back(channel->fd);
  ReadinessSet watched(fds);
  while (!stop.load()) {
    for (const auto i : watched.wait(50)) {
      auto& channel = *channels[i];
      if (!readAvailable(channel.ssl, channel.pending)) watched.drop(i);  // gone
      drain(channel);
    }
  }
}

struct Summary {
  double p50 = 0, p99 = 0, max = 0;
};

Summary summarise(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  // Nearest rank: p99 of 100 rounds is the second slowest.
  auto at = [&](double fraction) {
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
  };
  return {at(0.5), at(0.99), values.back()};
}

std::string json(const char* name, const Summary& summary) {
  char text[160];
  std::snprintf(text, sizeof text, "\"%s\":{\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f}", name, summary.p50, summary.p99,
                summary.max);
  return text;
}

bool parse(int argc, char** argv, Options& options) {
  const bool known = parseOptions(argc, argv, [&](const std::string& key, const std::string& value) {
    if (takeHubOption(key, value, options.hub)) return true;
    if (key == "--widgets")
      options.widgets = splitList(value);
    else if (key == "--channels")
      options.channels = std::stoi(value);
    else if (key == "--rounds")
      options.rounds = std::stoi(value);
    else if (key == "--warmup")
      options.warmup = std::stoi(value);
    else if (key == "--hub-pid")
      options.hubPid = std::stoi(value);
    else if (key == "--devices") {
      std::ifstream file(value);
      for (Device device; file >> device.id >> device.token;) options.devices.push_back(device);
    } else
      return false;
    return true;
  });
  return known && options.hub.devicePort && options.hub.adminPort && !options.devices.empty() &&
         options.widgets.size() >= 2 && options.channels > 0 && options.rounds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench-control-fanout --device-port P --admin-port A --write-token W --devices FILE "
                 "--widgets ID1,ID2 --channels N --rounds R [--warmup K] [--hub-pid PID]\n");
    return 2;
  }
  SSL_CTX* context = loopbackClientContext();
  // Each channel is a descriptor here and one in the hub.
  if (!roomForConnections("bench-control-fanout", options.channels, "channels")) return 1;
  const long rssBefore = residentKiB(options.hubPid);

  const auto openStarted = Clock::now();
  std::vector<Channel> channels(static_cast<std::size_t>(options.channels));
  if (!openFromThreads(channels.size(), [&](std::size_t i) {
        return openChannel(channels[i], context, options, options.devices[i % options.devices.size()]);
      })) {
    std::fprintf(stderr, "bench-control-fanout: a control channel did not open\n");
    return 1;
  }
  const double openSeconds = std::chrono::duration<double>(Clock::now() - openStarted).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssAfter = residentKiB(options.hubPid);

  std::atomic<bool> stop{false};
  std::vector<std::thread> receivers;
  // One reader a core: at ten thousand channels, four set the pace instead of the hub.
  const auto readers = std::max(1u, std::thread::hardware_concurrency());
  for (auto& slice : slices(channels, readers)) receivers.emplace_back(receive, std::move(slice), std::cref(stop));

  AdminConnection administration(options.hub);
  const int total = options.warmup + options.rounds;
  std::vector<std::int64_t> started(static_cast<std::size_t>(total), 0);
  std::vector<double> answers, rounds, receipts;
  int completed = 0;
  double hubCpu = 0, clientsCpu = 0;
  for (int round = 0; round < total; ++round) {
    if (round == options.warmup) {
      hubCpu = cpuSeconds(options.hubPid);
      clientsCpu = cpuSeconds(0);
    }
    const auto& widget = options.widgets[static_cast<std::size_t>(round) % options.widgets.size()];
    started[static_cast<std::size_t>(round)] = nowNs();
    if (!administration.post("/admin/set-active", "{\"id\":\"" + widget + "\"}")) {
      std::fprintf(stderr, "bench-control-fanout: set-active failed\n");
      break;
    }
    const auto answered = nowNs();
    // Every channel must have this round's message before the next round;
    // a round that does not complete in 10 s ends the run, its messages lost.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool all = false;
    while (!all && Clock::now() < deadline) {
      all = std::all_of(channels.begin(), channels.end(),
                        [&](const Channel& c) { return c.received.load(std::memory_order_acquire) > round; });
      if (!all) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!all) break;
    ++completed;
    if (round >= options.warmup) {
      const auto begin = started[static_cast<std::size_t>(round)];
      answers.push_back(static_cast<double>(answered - begin) / 1e6);
      std::int64_t last = 0;
      for (const auto& channel : channels) {
        const auto arrived = channel.arrivals[static_cast<std::size_t>(round)];
        receipts.push_back(static_cast<double>(arrived - begin) / 1e6);
        last = std::max(last, arrived);
      }
      rounds.push_back(static_cast<double>(last - begin) / 1e6);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the hub idles between switches
  }
  const int timed = std::max(1, completed - options.warmup);
  hubCpu = (cpuSeconds(options.hubPid) - hubCpu) * 1000 / timed;
  clientsCpu = (cpuSeconds(0) - clientsCpu) * 1000 / timed;
  std::int64_t lost = 0;
  for (const auto& channel : channels) lost += std::max(0, total - channel.received.load());
  stop.store(true);
  for (auto& receiver : receivers) receiver.join();

  std::printf(
      "{\"channels\":%d,\"rounds\":%d,\"completed\":%d,\"openSeconds\":%.3f,\"rssBeforeKiB\":%ld,"
      "\"rssAfterKiB\":%ld,\"lost\":%lld,%s,%s,%s,\"cpuPerRound\":{\"hubMs\":%.2f,\"clientsMs\":%.2f}}\n",
      options.channels, options.rounds, std::max(0, completed - options.warmup), openSeconds, rssBefore, rssAfter,
      static_cast<long long>(lost), json("all", summarise(rounds)).c_str(), json("each", summarise(receipts)).c_str(),
      json("answer", summarise(answers)).c_str(), hubCpu, clientsCpu);
  for (auto& channel : channels) {
    SSL_free(channel.ssl);
    ::close(channel.fd);
  }
  SSL_CTX_free(context);
  return 0;  // a round that never completed shows as lost messages
}
