#pragma once

// Planner of a tenant: plans (each in a group), their buckets and tasks, and each task's
// details. Every object carries the "@odata.etag" that updates must send back.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "tenant.hpp"

namespace halvora::fake {

struct PlannerStore {
  Collection plans;    // id, title, container {containerId, type "group", url}, createdDateTime
  Collection buckets;  // id, name, planId, orderHint
  Collection tasks;    // id, planId, bucketId, title, percentComplete, priority, assignments, ...
  std::map<std::string, nlohmann::json> details;  // by task id: description, checklist, references
};

// A new Planner id (28 characters, letters, digits, "-" and "_"), unique in the tenant.
std::string new_planner_id(Tenant& tenant);

// A plan of the group. Gives the plan.
nlohmann::json& add_plan(Tenant& tenant, const std::string& group_id, const std::string& title);
// A bucket of the plan. Gives the bucket.
nlohmann::json& add_bucket(Tenant& tenant, const std::string& plan_id, const std::string& name);
// A task in the bucket, with empty details; `extra` members (percentComplete, priority,
// dueDateTime, assignments {user id: {...}}, ...) are added or replace the defaults.
nlohmann::json& add_task(Tenant& tenant, const std::string& plan_id, const std::string& bucket_id,
                         const std::string& title,
                         const nlohmann::json& extra = nlohmann::json::object());

}  // namespace halvora::fake
