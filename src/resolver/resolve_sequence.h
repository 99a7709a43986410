#pragma once

#include <functional>
#include <optional>

#include "resolver/resolve_outcome.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// What a resolution is doing, for a front end that shows it.
enum class ResolveStage { CheckingPassword, LoadingPage, RequestingLink, FetchingCaptcha, SendingAnswer };

struct ResolveCallbacks {
  // Asked once when the service wants a captcha: shown the picture (empty when none could be fetched),
  // answers what the user read in it, or nothing to give up (the outcome is then Cancelled).
  std::function<std::optional<Text>(const Bytes& image)> askCaptcha;
  // Told each stage as it starts; may be left empty.
  std::function<void(ResolveStage)> onStage;
};

// The whole resolution of one share link, as both front ends run it: the share loaded (unlocked first
// with a 4-character password), the download link asked for, at most one captcha turn through
// `askCaptcha`, and the answered request. `link` and `password` go to the resolver as they are, so a
// link typed as always puts the same requests on the wire. A link that is no share link sends nothing.
// Runs on the thread that drives the resolver; ShareResolver::Abort from another thread ends it with
// Cancelled.
[[nodiscard]] ResolveOutcome ResolveShare(ShareResolver& resolver, const Text& link, const Text& password,
                                          const ResolveCallbacks& callbacks);

}  // namespace corvelle
