/*
 * Runs each result row through its download. Download and Resume build a job from the row's
 * shared-file entry and queue it; the queue's start, progress and done callbacks set the row's
 * state in the model and write to the status line, and the aria2 callback does the same for
 * hand-offs. Three id sets carry state between these calls: running_ marks rows whose engine holds
 * a file, removeFilesWhenStopped_ holds file deletion for removed running rows until OnDone, and
 * freshLinks_ marks rows queued again after a renewal. When OnDone sets a row Renewing and calls
 * onLinkExpired_, the caller must answer with ContinueWithLink or RenewalFailed.
 */
#include "app/row_downloads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "app/download_reason_text.h"
#include "app/qt_text.h"
#include "app/result_model.h"
#include "app/status_line.h"
#include "download/clean_file_name.h"
#include "download/link_expiry.h"
#include "download/shared_file_job.h"

namespace corvelle {
namespace {

// A saved path ending in this suffix belongs to an unfinished download; its control file is that
// path plus kControlSuffix, e.g. "a.iso.part" and "a.iso.part.json".
constexpr char kPartialSuffix[] = ".part";
constexpr char kControlSuffix[] = ".json";

// Download skips these rows and Stop acts on them; Renewing is not among them, so Stop handles it
// separately.
bool Active(RowState state) {
  return state == RowState::Queued || state == RowState::Downloading;
}

// Cancelled becomes Paused because a stopped run keeps its partial file for Resume; Failed falls
// through to the final return.
RowState StateOf(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Verified:
      return RowState::Verified;
    case DownloadOutcome::NotVerified:
      return RowState::DoneUnverified;
    case DownloadOutcome::Mismatch:
      return RowState::Mismatch;
    case DownloadOutcome::Cancelled:
      return RowState::Paused;
    case DownloadOutcome::Failed:
      break;
  }
  return RowState::Failed;
}

}  // namespace

// Example: no savedPath, folder "/d", cleaned name "x.iso" gives "/d/x.iso.part" and
// "/d/x.iso.part.json"; with neither a path nor a folder the list is empty, so Remove deletes
// nothing.
std::vector<QString> FilesOfRow(const ResultRow& row) {
  QString path = row.savedPath;
  if (path.isEmpty()) {
    if (row.folder.isEmpty()) return {};
    // A download that never reported its path keeps its bytes under the cleaned name.
    path = QDir(row.folder)
               .filePath(QString::fromStdString(CleanFileName(row.entry.file_name)) +
                         QLatin1String(kPartialSuffix));
  }
  // Only a partial path has a control file; a finished path is returned alone.
  if (path.endsWith(QLatin1String(kPartialSuffix))) return {path, path + QLatin1String(kControlSuffix)};
  return {path};
}

// The queue reports by row id, and each callback goes to the matching member, which looks the row
// up again because it may have been removed meanwhile.
RowDownloads::RowDownloads(ResultModel& model, StatusLine& status, std::shared_ptr<RateLimit> rateLimit,
                           std::function<void(const ResultRow&)> onEnded,
                           std::function<void(RowId)> onLinkExpired)
    : model_(model),
      status_(status),
      rateLimit_(std::move(rateLimit)),
      onEnded_(std::move(onEnded)),
      onLinkExpired_(std::move(onLinkExpired)),
      queue_([this](int id) { OnStart(id); },
             [this](int id, const DownloadProgress& progress) { OnProgress(id, progress); },
             [this](int id, const DownloadResult& result) { OnDone(id, result); }),
      aria2_([this](int id, const Aria2Result& result) {
        // The gid and error are stored whatever the answer, so the row shows the gid after success
        // and the error after failure.
        model_.Change(id, [&](ResultRow& row) {
          row.state = result.ok ? RowState::Handed : RowState::HandoffFailed;
          row.gid = QString::fromStdString(result.gid);
          row.reason = QString::fromStdString(result.error);
        });
      }) {}

// connections_ is kept so that a download continued after a renewal uses the count last asked for.
void RowDownloads::Download(const std::vector<RowId>& rows, const QString& folder, int connections) {
  connections_ = connections;
  for (const RowId id : rows) {
    const int index = model_.IndexOf(id);
    if (index < 0 || Active(model_.Row(index).state)) continue;
    // A download the user starts is no longer one on a just-renewed link, so the mark is dropped
    // before OnDone can read it.
    freshLinks_.erase(id);
    Queue(model_.Row(index), folder, connections);
  }
}

