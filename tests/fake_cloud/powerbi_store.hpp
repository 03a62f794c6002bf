#pragma once

// A tenant's Power BI "My workspace": its reports (listed from the tenant collection
// "powerbi_reports", each {"id","name",...}) with the .pbix content that Export gives, and the
// imports posted to it. An import publishes for a number of polls of its state and then succeeds
// with a report of its display name, or fails when the file is not a .pbix package (a zip).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "blob.hpp"
#include "tenant.hpp"

namespace halvora::fake {

struct PowerBiImport {
  std::string id;
  std::string display_name;
  std::string name_conflict;
  Blob content;
  std::string state = "Publishing";  // "Publishing", "Succeeded" or "Failed"
  int polls_until_done = 1;          // polls of its state that still answer "Publishing"
  std::optional<std::string> report_id;
};

struct PowerBiStore {
  std::map<std::string, Blob> report_content;  // by report id
  std::map<std::string, PowerBiImport> imports;
  // How many polls of a new import's state answer "Publishing" before it ends.
  int publishing_polls = 1;
  // Display names whose imports never end publishing.
  std::set<std::string> stuck_publishing;
  std::uint64_t serial = 0;

  // Adds a report to the tenant's list with its content; gives the report.
  nlohmann::json& add_report(Tenant& tenant, const std::string& name, Blob content) {
    auto& report = tenant.collection("powerbi_reports")
                       .add({{"id", "report-" + std::to_string(++serial)},
                             {"name", name},
                             {"reportType", "PowerBIReport"}});
    report_content.insert_or_assign(report["id"].get<std::string>(), std::move(content));
    return report;
  }
};

}  // namespace halvora::fake
