#include "subprocess.h"

#include <glib.h>
#include <sys/wait.h>

namespace nuvel::testing {

ProcessResult run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ProcessResult result;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
    result.err = error->message;
    g_error_free(error);
    return result;
  }
  result.out = out ? out : "";
  result.err = err ? err : "";
  g_free(out);
  g_free(err);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

std::string test_program(const std::string& name) { return std::string(NUVEL_TEST_PROGRAMS_DIR) + "/" + name; }

}  // namespace nuvel::testing
