/*
 * Maps a download result to the window's reason text. Both successful outcomes give an empty
 * string, a mismatch or a cancel gives a fixed phrase, and a failure is worded by its failure
 * kind.
 */
#include "app/download_reason_text.h"

namespace corvelle {

QString DownloadReasonText(const DownloadResult& result) {
  switch (result.outcome) {
    case DownloadOutcome::Verified:
    case DownloadOutcome::NotVerified:
      return {};
    case DownloadOutcome::Mismatch:
      return QStringLiteral("MD5 与列出的不符");
    case DownloadOutcome::Cancelled:
      return QStringLiteral("已停止");
    case DownloadOutcome::Failed:
      break;
  }
  switch (result.failure) {
    case DownloadFailure::AlreadyRunning:
      return QStringLiteral("这个文件正在别处下载");
    case DownloadFailure::SizeMismatch:
      return QStringLiteral("服务器上的文件大小与列出的不符");
    case DownloadFailure::Refused:
      // Only a nonzero refusedStatus is shown; for example, 403 puts "HTTP 403" in the brackets.
      if (result.refusedStatus != 0)
        return QStringLiteral("服务器拒绝了这个文件（HTTP %1）").arg(result.refusedStatus);
      return QStringLiteral("服务器拒绝了这个文件");
    case DownloadFailure::GaveUp:
      return QStringLiteral("多次重试后仍然失败");
    case DownloadFailure::DiskError:
      return QStringLiteral("无法写入下载文件夹");
    case DownloadFailure::Setup:
      return QStringLiteral("下载组件无法启动");
    case DownloadFailure::None:
      break;
  }
  // Reached for failure None, and for any outcome or failure value outside the listed cases.
  return QStringLiteral("下载失败");
}

}  // namespace corvelle
