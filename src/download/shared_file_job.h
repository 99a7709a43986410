#pragma once

#include "download/download_job.h"
#include "resolver/share_records.h"

namespace corvelle {

// The download job of a resolved file: its link with the browser's User-Agent (the service's storage
// hosts refuse any other), the listed name, size and MD5. Folder and connections are the caller's.
[[nodiscard]] DownloadJob JobForSharedFile(const FileEntry& file);

}  // namespace corvelle
