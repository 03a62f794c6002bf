#include "halvora/workloads/security/security.hpp"

#include <set>
#include <string>
#include <string_view>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"

namespace halvora::workloads::security {

namespace {

constexpr std::string_view k_case = "eDiscovery Case";
constexpr std::string_view k_manual = "Manual Action Required";

std::optional<std::string> text_of(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The members of a case that a create may carry; the service refuses read-only ones.
nlohmann::json writable_members(const nlohmann::json& source_case) {
  nlohmann::json body = nlohmann::json::object();
  for (const char* name : {"displayName", "description", "externalId"}) {
    if (auto value = text_of(source_case, name)) body[name] = std::move(*value);
  }
  return body;
}

class CaseCopy {
 public:
  explicit CaseCopy(engine::WorkloadCall& call)
      : m_call(call),
        m_connection{call.client, call.sleeper},
        m_url(graph::graph_v1(call.settings) + "/security/cases/ediscoveryCases") {}

  void run() {
    auto cases = graph::fetch_all_pages(m_connection, m_call.source_credential, m_url);
    if (!cases) return log("eDiscovery", "Fetch", engine::k_status_failed, cases.error().text);
    if (cases->empty()) return log("eDiscovery", "Cases", "Skipped", "No cases found");
    auto existing = graph::fetch_all_pages(m_connection, m_call.dest_credential, m_url);
    if (!existing) {
      // Without the destination's cases, a create could make a second copy of one.
      for (const auto& source_case : *cases) {
        log(k_case, name_of(source_case), engine::k_status_failed,
            "Could not read the destination's cases: " + existing.error().text);
      }
      return;
    }
    std::set<std::string> names;
    for (const auto& dest_case : *existing) {
      if (auto name = text_of(dest_case, "displayName")) names.insert(std::move(*name));
    }
    for (const auto& source_case : *cases) copy(source_case, names);
  }

 private:
  static std::string name_of(const nlohmann::json& source_case) {
    return text_of(source_case, "displayName").value_or("Unnamed Case");
  }

  void copy(const nlohmann::json& source_case, std::set<std::string>& names) {
    const auto name = name_of(source_case);
    const auto display_name = text_of(source_case, "displayName");
    if (display_name && names.contains(*display_name)) {
      return log(k_case, name, "Skipped", "A case of this name exists at the destination");
    }
    auto answer = graph::Service(m_connection, m_call.dest_credential)
                      .call(net::Request::post(m_url).json_body(writable_members(source_case)));
    if (!answer) return log(k_case, name, engine::k_status_failed, answer.error().text);
    const int status = answer->status();
    if (!net::is_success(status)) {
      return log(k_case, name, engine::k_status_failed, "Status " + net::status_text(status));
    }
    if (display_name) names.insert(*display_name);
    log(k_case, name, engine::k_status_migrated);
  }

  void log(std::string_view type, std::string_view name, std::string_view status,
           std::optional<std::string> error = std::nullopt) {
    if (!error) return m_call.reports.add_report_log(m_call.report_id, type, name, status);
    m_call.reports.add_report_log(m_call.report_id, type, name, status,
                                  base::redact_urls_in_text(*error));
  }

  engine::WorkloadCall& m_call;
  graph::Connection m_connection;
  std::string m_url;
};

void emit(engine::WorkloadCall& call, double progress, std::string status) {
  (void)engine::emit_event(call.events, engine::k_migration_progress,
                           {call.mapping_label, progress, std::move(status), "Security"});
}

}  // namespace

Status migrate_security(engine::WorkloadCall& call) {
  emit(call, 10.0, "Checking Security & Compliance Policies (eDiscovery, DLP, Retention)...");
  CaseCopy(call).run();
  emit(call, 50.0, "Logging DLP & Retention Policies (PowerShell Required)...");
  const std::pair<const char*, const char*> scripted[] = {
      {"DLP Policies", "DLP policies"},
      {"Retention Policies", "Retention policies"},
      {"Sensitivity Labels", "Sensitivity Labels"},
  };
  for (const auto& [type, what] : scripted) {
    call.reports.add_report_log(call.report_id, type, "Requires Script", k_manual,
                                std::string("Please run the exported Security & Compliance "
                                            "PowerShell script to migrate ") +
                                    what + ".");
  }
  emit(call, 100.0, "Completed Security & Compliance Check.");
  return {};
}

}  // namespace halvora::workloads::security
