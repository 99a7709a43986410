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
  if (result.refusedStatus != 0)
    return QStringLiteral("服务器拒绝了这个文件（HTTP %1）").arg(result.refusedStatus);
  return QStringLiteral("下载失败");
}

}  // namespace corvelle
