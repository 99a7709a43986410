#include "resolve_command.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "download/rate_limit.h"
#include "file_delivery.h"
#include "json/json_document.h"
#include "rate_text.h"
#include "resolver/resolve_sequence.h"
#include "resolver/share_resolver.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

constexpr char kProgram[] = "corvelle-resolve";

constexpr char kUsage[] =
    "usage: corvelle-resolve [--password P] [--json] [--input FILE]\n"
    "                        [--download DIR [--connections N] [--limit-rate RATE] |\n"
    "                         --aria2 URL [--aria2-secret S]] LINK...\n"
    "\n"
    "Resolves share links into the file name, size, MD5 and download link of the shared file. All links\n"
    "go through one session, so cookies and identifiers carry over from one link to the next.\n"
    "\n"
    "  --password P      the 4-character extraction password of protected shares (used for every link)\n"
    "  --json            write a JSON array of {\"name\",\"size\",\"md5\",\"link\"} objects instead of "
    "lines\n"
    "  --input FILE      read further links from FILE, one a line; blank lines and lines starting with\n"
    "                    \"#\" are skipped\n"
    "  --download DIR    download each file into DIR (made when missing) and check it against its MD5;\n"
    "                    running the same command again resumes unfinished downloads; a download\n"
    "                    whose link expires goes on over a new one from where it stopped\n"
    "  --connections N   connections per download, 1 to 16 (default 8)\n"
    "  --limit-rate RATE at most RATE bytes a second for all downloads together; K and M suffixes\n"
    "                    for KiB and MiB (default: no limit)\n"
    "  --aria2 URL       hand each file to a running aria2 through its JSON-RPC address, such as\n"
    "                    http://127.0.0.1:6800/jsonrpc\n"
    "  --aria2-secret S  aria2's RPC secret (default: the CORVELLE_ARIA2_SECRET variable)\n"
    "  --help            show this text\n"
    "\n"
    "Without --json each file is one line: name, size in bytes, MD5 and download link, separated by tabs\n"
    "(UTF-8); with --download two more fields follow, the saved file's path and \"verified\" or\n"
    "\"not verified\" (no usable MD5 listed); with --aria2 one more, aria2's GID of the download. The JSON\n"
    "objects gain \"path\" and \"verified\", or \"gid\". Control characters in a line's fields are shown\n"
    "as U+FFFD. While a download runs on a terminal, standard error shows its progress.\n"
    "When the service asks for a captcha, the image is saved to a temporary file named on standard error\n"
    "and the answer is read from standard input; one answer per link.\n"
    "The service's address is https://pan.baidu.com unless CORVELLE_SERVICE_ORIGIN gives another\n"
    "(scheme://host[:port]); SSL_CERT_FILE replaces the trusted certificates.\n"
    "\n"
    "Exit status: 0 every link resolved (and downloaded or handed on), 1 some link failed, 2 usage error.\n";

constexpr int kMinConnections = 1;
constexpr int kMaxConnections = 16;
constexpr int kDefaultConnections = 8;
constexpr char kSecretVariable[] = "CORVELLE_ARIA2_SECRET";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct Options {
  std::optional<std::string> password;
  bool json = false;
  bool help = false;
  std::vector<std::string> links;
  std::vector<std::string> inputFiles;
  std::optional<std::filesystem::path> downloadFolder;
  std::optional<int> connections;
  std::optional<std::int64_t> limitRate;
  std::optional<std::string> aria2Url;
  std::optional<std::string> aria2Secret;
};

std::optional<int> ReadConnections(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < kMinConnections ||
      value > kMaxConnections)
    return std::nullopt;
  return value;
}

