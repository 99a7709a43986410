#include "download/share_folder.h"

#include "download/clean_file_name.h"

namespace corvelle {

std::string CleanShareFolder(std::string_view sharePath, std::string_view fileName) {
  // The path ends in "/" and the file's name; a "/" inside the name is the name's own business. In
  // the folders before it every "/" separates two: one inside a folder's name makes one folder more,
  // never a way out.
  if (sharePath.size() <= fileName.size() || !sharePath.ends_with(fileName) ||
      sharePath[sharePath.size() - fileName.size() - 1] != '/')
    return {};
  std::string folder;
  std::string_view rest = sharePath.substr(0, sharePath.size() - fileName.size() - 1);
  while (true) {
    const std::size_t slash = rest.find('/');
    if (!folder.empty()) folder += '/';
    folder += CleanFileName(rest.substr(0, slash));
    if (slash == std::string_view::npos) return folder;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace corvelle
