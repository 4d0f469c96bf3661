#include "nuvel/ipc/page_json_reader.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

// Objects up to this many keys are searched entry by entry, which is faster
// than an index for the small objects calls usually carry.
constexpr std::size_t kIndexFrom = 32;

class Builder {
 public:
  Builder(json& root, std::string& error, const KeyCheck& check) : root_(root), error_(error), check_(check) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const std::string&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    json* object = put(json::object());
    open_.push_back(Open{object, {}, {}});
    return true;
  }

  bool key(json::string_t& name) {
    Open& open = open_.back();
    json::object_t& entries = open.value->get_ref<json::object_t&>();
    json* found = nullptr;
    if (open.index) {
      auto it = open.index->find(name);
      if (it != open.index->end()) found = &entries.begin()[static_cast<std::ptrdiff_t>(it->second)].second;
    } else {
      for (auto& entry : entries) {
        if (entry.first == name) {
          found = &entry.second;
          break;
        }
      }
    }
    if (check_) {
      const std::string_view parent = open_.size() >= 2 ? std::string_view(open_[open_.size() - 2].last_key) : "";
      if (auto refused = check_(static_cast<int>(open_.size()), parent, name, found != nullptr)) {
        error_ = std::move(*refused);
        return false;
      }
    }
    open.last_key = name;
    if (found) {
      slot_ = found;  // a repeated key keeps its place and takes the later value
      return true;
    }
    entries.emplace_back(std::move(name), nullptr);
    slot_ = &entries.back().second;
    if (open.index) {
      open.index->emplace(entries.back().first, entries.size() - 1);
    } else if (entries.size() >= kIndexFrom) {
      open.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < entries.size(); ++i) open.index->emplace(entries.begin()[static_cast<std::ptrdiff_t>(i)].first, i);
    }
    return true;
  }

  bool end_object() {
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    json* array = put(json::array());
    open_.push_back(Open{array, {}, {}});
    return true;
  }

  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

 private:
  struct Open {
    json* value;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // objects of many keys only
    std::string last_key;
  };

  // Places a value where the text puts it: the root, the slot of the last
  // key, or the end of the open array. Returns where it now lives.
  template <typename T>
  json* put(T&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<T>(value));
      return &root_;
    }
    json* container = open_.back().value;
    if (container->is_array()) {
      auto& items = container->get_ref<json::array_t&>();
      items.emplace_back(std::forward<T>(value));
      return &items.back();
    }
    *slot_ = json(std::forward<T>(value));
    return slot_;
  }

  json& root_;
  std::string& error_;
  const KeyCheck& check_;
  std::vector<Open> open_;
  json* slot_ = nullptr;
};

}  // namespace

bool read_page_json(std::string_view text, json& out, std::string& error, const KeyCheck& check) {
  Builder builder(out, error, check);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  } catch (const json::exception& e) {
    // The reader reports through parse_error(); anything thrown past it is
    // reported the same way.
    error = e.what();
    return false;
  }
  if (!ok) {
    out = nullptr;
    if (error.empty()) error = "invalid JSON";
  }
  return ok;
}

}  // namespace nuvel
