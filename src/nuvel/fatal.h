// Fatal conditions: a failed start-up step, a broken lock, an answer given
// twice. The message goes to standard error as one line and the process ends
// with exit status 101 at once, without running destructors (other threads
// may still hold the objects they would tear down).
#pragma once

#include <string_view>

namespace nuvel {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal(std::string_view message);

}  // namespace nuvel
