/*
 * Reads the Location header from a raw header block and turns it into an absolute URL.
 * Root-relative values get the request's scheme, host and port, and other relative values are
 * joined to the directory of the request URL.
 */
#include "http/detail/redirect_location.h"

#include <string>

#include "http/detail/header_block.h"
#include "text/text_ops.h"

namespace corvelle::detail {

namespace {

// The directory part of an absolute URL, ending with "/": what a relative location is resolved against.
Text UrlDirectory(std::string_view url) {
  const std::string_view base = url.substr(0, url.find_first_of("?#"));
  const std::size_t authority = base.find("://");
  const std::size_t pathStart =
      base.find('/', authority == std::string_view::npos ? 0 : authority + std::string_view("://").size());
  if (pathStart == std::string_view::npos) return Text(base) + "/";
  return Text(base.substr(0, base.rfind('/') + 1));
}

}  // namespace

Text LocationValue(std::string_view headers) {
  const std::optional<std::string_view> header = FirstHeaderValue(headers, "Location");
  return header ? TrimSpaces(*header) : Text();
}

Text AbsoluteLocation(std::string_view location, bool secure, std::string_view host, int port,
                      std::string_view url) {
  if (location.empty()) return {};
  if (location.front() == '/') {
    return (secure ? "https://" : "http://") + Text(host) + ":" + std::to_string(port) + Text(location);
  }
  if (StartsWithIgnoringCase(location, "http://") || StartsWithIgnoringCase(location, "https://")) {
    return Text(location);
  }
  return UrlDirectory(url) + Text(location);
}

}  // namespace corvelle::detail
