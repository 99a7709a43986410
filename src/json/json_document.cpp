/*
 * Implements JsonDocument as a counted handle onto a tree of nodes. Each handle holds one
 * reference to its root node; copies share that reference and moves hand it over. Most operations
 * take a path, resolve it from the root with ResolvePath and act on the node found. When the root
 * is null or the path leads nowhere they answer false, zero, -1 or an empty handle. Most
 * narrow-text entry points convert to UTF-16 and forward to their W variants, and wide inputs are
 * cut at their first NUL unit. FailedWithoutMemory turns allocation failures in conversions, paths
 * and writing into those failure results.
 */
#include "json/json_document.h"

#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/detail/json_node.h"
#include "json/detail/json_parser.h"
#include "json/detail/json_path.h"
#include "json/detail/json_writer.h"
#include "json/detail/tree_ops.h"
#include "text/encoding.h"

namespace corvelle {

using detail::JsonNode;
using detail::Kind;

namespace {

// A W argument counts up to its first NUL unit. Texts can be megabytes long, so the search looks at
// eight units at a time.
std::u16string_view UpToNul(std::u16string_view text) {
  const char16_t* data = text.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Compares eight 16-bit units with zero at once. The movemask is nonzero when any unit in the
  // block is NUL, and the loop stops at that block without advancing past it. Loads are unaligned
  // and read only whole blocks that lie inside the view.
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)) != 0) break;
  }
#endif
  // Finishes the tail of fewer than eight units, or finds the exact NUL inside the block where the
  // vector loop stopped.
  for (; i < text.size(); ++i) {
    if (data[i] == u'\0') return text.substr(0, i);
  }
  // No NUL unit at all, so the view is returned whole.
  return text;
}

// When the path tests false the result is an empty wide path; otherwise the path's text is
// converted. The narrow overload must return owned text because the converted units live nowhere
// else.
WideText WidePath(const JsonPath& path) {
  return path ? TextToUtf16(*path) : WideText();
}
// The wide overload returns a view into the caller's own path, cut at its first NUL.
std::u16string_view WidePath(const JsonPathW& path) {
  return path ? UpToNul(*path) : std::u16string_view();
}

// Parses all of `text`, which holds no NUL unit, into `node`; 0 or the parser's negative code.
int ParseUnits(JsonNode* node, std::u16string_view text, std::optional<bool> decodeUnicode) {
  // A default-constructed view has a null data pointer. The parser gets the address of a static
  // empty string instead, with length 0, so it always receives a valid pointer.
  static constexpr char16_t kEmpty[] = u"";
  return detail::ParseJsonText(node, text.data() == nullptr ? kEmpty : text.data(), text.size(),
                               decodeUnicode.value_or(false));
}

// Parses `text` up to its first NUL unit into `node`; 0 or the parser's negative code.
int ParseInto(JsonNode* node, std::u16string_view text, std::optional<bool> decodeUnicode) {
  return ParseUnits(node, UpToNul(text), decodeUnicode);
}

// Runs `work`; when memory runs out on the way (a conversion, a path, a work list), answers `failed`
// instead, since nothing may throw across the document's interface.
template <typename Result, typename Work>
Result FailedWithoutMemory(Result failed, Work work) noexcept {
  // Only std::bad_alloc is caught. Any other exception still leaves the function, and because it
  // is noexcept that ends the program.
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return failed;
  }
}

}  // namespace

// ---- Handles ----

JsonDocument::~JsonDocument() {
  // root may be null here, after a move or Unload.
  detail::Release(root);
}

// Copies share the same tree: the node's count goes up and nothing is duplicated.
JsonDocument::JsonDocument(const JsonDocument& other) noexcept : root(other.root) {
  if (root != nullptr) detail::AddRef(root);
}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) noexcept {
  // The new reference is taken before the old one is dropped. For a = a the count goes up and then
  // down, so it never reaches zero first.
  if (other.root != nullptr) detail::AddRef(other.root);
  detail::Release(root);
  root = other.root;
  return *this;
}

JsonDocument::JsonDocument(JsonDocument&& other) noexcept : root(std::exchange(other.root, nullptr)) {}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept {
  // Without this check a self-move would release the only reference and then leave root pointing
  // at the released node.
  if (this != &other) {
    detail::Release(root);
    root = std::exchange(other.root, nullptr);
  }
  return *this;
}

