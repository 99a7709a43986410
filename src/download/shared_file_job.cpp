#include "download/shared_file_job.h"

#include <string>

#include "download/share_folder.h"
#include "resolver/browser_agent.h"
#include "text/encoding.h"

namespace corvelle {

DownloadJob JobForSharedFile(const FileEntry& file) {
  DownloadJob job;
  job.url = TextToUtf8(file.dlink);
  job.headers = {std::string("User-Agent: ") + kBrowserUserAgent};
  job.fileName = file.file_name;
  job.shareFolder = CleanShareFolder(file.share_path, file.file_name);
  // A listed size of 0 is what a reply without a size reads as: unknown rather than an empty file.
  if (file.size > 0) job.expectedSize = file.size;
  job.expectedMd5 = TextToUtf8(file.md5);
  return job;
}

}  // namespace corvelle
