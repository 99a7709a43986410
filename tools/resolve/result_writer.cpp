#include "result_writer.h"

#include "json/json_document.h"
#include "shown_text.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

constexpr char kProgram[] = "corvelle-resolve";

// A field of a tab-separated line: a control character in a name or link the service sent must not
// start a field or a line of its own.
std::string LineField(std::string_view utf8) {
  return ShownText(utf8);
}

JsonDocument EmptyObject() {
  JsonDocument holder;
  (void)holder.Load("[]", true);
  return holder.NewObject();
}

// Through UTF-16 straight to UTF-8, so no character takes a detour through code page 936.
std::string JsonText(const JsonDocument& object) {
  return Utf16ToUtf8(object.ToTextW());
}

}  // namespace

ResultWriter::ResultWriter(std::ostream& out, std::ostream& err, bool json)
    : out_(out), err_(err), json_(json) {
  if (json_) out_ << '[' << std::flush;
}

void ResultWriter::Resolved(const FileEntry& file, const Delivery& delivery) {
  if (json_) {
    JsonDocument item = EmptyObject();
    (void)item.SetStringW(u"name", TextToUtf16(file.file_name));
    (void)item.SetInteger("size", file.size);
    (void)item.SetString("md5", file.md5);
    (void)item.SetString("link", file.dlink);
    (void)item.SetStringW(u"share_path", TextToUtf16(SharePathOf(file)));
    if (delivery.path) {
      (void)item.SetStringW(u"path", Utf8ToUtf16(*delivery.path));
      (void)item.SetBoolean("verified", delivery.verified);
    }
    if (delivery.gid) (void)item.SetStringW(u"gid", Utf8ToUtf16(*delivery.gid));
    Object(JsonText(item));
    return;
  }
  out_ << LineField(TextToUtf8(SharePathOf(file))) << '\t' << file.size << '\t'
       << LineField(TextToUtf8(file.md5)) << '\t' << LineField(TextToUtf8(file.dlink));
  if (delivery.path)
    out_ << '\t' << LineField(*delivery.path) << '\t' << (delivery.verified ? "verified" : "not verified");
  if (delivery.gid) out_ << '\t' << LineField(*delivery.gid);
  out_ << '\n' << std::flush;
}

void ResultWriter::Failed(std::string_view link, std::string_view code, std::string_view message) {
  if (json_) {
    JsonDocument item = EmptyObject();
    (void)item.SetStringW(u"link", Utf8ToUtf16(link));
    (void)item.SetStringW(u"error", Utf8ToUtf16(code));
    (void)item.SetStringW(u"message", Utf8ToUtf16(message));
    Object(JsonText(item));
    return;
  }
  // The reason may quote a server or aria2; neither gets to send the terminal a control sequence.
  err_ << kProgram << ": " << ShownText(link) << ": " << ShownText(message) << '\n' << std::flush;
}

void ResultWriter::Finish() {
  if (json_) out_ << "]\n" << std::flush;
}

void ResultWriter::Object(const std::string& json) {
  if (!first_) out_ << ',';
  first_ = false;
  out_ << json << std::flush;
}

}  // namespace corvelle