void RowDownloads::Resume(const std::vector<RowId>& rows, const QString& folder, int connections) {
  connections_ = connections;
  for (const RowId id : rows) {
    const int index = model_.IndexOf(id);
    if (index < 0) continue;
    const ResultRow& row = model_.Row(index);
    // Only Paused and Failed rows resume; finished, running and handed-off rows are skipped.
    if (row.state != RowState::Paused && row.state != RowState::Failed) continue;
    freshLinks_.erase(id);
    // The row's own folder wins, so a resumed download continues the partial file it left.
    Queue(row, row.folder.isEmpty() ? folder : row.folder, connections);
  }
}

// Builds the job from the row's entry, so a link renewed by ContinueWithLink is the one used.
void RowDownloads::Queue(const ResultRow& row, const QString& folder, int connections) {
  DownloadJob job = JobForSharedFile(row.entry);
  job.folder = folder.toStdString();
  job.connections = connections;
  job.rateLimit = rateLimit_;
  const RowId id = row.id;
  // The row is set Queued and its old reason and detail cleared before the job is added, so the
  // list shows the new attempt rather than the last outcome.
  model_.Change(id, [&](ResultRow& edited) {
    edited.state = RowState::Queued;
    edited.folder = folder;
    edited.reason.clear();
    edited.detail.clear();
  });
  // The job is moved into the queue; nothing here keeps it.
  queue_.Add(id, std::move(job));
}

void RowDownloads::Stop(const std::vector<RowId>& rows) {
  for (const RowId id : rows) {
    const int index = model_.IndexOf(id);
    if (index < 0) continue;
    // Checked before Active, because Renewing is not an active state and would otherwise be
    // skipped.
    if (model_.Row(index).state == RowState::Renewing) {
      // The renewal goes on, but its answer no longer starts the download.
      model_.Change(id, [](ResultRow& row) { row.state = RowState::Paused; });
      continue;
    }
    // A running row turns Paused later, when OnDone maps its Cancelled outcome.
    if (!Active(model_.Row(index).state)) continue;
    queue_.Stop(id);
    // A waiting row is paused now; a running one when its engine has let go of the file.
    if (running_.count(id) == 0) model_.Change(id, [](ResultRow& row) { row.state = RowState::Paused; });
  }
}

// Every listed row is stopped whatever its state; the model rows are removed only after the loop,
// so the lookups above still find them.
void RowDownloads::Remove(const std::vector<RowId>& rows, bool withFiles) {
  for (const RowId id : rows) {
    const int index = model_.IndexOf(id);
    if (index < 0) continue;
    queue_.Stop(id);
    if (!withFiles) continue;
    // A running row's engine still holds its files; OnDone deletes them once the run ends, using
    // the path it reports.
    if (running_.count(id) != 0) {
      removeFilesWhenStopped_.insert(id);
      continue;
    }
    // A row that is not running has let go of its files, so they are removed now.
    for (const QString& file : FilesOfRow(model_.Row(index))) QFile::remove(file);
  }
  // After this, OnDone for a removed row without files finds no index and returns.
  model_.Remove(rows);
}

void RowDownloads::SendToAria2(const std::vector<RowId>& rows, const QString& rpcUrl, const QString& secret) {
  for (const RowId id : rows) {
    const int index = model_.IndexOf(id);
    if (index < 0) continue;
    const FileEntry entry = model_.Row(index).entry;
    // The row stays Handing until aria2_'s callback sets Handed or HandoffFailed.
    model_.Change(id, [](ResultRow& row) { row.state = RowState::Handing; });
    aria2_.Send(id, rpcUrl.toStdString(), secret.toStdString(), JobForSharedFile(entry));
  }
}

// running_ is filled before the state changes; Stop reads it to decide whether to pause a row at
// once or wait for OnDone.
void RowDownloads::OnStart(RowId id) {
  running_.insert(id);
  model_.Change(id, [](ResultRow& row) { row.state = RowState::Downloading; });
  status_.ShowDownload(id, QStringLiteral("正在下载 %1").arg(NameOf(id)));
}

void RowDownloads::OnProgress(RowId id, const DownloadProgress& progress) {
  model_.Change(
      id,
      [&](ResultRow& row) {
        row.progress = progress;
        // Example: the engine reports a total of 0 for a 5000-byte entry, so the total shown
        // becomes 5000.
        if (row.progress.bytesTotal <= 0 && row.entry.size > 0) row.progress.bytesTotal = row.entry.size;
      },
      false);
  // Looked up again because the row may have been removed while the progress was being reported.
  const int index = model_.IndexOf(id);
  if (index >= 0)
    status_.ShowProgress(id, QStringLiteral("正在下载 %1 %2").arg(NameOf(id), StateText(model_.Row(index))));
}

