/*
 * Copies or lists public folders by running the sidecar process and reading its output as one JSON
 * record per line. Both entry points build a launch with the mode and mailbox as arguments and the
 * tokens in a separate JSON line, then sort the records by their "type" as they arrive. The copy
 * reports through the sink while it runs; the preview collects rows and answers at the end.
 */
#include "halvora/sidecar_bridge/public_folders.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include "halvora/base/json_args.hpp"
#include "halvora/sidecar_bridge/sidecar_run.hpp"

namespace halvora::sidecar_bridge {

namespace {

// One output line as a JSON object, or nothing when it is not one.
std::optional<nlohmann::json> record_of(std::string_view line) {
  // With exceptions turned off, text that is not JSON gives a discarded value, so a stray output
  // line is skipped instead of ending the run.
  auto value = nlohmann::json::parse(repair_utf8(line), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A null dest or an empty dest_mailbox leaves its member out, which is how the preview sends the
// source token alone.
std::string identity_line(const base::Secret& source, const base::Secret* dest,
                          const std::string& dest_mailbox) {
  nlohmann::json line = {{"source_token", source.reveal()}};
  if (dest != nullptr) line["dest_token"] = dest->reveal();
  if (!dest_mailbox.empty()) line["dest_mailbox"] = dest_mailbox;
  return line.dump();
}

// A record with path "A", count 12 and nothing else gives "A", "12 items | Class: Unknown" and
// "Permissions: Standard".
PfFolderRow row_of(const nlohmann::json& record) {
  std::int64_t count = 0;
  if (const auto it = record.find("count"); it != record.end() && it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      const auto value = it->get<std::uint64_t>();
      // The parser stores non-negative integers as unsigned, so values above INT64_MAX can arrive
      // here; they count as 0 rather than wrapping to a negative number.
      count = value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
    } else {
      count = it->get<std::int64_t>();
    }
  }
  const auto path = base::string_member_or(record, "path", "");
  return {path,
          std::to_string(count) +
              " items | Class: " + base::string_member_or(record, "folderClass", "Unknown"),
          "Permissions: " + base::string_member_or(record, "permissions", "Standard")};
}

}  // namespace

// The status fails only when the sidecar did not start. A bad end is told through sink.failed and
// still returns success, so callers must watch the sink.
Status migrate_public_folders(base::ProcessLauncher& launcher, const base::Settings& settings,
                              const PfCopyRequest& request, const PfCopySink& sink) {
  const SidecarLaunch launch{
      {"--mode", "migrate_pf", "--mailbox", request.mailbox, "--stdin"},
      identity_line(request.source_token, &request.dest_token, request.dest_mailbox)};
  const auto ran = run_sidecar(launcher, settings, launch, [&](std::string_view line) {
    const auto record = record_of(line);
    if (!record) return;
    const auto type = base::string_member_or(*record, "type", "");
    if (type == "progress") {
      const auto it = record->find("progress");
      sink.progress(it != record->end() && it->is_number() ? it->get<double>() : 0.0,
                    base::string_member_or(*record, "status", ""));
    } else if (type == "log") {
      const auto level = base::string_member_or(*record, "level", "");
      const auto message = base::string_member_or(*record, "message", "");
      // Folders are recognised by the wording of the message, so this prefix must match what the
      // sidecar logs. Other levels and messages are dropped.
      if (level == "ERROR") {
        sink.failed(message);
      } else if (level == "INFO" && message.starts_with("Created PF folder")) {
        sink.created_folder(message);
      }
    }
  });
  switch (ran.outcome) {
    case SidecarEnd::Outcome::not_started:
      return fail("Failed to spawn sidecar: " + ran.failure);
    case SidecarEnd::Outcome::ended_badly:
      sink.failed(ran.failure);
      break;
    case SidecarEnd::Outcome::ended_well:
      sink.completed();
      break;
  }
  return {};
}

Result<std::vector<PfFolderRow>> preview_public_folders(base::ProcessLauncher& launcher,
                                                        const base::Settings& settings,
                                                        const base::Secret& token,
                                                        const std::string& mailbox) {
  std::vector<PfFolderRow> rows;
  std::optional<std::string> last_error;
  const SidecarLaunch launch{{"--mode", "preview_pf", "--mailbox", mailbox, "--stdin"},
                             identity_line(token, nullptr, "")};
  const auto ran = run_sidecar(launcher, settings, launch, [&](std::string_view line) {
    const auto record = record_of(line);
    if (!record) return;
    const auto type = base::string_member_or(*record, "type", "");
    if (type == "pf_preview") {
      rows.push_back(row_of(*record));
    } else if (type == "log" && base::string_member_or(*record, "level", "") == "ERROR") {
      if (const auto it = record->find("message"); it != record->end() && it->is_string()) {
        last_error = it->get<std::string>();
      }
    }
  });
  if (ran.outcome == SidecarEnd::Outcome::not_started) {
    return fail("Failed to run Quorvel: " + ran.failure);
  }
  // Rows gathered before a bad end are discarded.
  if (ran.outcome == SidecarEnd::Outcome::ended_badly) return fail(ran.failure);
  // A logged error counts only when no row came. With rows it is ignored, and with neither the
  // result is an empty list.
  if (rows.empty() && last_error) return fail(*last_error);
  return rows;
}

}  // namespace halvora::sidecar_bridge
