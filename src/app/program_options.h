#pragma once

#include <optional>
#include <ostream>

namespace corvelle {

// Answers --help and --version, wherever they stand among the arguments, by writing to `out`: the exit
// status the program should end with (1 when the text could not be written), or nothing when it should
// open its window. Called before QApplication is made, which needs a display, so that both work in a
// terminal without one; help2man reads them at build time to write the manual page.
[[nodiscard]] std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out);

}  // namespace corvelle
