/*
 * Answers the page's script commands by writing a PowerShell script to the path the caller names.
 * Arguments are read and checked first, so a refused one means nothing is written; save_script
 * then writes the text and has export_result word the answer. Most commands hand a constant script
 * to fixed_script, while the coexistence command builds its text from two domains.
 */
#include "halvora/export/script_commands.hpp"

#include <filesystem>
#include <system_error>

#include "halvora/export/admin_scripts.hpp"
#include "halvora/export/export_result.hpp"
#include "halvora/export/file_names.hpp"
#include "halvora/export/file_output.hpp"

namespace halvora::exports {

namespace {

// The desktop's save dialog gives an absolute path; a browser's path prompt may give a bare file
// name, which goes into the download folder (where the single exports go), never into whatever
// folder the program was started from. The answer names the whole path.
Result<std::filesystem::path> read_save_path(const base::CommandArgs& args) {
  auto text = args.text("savePath");
  if (!text) return fail(text.error());
  auto path = page_path("savePath", *text);
  // Errors and absolute paths leave here together, the latter exactly as given.
  if (!path || path->is_absolute()) return path;
  std::error_code no_working_folder;
  // download_folder may answer ".", so the result is anchored to the working folder: with "/work"
  // as that folder, "a.ps1" becomes "/work/./a.ps1" and, normalized, "/work/a.ps1".
  auto in_downloads = std::filesystem::absolute(download_folder() / *path, no_working_folder);
  // Without a known working folder the path stays relative, and the file is still written.
  if (no_working_folder) return download_folder() / *path;
  return in_downloads.lexically_normal();
}

// `path` must be the completed one from read_save_path, because the answer repeats it as the place
// of the file.
Result<nlohmann::ordered_json> save_script(const std::filesystem::path& path,
                                           std::string_view script, std::string_view message) {
  if (auto written = write_whole_file(path, script); !written) return fail(written.error());
  return export_result(message, path);
}

// A script command whose only argument is the path.
Result<nlohmann::ordered_json> fixed_script(const base::CommandArgs& args, std::string_view script,
                                            std::string_view message) {
  auto path = read_save_path(args);
  if (!path) return fail(path.error());
  return save_script(*path, script, message);
}

// The domains become part of the script's text, so a value that is_dns_name refuses ends the call
// before coexistence_script sees it. The key in the error tells the page which of the two was
// wrong.
Result<std::string> read_domain(const base::CommandArgs& args, std::string_view key) {
  auto domain = args.text(key);
  if (!domain) return fail(domain.error());
  if (!is_dns_name(*domain)) return fail("Invalid domain name in " + std::string(key));
  return domain;
}

// export_result looks for exactly "{path}"; spelled differently, the placeholder would reach the
// user unfilled.
constexpr std::string_view k_script_saved = "Script saved to {path}";

}  // namespace

Result<nlohmann::ordered_json> export_signature_script(const base::CommandArgs& args) {
  return fixed_script(args, k_signature_script, "Signature script saved to {path}");
}

// Arguments are checked in the order source, destination, path, and the first bad one gives the
// error.
Result<nlohmann::ordered_json> export_coexistence_script(const base::CommandArgs& args) {
  auto source_domain = read_domain(args, "sourceDomain");
  if (!source_domain) return fail(source_domain.error());
  auto dest_domain = read_domain(args, "destDomain");
  if (!dest_domain) return fail(dest_domain.error());
  auto path = read_save_path(args);
  if (!path) return fail(path.error());
  return save_script(*path, coexistence_script(*source_domain, *dest_domain), k_script_saved);
}

Result<nlohmann::ordered_json> export_public_folder_script(const base::CommandArgs& args) {
  // The value goes unused, but a token that cannot be read still rejects the call, ahead of any
  // fault in the path.
  if (auto token = args.text("token"); !token) return fail(token.error());
  return fixed_script(args, k_public_folder_script, k_script_saved);
}

// Has a sentence of its own, so a change to k_script_saved does not reach it.
Result<nlohmann::ordered_json> export_distribution_lists_script(const base::CommandArgs& args) {
  return fixed_script(args, k_distribution_lists_script, "DL script saved to {path}");
}

Result<nlohmann::ordered_json> export_security_compliance_script(const base::CommandArgs& args) {
  return fixed_script(args, k_security_compliance_script, k_script_saved);
}

Result<nlohmann::ordered_json> export_sharepoint_advanced_script(const base::CommandArgs& args) {
  return fixed_script(args, k_sharepoint_advanced_script, k_script_saved);
}

}  // namespace halvora::exports
