#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvelle::share_service {

// One file of a share, as the download-link reply lists it.
struct SharedFile {
  std::string name;  // UTF-8; written with \u escapes for everything beyond ASCII
  std::int64_t size = 0;
  // Listed as given; when left empty, the MD5 of the bytes the service serves for the file (see
  // DownloadScenario::wrongMd5), at any size: digested when the share is added, once per process and
  // file (ContentMd5Cache). That takes about a second a GiB; a test that only lists a file of many GiB
  // gives it an MD5 of its own.
  std::string md5;
};

// A folder of a share: the files and folders inside it, listed in this order after its folders.
struct SharedFolder {
  std::string name;  // UTF-8, as the listing writes it; anything at all, "..", "/" and NUL included
  std::vector<SharedFile> files;
  std::vector<SharedFolder> folders;
  std::int64_t listErrno = 0;  // not 0: every listing of this folder answers this errno
  // Each page of the listing after the first starts with the last entry of the page before, as a
  // listing does when the folder changes while it is read.
  bool pagesOverlap = false;
};

// How the share page hands over its top-level entries after "file_list":.
enum class PageListForm {
  Array,   // the entries as an array
  Object,  // {"errno":0,"list":[entries]}
};

// How the storage behind a share's download links serves its files. The defaults answer every request
// at once, with byte ranges.
struct DownloadScenario {
  bool ranges = true;                // false: Range is ignored; every answer is 200 with the whole file
  std::int64_t bytesPerSecond = 0;   // a limit for each connection; 0: none
  std::int64_t dropAfterBytes = -1;  // a response is cut off, its connection closed, after this many
                                     // body bytes; -1: never
  int drops = 1;                     // how many responses of each file are cut off that way
  int failEvery = 0;                 // every k-th request of a file's storage address answers 503; 0: none
  bool wrongMd5 = false;             // the file list names an MD5 the content does not have
  // A download link stops working this long after the file list handed it out: it answers 403, and a
  // new resolution hands out a new link. 0: links never expire.
  std::chrono::milliseconds linkLifetime{0};
};

// What the download-link request of a share answers once everything it sent was right.
enum class ReplyKind {
  Files,         // errno 0 and the file list
  EmptyList,     // errno 0 and an empty list
  ServiceError,  // errno = ShareSetup::serviceErrno
  Malformed,     // text the JSON reader refuses
  Truncated,     // the file list reply cut off in the middle
  NoErrno,       // valid JSON without an "errno" member
};

// How the bare link of a protected share names the password form it sends the browser to.
enum class LocationForm {
  Absolute,      // scheme, host and port included
  RootRelative,  // from the root on: "/share/init?surl=..."; the client makes it absolute
};

// One share the service holds. Its link is origin + "/s/1" + surl.
struct ShareSetup {
  std::string surl;
  std::string password;  // empty: an open share
  bool captcha = false;  // the download-link request wants a right captcha answer
  ReplyKind reply = ReplyKind::Files;
  std::int64_t serviceErrno = 0;       // for ReplyKind::ServiceError
  std::chrono::milliseconds delay{0};  // every answer about this share waits this long
  LocationForm location = LocationForm::Absolute;
  bool pageSetsBdclnd = false;  // the share page sets the share's BDCLND cookie
  bool bdclndOnWrongPassword =
      false;  // a wrong password's verify reply still sets a BDCLND, one that unlocks nothing
  std::vector<SharedFile> files;      // at the share's top level, listed after its folders
  std::vector<SharedFolder> folders;  // at the share's top level
  // Where the share's entries lie in the sharer's drive ("" is its root): the folders' "path" values
  // start with it, so a client that takes a path for a name is caught out.
  std::string sharerFolder;
  PageListForm pageList = PageListForm::Array;
  // Not 0: the download-link requests want a captcha answer from the batch of this number on (the
  // first batch answered with files is 1), as `captcha` wants one for every request.
  int captchaFromBatch = 0;
  DownloadScenario download;
};

// The shares the standalone program offers when started without options: an open share, a
// password-protected one, one that asks for a captcha and one with a folder of three files and a
// subfolder.
[[nodiscard]] std::vector<ShareSetup> SampleShares();

}  // namespace corvelle::share_service