// Takes over a reference the caller already owns, such as a freshly created node, without AddRef.
// A null node gives an empty handle.
JsonDocument JsonDocument::Adopt(JsonNode* node) {
  JsonDocument document;
  document.root = node;
  return document;
}

// Takes a new reference on a node that stays owned by its tree. A null node leaves the handle
// empty.
JsonDocument JsonDocument::Share(JsonNode* node) {
  JsonDocument document;
  document.AttachNode(node);
  return document;
}

// ---- Loading ----

bool JsonDocument::Load(std::string_view text, bool parse, std::optional<bool> decodeUnicode) {
  // When parse is false nothing is converted, and LoadW only installs an empty Object.
  return FailedWithoutMemory(
      false, [&] { return LoadW(parse ? TextToUtf16(text) : WideText(), parse, decodeUnicode); });
}

bool JsonDocument::LoadW(std::u16string_view text, bool parse, std::optional<bool> decodeUnicode) {
  JsonNode* fresh = detail::NewObjectNode();
  // If the allocation fails, the old tree is kept and false is returned.
  if (fresh == nullptr) return false;
  // The fresh Object replaces the old tree before parsing, so after a parse error the document no
  // longer holds the earlier tree.
  detail::Release(root);
  root = fresh;
  return !parse || ParseInto(root, text, decodeUnicode) == 0;
}

// Afterwards most path-based calls on this handle see a null root and answer their failure value.
// ParseW and Parse create a fresh Object.
void JsonDocument::Unload() {
  detail::Release(root);
  root = nullptr;
}

JsonNode* JsonDocument::GetRootNode() const {
  return root;
}

void JsonDocument::AttachNode(JsonNode* node) {
  // A null node is ignored and the current root kept. AddRef comes before Release, so attaching
  // the node already held keeps it alive.
  if (node == nullptr) return;
  detail::AddRef(node);
  detail::Release(root);
  root = node;
}

// ---- New values ----

JsonDocument JsonDocument::NewObject() const {
  // Each New* node belongs to no tree. The returned handle owns its only reference, and this
  // document is not touched.
  return Adopt(detail::NewObjectNode());
}
JsonDocument JsonDocument::NewArray() const {
  return Adopt(detail::NewArrayNode());
}
JsonDocument JsonDocument::NewNull() const {
  return Adopt(detail::NewNullNode());
}
JsonDocument JsonDocument::NewBoolean(bool value) const {
  return Adopt(detail::NewBooleanNode(value));
}
JsonDocument JsonDocument::NewStringW(std::u16string_view text) const {
  // The text is cut at its first NUL unit before it is stored.
  return Adopt(detail::NewStringNode(UpToNul(text)));
}
JsonDocument JsonDocument::NewString(std::string_view text) const {
  return NewStringW(TextToUtf16(text));
}
JsonDocument JsonDocument::NewReal(double value) const {
  return Adopt(detail::NewRealNode(value));
}
JsonDocument JsonDocument::NewInteger(std::int64_t value) const {
  return Adopt(detail::NewIntegerNode(value));
}

// ---- Parsing and writing ----

bool JsonDocument::ParseW(std::u16string_view text, std::optional<bool> decodeUnicode) {
  // A document without a root gets an empty Object to parse into. An existing root is parsed into
  // directly, not replaced.
  if (root == nullptr) root = detail::NewObjectNode();
  return ParseInto(root, text, decodeUnicode) == 0;
}

bool JsonDocument::Parse(std::string_view text, std::optional<bool> decodeUnicode) {
  return FailedWithoutMemory(false, [&] {
    // The conversion stops at the first NUL byte and makes no NUL unit of anything else, so the search
    // for one that ParseW does would find none. The units go to a buffer nothing fills in beforehand.
    const auto units = std::make_unique_for_overwrite<char16_t[]>(text.size());
    // TextToUtf16Units returns how many units it wrote, and the view covers only those.
    const std::u16string_view wide(units.get(), TextToUtf16Units(text, units.get()));
    // The root is created only after the buffer and conversion succeed, so a bad_alloc there
    // leaves root as it was.
    if (root == nullptr) root = detail::NewObjectNode();
    return ParseUnits(root, wide, decodeUnicode) == 0;
  });
}

