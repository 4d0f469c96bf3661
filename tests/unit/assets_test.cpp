/*
 * Tests the asset layer: AssetKey normalization, the fallback chain of get_asset, Brotli-backed
 * EmbeddedAssets tables, MIME guessing, CSP nonce and hash injection, and the default window icon.
 * RecordingAssets is an in-memory Assets that logs every key it is asked for, so a test can
 * compare the exact order of fallbacks. For a path, the lookup tries the decoded key, then
 * key.html, then key/index.html, and finally /index.html. The EmbeddedSite and CspPage fixtures
 * fill sorted tables of compressed entries in SetUp and build a new EmbeddedAssets from those
 * vectors on each request.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nuvel/app/asset_lookup.h"
#include "nuvel/app/assets.h"
#include "nuvel/app/default_icon.h"
#include "nuvel/error.h"

namespace nuvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte-for-byte conversions that check no encoding, so invalid UTF-8 passes through unchanged for
// the UTF-8 tests.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sizes the buffer for the worst case, then shrinks it to the size the encoder reports. EXPECT is
// used instead of ASSERT because gtest's ASSERT macros only work in functions returning void.
Bytes compress(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the buffer capacity and comes back as the number of bytes written.
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                  reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Serves plain bytes and records every key it is asked for, so tests can see
// the order in which the lookup tries its fallbacks.
class RecordingAssets final : public Assets {
 public:
  using Files = std::map<std::string, std::string>;
  explicit RecordingAssets(Files files = {}) : files_(std::move(files)) {}

  void setup(App&) override {}
  // Logs the key before looking it up, so misses appear in the log too.
  std::optional<Bytes> get(const AssetKey& key) const override {
    asked.push_back(key.str());
    auto it = files_.find(key.str());
    if (it == files_.end()) return std::nullopt;
    return bytes_of(it->second);
  }
  // Both return nothing, so tests using this class only exercise get.
  std::vector<std::pair<AssetKey, std::span<const std::uint8_t>>> iter() const override { return {}; }
  std::vector<std::string> csp_hashes(const AssetKey&) const override { return {}; }

  // Every key passed to get, in call order. It is mutable so the const get can append to it.
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> files_;
};

// A leading slash is added when missing, an empty path becomes the root, spaces are kept, and
// invalid or truncated UTF-8 is replaced by the sequence in the right column, so key text is
// always valid UTF-8.
TEST(AssetKey, StartsAtRootAndIsValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"", "/"},
      {"docs/a b.html", "/docs/a b.html"},
      {"/caf\xC3\xA9", "/caf\xC3\xA9"},
      {"\xFFx", "/\xEF\xBF\xBDx"},
      {"/a\xC3", "/a\xEF\xBF\xBD"},  // truncated two-byte sequence
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(AssetKey(path).str(), key);
  }
  // Equality follows the normalized text, so "a" and "/a" are the same key.
  EXPECT_EQ(AssetKey("a"), AssetKey("/a"));
}

// path is the request path, tried lists the keys the lookup must ask for in order, and message is
// the expected error text.
struct MissCase {
  const char* path;
  std::vector<std::string> tried;
  const char* message;
};

// A miss percent-decodes the path, drops one trailing slash, and maps the root to index.html, then
// asks for four keys. For example, "/a%20b/" becomes "/a b", which tries "/a b", "/a b.html", "/a
// b/index.html" and "/index.html". The error names the decoded path without its leading slash.
TEST(AssetLookup, MissTriesFallbacksInOrderAndNamesDecodedPath) {
  const MissCase cases[] = {
      {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}, "asset not found: index.html"},
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}, "asset not found: index.html"},
      {"/about", {"/about", "/about.html", "/about/index.html", "/index.html"}, "asset not found: about"},
      {"/a%20b/", {"/a b", "/a b.html", "/a b/index.html", "/index.html"}, "asset not found: a b"},
      {"/docs/guide/", {"/docs/guide", "/docs/guide.html", "/docs/guide/index.html", "/index.html"},
       "asset not found: docs/guide"},
      // Only one trailing slash is removed.
      {"/x//", {"/x/", "/x/.html", "/x//index.html", "/index.html"}, "asset not found: x/"},
      {"/%FF", {"/\xEF\xBF\xBD", "/\xEF\xBF\xBD.html", "/\xEF\xBF\xBD/index.html", "/index.html"},
       "asset not found: \xEF\xBF\xBD"},
      // A malformed escape leaves the path as written.
      {"/50%zz", {"/50%zz", "/50%zz.html", "/50%zz/index.html", "/index.html"}, "asset not found: 50%zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh provider per case, so each asked log starts empty.
    RecordingAssets assets;
    // Empty CSP settings mean no policy, so only the fallback chain is under test.
    auto result = get_asset(assets, c.path, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::AssetNotFound);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(assets.asked, c.tried);
  }
}

// "/about" misses and "/about.html" hits, so the lookup stops after two asks and never reaches
// "/index.html", even though that key exists.
TEST(AssetLookup, StopsAtFirstFallbackThatExists) {
  RecordingAssets assets(RecordingAssets::Files{{"/about.html", "<p>about</p>"}, {"/index.html", "<p>home</p>"}});
  auto result = get_asset(assets, "/about", {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(text_of(result->bytes), "<p>about</p>");
  EXPECT_EQ(assets.asked, (std::vector<std::string>{"/about", "/about.html"}));
}

// HTML bytes are repaired on the way out: the valid multi-byte sequence is kept and the stray byte
// is replaced. With no policy there is no CSP header.
TEST(AssetLookup, HtmlIsServedAsValidUtf8) {
  RecordingAssets assets(RecordingAssets::Files{{"/index.html", "<p>caf\xC3\xA9 \xFF</p>"}});
  auto result = get_asset(assets, "/", {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(text_of(result->bytes), "<p>caf\xC3\xA9 \xEF\xBF\xBD</p>");
  EXPECT_EQ(result->mime_type, "text/html");
  EXPECT_FALSE(result->csp_header);
}

// A packaged site in the real provider: Brotli data in sorted tables.
class EmbeddedSite : public ::testing::Test {
 protected:
  static constexpr std::string_view kIndex = "<!doctype html><title>home</title>";
  static constexpr std::string_view kAbout = "<!doctype html><title>about</title>";
  static constexpr std::string_view kDocs = "<!doctype html><title>docs</title>";
  static constexpr std::string_view kScript = "console.log('hi');\n";
  static constexpr std::string_view kStyle = "body { margin: 0 }\n";
  static constexpr std::string_view kJson = "{\"a\": 1}";
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  static constexpr std::string_view kNotes = "plain notes\n";

  // Keys are added in ascending byte order because the provider expects a sorted table. The ASSERT
  // on sorted_by_key stops the fixture if that order ever breaks.
  void SetUp() override {
    add("/about.html", kAbout);
    add("/app.js", kScript);
    add("/broken.txt", "");  // replaced below by bytes that are not Brotli
    add("/data.json", kJson);
    add("/docs/index.html", kDocs);
    add("/index.html", kIndex);
    add("/logo.png", std::string(kPng.data(), kPng.size()));
    add("/notes.txt", kNotes);
    add("/style.css", kStyle);
    // Index 2 is "/broken.txt", the third key added. Its payload is swapped for bytes that do not
    // decode, while the key stays in the table.
    compressed_[2] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
    // The table is built only after every payload is final, including the swapped entry.
    for (std::size_t i = 0; i < keys_.size(); ++i) table_.push_back({keys_[i], compressed_[i]});
    ASSERT_TRUE(EmbeddedAssets::sorted_by_key<EmbeddedAsset>(table_));
    // Only "/index.html" gets page-specific hashes, so every other key gets just the global list.
    html_hashes_.push_back({"/index.html", index_hashes_});
  }

  void add(std::string key, std::string_view content) {
    keys_.push_back(std::move(key));
    compressed_.push_back(compress(content));
  }

  EmbeddedAssets assets() const { return EmbeddedAssets(table_, global_hashes_, html_hashes_); }

  // keys_ and compressed_ line up index for index, and table_ pairs them in the same order.
  std::vector<std::string> keys_;
  std::vector<Bytes> compressed_;
  std::vector<EmbeddedAsset> table_;
  std::vector<std::string_view> global_hashes_{"'sha256-global'"};
  std::vector<std::string_view> index_hashes_{"'sha256-index'"};
  std::vector<EmbeddedCspHashes> html_hashes_;
};

// "app.js" is normalized to "/app.js" before lookup. The misses cover an absent name, a prefix of
// an existing key, and keys that sort after the last entry or before the first.
TEST_F(EmbeddedSite, GetDecompressesKnownKeysOnly) {
  auto site = assets();
  auto script = site.get(AssetKey("app.js"));
  ASSERT_TRUE(script);
  EXPECT_EQ(text_of(*script), kScript);
  EXPECT_FALSE(site.get(AssetKey("/missing.js")));
  EXPECT_FALSE(site.get(AssetKey("/app")));  // no prefix matches
  EXPECT_FALSE(site.get(AssetKey("/zzz")));  // past the last key
  EXPECT_FALSE(site.get(AssetKey("/a")));    // before the first key
}

// Data that cannot be decoded is reported as absent, not as an error.
TEST_F(EmbeddedSite, CorruptOrIncompleteBrotliIsNotFound) {
  auto site = assets();
  EXPECT_FALSE(site.get(AssetKey("/broken.txt")));

  // The lookup treats the corrupt entry as missing and moves on to its
  // fallbacks, ending at the entry document.
  auto result = get_asset(site, "/broken.txt", {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(text_of(result->bytes), kIndex);

  Bytes whole = compress(kNotes);
  // Dropping the final byte leaves the stream incomplete, and that must fail rather than return
  // partial output.
  EXPECT_FALSE(brotli_decompress(std::span(whole).first(whole.size() - 1)));
  Bytes trailing = whole;
  // Extra bytes after a complete stream also count as a failure.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress({}));
}

// One MiB of mostly one letter compresses to a tiny stream, so the decoder must grow its output
// far past the input size.
TEST(Brotli, DecodesOutputMuchLargerThanInput) {
  std::string big(1 << 20, 'a');
  // Every 4099th byte is changed, so the output is not one repeated byte. For example, index 4099
  // gets 'a' + 4099 % 26 = 'a' + 17 = 'r'.
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
  auto decoded = brotli_decompress(compress(big));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text_of(*decoded), big);
}

// "/about/" loses its slash and matches "/about.html", "/docs" matches "/docs/index.html",
// "/settings/profile" matches nothing and gets "/index.html", and "/%61pp.js" decodes to the
// "/app.js" key.
TEST_F(EmbeddedSite, LookupServesFilesAndFallbacks) {
  auto site = assets();
  struct Case {
    const char* path;
    std::string_view content;
    const char* mime;
  };
  const Case cases[] = {
      {"/", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      {"/about", kAbout, "text/html"},
      {"/about/", kAbout, "text/html"},
      {"/docs", kDocs, "text/html"},
      {"/docs/", kDocs, "text/html"},
      {"/settings/profile", kIndex, "text/html"},  // client-side route
      {"/app.js", kScript, "text/javascript"},
      {"/style.css", kStyle, "text/css"},
      {"/data.json", kJson, "application/json"},
      {"/logo.png", std::string_view(kPng.data(), kPng.size()), "image/png"},
      {"/notes.txt", kNotes, "text/plain"},
      {"/%61pp.js", kScript, "text/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = get_asset(site, c.path, {});
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(text_of(result->bytes), c.content);
    EXPECT_EQ(result->mime_type, c.mime);
    EXPECT_FALSE(result->csp_header);
  }
}

// The scheme handler serves requests on several worker threads at once.
TEST_F(EmbeddedSite, ServesConcurrentlyFromWorkers) {
  // One const provider is shared by every worker, so get_asset is called on the same instance from
  // four threads at once.
  const auto site = assets();
  // One counter per worker, so no two threads write the same element. The counters are read only
  // after every join.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < failures.size(); ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        auto page = get_asset(site, "/about", {});
        auto image = get_asset(site, "/logo.png", {});
        if (!page.ok() || text_of(page->bytes) != kAbout || !image.ok() || image->mime_type != "image/png")
          ++failures[w];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

// iter returns the entries in table order with their bytes still compressed. CSP hashes for a key
// are the global list followed by that page's own hashes.
TEST_F(EmbeddedSite, IterAndCspHashes) {
  auto site = assets();
  auto entries = site.iter();
  ASSERT_EQ(entries.size(), keys_.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first.str(), keys_[i]);
    EXPECT_TRUE(std::ranges::equal(entries[i].second, compressed_[i]));
  }
  EXPECT_EQ(site.csp_hashes(AssetKey("/index.html")),
            (std::vector<std::string>{"'sha256-global'", "'sha256-index'"}));
  EXPECT_EQ(site.csp_hashes(AssetKey("/about.html")), (std::vector<std::string>{"'sha256-global'"}));
}

// A default provider has no entries, so even the final "/index.html" fallback misses.
TEST(EmbeddedAssets, DefaultIsEmpty) {
  EmbeddedAssets none;
  EXPECT_TRUE(none.iter().empty());
  EXPECT_TRUE(none.csp_hashes(AssetKey("/index.html")).empty());
  auto result = get_asset(none, "/", {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "asset not found: index.html");
}

// A listed web extension decides the type whatever the content or letter case, as in "PAGE.HTM".
// Names without one, like "picture" and "blob", are judged by their bytes.
TEST(MimeType, WebTypesByExtensionOthersByContent) {
  // The explicit length of 16 keeps the bytes after the first NUL, which a length-less conversion
  // would cut off.
  const Bytes png = bytes_of(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const Bytes text = bytes_of("just words\n");
  const Bytes binary = {0x00, 0x01, 0x02, 0xfe, 0xff, 0x00, 0x7f, 0x80};
  struct Case {
    const char* path;
    const Bytes& bytes;
    const char* mime;
  };
  const Case cases[] = {
      {"index.html", text, "text/html"},     {"PAGE.HTM", text, "text/html"},
      {"main.js", text, "text/javascript"},  {"mod.mjs", text, "text/javascript"},
      {"a/b.css", text, "text/css"},         {"data.json", text, "application/json"},
      {"icon.svg", text, "image/svg+xml"},   {"code.wasm", binary, "application/wasm"},
      {"picture", png, "image/png"},         {"notes.txt", text, "text/plain"},
      {"blob", binary, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(guess_mime_type(c.path, c.bytes), c.mime);
  }
}

// Pages that ask for nonces, with a policy configured.
class CspPage : public ::testing::Test {
 protected:
  // Two script placeholders and one style placeholder, so full substitution yields three nonces.
  static constexpr std::string_view kPage =
      "<script nonce=\"__NUVEL_SCRIPT_NONCE__\">a()</script>"
      "<script nonce=\"__NUVEL_SCRIPT_NONCE__\">b()</script>"
      "<style nonce=\"__NUVEL_STYLE_NONCE__\">p{}</style>";

  // "/app.js" is pushed before "/index.html" so the table stays sorted.
  void SetUp() override {
    table_.push_back({"/app.js", script_});
    table_.push_back({"/index.html", page_});
    html_hashes_.push_back({"/index.html", index_hashes_});
  }

  // A new provider per call, so each request runs the full lookup and nonce substitution.
  Result<Asset> serve(const char* path, AssetCspSettings csp) {
    return get_asset(EmbeddedAssets(table_, global_hashes_, html_hashes_), path, csp);
  }

  // Collects numeric nonce values in page order. Unreplaced placeholders are not digits, so they
  // are skipped.
  static std::vector<std::string> nonces_in(const std::string& page) {
    std::vector<std::string> out;
    std::regex nonce("nonce=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), nonce); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  }

  Bytes page_ = compress(kPage);
  Bytes script_ = compress("x()");
  std::vector<EmbeddedAsset> table_;
  std::vector<std::string_view> global_hashes_{"'sha256-G'"};
  std::vector<std::string_view> index_hashes_{"'sha256-P'"};
  std::vector<EmbeddedCspHashes> html_hashes_;
};

TEST_F(CspPage, NoncesAndHashesAreMergedIntoPolicy) {
  // The existing script-src keeps its source and gains 'self', the two script nonces, the global
  // hash and the page hash, in that order. style-src was absent, so it is appended with 'self' and
  // the style nonce.
  auto result = serve("/", {.policy = "default-src 'self'; script-src https://cdn.example"});
  ASSERT_TRUE(result.ok());
  std::string page = text_of(result->bytes);
  EXPECT_EQ(page.find("__NUVEL_"), std::string::npos);
  auto nonces = nonces_in(page);
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 3u) << "every placeholder gets its own nonce";
  ASSERT_TRUE(result->csp_header);
  EXPECT_EQ(*result->csp_header, "default-src 'self'; script-src https://cdn.example 'self' 'nonce-" + nonces[0] +
                                     "' 'nonce-" + nonces[1] + "' 'sha256-G' 'sha256-P'; style-src 'self' 'nonce-" +
                                     nonces[2] + "'");

  // Each response draws new nonces.
  auto again = serve("/", {.policy = "default-src 'self'"});
  ASSERT_TRUE(again.ok());
  EXPECT_NE(nonces_in(text_of(again->bytes)), nonces);
}

// With modification disabled, the policy passes through byte for byte (double space included) and
// the placeholders stay in the page.
TEST_F(CspPage, DisabledModificationKeepsPolicyAndPage) {
  auto result = serve("/", {.policy = "default-src 'self';  script-src 'self'", .modification_disabled = true});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(text_of(result->bytes), kPage);
  EXPECT_EQ(result->csp_header, "default-src 'self';  script-src 'self'");

  // Locking only style-src leaves the style placeholder in place and adds no style-src, while
  // script nonces are still filled in.
  auto style_locked = serve("/", {.policy = "script-src 'self'", .modification_disabled_for = {"style-src"}});
  ASSERT_TRUE(style_locked.ok());
  std::string page = text_of(style_locked->bytes);
  EXPECT_NE(page.find("__NUVEL_STYLE_NONCE__"), std::string::npos);
  EXPECT_EQ(page.find("__NUVEL_SCRIPT_NONCE__"), std::string::npos);
  ASSERT_TRUE(style_locked->csp_header);
  EXPECT_EQ(style_locked->csp_header->find("style-src"), std::string::npos);
}

// Without a policy the page comes back untouched and has no header. A non-HTML asset gets no
// header even when a policy is set.
TEST_F(CspPage, NoPolicyOrNoPageMeansNoHeader) {
  auto without_policy = serve("/", {});
  ASSERT_TRUE(without_policy.ok());
  EXPECT_FALSE(without_policy->csp_header);
  EXPECT_EQ(text_of(without_policy->bytes), kPage);

  auto script = serve("/app.js", {.policy = "default-src 'self'"});
  ASSERT_TRUE(script.ok());
  EXPECT_FALSE(script->csp_header);
  EXPECT_EQ(text_of(script->bytes), "x()");
}

// 32 x 32 RGBA is 32 * 32 * 4 = 4096 bytes. Two calls return the same data pointer, so the icon
// data is shared, not copied.
TEST(DefaultIcon, IsBorrowed32x32Rgba) {
  Image icon = default_window_icon();
  EXPECT_EQ(icon.width(), 32u);
  EXPECT_EQ(icon.height(), 32u);
  ASSERT_EQ(icon.rgba().size(), 4096u);
  EXPECT_TRUE(icon.is_borrowed());
  EXPECT_EQ(default_window_icon().rgba().data(), icon.rgba().data()) << "the constant data is not copied";

  // Alpha is byte 3 of each pixel in row-major order. For example, (16, 4) is at (4 * 32 + 16) * 4
  // + 3 = 579.
  auto alpha = [&](int x, int y) { return icon.rgba()[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);  // rounded corner
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 4), 255);

  // to_owned gives a separate buffer with equal contents and the same dimensions.
  Image copy = icon.to_owned();
  EXPECT_FALSE(copy.is_borrowed());
  EXPECT_NE(copy.rgba().data(), icon.rgba().data());
  EXPECT_TRUE(std::ranges::equal(copy.rgba(), icon.rgba()));
  EXPECT_EQ(copy.width(), 32u);
}

}  // namespace
}  // namespace nuvel
