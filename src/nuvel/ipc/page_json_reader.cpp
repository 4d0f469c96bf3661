#include "nuvel/ipc/page_json_reader.h"

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace nuvel {

namespace {

using json = nlohmann::ordered_json;

// Objects up to this many keys are searched entry by entry, which is faster
// than an index for the small objects calls usually carry.
constexpr std::size_t kIndexFrom = 32;

// The keys of one large object, as a search tree of entry positions ordered
// by key. A tree rather than a hash table: the keys come from the page, which
// could choose keys that collide in any fixed hash.
class KeyIndex {
 public:
  explicit KeyIndex(const json::object_t& entries) : positions_(ByKey{&entries}) {
    for (std::size_t i = 0; i < entries.size(); ++i) positions_.insert(i);
  }

  // The position of `name` among the entries, or nothing.
  std::optional<std::size_t> find(const std::string& name) const {
    auto it = positions_.find(name);
    if (it == positions_.end()) return std::nullopt;
    return *it;
  }

  // Records the last entry, just added.
  void add_last(const json::object_t& entries) { positions_.insert(positions_.end(), entries.size() - 1); }

 private:
  struct ByKey {
    using is_transparent = void;
    const json::object_t* entries;
    const std::string& key(std::size_t position) const {
      return entries->begin()[static_cast<std::ptrdiff_t>(position)].first;
    }
    bool operator()(std::size_t a, std::size_t b) const { return key(a) < key(b); }
    bool operator()(std::size_t a, const std::string& b) const { return key(a) < b; }
    bool operator()(const std::string& a, std::size_t b) const { return a < key(b); }
  };
  std::set<std::size_t, ByKey> positions_;
};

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
      if (auto at = open.index->find(name)) found = &entries.begin()[static_cast<std::ptrdiff_t>(*at)].second;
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
      open.index->add_last(entries);
    } else if (entries.size() >= kIndexFrom) {
      open.index = std::make_unique<KeyIndex>(entries);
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
    std::unique_ptr<KeyIndex> index;  // objects of many keys only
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