void RowDownloads::OnDone(RowId id, const DownloadResult& result) {
  running_.erase(id);
  const QString path = QString::fromStdString(result.path.string());
  // A removed row no longer has a model entry, so a throwaway row carrying only the reported path
  // lets FilesOfRow add the control file of a partial path.
  if (removeFilesWhenStopped_.erase(id) != 0) {
    ResultRow gone;
    gone.savedPath = path;
    for (const QString& file : FilesOfRow(gone)) QFile::remove(file);
    return;
  }
  // A row removed without its files needs no report.
  if (model_.IndexOf(id) < 0) return;
  // erase both reads and clears the mark, so a renewed link counts as fresh for one run only.
  const bool fresh = freshLinks_.erase(id) != 0;
  // Only a row with a share link can be renewed; savedPath is kept so the continued run picks up
  // the same partial file.
  if (!Model(id).shareLink.empty() && WorthRenewing(result, fresh)) {
    model_.Change(id, [&](ResultRow& row) {
      row.state = RowState::Renewing;
      if (!path.isEmpty()) row.savedPath = path;
      row.detail = QString::fromStdString(result.reason);
    });
    status_.ShowDownload(id, NameOf(id) + QStringLiteral("：") + StateText(Model(id)));
    onLinkExpired_(id);
    return;
  }
  model_.Change(id, [&](ResultRow& row) {
    // A row queued again while its run was stopping waits for its next run.
    if (result.outcome == DownloadOutcome::Cancelled && row.state == RowState::Queued) return;
    row.state = StateOf(result.outcome);
    if (!path.isEmpty()) row.savedPath = path;
    // The readable reason is set only for failures; detail keeps the engine's own reason in every
    // case.
    row.reason = result.outcome == DownloadOutcome::Failed ? DownloadReasonText(result) : QString();
    row.detail = QString::fromStdString(result.reason);
    // A finished row shows its whole size as done, whatever the last progress report said.
    if (row.state == RowState::Verified || row.state == RowState::DoneUnverified)
      row.progress.bytesDone = row.entry.size;
  });
  const ResultRow& row = model_.Row(model_.IndexOf(id));
  QString message = NameOf(id) + QStringLiteral("：") + StateText(row);
  if (row.state == RowState::Verified || row.state == RowState::DoneUnverified)
    message += QStringLiteral("，已保存到 %1").arg(row.savedPath);
  status_.ShowDownload(id, message);
  // A stop is not an ending, so onEnded_ hears nothing for Cancelled; a renewal returned earlier
  // and is not reported either.
  if (result.outcome != DownloadOutcome::Cancelled && onEnded_) onEnded_(row);
}

// The new link is stored even when the row was stopped meanwhile, so a later Resume uses a link
// that works.
void RowDownloads::ContinueWithLink(RowId id, const FileEntry& renewed) {
  const int index = model_.IndexOf(id);
  if (index < 0) return;
  // Kept even when the row was stopped meanwhile: the next resume starts on a link that works.
  model_.Change(id, [&](ResultRow& row) { row.entry.dlink = renewed.dlink; });
  // A row stopped during the renewal is now Paused and stays so.
  if (model_.Row(index).state != RowState::Renewing) return;
  // Marked so that OnDone passes WorthRenewing the fact that this run's link is a renewed one.
  freshLinks_.insert(id);
  const ResultRow& row = model_.Row(index);
  Queue(row, row.folder, connections_);
}

// Ignored for a removed row or one no longer Renewing, e.g. a row stopped while its renewal was
// running, which stays Paused.
void RowDownloads::RenewalFailed(RowId id, const QString& reason) {
  const int index = model_.IndexOf(id);
  if (index < 0 || model_.Row(index).state != RowState::Renewing) return;
  model_.Change(id, [&](ResultRow& row) {
    row.state = RowState::Failed;
    row.reason = QStringLiteral("下载链接已过期，重新解析失败：") + reason;
  });
  status_.ShowDownload(id, NameOf(id) + QStringLiteral("：") + StateText(model_.Row(index)));
  // A failed renewal ends the download, so onEnded_ hears of it like any other failure.
  if (onEnded_) onEnded_(model_.Row(index));
}

// The caller must know the row is present; an index of -1 would be passed straight to Row.
const ResultRow& RowDownloads::Model(RowId id) const {
  return model_.Row(model_.IndexOf(id));
}

// A removed row gives an empty name rather than a lookup with -1.
QString RowDownloads::NameOf(RowId id) const {
  const int index = model_.IndexOf(id);
  return index >= 0 ? ToQString(model_.Row(index).entry.file_name) : QString();
}

}  // namespace corvelle
