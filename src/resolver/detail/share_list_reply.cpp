#include "resolver/detail/share_list_reply.h"

#include <algorithm>

#include "json/json_document.h"
#include "json/node_kind.h"
#include "resolver/detail/share_replies.h"
#include "text/encoding.h"

namespace corvelle::detail {
namespace {

// An id the requests can carry as it is: digits only, as many as a 64-bit number has at most.
bool UsableId(std::string_view id) {
  return !id.empty() && id.size() <= 19 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of the array at `path`; entries whose id is not a plain number are left out.
std::vector<ListedEntry> ReadEntries(const JsonDocument& document, JsonPath path) {
  std::vector<ListedEntry> entries;
  if (document.GetKind(path) != static_cast<std::int32_t>(NodeKind::Array)) return entries;
  std::vector<JsonDocument> items;
  document.GetChildren(path, items);
  for (const JsonDocument& item : items) {
    ListedEntry entry;
    // The id goes back to the service as written; a number that came as a string is taken too.
    entry.fsId = item.GetKind("fs_id") == static_cast<std::int32_t>(NodeKind::String)
                     ? item.GetString("fs_id")
                     : item.GetSourceText("fs_id");
    if (!UsableId(entry.fsId)) continue;
    entry.isdir = item.GetInteger("isdir") == 1;
    entry.name = item.GetStringW(u"server_filename");
    entry.path = item.GetStringW(u"path");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A list reply, or the object form of the page's file list: errno 0 and the entries under "list".
EntryList ReadListObject(const JsonDocument& document) {
  EntryList list;
  if (!document.Exists("errno")) return list;
  list.errnoValue = document.GetInteger("errno");
  if (list.errnoValue != 0) return list;
  list.usable = true;
  list.entries = ReadEntries(document, "list");
  return list;
}

}  // namespace

std::string_view JsonValueAfter(std::string_view text, std::string_view key) {
  const std::size_t found = text.find(key);
  if (key.empty() || found == std::string_view::npos) return {};
  const std::size_t start = text.find_first_not_of(" \t\r\n", found + key.size());
  if (start == std::string_view::npos || (text[start] != '[' && text[start] != '{')) return {};
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote too
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return text.substr(start, i - start + 1);
    }
  }
  return {};
}

EntryList ReadPageFileList(std::string_view page) {
  const std::string_view value = JsonValueAfter(page, "\"file_list\":");
  JsonDocument document;
  if (value.empty() || !document.ParseW(Utf8ToUtf16(value), true)) return {};
  if (value.front() == '{') return ReadListObject(document);
  EntryList list;
  list.usable = true;
  list.entries = ReadEntries(document, "");
  return list;
}

EntryList ReadFolderListReply(std::string_view reply) {
  JsonDocument document;
  if (!document.ParseW(Utf8ToUtf16(reply), true)) return {};
  return ReadListObject(document);
}

std::int32_t ReadDownloadListReply(std::string_view reply, std::vector<FileEntry>& entries) {
  JsonDocument document;
  if (!document.Parse(reply, true)) return kReplyNotParsed;
  if (const std::int32_t code = DownloadReplyErrno(document); code != 0) return code;

  std::vector<JsonDocument> items;
  if (document.GetKind("list") == static_cast<std::int32_t>(NodeKind::Array))
    document.GetChildren("list", items);
  std::vector<FileEntry> read;
  for (const JsonDocument& item : items) {
    FileEntry entry;
    entry.file_name = item.GetString("server_filename");
    entry.md5 = item.GetString("md5");
    entry.dlink = item.GetString("dlink");
    entry.size = item.GetInteger("size");
    // A size the service cannot have meant makes the whole reply unusable, as for a single file.
    if (entry.size < 0) return kReplyNotParsed;
    read.push_back(std::move(entry));
  }
  entries = std::move(read);
  return 0;
}

}  // namespace corvelle::detail
