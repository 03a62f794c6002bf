#pragma once

// What one destination collection holds already, so that a run over the same mapping makes
// nothing twice and leaves what it finds as it is. Each collection is indexed by the match rule
// its kind allows:
// - source_id_mark: each copy carries the id of its source element (the named property of
//   already_there.hpp, or what a kind keeps instead); a listed copy is added under that id;
// - name: the destination keeps one element per name, so every source element of a name is the
//   element of that name. Names compare exactly or with ASCII case ignored, as the service
//   compares them;
// - nth_of_name: names may repeat, so the n-th source element of a name is the n-th listed
//   element of that name: elements that share a name are neither merged nor made twice;
// - stored_map: the stored map names the copy an earlier run made, which counts while the
//   destination still lists it. A name rule may hold a stored map too, for source elements
//   without a name;
// - conflict: nothing is listed; the service refuses a second element of a name with 409.
// An index is safe to use from several copies at once.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/already_there.hpp"

namespace halvora::workloads::kit {

enum class MatchRule { source_id_mark, name, nth_of_name, stored_map, conflict };

enum class NameCase { exact, ascii_case_ignored };

// How an index compares and what it answers, beside its rule.
struct MatchOptions {
  NameCase name_case = NameCase::exact;
  // What a name rule's names are, as the reason an element it finds is skipped with.
  engine::SkipReason found_as = engine::SkipReason::same_name;
  // For the stored_map rule, and for the source elements without a name of a name rule.
  std::optional<StoredCopies> stored{};
};

// A source element as the index looks it up.
struct SourceElement {
  std::string_view id;
  std::optional<std::string_view> name;  // what a name rule matches; none: it has no name
};

// The destination element that stands for a source element, and why that is not created.
struct Found {
  std::string id;
  engine::SkipReason reason;
};

class DestinationIndex {
 public:
  // An index that holds nothing yet: that of a collection this run has just made, until
  // elements are added.
  explicit DestinationIndex(MatchRule rule, MatchOptions options = {});

  // A listed destination element: held by its id (what the stored map's copies are checked
  // against), and found under `key` when it has one (the source id its mark names, or its name).
  void add(std::string dest_id, std::optional<std::string> key = std::nullopt);

  // The element that stands for `source`, if the destination holds one. A match by nth_of_name
  // is taken: the next source element of that name gets the next element of it.
  std::optional<Found> find(const SourceElement& source);

  // A copy just made, so that it is found again: by a later source element of its name (name),
  // by its source id (source_id_mark), and by later runs through the stored map, whose error
  // says that its file could not be written (the copy is still found for the rest of the run).
  Status remember(const SourceElement& source, const std::string& dest_id);

  // Why a create that the service refused is an element found, not a failure: 409 under the
  // conflict rule.
  std::optional<engine::SkipReason> found_by_refusal(const Error& refusal) const;

  // The ids of the elements of this name, in the order they were added: more than one where the
  // destination does not keep one element per name, which a caller may need to report.
  std::vector<std::string> ids_of(std::string_view name) const;

 private:
  std::string key_of(std::string_view name) const;
  bool by_stored_map(const SourceElement& source) const;

  MatchRule m_rule;
  MatchOptions m_options;
  std::unique_ptr<std::mutex> m_mutex = std::make_unique<std::mutex>();
  std::multimap<std::string, std::string, std::less<>> m_by_key;  // in listing order per key
  std::set<std::string, std::less<>> m_held;                      // ids, for the stored map only
};

// The key a destination element is added under; none adds it by its id alone.
using KeyOf = std::function<std::optional<std::string>(const nlohmann::json& element)>;

// The member `property` of an element, `default_name` when it is missing or not a string.
KeyOf name_member(std::string_view property, std::string_view default_name);

// Fills `index` from the destination collection at `url`, page by page: every element with an
// id, under the key `key_of` gives it. Errors are those of the listing.
Result<DestinationIndex> index_listing(const graph::Service& dest, const std::string& url,
                                       DestinationIndex index, const KeyOf& key_of = {});

// The copies in a destination collection ("{...}/events", a folder's messages; a URL without a
// query) by the source-id property they carry (see for_each_copy).
Result<DestinationIndex> index_marked_copies(const graph::Service& dest,
                                             const std::string& collection_url);

// The text of a "Warning" entry about a copy the stored map could not keep.
std::string not_remembered_text(const Error& error);

}  // namespace halvora::workloads::kit
