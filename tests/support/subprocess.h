// Runs a test program to completion and captures what it printed.
#pragma once

#include <string>
#include <vector>

namespace nuvel::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

ProcessResult run_program(const std::vector<std::string>& argv);

// Path of a test program built next to the test binary.
std::string test_program(const std::string& name);

}  // namespace nuvel::testing
