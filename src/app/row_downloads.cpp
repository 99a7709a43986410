#include "app/row_downloads.h"

#include <QLocale>
#include <QTreeWidget>
#include <string>

#include "app/result_list.h"
#include "app/status_line.h"
#include "download/shared_file_job.h"

namespace corvelle {
namespace {

QString Amount(double bytes) {
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString ProgressText(const DownloadProgress& progress) {
  const QString rate = Amount(progress.bytesPerSecond) + QStringLiteral("/s");
  if (progress.bytesTotal <= 0)
    return Amount(static_cast<double>(progress.bytesDone)) + QLatin1Char(' ') + rate;
  const auto percent = static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
  return QStringLiteral("%1% %2").arg(percent).arg(rate);
}

QString OutcomeText(const DownloadResult& result) {
  switch (result.outcome) {
    case DownloadOutcome::Verified:
      return QStringLiteral("已校验");
    case DownloadOutcome::NotVerified:
      return QStringLiteral("已完成，未校验");
    case DownloadOutcome::Cancelled:
      return QStringLiteral("已中断");
    case DownloadOutcome::Mismatch:
      return QStringLiteral("校验失败：MD5 与列出的不符");
    case DownloadOutcome::Failed:
      break;
  }
  return QStringLiteral("失败：") + QString::fromStdString(result.reason);
}

}  // namespace

RowDownloads::RowDownloads(QTreeWidget& list, StatusLine& status)
    : list_(list),
      status_(status),
      queue_([this](int row) { status_.ShowDownload(QStringLiteral("正在下载 %1").arg(RowName(row))); },
             [this](int row, const DownloadProgress& progress) {
               ShowState(row, ProgressText(progress));
               status_.ShowDownload(QStringLiteral("正在下载 %1").arg(ProgressText(progress)));
             },
             [this](int row, const DownloadResult& result) {
               ShowState(row, OutcomeText(result));
               status_.ShowDownload(RowName(row) + QStringLiteral("：") + OutcomeText(result));
             }),
      aria2_([this](int row, const Aria2Result& result) {
        ShowState(row, result.ok
                           ? QStringLiteral("已交给 aria2（%1）").arg(QString::fromStdString(result.gid))
                           : QStringLiteral("aria2 失败：") + QString::fromStdString(result.error));
      }) {}

void RowDownloads::Download(const std::vector<int>& rows, const QString& folder, int connections) {
  for (const int row : rows) {
    DownloadJob job = JobForSharedFile(RowEntry(*list_.topLevelItem(row)));
    job.folder = folder.toStdString();
    job.connections = connections;
    ShowState(row, QStringLiteral("等待中"));
    queue_.Add(row, std::move(job));
  }
}

void RowDownloads::SendToAria2(const std::vector<int>& rows, const QString& rpcUrl, const QString& secret) {
  for (const int row : rows) {
    ShowState(row, QStringLiteral("正在交给 aria2…"));
    aria2_.Send(row, rpcUrl.toStdString(), secret.toStdString(),
                JobForSharedFile(RowEntry(*list_.topLevelItem(row))));
  }
}

void RowDownloads::ShowState(int row, const QString& text) {
  if (QTreeWidgetItem* item = list_.topLevelItem(row)) item->setText(kStateColumn, text);
}

QString RowDownloads::RowName(int row) const {
  const QTreeWidgetItem* item = list_.topLevelItem(row);
  return item != nullptr ? item->text(0) : QString();
}

}  // namespace corvelle
