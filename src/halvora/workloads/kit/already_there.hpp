#pragma once

// What the destination's elements carry, or what is kept, so that a later run knows them for
// copies (destination_index.hpp indexes them):
// - the source-id mark: messages, events, contacts and group posts take named extended
//   properties when they are created, and each copy carries the id of its source element;
// - the stored map: kinds that take no mark and whose names may change keep source id ->
//   destination id in the run's IdMapStore.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::workloads::kit {

// The named property that holds the source item's id. Its name is the one copies already made
// carry, whatever their kind.
inline constexpr std::string_view k_source_id_property =
    "String {6b0b3f8e-2a57-4c1d-9e63-5d8f0c7a4e21} Name HalvoraSourceMessageId";

// {"id": k_source_id_property, "value": source_id}, a member of "singleValueExtendedProperties".
nlohmann::json source_id_property(std::string_view source_id);

// Adds the property to the body of a create request (an object; anything else is left as it
// is), beside the extended properties the body has already. An empty source id marks nothing.
void mark_with_source_id(nlohmann::json& body, std::string_view source_id);

// Walks a destination collection ("{...}/events", "{...}/contacts", a folder's messages, a
// thread's posts; a URL without a query) page by page, each element read with its id and the
// source-id property alone, and hands every element that carries the property to `take` as
// (source id, copy id). Errors are those of the listing.
Status for_each_copy(const graph::Service& dest, const std::string& collection_url,
                     const std::function<void(std::string source_id, std::string copy_id)>& take);

// The stored map of one kind between the run's two tenants.
class StoredCopies {
 public:
  // Turns a source id into the id the map keeps, for kinds whose ids are unique only within
  // their collection.
  using KeyOf = std::function<std::string(std::string_view source_id)>;

  StoredCopies(engine::IdMapStore& store, engine::TenantPair tenants, std::string kind,
               KeyOf key_of = {})
      : m_store(&store),
        m_tenants(std::move(tenants)),
        m_kind(std::move(kind)),
        m_key_of(std::move(key_of)) {}

  // The destination id an earlier copy of the source element became.
  std::optional<std::string> find(std::string_view source_id) const {
    return m_store->find(m_tenants, m_kind, key(source_id));
  }
  // Remembers a copy just made; an error says the file could not be written (the pair is kept
  // for the rest of the run).
  Status remember(std::string_view source_id, std::string_view dest_id) {
    return m_store->add(m_tenants, m_kind, key(source_id), dest_id);
  }

 private:
  std::string key(std::string_view source_id) const {
    return m_key_of ? m_key_of(source_id) : std::string(source_id);
  }

  engine::IdMapStore* m_store;
  engine::TenantPair m_tenants;
  std::string m_kind;
  KeyOf m_key_of;
};

}  // namespace halvora::workloads::kit
