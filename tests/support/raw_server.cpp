/*
 * Implements the scripted loopback HTTP server. The constructor binds a listening socket to the
 * given address on a system-chosen port and starts an accept thread. That thread polls in 50 ms
 * slices and starts one worker thread per accepted socket, which runs the script with a
 * RawConnection. RawConnection buffers bytes in pending_, frames requests by the empty line and
 * Content-Length, records each request in the server under mutex_, and can also send, reset,
 * tunnel or wait for the stop. The destructor sets stopping_, shuts every socket down so blocked
 * reads return, wakes waiters, and joins the threads before it closes the sockets.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>

#include "support/loopback_socket.h"

namespace corvelle::testing {
namespace {

// Long enough for any honest client on a busy machine, short enough that a broken test ends.
constexpr auto kReadLimit = std::chrono::seconds(20);
// This is the upper bound for WaitUntilStopped, so a script that waits for a stop that never comes
// still ends.
constexpr auto kStopWaitLimit = std::chrono::seconds(60);
// Every wait is split into slices of this length, so a stop is noticed within about 50 ms.
constexpr int kPollSliceMs = 50;

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The Content-Length a request head announces, 0 when it announces none.
std::size_t AnnouncedLength(std::string_view head) {
  // The head is lower-cased so the header name matches in any case. The search includes the
  // leading CRLF, so only a header name at the start of a line matches.
  const std::string lower = LowerAscii(head);
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) {
    return 0;
  }
  // 17 is the length of "\r\ncontent-length:", so begin lands just after the colon.
  std::size_t begin = at + 17;
  while (begin < lower.size() && lower[begin] == ' ') {
    ++begin;
  }
  std::size_t length = 0;
  // from_chars stops at the first non-digit, and length stays 0 when no digit follows. For
  // example, "content-length: 12\r\n" gives 12.
  std::from_chars(lower.data() + begin, lower.data() + lower.size(), length);
  return length;
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
    // partial send resumes from where it stopped.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

bool RawConnection::ReadRequest(std::string& request) {
  const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
  char chunk[16384];
  for (;;) {
    const auto headEnd = pending_.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      // If the head up to the empty line is 100 bytes and it announces Content-Length: 5, total is
      // 100 + 4 + 5 = 109. Any bytes beyond that stay in pending_ for the next call.
      const std::size_t total =
          headEnd + 4 + AnnouncedLength(std::string_view(pending_).substr(0, headEnd + 2));
      if (pending_.size() >= total) {
        request = pending_.substr(0, total);
        pending_.erase(0, total);
        // A request is recorded only once it is complete, so Requests() never shows a partial
        // request.
        server_.Record(request);
        return true;
      }
    }
    // This is checked after the buffered data has been examined, so a request that is already
    // complete is still returned after a stop or the deadline.
    if (server_.Stopping() || std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    pollfd watch{socket_, POLLIN, 0};
    const int ready = ::poll(&watch, 1, kPollSliceMs);
    if (ready < 0) {
      return false;
    }
    if (ready == 0) {
      // A quiet slice loops back to recheck the stop flag and the deadline.
      continue;
    }
    const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool RawConnection::Send(std::string_view bytes) {
  return SendAll(socket_, bytes);
}

void RawConnection::Reset() {
  // Linger is enabled with a zero timeout, so closing the socket resets the connection instead of
  // sending a FIN and waiting.
  linger hard{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::shutdown(socket_, SHUT_RDWR);
}

bool RawConnection::Tunnel(std::uint16_t port) {
  const int upstream = ConnectLoopback(port);
  if (upstream < 0) {
    return false;
  }
  bool open = true;
  // Bytes the client sent right after its CONNECT request are already in pending_ and have not
  // reached the upstream yet, so they are forwarded first.
  if (!pending_.empty()) {
    open = SendAll(upstream, pending_);
    pending_.clear();
  }
  // The result tells only whether the upstream connected and the buffered bytes got through. It
  // says nothing about how the relay ended.
  const bool connected = open;
  char chunk[16384];
  while (open && !server_.Stopping()) {
    pollfd watch[2] = {{socket_, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(watch, 2, kPollSliceMs) < 0) {
      break;
    }
    for (int side = 0; side < 2 && open; ++side) {
      // Hang-up and error also lead to a recv, and its result of 0 or -1 ends the relay.
      if ((watch[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      const int from = side == 0 ? socket_ : upstream;
      const int to = side == 0 ? upstream : socket_;
      const ssize_t got = ::recv(from, chunk, sizeof chunk, 0);
      // Any end on either side (end of stream, error or a failed send) closes the whole tunnel.
      open = got > 0 && SendAll(to, std::string_view(chunk, static_cast<std::size_t>(got)));
    }
  }
  ::close(upstream);
  return connected;
}

void RawConnection::WaitUntilStopped() {
  std::unique_lock lock(server_.mutex_);
  // The destructor's notify_all, which comes after it sets stopping_, wakes this wait. The
  // predicate covers wakeups that happen before the flag is set.
  server_.stopped_.wait_for(lock, kStopWaitLimit, [this] { return server_.Stopping(); });
}

RawServer::RawServer(Script script) : RawServer(std::move(script), "127.0.0.1") {}

RawServer::RawServer(Script script, std::string_view bindAddress)
    : script_(std::move(script)), address_(bindAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  // An address that does not parse leaves listener_ at -1 and port_ at 0, and no accept thread is
  // started.
  if (::inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
    return;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    return;
  }
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  // The thread is started last, once listener_ and port_ are final.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under mutex_. AcceptLoop holds the same lock while it adds a socket, so it
    // either sees the flag or has already put its socket in sockets_ for this shutdown.
    stopping_ = true;
    for (const int socket : sockets_) {
      ::shutdown(socket, SHUT_RDWR);
    }
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) {
    // The acceptor is joined first, so workers_ no longer grows while the workers are joined.
    acceptor_.join();
  }
  for (auto& worker : workers_) {
    worker.join();
  }
  // Sockets are closed only after every worker has returned, so no script still uses one of these
  // numbers.
  for (const int socket : sockets_) {
    ::close(socket);
  }
  if (listener_ >= 0) {
    ::close(listener_);
  }
}

void RawServer::AcceptLoop() {
  while (!Stopping()) {
    pollfd watch{listener_, POLLIN, 0};
    // A timeout or a poll error just goes back to check Stopping().
    if (::poll(&watch, 1, kPollSliceMs) <= 0) {
      continue;
    }
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      continue;
    }
    std::lock_guard lock(mutex_);
    // The index is the count before this socket is added, so connections are numbered 0, 1, 2 in
    // accept order.
    const int index = static_cast<int>(sockets_.size());
    sockets_.push_back(socket);
    if (stopping_) {
      ::shutdown(socket, SHUT_RDWR);
    }
    // Sockets are closed only by the destructor, so a socket number never changes owner while a
    // script or the stop code still uses it.
    workers_.emplace_back([this, socket, index] {
      RawConnection connection(*this, socket, index);
      // After the script returns, the socket is shut down but not closed. The peer sees the end,
      // while the number stays reserved until the destructor.
      script_(connection);
      ::shutdown(socket, SHUT_RDWR);
    });
  }
}

void RawServer::Record(const std::string& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

std::string RawServer::Origin() const {
  return "http://" + address_ + ":" + std::to_string(port_);
}

std::vector<std::string> RawServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int RawServer::Connections() const {
  std::lock_guard lock(mutex_);
  // The count includes connections whose script has already finished.
  return static_cast<int>(sockets_.size());
}

RawServer::Script RawServer::Respond(std::vector<std::string> responses) {
  // The responses and the counter are shared by every copy of the script, so all connections draw
  // from one sequence.
  auto shared = std::make_shared<std::vector<std::string>>(std::move(responses));
  auto served = std::make_shared<std::atomic<std::size_t>>(0);
  return [shared, served](RawConnection& connection) {
    std::string request;
    // With an empty list the script returns at once and the connection is shut down without an
    // answer.
    while (!shared->empty() && connection.ReadRequest(request)) {
      // fetch_add gives each request a distinct number across connections. Clamping repeats the
      // last response: with 2 responses, the third request gets min(2, 1) = 1.
      const std::size_t index = std::min(served->fetch_add(1), shared->size() - 1);
      if (!connection.Send((*shared)[index])) {
        return;
      }
    }
  };
}

std::string MakeResponse(int status, std::string_view reason, std::vector<std::string> headers,
                         std::string_view body) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bool framed = false;
  for (const auto& header : headers) {
    const std::string lower = LowerAscii(header);
    // A header that already frames the body, matched case-insensitively, suppresses the automatic
    // Content-Length. This lets tests send chunked bodies or their own lengths.
    framed = framed || lower.starts_with("content-length:") || lower.starts_with("transfer-encoding:");
    response += header + "\r\n";
  }
  if (!framed) {
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  response += "\r\n";
  response += body;
  return response;
}

}  // namespace corvelle::testing
