/*
 * Runs the corvelle-resolve command. It parses options with CLI11, gathers share links from the
 * arguments and list files, resolves each with one ShareResolver, and writes results or failures
 * through a ResultWriter. Each resolved file is then downloaded with its own DownloadEngine,
 * handed to aria2, or only listed. A CommandStop, when given, watches the resolver for the whole
 * run and each engine while it runs, and the loops check it between links and between files.
 * Captcha images go to a temporary file that is removed once the caller's prompt has answered.
 */
#include "resolve_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "aria2_secret_warning.h"
#include "command_stop.h"
#include "download/rate_limit.h"
#include "failure_codes.h"
#include "file_delivery.h"
#include "rate_text.h"
#include "resolver/resolve_sequence.h"
#include "resolver/share_link_reader.h"
#include "resolver/share_listing.h"
#include "resolver/share_resolver.h"
#include "result_writer.h"
#include "shown_text.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

// Prefix of every message written to err, and the name given to the CLI11 app.
constexpr char kProgram[] = "corvelle-resolve";

// A usage error shows the synopsis alone, so the mistake stays on screen instead of above the whole help.
constexpr char kSynopsis[] =
    "Usage: corvelle-resolve [--password P] [--json] [--input FILE]\n"
    "                        [--download DIR [--connections N] [--limit-rate RATE] |\n"
    "                         --aria2 URL [--aria2-secret S]] LINK...\n";

// Printed after kSynopsis on out for --help, which returns status 0.
constexpr char kDescription[] =
    "\n"
    "Resolves share links into the name, size, MD5 and download link of every file a share holds, its\n"
    "folders included. All links go through one session, so cookies and identifiers carry over from one\n"
    "link to the next.\n"
    "\n"
    "Links are taken as people pass them on: each LINK argument and each --input file is read for the\n"
    "share links it holds (\"https://\" may be left out), each with the password written after it: on\n"
    "the link as ?pwd=CODE, as the next word on its line (\"LINK CODE\"), or after \"提取码\", \"密码\",\n"
    "\"访问码\" or \"code\" and a colon or blank, anywhere up to the next link (chat text).\n"
    "\n"
    "  --password P      the 4-character extraction password for links that carry none\n"
    "  --json            write a JSON array of {\"name\",\"size\",\"md5\",\"link\",\"share_path\"} objects\n"
    "                    instead of lines\n"
    "  --input FILE      read further links from FILE, as one text; lines starting with \"#\" are left "
    "out\n"
    "  --download DIR    download each file into DIR (made when missing), in the share's folders, and\n"
    "                    check it against its MD5; running the same command again resumes unfinished\n"
    "                    downloads; a download whose link expires goes on over a new one from where it\n"
    "                    stopped\n"
    "  --connections N   connections per download, 1 to 16 (default 8)\n"
    "  --limit-rate RATE at most RATE bytes a second for all downloads together; K and M suffixes\n"
    "                    for KiB and MiB (default: no limit)\n"
    "  --aria2 URL       hand each file to a running aria2 through its JSON-RPC address, such as\n"
    "                    http://127.0.0.1:6800/jsonrpc\n"
    "  --aria2-secret S  aria2's RPC secret (default: the CORVELLE_ARIA2_SECRET variable)\n"
    "  --help            show this text\n"
    "\n"
    "Without --json each file is one line: its path inside the share (\"folder/sub/name.ext\"; the name for\n"
    "a file at the top level), size in bytes, MD5 and download link, separated by tabs\n"
    "(UTF-8); with --download two more fields follow, the saved file's path and \"verified\" or\n"
    "\"not verified\" (no usable MD5 listed); with --aria2 one more, aria2's GID of the download. The JSON\n"
    "objects gain \"path\" and \"verified\", or \"gid\". Control characters in a line's fields are shown\n"
    "as U+FFFD. Each result is written as soon as its link is done. While a download runs on a terminal,\n"
    "standard error shows its progress.\n"
    "When the service asks for a captcha, the image is saved to a temporary file named on standard error\n"
    "and the answer is read from standard input; one answer per request that asks for one (a share's\n"
    "links are asked 100 files at a time).\n"
    "Folders are listed down to 20 levels below the top, and at most 10000 files a share; what is left\n"
    "out, and every folder that could not be listed, is reported like a failure.\n"
    "The service's address is https://pan.baidu.com unless CORVELLE_SERVICE_ORIGIN gives another\n"
    "(scheme://host[:port]); SSL_CERT_FILE replaces the trusted certificates.\n"
    "\n"
    "A link that fails is one line on standard error saying why; with --json it is an object\n"
    "{\"link\", \"error\", \"message\"} of the array, \"error\" one of:\n"
    "  not-a-share-link     the text holds no share link; nothing was sent\n"
    "  password-required    the share is protected and no password was given\n"
    "  password-wrong       the service refused the password\n"
    "  password-length      the password given is not 4 characters (it is never sent)\n"
    "  share-unavailable    the share page has no share on it (removed, expired, mistyped)\n"
    "  service-error        the service answered with an error number (in the message)\n"
    "  reply-unusable       the service's reply could not be read\n"
    "  no-download-link     the reply lists no download link\n"
    "  no-files             the share holds no file (or none in the folders that could be listed)\n"
    "  folder-failed        a folder of the share could not be listed; the other files are there\n"
    "  left-out             folders or files past the walk's limits were left out\n"
    "  captcha-wrong        the captcha answer was wrong\n"
    "  network              the service could not be reached (refused, name not found, TLS, timed out)\n"
    "  download-failed      the download failed; the partial file is kept and resumes next time\n"
    "  verification-failed  the downloaded file does not have the listed MD5\n"
    "  aria2-failed         aria2 did not take the file\n"
    "  cancelled            stopped before the link was done (Ctrl-C, no captcha answer)\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the request or download in flight, keeps the partial file for the\n"
    "next run, says \"interrupted\" and exits with 130 or 143.\n"
    "Exit status: 0 every file of every link resolved (and downloaded or handed on), 1 some link, folder\n"
    "or file failed or was left out, 2 usage error.\n";

