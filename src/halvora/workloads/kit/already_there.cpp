#include "halvora/workloads/kit/already_there.hpp"

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/json_members.hpp"

namespace halvora::workloads::kit {

namespace {

// The ids of a destination collection come in the largest pages the service gives.
constexpr std::string_view k_listing_page_size = "1000";

}  // namespace

nlohmann::json source_id_property(std::string_view source_id) {
  return {{"id", k_source_id_property}, {"value", source_id}};
}

void mark_with_source_id(nlohmann::json& body, std::string_view source_id) {
  if (!body.is_object() || source_id.empty()) return;
  auto& properties = body["singleValueExtendedProperties"];
  if (!properties.is_array()) properties = nlohmann::json::array();
  properties.push_back(source_id_property(source_id));
}

Status for_each_copy(const graph::Service& dest, const std::string& collection_url,
                     const std::function<void(std::string source_id, std::string copy_id)>& take) {
  const auto expand = "singleValueExtendedProperties($filter=id eq " +
                      net::odata_literal(k_source_id_property) + ")";
  const auto url = collection_url + "?$select=id&$expand=" + net::encode_query_value(expand) +
                   "&$top=" + std::string(k_listing_page_size);
  auto walked =
      graph::for_each_page(dest, url, [&take](std::vector<nlohmann::json> values) -> Status {
        for (const auto& copy : values) {
          const auto properties =
              copy.is_object() ? copy.find("singleValueExtendedProperties") : copy.end();
          if (!copy.is_object() || properties == copy.end() || !properties->is_array()) continue;
          for (const auto& property : *properties) {
            auto source_id = base::string_member(property, "value");
            auto copy_id = base::string_member(copy, "id");
            if (source_id && copy_id && !source_id->empty()) {
              take(std::move(*source_id), std::move(*copy_id));
            }
          }
        }
        return {};
      });
  if (!walked) return fail(walked.error());
  return {};
}

}  // namespace halvora::workloads::kit
