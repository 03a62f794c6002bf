/*
 * Checks the text and address rules of the HTTP layer: percent-encoding, origin comparison, status
 * and error texts, body decoding and request cloning. Most tests walk a table of cases, with a
 * scoped trace naming the failing row. The error tests tie three functions together: api_error
 * must carry the same code that service_error_code reads from the body and the same text that
 * api_error_text builds.
 */
#include <gtest/gtest.h>

#include "halvora/net/body_text.hpp"
#include "halvora/net/request.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::net {
namespace {

TEST(Url_Encoding, SegmentsCannotAddPathOrQuery) {
  // Slash, question mark and hash would end the segment, and a bare percent sign would read as an
  // escape, so a/b becomes a%2Fb.
  EXPECT_EQ(encode_path_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
  EXPECT_EQ(encode_path_segment("Ünï"), "%C3%9Cn%C3%AF");
  EXPECT_EQ(encode_path_segment("a-b.c_d~e"), "a-b.c_d~e");
  // A query value keeps the colon and the apostrophe, but the ampersand must become %26 or it
  // would start a new parameter.
  EXPECT_EQ(encode_query_value("receivedDateTime ge 2024-01-01T00:00:00Z and x eq 'a&b'"),
            "receivedDateTime%20ge%202024-01-01T00:00:00Z%20and%20x%20eq%20'a%26b'");
  // Form bodies are stricter than query values: colon and slash are encoded too. A space becomes
  // %20 and a literal plus %2B, so a decoder that reads plus as a space still gets c+d.
  EXPECT_EQ(form_body({{"scope", "https://graph.microsoft.com/.default"}, {"a b", "c+d"}}),
            "scope=https%3A%2F%2Fgraph.microsoft.com%2F.default&a%20b=c%2Bd");
}

TEST(Url_SameOrigin, ComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Port 443 equals no port under https, and host case is ignored. Text before an @ is user
  // information, so the host is what follows it: the same name counts in one row and not in the
  // other. A relative address has no origin and matches nothing.
  const Case cases[] = {
      {"https://graph.microsoft.com/v1.0/users", "https://graph.microsoft.com/v1.0/x?a=1", true},
      {"https://graph.microsoft.com/a", "https://GRAPH.microsoft.com:443/b", true},
      {"https://graph.microsoft.com/a", "http://graph.microsoft.com/a", false},
      {"https://graph.microsoft.com/a", "https://graph.microsoft.com.evil.example/a", false},
      {"https://graph.microsoft.com/a", "https://graph.microsoft.com:8443/a", false},
      {"https://graph.microsoft.com/a", "https://evil.example@graph.microsoft.com/a", true},
      {"https://graph.microsoft.com/a", "https://graph.microsoft.com@evil.example/a", false},
      {"http://127.0.0.1:5000/a", "http://127.0.0.1:5001/a", false},
      {"https://graph.microsoft.com/a", "/v1.0/users", false},
      {"https://graph.microsoft.com/a", "ftp://graph.microsoft.com/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_origin(c.a, c.b), c.same);
  }
}

TEST(StatusText, RegisteredPhraseOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(api_error_text(429, "x"), "API Error 429 Too Many Requests: x");
}

TEST(StatusText, ApiErrorsCarryStatusAndServiceCode) {
  struct Case {
    int status;
    std::string body;
    const char* code;
  };
  // A code is taken only when error is an object whose code is a string. Plain text, a string
  // error, the number 42, an empty body and an array all give an empty code.
  const Case cases[] = {
      {409, R"({"error":{"code":"ErrorFolderExists","message":"A folder exists"}})",
       "ErrorFolderExists"},
      {410, R"({"error":{"code":"resyncRequired"}})", "resyncRequired"},
      {403, "Forbidden", ""},
      {400, R"({"error":"invalid_request"})", ""},
      {400, R"({"error":{"code":42}})", ""},
      {500, "", ""},
      {404, R"(["error"])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(service_error_code(c.body), c.code);
    const auto error = api_error(c.status, c.body);
    EXPECT_EQ(error.kind, ErrorKind::refused);
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, api_error_text(c.status, c.body));
  }
}

TEST(BodyText, DecodesByBomThenCharset) {
  struct Case {
    std::string bytes;
    const char* content_type;
    std::string expected;
  };
  // A byte order mark beats the declared charset: FF FE makes the next four bytes little-endian
  // UTF-16, giving ab although utf-8 is declared. Without a mark the charset decides, and a
  // missing or unknown one means UTF-8, where a lone E9 becomes U+FFFD. Literals holding zero
  // bytes need an explicit length, and they are split where a following letter could extend a hex
  // escape.
  const Case cases[] = {
      {"plain", "application/json", "plain"},
      {"caf\xC3\xA9", "text/plain; charset=utf-8", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"\x80", "text/plain; charset=\"windows-1252\"", "\xE2\x82\xAC"},
      {"caf\xE9", "application/json", "caf\xEF\xBF\xBD"},
      {"caf\xE9", "text/plain; charset=no-such-encoding", "caf\xEF\xBF\xBD"},
      {std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       "text/plain; charset=utf-8", "ab"},
      {std::string("\xFE\xFF\0a", 4), "", "a"},
      {"\xEF\xBB\xBF"
       "x",
       "text/plain; charset=ISO-8859-1", "x"},
      {"\xE2\x82", "", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.expected);
  }
}

TEST(Request_TryClone, RefusesWhatCannotBeSentTwice) {
  struct SingleRead final : BodySource {
    Result<std::size_t> read(std::span<char>) override { return std::size_t{0}; }
    std::optional<std::uint64_t> size() const override { return 0; }
  };
  EXPECT_TRUE(Request::get("https://graph.microsoft.com/v1.0/me").try_clone().has_value());
  EXPECT_FALSE(Request::get("not a url").try_clone().has_value());
  EXPECT_FALSE(Request::get("/v1.0/me").try_clone().has_value());
  // A line break in a header value would start a second header, so the request is refused, as is a
  // name containing a space.
  EXPECT_FALSE(Request::get("https://h/x").header("X", "a\r\nInjected: 1").try_clone().has_value());
  EXPECT_FALSE(Request::get("https://h/x").header("Bad Name", "v").try_clone().has_value());
  // A streamed body is used up by its first sending, so even a valid address cannot make this
  // request cloneable.
  EXPECT_FALSE(Request::put("https://h/x").stream_body(std::make_unique<SingleRead>()).try_clone());

  auto original = Request::put("https://h/x").body("bytes");
  const auto copy = original.try_clone();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->memory_body().get(), original.memory_body().get());  // shared, not copied
}

}  // namespace
}  // namespace halvora::net
