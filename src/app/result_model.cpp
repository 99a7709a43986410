/*
 * Keeps the result list's rows in a vector and shows them as a flat five-column table, with
 * helpers that turn a row's state, progress and size into the texts and tooltips the cells show.
 * Rows are found by their RowId, which stays valid while indexes shift. Put matches a resolved
 * file to an existing row or appends one, and Change edits a row in place. Every edit tells the
 * views through Qt's begin/end or dataChanged calls, and raises Changed only when something kept
 * across runs moved.
 */
#include "app/result_model.h"

#include <QLocale>
#include <algorithm>
#include <array>

#include "app/qt_text.h"

namespace corvelle {
namespace {

constexpr std::array<const char16_t*, ResultModel::kColumnCount> kTitles{u"文件名", u"文件大小", u"MD5",
                                                                         u"下载地址", u"下载状态"};

QString Amount(double bytes) {
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

// An unknown total shows bytes done instead of a percent; otherwise integer division, e.g. 512 of
// 2048 bytes at 3000 B/s gives "25% 3.0 kB/s".
QString ProgressText(const DownloadProgress& progress) {
  const QString rate = Amount(progress.bytesPerSecond) + QStringLiteral("/s");
  if (progress.bytesTotal <= 0)
    return Amount(static_cast<double>(progress.bytesDone)) + QLatin1Char(' ') + rate;
  return QStringLiteral("%1% %2").arg(progress.bytesDone * 100 / progress.bytesTotal).arg(rate);
}

// Clamped so a done count past the total still reads 100; an unknown total reads 0.
int Percent(const DownloadProgress& progress) {
  if (progress.bytesTotal <= 0) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(progress.bytesDone * 100 / progress.bytesTotal, 0, 100));
}

// Columns outside the first four, the state column among them, all fall through to the state text.
QString CellText(const ResultRow& row, int column) {
  switch (column) {
    case ResultModel::kNameColumn:
      // Where the file lies inside its share: its name at the share's top level.
      return ToQString(SharePathOf(row.entry));
    case ResultModel::kSizeColumn:
      return QString::number(row.entry.size);
    case ResultModel::kMd5Column:
      return ToQString(row.entry.md5);
    case ResultModel::kLinkColumn:
      return ToQString(row.entry.dlink);
    default:
      return StateText(row);
  }
}

// Empty detail or path lines are left out, so a Resolved row's tip can be empty.
QString StateTip(const ResultRow& row) {
  QStringList lines{StateText(row)};
  if (!row.detail.isEmpty()) lines << row.detail;
  if (!row.savedPath.isEmpty()) lines << row.savedPath;
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The two ids joined by a slash, e.g. "12" and "34" give "12/34".
QString FileKey(const Text& shareid, const Text& fileId) {
  return ToQString(shareid + "/" + fileId);
}

QString StateText(const ResultRow& row) {
  switch (row.state) {
    case RowState::Resolved:
      return {};
    case RowState::Queued:
      return QStringLiteral("等待中");
    case RowState::Downloading:
      return ProgressText(row.progress);
    case RowState::Paused:
      return row.progress.bytesTotal > 0 ? QStringLiteral("已暂停 %1%").arg(Percent(row.progress))
                                         : QStringLiteral("已暂停");
    case RowState::Verified:
      return QStringLiteral("已校验");
    case RowState::DoneUnverified:
      return QStringLiteral("已完成，未校验");
    case RowState::Mismatch:
      return QStringLiteral("校验失败：MD5 与列出的不符");
    case RowState::Failed:
      return QStringLiteral("失败：") + row.reason;
    case RowState::Renewing:
      return QStringLiteral("下载链接已过期，正在重新解析…");
    case RowState::Handing:
      return QStringLiteral("正在交给 aria2…");
    case RowState::Handed:
      return QStringLiteral("已交给 aria2（%1）").arg(row.gid);
    case RowState::HandoffFailed:
      return QStringLiteral("aria2 失败：") + row.reason;
  }
  return {};
}

// Below 1024 only the exact count shows; from there an IEC size with two decimals is added, e.g.
// 1536 gives "1536 字节（1.50 KiB）".
QString SizeTip(std::int64_t size) {
  const QString bytes = QStringLiteral("%1 字节").arg(size);
  if (size < 1024) return bytes;
  return QStringLiteral("%1（%2）")
      .arg(bytes, QLocale::c().formattedDataSize(size, 2, QLocale::DataSizeIecFormat));
}

// The model is flat: any valid parent has no rows or columns.
int ResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  // Guards against an index that outlived a removed row.
  if (!index.isValid() || index.row() >= Count()) return {};
  const ResultRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column());
    case Qt::ToolTipRole:
      if (index.column() == kSizeColumn) return SizeTip(row.entry.size);
      if (index.column() == kStateColumn) return StateTip(row);
      return CellText(row, index.column());
    case kProgressRole:
      return row.state == RowState::Downloading ? Percent(row.progress) : -1;
    default:
      return {};
  }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
    return {};
  return QString::fromUtf16(kTitles[static_cast<std::size_t>(section)]);
}

// Linear scan, so a lookup costs one pass over the rows.
int ResultModel::IndexOf(RowId id) const {
  const auto found =
      std::find_if(rows_.begin(), rows_.end(), [id](const ResultRow& row) { return row.id == id; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

RowId ResultModel::Add(ResultRow row) {
  // Ids come from a counter that only grows, so a removed row's id is never handed out again.
  row.id = nextId_++;
  beginInsertRows({}, Count(), Count());
  rows_.push_back(std::move(row));
  endInsertRows();
  emit Changed();
  return rows_.back().id;
}

RowId ResultModel::Put(ResultRow row) {
  // The first row in list order that shares the non-empty key or the download link is taken.
  const auto same = std::find_if(rows_.begin(), rows_.end(), [&](const ResultRow& listed) {
    return (!row.fileKey.isEmpty() && listed.fileKey == row.fileKey) || listed.entry.dlink == row.entry.dlink;
  });
  if (same == rows_.end()) return Add(std::move(row));
  const RowId id = same->id;
  // Only the file, key, share and password change; the row's id, state, progress and paths stay,
  // so a running download keeps its row.
  Change(id, [&](ResultRow& listed) {
    listed.entry = std::move(row.entry);
    if (!row.fileKey.isEmpty()) listed.fileKey = std::move(row.fileKey);
    listed.shareLink = std::move(row.shareLink);
    listed.password = std::move(row.password);
  });
  return id;
}

void ResultModel::Reset(std::vector<ResultRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // Fresh ids mean any RowId held from before the reset no longer finds a row.
  for (ResultRow& row : rows_) row.id = nextId_++;
  endResetModel();
  emit Changed();
}

void ResultModel::Change(RowId id, const std::function<void(ResultRow&)>& edit, bool kept) {
  const int index = IndexOf(id);
  // An id already removed is ignored without an error.
  if (index < 0) return;
  edit(rows_[static_cast<std::size_t>(index)]);
  emit dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1));
  // A progress tick passes kept as false, so only the views repaint.
  if (kept) emit Changed();
}

void ResultModel::Remove(const std::vector<RowId>& ids) {
  bool removed = false;
  for (const RowId id : ids) {
    // Each index is looked up again because every erase shifts the rows after it.
    const int index = IndexOf(id);
    if (index < 0) continue;
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    removed = true;
  }
  if (removed) emit Changed();
}

}  // namespace corvelle
