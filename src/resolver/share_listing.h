#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "resolver/share_records.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// How far a walk through a share's folders goes: the folders on the share page lie at the top level,
// and the walk lists folders down to kMaxFolderDepth levels below it, so that the files it finds lie
// at most that deep. It stops taking files at kMaxShareFiles, and folders at kMaxShareFolders (a
// service that answers full pages of folders forever must not keep it going).
inline constexpr int kMaxFolderDepth = 20;
inline constexpr std::size_t kMaxShareFiles = 10000;
inline constexpr std::size_t kMaxShareFolders = 10000;
// A download-link request names at most this many files.
inline constexpr std::size_t kMaxFilesPerLinkRequest = 100;

// A file the walk found, before its link is asked for.
struct ListedFile {
  Text fsId;        // as the service wrote it
  Text folderPath;  // the path inside the share of the folder that holds it; empty at the top level
  Text name;        // as listed; empty when the share page left it out
};

// What a share holds, as far as the walk got.
struct ShareListing {
  std::vector<ListedFile> files;  // the top level first, then folder by folder, breadth-first
  std::size_t folderCount = 0;    // every folder found, listed or not
  // Paths inside the share of the folders whose listing failed, and of those left unlisted because
  // they lie deeper than kMaxFolderDepth; what was found before stays in `files`.
  std::vector<Text> failedFolders;
  std::vector<Text> tooDeepFolders;
  // Files or folders past kMaxShareFiles or kMaxShareFolders were left out.
  bool countLimitReached = false;
};

// The entries of the share that `resolver` loaded last, from its page's file list and, for every
// folder, the listing "/share/list" answers page by page, with `link` (the share link) as Referer. A
// page without a file list gives the one file LoadShare scraped, as a share of one file has it. Makes
// no request for a share without folders; `beforeListing`, when given, is told once before the first.
[[nodiscard]] ShareListing ListShare(ShareResolver& resolver, const Text& link,
                                     const std::function<void()>& beforeListing = {});

// "[id1,id2,...]" of the files, as the download-link form carries it before its encoding.
[[nodiscard]] Text FidList(std::span<const ListedFile> files);

// The path inside the share of a file: its folder's path, "/", and its name.
[[nodiscard]] Text SharePath(const Text& folderPath, const Text& name);

// One download-link request for `files` (at most kMaxFilesPerLinkRequest): the codes of
// RequestDownloadLink. On 0, `entries` holds one entry a file the reply listed, in the files' order,
// each with its path inside the share (the listed name stands in for a name the reply left out).
[[nodiscard]] std::int32_t RequestFileLinks(ShareResolver& resolver, std::span<const ListedFile> files,
                                            const std::optional<Text>& captchaAnswer,
                                            std::vector<FileEntry>& entries);

}  // namespace corvelle
