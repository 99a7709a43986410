#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvelle {

// Asked once per captcha: gets the path of the saved captcha image, answers what the user read in it
// (UTF-8), or nothing when no answer can be had.
using CaptchaPrompt = std::function<std::optional<std::string>(const std::string& imagePath)>;

// Exit statuses of the command.
inline constexpr int kResolveAllResolved = 0;
inline constexpr int kResolveSomeFailed = 1;
inline constexpr int kResolveUsageError = 2;

// corvelle-resolve [--password P] [--json] [--input FILE] [--download DIR [--connections N] |
// --aria2 URL [--aria2-secret S]] LINK...: resolves every link with one resolver, so cookies and
// identifiers carry over from link to link as in the window, and downloads each file or hands it to
// aria2 when asked. Every file of a share counts, its folders walked. Writes one line per file (path
// inside the share, size, MD5, link, then the saved path and "verified"/"not verified", or aria2's
// GID; tab-separated UTF-8) or a JSON array to `out`, and what failed or was left out (folders,
// batches of files, limits) and why to `err`. With `showProgress` (standard error is a terminal) a running
// download redraws one progress line on `err`. `args` excludes the program name.
int RunResolveCommand(const std::vector<std::string>& args, const CaptchaPrompt& prompt, std::ostream& out,
                      std::ostream& err, bool showProgress = false);

}  // namespace corvelle
