/*
 * Runs cpp-httplib servers, plain and TLS, whose per-connection loop is replaced so that each
 * request keeps the exact head bytes it came with. RecordingStream reads from the socket or the
 * TLS session, one received chunk at a time, and appends every byte it hands to the library to a
 * record. ServeRequests drops what is left of that record before each request. Once the head is
 * parsed, its setup callback stores the record under the pseudo header RAW_HEAD. RawHeaders later
 * splits that text into name and value pairs in the order sent, keeping duplicates and the
 * original case, and IsPseudoHeader lets the log leave such entries out.
 */
#include "raw_head_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace corvelle::share_service {
namespace {

// Where the head travels from the connection to the handler: a pseudo header, like the library's own
// REMOTE_ADDR, left out of the request log.
constexpr char kRawHeadHeader[] = "RAW_HEAD";
// At most this many bytes come in per recv or SSL_read; read hands out all of them before
// receiving again.
constexpr std::size_t kReceiveChunk = 4096;
// Idle keep-alive waits poll in slices this long, so a stopped server is noticed within about 20
// ms.
constexpr int kIdleSliceMs = 20;

// The port is converted from network order; for a family other than IPv4 or IPv6 the text is empty
// and the port stays as it was.
std::string Address(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

// A connection's byte stream, over a plain socket or a TLS session on it, that remembers every byte it
// hands to the library until the next TakeRecord.
class RecordingStream : public httplib::Stream {
 public:
  RecordingStream(int sock, SSL* ssl, int timeoutMs) : sock_(sock), ssl_(ssl), timeoutMs_(timeoutMs) {}

  // Buffered bytes count as readable at once, since poll on the socket cannot see data already
  // received or decrypted.
  bool is_readable() const override { return Buffered() || Wait(POLLIN, timeoutMs_); }
  bool is_writable() const override { return Wait(POLLOUT, timeoutMs_); }

  // Returns at most what is left of the current chunk, and -1 on timeout, close or error. Only
  // bytes handed out go into the record, never bytes still pending, so the record matches what the
  // library consumed.
  ssize_t read(char* ptr, size_t size) override {
    if (!Buffered() && !Receive()) return -1;
    const std::size_t n = std::min(size, pending_.size() - at_);
    std::copy_n(pending_.data() + at_, n, ptr);
    record_.append(pending_, at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  // Returns -1 if the socket does not become writable within the timeout; MSG_NOSIGNAL makes a
  // closed peer an error instead of SIGPIPE.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    if (ssl_ != nullptr) return SSL_write(ssl_, ptr, static_cast<int>(size));
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  // If getpeername fails, ip and port keep their old values.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = Address(address, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = Address(address, port);
  }

  socket_t socket() const override { return sock_; }

  // Waits for the next request: true when bytes are there before the idle time is up and while
  // `serving` holds.
  bool WaitForRequest(std::chrono::seconds idle, const std::function<bool()>& serving) const {
    // The deadline is fixed at the start, so the idle time is not extended by the slices; false
    // ends the connection.
    const auto deadline = std::chrono::steady_clock::now() + idle;
    while (serving() && std::chrono::steady_clock::now() < deadline) {
      if (Buffered() || Wait(POLLIN, kIdleSliceMs)) return true;
    }
    return false;
  }

  std::string TakeRecord() { return std::exchange(record_, {}); }

 private:
  // SSL_pending counts bytes the TLS session has already decrypted but not yet returned.
  bool Buffered() const { return at_ < pending_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }

  bool Wait(short events, int timeoutMs) const {
    pollfd fd{sock_, events, 0};
    return poll(&fd, 1, timeoutMs) > 0;
  }

  // Only called when pending_ is used up, so assigning over it loses nothing; the poll is skipped
  // when TLS already holds decrypted bytes.
  bool Receive() {
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      if (!Wait(POLLIN, timeoutMs_)) return false;
    }
    char chunk[kReceiveChunk];
    const ssize_t n =
        ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : recv(sock_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.assign(chunk, static_cast<std::size_t>(n));
    at_ = 0;
    return true;
  }

  int sock_;
  SSL* ssl_;
  int timeoutMs_;
  std::string pending_;  // received, partly handed out from at_ on
  std::size_t at_ = 0;
  std::string record_;
};

using ProcessRequest = std::function<bool(httplib::Stream&, bool lastRequest, bool& closed,
                                          const std::function<void(httplib::Request&)>& setup)>;

// The keep-alive loop of one connection: each request gets the head the stream recorded for it.
bool ServeRequests(RecordingStream& stream, std::size_t maxRequests, std::chrono::seconds idle,
                   const std::function<bool()>& serving, SSL* ssl, const ProcessRequest& process) {
  // Stays false when no request arrives before the connection ends.
  bool ok = false;
  // At most maxRequests are served, and the one where left is 1 is passed on as the last.
  for (std::size_t left = maxRequests; left > 0 && stream.WaitForRequest(idle, serving); --left) {
    (void)stream.TakeRecord();  // what the previous request's body left
    bool closed = false;
    ok = process(stream, left == 1, closed, [&](httplib::Request& req) {
      // Called once the head is read, before the body is: the record is the head alone.
      req.headers.emplace(kRawHeadHeader, stream.TakeRecord());
      req.ssl = ssl;
    });
    // Stops once processing fails or the library has closed the connection.
    if (!ok || closed) break;
  }
  return ok;
}

// A 5500 ms timeout becomes {5 s, 500000 µs}; set on the socket so blocking TLS calls also give
// up.
void SetSocketTimeouts(int sock, int timeoutMs) {
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// 5 s and 250000 µs give 5250 ms.
int TimeoutMs(time_t seconds, time_t microseconds) {
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

class RawHeadServer : public httplib::Server {
 private:
  // svr_sock_ becomes INVALID_SOCKET when the server stops, which ends idle waits; the socket is
  // shut down and closed on every path.
  bool process_and_close_socket(socket_t sock) override {
    const int timeoutMs = TimeoutMs(read_timeout_sec_, read_timeout_usec_);
    RecordingStream stream(sock, nullptr, timeoutMs);
    const bool ok = ServeRequests(
        stream, keep_alive_max_count_, std::chrono::seconds(keep_alive_timeout_sec_),
        [this] { return svr_sock_ != INVALID_SOCKET; }, nullptr,
        [this](httplib::Stream& strm, bool last, bool& closed, const auto& setup) {
          return process_request(strm, last, closed, setup);
        });
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }
};

class RawHeadSslServer : public httplib::SSLServer {
 public:
  RawHeadSslServer(X509* certificate, EVP_PKEY* key) : httplib::SSLServer(certificate, key) {}

 private:
  // ok stays false when SSL_new or the handshake fails; SSL_shutdown is sent only after a
  // successful run, while SSL_free and close always happen.
  bool process_and_close_socket(socket_t sock) override {
    const int timeoutMs = TimeoutMs(read_timeout_sec_, read_timeout_usec_);
    bool ok = false;
    SSL* ssl = SSL_new(ssl_context());
    if (ssl != nullptr) {
      SetSocketTimeouts(sock, timeoutMs);  // bounds the handshake and every TLS read and write
      if (SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1) {
        RecordingStream stream(sock, ssl, timeoutMs);
        ok = ServeRequests(
            stream, keep_alive_max_count_, std::chrono::seconds(keep_alive_timeout_sec_),
            [this] { return svr_sock_ != INVALID_SOCKET; }, ssl,
            [this](httplib::Stream& strm, bool last, bool& closed, const auto& setup) {
              return process_request(strm, last, closed, setup);
            });
        if (ok) SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }
};

// Trims only spaces and tabs, at both ends.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::unique_ptr<httplib::Server> MakeRawHeadServer() {
  return std::make_unique<RawHeadServer>();
}

std::unique_ptr<httplib::SSLServer> MakeRawHeadSslServer(X509* certificate, EVP_PKEY* key) {
  return std::make_unique<RawHeadSslServer>(certificate, key);
}

// Empty when the request has no RAW_HEAD. The first line is the request line and is skipped, CRs
// and empty lines are dropped, and values are trimmed, so "Host:  a \r\n" gives {"Host","a"}.
std::vector<RawHeader> RawHeaders(const httplib::Request& req) {
  std::vector<RawHeader> headers;
  const auto found = req.headers.find(kRawHeadHeader);
  if (found == req.headers.end()) return headers;
  std::string_view head = found->second;
  bool requestLine = true;
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    // A last line without a newline uses up the rest of the head.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::exchange(requestLine, false) || line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the library refused such a head already
    headers.push_back({std::string(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  return headers;
}

// RAW_HEAD and the library's own address and port entries are not headers the client sent.
bool IsPseudoHeader(std::string_view name) {
  return name == kRawHeadHeader || name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace corvelle::share_service
