#include "nuvel/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nuvel {

[[noreturn]] void fatal(std::string_view message) {
  std::fflush(stdout);
  std::string line(message);
  line += '\n';
  // One write keeps the line whole even when other threads print.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::_Exit(kFatalExitStatus);
}

}  // namespace nuvel
