/*
 * Pins the small text helpers of the base library with exact inputs and outputs: durations, UTC
 * times, identifiers, redaction, event names, Unicode text and base64. The tests share no state,
 * so each one can be changed alone. Those with many inputs loop over a table, and the Unicode ones
 * add the input to a failure with SCOPED_TRACE. Several rows feed bytes that are not UTF-8 or not
 * base64, because the helpers must give a defined result for them too.
 */
#include <gtest/gtest.h>

#include <regex>

#include "halvora/base/base64.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/base/time_text.hpp"
#include "halvora/base/unicode_text.hpp"
#include "halvora/base/uuid.hpp"

namespace halvora::base {
namespace {

// Minutes are the largest unit and are never carried into hours: 3725 seconds are 62 * 60 + 5, so
// the text is "62m 5s". The pair 59 and 60 checks the step to the first minute.
TEST(DurationText, WholeMinutesAndSeconds) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0m 0s"}, {59, "0m 59s"}, {60, "1m 0s"}, {3725, "62m 5s"}, {7503, "125m 3s"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text);
}

// The instant is fixed in seconds since the Unix epoch, so the expected text holds whatever time
// zone the machine is set to.
TEST(FormatUtc, NineteenCharactersWithoutZone) {
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(format_utc(time, "%Y-%m-%d %H:%M:%S"), "2023-11-14 22:13:20");
}

TEST(Uuid, VersionFourLowerCaseAndUnique) {
  // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, which
  // carry the variant bits of an RFC 4122 identifier.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const auto a = new_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_NE(a, new_uuid_v4());
  // 256 bits are 32 bytes, each written as two hex digits, hence 64 characters.
  EXPECT_EQ(random_hex_256().size(), 64u);
}

// The cut takes the fragment along with the query, so "#x" goes as well. Inside running text the
// cut must end with the URL: the closing bracket after "sig=K" stays in place.
TEST(Redaction, UrlsLoseTheirQueryAndSecretsTheirValue) {
  EXPECT_EQ(redact_url("https://up.example/s/abc?tempauth=SECRET#x"), "https://up.example/s/abc");
  EXPECT_EQ(redact_urls_in_text("error sending request for url (https://d.example/f?sig=K)"),
            "error sending request for url (https://d.example/f)");
  EXPECT_EQ(redact_header("Authorization", "Bearer abc"), "[redacted]");
  EXPECT_EQ(redact_header("Content-Type", "application/json"), "application/json");
}

TEST(EventName, LettersDigitsAndFourMarks) {
  EXPECT_TRUE(is_valid_event_name("migration-progress"));
  EXPECT_TRUE(is_valid_event_name("a/b:c_d-1"));
  EXPECT_FALSE(is_valid_event_name("migration progress"));
  EXPECT_FALSE(is_valid_event_name(""));
  // The accented letter is outside ASCII, so "letters" here means the ASCII ones alone.
  EXPECT_FALSE(is_valid_event_name("née"));
}

TEST(UnicodeText, TrimsUnicodeSpaceAndLowerCasesEveryLetter) {
  struct Case {
    const char* text;
    const char* trimmed;
    const char* lower;
  };
  // Trimming acts on both ends, while lowering leaves the spaces as they are. Lowering depends on
  // context and can change the length: a sigma that ends a word becomes ς while others become σ,
  // and İ becomes an i followed by a combining dot. The split literals end a hex escape before the
  // letter A, which would otherwise be read as another hex digit.
  const Case cases[] = {
      {"  Inbox\t", "Inbox", "  inbox\t"},
      {"\u00a0\u2003Ärger\u3000", "Ärger", "\u00a0\u2003ärger\u3000"},
      {"\u200bZero", "\u200bZero", "\u200bzero"},  // a zero-width space is no white space
      {"ΟΔΟΣ ΣΑΣ", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"İSTANBUL", "İSTANBUL", "i\u0307stanbul"},
      {"\xff\xfe"
       "A \xc3",
       "\xff\xfe"
       "A \xc3",
       "\xff\xfe"
       "a \xc3"},  // not UTF-8: kept
      {" \n ", "", " \n "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
    EXPECT_EQ(unicode_lower(c.text), c.lower);
  }
}

TEST(UnicodeText, KeepsLettersAndDigitsAndFoldsLatinLettersToAscii) {
  struct Case {
    const char* text;
    const char* alphanumeric;
    const char* ascii;
  };
  // One letter may fold to two: ß gives "ss" and Œ gives "oe". Accents drop to the base letter,
  // and Ł, which has no Unicode decomposition, still gives "l".
  const Case cases[] = {
      {"Project Alpha (EU)", "ProjectAlphaEU", "projectalphaeu"},
      {"Équipe Café", "ÉquipeCafé", "equipecafe"},
      {"Straße Œuvre Łódź", "StraßeŒuvreŁódź", "strasseoeuvrelodz"},
      {"Команда 7", "Команда7", "7"},  // letters without a Latin base are dropped
      {"a\xff-b!", "ab", "ab"},        // bytes that are not UTF-8 go
      {"— ! —", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(keep_alphanumeric(c.text), c.alphanumeric);
    // The folding runs on text that has already lost its spaces and marks, so these rows do not
    // show what it does with punctuation.
    EXPECT_EQ(ascii_base_letters(keep_alphanumeric(c.text)), c.ascii);
  }
}

TEST(Base64, RoundTripsBytesAndRefusesWhatIsNotBase64) {
  // The length is passed explicitly because the first byte is zero, which would otherwise end the
  // string at once. The literal is split so that "abc" is not read as part of the escape before
  // it.
  const std::string bytes(
      "\0\x01\xfe\xff"
      "abc",
      7);
  // Lengths 0 to 7 cover each remainder of a division by three, and so the encodings with no, one
  // and two padding characters.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const auto part = bytes.substr(0, length);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << length;
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_decode("aGk="), "hi");
  // Padding is required: the same text with its "=" decodes to "hi" just above.
  EXPECT_FALSE(base64_decode("aGk").has_value());
  EXPECT_FALSE(base64_decode("a$k=").has_value());
}

}  // namespace
}  // namespace halvora::base
