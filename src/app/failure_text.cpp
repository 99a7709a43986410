/*
 * Turns a resolve outcome into the status line's text. No failure gives an empty string and most
 * reasons give a fixed phrase. A service error shows its number, and a network failure is worded
 * by NetworkText from the kind of network fault.
 */
#include "app/failure_text.h"

namespace corvelle {
namespace {

// Every phrase shares the "cannot connect to the service" prefix. Other, and any unlisted value,
// fall through to the generic connection-failed phrase.
QString NetworkText(NetworkFailure failure) {
  switch (failure) {
    case NetworkFailure::Refused:
      return QStringLiteral("无法连接服务：连接被拒绝");
    case NetworkFailure::NameNotFound:
      return QStringLiteral("无法连接服务：找不到主机");
    case NetworkFailure::Tls:
      return QStringLiteral("无法连接服务：TLS 连接或证书失败");
    case NetworkFailure::TimedOut:
      return QStringLiteral("无法连接服务：连接超时");
    case NetworkFailure::Other:
      break;
  }
  return QStringLiteral("无法连接服务：连接失败");
}

}  // namespace

QString FailureText(const ResolveOutcome& outcome) {
  switch (outcome.failure) {
    case ResolveFailure::None:
      return {};
    case ResolveFailure::NotAShareLink:
      return QStringLiteral("这不是分享链接");
    case ResolveFailure::PasswordRequired:
      return QStringLiteral("此分享需要提取码");
    case ResolveFailure::PasswordWrong:
      return QStringLiteral("密码校验失败");
    case ResolveFailure::PasswordLength:
      return QStringLiteral("提取码应为 4 个字符");
    case ResolveFailure::ShareUnavailable:
      return QStringLiteral("分享页无法使用");
    case ResolveFailure::ServiceError:
      // serviceError fills %1; for example, -9 ends the text with -9.
      return QStringLiteral("服务返回错误 %1").arg(outcome.serviceError);
    case ResolveFailure::ReplyUnusable:
      return QStringLiteral("服务的回复无法使用");
    case ResolveFailure::NoDownloadLink:
      return QStringLiteral("服务的回复中没有下载地址");
    case ResolveFailure::CaptchaWrong:
      return QStringLiteral("验证码错误，请再解析一次");
    case ResolveFailure::Network:
      return NetworkText(outcome.network);
    case ResolveFailure::Cancelled:
      return QStringLiteral("已取消");
  }
  // Reached only for a value outside the enumerators, since every listed one returns above.
  return {};
}

}  // namespace corvelle
