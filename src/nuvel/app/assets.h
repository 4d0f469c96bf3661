// Assets: the provider of front-end files packaged with the program, and
// EmbeddedAssets, the provider over constant tables compiled into the binary.
//
// An asset is stored Brotli-compressed under an AssetKey (a path that always
// starts with "/"); `get` hands out the decompressed bytes. HTML assets may
// carry content-security-policy hashes, which the lookup adds to the page's
// policy. Virlo packages no files: its table is empty and every lookup ends
// in "asset not found" (see asset_lookup.h).
//
// Threads: after construction a provider is only read. Its const operations
// are called from the asynchronous runtime's worker threads (the "nuvel"
// scheme handler) and must be safe to call concurrently; EmbeddedAssets is
// immutable. `setup` is called once, on the main thread, before any page
// loads.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvel {

class App;

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The name of an asset: "index.html" and "/index.html" both become
// "/index.html". Bytes that are not valid UTF-8 are replaced with U+FFFD so a
// key is always printable text.
class AssetKey {
 public:
  explicit AssetKey(std::string_view path);

  const std::string& str() const { return key_; }

  friend bool operator==(const AssetKey&, const AssetKey&) = default;
  friend std::strong_ordering operator<=>(const AssetKey&, const AssetKey&) = default;

 private:
  std::string key_;
};

class Assets {
 public:
  virtual ~Assets() = default;

  // Called once when the application is set up; lets a provider bind to it.
  virtual void setup(App& app) = 0;
  // The decompressed bytes of the asset, or nothing when there is no such
  // asset or its stored data does not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(const AssetKey& key) const = 0;
  // Every asset's key and compressed bytes. The bytes stay valid as long as
  // the provider does.
  virtual std::vector<std::pair<AssetKey, std::span<const std::uint8_t>>> iter() const = 0;
  // The policy sources ("'sha256-...'") that allow the inline scripts of an
  // HTML asset: the hashes for every page first, then the page's own.
  virtual std::vector<std::string> csp_hashes(const AssetKey& html_key) const = 0;
};

// One packaged file: its key (with the leading "/") and Brotli data.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// The hash sources recorded for one HTML asset.
struct EmbeddedCspHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// Provider over constant tables, borrowed, never copied. Each table is sorted
// by key without duplicates so lookups are a binary search; generated tables
// can `static_assert(EmbeddedAssets::sorted_by_key(table))`.
class EmbeddedAssets final : public Assets {
 public:
  // No packaged files (Virlo's case).
  EmbeddedAssets() = default;
  EmbeddedAssets(std::span<const EmbeddedAsset> assets, std::span<const std::string_view> global_hashes,
                 std::span<const EmbeddedCspHashes> html_hashes);

  void setup(App& app) override;
  std::optional<std::vector<std::uint8_t>> get(const AssetKey& key) const override;
  std::vector<std::pair<AssetKey, std::span<const std::uint8_t>>> iter() const override;
  std::vector<std::string> csp_hashes(const AssetKey& html_key) const override;

  template <class Entry>
  static constexpr bool sorted_by_key(std::span<const Entry> table) {
    for (std::size_t i = 1; i < table.size(); ++i)
      if (!(table[i - 1].key < table[i].key)) return false;
    return true;
  }

 private:
  std::span<const EmbeddedAsset> assets_;
  std::span<const std::string_view> global_hashes_;
  std::span<const EmbeddedCspHashes> html_hashes_;
};

// Brotli-decodes a complete stream. Nothing when the data is corrupt,
// truncated, or followed by trailing bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace nuvel
