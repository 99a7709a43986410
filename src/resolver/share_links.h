#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "resolver/share_listing.h"
#include "resolver/share_records.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// One captcha turn: fetches the captcha (through the resolver), shows it and answers what the user
// read, or nothing when no answer can be had.
using CaptchaTurn = std::function<std::optional<Text>()>;

// A download-link request that failed: the code of RequestDownloadLink (-20 when its captcha was
// answered wrongly or not at all; 0 when the reply listed no link for these files) and the files it
// asked for, by their path inside the share.
struct LinkBatchFailure {
  std::int32_t code = 0;
  std::vector<Text> sharePaths;
};

// The links of a share's files, as far as they came.
struct ShareLinks {
  std::vector<FileEntry> files;  // in the listing's order, each with a download link
  std::vector<LinkBatchFailure> failedBatches;
};

// Asks the links of every listed file, kMaxFilesPerLinkRequest at a time. A batch the service wants
// a captcha for gets one turn: the answer goes with that batch again; a second -20 fails the batch
// and the next batch goes on. A turn without an answer ends the run, the batches left failing with
// -20. A file the reply lists without a link counts as a failure of its batch.
[[nodiscard]] ShareLinks RequestShareLinks(ShareResolver& resolver, const ShareListing& listing,
                                           const CaptchaTurn& captchaTurn);

}  // namespace corvelle
