/*
 * Walks the source user's memberships, keeps the Unified groups, and copies each one's plans into
 * a destination group, with buckets and then tasks below them. migrate_planner drives the loop and
 * makes one PlanCopy per group that has plans; PlanCopy matches or creates plans and buckets and
 * hands the bucket pairs to migrate_plan_tasks. One PlannerRun serves all the groups, so what it
 * has looked up is reused. The order is fixed from the top down, because a bucket needs its plan's
 * id and a task its bucket's. A listing that fails becomes report entries and ends only the branch
 * below it.
 */
#include "halvora/workloads/planner/planner.hpp"

#include <optional>
#include <string>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/retry_policy.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/planner/group_resolution.hpp"
#include "halvora/workloads/planner/plan_tasks.hpp"
#include "halvora/workloads/planner/planner_run.hpp"

namespace halvora::workloads::planner {

namespace {

constexpr std::string_view k_plan = "Planner Plan";
constexpr std::string_view k_bucket = "Planner Bucket";

// The memberOf listing also returns directory roles and other objects, so the type is checked
// before groupTypes. An element without groupTypes gives null here and a plain security group an
// empty array; both end in false.
bool is_unified_group(const nlohmann::json& element) {
  if (base::string_member_or(element, "@odata.type", "") != "#microsoft.graph.group") return false;
  const auto types = element.value("groupTypes", nlohmann::json());
  if (!types.is_array()) return false;
  for (const auto& type : types) {
    if (type.is_string() && type.get<std::string>() == "Unified") return true;
  }
  return false;
}

// Copies the plans of one source group into one resolved destination group. It keeps references to
// the run and to the group, so both must outlive it.
class PlanCopy {
 public:
  PlanCopy(PlannerRun& run, const nlohmann::json& source_group, const DestinationGroup& group)
      : m_run(run),
        m_scope(run.scope()),
        m_group_name(base::string_member_or(source_group, "displayName", "Unnamed Group")),
        m_source_group(base::string_member_or(source_group, "id", "")),
        m_group(group) {}

  void copy_plans(const std::vector<nlohmann::json>& plans) {
    // Settled once for the whole group: with three plans, three failed entries carry the same text
    // and no create is sent.
    if (const auto refused = membership_refusal()) {
      for (const auto& plan : plans) {
        m_scope.log(k_plan, base::string_member_or(plan, "title", "Unnamed Plan"),
                    engine::ItemStatus::failed, *refused);
      }
      return;
    }
    ExistingByName existing;
    // A group marked as created is not listed: the index stays empty and every plan goes to the
    // create path.
    if (!m_group.created) {
      auto there = graph::fetch_all_pages(
          m_scope.dest(),
          m_scope.graph() + "/groups/" + net::encode_path_segment(m_group.id) + "/planner/plans");
      if (!there) {
        // Without the group's plans a copy could add one a second time.
        for (const auto& plan : plans) {
          kit::log_not_listed(m_scope, k_plan,
                              base::string_member_or(plan, "title", "Unnamed Plan"),
                              kit::ListedSide::destination, "the group's plans", there.error());
        }
        return;
      }
      existing = ExistingByName::of(*there, "title", "Unnamed Plan");
    }
    for (const auto& plan : plans) {
      // Asked before each plan; a plan already begun meets the next check in copy_buckets.
      if (m_scope.stop_requested()) return;
      copy_plan(plan, existing);
    }
  }

 private:
  // Planner lets only a group's members create plans in it: a signed-in destination user who is
  // not one is told so instead of a refusal per plan.
  std::optional<std::string> membership_refusal() {
    // An application has no signed-in user to check, and without a known member list nothing can
    // be decided. Both cases pass, and the create request itself then gives the answer.
    if (m_scope.dest_acts_as_application() || !m_group.members_known) return std::nullopt;
    auto me = m_run.signed_in_user_id();
    if (!me) return "Could not read the signed-in destination user: " + me.error().text;
    if (m_group.member_ids.contains(*me)) return std::nullopt;
    return "The signed-in destination user is not a member of the destination group '" +
           m_group_name + "'; Planner lets only members create plans";
  }

