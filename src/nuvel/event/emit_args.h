// EmitArgs: one emission on the event bus, the event name and the payload
// serialized once as compact JSON text.
//
// make() is where every host emission starts: it checks the name against the
// naming rule (IllegalEventName) and serializes the payload (a JSON error
// when a string in it is not UTF-8). Plain value; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nuvel/result.h"

namespace nuvel {

struct EmitArgs {
  std::string event;
  std::string payload;  // compact JSON; "null" for an absent payload

  static Result<EmitArgs> make(std::string_view event, const nlohmann::ordered_json& payload);
};

}  // namespace nuvel
