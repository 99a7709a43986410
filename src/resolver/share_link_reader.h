#pragma once

#include <string>
#include <string_view>
#include <vector>

// Share links as people pass them around: pasted from a chat message with the extraction code beside
// them, with "?pwd=" on the link, without a scheme, several in one text. Pure text work, UTF-8 in and
// out; nothing here touches the network.
namespace corvelle {

// One share link found in a text, ready to be resolved.
struct FoundShareLink {
  std::string link;      // as written, "https://" put in front when it had no scheme, "pwd" taken out
  std::string password;  // the extraction code written with it; empty when none is
};

// Every share link in `text`, in order, each with the password written after it and before the next
// link: its own "pwd" parameter, else "提取码", "密码", "访问码" or "code" (any case) followed by ":",
// "：" or blanks and the code, anywhere up to the next link, else a word right after the link on the same
// line. A share link is an http or https address (the scheme may be left out) on any host whose path
// is "/s/" + code or "/share/init?surl=" + code.
[[nodiscard]] std::vector<FoundShareLink> ReadShareLinks(std::string_view text);

// Whether `link` is one share link and nothing else, as ReadShareLinks gives them.
[[nodiscard]] bool IsShareLink(std::string_view link);

}  // namespace corvelle
