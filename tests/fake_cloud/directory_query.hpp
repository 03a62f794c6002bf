#pragma once

// The query rules of directory listings (users, groups, members, owners) as the directory applies
// them. By default `$filter` takes `eq` comparisons, `startsWith` and the lambda `any` over
// collections (groupTypes/any(c:c eq 'Unified'), resourceProvisioningOptions/Any(x:x eq 'Team')),
// joined by " and ". The advanced operators (`ne`, `not`, `endsWith`) and `$count=true` are
// refused with 400 unless the request carries "ConsistencyLevel: eventual" and `$count=true`;
// `$search` needs the header. Text comparisons ignore ASCII case, as the directory's do.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "fake_host.hpp"

namespace halvora::fake {

class FakeCloud;

struct DirectoryQuery {
  std::function<bool(const nlohmann::json&)> keeps;
  bool count = false;  // "@odata.count" is asked for
};

// The query of a directory listing; nothing, and the call answered with the service's 400, when
// the directory refuses it.
std::optional<DirectoryQuery> read_directory_query(Call& call);

// Answers a directory listing: the objects the query keeps, `$select`ed (or cut to
// `default_select`, the properties the resource answers without one; every one when empty), one
// page of them with "@odata.nextLink", and "@odata.count" (all kept objects) when asked.
void reply_directory_listing(FakeCloud& cloud, Call& call,
                             const std::vector<nlohmann::json>& objects,
                             std::size_t default_top = 100, std::string_view default_select = {});

}  // namespace halvora::fake