WideText JsonDocument::ToTextW(JsonPathW path, std::optional<bool> pretty,
                               std::optional<bool> escapeStrings) const {
  return FailedWithoutMemory(WideText(), [&] {
    const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
    // Unless given, pretty defaults to false and escapeStrings to true.
    return detail::WriteJsonText(node, pretty.value_or(false), escapeStrings.value_or(true));
  });
}

Text JsonDocument::ToText(JsonPath path, std::optional<bool> pretty,
                          std::optional<bool> escapeStrings) const {
  return FailedWithoutMemory(Text(), [&] {
    const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
    // The narrow variant writes narrow text directly instead of converting a wide result.
    return detail::WriteJsonTextAsText(node, pretty.value_or(false), escapeStrings.value_or(true));
  });
}

// ---- Reads ----

std::int32_t JsonDocument::GetKind(JsonPath path) const {
  return GetKindW(std::u16string_view(WidePath(path)));
}
std::int32_t JsonDocument::GetKindW(JsonPathW path) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  // -1 stands for no node. Otherwise the result is the numeric value of the node's Kind.
  return node == nullptr ? -1 : static_cast<std::int32_t>(node->kind);
}

JsonDocument JsonDocument::GetParent(JsonPath path) const {
  return GetParentW(std::u16string_view(WidePath(path)));
}
JsonDocument JsonDocument::GetParentW(JsonPathW path) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  // A missing node gives an empty handle. Otherwise the handle shares node->parent, and is empty
  // when that is null.
  return Share(node == nullptr ? nullptr : node->parent);
}

std::int32_t JsonDocument::GetCount(JsonPath path) const {
  return GetCountW(std::u16string_view(WidePath(path)));
}
std::int32_t JsonDocument::GetCountW(JsonPathW path) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr) return 0;
  // Arrays count their items; a node of any other kind is counted by MemberCount.
  return static_cast<std::int32_t>(node->kind == Kind::Array ? detail::ItemCount(node)
                                                             : detail::MemberCount(node));
}

void JsonDocument::Detach() {
  // Unlinks this handle's node from its parent container. The handle keeps its own reference to
  // the node.
  if (root != nullptr) detail::DetachFromParent(root);
}

// ---- Container edits ----

bool JsonDocument::RemoveMemberW(JsonPathW path, std::u16string_view key) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr || node->kind != Kind::Object) return false;
  key = UpToNul(key);
  // TableFind gives the member's index, or a negative value when the key is absent. The hash is
  // computed once from the NUL-cut key.
  const std::int32_t found = detail::TableFind(node, key, detail::KeyHash(key));
  if (found < 0) return false;
  // TakeAt hands back the container's reference to the removed node, which is dropped here. Other
  // handles that share the node keep it alive.
  detail::Release(detail::TableTakeAt(node, static_cast<std::uint32_t>(found)));
  return true;
}

bool JsonDocument::RemoveMember(JsonPath path, std::string_view key) {
  // The narrow key becomes a temporary WideText that lives until the call returns.
  return RemoveMemberW(std::u16string_view(WidePath(path)), TextToUtf16(key));
}

bool JsonDocument::RemoveItem(JsonPath path, std::int32_t index) {
  return RemoveItemW(std::u16string_view(WidePath(path)), index);
}

bool JsonDocument::RemoveItemW(JsonPathW path, std::int32_t index) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr || node->kind != Kind::Array) return false;
  // Negative indexes and indexes at or past the count are refused before the unsigned cast. With 3
  // items, both -1 and 3 return false.
  if (index < 0 || static_cast<std::uint32_t>(index) >= detail::ItemCount(node)) return false;
  detail::Release(detail::ListTakeAt(node, static_cast<std::uint32_t>(index)));
  return true;
}

void JsonDocument::EmptyValue(JsonPath path) {
  EmptyValueW(std::u16string_view(WidePath(path)));
}
void JsonDocument::EmptyValueW(JsonPathW path) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node != nullptr) detail::EmptyNodeValue(node);
}

