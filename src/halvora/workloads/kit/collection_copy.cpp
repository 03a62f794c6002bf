#include "halvora/workloads/kit/collection_copy.hpp"

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::kit {

namespace {

std::string name_of(const Collection& collection, const nlohmann::json& element) {
  const std::string fallback(collection.default_name);
  if (collection.name_within.empty()) {
    return base::string_member_or(element, collection.name_property, fallback);
  }
  const auto within = element.is_object() ? element.find(collection.name_within) : element.end();
  if (!element.is_object() || within == element.end()) return fallback;
  return base::string_member_or(*within, collection.name_property, fallback);
}

// What the destination collection holds already, as far as its rule tells before creating.
Result<DestinationIndex> index_destination(const engine::Scope& scope, const Collection& collection,
                                           const CollectionHooks& hooks) {
  DestinationIndex index(collection.match,
                         {.name_case = collection.name_case, .stored = collection.stored});
  if (collection.made == DestinationMade::by_this_run) return index;
  switch (collection.match) {
    case MatchRule::source_id_mark:
      if (hooks.index_destination) return hooks.index_destination();
      return index_marked_copies(scope.dest(), collection.dest_url);
    case MatchRule::name:
    case MatchRule::nth_of_name:
      return index_listing(scope.dest(), collection.dest_url, std::move(index),
                           [&collection](const nlohmann::json& element) {
                             return std::optional<std::string>(name_of(collection, element));
                           });
    case MatchRule::stored_map:
      return index_listing(scope.dest(), collection.dest_url + "?$select=id", std::move(index));
    case MatchRule::conflict:
      break;
  }
  return index;
}

void copy_element(const engine::Scope& scope, const Collection& collection,
                  const CollectionHooks& hooks, nlohmann::json element, DestinationIndex& index) {
  const auto name = name_of(collection, element);
  if (!collection.progress_status.empty()) {
    scope.progress(collection.progress, collection.progress_status, name);
  }
  const auto skip = [&](engine::SkipReason reason) {
    scope.log(collection.item_type, name, engine::ItemStatus::skipped, engine::skip_text(reason));
  };
  const auto source_id = base::string_member_or(element, "id", "");
  const SourceElement source{source_id, name};
  if (const auto found = index.find(source)) return skip(found->reason);
  if (element.is_object()) {
    for (const auto member : collection.removed) element.erase(std::string(member));
  }
  auto body = hooks.prepare ? hooks.prepare(std::move(element))
                            : std::expected<nlohmann::json, Verdict>(std::move(element));
  if (!body)
    return scope.log(collection.item_type, name, body.error().status, body.error().message);
  if (collection.match == MatchRule::source_id_mark && !hooks.index_destination) {
    mark_with_source_id(*body, source_id);
  }
  auto created = scope.dest().send(net::Request::post(collection.dest_url).json_body(*body));
  if (!created) {
    if (const auto reason = index.found_by_refusal(created.error())) return skip(*reason);
    return scope.log(collection.item_type, name, engine::ItemStatus::failed, created.error().text);
  }
  scope.log(collection.item_type, name, engine::ItemStatus::migrated);
  const auto answer = nlohmann::json::parse(created->bytes().value_or(""), nullptr, false);
  if (auto kept = index.remember(source, base::string_member_or(answer, "id", "")); !kept) {
    scope.log(collection.item_type, name, engine::ItemStatus::warning,
              not_remembered_text(kept.error()));
  }
}

}  // namespace

bool copy_collection(const engine::Scope& scope, const Collection& collection,
                     const CollectionHooks& hooks) {
  const auto collection_type =
      collection.collection_type.empty() ? collection.item_type : collection.collection_type;
  auto index = index_destination(scope, collection, hooks);
  if (!index) {
    log_not_listed(scope, collection_type, collection.collection_name, ListedSide::destination,
                   collection.listed_as, index.error());
    return false;
  }
  bool stopped = false;
  const auto walked = graph::for_each_page(
      scope.source(), collection.source_url, [&](std::vector<nlohmann::json> values) -> Status {
        ItemTasks tasks(scope.permits(), collection.in_flight);
        for (auto& element : values) {
          if (scope.stop_requested()) break;
          if (hooks.listed) hooks.listed(element);
          tasks.submit([&, element = std::move(element)]() mutable {
            copy_element(scope, collection, hooks, std::move(element), *index);
          });
        }
        tasks.wait();
        stopped = scope.stop_requested();
        if (stopped) return fail("The copy was stopped");
        return {};
      });
  if (!walked && !stopped) {
    log_not_listed(scope, collection_type, collection.collection_name, ListedSide::source,
                   collection.listed_as, walked.error());
  }
  return walked.has_value();
}

}  // namespace halvora::workloads::kit
