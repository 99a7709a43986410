#pragma once

#include <functional>
#include <optional>

#include "resolver/resolve_outcome.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// What a resolution is doing, for a front end that shows it.
enum class ResolveStage {
  CheckingPassword,
  LoadingPage,
  RequestingLink,
  FetchingCaptcha,
  SendingAnswer,
  ListingFolders,
};

struct ResolveCallbacks {
  // Asked whenever a download-link request wants a captcha (once per request of up to 100 files):
  // shown the picture (empty when none could be fetched), answers what the user read in it, or nothing
  // to give up (the files still without a link then fail as Cancelled; with none resolved, the run).
  std::function<std::optional<Text>(const Bytes& image)> askCaptcha;
  // Told each stage as it starts; may be left empty.
  std::function<void(ResolveStage)> onStage;
};

// The whole resolution of one share link, as both front ends run it: the share loaded (unlocked first
// with a 4-character password), its folders walked (ListShare), and the download links of its files
// asked for, up to 100 files a request, each request with at most one captcha turn through
// `askCaptcha` and the answered request. A failed folder or request is named in the outcome and the
// rest kept; the run fails only when no file resolved. `link` and `password` go to the resolver as they
// are, so a share of one file puts the same requests on the wire as always. A link that is no share
// link sends nothing. Runs on the thread that drives the resolver; ShareResolver::Abort from another
// thread ends it with Cancelled.
[[nodiscard]] ResolveOutcome ResolveShare(ShareResolver& resolver, const Text& link, const Text& password,
                                          const ResolveCallbacks& callbacks);

// The same for one file an earlier resolution of the share found (its id and its path inside the
// share): the share loaded and that file's link asked for, without walking the folders. A fresh link
// for a file whose link expired, however large its share.
[[nodiscard]] ResolveOutcome ResolveShareFile(ShareResolver& resolver, const Text& link, const Text& password,
                                              const ShareFile& known, const ResolveCallbacks& callbacks);

}  // namespace corvelle
