#pragma once

#include <string>
#include <string_view>

#include "file_delivery.h"
#include "resolver/resolve_outcome.h"

namespace corvelle {

// The command's words for why a link failed: a code for machines ("password-wrong") and a message for
// people ("password check failed"), for each reason of the resolver and of the delivery.
[[nodiscard]] std::string_view FailureCode(ResolveFailure failure);
[[nodiscard]] std::string FailureMessage(const ResolveOutcome& outcome);
[[nodiscard]] std::string_view FailureCode(DeliveryFailure failure);

}  // namespace corvelle
