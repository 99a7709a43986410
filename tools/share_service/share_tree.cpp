#include "share_tree.h"

#include <deque>

#include "download_routes.h"
#include "form_fields.h"

namespace corvelle::share_service {
namespace {

// A folder still to be numbered, with the list its entries go to.
struct PendingFolder {
  const SharedFolder* folder;
  std::string path;
  std::vector<TreeEntry>* entries;
};

}  // namespace

ShareTree BuildShareTree(const ShareSetup& share, std::int64_t firstFsId) {
  ShareTree tree;
  std::int64_t nextId = firstFsId;
  const auto addFile = [&](const SharedFile& file, const std::string& folderPath) {
    SharedFile listed = file;
    if (listed.md5.empty()) listed.md5 = ListedMd5(file, share.download);
    const std::int64_t id = nextId++;
    tree.files[id] = listed;
    return TreeEntry{id, false, file.name, folderPath + "/" + file.name, file.size, listed.md5};
  };
  std::vector<TreeEntry> topFiles;
  for (const SharedFile& file : share.files) topFiles.push_back(addFile(file, share.sharerFolder));

  // Breadth-first over a worklist: a share may nest its folders as deep as it likes.
  std::deque<PendingFolder> pending;
  const auto addFolders = [&](const std::vector<SharedFolder>& folders, const std::string& parentPath,
                              std::vector<TreeEntry>& entries) {
    for (const SharedFolder& folder : folders) {
      const std::string path = parentPath + "/" + folder.name;
      entries.push_back(TreeEntry{nextId++, true, folder.name, path, 0, {}});
      TreeFolder& listed = tree.folders[path];
      listed.listErrno = folder.listErrno;
      listed.pagesOverlap = folder.pagesOverlap;
      pending.push_back({&folder, path, &listed.entries});
    }
  };
  addFolders(share.folders, share.sharerFolder, tree.top);
  tree.top.insert(tree.top.end(), topFiles.begin(), topFiles.end());
  while (!pending.empty()) {
    const PendingFolder next = pending.front();
    pending.pop_front();
    addFolders(next.folder->folders, next.path, *next.entries);
    for (const SharedFile& file : next.folder->files) next.entries->push_back(addFile(file, next.path));
  }
  return tree;
}

std::string EntryJson(const TreeEntry& entry, std::string_view ctime) {
  std::string out = R"({"category":6,"fs_id":)" + std::to_string(entry.fsId) + R"(,"isdir":)" +
                    (entry.isdir ? "1" : "0") + R"(,"local_ctime":)" + std::string(ctime);
  if (!entry.isdir) out += R"(,"md5":)" + JsonString(entry.md5);
  return out + R"(,"path":)" + JsonString(entry.path) + R"(,"server_filename":)" + JsonString(entry.name) +
         R"(,"size":)" + std::to_string(entry.size) + "}";
}

}  // namespace corvelle::share_service
