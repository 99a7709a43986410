#pragma once

#include <QString>

#include "resolver/resolve_outcome.h"

namespace corvelle {

// What the status line says about a run that gave no file: the window's words for each reason the
// resolver names.
[[nodiscard]] QString FailureText(const ResolveOutcome& outcome);

}  // namespace corvelle
