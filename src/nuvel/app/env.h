// Env and Scopes: two values managed from start-up so that commands asking
// for them find them. Immutable once made; any thread.
#pragma once

#include <string>
#include <vector>

namespace nuvel {

// The process environment record: the command-line arguments, captured when
// the record is made. They are only recorded, never interpreted.
struct Env {
  std::vector<std::string> args;

  static Env capture();
};

// Command scopes: no scope kinds are compiled into this program.
struct Scopes {};

}  // namespace nuvel
