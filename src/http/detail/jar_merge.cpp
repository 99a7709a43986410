#include "http/detail/jar_merge.h"

#include <deque>
#include <optional>

#include "http/detail/cookie_text.h"
#include "http/detail/header_text.h"
#include "text/text_ops.h"

namespace corvelle::detail {
namespace {

constexpr std::string_view kSeparator = "; ";

// The pieces between the jar's separators, found walking whole characters as every jar search does,
// so that a separator never starts on the second byte of a two-byte character. The first separator
// opens the jar; the last piece is what follows the last separator (empty in a well-formed jar).
std::vector<Text> SplitJar(std::string_view jar) {
  std::vector<Text> pieces;
  std::size_t start = jar.starts_with(kSeparator) ? kSeparator.size() : 0;
  for (std::size_t at = start; at < jar.size();) {
    if (jar.substr(at, kSeparator.size()) == kSeparator) {
      pieces.emplace_back(jar.substr(start, at - start));
      at += kSeparator.size();
      start = at;
      continue;
    }
    at += IsLeadByte(static_cast<unsigned char>(jar[at])) && at + 1 < jar.size() ? 2 : 1;
  }
  pieces.emplace_back(jar.substr(std::min(start, jar.size())));
  return pieces;
}

// The name a piece is found by ("; name=" at its start); none for a piece without "=".
std::optional<Text> PieceName(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Text(piece.substr(0, equals));
}

// The jar split into pieces, with the lookups one merge needs.
class JarModel {
 public:
  JarModel(std::string_view jar, JarScopes& scopes) : scopes_(scopes), pieces_(SplitJar(jar)) {
    removed_.assign(pieces_.size(), false);
    for (std::size_t index = 0; index < pieces_.size(); ++index) Index(index);
  }

  void Merge(std::string_view pair, const CookieScope& scope, bool keepOnEmpty,
             const ResponseSource& source) {
    const std::size_t equals = pair.find('=');
    const Text name(pair.substr(0, equals));
    const bool deletion = IsDeletionMarker(pair);
    const std::optional<std::size_t> found = FirstLive(name);
    if (!found) {
      if (!deletion) Append(name, pair, scope);
      return;
    }
    const std::size_t index = *found;
    const auto stored = scopes_.find(name);
    // A response may only change a cookie it could have been sent: another host's, or a cookie kept
    // for https, is out of its reach.
    if (stored != scopes_.end() && !ScopeAdmits(stored->second, source.https, source.host)) return;
    if (keepOnEmpty && pair.size() == equals + 1) return;
    // The last piece has no separator after it: a search for its end finds none and leaves it.
    if (index + 1 == pieces_.size()) return;
    if (deletion) {
      if (keepOnEmpty) return;
      Remove(index, name);
      changed_ = true;
      return;
    }
    pieces_[index] = Text(pair);
    Forget(name);
    Claim(index, name, scope);
    changed_ = true;
  }

  [[nodiscard]] bool Changed() const { return changed_; }

  [[nodiscard]] Text Join() const {
    Text jar(kSeparator);
    bool first = true;
    for (std::size_t index = 0; index < pieces_.size(); ++index) {
      if (removed_[index]) continue;
      if (!first) jar.append(kSeparator);
      jar.append(pieces_[index]);
      first = false;
    }
    return jar;
  }

 private:
  void Index(std::size_t index) {
    const std::optional<Text> name = PieceName(pieces_[index]);
    if (!name) return;
    byName_[*name].push_back(index);
    const auto scope = scopes_.find(*name);
    // Only the entry a search finds carries the name's scope.
    if (scope != scopes_.end() && byName_[*name].size() == 1) Count(index, scope->second.domain);
  }

  std::optional<std::size_t> FirstLive(const Text& name) const {
    const auto entries = byName_.find(name);
    if (entries == byName_.end()) return std::nullopt;
    for (const std::size_t index : entries->second) {
      if (!removed_[index]) return index;
    }
    return std::nullopt;
  }

  void Count(std::size_t index, const Text& domain) {
    ++liveByDomain_[domain];
    orderByDomain_[domain].push_back(index);
  }

  // Drops the scope a name had, and its place in its domain's count.
  void Forget(const Text& name) {
    const auto stored = scopes_.find(name);
    if (stored == scopes_.end()) return;
    --liveByDomain_[stored->second.domain];
    scopes_.erase(stored);
  }