// False on a usage error.
bool ParseArguments(const std::vector<std::string>& args, Options& options) {
  bool onlyLinks = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (onlyLinks || arg.empty() || arg[0] != '-') {
      options.links.push_back(arg);
    } else if (arg == "--") {
      onlyLinks = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--password" && hasValue) {
      options.password = args[++i];
    } else if (arg == "--input" && hasValue) {
      options.inputFiles.push_back(args[++i]);
    } else if (arg == "--download" && hasValue && !args[i + 1].empty()) {
      options.downloadFolder = args[++i];
    } else if (arg == "--connections" && hasValue) {
      options.connections = ReadConnections(args[++i]);
      if (!options.connections) return false;
    } else if (arg == "--limit-rate" && hasValue) {
      options.limitRate = ReadRate(args[++i]);
      if (!options.limitRate) return false;
    } else if (arg == "--aria2" && hasValue && !args[i + 1].empty()) {
      options.aria2Url = args[++i];
    } else if (arg == "--aria2-secret" && hasValue) {
      options.aria2Secret = args[++i];
    } else {
      return false;
    }
  }
  if (options.help) return true;
  // Both would fill the same output field; the options of one are no use without it.
  if (options.downloadFolder && options.aria2Url) return false;
  if ((options.connections || options.limitRate) && !options.downloadFolder) return false;
  if (options.aria2Secret && !options.aria2Url) return false;
  return !options.links.empty() || !options.inputFiles.empty();
}

// Appends the links of a list file; false when it cannot be read.
bool ReadLinkFile(const std::string& path, std::vector<std::string>& links) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    links.push_back(line.substr(first, last - first + 1));
  }
  return !file.bad();
}

void ReportFailure(std::ostream& err, const std::string& link, const std::string& why) {
  err << kProgram << ": " << link << ": " << why << "\n";
}

