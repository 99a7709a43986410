#include "app/list_export.h"

#include <QSaveFile>
#include <string>

#include "app/qt_text.h"
#include "app/result_model.h"
#include "json/json_document.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

std::string JsonRows(const ResultModel& list) {
  JsonDocument rows;
  (void)rows.Load("[]", true);
  for (const ResultRow& listed : list.Rows()) {
    const FileEntry& entry = listed.entry;
    JsonDocument row = rows.NewObject();
    (void)row.SetStringW(u"name", TextToUtf16(entry.file_name));
    (void)row.SetInteger("size", entry.size);
    (void)row.SetString("md5", entry.md5);
    (void)row.SetString("link", entry.dlink);
    (void)row.SetStringW(u"share_path", TextToUtf16(SharePathOf(entry)));
    (void)rows.Append({}, row);
  }
  // Through UTF-16 straight to UTF-8, so no character takes a detour through code page 936.
  return Utf16ToUtf8(rows.ToTextW({}, true)) + "\r\n";
}

// A byte-order mark first: without it, spreadsheets read the file in the local code page and garble
// every Chinese name.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

std::string CsvRows(const ResultModel& list) {
  QString csv = QStringLiteral("name,size,md5,link,share_path\r\n");
  for (const ResultRow& row : list.Rows()) {
    const FileEntry& entry = row.entry;
    csv += CsvCell(ToQString(entry.file_name)) + QLatin1Char(',') + QString::number(entry.size) +
           QLatin1Char(',') + CsvCell(ToQString(entry.md5)) + QLatin1Char(',') +
           CsvCell(ToQString(entry.dlink)) + QLatin1Char(',') + CsvCell(ToQString(SharePathOf(entry))) +
           QStringLiteral("\r\n");
  }
  return kUtf8ByteOrderMark + csv.toStdString();
}

}  // namespace

QString CsvCell(const QString& field) {
  QString cell = field;
  // A spreadsheet runs a cell that starts like a formula; a file name from a share must stay text.
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  if (!cell.isEmpty() && kFormulaStarts.contains(cell.front())) cell.prepend(QLatin1Char('\''));
  if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) &&
      !cell.contains(QLatin1Char('\n')) && !cell.contains(QLatin1Char('\r'))) {
    return cell;
  }
  cell.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + cell + QLatin1Char('"');
}

bool ExportResults(const ResultModel& list, const QString& path) {
  const std::string content =
      path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? CsvRows(list) : JsonRows(list);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(content.data(), static_cast<qint64>(content.size())) !=
      static_cast<qint64>(content.size())) {
    return false;
  }
  return file.commit();
}

}  // namespace corvelle
