#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvelle {

class CommandStop;

// Asked once per captcha: gets the path of the saved captcha image, answers what the user read in it
// (UTF-8), or nothing when no answer can be had.
using CaptchaPrompt = std::function<std::optional<std::string>(const std::string& imagePath)>;

// Exit statuses of the command; a stop by a signal returns the status its CommandStop was given
// (130 for SIGINT, 143 for SIGTERM).
inline constexpr int kResolveAllResolved = 0;
inline constexpr int kResolveSomeFailed = 1;
inline constexpr int kResolveUsageError = 2;

// corvelle-resolve [--password P] [--json] [--input FILE] [--download DIR [--connections N] |
// --aria2 URL [--aria2-secret S]] LINK...: reads the share links (each with its own password where one
// is written with it) out of every LINK argument and every --input file, resolves them with one
// resolver, so cookies and identifiers carry over from link to link as in the window, and downloads
// each file or hands it to aria2 when asked. Writes one line per file (name, size, MD5, link, then the
// saved path and "verified"/"not verified", or aria2's GID; tab-separated UTF-8) or a JSON array of
// files and failures to `out`, each as soon as it is known, and what failed and why to `err`. With
// `showProgress` (standard error is a terminal) a running download redraws one progress line on `err`.
// `stop`, when given, lets another thread end the run. `args` excludes the program name.
int RunResolveCommand(const std::vector<std::string>& args, const CaptchaPrompt& prompt, std::ostream& out,
                      std::ostream& err, bool showProgress = false, CommandStop* stop = nullptr);

}  // namespace corvelle
