// Push to screen: opens N data streams (SSE over TLS) on the device
// listener, pushes numbered values through the administration listener at
// each given rate, and reports per-rate latency from push to every
// subscriber's receipt and how many receipts were lost. The fan-out figures
// leave the administration request out: they run from the time the hub stored
// the value (the envelope's "ts", wall clock) to each receipt.
//
//   bench-push-fanout --device-port P --admin-port A --session S --write-token W
//                     --widget ID --streams N --rates 100,500 --seconds 3 [--hub-pid PID]
//
// Prints one JSON object: {"streams":N,"openSeconds":..,"rssBeforeKiB":..,"rssAfterKiB":..,
// "rates":[{"rate":R,"sent":..,"achieved":..,"lost":..,"p50":ms,"p99":ms,"max":ms,
// "fanoutP50":ms,"fanoutP99":ms,"fanoutMax":ms}]}.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchConnection.hpp"

namespace {

using namespace dovel::bench;

// The hub stamps envelopes with the wall clock.
double wallNowS() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Filled by parse, which accepts a run only when both hub ports are set and the widget is
// non-empty; by default it is one stream, one round at 100 pushes a second, and 3 seconds a round.
struct Options {
  HubEndpoints hub;
  std::string session, widget;
  int streams = 1;
  std::vector<int> rates{100};
  double seconds = 3;
  int hubPid = 0;
};

// One subscriber: its TLS connection and what it has received so far.
struct Stream {
  // Set by openStream and released at the end of main with SSL_free and close.
  int fd = -1;
  SSL* ssl = nullptr;
  // Bytes read but not yet ending in a blank line; consume leaves only such an unfinished tail
  // here.
  std::string pending;
  // Main resets this before each round, and only events of that round raise it, so sent minus
  // received is what this stream missed.
  std::atomic<std::int64_t> received{0};  // pushes of the current round
};

// Shared by all receiver threads and main: receivers append under the mutex, and main clears both
// vectors before a round and copies them after it.
struct Receipts {
  std::mutex mutex;
  std::vector<double> latenciesMs;
  std::vector<double> fanoutMs;  // from the hub's stamp
};

// A receiver's own buffer between flushes; fanout can be shorter than push when an event has no
// "ts", so empty() looks at push alone.
struct Latencies {
  std::vector<double> push, fanout;
  bool empty() const { return push.empty(); }
  void clear() {
    push.clear();
    fanout.clear();
  }
};

// Numbers after `"key":` in `text` from `from`.
bool numberAfter(const std::string& text, std::size_t from, const char* key, std::int64_t& value) {
  // Takes the first match only; value is whatever strtoll reads after the key, 0 when no digits
  // follow.
  auto at = text.find(key, from);
  if (at == std::string::npos) return false;
  value = std::strtoll(text.c_str() + at + std::strlen(key), nullptr, 10);
  return true;
}

// Consumes complete events ("\n\n"-terminated) from the stream's buffer.
void consume(Stream& stream, std::int64_t round, Latencies& latencies) {
  std::size_t start = 0;
  for (;;) {
    auto end = stream.pending.find("\n\n", start);
    if (end == std::string::npos) break;
    std::int64_t sentAt = 0, eventRound = -1;
    // Stamped per event, so events taken from one read get stamps that grow slightly with their
    // place in the buffer.
    const auto arrived = nowNs();
    const auto arrivedWall = wallNowS();
    auto event = stream.pending.substr(start, end - start);
    // Only events of the current round count; while main holds round at -1 between rounds, every
    // event is dropped.
    if (numberAfter(event, 0, "\"round\":", eventRound) && eventRound == round &&
        numberAfter(event, 0, "\"t\":", sentAt)) {
      ++stream.received;
      // Both times come from nowNs in this process: sent at 1,000,000 ns and arrived at 3,500,000
      // ns gives 2.5 ms.
      latencies.push.push_back(static_cast<double>(arrived - sentAt) / 1e6);
      if (auto at = event.find("\"ts\":"); at != std::string::npos) {
        // The offset 5 skips the five characters of "ts": and the colon; wall-clock seconds, so ts
        // 100.002 against arrival 100.0035 gives 1.5 ms.
        latencies.fanout.push_back((arrivedWall - std::strtod(event.c_str() + at + 5, nullptr)) * 1e3);
      }
    }
    // Skips the two newlines that end the event.
    start = end + 2;
  }
  stream.pending.erase(0, start);
}

// Each receiver thread runs this over its own slice; the bounded wait lets the loop recheck stop
// even when no stream has data.
void receive(std::vector<Stream*> streams, const std::atomic<bool>& stop, const std::atomic<std::int64_t>& round,
             Receipts& receipts) {
  std::vector<int> fds;
  for (auto* stream : streams) fds.push_back(stream->fd);
  ReadinessSet watched(fds);
  Latencies latencies;
  while (!stop.load()) {
    for (const auto i : watched.wait(50)) {
      auto& stream = *streams[i];
      // A stream whose read fails is no longer watched, but what it read before failing is still
      // consumed.
      if (!readAvailable(stream.ssl, stream.pending)) watched.drop(i);  // gone
      consume(stream, round.load(), latencies);
    }
    // Flushes once per wait rather than per event, so the mutex is taken only when something
    // arrived.
    if (!latencies.empty()) {
      std::lock_guard lock(receipts.mutex);
      receipts.latenciesMs.insert(receipts.latenciesMs.end(), latencies.push.begin(), latencies.push.end());
      receipts.fanoutMs.insert(receipts.fanoutMs.end(), latencies.fanout.begin(), latencies.fanout.end());
      latencies.clear();
    }
  }
}

bool openStream(Stream& stream, SSL_CTX* context, const Options& options) {
  stream.fd = connectLoopback(options.hub.devicePort);
  if (stream.fd < 0) return false;
  stream.ssl = SSL_new(context);
  SSL_set_fd(stream.ssl, stream.fd);
  // The TLS handshake and the request run on a blocking socket.
  if (SSL_connect(stream.ssl) != 1) return false;
  std::string request = "GET /api/data/" + options.widget + "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Authorization: Bearer " + options.session + "\r\nAccept: text/event-stream\r\n\r\n";
  if (SSL_write(stream.ssl, request.data(), static_cast<int>(request.size())) <= 0) return false;
  // The head, and the current value that a new stream starts with.
  char buffer[4096];
  // One read must begin with the status line; the rest of what it returns (headers and the current
  // value) is discarded and never counted.
  int n = SSL_read(stream.ssl, buffer, sizeof buffer);
  if (n <= 0 || std::strncmp(buffer, "HTTP/1.1 200", 12) != 0) return false;
  ::fcntl(stream.fd, F_SETFL, ::fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
  return true;
}

// Pushes one numbered value, stamped with the time it is sent.
bool push(AdminConnection& administration, const Options& options, std::int64_t round, std::int64_t seq) {
  // The round and t the hub stores come back in each event, where consume matches the round and
  // subtracts t from the arrival.
  const std::string body = "{\"round\":" + std::to_string(round) + ",\"seq\":" + std::to_string(seq) +
                           ",\"t\":" + std::to_string(nowNs()) + "}";
  return administration.post("/admin/data/" + options.widget, body);
}

double percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size()));
  return values[std::min(index, values.size() - 1)];
}

