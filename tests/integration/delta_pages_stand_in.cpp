// Stands in for the engine's delta pass until the branch takes it from main; built into the
// workload tests only.
#include "halvora/engine/delta_pages.hpp"

#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"

namespace halvora::engine {

// Walks the collection from the link stored under `key`, or from `first_url` when none is stored,
// and hands on_page the values of one page at a time. The link is saved after the whole walk, so a
// walk that ends in an error leaves the stored one as it was.
Status fetch_delta_pages(const graph::Connection& connection, auth::SharedCredential& credential,
                         const std::string& first_url, const std::string& key, DeltaStore& store,
                         const DeltaPassLog&, const DeltaPageHandler& on_page) {
  auto url = store.get_delta_link(key).value_or(first_url);
  // The walk carries the credential, so a stored link of another origin than `first_url` is passed
  // over and the collection is read from its start.
  if (!net::same_origin(url, first_url)) url = first_url;
  bool every_element = true;
  auto walked = graph::for_each_page(connection, credential, url,
                                     [&](std::vector<nlohmann::json> values) -> Status {
                                       auto applied = on_page(std::move(values));
                                       if (!applied) return fail(applied.error());
                                       if (*applied != PageApplied::every_element) {
                                         every_element = false;
                                       }
                                       return {};
                                     });
  if (!walked) return fail(walked.error());
  // One page with a failed element is enough to keep the old link: the next pass then starts where
  // this one did and meets that element again. A walk that ended without a delta link saves
  // nothing either.
  if (every_element && walked->delta_link) {
    if (auto saved = store.save_delta_link(key, *walked->delta_link); !saved) return saved;
  }
  return {};
}

}  // namespace halvora::engine