// Bounds enforced by CLI11's Range check on --connections; kDefaultConnections applies when the
// option is absent.
constexpr int kMinConnections = 1;
constexpr int kMaxConnections = 16;
constexpr int kDefaultConnections = 8;
// Read only when --aria2 is given and --aria2-secret is not.
constexpr char kSecretVariable[] = "CORVELLE_ARIA2_SECRET";

// Filled by ParseArguments. Optionals stay empty for options not given, and limitRate is derived
// from limitRateText after CLI11 has finished.
struct Options {
  std::optional<std::string> password;
  bool json = false;
  bool help = false;
  std::vector<std::string> links;
  std::vector<std::string> inputFiles;
  std::optional<std::string> downloadFolder;
  std::optional<int> connections;
  std::optional<std::string> limitRateText;
  std::optional<std::int64_t> limitRate;
  std::optional<std::string> aria2Url;
  std::optional<std::string> aria2Secret;
};

// False on a usage error, with what is wrong in `problem`. CLI11 reports those by exception; none leaves
// this function.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& problem) {
  CLI::App app(kProgram);
  app.set_help_flag();  // our own --help text, below
  app.allow_extras(false);
  // A plain flag. When it is set, ParseArguments returns true before the rate, empty-value and
  // no-links checks, so --help alone is accepted.
  app.add_flag("--help", options.help);
  app.add_flag("--json", options.json);
  app.add_option("--password", options.password);
  // allow_extra_args(false) makes each --input take a single path, so the words after it go to
  // links; several files need the option repeated.
  app.add_option("--input", options.inputFiles)->allow_extra_args(false);
  auto* download = app.add_option("--download", options.downloadFolder);
  auto* connections = app.add_option("--connections", options.connections)
                          ->check(CLI::Range(kMinConnections, kMaxConnections));
  auto* limitRate = app.add_option("--limit-rate", options.limitRateText);
  auto* aria2 = app.add_option("--aria2", options.aria2Url);
  auto* secret = app.add_option("--aria2-secret", options.aria2Secret);
  // Positional: every word not taken by an option lands here.
  app.add_option("links", options.links);
  // Both would fill the same output field; the options of one are no use without it.
  download->excludes(aria2);
  // These needs and excludes rules turn wrong combinations into ParseErrors, which are caught
  // below like any other usage error.
  connections->needs(download);
  limitRate->needs(download);
  secret->needs(aria2);

  // CLI11 wants the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    problem = error.what();
    return false;
  }
  if (options.help) return true;
  // The rate is checked here with ReadRate, which gives its own message on failure. For example,
  // "2M" becomes 2097152.
  if (options.limitRateText) {
    options.limitRate = ReadRate(*options.limitRateText);
    if (!options.limitRate) {
      problem = "--limit-rate takes bytes a second, with K or M for KiB or MiB";
      return false;
    }
  }
  // CLI11 accepts an empty string as a value, so --download "" or --aria2 "" is rejected here.
  if ((options.downloadFolder && options.downloadFolder->empty()) ||
      (options.aria2Url && options.aria2Url->empty())) {
    problem = "--download and --aria2 need a value";
    return false;
  }
  // Links may come from positional words or from --input files; with neither there would be
  // nothing to resolve.
  if (options.links.empty() && options.inputFiles.empty()) {
    problem = "no links given";
    return false;
  }
  return true;
}

