/*
 * Answers --help or --version, whichever comes first among the arguments, and returns the exit
 * status. If neither is present it returns nothing. The scan stops at the first match, so
 * "--version --help" prints only the version. Matching is exact, so "-h" or "--help=x" are not
 * taken.
 */
#include "app/program_options.h"

#include <string_view>

namespace corvelle {
namespace {

constexpr char kHelp[] =
    "Usage: corvelle [OPTION]...\n"
    "Opens Corvelle's window. Paste a public share link of the file-sharing service\n"
    "(and, for a protected share, its 4-character password), press Parse, answer a\n"
    "captcha when the service asks for one, and the file's name, size, MD5 and\n"
    "download link become a row of the list. The list's menu copies the link,\n"
    "downloads the file over several connections (resumable, checked against its\n"
    "MD5), stops and resumes downloads, or hands the file to a running aria2. The\n"
    "list and its unfinished downloads come back at the next start. Ctrl+, opens\n"
    "the settings.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "Qt's own options, such as -platform NAME, are accepted too.\n"
    "\n"
    "Environment:\n"
    "  CORVELLE_SERVICE_ORIGIN  the service's address (scheme://host[:port]) in\n"
    "                           place of https://pan.baidu.com\n"
    "  SSL_CERT_FILE            trusted certificates in place of the system's\n"
    "  CORVELLE_ARIA2_SECRET    the secret of aria2's RPC interface, unless one is\n"
    "                           kept in the desktop keyring\n"
    "\n"
    "Files:\n"
    "  ~/.config/corvelle/corvelle.ini  the download folder, the number of\n"
    "                                   connections, the speed limit, aria2's\n"
    "                                   address and the notification switch\n"
    "  ~/.local/share/corvelle/list.json  the list, kept across runs\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out) {
  // Starts at 1 to skip the program name. Other arguments, such as Qt's -platform, pass through
  // untouched.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      out << kHelp << std::flush;
      // The stream is tested after the flush, so a write that fails, for example to a closed
      // stdout, yields 1.
      return out ? 0 : 1;
    }
    if (arg == "--version") {
      // CORVELLE_VERSION is a macro that must be defined at compile time.
      out << "corvelle " << CORVELLE_VERSION << "\n" << std::flush;
      return out ? 0 : 1;
    }
  }
  // With no answer given, main goes on to create QApplication and open the window.
  return std::nullopt;
}

}  // namespace corvelle
