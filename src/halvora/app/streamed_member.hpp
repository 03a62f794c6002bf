#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::app {

// Reads a call's JSON arguments as the body arrives, handing the decoded text of one string
// member to a sink piece by piece instead of holding it (a download the page saves, as large as
// its report). The other members are kept, at most `max_kept` bytes of them, and parsed as usual
// at the end. A body that is not an object is kept whole and parsed at the end as well. A
// member of that name whose value is not a string is kept with the others.
//
// Errors carry the HTTP status that refuses the call: 400 for a body that is not JSON (or names
// the member twice), 413 for more than `max_kept` bytes besides the member.
class StreamedMemberReader {
 public:
  using Sink = std::function<bool(std::string_view text)>;

  StreamedMemberReader(std::string_view member, std::size_t max_kept, Sink sink);

  // Takes the body's next bytes; false once the body cannot be read further (`error` says why,
  // unless the sink refused).
  bool feed(std::string_view bytes);
  // At the body's end: the other members (an empty object for an empty body).
  Result<nlohmann::json> finish();
  // Whether the member came as a string and went to the sink.
  bool streamed() const { return m_streamed; }
  const std::optional<Error>& error() const { return m_error; }

 private:
  enum class State {
    start,
    before_key,
    before_key_or_end,
    in_key,
    before_colon,
    before_value,
    in_string_value,
    in_nested_value,
    in_scalar_value,
    in_member,
    after_value,
    end,
    whole,  // not an object: kept whole
    failed,
  };

  bool step(char c);
  // In a kept string: whether `c` is its closing quote, escapes followed.
  bool closes_string(char c);
  bool begin_value(char c);
  bool member_char(char c);
  bool member_escape(char c);
  bool keep(char c);
  bool too_large();
  bool flush();
  bool put_code_point(std::uint32_t code_point);
  bool refuse(int status, std::string text);

  std::string m_member;
  std::size_t m_max_kept;
  Sink m_sink;
  State m_state = State::start;
  bool m_fed = false;
  std::string m_kept;  // "{" and the other members as they came
  std::string m_key;   // the raw key being read, quotes included
  std::size_t m_members = 0;
  bool m_escaped = false;    // in a kept string or key: after a backslash
  bool m_in_string = false;  // in a nested value: inside a string
  std::size_t m_depth = 0;   // in a nested value
  bool m_streamed = false;
  // The member's escape being read: 0 none, 1 after the backslash, 2 to 5 hex digits of \u;
  // after a high surrogate, 6 and 7 wait for the backslash and the u of its low one.
  int m_escape = 0;
  std::uint32_t m_unit = 0;
  std::uint32_t m_high_surrogate = 0;
  std::string m_out;
  std::optional<Error> m_error;
};

}  // namespace halvora::app
