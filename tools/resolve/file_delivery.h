#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "download/aria2_client.h"
#include "download/download_engine.h"
#include "download/download_job.h"
#include "download/rate_limit.h"
#include "resolver/share_records.h"

namespace corvelle {

// Which step of a delivery failed.
enum class DeliveryFailure { None, DownloadFailed, VerificationFailed, Aria2Failed, Cancelled };

// What became of a resolved file beyond its listing: saved on disk, or handed to aria2.
struct Delivery {
  bool ok = false;
  DeliveryFailure failed = DeliveryFailure::None;
  DownloadFailure reason = DownloadFailure::None;  // why a download failed, as the engine tells it
  std::string failure;                             // UTF-8: which step failed and why, when not ok
  std::optional<std::string> path;                 // the saved file
  bool verified = false;                           // the saved file's MD5 is the listed one
  std::optional<std::string> gid;                  // aria2's download
};

// How a download is to be run beyond its folder and connections.
struct DownloadSettings {
  std::shared_ptr<RateLimit> rateLimit;  // shared by every download of the run; none when empty
  // Resolves the file's share again when its link has expired; nothing when that failed.
  std::function<std::optional<FileEntry>()> renew;
};

// Downloads the file into `folder` over `connections` connections with `engine`, resuming what an
// earlier run left, and over a renewed link from where it stopped when the link expires; the engine's
// Cancel stops it, keeping the partial file. With `progress`, one line redrawn in place shows how it
// goes and a line end follows it.
[[nodiscard]] Delivery DownloadFile(const FileEntry& file, const std::filesystem::path& folder,
                                    int connections, std::ostream* progress, DownloadEngine& engine,
                                    const DownloadSettings& settings = {});

// Hands the file to aria2.
[[nodiscard]] Delivery HandToAria2(const FileEntry& file, const Aria2Client& aria2);

}  // namespace corvelle
