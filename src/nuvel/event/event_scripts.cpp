#include "nuvel/event/event_scripts.h"

#include "nuvel/fill.h"
#include "nuvel/ipc/script_templates.h"

namespace nuvel {

namespace {

Result<std::string> to_json_text(const nlohmann::ordered_json& value) {
  try {
    return escape_line_separators(value.dump());
  } catch (const nlohmann::ordered_json::exception& e) {
    return err(Error::json(e.what()));
  }
}

}  // namespace

Result<std::string> listen_script(std::string_view event, const EventTarget& target, std::uint32_t handler_id,
                                  EventId id) {
  auto name = to_json_text(nlohmann::ordered_json(std::string(event)));
  if (!name.ok()) return err(std::move(name).error());
  auto target_json = to_json_text(target.to_json());
  if (!target_json.ok()) return err(std::move(target_json).error());
  const std::string table = fill("window['{}']", {kListenersObjectName});
  // Built by appending: g++ 12 at -O3 misreads chained operator+ on
  // temporaries as overlapping copies (-Wrestrict).
  std::string entry = table;
  entry += '[';
  entry += *name;
  entry += ']';
  std::string key = "'";
  key += std::to_string(id);
  key += '\'';
  // The table and its entries are defined without options, so the page can
  // neither replace nor delete them; each record stays configurable.
  return fill(
      "(function () { "
      "if ({} === undefined) { Object.defineProperty(window, '{}', { value: Object.create(null) }); } "
      "if ({} === undefined) { Object.defineProperty({}, {}, { value: Object.create(null) }); } "
      "Object.defineProperty({}, {}, { value: { target: {}, handlerId: {} }, configurable: true }); "
      "})()",
      {table, kListenersObjectName, entry, table, *name, entry, key, *target_json, std::to_string(handler_id)});
}

std::string delivery_script(const EmitArgs& args, const std::vector<EventId>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) id_list += ',';
    id_list += std::to_string(ids[i]);
  }
  id_list += ']';
  return fill("(function () { const fn = window['{}']; fn && fn({event: '{}', payload: {}}, {}) })()",
              {kListenersFunctionName, args.event, json_as_script_value(args.payload), id_list});
}

}  // namespace nuvel
