/*
 * Converts result rows to and from a JSON array file. Save builds one object per row with WriteRow
 * and writes the text through QSaveFile; Load parses the file and keeps the children that ReadRow
 * accepts, skipping the rest. States are stored by name through kStateNames, and on load a run
 * that was under way comes back Paused and a hand-off in flight comes back Resolved. File names
 * and share paths are stored as hex of their bytes beside a readable name.
 */
#include "app/row_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <string>
#include <utility>

#include "app/qt_text.h"
#include "json/json_document.h"
#include "json/node_kind.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

// The list is a few hundred bytes a row; anything far larger is not ours.
constexpr qint64 kMaxStoreBytes = 64LL * 1024 * 1024;

// Used both ways: a state missing from the table is saved as "resolved", and a name not found on
// load reads back as Resolved.
constexpr std::array<std::pair<RowState, const char*>, 12> kStateNames{{
    {RowState::Resolved, "resolved"},
    {RowState::Queued, "queued"},
    {RowState::Downloading, "downloading"},
    {RowState::Paused, "paused"},
    {RowState::Verified, "verified"},
    {RowState::DoneUnverified, "unverified"},
    {RowState::Mismatch, "mismatch"},
    {RowState::Failed, "failed"},
    {RowState::Renewing, "renewing"},
    {RowState::Handing, "handing"},
    {RowState::Handed, "handed"},
    {RowState::HandoffFailed, "handoffFailed"},
}};

std::string StateName(RowState state) {
  for (const auto& [known, name] : kStateNames) {
    if (known == state) return name;
  }
  return "resolved";
}

// What a kept state means at the next start: whatever was under way stopped with the program.
RowState StateAtStart(const std::string& name) {
  // Example: "downloading" and "renewing" give Paused, "handing" gives Resolved, "handed" stays
  // Handed, and an unknown name gives Resolved.
  RowState state = RowState::Resolved;
  for (const auto& [known, text] : kStateNames) {
    if (name == text) state = known;
  }
  if (state == RowState::Downloading || state == RowState::Queued || state == RowState::Renewing)
    return RowState::Paused;
  if (state == RowState::Handing) return RowState::Resolved;
  return state;
}

