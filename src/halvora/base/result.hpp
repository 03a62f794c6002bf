#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace halvora {

// What went wrong, for callers that decide what to do next: they read the kind, the status and
// the service's code, never the text.
enum class ErrorKind {
  other,      // anything this program decided itself
  transport,  // the exchange failed: no answer, a broken connection, a refused redirect
  decoding,   // an answer whose body could not be read or parsed
  refused,    // the service answered with a status that is not success
  throttled,  // the service kept answering 429 (or 503 with Retry-After) past every retry
  stopped,    // the application was closed before the work ended
};

// An error: the text reaches the report or the page unchanged, so it is written for the user;
// `status` (0 when no answer came) and `code` (the service's "error.code", "" when it gave none)
// are for decisions.
struct Error {
  ErrorKind kind = ErrorKind::other;
  int status = 0;
  std::string code;
  std::string text;

  explicit Error(std::string user_text) : text(std::move(user_text)) {}
  Error(ErrorKind error_kind, std::string user_text, int http_status = 0,
        std::string service_code = {})
      : kind(error_kind),
        status(http_status),
        code(std::move(service_code)),
        text(std::move(user_text)) {}

  friend bool operator==(const Error&, const Error&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.text;
  }
};

// Operations that can fail give their value or an Error; nothing may drop one unread.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

inline std::unexpected<Error> fail(const char* text) { return fail(std::string(text)); }

}  // namespace halvora
