// Build tool: writes the page's table of workload keys (TypeScript) from the workload rows.
// Usage: write_workload_keys <output .ts>
// The output is rewritten only when it changes, so an unchanged table rebuilds nothing of the page.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "halvora/registry/workload_table.hpp"

namespace {

std::string quoted(std::string_view text) { return nlohmann::json(text).dump(); }

const char* boolean(bool value) { return value ? "true" : "false"; }

std::string table_source() {
  using halvora::registry::Offer;
  using halvora::registry::SourceSignIn;
  const auto rows = halvora::registry::workload_rows();
  std::ostringstream out;
  out << "// Written by the build from the core's workload rows (src/halvora/registry/"
         "workload_table.cpp).\n// Do not edit: a workload key is added by its row there.\n\n"
         "export const workloadKeys = [\n";
  for (const auto& row : rows) out << "  " << quoted(row.key) << ",\n";
  out << "] as const;\n\n"
         "export type WorkloadKey = (typeof workloadKeys)[number];\n\n"
         "export interface WorkloadRow {\n"
         "  key: WorkloadKey;\n"
         "  // The sub-keys of its preview: \"<key>_<view>\" for each view.\n"
         "  previewViews: readonly string[];\n"
         "  // Its preview reads services that take tokens of their own, made from the source's "
         "sign-in.\n"
         "  needsSourceSignIn: boolean;\n"
         "  // The page offers its preview alone, no migration.\n"
         "  previewOnly: boolean;\n"
         "}\n\n"
         "export const workloadRows: readonly WorkloadRow[] = [\n";
  for (const auto& row : rows) {
    out << "  { key: " << quoted(row.key) << ", previewViews: [";
    for (std::size_t i = 0; i < row.preview.views.size(); ++i) {
      out << (i > 0 ? ", " : "") << quoted(row.preview.views[i].view);
    }
    out << "], needsSourceSignIn: " << boolean(row.source_sign_in == SourceSignIn::needed)
        << ", previewOnly: " << boolean(row.offer == Offer::preview_only) << " },\n";
  }
  out << "];\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_workload_keys <output .ts>\n";
    return 2;
  }
  const std::filesystem::path output = argv[1];
  const std::string source = table_source();
  std::ostringstream existing;
  existing << std::ifstream(output).rdbuf();
  if (existing.str() == source) return 0;
  std::filesystem::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::cerr << "write_workload_keys: cannot write " << output << '\n';
    return 1;
  }
  return 0;
}