// The name's own bytes, so that a byte code page 936 has no character for survives the round trip.
std::string Hex(const Text& bytes) {
  // Example: the bytes 0x41 0xFF become "41ff"; ReadRow turns it back with fromHex.
  return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// Checks presence first, then compares the kind as the library's int32 code.
bool IsKind(const JsonDocument& row, const char* key, NodeKind kind) {
  return row.Exists(key) && row.GetKind(key) == static_cast<std::int32_t>(kind);
}

QString StringOf(const JsonDocument& row, const char16_t* key) {
  return QString::fromStdU16String(row.GetStringW(key));
}

bool SetQString(JsonDocument& row, const char16_t* key, const QString& value) {
  return row.SetStringW(key, value.toStdU16String());
}

// Rows without hex name bytes, an integer size or a link are dropped by Load; every other field is
// optional.
std::optional<ResultRow> ReadRow(const JsonDocument& row) {
  if (!IsKind(row, "nameBytes", NodeKind::String) || !IsKind(row, "size", NodeKind::Integer) ||
      !IsKind(row, "link", NodeKind::String)) {
    return std::nullopt;
  }
  ResultRow read;
  // The name comes back from its hex bytes; the readable "name" field is written but never read.
  read.entry.file_name = QByteArray::fromHex(row.GetString("nameBytes").c_str()).toStdString();
  read.entry.share_path = QByteArray::fromHex(row.GetString("sharePathBytes").c_str()).toStdString();
  read.entry.size = row.GetInteger("size");
  read.entry.md5 = ToText(StringOf(row, u"md5"));
  read.entry.dlink = ToText(StringOf(row, u"link"));
  read.fileKey = StringOf(row, u"fileKey");
  read.shareLink = ToText(StringOf(row, u"share"));
  read.password = ToText(StringOf(row, u"password"));
  read.state = StateAtStart(Utf16ToUtf8(row.GetStringW(u"state")));
  read.reason = StringOf(row, u"reason");
  read.detail = StringOf(row, u"detail");
  read.folder = StringOf(row, u"folder");
  read.savedPath = StringOf(row, u"path");
  read.gid = StringOf(row, u"gid");
  // The total follows the size, or -1 when the size is 0 or less, i.e. unknown.
  if (IsKind(row, "done", NodeKind::Integer)) read.progress.bytesDone = row.GetInteger("done");
  read.progress.bytesTotal = read.entry.size > 0 ? read.entry.size : -1;
  return read;
}

// The && chain stops at the first setter that fails, and once ok is false no later optional field
// is written.
bool WriteRow(JsonDocument& row, const ResultRow& from) {
  bool ok = SetQString(row, u"name", ToQString(from.entry.file_name)) &&
            row.SetString("nameBytes", Hex(from.entry.file_name)) &&
            row.SetInteger("size", from.entry.size) && SetQString(row, u"md5", ToQString(from.entry.md5)) &&
            SetQString(row, u"link", ToQString(from.entry.dlink)) &&
            SetQString(row, u"share", ToQString(from.shareLink)) &&
            row.SetString("state", StateName(from.state));
  // The password only where one was used, so a file of open shares holds none.
  if (!from.password.empty()) ok = ok && SetQString(row, u"password", ToQString(from.password));
  if (!from.fileKey.isEmpty()) ok = ok && SetQString(row, u"fileKey", from.fileKey);
  // Where the file lies inside its share, byte for byte like the name: its downloads keep the folders.
  if (!from.entry.share_path.empty()) ok = ok && row.SetString("sharePathBytes", Hex(from.entry.share_path));
  if (!from.reason.isEmpty()) ok = ok && SetQString(row, u"reason", from.reason);
  if (!from.detail.isEmpty()) ok = ok && SetQString(row, u"detail", from.detail);
  if (!from.folder.isEmpty()) ok = ok && SetQString(row, u"folder", from.folder);
  if (!from.savedPath.isEmpty()) ok = ok && SetQString(row, u"path", from.savedPath);
  if (!from.gid.isEmpty()) ok = ok && SetQString(row, u"gid", from.gid);
  // A count of 0 is not written, and ReadRow then leaves the row's default done count.
  if (from.progress.bytesDone > 0) ok = ok && row.SetInteger("done", from.progress.bytesDone);
  return ok;
}

}  // namespace

// The size is checked before reading, so an oversized file is never loaded; a missing file fails
// to open and gives no rows.
std::vector<ResultRow> RowStore::Load() const {
  QFile file(path_);
  if (file.size() > kMaxStoreBytes || !file.open(QIODevice::ReadOnly)) return {};
  JsonDocument document;
  if (!document.LoadW(QString::fromUtf8(file.readAll()).toStdU16String(), true, true) ||
      document.GetKind() != static_cast<std::int32_t>(NodeKind::Array)) {
    return {};
  }
  std::vector<ResultRow> rows;
  std::vector<JsonDocument> items;
  (void)document.GetChildren({}, items);
  for (const JsonDocument& item : items) {
    if (auto row = ReadRow(item)) rows.push_back(std::move(*row));
  }
  return rows;
}

// One row that cannot be written fails the whole save before anything reaches disk, leaving the
// old file as it was.
bool RowStore::Save(const std::vector<ResultRow>& rows) const {
  JsonDocument document;
  if (!document.Load("[]", true)) return false;
  for (const ResultRow& row : rows) {
    JsonDocument item = document.NewObject();
    if (!WriteRow(item, row) || !document.Append({}, item)) return false;
  }
  const QByteArray content = QString::fromStdU16String(document.ToTextW({}, true)).toUtf8();
  // Creates the data folder on first save.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
  // Written beside the old file and renamed over it: the file is always a whole list.
  QSaveFile file(path_);
  // A short write returns before commit, and QSaveFile then discards its temporary file, so the
  // old list stays.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return false;
  return file.commit();
}

}  // namespace corvelle
