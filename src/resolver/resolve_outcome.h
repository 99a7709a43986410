#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resolver/share_records.h"
#include "text/text_types.h"

namespace corvelle {

// Why a resolution gave no file: one reason each, so that the window and the command line can say
// exactly what went wrong. Each front end maps them to its own words in one place.
enum class ResolveFailure {
  None,              // resolved: the outcome holds the file
  NotAShareLink,     // the text names no share link; nothing was sent
  PasswordRequired,  // the service sent us to its password page and no password was given
  PasswordWrong,     // the service refused the password
  PasswordLength,    // the share wants a password, and the one given is not 4 characters (never sent)
  ShareUnavailable,  // the share page came without the share's identifiers
  ServiceError,      // the download-link reply named an error of the service (`serviceError`)
  ReplyUnusable,     // the download-link reply was no JSON, or JSON without "errno"
  NoDownloadLink,    // the reply listed no file with a download link
  NoFiles,           // the share holds no file, or none in the folders that could be listed
  CaptchaWrong,      // the service refused the captcha answer
  Network,           // the service could not be reached (`network` says why)
  Cancelled,         // the run was stopped, or no captcha answer came
};

// Why the service could not be reached.
enum class NetworkFailure { Refused, NameNotFound, Tls, TimedOut, Other };

// One file of a resolved share: its entry (with its path inside the share) and its id within the
// share, which names the file whatever download link the service hands out this time.
struct ShareFile {
  FileEntry entry;
  Text fileId;
};

// Files of a share whose download link did not come, and why; the share's other files resolved.
struct FailedFiles {
  ResolveFailure failure = ResolveFailure::None;
  std::int32_t serviceError = 0;  // with ServiceError
  std::vector<Text> sharePaths;   // the files' paths inside the share
};

// The result of one resolution.
struct ResolveOutcome {
  ResolveFailure failure = ResolveFailure::None;
  std::int32_t serviceError = 0;                   // with ServiceError: the service's errno
  NetworkFailure network = NetworkFailure::Other;  // with Network
  // When resolved: every file of the share that got a download link, top level first, then folder by
  // folder; at least one.
  std::vector<ShareFile> files;
  FileEntry entry;  // when resolved: the first file, which is all a share of one file holds
  Text shareid;     // when resolved: the share
  Text fileId;      // when resolved: the first file's id

  // What a resolution left out while the rest resolved: folders whose listing failed, folders deeper
  // than the walk goes, files or folders past its count limits, files whose link did not come.
  std::size_t folderCount = 0;  // every folder found
  std::vector<Text> failedFolders;
  std::vector<Text> tooDeepFolders;
  bool countLimitReached = false;
  std::vector<FailedFiles> failedFiles;

  [[nodiscard]] bool Resolved() const { return failure == ResolveFailure::None; }
  // Resolved with nothing left out.
  [[nodiscard]] bool Complete() const {
    return Resolved() && failedFolders.empty() && tooDeepFolders.empty() && !countLimitReached &&
           failedFiles.empty();
  }
};

}  // namespace corvelle
