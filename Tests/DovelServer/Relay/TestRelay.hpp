#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace dovel::test {

// A relay service for tests, on 127.0.0.1 and a port of the system's choice.
// The hub connects to ws://…/uplink with "Authorization: Bearer <secret>";
// devices POST to /<hub id>/e2e/handshake and /<hub id>/e2e and open the
// WebSocket /<hub id>/e2e/control. Each device exchange becomes a stream of
// relay frames on the uplink, and the hub's frames are passed back: answers
// as chunked HTTP, control messages as binary WebSocket messages.
// Everything that crosses the uplink is recorded for the test to inspect.
// Thread-safe: it runs on a thread of its own; calls may come from any thread.
class TestRelay {
 public:
  struct Behaviour {
    bool greet = true;        // send {"t":"hello"} to each new uplink
    bool dropAtOnce = false;  // close each uplink right after accepting it
    // Never read from the first uplink after greeting it, with small socket
    // buffers, as a relay that hangs: what the hub sends soon stops moving.
    bool stallFirstUplink = false;
    // Read the first uplink's bytes raw after greeting it, as a relay that
    // reads on but answers nothing, not even a ping (see `rawBytesFromHub`).
    bool rawFirstUplink = false;
    // Read every uplink at about this many bytes a second, with small socket
    // buffers, as a relay behind a slow line; 0: as fast as it can.
    std::size_t readBytesPerSecond = 0;
    // Read each uplink's bytes off the socket as they come and take the
    // messages apart here, noting which read brought each (see `readsFromHub`).
    // Pings go unanswered.
    bool noteReads = false;
  };

  TestRelay(std::string secret, Behaviour behaviour);
  explicit TestRelay(std::string secret) : TestRelay(std::move(secret), Behaviour{}) {}
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  [[nodiscard]] int port() const;
  [[nodiscard]] std::string baseURL() const;  // "http://127.0.0.1:<port>"

  // Uplinks accepted so far (including refused ones: see `refusedUplinks`).
  [[nodiscard]] int uplinkConnections() const;
  [[nodiscard]] int refusedUplinks() const;
  // The close code of the last uplink the hub closed, 0 when none.
  [[nodiscard]] int lastHubCloseCode() const;
  // Bytes the first uplink carried after the greeting, with `rawFirstUplink`.
  [[nodiscard]] std::size_t rawBytesFromHub() const;
  // Every text message the hub sent, and every frame sent to the hub, in order.
  [[nodiscard]] std::vector<std::string> fromHub() const;
  // How many messages `fromHub` holds, without copying them.
  [[nodiscard]] std::size_t fromHubCount() const;
  [[nodiscard]] std::vector<std::string> toHub() const;
  // With `noteReads`: for each message in `fromHub`, the number of the
  // socket read that brought its last byte; messages written together
  // share one.
  [[nodiscard]] std::vector<std::size_t> readsFromHub() const;

  // Sends one raw text message to the current uplink.
  void sendToHub(const std::string& text);
  // Sends the messages in order in one step: nothing the relay does on
  // what it reads meanwhile (see `answerOnce`) comes between them.
  void sendToHub(const std::vector<std::string>& texts);
  // Writes `bytes` to the current uplink's socket as they are, past the
  // WebSocket framing (for frames no WebSocket library would send), after
  // the messages sent before.
  void sendRawToHub(const std::string& bytes);
  // With `readBytesPerSecond`: reads nothing from the current uplink for
  // `pause` from now, then reads on at the set rate; a later call replaces
  // the pause.
  void pauseReading(std::chrono::milliseconds pause);
  // Takes in nothing more from the uplinks, now or later, past the message
  // each is reading, until `releaseReads`: a relay that stops reading for a
  // while. Its socket buffers stay the system's own, so what it sends still
  // moves (buffers too small for a loopback segment stall both ways).
  void holdReads();
  void releaseReads();
  // Once the hub next sends `fromHub` (a whole message), sends `answer` to
  // it at once, before reading on: a relay that acts on a frame the moment
  // it reads it.
  void answerOnce(const std::string& fromHub, std::vector<std::string> answer);
  // Closes the current uplink.
  void dropUplink();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace dovel::test
