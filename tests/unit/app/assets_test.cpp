/*
 * Checks how a request target is matched to an entry of a sorted asset table, how Brotli content
 * is unpacked and how MIME types are chosen. The fixture compresses short texts with the helper
 * the stream tests also use, builds entries from them and the table from the entries, so its
 * members must stay in that order. The last test applies the same rules to the table built into
 * the program.
 */
#include "halvora/app/asset_table.hpp"

#include <gtest/gtest.h>

#include "brotli_fixture.hpp"
#include "halvora/app/mime_type.hpp"

namespace halvora::app {
namespace {

// A page build in miniature: documents, a hashed module, a picture, a nested index.
class AssetsTest : public ::testing::Test {
 protected:
  const std::vector<unsigned char> m_index = testing::brotli("<div id=\"root\"></div>");
  const std::vector<unsigned char> m_module = testing::brotli("export const a = 1;");
  const std::vector<unsigned char> m_docs = testing::brotli("docs index");
  const std::vector<unsigned char> m_logo = testing::brotli("\x89PNG\r\n\x1a\n....");
  const std::vector<unsigned char> m_splash = testing::brotli("<img>");
  // Keep the keys in ascending order, or the table's lookup may miss entries that are present.
  const std::array<AssetEntry, 5> m_entries{{
      {"/assets/main-3f2a.js", "text/javascript", m_module},
      {"/docs/index.html", "text/html", m_docs},
      {"/index.html", "text/html", m_index},
      {"/logo.png", "image/png", m_logo},
      {"/splash.html", "text/html", m_splash},
  }};
  AssetTable m_table{m_entries};
};

TEST_F(AssetsTest, ARequestIsAnsweredByTheFirstKeyThatExists) {
  struct Case {
    std::string_view target;
    std::string_view key;
  };
  // Query and fragment are cut off and escapes decoded before keys are compared, with letter case
  // kept. "/docs" has no key of its own and lands on "/docs/index.html", "/splash" gains ".html",
  // and whatever matches nothing falls back to "/index.html".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/reports", "/index.html"},
      {"/screen1/", "/index.html"},
      {"/assets/missing-0000.js", "/index.html"},
      {"/assets/main-3f2a.js", "/assets/main-3f2a.js"},
      {"/index.html?tab=teams", "/index.html"},
      {"/index.html#section", "/index.html"},
      {"/logo.png?v=2#x", "/logo.png"},
      {"/Logo.png", "/index.html"},
      {"/splash", "/splash.html"},
      {"/splash.html", "/splash.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/logo%2Epng", "/logo.png"},
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto entry = resolve_asset(m_table, c.target);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ((*entry)->key, c.key);
  }
}

TEST_F(AssetsTest, WithoutAnIndexAnUnknownPathIsNotFound) {
  const std::array<AssetEntry, 1> only_logo{{{"/logo.png", "image/png", m_logo}}};
  const AssetTable table(only_logo);
  const auto entry = resolve_asset(table, "/reports?x=1");
  ASSERT_FALSE(entry.has_value());
  // The text names the path without its leading slash and query.
  EXPECT_EQ(entry.error().text, "asset not found: reports");
  EXPECT_TRUE(resolve_asset(table, "/logo.png").has_value());
}

TEST_F(AssetsTest, ContentIsDecompressedOnRequest) {
  EXPECT_EQ(m_table.get_asset("/index.html"), "<div id=\"root\"></div>");
  // Unlike resolve_asset, get_asset takes the exact key: no ".html" is added and no index stands
  // in.
  EXPECT_EQ(m_table.get_asset("/index"), std::nullopt);
}

TEST(Brotli, ADamagedOrTruncatedStreamDecodesToNothing) {
  const std::string big(20000, 'x');
  auto stream = testing::brotli(big + "tail");
  EXPECT_EQ(decode_brotli(stream), big + "tail");
  auto truncated = stream;
  truncated.resize(truncated.size() / 2);
  EXPECT_EQ(decode_brotli(truncated), std::nullopt);
  auto damaged = stream;
  damaged[0] ^= 0xff;
  damaged[1] ^= 0xff;
  EXPECT_EQ(decode_brotli(damaged), std::nullopt);
  auto trailing = stream;
  // One byte after a complete stream is enough to refuse it, although all the content before it
  // could be decoded.
  trailing.push_back(0);
  EXPECT_EQ(decode_brotli(trailing), std::nullopt);
}

TEST(Brotli, AStreamLargerThanItsWindowsDecodesWhole) {
  std::string text;
  // The products modulo 10007 give 0, 7919, 5831 and so on, a varied text that does not shrink to
  // a few repeats.
  for (int i = 0; i < 50000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  EXPECT_EQ(decode_brotli(testing::brotli(text)), text);
}

TEST(MimeType, PicturesAreRecognisedByContentAndTheRestByExtension) {
  struct Case {
    std::string_view key;
    std::string_view content;
    std::string_view type;
  };
  // The PNG signature decides even under ".bin"; an unknown extension with unknown content gets
  // the general binary type.
  const Case cases[] = {
      {"/logo.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/assets/art-1.bin", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/photo.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/office365.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/main-3f2a.js", "export {}", "text/javascript"},
      {"/assets/main-3f2a.css", "body{}", "text/css"},
      {"/data.unknown", "?", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(mime_type_of(c.key, c.content), c.type);
  }
}

TEST(EmbeddedAssets, HoldTheWindowsDocumentsAndEveryEntryDecodes) {
  const AssetTable table = embedded_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  ASSERT_NE(table.find("/splash.html"), nullptr);
  // An empty view sorts before any key, so the first comparison holds too.
  std::string_view previous;
  for (const auto& entry : table.entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_LT(previous, entry.key);  // sorted: the lookup depends on it
    previous = entry.key;
    const auto content = decode_brotli(entry.brotli);
    ASSERT_TRUE(content.has_value());
    // The type stored with an entry must equal the one worked out again from its decoded content.
    EXPECT_EQ(mime_type_of(entry.key, *content), entry.mime_type);
  }
  EXPECT_NE(table.get_asset("/index.html")->find("id=\"root\""), std::string::npos);
}

}  // namespace
}  // namespace halvora::app
