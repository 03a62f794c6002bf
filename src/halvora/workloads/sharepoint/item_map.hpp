#pragma once

#include <string>

#include "halvora/engine/id_map_store.hpp"
#include "halvora/workloads/kit/already_there.hpp"

namespace halvora::workloads::sharepoint {

// A source list and the destination list that receives its items, each by its site.
struct ListPlaces {
  std::string source_site;
  std::string source_list;
  std::string dest_site;
  std::string dest_list;
};

// The key under which the copy of one source item in one destination list is kept.
std::string list_item_key(const ListPlaces& places, std::string_view source_item);

// Which destination item each source item of the list was copied to, so that a second run adds
// no item twice: the run's stored map (kind engine::k_list_item_kind, by list_item_key), where
// the items that earlier versions kept in sharepoint_list_items.jsonl are found too.
kit::StoredCopies list_item_copies(engine::IdMapStore& store, const engine::TenantPair& tenants,
                                   ListPlaces places);

}  // namespace halvora::workloads::sharepoint