  // A plan found by title is logged as skipped but still gone through, so buckets and tasks that
  // an earlier run did not reach are added. A failed create ends the plan, since there is no id to
  // put buckets under.
  void copy_plan(const nlohmann::json& plan, ExistingByName& existing) {
    const auto title = base::string_member_or(plan, "title", "Unnamed Plan");
    std::string plan_id;
    bool found = false;
    // With two source plans titled "Q1" and one "Q1" at the destination, the first is matched and
    // the second is created.
    if (auto there = existing.index.find({"", title})) {
      plan_id = std::move(there->id);
      found = true;
      m_scope.log(k_plan, title, engine::ItemStatus::skipped, engine::skip_text(there->reason));
    } else {
      auto created = create_plan(title);
      if (!created) {
        return m_scope.log_failure(k_plan, title, created.error(), "Could not create Plan");
      }
      plan_id = std::move(*created);
      m_scope.log(k_plan, title, engine::ItemStatus::migrated);
    }
    auto buckets = copy_buckets(plan, title, plan_id, found);
    if (buckets) migrate_plan_tasks(m_run, m_source_group, plan_id, *buckets);
  }

  Result<std::string> create_plan(const std::string& title) {
    const nlohmann::json body = {
        {"container",
         {{"url", m_scope.graph() + "/groups/" + net::encode_path_segment(m_group.id)}}},
        {"title", title}};
    // Only a group this run made may not have reached Planner yet.
    auto created = graph::repeat_attempts<nlohmann::json>(
        m_scope.sleeper(), graph::RetryPolicy::for_new_group_plans(),
        [&] { return m_scope.dest().post(m_scope.graph() + "/planner/plans", body); },
        [&](const Error& error) {
          // For a group that was found, this is false for every error, so the first refusal is
          // returned without another attempt.
          return m_group.created && (error.status == 404 || error.status == 403);
        });
    if (!created) return fail(created.error());
    const auto id = base::string_member_or(*created, "id", "");
    // A success without an id is turned into a failure, because the bucket and task calls are
    // built on the id.
    if (id.empty()) return fail(Error("The created plan has no id"));
    return id;
  }

  // The plan's buckets in their order: each found again by name or created after the one before
  // it. Nothing when the buckets cannot be listed.
  std::optional<std::vector<BucketPair>> copy_buckets(const nlohmann::json& plan,
                                                      const std::string& title,
                                                      const std::string& plan_id, bool found) {
    auto source = graph::fetch_all_pages(
        m_scope.source(), m_scope.graph() + "/planner/plans/" +
                              net::encode_path_segment(base::string_member_or(plan, "id", "")) +
                              "/buckets");
    if (!source) {
      kit::log_not_listed(m_scope, k_plan, title, kit::ListedSide::source, "the plan's buckets",
                          source.error());
      return std::nullopt;
    }
    ExistingByName existing;
    // A plan created just now has nothing to match. For a found plan the listing must succeed:
    // without it a bucket could be created twice, so neither buckets nor tasks are touched.
    if (found) {
      auto there = graph::fetch_all_pages(
          m_scope.dest(),
          m_scope.graph() + "/planner/plans/" + net::encode_path_segment(plan_id) + "/buckets");
      if (!there) {
        kit::log_not_listed(m_scope, k_plan, title, kit::ListedSide::destination,
                            "the plan's buckets", there.error());
        return std::nullopt;
      }
      existing = ExistingByName::of(*there, "name", "Unnamed Bucket");
    }
    std::vector<BucketPair> pairs;
    // The hint of the last bucket found or created. If the first bucket is found with hint "85", a
    // new second one is sent as "85 !", and the hint in the service's answer then leads to the
    // third.
    std::string previous_hint;
    for (const auto& bucket : in_hint_order(std::move(*source))) {
      // Leaves the loop but not the method: the pairs gathered so far still go to
      // migrate_plan_tasks.
      if (m_scope.stop_requested()) break;
      const auto name = base::string_member_or(bucket, "name", "Unnamed Bucket");
      const auto source_id = base::string_member_or(bucket, "id", "");
      if (const auto there = existing.index.find({source_id, name})) {
        m_scope.log(k_bucket, name, engine::ItemStatus::skipped, engine::skip_text(there->reason));
        previous_hint = existing.hints[there->id];
        pairs.push_back({source_id, there->id, name, true});
        continue;
      }
      auto created = m_scope.dest().post(
          m_scope.graph() + "/planner/buckets",
          {{"name", name}, {"planId", plan_id}, {"orderHint", hint_after(previous_hint)}});
      const auto id = created ? base::string_member_or(*created, "id", "") : std::string();
      // Covers a refused create and an answer without an id. No pair is added, so the bucket's
      // tasks are not copied, and previous_hint stays put, so the next bucket follows the last one
      // that was placed.
      if (id.empty()) {
        m_scope.log(k_bucket, name, engine::ItemStatus::failed,
                    created ? "The created bucket has no id" : created.error().text);
        continue;
      }
      previous_hint = base::string_member_or(*created, "orderHint", previous_hint);
      m_scope.log(k_bucket, name, engine::ItemStatus::migrated);
      pairs.push_back({source_id, id, name, false});
    }
    return pairs;
  }

