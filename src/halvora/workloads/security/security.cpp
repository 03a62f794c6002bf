/*
 * Copies eDiscovery cases from source to destination by name and adds manual-action entries for
 * the policy kinds that need a script. migrate_security runs the whole once per run and lets
 * CaseCopy do the cases first. CaseCopy lists both sides before it creates anything, then skips
 * each case whose name is there and posts the rest. Failures in the case part become report
 * entries and do not hold back the script entries; a requested stop does.
 */
#include "halvora/workloads/security/security.hpp"

#include <string>
#include <string_view>

#include "halvora/base/json_args.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/kit/once_per_run.hpp"

namespace halvora::workloads::security {

namespace {

using engine::ItemStatus;

constexpr std::string_view k_case = "eDiscovery Case";

// Stays empty when there is no name, unlike name_of, whose substitute text is meant for the report
// and must not take part in matching.
std::optional<std::string> display_name_of(const nlohmann::json& object) {
  return base::string_member(object, "displayName");
}

// The members of a case that a create may carry; the service refuses read-only ones.
nlohmann::json writable_members(const nlohmann::json& source_case) {
  // A member that is absent or not a string is left out rather than sent as null.
  nlohmann::json body = nlohmann::json::object();
  for (const char* name : {"displayName", "description", "externalId"}) {
    if (auto value = base::string_member(source_case, name)) body[name] = std::move(*value);
  }
  return body;
}

// Holds the one address used for listing and creating on both sides. Its scope is a reference and
// must outlive it.
class CaseCopy {
 public:
  explicit CaseCopy(engine::Scope& scope)
      : m_scope(scope), m_url(scope.graph() + "/security/cases/ediscoveryCases") {}

  void run() {
    auto cases = graph::fetch_all_pages(m_scope.source(), m_url);
    if (!cases) {
      return kit::log_not_listed(m_scope, "eDiscovery", "Fetch", kit::ListedSide::source, {},
                                 cases.error());
    }
    if (cases->empty())
      return m_scope.log("eDiscovery", "Cases", ItemStatus::skipped, "No cases found");
    auto existing = graph::fetch_all_pages(m_scope.dest(), m_url);
    if (!existing) {
      // Without the destination's cases, a create could make a second copy of one.
      for (const auto& source_case : *cases) {
        kit::log_not_listed(m_scope, k_case, name_of(source_case), kit::ListedSide::destination,
                            "the cases", existing.error());
      }
      return;
    }
    // The destination's cases by their exact name; a case without one is never matched.
    kit::DestinationIndex names(kit::MatchRule::name);
    for (const auto& dest_case : *existing) {
      if (auto name = display_name_of(dest_case)) {
        names.add(base::string_member_or(dest_case, "id"), std::move(*name));
      }
    }
    for (const auto& source_case : *cases) {
      // Asked before each case, so a create already sent is still logged before the copy ends.
      if (m_scope.stop_requested()) return;
      copy(source_case, names);
    }
  }

 private:
  static std::string name_of(const nlohmann::json& source_case) {
    return base::string_member_or(source_case, "displayName", "Unnamed Case");
  }

  void copy(const nlohmann::json& source_case, kit::DestinationIndex& names) {
    // Two forms of the name are needed: a source case without one is logged as "Unnamed Case", but
    // is looked up with no name, so it does not match a destination case that is really called
    // that.
    const auto name = name_of(source_case);
    const auto display_name = display_name_of(source_case);
    const auto source_id = base::string_member_or(source_case, "id");
    const kit::SourceElement source{source_id, display_name};
    if (const auto found = names.find(source)) {
      return m_scope.log(k_case, name, ItemStatus::skipped, engine::skip_text(found->reason));
    }
    auto answer =
        m_scope.dest().call(net::Request::post(m_url).json_body(writable_members(source_case)));
    // This covers a call that brought no answer at all. An HTTP refusal is still an answer, so its
    // status is checked separately below.
    if (!answer) return m_scope.log_failure(k_case, name, answer.error());
    const int status = answer->status();
    if (!net::is_success(status)) {
      return m_scope.log(k_case, name, ItemStatus::failed, "Status " + net::status_text(status));
    }
    // The new case is recorded in the index so that later lookups in this run can see it. A body
    // that cannot be read gives an empty id and does not undo the success, which the status has
    // settled.
    const auto created = answer->json();
    (void)names.remember(source, base::string_member_or(created.value_or(nlohmann::json()), "id"));
    m_scope.log(k_case, name, ItemStatus::migrated);
  }

  engine::Scope& m_scope;
  std::string m_url;
};

}  // namespace

Status migrate_security(engine::Scope& scope) {
  // Cases and policies belong to the tenant and nothing below reads the mapping's user, so doing
  // this for each mapping would only repeat it.
  return kit::once_per_run(
      scope, {"security", "Security", "eDiscovery and compliance", "migrated"}, [&]() -> Status {
        scope.progress(10.0,
                       "Checking Security & Compliance Policies (eDiscovery, DLP, Retention)...",
                       "Security");
        CaseCopy(scope).run();
        // run() returns nothing, whether it finished or was stopped, so the scope is asked again
        // before the script entries are logged.
        if (scope.stop_requested()) return {};
        scope.progress(50.0, "Logging DLP & Retention Policies (PowerShell Required)...",
                       "Security");
        // The first text is the entry's type, the second completes its message: "DLP Policies"
        // gives "... to migrate DLP policies."
        const std::pair<const char*, const char*> scripted[] = {
            {"DLP Policies", "DLP policies"},
            {"Retention Policies", "Retention policies"},
            {"Sensitivity Labels", "Sensitivity Labels"},
        };
        // These entries are logged without reading the source, so they appear even when the tenant
        // has no such policies or labels.
        for (const auto& [type, what] : scripted) {
          scope.log(type, "Requires Script", ItemStatus::manual_action,
                    std::string("Please run the exported Security & Compliance PowerShell script "
                                "to migrate ") +
                        what + ".");
        }
        scope.progress(100.0, "Completed Security & Compliance Check.", "Security");
        return {};
      });
}

}  // namespace halvora::workloads::security
