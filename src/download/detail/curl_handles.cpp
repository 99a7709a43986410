#include "download/detail/curl_handles.h"

#include <cctype>

namespace corvelle::detail {
namespace {

constexpr long kMaxRedirects = 20;
// libcurl's receive buffer per connection: large enough that writes come in big pieces, small enough
// that sixteen connections stay within a few MiB.
constexpr long kReceiveBufferBytes = 256L * 1024L;

}  // namespace

bool IsHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

HeaderList MakeHeaderList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const auto& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos) continue;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return list;
    (void)list.release();
    list.reset(grown);
  }
  return list;
}

bool SetCommonOptions(CURL* easy, const RequestSettings& settings, curl_slist* headers) {
  bool ok = curl::ApplyTransportPolicy(easy);
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, settings.url.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // A link that starts out encrypted never continues in the clear; the response head catches a
  // downgrade later in a chain that began over HTTP.
  if (IsHttps(settings.url)) set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.receiveTimeout.count()));
  return ok;
}

}  // namespace corvelle::detail