  PlannerRun& m_run;
  const engine::Scope& m_scope;
  std::string m_group_name;
  std::string m_source_group;
  const DestinationGroup& m_group;
};

}  // namespace

Status migrate_planner(engine::Scope& scope) {
  PlannerRun run(scope);
  scope.progress(5.0, "Fetching Source Groups...", "Planner");
  auto memberships = graph::fetch_all_pages(
      scope.source(), scope.graph() + "/users/" +
                          net::encode_path_segment(scope.mapping().source_id) + "/memberOf");
  if (!memberships) {
    kit::log_not_listed(scope, "Planner", "Fetch Groups", kit::ListedSide::source, {},
                        memberships.error());
    return {};
  }
  std::vector<nlohmann::json> groups;
  for (auto& element : *memberships) {
    if (is_unified_group(element)) groups.push_back(std::move(element));
  }
  if (groups.empty()) {
    scope.log("Planner", "Fetch Groups", engine::ItemStatus::completed, "No Unified groups found");
    return {};
  }
  std::size_t plan_count = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (scope.stop_requested()) return {};
    const auto& group = groups[i];
    const auto name = base::string_member_or(group, "displayName", "Unnamed Group");
    auto plans = graph::fetch_all_pages(
        scope.source(), scope.graph() + "/groups/" +
                            net::encode_path_segment(base::string_member_or(group, "id", "")) +
                            "/planner/plans");
    if (!plans) {
      kit::log_not_listed(scope, "Planner Group", name, kit::ListedSide::source,
                          "the group's plans", plans.error());
      continue;
    }
    // Tested before the destination group is resolved, so a group without plans does not cause one
    // to be created there.
    if (plans->empty()) continue;
    // Groups share the range from 10 up to 90: with four groups, the third (i = 2) reports 2 / 4 *
    // 80 + 10 = 50. The casts keep the division from being cut to zero.
    scope.progress(static_cast<double>(i) / static_cast<double>(groups.size()) * 80.0 + 10.0,
                   "Processing group '" + name + "'...", "Planner");
    // Counted before the destination is resolved, so plans whose group cannot be resolved still
    // prevent the "No Planner Plans found" entry.
    plan_count += plans->size();
    const auto destination = resolve_destination_group(run, group);
    if (!destination) continue;
    PlanCopy(run, group, *destination).copy_plans(*plans);
  }
  // A stop during the last group is not seen by the check at the top of the loop; asking again
  // keeps a stopped run from reporting 100.
  if (scope.stop_requested()) return {};
  if (plan_count == 0) {
    scope.log("Planner", "Migration", engine::ItemStatus::completed, "No Planner Plans found");
  }
  scope.progress(100.0, "Completed Planner Migration", "Done");
  return {};
}

}  // namespace halvora::workloads::planner
