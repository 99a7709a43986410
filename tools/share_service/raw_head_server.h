#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// cpp-httplib percent-decodes header values before a handler sees them, so a cookie sent encoded and
// the same cookie sent decoded look alike. These servers read their connections themselves and keep
// each request's head, the request line and the header lines, exactly as the client wrote them.
namespace corvelle::share_service {

// One header line as sent: the name, and the value without the blanks around it.
struct RawHeader {
  std::string name;
  std::string value;
};

[[nodiscard]] std::unique_ptr<httplib::Server> MakeRawHeadServer();
// Takes its own references on the certificate and the key.
[[nodiscard]] std::unique_ptr<httplib::SSLServer> MakeRawHeadSslServer(X509* certificate, EVP_PKEY* key);

// The header lines of a request served by one of these servers, in the order sent; empty for any other.
[[nodiscard]] std::vector<RawHeader> RawHeaders(const httplib::Request& req);

// True for the pseudo headers the server library and these servers put on a request; they were not sent.
[[nodiscard]] bool IsPseudoHeader(std::string_view name);

}  // namespace corvelle::share_service