// The text of a list file without its comment lines; nothing when it cannot be read.
std::optional<std::string> ReadLinkFile(const std::string& path) {
  std::error_code error;
  // Directories are refused before opening. is_directory with an error_code does not throw, and
  // when it cannot tell, the open below decides.
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  // Lines whose first non-blank character is '#' are dropped. Other lines are kept whole, each
  // ended with '\n', so an unterminated last line also gets one.
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] == '#') continue;
    text += line;
    text += '\n';
  }
  // Only bad() counts as a read error; the eof and fail bits that end the getline loop are normal.
  if (file.bad()) return std::nullopt;
  return text;
}

// One link to resolve: as read from the arguments, or text that holds none (which fails as such).
struct LinkToResolve {
  std::string given;  // what the user wrote, for the messages
  // Empty when the text held no share link; the run loop then reports NotAShareLink for this
  // entry.
  std::optional<FoundShareLink> found;
};

// Arguments pass reportNone as true, so an argument with no link becomes one failing entry
// carrying its whole text; list files pass false and add nothing in that case. Text with several
// links yields one entry per link, with given set to the link text found.
void AddLinksOf(std::string_view text, bool reportNone, std::vector<LinkToResolve>& links) {
  const std::vector<FoundShareLink> found = ReadShareLinks(text);
  if (found.empty() && reportNone) links.push_back({std::string(text), std::nullopt});
  for (const FoundShareLink& link : found) links.push_back({link.link, link});
}

