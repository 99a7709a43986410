#pragma once

#include <string>

#include "download/download_job.h"

namespace corvelle {

class SessionAbortSlot;

// What became of a job handed to aria2.
struct Aria2Result {
  bool ok = false;
  std::string gid;    // aria2's name for the new download, when ok
  std::string error;  // UTF-8: aria2's own message for an error reply, or why no reply came
};

// Hands downloads to a running aria2 through its JSON-RPC interface, so that a user's own download
// engine, also one on another machine, fetches what Corvelle resolved. Each call is one POST through our
// own HttpSession, its body built with our own JsonDocument.
class Aria2Client {
 public:
  // `rpcUrl` such as "http://127.0.0.1:6800/jsonrpc"; an empty `secret` sends no token.
  Aria2Client(std::string rpcUrl, std::string secret);

  // "aria2.addUri" with the job's URL, its header lines, its file name cleaned as the engine cleans it
  // (as "out") and, when the expected MD5 is 32 hexadecimal digits, "checksum" = "md5=<hex>". The folder
  // and the number of connections are left to aria2's own settings. A redirect is never followed, so the
  // secret reaches no other address than `rpcUrl`. Through `abort`, another thread can
  // end the call while it waits for aria2.
  [[nodiscard]] Aria2Result AddUri(const DownloadJob& job, SessionAbortSlot* abort = nullptr) const;

 private:
  std::string rpcUrl_;
  std::string secret_;
};

}  // namespace corvelle
