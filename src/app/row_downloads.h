#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/aria2_handoff.h"
#include "app/download_queue.h"
#include "app/result_row.h"

namespace corvelle {

class RateLimit;
class ResultModel;
class StatusLine;

// Downloads of result rows, into a folder or handed to aria2: started, stopped, resumed and removed
// from the list's menu. Each row's state follows its download; the status line names the file a
// download message is about.
class RowDownloads {
 public:
  // `onEnded` hears of every download that ended verified, unverified, mismatched or failed;
  // `onLinkExpired` of a row whose link the storage no longer honours (the row is Renewing: answer with
  // ContinueWithLink or RenewalFailed).
  RowDownloads(ResultModel& model, StatusLine& status, std::shared_ptr<RateLimit> rateLimit,
               std::function<void(const ResultRow&)> onEnded, std::function<void(RowId)> onLinkExpired);

  // Queues the rows into `folder`; rows already queued or downloading are left as they are.
  void Download(const std::vector<RowId>& rows, const QString& folder, int connections);
  // Queues paused and failed rows again into the folder each was going to, or `folder` when it had none.
  void Resume(const std::vector<RowId>& rows, const QString& folder, int connections);
  // Stops queued and running downloads; their partial files stay for a resume.
  void Stop(const std::vector<RowId>& rows);
  // Takes the rows off the list, stopping their downloads first; with `withFiles` their partial or
  // finished files go too.
  void Remove(const std::vector<RowId>& rows, bool withFiles);
  void SendToAria2(const std::vector<RowId>& rows, const QString& rpcUrl, const QString& secret);

  // The renewed file of a row whose link expired: the row keeps the new link, and a row still Renewing
  // goes on downloading over it from where it stopped.
  void ContinueWithLink(RowId id, const FileEntry& renewed);
  void RenewalFailed(RowId id, const QString& reason);

 private:
  void Queue(const ResultRow& row, const QString& folder, int connections);
  int connections_ = 8;  // of the last download asked for, for a download that goes on after a renewal
  void OnStart(RowId id);
  void OnProgress(RowId id, const DownloadProgress& progress);
  void OnDone(RowId id, const DownloadResult& result);
  [[nodiscard]] QString NameOf(RowId id) const;
  [[nodiscard]] const ResultRow& Model(RowId id) const;  // a row known to be there

  ResultModel& model_;
  StatusLine& status_;
  std::shared_ptr<RateLimit> rateLimit_;
  std::function<void(const ResultRow&)> onEnded_;
  std::function<void(RowId)> onLinkExpired_;
  std::set<RowId> freshLinks_;  // rows whose link came from a renewal and has not yet given a byte
  std::set<RowId> running_;     // rows whose download has started and not ended
  std::set<RowId> removeFilesWhenStopped_;  // removed rows whose files go once their run ends
  // Last: they stop their threads before the list and the status line they report to may go.
  DownloadQueue queue_;
  Aria2Handoff aria2_;
};

// The files a row's download left: the final file, or the partial file and its control file.
[[nodiscard]] std::vector<QString> FilesOfRow(const ResultRow& row);

}  // namespace corvelle
