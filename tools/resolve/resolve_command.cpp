#include "resolve_command.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "file_delivery.h"
#include "json/json_document.h"
#include "resolver/resolve_sequence.h"
#include "resolver/share_listing.h"
#include "resolver/share_resolver.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

constexpr char kProgram[] = "corvelle-resolve";

constexpr char kUsage[] =
    "usage: corvelle-resolve [--password P] [--json] [--input FILE]\n"
    "                        [--download DIR [--connections N] | --aria2 URL [--aria2-secret S]] LINK...\n"
    "\n"
    "Resolves share links into the name, size, MD5 and download link of every file a share holds, its\n"
    "folders included. All links go through one session, so cookies and identifiers carry over from one\n"
    "link to the next.\n"
    "\n"
    "  --password P      the 4-character extraction password of protected shares (used for every link)\n"
    "  --json            write a JSON array of {\"name\",\"size\",\"md5\",\"link\",\"share_path\"} objects\n"
    "                    instead of lines\n"
    "  --input FILE      read further links from FILE, one a line; blank lines and lines starting with\n"
    "                    \"#\" are skipped\n"
    "  --download DIR    download each file into DIR (made when missing), in the share's folders, and\n"
    "                    check it against its MD5; running the same command again resumes unfinished\n"
    "                    downloads\n"
    "  --connections N   connections per download, 1 to 16 (default 8)\n"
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
    "as U+FFFD. While a download runs on a terminal, standard error shows its progress.\n"
    "When the service asks for a captcha, the image is saved to a temporary file named on standard error\n"
    "and the answer is read from standard input; one answer per request that asks for one (a share's\n"
    "links are asked 100 files at a time).\n"
    "Folders are listed down to 20 levels below the top, and at most 10000 files a share; what is left\n"
    "out, and every folder that could not be listed, is named on standard error.\n"
    "The service's address is https://pan.baidu.com unless CORVELLE_SERVICE_ORIGIN gives another\n"
    "(scheme://host[:port]); SSL_CERT_FILE replaces the trusted certificates.\n"
    "\n"
    "Exit status: 0 every file of every link resolved (and downloaded or handed on), 1 some link, folder\n"
    "or file failed or was left out, 2 usage error.\n";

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
  if (options.connections && !options.downloadFolder) return false;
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

// Why a link, or files of its share, failed, in the command's words.
std::string FailureMessage(ResolveFailure failure, std::int32_t serviceError) {
  switch (failure) {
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
      return "service error " + std::to_string(serviceError);
    case ResolveFailure::ReplyUnusable:
    case ResolveFailure::Network:
      return "reply not usable";
    case ResolveFailure::NoDownloadLink:
      return "reply lists no file";
    case ResolveFailure::NoFiles:
      return "share holds no file";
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

  // Every file of one share that got a link, appended to `files`. False after saying on `err` what
  // failed or was left out; the files that came are kept all the same.
  bool Resolve(const std::string& link, const std::optional<std::string>& password,
               std::vector<FileEntry>& files) {
    const ResolveCallbacks callbacks{[this](const Bytes& image) { return AskCaptcha(image); }, {}};
    ResolveOutcome outcome =
        ResolveShare(resolver_, Utf8ToText(link), Utf8ToText(password.value_or("")), callbacks);
    ReportLeftOut(link, outcome);
    if (!outcome.Resolved()) {
      ReportFailure(err_, link, FailureMessage(outcome.failure, outcome.serviceError));
      return false;
    }
    for (ShareFile& file : outcome.files) files.push_back(std::move(file.entry));
    return outcome.Complete();
  }

 private:
  // Names the folders that could not be listed, what a limit left out and, for a share of more than
  // one file, the files whose link did not come (a share of one file says only why, as it always did).
  void ReportLeftOut(const std::string& link, const ResolveOutcome& outcome) {
    for (const Text& folder : outcome.failedFolders)
      ReportFailure(err_, link, "folder \"" + TextToUtf8(folder) + "\" could not be listed");
    for (const Text& folder : outcome.tooDeepFolders)
      ReportFailure(err_, link,
                    "folder \"" + TextToUtf8(folder) + "\" left out: deeper than " +
                        std::to_string(kMaxFolderDepth) + " levels");
    if (outcome.countLimitReached)
      ReportFailure(err_, link,
                    "more than " + std::to_string(kMaxShareFiles) + " files or " +
                        std::to_string(kMaxShareFolders) + " folders: the rest left out");
    std::size_t files = outcome.files.size();
    for (const FailedFiles& failed : outcome.failedFiles) files += failed.sharePaths.size();
    if (files <= 1) return;
    for (const FailedFiles& failed : outcome.failedFiles)
      ReportFailure(
          err_, link,
          FilesNamed(failed.sharePaths) + ": " + FailureMessage(failed.failure, failed.serviceError));
  }

  // "3 files (a/x.txt, a/y.txt, b.txt)", the list cut short after a few.
  static std::string FilesNamed(const std::vector<Text>& sharePaths) {
    constexpr std::size_t kNamed = 3;
    std::string out = std::to_string(sharePaths.size()) + (sharePaths.size() == 1 ? " file (" : " files (");
    for (std::size_t i = 0; i < sharePaths.size() && i < kNamed; ++i)
      out += (i == 0 ? "" : ", ") + TextToUtf8(sharePaths[i]);
    return out + (sharePaths.size() > kNamed ? ", ...)" : ")");
  }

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

// Where the file lies inside its share; its name when nothing set a path.
const Text& SharePathOf(const FileEntry& file) {
  return file.share_path.empty() ? file.file_name : file.share_path;
}

void WriteLines(const std::vector<ResolvedFile>& files, std::ostream& out) {
  for (const auto& [file, delivery] : files) {
    out << LineField(TextToUtf8(SharePathOf(file))) << '\t' << file.size << '\t'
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
    (void)item.SetStringW(u"share_path", TextToUtf16(SharePathOf(file)));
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
  std::vector<ResolvedFile> files;
  bool allDone = true;
  for (const std::string& link : links) {
    std::vector<FileEntry> shared;
    if (!resolver.Resolve(link, options.password, shared)) allDone = false;
    for (FileEntry& file : shared) {
      Delivery delivery;
      delivery.ok = true;
      if (options.downloadFolder) {
        delivery =
            DownloadFile(file, *options.downloadFolder, options.connections.value_or(kDefaultConnections),
                         showProgress ? &err : nullptr);
      } else if (aria2) {
        delivery = HandToAria2(file, *aria2);
      }
      if (!delivery.ok) {
        ReportFailure(
            err, link,
            shared.size() > 1 ? TextToUtf8(SharePathOf(file)) + ": " + delivery.failure : delivery.failure);
        allDone = false;
        continue;
      }
      files.push_back({std::move(file), std::move(delivery)});
    }
  }
  if (options.json) {
    WriteJson(files, out);
  } else {
    WriteLines(files, out);
  }
  return allDone ? kResolveAllResolved : kResolveSomeFailed;
}

}  // namespace corvelle
