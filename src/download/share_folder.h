#pragma once

#include <string>
#include <string_view>

namespace corvelle {

// The folder a file of a share goes to, below the download folder: the folders of its path inside
// the share ("folder/sub/name.ext", code page 936, hostile) before its listed `fileName`, each cleaned
// as file names are cleaned, joined with "/" in UTF-8. Empty for a file at the share's top level (the
// path is the name, "/" in it or not). No component is empty, "." or "..", so the folder can only lie
// inside the download folder, however the service names its folders.
[[nodiscard]] std::string CleanShareFolder(std::string_view sharePath, std::string_view fileName);

}  // namespace corvelle
