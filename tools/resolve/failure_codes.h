#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file_delivery.h"
#include "resolver/resolve_outcome.h"

namespace corvelle {

// The command's words for why a link failed: a code for machines ("password-wrong") and a message for
// people ("password check failed"), for each reason of the resolver and of the delivery.
[[nodiscard]] std::string_view FailureCode(ResolveFailure failure);
[[nodiscard]] std::string FailureMessage(const ResolveOutcome& outcome);
[[nodiscard]] std::string_view FailureCode(DeliveryFailure failure);

// The codes of what a resolution left out while the rest of the share resolved.
inline constexpr std::string_view kFolderFailedCode = "folder-failed";
inline constexpr std::string_view kLeftOutCode = "left-out";

// "3 files (a/x.txt, a/y.txt, b.txt)": files of a share by their paths inside it, the list cut short
// after a few.
[[nodiscard]] std::string FilesNamed(const std::vector<Text>& sharePaths);

}  // namespace corvelle
