#include "resolver/detail/password_page.h"

namespace corvelle::detail {
namespace {

constexpr std::string_view kPasswordAddress = "/share/init";
// "提取码" in UTF-8, the encoding of the service's pages: the form names the code it asks for. The
// redirect that leads there is followed inside the platform layer when the session leaves cookies to
// it, so the page itself is then the only trace.
constexpr std::string_view kExtractionCode = "\xE6\x8F\x90\xE5\x8F\x96\xE7\xA0\x81";

}  // namespace

bool IsPasswordPage(std::string_view page, std::string_view finalUrl, std::string_view redirectTarget) {
  return finalUrl.find(kPasswordAddress) != std::string_view::npos ||
         redirectTarget.find(kPasswordAddress) != std::string_view::npos ||
         page.find(kExtractionCode) != std::string_view::npos;
}

}  // namespace corvelle::detail
