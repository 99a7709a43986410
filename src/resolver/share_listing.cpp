#include "resolver/share_listing.h"

#include <deque>
#include <set>
#include <string>

#include "http/http_session.h"
#include "resolver/browser_agent.h"
#include "resolver/detail/share_list_reply.h"
#include "resolver/detail/uri_component.h"
#include "resolver/service_origin.h"
#include "resolver/share_resolver.h"
#include "resolver/share_text.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

constexpr char kListQuery[] =
    "/share/list?uk=&shareid=&order=other&desc=1&showempty=0&web=1&page=&num=100&dir=&channel=chunlei&"
    "app_id=250528&bdstoken=null&logid=&clienttype=0";
// A listing page with fewer entries than this is the folder's last.
constexpr std::size_t kListPageSize = 100;
// A page of 100 entries is some tens of kilobytes; a reply far longer is not one to read.
constexpr std::int64_t kListReplyLimit = 1024 * 1024;

// A folder still to be listed.
struct PendingFolder {
  WideText sharerPath;  // where the service keeps it: what its listing asks for
  Text sharePath;       // where it lies inside the share: what the user sees
  int depth = 0;        // 0 for a folder at the top level
};

// One page of a folder's listing, asked as the share page's own script asks.
detail::EntryList ListFolderPage(ShareResolver& resolver, const Text& link, const WideText& sharerPath,
                                 int page) {
  const ShareContext& context = resolver.Context();
  Text url = ServiceOrigin() + kListQuery;
  (void)FillParam(url, "uk", context.uk);
  (void)FillParam(url, "shareid", context.shareid);
  (void)FillParam(url, "page", std::to_string(page));
  (void)FillParam(url, "dir", detail::EncodeUriComponent(sharerPath));
  (void)FillParam(url, "logid", resolver.MakeLogId());

  HttpSession& session = resolver.Session();
  session.SetAutoHeaders();
  // The session's own jar: for a protected share it holds the cookie that unlocked it.
  session.SetCookieMode();
  if (!session.OpenRequest("GET", url)) return {};
  session.SetReferer(link);
  session.SetUserAgent(kBrowserUserAgent);
  session.SetHeader("X-Requested-With", "XMLHttpRequest");
  session.SetBodyLimit(kListReplyLimit);
  session.SendText();
  return detail::ReadFolderListReply(session.GetResponseText());
}

// Walks the share breadth-first from its top-level entries, adding files and queueing folders.
class ShareWalk {
 public:
  ShareWalk(ShareResolver& resolver, const Text& link, const std::function<void()>& beforeListing)
      : resolver_(resolver), link_(link), beforeListing_(beforeListing) {}

  ShareListing Run(const std::vector<detail::ListedEntry>& top) {
    Take(top, {}, 0);
    // A run stopped from outside lists nothing more: every request would fail at once anyway.
    while (!pending_.empty() && !listing_.countLimitReached && !resolver_.Aborted()) {
      const PendingFolder folder = std::move(pending_.front());
      pending_.pop_front();
      if (folder.depth >= kMaxFolderDepth) {
        listing_.tooDeepFolders.push_back(folder.sharePath);
        continue;
      }
      if (!listed_ && beforeListing_) beforeListing_();
      listed_ = true;
      List(folder);
    }
    return std::move(listing_);
  }

 private:
  void List(const PendingFolder& folder) {
    if (folder.sharerPath.empty()) {
      listing_.failedFolders.push_back(folder.sharePath);
      return;
    }
    for (int page = 1;; ++page) {
      const detail::EntryList entries = ListFolderPage(resolver_, link_, folder.sharerPath, page);
      if (!entries.usable) {
        listing_.failedFolders.push_back(folder.sharePath);
        return;
      }
      Take(entries.entries, folder.sharePath, folder.depth + 1);
      if (entries.entries.size() < kListPageSize || listing_.countLimitReached) return;
    }
  }

  // The entries of one folder at `depth` (0: the top level), whose path inside the share is `path`.
  void Take(const std::vector<detail::ListedEntry>& entries, const Text& path, int depth) {
    for (const detail::ListedEntry& entry : entries) {
      const std::size_t found = entry.isdir ? listing_.folderCount : listing_.files.size();
      if (found >= (entry.isdir ? kMaxShareFolders : kMaxShareFiles)) {
        listing_.countLimitReached = true;
        return;
      }
      const Text name = Utf16ToText(entry.name);
      if (entry.isdir) {
        ++listing_.folderCount;
        pending_.push_back({entry.path, SharePath(path, name), depth});
      } else if (seenFiles_.insert(entry.fsId).second) {
        // A listing read while the folder changes may repeat an entry; a request must not name a file
        // twice, nor the list show it twice.
        listing_.files.push_back({entry.fsId, path, name});
      }
    }
  }

  ShareResolver& resolver_;
  const Text& link_;
  const std::function<void()>& beforeListing_;
  bool listed_ = false;
  ShareListing listing_;
  std::deque<PendingFolder> pending_;
  std::set<Text, std::less<>> seenFiles_;
};

}  // namespace

ShareListing ListShare(ShareResolver& resolver, const Text& link,
                       const std::function<void()>& beforeListing) {
  const detail::EntryList top = detail::ReadPageFileList(resolver.SharePage());
  if (!top.usable) {
    // A page without a file list still names its file's id, which LoadShare scraped.
    ShareListing listing;
    const Text& fidList = resolver.Context().fid_list;
    if (fidList.size() > 2) listing.files.push_back({fidList.substr(1, fidList.size() - 2), {}, {}});
    return listing;
  }
  return ShareWalk(resolver, link, beforeListing).Run(top.entries);
}

Text FidList(std::span<const ListedFile> files) {
  Text list = "[";
  for (const ListedFile& file : files) list += (list.size() > 1 ? "," : "") + file.fsId;
  return list + "]";
}

Text SharePath(const Text& folderPath, const Text& name) {
  return folderPath.empty() ? name : folderPath + "/" + name;
}

std::int32_t RequestFileLinks(ShareResolver& resolver, std::span<const ListedFile> files,
                              const std::optional<Text>& captchaAnswer, std::vector<FileEntry>& entries) {
  std::vector<FileEntry> listed;
  const std::int32_t code = resolver.RequestDownloadLinks(captchaAnswer, FidList(files), listed);
  if (code != 0) return code;
  // The reply answers the files in the order they were asked for; one it leaves out gets no entry.
  entries.clear();
  for (std::size_t i = 0; i < listed.size() && i < files.size(); ++i) {
    FileEntry& entry = listed[i];
    if (entry.file_name.empty()) entry.file_name = files[i].name;
    entry.share_path = SharePath(files[i].folderPath, entry.file_name);
    entries.push_back(std::move(entry));
  }
  return 0;
}

}  // namespace corvelle