// The extension a picture viewer expects for the image's format.
std::string_view ImageExtension(const Bytes& image) {
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return image.size() >= magic.size() && std::equal(magic.begin(), magic.end(), image.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return ".jpg";
  if (starts({'G', 'I', 'F', '8'})) return ".gif";
  if (starts({'B', 'M'})) return ".bmp";
  return ".png";
}

// Writes the image to a new temporary file; its path, or empty when no file could be made.
std::string SaveCaptcha(const Bytes& image) {
  const std::string_view extension = ImageExtension(image);
  std::string path = (std::filesystem::temp_directory_path() / "corvelle-captcha-XXXXXX").string();
  path += extension;
  const int fd = mkstemps(path.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  close(fd);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return file ? path : std::string();
}

// Why a link failed, in the command's words.
std::string FailureMessage(const ResolveOutcome& outcome) {
  switch (outcome.failure) {
    case ResolveFailure::None:
      return "";
    case ResolveFailure::NotAShareLink:
      return "not a share link";
    case ResolveFailure::PasswordRequired:
    case ResolveFailure::PasswordLength:
    case ResolveFailure::ShareUnavailable:
      return "share page not usable";
    case ResolveFailure::PasswordWrong:
      return "password check failed";
    case ResolveFailure::ServiceError:
      return "service error " + std::to_string(outcome.serviceError);
    case ResolveFailure::ReplyUnusable:
    case ResolveFailure::Network:
      return "reply not usable";
    case ResolveFailure::NoDownloadLink:
      return "reply lists no file";
    case ResolveFailure::CaptchaWrong:
      return "captcha answer was wrong";
    case ResolveFailure::Cancelled:
      return "captcha not answered";
  }
  return "";
}

class LinkResolver {
 public:
  LinkResolver(const CaptchaPrompt& prompt, std::ostream& err) : prompt_(prompt), err_(err) {}

  // The file of one share, or nothing after saying on `err` which step failed.
  std::optional<FileEntry> Resolve(const std::string& link, const std::optional<std::string>& password) {
    const ResolveCallbacks callbacks{[this](const Bytes& image) { return AskCaptcha(image); }, {}};
    ResolveOutcome outcome =
        ResolveShare(resolver_, Utf8ToText(link), Utf8ToText(password.value_or("")), callbacks);
    if (!outcome.Resolved()) {
      ReportFailure(err_, link, FailureMessage(outcome));
      return std::nullopt;
    }
    return std::move(outcome.entry);
  }

 private:
  std::optional<Text> AskCaptcha(const Bytes& image) {
    const std::string path = image.empty() ? std::string() : SaveCaptcha(image);
    if (path.empty()) err_ << kProgram << ": the captcha image could not be fetched; answer anyway\n";
    std::optional<std::string> answer = prompt_(path);
    if (!path.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    if (!answer) return std::nullopt;
    return Utf8ToText(*answer);
  }

  const CaptchaPrompt& prompt_;
  std::ostream& err_;
  ShareResolver resolver_;
};

// One resolved file and what became of it.
struct ResolvedFile {
  FileEntry entry;
  Delivery delivery;
};

// A field of a tab-separated line: a control character in a name or link the service sent must not
// start a field or a line of its own.
std::string LineField(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

void WriteLines(const std::vector<ResolvedFile>& files, std::ostream& out) {
  for (const auto& [file, delivery] : files) {
    out << LineField(TextToUtf8(file.file_name)) << '\t' << file.size << '\t'
        << LineField(TextToUtf8(file.md5)) << '\t' << LineField(TextToUtf8(file.dlink));
    if (delivery.path)
      out << '\t' << LineField(*delivery.path) << '\t' << (delivery.verified ? "verified" : "not verified");
    if (delivery.gid) out << '\t' << LineField(*delivery.gid);
    out << '\n';
  }
}

void WriteJson(const std::vector<ResolvedFile>& files, std::ostream& out) {
  JsonDocument list;
  (void)list.Load("[]", true);
  for (const auto& [file, delivery] : files) {
    JsonDocument item = list.NewObject();
    (void)item.SetStringW(u"name", TextToUtf16(file.file_name));
    (void)item.SetInteger("size", file.size);
    (void)item.SetString("md5", file.md5);
    (void)item.SetString("link", file.dlink);
    if (delivery.path) {
      (void)item.SetStringW(u"path", Utf8ToUtf16(*delivery.path));
      (void)item.SetBoolean("verified", delivery.verified);
    }
    if (delivery.gid) (void)item.SetStringW(u"gid", Utf8ToUtf16(*delivery.gid));
    (void)list.Append({}, item);
  }
  // Through UTF-16 straight to UTF-8, so no character takes a detour through code page 936.
  out << Utf16ToUtf8(list.ToTextW()) << '\n';
}

}  // namespace

int RunResolveCommand(const std::vector<std::string>& args, const CaptchaPrompt& prompt, std::ostream& out,
                      std::ostream& err, bool showProgress) {
  Options options;
  if (!ParseArguments(args, options)) {
    err << kUsage;
    return kResolveUsageError;
  }
  if (options.help) {
    out << kUsage;
    return kResolveAllResolved;
  }
  std::vector<std::string> links = options.links;
  for (const std::string& path : options.inputFiles) {
    if (!ReadLinkFile(path, links)) {
      err << kProgram << ": cannot read the link list " << path << "\n";
      return kResolveUsageError;
    }
  }
  std::optional<Aria2Client> aria2;
  if (options.aria2Url) {
    const char* secret = std::getenv(kSecretVariable);
    aria2.emplace(*options.aria2Url, options.aria2Secret.value_or(secret != nullptr ? secret : ""));
  }

  LinkResolver resolver(prompt, err);
  DownloadSettings downloadSettings;
  if (options.limitRate) downloadSettings.rateLimit = std::make_shared<RateLimit>(*options.limitRate);
  std::vector<ResolvedFile> files;
  bool allDone = true;
  for (const std::string& link : links) {
    std::optional<FileEntry> file = resolver.Resolve(link, options.password);
    if (!file) {
      allDone = false;
      continue;
    }
    Delivery delivery;
    delivery.ok = true;
    if (options.downloadFolder) {
      downloadSettings.renew = [&] { return resolver.Resolve(link, options.password); };
      delivery =
          DownloadFile(*file, *options.downloadFolder, options.connections.value_or(kDefaultConnections),
                       showProgress ? &err : nullptr, downloadSettings);
    } else if (aria2) {
      delivery = HandToAria2(*file, *aria2);
    }
    if (!delivery.ok) {
      ReportFailure(err, link, delivery.failure);
      allDone = false;
      continue;
    }
    files.push_back({std::move(*file), std::move(delivery)});
  }
  if (options.json) {
    WriteJson(files, out);
  } else {
    WriteLines(files, out);
  }
  return allDone ? kResolveAllResolved : kResolveSomeFailed;
}

}  // namespace corvelle
