#include "nuvel/app/env.h"

#include <fstream>
#include <iterator>

namespace nuvel {

Env Env::capture() {
  // The arguments as the kernel recorded them, so no caller has to thread
  // argc/argv through.
  Env env;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      env.args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) env.args.push_back(std::move(current));
  return env;
}

}  // namespace nuvel
