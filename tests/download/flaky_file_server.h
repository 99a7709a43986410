#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/raw_server.h"

// A file server on raw sockets that serves byte ranges and misbehaves on purpose, for the engine's
// fault handling: responses cut off by a reset, responses that go silent, 503s now and then.
namespace corvelle::testing {

struct FlakyBehaviour {
  int brokenResponses = 0;           // the first n body responses (after the probe) break...
  std::int64_t breakAfterBytes = 0;  // ...after this many body bytes,
  bool breakBySilence = false;       // by going silent instead of a connection reset
  int every503 = 0;                  // every n-th request is answered 503 (0: never)
  bool always503 = false;            // every request but the first (the probe) is answered 503
  bool unknownLength = false;        // the whole file with 200, no Content-Length, ended by closing
  bool ignoreRanges = false;         // every answer is 200 with the whole file
};

class FlakyFileServer {
 public:
  FlakyFileServer(std::string content, FlakyBehaviour behaviour);

  [[nodiscard]] std::string Url() const { return server_.Origin() + "/file.bin"; }
  // Body bytes sent in all, over all connections.
  [[nodiscard]] std::int64_t ServedBytes() const { return served_.load(); }
  [[nodiscard]] int Requests() const { return requests_.load(); }

 private:
  void Serve(RawConnection& connection);

  std::string content_;
  FlakyBehaviour behaviour_;
  std::atomic<int> requests_{0};
  std::atomic<int> bodyResponses_{0};
  std::atomic<std::int64_t> served_{0};
  RawServer server_;  // last: its threads use the members above
};

}  // namespace corvelle::testing
