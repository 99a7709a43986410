#include "download/share_folder.h"

#include "download/clean_file_name.h"

namespace corvelle {

std::string CleanShareFolder(std::string_view sharePath) {
  // Every "/" separates folders here; the last piece is the file's own name. A "/" inside a listed
  // name makes one folder more, never a way out.
  const std::size_t last = sharePath.rfind('/');
  if (last == std::string_view::npos) return {};
  std::string folder;
  std::string_view rest = sharePath.substr(0, last);
  while (true) {
    const std::size_t slash = rest.find('/');
    if (!folder.empty()) folder += '/';
    folder += CleanFileName(rest.substr(0, slash));
    if (slash == std::string_view::npos) return folder;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace corvelle
