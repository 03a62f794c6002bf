#include "halvora/workloads/kit/collection_copy.hpp"

#include <memory>
#include <mutex>
#include <set>

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"

namespace halvora::workloads::kit {

namespace {

constexpr std::string_view k_already_there = "Already exists at the destination";

// What the destination collection holds already, as far as the strategy can tell before
// creating.
class KnownItems {
 public:
  static Result<KnownItems> list(const engine::Scope& scope, const Collection& collection,
                                 const CollectionHooks& hooks) {
    KnownItems known(collection.known_by);
    const auto& url = collection.dest_url;
    if (collection.known_by == KnownBy::source_id && hooks.list_copies) {
      auto copies = hooks.list_copies();
      if (!copies) return fail(copies.error());
      known.m_copies = std::move(*copies);
    } else if (collection.known_by == KnownBy::source_id) {
      const auto listed =
          for_each_copy(scope.dest(), url, [&known](std::string source_id, std::string copy_id) {
            known.m_copies.emplace(std::move(source_id), std::move(copy_id));
          });
      if (!listed) return fail(listed.error());
    } else if (collection.known_by == KnownBy::name) {
      auto names =
          list_name_matches(scope.dest(), url, collection.name_property, collection.default_name);
      if (!names) return fail(names.error());
      known.m_names = std::move(*names);
    } else if (collection.known_by == KnownBy::stored_map) {
      const auto walked = graph::for_each_page(
          scope.dest(), url + "?$select=id",
          [&known](std::vector<nlohmann::json> values) -> Status {
            for (const auto& element : values) {
              known.m_dest_ids.insert(base::string_member_or(element, "id", ""));
            }
            return {};
          });
      if (!walked) return fail(walked.error());
    }
    return known;
  }

  // Why the element is not created, when the destination has it. Safe to call from several
  // copies at once.
  std::optional<std::string_view> found(const std::string& source_id, const std::string& name,
                                        const CollectionHooks& hooks) {
    std::lock_guard lock(*m_mutex);
    switch (m_known_by) {
      case KnownBy::source_id:
        if (m_copies.contains(source_id)) return k_already_copied;
        break;
      case KnownBy::name:
        if (m_names.take(name)) return k_already_there;
        break;
      case KnownBy::stored_map:
        if (const auto copy = hooks.stored_copy ? hooks.stored_copy(source_id) : std::nullopt;
            copy && m_dest_ids.contains(*copy)) {
          return k_already_copied;
        }
        break;
      case KnownBy::nothing:
      case KnownBy::conflict:
        break;
    }
    return std::nullopt;
  }

 private:
  explicit KnownItems(KnownBy known_by) : m_known_by(known_by) {}

  KnownBy m_known_by;
  std::unique_ptr<std::mutex> m_mutex = std::make_unique<std::mutex>();
  CopiedItems m_copies;
  NameMatches m_names;
  std::set<std::string, std::less<>> m_dest_ids;
};

std::string name_of(const Collection& collection, const nlohmann::json& element) {
  const std::string fallback(collection.default_name);
  if (collection.name_within.empty()) {
    return base::string_member_or(element, collection.name_property, fallback);
  }
  const auto within = element.is_object() ? element.find(collection.name_within) : element.end();
  if (!element.is_object() || within == element.end()) return fallback;
  return base::string_member_or(*within, collection.name_property, fallback);
}

void copy_element(const engine::Scope& scope, const Collection& collection,
                  const CollectionHooks& hooks, nlohmann::json element, KnownItems& known) {
  const auto name = name_of(collection, element);
  if (!collection.progress_status.empty()) {
    scope.progress(collection.progress, collection.progress_status, name);
  }
  const auto skip = [&](std::string_view reason) {
    scope.log(collection.item_type, name, engine::ItemStatus::skipped,
              collection.already_there.empty() ? reason : collection.already_there);
  };
  const auto source_id = base::string_member_or(element, "id", "");
  if (const auto reason = known.found(source_id, name, hooks)) return skip(*reason);
  if (element.is_object()) {
    for (const auto member : collection.removed) element.erase(std::string(member));
  }
  auto body = hooks.prepare ? hooks.prepare(std::move(element))
                            : std::expected<nlohmann::json, Verdict>(std::move(element));
  if (!body)
    return scope.log(collection.item_type, name, body.error().status, body.error().message);
  if (collection.known_by == KnownBy::source_id && !hooks.list_copies) {
    mark_with_source_id(*body, source_id);
  }
  auto created = scope.dest().send(net::Request::post(collection.dest_url).json_body(*body));
  if (!created) {
    if (collection.known_by == KnownBy::conflict && created.error().status == 409) {
      return skip(k_already_there);
    }
    return scope.log(collection.item_type, name, engine::ItemStatus::failed, created.error().text);
  }
  scope.log(collection.item_type, name, engine::ItemStatus::migrated);
  if (hooks.after_create) {
    hooks.after_create(source_id, name,
                       nlohmann::json::parse(created->bytes().value_or(""), nullptr, false));
  }
}

}  // namespace

bool copy_collection(const engine::Scope& scope, const Collection& collection,
                     const CollectionHooks& hooks) {
  const auto collection_type =
      collection.collection_type.empty() ? collection.item_type : collection.collection_type;
  auto known = KnownItems::list(scope, collection, hooks);
  if (!known) {
    const auto& error = known.error().text;
    scope.log(collection_type, collection.collection_name, engine::ItemStatus::failed,
              collection.known_not_listed.empty()
                  ? copies_not_listed(collection.collection_name, error)
                  : std::string(collection.known_not_listed) + error);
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
            copy_element(scope, collection, hooks, std::move(element), *known);
          });
        }
        tasks.wait();
        stopped = scope.stop_requested();
        if (stopped) return fail("The copy was stopped");
        return {};
      });
  if (!walked && !stopped) {
    scope.log(collection_type, collection.collection_name, engine::ItemStatus::failed,
              std::string(collection.listing_failed) + walked.error().text);
  }
  return walked.has_value();
}

}  // namespace halvora::workloads::kit
