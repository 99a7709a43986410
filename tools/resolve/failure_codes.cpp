/*
 * Maps resolver and delivery failure kinds to fixed text: short hyphenated codes for machines and
 * sentences for people. Each switch names every enumerator, and the return after it gives empty
 * text, as for None, for values outside the enumeration. Only resolver failures get messages. Two
 * of them take details from the outcome: the service's error number and the kind of network
 * failure.
 */
#include "failure_codes.h"

namespace corvelle {
namespace {

std::string_view NetworkMessage(NetworkFailure failure) {
  switch (failure) {
    case NetworkFailure::Refused:
      return "cannot reach the service: connection refused";
    case NetworkFailure::NameNotFound:
      return "cannot reach the service: host name not found";
    case NetworkFailure::Tls:
      return "cannot reach the service: TLS handshake or certificate failed";
    case NetworkFailure::TimedOut:
      return "cannot reach the service: timed out";
    case NetworkFailure::Other:
      break;
  }
  // Other, and any value the switch does not list, falls through to the generic message.
  return "cannot reach the service: connection failed";
}

}  // namespace

std::string_view FailureCode(ResolveFailure failure) {
  switch (failure) {
    case ResolveFailure::None:
      // None has no code, so callers get an empty view.
      return "";
    case ResolveFailure::NotAShareLink:
      return "not-a-share-link";
    case ResolveFailure::PasswordRequired:
      return "password-required";
    case ResolveFailure::PasswordWrong:
      return "password-wrong";
    case ResolveFailure::PasswordLength:
      return "password-length";
    case ResolveFailure::ShareUnavailable:
      return "share-unavailable";
    case ResolveFailure::ServiceError:
      return "service-error";
    case ResolveFailure::ReplyUnusable:
      return "reply-unusable";
    case ResolveFailure::NoDownloadLink:
      return "no-download-link";
    case ResolveFailure::CaptchaWrong:
      return "captcha-wrong";
    case ResolveFailure::Network:
      return "network";
    case ResolveFailure::Cancelled:
      return "cancelled";
  }
  // This is reached only for a value that matches no enumerator, such as one cast from an
  // out-of-range integer.
  return "";
}

std::string FailureMessage(const ResolveOutcome& outcome) {
  switch (outcome.failure) {
    case ResolveFailure::None:
      return "";
    case ResolveFailure::NotAShareLink:
      return "not a share link";
    case ResolveFailure::PasswordRequired:
      return "the share needs a password (--password, \"LINK CODE\" or ?pwd=)";
    case ResolveFailure::PasswordWrong:
      return "password check failed";
    case ResolveFailure::PasswordLength:
      return "the password must have 4 characters";
    case ResolveFailure::ShareUnavailable:
      return "share page not usable";
    case ResolveFailure::ServiceError:
      // The service's number is appended, so serviceError 31 gives "service error 31".
      return "service error " + std::to_string(outcome.serviceError);
    case ResolveFailure::ReplyUnusable:
      return "reply not usable";
    case ResolveFailure::NoDownloadLink:
      return "no download link in the reply";
    case ResolveFailure::CaptchaWrong:
      return "captcha answer was wrong";
    case ResolveFailure::Network:
      // The view is copied into a string, because this function returns std::string while
      // NetworkMessage returns views of literals.
      return std::string(NetworkMessage(outcome.network));
    case ResolveFailure::Cancelled:
      return "cancelled";
  }
  return "";
}

std::string_view FailureCode(DeliveryFailure failure) {
  switch (failure) {
    case DeliveryFailure::None:
      return "";
    case DeliveryFailure::DownloadFailed:
      return "download-failed";
    case DeliveryFailure::VerificationFailed:
      return "verification-failed";
    case DeliveryFailure::Aria2Failed:
      return "aria2-failed";
    case DeliveryFailure::Cancelled:
      return "cancelled";
  }
  // This is the same fallback as for resolver codes: an unknown value gets an empty code.
  return "";
}

}  // namespace corvelle
