#pragma once

#include <QString>

#include "download/download_job.h"

namespace corvelle {

// Why a download failed, in the window's words; the engine's own English detail goes to the tooltip.
[[nodiscard]] QString DownloadReasonText(const DownloadResult& result);

}  // namespace corvelle
