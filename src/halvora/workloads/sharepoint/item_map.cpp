/*
 * Names the place of a list item's copy by a string key, and binds that key to one pair of lists
 * for the stored map.
 */
#include "halvora/workloads/sharepoint/item_map.hpp"

#include <nlohmann/json.hpp>

namespace halvora::workloads::sharepoint {

std::string list_item_key(const ListPlaces& places, std::string_view source_item) {
  // A JSON array, so that quoting holds the parts apart: "a","bc" and "ab","c" give different
  // keys.
  return nlohmann::json::array({places.source_site, places.source_list, source_item,
                                places.dest_site, places.dest_list})
      .dump();
}

kit::StoredCopies list_item_copies(engine::IdMapStore& store, const engine::TenantPair& tenants,
                                   ListPlaces places) {
  return {store, tenants, std::string(engine::k_list_item_kind),
          [places = std::move(places)](std::string_view source_item) {
            return list_item_key(places, source_item);
          }};
}

}  // namespace halvora::workloads::sharepoint
