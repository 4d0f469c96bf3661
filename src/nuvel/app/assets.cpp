/*
 * Implements asset lookup and decoding for the embedded provider. EmbeddedAssets keeps borrowed
 * tables sorted by key and finds an entry by binary search. It Brotli-decodes the stored bytes on
 * every `get`, and `csp_hashes` returns the global hash list followed by the page's own. AssetKey
 * turns each path into valid UTF-8 with a leading slash before any lookup, so table keys must be
 * stored in that same form.
 */
#include "nuvel/app/assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <cassert>
#include <memory>

namespace nuvel {
namespace {

// Binary search over a table sorted by key, comparing the entry's key against a string_view. It
// returns null when the table is empty or the key is absent. For example, looking up "/a.js" in
// {"/a.css", "/b.js"} lands on "/b.js", whose key differs, so the result is null.
template <class Entry>
const Entry* find_by_key(std::span<const Entry> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Entry& entry, std::string_view k) { return entry.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

// Lets unique_ptr destroy the decoder on every return path of brotli_decompress, including the
// failure paths.
struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  // Valid input is copied unchanged; only invalid input pays for g_utf8_make_valid's allocation,
  // which must be released with g_free.
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

AssetKey::AssetKey(std::string_view path) : key_(to_valid_utf8(path)) {
  // "index.html" becomes "/index.html" and an empty path becomes "/", so both spellings map to one
  // table key.
  if (key_.empty() || key_.front() != '/') key_.insert(key_.begin(), '/');
}

EmbeddedAssets::EmbeddedAssets(std::span<const EmbeddedAsset> assets, std::span<const std::string_view> global_hashes,
                               std::span<const EmbeddedCspHashes> html_hashes)
    : assets_(assets), global_hashes_(global_hashes), html_hashes_(html_hashes) {
  // These checks run only in debug builds; an unsorted table would make find_by_key's binary
  // search miss entries that are present.
  assert(sorted_by_key(assets_) && "asset table must be sorted by key");
  assert(sorted_by_key(html_hashes_) && "hash table must be sorted by key");
}

// Embedded files need no binding to the application.
void EmbeddedAssets::setup(App& /*app*/) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(const AssetKey& key) const {
  const EmbeddedAsset* entry = find_by_key(assets_, key.str());
  if (entry == nullptr) return std::nullopt;
  // Decompresses again on every call; nothing is cached, so repeated requests for one asset decode
  // it repeatedly.
  return brotli_decompress(entry->brotli);
}

std::vector<std::pair<AssetKey, std::span<const std::uint8_t>>> EmbeddedAssets::iter() const {
  std::vector<std::pair<AssetKey, std::span<const std::uint8_t>>> out;
  out.reserve(assets_.size());
  // Hands out the compressed bytes straight from the table, not decoded ones.
  for (const EmbeddedAsset& entry : assets_) out.emplace_back(AssetKey(entry.key), entry.brotli);
  return out;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(const AssetKey& html_key) const {
  std::vector<std::string> out(global_hashes_.begin(), global_hashes_.end());
  if (const EmbeddedCspHashes* entry = find_by_key(html_hashes_, html_key.str()))
    out.insert(out.end(), entry->hashes.begin(), entry->hashes.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Assets compress well; start from a few times the input and let the
  // buffer grow geometrically rather than copying through a side buffer.
  std::size_t chunk = std::max<std::size_t>(4096, compressed.size() * 4);
  while (true) {
    std::size_t used = out.size();
    out.resize(used + chunk);
    std::size_t available_out = chunk;
    std::uint8_t* next_out = out.data() + used;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Shrinks the buffer to the bytes the decoder actually wrote in this round.
    out.resize(used + chunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stream that ends before all input is consumed counts as corrupt.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Growing by the current size doubles the buffer each round. For a 1000-byte input the
        // first chunk is 4096, the next is 4096 (total 8192), then 8192 (total 16384).
        chunk = std::max<std::size_t>(4096, out.size());
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace nuvel
