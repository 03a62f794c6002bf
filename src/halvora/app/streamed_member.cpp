/*
 * Scans a JSON object one character at a time, so a body may be cut anywhere between two feed
 * calls. step moves m_state and sends text one of two ways: a string value under the chosen name
 * is unescaped into m_out and flushed to the sink, while the other members are copied raw into
 * m_kept. finish closes m_kept and gives it to the full parser, which makes the checks the scanner
 * leaves out. Call feed until it returns false or the body ends, then finish.
 */
#include "halvora/app/streamed_member.hpp"

#include "halvora/base/json_args.hpp"

namespace halvora::app {

namespace {

// The member's text goes to the sink in pieces of about this size.
constexpr std::size_t k_piece = 64u << 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

StreamedMemberReader::StreamedMemberReader(std::string_view member, std::size_t max_kept, Sink sink)
    : m_member(member), m_max_kept(max_kept), m_sink(std::move(sink)), m_kept("{") {}

bool StreamedMemberReader::feed(std::string_view bytes) {
  if (!bytes.empty()) m_fed = true;
  for (const char c : bytes) {
    if (!step(c)) return false;
  }
  return true;
}

Result<nlohmann::json> StreamedMemberReader::finish() {
  // Only a body of no bytes counts as empty; one of spaces alone has set m_fed and is refused
  // below as not JSON.
  if (m_state == State::start && !m_fed) return nlohmann::json::object();
  if (m_state == State::failed) {
    // A sink that refuses sets no m_error, so this general one is used.
    return fail(m_error.value_or(Error(ErrorKind::other, "not readable", 400)));
  }
  if (m_state != State::end && m_state != State::whole) {
    return fail(Error(ErrorKind::other, "not JSON", 400));
  }
  // step consumed the closing brace without keeping it, so it is added here, outside the limit.
  if (m_state == State::end) m_kept += '}';
  auto parsed = base::parse_request_json(m_kept);
  if (!parsed) return fail(Error(ErrorKind::other, parsed.error().text, 400));
  return parsed;
}

bool StreamedMemberReader::refuse(int status, std::string text) {
  m_state = State::failed;
  m_error = Error(ErrorKind::other, std::move(text), status);
  return false;
}

bool StreamedMemberReader::too_large() {
  return refuse(413,
                "larger than " + std::to_string(m_max_kept) + " bytes besides `" + m_member + "`");
}

// The limit counts the opening "{" too: with max_kept 10, ten bytes fit and the eleventh is
// refused.
bool StreamedMemberReader::keep(char c) {
  if (m_kept.size() >= m_max_kept) return too_large();
  m_kept += c;
  return true;
}

bool StreamedMemberReader::step(char c) {
  switch (m_state) {
    case State::start:
      if (is_space(c)) return true;
      if (c == '{') {
        m_state = State::before_key_or_end;
        return true;
      }
      // The constructor's "{" has to go, or it would stand before text that is not an object.
      m_state = State::whole;
      m_kept.clear();
      return keep(c);
    case State::whole:
      return keep(c);
    case State::before_key_or_end:
      // "}" may come directly after "{" but not after a comma, where the state is before_key:
      // {"a":1,} is refused.
      if (c == '}') {
        m_state = State::end;
        return true;
      }
      [[fallthrough]];
    case State::before_key:
      if (is_space(c)) return true;
      if (c != '"') return refuse(400, "not JSON");
      m_key = "\"";
      m_escaped = false;
      m_state = State::in_key;
      return true;
    case State::in_key:
      // The key is not in m_kept yet, so it needs a bound of its own.
      if (m_key.size() >= m_max_kept) return too_large();
      m_key += c;
      if (closes_string(c)) m_state = State::before_colon;
      return true;
    case State::before_colon:
      if (is_space(c)) return true;
      if (c != ':') return refuse(400, "not JSON");
      m_state = State::before_value;
      return true;
    case State::before_value:
      if (is_space(c)) return true;
      return begin_value(c);
    case State::in_string_value:
      if (!keep(c)) return false;
      if (closes_string(c)) m_state = State::after_value;
      return true;
    case State::in_nested_value:
      if (!keep(c)) return false;
      if (m_in_string) {
        m_in_string = !closes_string(c);
      } else if (c == '"') {
        m_in_string = true;
      } else if (c == '{' || c == '[') {
        // Braces and brackets share one depth; a wrong pair such as [} gets through here and fails
        // in finish's parse.
        ++m_depth;
      } else if ((c == '}' || c == ']') && --m_depth == 0) {
        m_state = State::after_value;
      }
      return true;
    case State::in_scalar_value:
      if (is_space(c) || c == ',' || c == '}' || c == ']') {
        // A number or literal has no end mark of its own: the character after it ends it and is
        // then handled again as after_value. In {"a":1} the "}" ends both the 1 and the object.
        m_state = State::after_value;
        return step(c);
      }
      return keep(c);
    case State::in_member:
      return m_escape == 0 ? member_char(c) : member_escape(c);
    case State::after_value:
      if (is_space(c)) return true;
      if (c == ',') {
        m_state = State::before_key;
        return true;
      }
      if (c == '}') {
        m_state = State::end;
        return true;
      }
      return refuse(400, "not JSON");
    case State::end:
      if (is_space(c)) return true;
      return refuse(400, "not JSON");
    case State::failed:
      break;
  }
  return false;
}

bool StreamedMemberReader::closes_string(char c) {
  if (m_escaped) {
    m_escaped = false;
    return false;
  }
  m_escaped = c == '\\';
  return c == '"';
}

bool StreamedMemberReader::begin_value(char c) {
  const auto key = nlohmann::json::parse(m_key, nullptr, /*allow_exceptions=*/false);
  if (!key.is_string()) return refuse(400, "not JSON");
  if (c == '"' && key.get_ref<const std::string&>() == m_member) {
    if (m_streamed) return refuse(400, "ambiguous: `" + m_member + "` comes twice");
    m_streamed = true;
    m_escape = 0;
    m_high_surrogate = 0;
    m_state = State::in_member;
    return true;
  }
  // Commas are rebuilt, not copied, since the streamed member leaves a gap: with m streamed,
  // {"a":1,"m":"x","b":2} is kept as {"a":1,"b":2}.
  if (m_members++ > 0 && !keep(',')) return false;
  for (const char k : m_key) {
    if (!keep(k)) return false;
  }
  if (!keep(':')) return false;
  m_escaped = false;
  m_in_string = false;
  // The opening bracket is kept below without passing through in_nested_value, so it is counted
  // here.
  m_depth = 1;
  if (c == '"') {
    m_state = State::in_string_value;
  } else if (c == '{' || c == '[') {
    m_state = State::in_nested_value;
  } else {
    m_state = State::in_scalar_value;
  }
  return keep(c);
}

bool StreamedMemberReader::member_char(char c) {
  if (c == '"') {
    // Set before flush, which may overwrite it with failed when the sink refuses.
    m_state = State::after_value;
    return flush();
  }
  if (c == '\\') {
    m_escape = 1;
    return true;
  }
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
  // refused as control characters.
  if (static_cast<unsigned char>(c) < 0x20) return refuse(400, "not JSON");
  m_out += c;
  return m_out.size() < k_piece || flush();
}

bool StreamedMemberReader::member_escape(char c) {
  if (m_escape == 1) {
    m_escape = 0;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        m_out += c;
        return true;
      case 'b':
        m_out += '\b';
        return true;
      case 'f':
        m_out += '\f';
        return true;
      case 'n':
        m_out += '\n';
        return true;
      case 'r':
        m_out += '\r';
        return true;
      case 't':
        m_out += '\t';
        return true;
      case 'u':
        m_escape = 2;
        m_unit = 0;
        return true;
      default:
        return refuse(400, "not JSON");
    }
  }
  if (m_escape == 6) {
    if (c != '\\') return refuse(400, "not JSON");
    m_escape = 7;
    return true;
  }
  if (m_escape == 7) {
    if (c != 'u') return refuse(400, "not JSON");
    m_escape = 2;
    m_unit = 0;
    return true;
  }
  const int digit = hex_digit(c);
  if (digit < 0) return refuse(400, "not JSON");
  m_unit = m_unit * 16 + static_cast<std::uint32_t>(digit);
  if (++m_escape < 6) return true;
  m_escape = 0;
  const bool high = m_unit >= 0xD800 && m_unit <= 0xDBFF;
  const bool low = m_unit >= 0xDC00 && m_unit <= 0xDFFF;
  if (m_high_surrogate != 0) {
    if (!low) return refuse(400, "not JSON");
    const std::uint32_t code_point =
        0x10000 + ((m_high_surrogate - 0xD800) << 10) + (m_unit - 0xDC00);
    m_high_surrogate = 0;
    return put_code_point(code_point);
  }
  if (high) {
    m_high_surrogate = m_unit;
    m_escape = 6;
    return true;
  }
  if (low) return refuse(400, "not JSON");
  return put_code_point(m_unit);
}

// Appends the code point as one to four bytes of UTF-8: 0xE9 becomes 0xC3 0xA9. Surrogates do not
// get here, as member_escape has joined or refused them.
bool StreamedMemberReader::put_code_point(std::uint32_t code_point) {
  if (code_point < 0x80) {
    m_out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    m_out += static_cast<char>(0xC0 | (code_point >> 6));
    m_out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    m_out += static_cast<char>(0xE0 | (code_point >> 12));
    m_out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    m_out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    m_out += static_cast<char>(0xF0 | (code_point >> 18));
    m_out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    m_out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    m_out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return true;
}

bool StreamedMemberReader::flush() {
  if (m_out.empty()) return true;
  const bool taken = m_sink(m_out);
  m_out.clear();
  if (!taken) m_state = State::failed;
  return taken;
}

}  // namespace halvora::app
