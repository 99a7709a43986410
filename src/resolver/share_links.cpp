/*
 * Asks download links for a listing's files in batches of kMaxFilesPerLinkRequest, sorting each
 * reply into linked files and failed batches. A -20 gets one captcha turn per batch, and no answer
 * ends the run. Other non-zero codes fail just their batch.
 */
#include "resolver/share_links.h"

#include <algorithm>
#include <span>

#include "resolver/share_resolver.h"

namespace corvelle {
namespace {

// The code RequestFileLinks returns when a captcha is wanted; it is also recorded for the batches
// an unanswered turn leaves failing.
constexpr std::int32_t kCaptchaWanted = -20;

LinkBatchFailure Failure(std::int32_t code, std::span<const ListedFile> files) {
  LinkBatchFailure failure;
  failure.code = code;
  for (const ListedFile& file : files) failure.sharePaths.push_back(SharePath(file.folderPath, file.name));
  return failure;
}

}  // namespace

ShareLinks RequestShareLinks(ShareResolver& resolver, const ShareListing& listing,
                             const CaptchaTurn& captchaTurn) {
  ShareLinks links;
  const std::span<const ListedFile> all(listing.files);
  for (std::size_t at = 0; at < all.size(); at += kMaxFilesPerLinkRequest) {
    const std::span<const ListedFile> batch =
        all.subspan(at, std::min(kMaxFilesPerLinkRequest, all.size() - at));
    std::vector<FileEntry> entries;
    std::int32_t code = RequestFileLinks(resolver, batch, std::nullopt, entries);
    if (code == kCaptchaWanted) {
      const std::optional<Text> answer = captchaTurn ? captchaTurn() : std::nullopt;
      if (!answer) {
        // Fails this batch and all later ones: with 250 files and no answer at the second batch,
        // 150 paths fail.
        links.failedBatches.push_back(Failure(kCaptchaWanted, all.subspan(at)));
        return links;
      }
      code = RequestFileLinks(resolver, batch, answer, entries);
    }
    // A second -20 after the answer also lands here, and the next batch goes on.
    if (code != 0) {
      links.failedBatches.push_back(Failure(code, batch));
      continue;
    }
    // A file the reply leaves out, or lists without a link, cannot be fetched: the batch failed for it.
    LinkBatchFailure missing;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i < entries.size() && !entries[i].dlink.empty()) {
        links.files.push_back(std::move(entries[i]));
      } else {
        // Past the reply's end, the listed folder and name build the path.
        missing.sharePaths.push_back(i < entries.size() ? entries[i].share_path
                                                        : SharePath(batch[i].folderPath, batch[i].name));
      }
    }
    if (!missing.sharePaths.empty()) links.failedBatches.push_back(std::move(missing));
  }
  return links;
}

}  // namespace corvelle
