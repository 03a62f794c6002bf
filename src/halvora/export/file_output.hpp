#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::exports {

// The system's message for an error number, a blank and "(os error {code})".
std::string os_error_text(int code);

// Creates or truncates the file at `path` and writes `content` whole (interrupted writes are
// repeated). Errors: the operating system's text; "failed to write whole buffer" when a write
// takes no byte. No folder is created.
Status write_whole_file(const std::filesystem::path& path, std::string_view content);

// Why saving an answer's body failed: the file could not be created, a piece could not be written
// (both with the operating system's text), or the body broke off (the client's text).
enum class SaveFailure { create, write, read };
struct SaveError {
  SaveFailure failure;
  std::string text;
};

// Streams the body of `response` into `path`, one piece in memory at a time. The bytes go to a
// temporary file beside it, which is renamed over `path` only when the whole body is there and
// removed on any failure, so a file at `path` is always complete.
std::expected<void, SaveError> save_body(net::Response& response,
                                         const std::filesystem::path& path);

}  // namespace halvora::exports
