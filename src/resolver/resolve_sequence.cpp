#include "resolver/resolve_sequence.h"

#include "resolver/detail/share_replies.h"
#include "resolver/share_link_reader.h"
#include "resolver/share_resolver.h"

namespace corvelle {
namespace {

// The resolver checks a password with the service only when it has exactly this many bytes.
constexpr std::size_t kCheckedPasswordBytes = 4;

ResolveOutcome Failed(ResolveFailure failure) {
  ResolveOutcome outcome;
  outcome.failure = failure;
  return outcome;
}

// The file id the context keeps as "[id]".
Text FileIdOf(const Text& fidList) {
  if (fidList.size() >= 2 && fidList.front() == '[' && fidList.back() == ']')
    return fidList.substr(1, fidList.size() - 2);
  return fidList;
}

class Sequence {
 public:
  Sequence(ShareResolver& resolver, const ResolveCallbacks& callbacks)
      : resolver_(resolver), callbacks_(callbacks) {}

  ResolveOutcome Run(const Text& link, const Text& password) {
    if (!IsShareLink(link)) return Failed(ResolveFailure::NotAShareLink);
    (void)resolver_.TakeNetworkFailure();  // whatever an earlier run left is not this run's

    Stage(password.size() == kCheckedPasswordBytes ? ResolveStage::CheckingPassword
                                                   : ResolveStage::LoadingPage);
    // The password is always handed on, empty or not; the resolver decides whether to check it.
    Text error;
    const bool loaded = resolver_.LoadShare(link, password, &error);
    if (std::optional<ResolveOutcome> stopped = Interrupted()) return *stopped;
    if (!loaded) return Failed(LoadFailure(password, error));

    Stage(ResolveStage::RequestingLink);
    FileEntry entry;
    std::int32_t result = resolver_.RequestDownloadLink(std::nullopt, entry);
    if (std::optional<ResolveOutcome> stopped = Interrupted()) return *stopped;
    if (result == detail::kCaptchaRequired) {
      Stage(ResolveStage::FetchingCaptcha);
      const Bytes image = resolver_.FetchCaptcha();
      // Without a picture the user can still answer, so the turn goes on regardless.
      std::optional<Text> answer;
      if (!resolver_.Aborted() && callbacks_.askCaptcha) answer = callbacks_.askCaptcha(image);
      if (!answer || resolver_.Aborted()) return Failed(ResolveFailure::Cancelled);
      Stage(ResolveStage::SendingAnswer);
      result = resolver_.RequestDownloadLink(*answer, entry);
      if (std::optional<ResolveOutcome> stopped = Interrupted()) return *stopped;
      if (result == detail::kCaptchaRequired) return Failed(ResolveFailure::CaptchaWrong);
    }
    return Concluded(result, std::move(entry));
  }

 private:
  void Stage(ResolveStage stage) const {
    if (callbacks_.onStage) callbacks_.onStage(stage);
  }

  // A run stopped from outside, or a request that never reached the service, ends the run whatever
  // the operation made of the missing answer.
  std::optional<ResolveOutcome> Interrupted() {
    if (resolver_.Aborted()) return Failed(ResolveFailure::Cancelled);
    if (const std::optional<NetworkFailure> network = resolver_.TakeNetworkFailure()) {
      ResolveOutcome outcome = Failed(ResolveFailure::Network);
      outcome.network = *network;
      return outcome;
    }
    return std::nullopt;
  }

  ResolveFailure LoadFailure(const Text& password, const Text& error) const {
    // LoadShare sets its error text only when the service refused the password.
    if (!error.empty()) return ResolveFailure::PasswordWrong;
    if (resolver_.PasswordPageSeen()) {
      if (password.empty()) return ResolveFailure::PasswordRequired;
      return password.size() == kCheckedPasswordBytes ? ResolveFailure::PasswordWrong
                                                      : ResolveFailure::PasswordLength;
    }
    return ResolveFailure::ShareUnavailable;
  }

  ResolveOutcome Concluded(std::int32_t result, FileEntry entry) const {
    if (result == detail::kReplyNotParsed || result == detail::kReplyWithoutErrno)
      return Failed(ResolveFailure::ReplyUnusable);
    if (result != 0) {
      ResolveOutcome outcome = Failed(ResolveFailure::ServiceError);
      outcome.serviceError = result;
      return outcome;
    }
    if (entry.dlink.empty()) return Failed(ResolveFailure::NoDownloadLink);
    ResolveOutcome outcome;
    outcome.entry = std::move(entry);
    outcome.shareid = resolver_.Context().shareid;
    outcome.fileId = FileIdOf(resolver_.Context().fid_list);
    return outcome;
  }

  ShareResolver& resolver_;
  const ResolveCallbacks& callbacks_;
};

}  // namespace

ResolveOutcome ResolveShare(ShareResolver& resolver, const Text& link, const Text& password,
                            const ResolveCallbacks& callbacks) {
  return Sequence(resolver, callbacks).Run(link, password);
}

}  // namespace corvelle
