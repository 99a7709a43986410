#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "resolver/share_records.h"
#include "text/text_types.h"

// How the resolver reads a share's entries: the top level from the file list of the share page, a
// folder's contents from the replies of its listing, and the files' download links from a reply that
// answers for several files at once. Every input is untrusted service text.
namespace corvelle::detail {

// One entry of a share: a file or a folder.
struct ListedEntry {
  Text fsId;  // decimal digits, as the service wrote the number
  bool isdir = false;
  WideText name;  // "server_filename"; the page may leave a file's out
  WideText path;  // a folder's path in the sharer's drive
};

// The entries of a file list. `usable` is false when there is no list to read, or its "errno" is not
// 0 (then in `errnoValue`). Entries without a usable id are left out.
struct EntryList {
  bool usable = false;
  std::int64_t errnoValue = 0;
  std::vector<ListedEntry> entries;
};

// The JSON value after the first `"file_list":` of a share page: an array of entries, or an object
// {"errno":0,"list":[entries]}. The page is UTF-8.
[[nodiscard]] EntryList ReadPageFileList(std::string_view page);

// One page of a folder's listing: {"errno":0,"list":[entries]}, in UTF-8.
[[nodiscard]] EntryList ReadFolderListReply(std::string_view reply);

// A download-link reply for several files: the codes of ReadDownloadReply (a negative size anywhere
// makes it unusable); on 0 `entries` holds one entry a listed file, in the reply's order, each read as
// ReadDownloadReply reads the first.
[[nodiscard]] std::int32_t ReadDownloadListReply(std::string_view reply, std::vector<FileEntry>& entries);

// The span of the JSON array or object that follows the first `key` in `text` (blanks may come
// between), up to its matching bracket; empty when there is none or it never closes.
[[nodiscard]] std::string_view JsonValueAfter(std::string_view text, std::string_view key);

}  // namespace corvelle::detail
