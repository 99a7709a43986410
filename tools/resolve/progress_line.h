#pragma once

#include <string>
#include <string_view>

#include "download/download_job.h"

namespace corvelle {

// One line about a running download for a terminal, to be redrawn in place:
// "name  42%  12.6 MiB of 30.0 MiB  3.1 MiB/s  0:07 left". What is not known yet is left out. The name
// is cut to keep the line short enough not to wrap, so that "\r" redraws it.
[[nodiscard]] std::string ProgressLine(std::string_view name, const DownloadProgress& progress);

}  // namespace corvelle