// The extension a picture viewer expects for the image's format.
std::string_view ImageExtension(const Bytes& image) {
  // True when the image begins with all of magic's bytes; an image shorter than magic never
  // matches.
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return image.size() >= magic.size() && std::equal(magic.begin(), magic.end(), image.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return ".jpg";
  if (starts({'G', 'I', 'F', '8'})) return ".gif";
  if (starts({'B', 'M'})) return ".bmp";
  // PNG is the fallback for any unrecognised header, including an empty image.
  return ".png";
}

// Writes the image to a new temporary file; its path, or empty when no file could be made.
std::string SaveCaptcha(const Bytes& image) {
  const std::string_view extension = ImageExtension(image);
  // mkstemps replaces the six X's and keeps the extension as the suffix. For example, ".jpg" gives
  // a suffix length of 4 after "XXXXXX".
  std::string path = (std::filesystem::temp_directory_path() / "corvelle-captcha-XXXXXX").string();
  path += extension;
  const int fd = mkstemps(path.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  // Only the unique name is needed from mkstemps; the file is reopened as a stream to write the
  // bytes.
  close(fd);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Returns an empty path when the write failed, so the caller handles it like an image that could
  // not be saved.
  return file ? path : std::string();
}

// Reports what a resolution left out: the folders that could not be listed, what the walk's limits
// left out and, for a share of more than one file, the files whose link did not come (a share of one
// file fails as a whole instead, with the reason). True when nothing was.
bool ReportLeftOut(const std::string& link, const ResolveOutcome& outcome, ResultWriter& writer) {
  for (const Text& folder : outcome.failedFolders)
    writer.Failed(link, kFolderFailedCode, "folder \"" + TextToUtf8(folder) + "\" could not be listed");
  for (const Text& folder : outcome.tooDeepFolders)
    writer.Failed(link, kLeftOutCode,
                  "folder \"" + TextToUtf8(folder) + "\" left out: deeper than " +
                      std::to_string(kMaxFolderDepth) + " levels");
  if (outcome.countLimitReached)
    writer.Failed(link, kLeftOutCode,
                  "more than " + std::to_string(kMaxShareFiles) + " files or " +
                      std::to_string(kMaxShareFolders) + " folders: the rest left out");
  // Counts resolved and failed files together. One resolved file and one failed path give 2, so
  // that failure is reported here. A lone failing file gives 1 and is left to the whole-link
  // failure in the caller.
  std::size_t files = outcome.files.size();
  for (const FailedFiles& failed : outcome.failedFiles) files += failed.sharePaths.size();
  if (files > 1) {
    for (const FailedFiles& failed : outcome.failedFiles) {
      // A throwaway outcome carrying only the failure fields, so FailureMessage can phrase the
      // failure as it would for a whole link.
      ResolveOutcome reason;
      reason.failure = failed.failure;
      reason.serviceError = failed.serviceError;
      writer.Failed(link, FailureCode(failed.failure),
                    FilesNamed(failed.sharePaths) + ": " + FailureMessage(reason));
    }
  }
  // The return value comes from Complete() alone; the reports above only write messages.
  return outcome.Complete();
}

// The captcha turn on the command line: the picture saved where the user can open it, the answer asked
// for through the prompt.
std::optional<Text> AskCaptcha(const Bytes& image, const CaptchaPrompt& prompt, std::ostream& err) {
  // An empty image skips saving. The prompt then gets an empty path, after the warning below.
  const std::string path = image.empty() ? std::string() : SaveCaptcha(image);
  if (path.empty()) err << kProgram << ": the captcha image could not be fetched; answer anyway\n";
  const std::optional<std::string> answer = prompt(path);
  if (!path.empty()) {
    std::error_code ignored;
    // Removed whether or not an answer came; a failure to remove the file is ignored.
    std::filesystem::remove(path, ignored);
  }
  // When the prompt gives no answer, for example after a stop or at the end of input, no Text is
  // returned.
  if (!answer) return std::nullopt;
  return Utf8ToText(*answer);
}

}  // namespace

int RunResolveCommand(const std::vector<std::string>& args, const CaptchaPrompt& prompt, std::ostream& out,
                      std::ostream& err, bool showProgress, CommandStop* stop) {
  Options options;
  // A usage error prints the problem and the short synopsis on err, then returns 2 before any link
  // is read.
  if (std::string problem; !ParseArguments(args, options, problem)) {
    err << kProgram << ": " << problem << "\n" << kSynopsis << "Try 'corvelle-resolve --help' for more.\n";
    return kResolveUsageError;
  }
  if (options.help) {
    out << kSynopsis << kDescription;
    return kResolveAllResolved;
  }
  std::vector<LinkToResolve> links;
  // Argument links come first and list-file links after them, each in the order found.
  for (const std::string& arg : options.links) AddLinksOf(arg, true, links);
  for (const std::string& path : options.inputFiles) {
    const std::optional<std::string> text = ReadLinkFile(path);
    if (!text) {
      err << kProgram << ": cannot read the link list " << path << "\n";
      // An unreadable list file stops the whole run as a usage error before anything is resolved.
      return kResolveUsageError;
    }
    AddLinksOf(*text, false, links);
  }
  std::optional<Aria2Client> aria2;
  if (options.aria2Url) {
    const char* variable = std::getenv(kSecretVariable);
    // --aria2-secret wins over the environment variable; with neither, the secret is empty.
    const std::string secret = options.aria2Secret.value_or(variable != nullptr ? variable : "");
    aria2.emplace(*options.aria2Url, secret);
    // Only a warning: the client has already been made and the run goes on.
    if (const auto host = SecretExposedTo(*options.aria2Url, secret)) {
      err << kProgram << ": warning: the aria2 secret travels unencrypted over plain HTTP to "
          << ShownText(*host) << "\n";
    }
  }

  ShareResolver resolver;
  // Watched for the whole run and unwatched after the loop, before the resolver goes out of scope.
  if (stop != nullptr) stop->Watch(&resolver);
  // The first member answers captchas through the caller's prompt; the second is left default.
  const ResolveCallbacks callbacks{
      [&](const Bytes& image) { return AskCaptcha(image, prompt, err); },
      {},
  };
  ResultWriter writer(out, err, options.json);
  DownloadSettings downloadSettings;
  // One RateLimit is shared by every download, so the limit applies to all of them together; there
  // is none when no rate was given.
  if (options.limitRate) downloadSettings.rateLimit = std::make_shared<RateLimit>(*options.limitRate);
  bool anyFailed = false;
  for (const LinkToResolve& link : links) {
    // Checked before each link, so no new link starts after a stop.
    if (stop != nullptr && stop->Requested()) break;
    const auto fail = [&](std::string_view code, std::string_view message) {
      writer.Failed(link.given, code, message);
      anyFailed = true;
    };
    if (!link.found) {
      ResolveOutcome noLink;
      noLink.failure = ResolveFailure::NotAShareLink;
      fail(FailureCode(noLink.failure), FailureMessage(noLink));
      continue;
    }
    const std::string& password =
        link.found->password.empty() ? options.password.value_or("") : link.found->password;
    const ResolveOutcome outcome =
        ResolveShare(resolver, Utf8ToText(link.found->link), Utf8ToText(password), callbacks);
    // Left-out parts are reported, and the run marked as failed, even when the share resolved; its
    // files are still delivered.
    if (!ReportLeftOut(link.given, outcome, writer)) anyFailed = true;
    if (!outcome.Resolved()) {
      fail(FailureCode(outcome.failure), FailureMessage(outcome));
      continue;
    }
    for (const ShareFile& file : outcome.files) {
      if (stop != nullptr && stop->Requested()) break;
      Delivery delivery;
      // Starts as ok so that, with neither --download nor --aria2, every resolved file is simply
      // listed.
      delivery.ok = true;
      if (options.downloadFolder) {
        // A new engine for each file. It is watched by stop only while DownloadFile runs and
        // unwatched before it goes out of scope.
        DownloadEngine engine;
        if (stop != nullptr) stop->Watch(&engine);
        // An expired link is replaced by asking the share for the same file again, with the same password.
        downloadSettings.renew = [&]() -> std::optional<FileEntry> {
          ResolveOutcome renewed =
              ResolveShareFile(resolver, Utf8ToText(link.found->link), Utf8ToText(password), file, callbacks);
          if (!renewed.Resolved()) return std::nullopt;
          return std::move(renewed.entry);
        };
        delivery = DownloadFile(file.entry, *options.downloadFolder,
                                options.connections.value_or(kDefaultConnections),
                                showProgress ? &err : nullptr, engine, downloadSettings);
        if (stop != nullptr) stop->Watch(static_cast<DownloadEngine*>(nullptr));
      } else if (aria2) {
        delivery = HandToAria2(file.entry, *aria2);
      }
      if (!delivery.ok) {
        // Among several files, which one.
        fail(FailureCode(delivery.failed), outcome.files.size() > 1
                                               ? TextToUtf8(file.entry.share_path) + ": " + delivery.failure
                                               : delivery.failure);
        continue;
      }
      // Written as soon as the file is delivered, not at the end of the run.
      writer.Resolved(file.entry, delivery);
    }
  }
  // Called even when a stop broke out of the loops, so the output already written is finished.
  writer.Finish();
  // Cleared before the resolver, a local of this function, is destroyed.
  if (stop != nullptr) stop->Watch(static_cast<ShareResolver*>(nullptr));
  if (stop != nullptr && stop->Requested()) {
    err << kProgram << ": interrupted\n" << std::flush;
    // The stop's own status, such as 130 for SIGINT through main, replaces 0 or 1.
    return *stop->Requested();
  }
  return anyFailed ? kResolveSomeFailed : kResolveAllResolved;
}

}  // namespace corvelle
