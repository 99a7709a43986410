#pragma once

namespace corvelle {

// The browser every request to the service claims to be. The service's download hosts refuse any other
// User-Agent too, so downloads of resolved links send the same one.
inline constexpr char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";

}  // namespace corvelle