bool JsonDocument::SetMember(JsonPath path, std::string_view key, const JsonDocument& value) {
  return FailedWithoutMemory(
      false, [&] { return SetMemberW(std::u16string_view(WidePath(path)), TextToUtf16(key), value); });
}

bool JsonDocument::SetMemberW(JsonPathW path, std::u16string_view key, const JsonDocument& value) {
  return FailedWithoutMemory(false, [&] {
    JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
    // The value's own node is linked in, not a copy, so both handles then see the same node.
    // Append and SetItem store deep copies instead.
    JsonNode* member = value.root;
    // A container may not become a member of itself or of anything below it: the tree would hold
    // itself and could never be written, copied or freed.
    if (node == nullptr || member == nullptr || detail::Contains(member, node)) return false;
    // The container's reference is taken before insertion and given back if ObjectSetMember
    // refuses, so a failed call leaves the count as it was.
    detail::AddRef(member);
    key = UpToNul(key);
    if (!detail::ObjectSetMember(node, key, detail::KeyHash(key), member)) {
      detail::Release(member);
      return false;
    }
    return true;
  });
}

JsonDocument JsonDocument::GetMember(JsonPath path, std::string_view key) const {
  return GetMemberW(std::u16string_view(WidePath(path)), TextToUtf16(key));
}

JsonDocument JsonDocument::GetMemberW(JsonPathW path, std::u16string_view key) const {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  // The handle shares the member node, so edits made through it change this tree.
  return Share(detail::MemberOf(node, UpToNul(key)));
}

bool JsonDocument::Append(JsonPath path, const JsonDocument& value) {
  return AppendW(std::u16string_view(WidePath(path)), value);
}

bool JsonDocument::AppendW(JsonPathW path, const JsonDocument& value) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr) return false;
  // Append stores a deep copy, so later edits to value do not reach this tree. A null copy returns
  // false.
  JsonNode* copy = detail::DeepCopy(value.root);
  if (copy == nullptr) return false;
  if (!detail::ArrayAppendChild(node, copy)) {
    // The append failed, and the copy, owned only here, is released.
    detail::Release(copy);
    return false;
  }
  return true;
}

JsonDocument JsonDocument::GetItem(JsonPath path, std::int32_t index) const {
  return GetItemW(std::u16string_view(WidePath(path)), index);
}

JsonDocument JsonDocument::GetItemW(JsonPathW path, std::int32_t index) const {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  return Share(detail::ItemOf(node, index));
}

bool JsonDocument::SetItem(JsonPath path, std::int32_t index, const JsonDocument& value) {
  return SetItemW(std::u16string_view(WidePath(path)), index, value);
}

bool JsonDocument::SetItemW(JsonPathW path, std::int32_t index, const JsonDocument& value) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr) return false;
  JsonNode* copy = detail::DeepCopy(value.root);
  if (copy == nullptr) return false;
  // MakeArray runs before the index is checked, so the node is an Array afterwards even when the
  // index is refused.
  detail::MakeArray(node);
  const std::uint32_t count = detail::ItemCount(node);
  bool stored = false;
  // An index inside the array replaces that item. With 2 items, index 1 swaps the copy in.
  if (index >= 0 && static_cast<std::uint32_t>(index) < count) {
    // The copy takes the old item's place; the old item leaves the Array whoever else still holds it.
    detail::Release(detail::ListSwap(node, static_cast<std::uint32_t>(index), copy));
    return true;
  }
  // An index at or past the end is padded up to with PadItems before the copy is appended. A
  // negative index stores nothing.
  if (index >= 0) {
    stored =
        detail::PadItems(node, static_cast<std::uint32_t>(index)) && detail::ArrayAppendChild(node, copy);
  }
  // Whenever the copy was not stored, it is given back.
  if (!stored) detail::Release(copy);
  return stored;
}

bool JsonDocument::ExistsW(std::u16string_view path) const {
  // Unlike the other reads, this hands a possibly null root straight to PathExists.
  return detail::PathExists(root, UpToNul(path));
}
bool JsonDocument::Exists(std::string_view path) const {
  return ExistsW(TextToUtf16(path));
}