bool parse(int argc, char** argv, Options& options) {
  const bool known = parseOptions(argc, argv, [&](const std::string& key, const std::string& value) {
    if (takeHubOption(key, value, options.hub)) return true;
    if (key == "--session")
      options.session = value;
    else if (key == "--widget")
      options.widget = value;
    else if (key == "--streams")
      options.streams = std::stoi(value);
    else if (key == "--seconds")
      options.seconds = std::stod(value);
    else if (key == "--hub-pid")
      options.hubPid = std::stoi(value);
    else if (key == "--rates") {
      options.rates.clear();
      for (const auto& rate : splitList(value)) options.rates.push_back(std::stoi(rate));
    } else
      return false;
    return true;
  });
  return known && options.hub.devicePort && options.hub.adminPort && !options.widget.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench-push-fanout --device-port P --admin-port A --session S --write-token W "
                 "--widget ID --streams N --rates R1,R2 --seconds S [--hub-pid PID]\n");
    return 2;
  }
  SSL_CTX* context = loopbackClientContext();

  // Each stream is a descriptor here and one in the hub.
  if (!roomForConnections("bench-push-fanout", options.streams, "streams")) return 1;

  const long rssBefore = residentKiB(options.hubPid);
  const auto openStarted = Clock::now();
  // Sized once up front: the receivers hold pointers to these elements.
  std::vector<Stream> streams(static_cast<std::size_t>(options.streams));
  if (!openFromThreads(streams.size(), [&](std::size_t i) { return openStream(streams[i], context, options); })) {
    std::fprintf(stderr, "bench-push-fanout: a data stream did not open\n");
    return 1;
  }
  const double openSeconds = std::chrono::duration<double>(Clock::now() - openStarted).count();
  // Lets the hub settle before its resident size is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssAfter = residentKiB(options.hubPid);

  std::atomic<bool> stop{false};
  // -1 means between rounds; main stores the round index only after clearing receipts and counts.
  std::atomic<std::int64_t> round{-1};
  Receipts receipts;
  std::vector<std::thread> receivers;
  // One receiver thread per slice.
  for (auto& slice : slices(streams, 4)) {
    receivers.emplace_back(receive, std::move(slice), std::cref(stop), std::cref(round), std::ref(receipts));
  }

  AdminConnection administration(options.hub);
  std::string rates;
  for (std::size_t r = 0; r < options.rates.size(); ++r) {
    const int rate = options.rates[r];
    {
      std::lock_guard lock(receipts.mutex);
      receipts.latenciesMs.clear();
      receipts.fanoutMs.clear();
    }
    for (auto& stream : streams) stream.received = 0;  // receivers are idle between rounds
    round.store(static_cast<std::int64_t>(r));
    // 500 pushes a second for 3 seconds gives 1500 pushes spaced 1e9 / 500 = 2,000,000 ns.
    const auto count = static_cast<std::int64_t>(rate * options.seconds);
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL / rate);
    const auto started = Clock::now();
    std::int64_t sent = 0;
    // A hub that cannot keep up gets twice the round's time, no more.
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * options.seconds));
    for (std::int64_t seq = 0; seq < count && Clock::now() < deadline; ++seq) {
      // Each push is scheduled from the round's start, so a slow post does not delay the later
      // ones; when behind, sleep_until returns at once and pushes go back to back.
      std::this_thread::sleep_until(started + interval * seq);
      // The round ends at the first failed post.
      if (!push(administration, options, static_cast<std::int64_t>(r), seq)) break;
      ++sent;
    }
    // Taken before the straggler wait, so achieved is sent over sending time: 1500 sent in 3.1 s
    // gives 483.9.
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // stragglers
    std::vector<double> latencies, fanout;
    {
      std::lock_guard lock(receipts.mutex);
      // Copied under the lock because receivers keep appending.
      latencies = receipts.latenciesMs;
      fanout = receipts.fanoutMs;
    }
    std::int64_t lost = 0;
    // Summed over streams and floored at zero per stream: 10 streams each missing one push report
    // 10 lost.
    for (auto& stream : streams) lost += std::max<std::int64_t>(0, sent - stream.received);
    // Sorted here so that back() is the maximum.
    std::sort(latencies.begin(), latencies.end());
    std::sort(fanout.begin(), fanout.end());
    char line[512];
    // The first entry has no leading comma; later ones do, building the rates array.
    std::snprintf(line, sizeof line,
                  "%s{\"rate\":%d,\"sent\":%lld,\"achieved\":%.1f,\"lost\":%lld,\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f,"
                  "\"fanoutP50\":%.3f,\"fanoutP99\":%.3f,\"fanoutMax\":%.3f}",
                  r ? "," : "", rate, static_cast<long long>(sent), static_cast<double>(sent) / elapsed,
                  static_cast<long long>(lost), percentile(latencies, 0.5), percentile(latencies, 0.99),
                  latencies.empty() ? 0.0 : latencies.back(), percentile(fanout, 0.5), percentile(fanout, 0.99),
                  fanout.empty() ? 0.0 : fanout.back());
    rates += line;
    // Setting -1 and waiting 200 ms makes late events of this round be dropped before the next
    // round clears its receipts.
    round.store(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Receivers see stop after their current wait, then are joined before their streams are freed.
  stop.store(true);
  for (auto& receiver : receivers) receiver.join();
  std::printf("{\"streams\":%d,\"openSeconds\":%.3f,\"rssBeforeKiB\":%ld,\"rssAfterKiB\":%ld,\"rates\":[%s]}\n",
              options.streams, openSeconds, rssBefore, rssAfter, rates.c_str());
  for (auto& stream : streams) {
    SSL_free(stream.ssl);
    ::close(stream.fd);
  }
  SSL_CTX_free(context);
  return 0;
}
