#include "resolver/resolve_sequence.h"

#include <algorithm>
#include <span>

#include "resolver/detail/share_replies.h"
#include "resolver/share_link_reader.h"
#include "resolver/share_listing.h"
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

// The files of a batch whose link did not come, and why.
FailedFiles FailureOf(ResolveFailure failure, std::span<const ListedFile> files,
                      std::int32_t serviceError = 0) {
  FailedFiles failed;
  failed.failure = failure;
  failed.serviceError = serviceError;
  for (const ListedFile& file : files) failed.sharePaths.push_back(SharePath(file.folderPath, file.name));
  return failed;
}

class Sequence {
 public:
  // With `known`, the run asks for that one file of the share instead of walking it.
  Sequence(ShareResolver& resolver, const ResolveCallbacks& callbacks, const ShareFile* known = nullptr)
      : resolver_(resolver), callbacks_(callbacks), known_(known) {}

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

    ShareListing listing = known_ != nullptr
                               ? KnownFile(*known_)
                               : ListShare(resolver_, link, [this] { Stage(ResolveStage::ListingFolders); });
    if (std::optional<ResolveOutcome> stopped = Interrupted()) return *stopped;
    ResolveOutcome outcome;
    outcome.folderCount = listing.folderCount;
    outcome.failedFolders = std::move(listing.failedFolders);
    outcome.tooDeepFolders = std::move(listing.tooDeepFolders);
    outcome.countLimitReached = listing.countLimitReached;

    Stage(ResolveStage::RequestingLink);
    const std::span<const ListedFile> files(listing.files);
    for (std::size_t at = 0; at < files.size(); at += kMaxFilesPerLinkRequest) {
      const std::span<const ListedFile> batch =
          files.subspan(at, std::min(kMaxFilesPerLinkRequest, files.size() - at));
      if (std::optional<ResolveOutcome> stopped = RequestBatch(batch, outcome)) return *stopped;
      // A captcha nobody answered holds for the files still waiting too.
      if (!outcome.failedFiles.empty() && outcome.failedFiles.back().failure == ResolveFailure::Cancelled) {
        outcome.failedFiles.back() = FailureOf(ResolveFailure::Cancelled, files.subspan(at));
        break;
      }
    }
    return Concluded(std::move(outcome));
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

  // The links of one batch of files, with a captcha turn when the service wants one; the files go to
  // `outcome`, or the batch's failure. Answers the outcome of a run that has to stop.
  std::optional<ResolveOutcome> RequestBatch(std::span<const ListedFile> batch, ResolveOutcome& outcome) {
    std::vector<FileEntry> entries;
    std::int32_t result = RequestFileLinks(resolver_, batch, std::nullopt, entries);
    if (std::optional<ResolveOutcome> stopped = Interrupted()) return stopped;
    if (result == detail::kCaptchaRequired) {
      Stage(ResolveStage::FetchingCaptcha);
      const Bytes image = resolver_.FetchCaptcha();
      // Without a picture the user can still answer, so the turn goes on regardless.
      std::optional<Text> answer;
      if (!resolver_.Aborted() && callbacks_.askCaptcha) answer = callbacks_.askCaptcha(image);
      if (resolver_.Aborted()) return Failed(ResolveFailure::Cancelled);
      if (!answer) {
        outcome.failedFiles.push_back(FailureOf(ResolveFailure::Cancelled, batch));
        return std::nullopt;
      }
      Stage(ResolveStage::SendingAnswer);
      result = RequestFileLinks(resolver_, batch, *answer, entries);
      if (std::optional<ResolveOutcome> stopped = Interrupted()) return stopped;
      if (result == detail::kCaptchaRequired) {
        outcome.failedFiles.push_back(FailureOf(ResolveFailure::CaptchaWrong, batch));
        return std::nullopt;
      }
    }
    if (result == detail::kReplyNotParsed || result == detail::kReplyWithoutErrno) {
      outcome.failedFiles.push_back(FailureOf(ResolveFailure::ReplyUnusable, batch));
    } else if (result != 0) {
      outcome.failedFiles.push_back(FailureOf(ResolveFailure::ServiceError, batch, result));
    } else {
      // A file the reply leaves out, or lists without a link, cannot be fetched.
      FailedFiles missing = FailureOf(ResolveFailure::NoDownloadLink, {});
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i < entries.size() && !entries[i].dlink.empty()) {
          outcome.files.push_back({std::move(entries[i]), batch[i].fsId});
        } else {
          missing.sharePaths.push_back(SharePath(batch[i].folderPath, batch[i].name));
        }
      }
      if (!missing.sharePaths.empty()) outcome.failedFiles.push_back(std::move(missing));
    }
    return std::nullopt;
  }

  // The run's end once every batch was asked: resolved when any file came; otherwise failed for the
  // reason the first failed batch had (a share of one file ends as it always did), or for holding no
  // file.
  ResolveOutcome Concluded(ResolveOutcome outcome) const {
    if (outcome.files.empty()) {
      // What was left out stays named beside the reason.
      outcome.failure =
          outcome.failedFiles.empty() ? ResolveFailure::NoFiles : outcome.failedFiles.front().failure;
      if (!outcome.failedFiles.empty()) outcome.serviceError = outcome.failedFiles.front().serviceError;
      return outcome;
    }
    outcome.entry = outcome.files.front().entry;
    outcome.fileId = outcome.files.front().fileId;
    outcome.shareid = resolver_.Context().shareid;
    return outcome;
  }

  // The listing of one file an earlier resolution found: its id, the folder its path names and its name.
  static ShareListing KnownFile(const ShareFile& file) {
    const Text& path = file.entry.share_path;
    const Text& name = file.entry.file_name;
    const bool inFolder = path.size() > name.size() && path.ends_with("/" + name);
    ShareListing listing;
    listing.files.push_back(
        {file.fileId, inFolder ? path.substr(0, path.size() - name.size() - 1) : Text(), name});
    return listing;
  }

  ShareResolver& resolver_;
  const ResolveCallbacks& callbacks_;
  const ShareFile* known_;
};

}  // namespace

ResolveOutcome ResolveShare(ShareResolver& resolver, const Text& link, const Text& password,
                            const ResolveCallbacks& callbacks) {
  return Sequence(resolver, callbacks).Run(link, password);
}

ResolveOutcome ResolveShareFile(ShareResolver& resolver, const Text& link, const Text& password,
                                const ShareFile& known, const ResolveCallbacks& callbacks) {
  return Sequence(resolver, callbacks, &known).Run(link, password);
}

}  // namespace corvelle