JsonDocument JsonDocument::GetNode(std::string_view path) const {
  return GetNodeW(TextToUtf16(path));
}
JsonDocument JsonDocument::GetNodeW(std::u16string_view path) const {
  // The path here is full text rather than a JsonPath, and it is cut at its first NUL.
  return Share(root == nullptr ? nullptr : detail::ResolvePath(root, UpToNul(path)));
}

// ---- Scalar setters ----

namespace {

// Resolves the path and applies `set` to the node found; false when there is none.
template <typename Setter>
bool SetAt(JsonNode* root, std::u16string_view path, Setter set) {
  // The setter lambdas capture by reference. They run inside this call, while the captured
  // arguments are still alive.
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, path);
  if (node == nullptr) return false;
  set(node);
  return true;
}

}  // namespace

bool JsonDocument::SetString(JsonPath path, std::string_view text) {
  return SetStringW(std::u16string_view(WidePath(path)), TextToUtf16(text));
}
bool JsonDocument::SetStringW(JsonPathW path, std::u16string_view text) {
  // The text is cut at its first NUL inside the setter.
  return SetAt(root, WidePath(path), [&](JsonNode* node) { detail::SetStringValue(node, UpToNul(text)); });
}
bool JsonDocument::SetNullW(JsonPathW path) {
  return SetAt(root, WidePath(path), [](JsonNode* node) { detail::SetNullValue(node); });
}
bool JsonDocument::SetNull(JsonPath path) {
  return SetNullW(std::u16string_view(WidePath(path)));
}
bool JsonDocument::SetBooleanW(JsonPathW path, bool value) {
  return SetAt(root, WidePath(path), [&](JsonNode* node) { detail::SetBooleanValue(node, value); });
}
bool JsonDocument::SetBoolean(JsonPath path, bool value) {
  return SetBooleanW(std::u16string_view(WidePath(path)), value);
}
bool JsonDocument::SetRealW(JsonPathW path, double value) {
  return SetAt(root, WidePath(path), [&](JsonNode* node) { detail::SetRealValue(node, value); });
}
bool JsonDocument::SetReal(JsonPath path, double value) {
  return SetRealW(std::u16string_view(WidePath(path)), value);
}
bool JsonDocument::SetIntegerW(JsonPathW path, std::int64_t value) {
  return SetAt(root, WidePath(path), [&](JsonNode* node) { detail::SetIntegerValue(node, value); });
}
bool JsonDocument::SetInteger(JsonPath path, std::int64_t value) {
  return SetIntegerW(std::u16string_view(WidePath(path)), value);
}

// ---- Typed reads ----

Text JsonDocument::GetSourceText(JsonPath path) const {
  // The wide source text is converted back to narrow text.
  return Utf16ToText(GetSourceTextW(std::u16string_view(WidePath(path))));
}
WideText JsonDocument::GetSourceTextW(JsonPathW path) const {
  return detail::NodeSourceText(root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path)));
}
Text JsonDocument::GetString(JsonPath path) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  // The string is read as UTF-16 and converted. A missing path reaches StringValue as a null node.
  return Utf16ToText(detail::StringValue(node));
}
WideText JsonDocument::GetStringW(JsonPathW path) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  return WideText(detail::StringValue(node));
}
bool JsonDocument::GetBooleanW(JsonPathW path) const {
  return detail::BooleanValue(root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path)));
}
bool JsonDocument::GetBoolean(JsonPath path) const {
  return GetBooleanW(std::u16string_view(WidePath(path)));
}
double JsonDocument::GetRealW(JsonPathW path) const {
  return detail::RealValue(root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path)));
}
double JsonDocument::GetReal(JsonPath path) const {
  return GetRealW(std::u16string_view(WidePath(path)));
}
std::int64_t JsonDocument::GetIntegerW(JsonPathW path) const {
  return detail::IntegerValue(root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path)));
}
std::int64_t JsonDocument::GetInteger(JsonPath path) const {
  return GetIntegerW(std::u16string_view(WidePath(path)));
}

