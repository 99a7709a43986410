#pragma once

#include <cstdint>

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
  CaptchaWrong,      // the service refused the captcha answer
  Network,           // the service could not be reached (`network` says why)
  Cancelled,         // the run was stopped, or no captcha answer came
};

// Why the service could not be reached.
enum class NetworkFailure { Refused, NameNotFound, Tls, TimedOut, Other };

// The result of one resolution.
struct ResolveOutcome {
  ResolveFailure failure = ResolveFailure::None;
  std::int32_t serviceError = 0;                   // with ServiceError: the service's errno
  NetworkFailure network = NetworkFailure::Other;  // with Network
  FileEntry entry;                                 // when resolved
  // When resolved: the share and the file within it, which name the file whatever download link the
  // service hands out this time.
  Text shareid;
  Text fileId;

  [[nodiscard]] bool Resolved() const { return failure == ResolveFailure::None; }
};

}  // namespace corvelle
