#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace quorvel::ews {

// Why one EWS request failed, as the retry rule tells failures apart.
struct Failure {
  enum class Kind {
    response_error,  // the service answered with an EWS response code other than throttling
    throttled,       // ErrorServerBusy, ErrorTooManyObjectsOpened, or HTTP 503
    transient,       // transport, time-out, an unreadable answer, another HTTP status
    unauthorized,    // HTTP 401: the token expired or is not valid; renewing it is not ours
  };
  Kind kind = Kind::transient;
  std::string code;     // the EWS response code, or "HTTP {status}" when the service gave none
  std::string message;  // what the record says
  std::optional<std::chrono::milliseconds> back_off;  // BackOffMilliseconds of a throttled answer
};

template <class T>
using EwsResult = std::expected<T, Failure>;

inline std::unexpected<Failure> failure(Failure::Kind kind, std::string code, std::string message) {
  return std::unexpected<Failure>(Failure{kind, std::move(code), std::move(message), {}});
}

// Exchange refused the token of one side (HTTP 401): Quorvel cannot renew it.
inline std::unexpected<Failure> token_refused(const std::string& side) {
  return failure(Failure::Kind::unauthorized, "HTTP 401",
                 "EWS refused the " + side +
                     " token (HTTP 401 Unauthorized): it has expired or does not grant EWS "
                     "access; sign in again and rerun");
}

}  // namespace quorvel::ews
