#pragma once

namespace corvelle::share_service {

// The one User-Agent the service accepts: the browser the web client runs in.
inline constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";

}  // namespace corvelle::share_service
