/*
 * Builds an EmitArgs after the event-name check, serializing the payload once and turning a
 * serializer exception into a Json error instead of letting it escape.
 */
#include "nuvel/event/emit_args.h"

#include "nuvel/event/event_name.h"

namespace nuvel {

Result<EmitArgs> EmitArgs::make(std::string_view event, const nlohmann::ordered_json& payload) {
  NUVEL_TRY(check_event_name(event));
  EmitArgs args;
  args.event = std::string(event);
  try {
    args.payload = payload.dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return err(Error::json(e.what()));
  }
  return args;
}

}  // namespace nuvel
