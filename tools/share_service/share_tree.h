#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "share_setup.h"

namespace corvelle::share_service {

// One entry of the page's file list or of a folder's listing.
struct TreeEntry {
  std::int64_t fsId = 0;
  bool isdir = false;
  std::string name;  // UTF-8
  std::string path;  // in the sharer's drive
  std::int64_t size = 0;
  std::string md5;
};

// A folder as its listing answers it.
struct TreeFolder {
  std::int64_t listErrno = 0;
  bool pagesOverlap = false;
  std::vector<TreeEntry> entries;  // folders first, then files
};

// A share's entries with the ids the service gives them: the files at the top level count on from the
// share's first id, as a share of one file always had them; the folders and everything inside them
// follow, breadth-first.
struct ShareTree {
  std::vector<TreeEntry> top;
  std::map<std::string, TreeFolder, std::less<>> folders;  // by path in the sharer's drive
  std::map<std::int64_t, SharedFile> files;                // every file of the share, by id
};

// The tree of `share`; its files carry their MD5 as the share lists them (see SharedFile::md5).
[[nodiscard]] ShareTree BuildShareTree(const ShareSetup& share, std::int64_t firstFsId);

// An entry as the page and the listings write it; `ctime` is the share's timestamp.
[[nodiscard]] std::string EntryJson(const TreeEntry& entry, std::string_view ctime);

}  // namespace corvelle::share_service