namespace {

// The member keys of the Object at path, each through `convert`, in member order; 0 and `keys`
// untouched when the node is not an Object.
template <typename Key, typename Convert>
std::int32_t CollectKeys(JsonNode* root, std::u16string_view path, std::vector<Key>& keys, Convert convert) {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, path);
  if (node == nullptr || node->kind != Kind::Object) return 0;
  std::vector<Key> result;
  // keys is assigned only after every key has been converted, so an exception in convert leaves it
  // unchanged.
  result.reserve(detail::MemberCount(node));
  for (std::uint32_t i = 0; i < detail::MemberCount(node); ++i) {
    result.push_back(convert(detail::View(detail::MemberAt(node, i).key)));
  }
  keys = std::move(result);
  return static_cast<std::int32_t>(keys.size());
}

}  // namespace

std::int32_t JsonDocument::GetKeysW(JsonPathW path, std::vector<WideText>& keys) const {
  // Each key is copied into owned wide text.
  return CollectKeys(root, WidePath(path), keys, [](std::u16string_view key) { return WideText(key); });
}

std::int32_t JsonDocument::GetKeys(JsonPath path, std::vector<Text>& keys) const {
  return CollectKeys(root, WidePath(path), keys, [](std::u16string_view key) { return Utf16ToText(key); });
}

std::int32_t JsonDocument::GetChildrenW(JsonPathW path, std::vector<JsonDocument>& children) const {
  const JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  // An absent node or an empty container returns 0 and leaves children as it was.
  if (node == nullptr) return 0;
  const bool isArray = node->kind == Kind::Array;
  // As in GetCountW, any kind other than Array is counted by members.
  const std::uint32_t count = isArray ? detail::ItemCount(node) : detail::MemberCount(node);
  if (count == 0) return 0;
  std::vector<JsonDocument> result;
  result.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each child handle shares the node in this tree; no copies are made.
    result.push_back(Share(isArray ? detail::ItemAt(node, i) : detail::MemberAt(node, i).node));
  }
  children = std::move(result);
  return static_cast<std::int32_t>(count);
}

std::int32_t JsonDocument::GetChildren(JsonPath path, std::vector<JsonDocument>& children) const {
  return GetChildrenW(std::u16string_view(WidePath(path)), children);
}

JsonDocument JsonDocument::CloneW(JsonPathW path) const {
  // Clone owns a deep copy that is separate from this tree, unlike GetNode, which shares the node.
  return Adopt(detail::DeepCopy(root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path))));
}
JsonDocument JsonDocument::Clone(JsonPath path) const {
  return CloneW(std::u16string_view(WidePath(path)));
}

// ---- Sorting and merging ----

bool JsonDocument::SortMembersW(JsonPathW path, std::optional<bool> descending) {
  JsonNode* node = root == nullptr ? nullptr : detail::ResolvePath(root, WidePath(path));
  if (node == nullptr || node->kind != Kind::Object) return false;
  // Unless given, the order is ascending.
  detail::SortMembers(node, descending.value_or(false));
  return true;
}

bool JsonDocument::SortMembers(JsonPath path, std::optional<bool> descending) {
  return SortMembersW(std::u16string_view(WidePath(path)), descending);
}

bool JsonDocument::MergeW(std::u16string_view text, std::optional<bool> decodeUnicode,
                          std::optional<bool> addMissing) {
  // Merge needs an existing tree. The incoming text is parsed into a separate Object first, so a
  // parse error leaves root untouched.
  if (root == nullptr) return false;
  JsonNode* source = detail::NewObjectNode();
  if (source == nullptr) return false;
  if (ParseInto(source, text, decodeUnicode) != 0) {
    detail::Release(source);
    return false;
  }
  bool attached = false;
  // MergeTrees sets attached when it has linked source into root, and only then does the tree own
  // it. attached starts false, so if MergeTrees throws before setting it, the source is still
  // released.
  const bool merged = FailedWithoutMemory(
      false, [&] { return detail::MergeTrees(root, source, addMissing.value_or(false), attached); });
  if (!attached) detail::Release(source);
  return merged;
}

bool JsonDocument::Merge(std::string_view text, std::optional<bool> decodeUnicode,
                         std::optional<bool> addMissing) {
  return FailedWithoutMemory(false, [&] { return MergeW(TextToUtf16(text), decodeUnicode, addMissing); });
}

}  // namespace corvelle