  void Claim(std::size_t index, const Text& name, const CookieScope& scope) {
    scopes_[name] = scope;
    Count(index, scope.domain);
    MakeRoom(scope.domain, index);
  }

  void Remove(std::size_t index, const Text& name) {
    removed_[index] = true;
    Forget(name);
  }

  // Past the limit, the domain's oldest cookies go; never the one just stored.
  void MakeRoom(const Text& domain, std::size_t keep) {
    std::deque<std::size_t>& order = orderByDomain_[domain];
    while (liveByDomain_[domain] > kMaxJarCookiesPerDomain && !order.empty()) {
      const std::size_t index = order.front();
      order.pop_front();
      if (index == keep || removed_[index]) continue;
      const std::optional<Text> name = PieceName(pieces_[index]);
      if (!name) continue;
      const auto stored = scopes_.find(*name);
      // An entry whose cookie has since moved to another domain, or to the caller, is not this
      // domain's any more.
      if (stored == scopes_.end() || stored->second.domain != domain || FirstLive(*name) != index) continue;
      Remove(index, *name);
    }
  }

  void Append(const Text& name, std::string_view pair, const CookieScope& scope) {
    const std::size_t last = pieces_.size() - 1;
    const bool lastWasEmpty = pieces_[last].empty();
    pieces_[last].append(pair);
    pieces_.emplace_back();
    removed_.push_back(false);
    changed_ = true;
    if (lastWasEmpty) {
      byName_[name].push_back(last);
      Claim(last, name, scope);
      return;
    }
    // A jar the caller wrote without its closing separator: the pair joins the text before it, and
    // the piece is found by whatever name it now starts with.
    const std::optional<Text> joined = PieceName(pieces_[last]);
    if (joined && !scopes_.contains(*joined) && !FirstLive(*joined)) {
      byName_[*joined].push_back(last);
      Claim(last, *joined, scope);
    }
  }

  JarScopes& scopes_;
  std::vector<Text> pieces_;
  std::vector<bool> removed_;
  std::unordered_map<Text, std::vector<std::size_t>> byName_;
  std::unordered_map<Text, std::size_t> liveByDomain_;
  std::unordered_map<Text, std::deque<std::size_t>> orderByDomain_;
  bool changed_ = false;
};

}  // namespace

bool MergeResponseCookies(Text& jar, JarScopes& scopes, const std::vector<std::string_view>& setCookies,
                          bool keepOnEmpty, const ResponseSource& source, const std::atomic<bool>& aborted) {
  if (!jar.starts_with(kSeparator)) jar.insert(0, kSeparator);
  JarModel model(jar, scopes);
  for (const std::string_view value : setCookies) {
    // A response of thousands of cookies takes a while; an abort should not have to wait for all.
    if (aborted.load()) break;
    const Text pair = TrimLeadingSpaces(value.substr(0, value.find(';')));
    const std::size_t equals = pair.find('=');
    if (equals == Text::npos || !IsSingleLineText(pair) || pair.size() - 1 > kMaxJarCookieBytes) continue;
    const std::optional<CookieScope> scope = ResponseCookieScope(value, source.https, source.host);
    if (!scope) continue;
    model.Merge(pair, *scope, keepOnEmpty, source);
  }
  if (!model.Changed()) return false;
  jar = model.Join();
  return true;
}

Text VisibleJarCookies(std::string_view jar, const JarScopes& scopes, bool https, std::string_view host) {
  const std::vector<Text> pieces = SplitJar(jar);
  Text visible;
  bool first = true;
  std::unordered_map<Text, bool> seen;
  // The last piece is the jar's closing (empty in a well-formed jar) and never sent.
  for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
    const std::optional<Text> name = PieceName(pieces[index]);
    if (name) {
      const auto scope = scopes.find(*name);
      // A name's scope belongs to the first entry of that name, the one every jar search finds.
      const bool firstOfName = seen.emplace(*name, true).second;
      if (scope != scopes.end() && firstOfName && !ScopeAdmits(scope->second, https, host)) continue;
    }
    if (!first) visible.append(kSeparator);
    visible.append(pieces[index]);
    first = false;
  }
  return visible;
}

}  // namespace corvelle::detail
